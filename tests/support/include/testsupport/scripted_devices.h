// Scripted devices for tests of code that opens devices ("\\.\name") with CreateFile and drives
// them with DeviceIoControl, ReadFile and WriteFile: a device provider registered for the life
// of the object (asked before the providers registered earlier), whose devices answer as the
// test's functions say and record every call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kmv/ascii_case.h"
#include "winplat/files.h"

namespace testsupport {

struct DeviceCall {
  enum Kind { kOpen, kControl, kRead, kWrite, kClose };
  Kind kind;
  std::string device;        // the name after "\\.\" as opened
  DWORD code = 0;            // the control code
  std::vector<uint8_t> in;   // the control's input, or the bytes written
  DWORD outSize = 0;         // the control's output size, or the bytes asked to read
};

class ScriptedDevices : public winplat::DeviceProvider {
 public:
  using Control = std::function<DWORD(const std::string& device, DWORD code, void* in, DWORD inSize, void* out,
                                      DWORD outSize, DWORD* returned)>;
  using Read = std::function<DWORD(const std::string& device, void* buffer, DWORD length, DWORD* done)>;
  using Write = std::function<DWORD(const std::string& device, const void* buffer, DWORD length, DWORD* done)>;

 private:
  // Declared first: the public references below point into it.
  struct State {
    std::set<std::string> present;
    std::vector<DeviceCall> calls;
    int open = 0;
    Control control;
    Read read;
    Write write;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();

 public:
  ScriptedDevices();
  ~ScriptedDevices() override;
  ScriptedDevices(const ScriptedDevices&) = delete;
  ScriptedDevices& operator=(const ScriptedDevices&) = delete;

  // A device opens while it is present (names compared without regard to case).
  void Add(const std::string& name) { state_->present.insert(kmv::AsciiLower(name)); }
  void Remove(const std::string& name) { state_->present.erase(kmv::AsciiLower(name)); }

  // Without a function, controls, reads and writes fail with ERROR_INVALID_FUNCTION. Handles left
  // open after the object went fail every call.
  Control& control = state_->control;
  Read& read = state_->read;
  Write& write = state_->write;

  const std::vector<DeviceCall>& Calls() const { return state_->calls; }
  // The calls of one kind (and control code, when given).
  std::vector<DeviceCall> CallsOf(DeviceCall::Kind kind, DWORD code = 0) const;
  void ClearCalls() { state_->calls.clear(); }
  // Handles of these devices not closed yet.
  int OpenHandles() const { return state_->open; }

  DWORD Open(const std::string& name, DWORD access, std::unique_ptr<winplat::DeviceFile>* file) override;

 private:
  class File;
};

}  // namespace testsupport
