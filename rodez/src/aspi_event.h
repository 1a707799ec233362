// The completion event of one ASPI request. The platform layer has no event objects, so the
// component uses an eventfd: the ASPI library signals a pending request's completion by writing
// to the descriptor that SRB_PostProc carries (see aspi/wnaspi32.h).
#pragma once

namespace rodez {

class AspiEvent {
 public:
  AspiEvent();  // manual reset, not signalled
  ~AspiEvent();
  AspiEvent(const AspiEvent&) = delete;
  AspiEvent& operator=(const AspiEvent&) = delete;

  bool Valid() const { return fd_ >= 0; }
  // The value for SRB_PostProc.
  void* Handle() const;
  // Waits without a time-out until the event is signalled; false when the wait failed.
  bool Wait();
  void Reset();

 private:
  int fd_;
};

}  // namespace rodez
