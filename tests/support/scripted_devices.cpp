/*
 * Plays devices for code that opens them through winplat: while a ScriptedDevices lives, it is
 * registered as a provider and hands out File handles for the names in its state. Each handle logs
 * a call before passing it to the script's function for that kind, so calls without a function are
 * logged too and return ERROR_INVALID_FUNCTION. Log, functions and count of open handles sit in
 * one shared state.
 */
#include "testsupport/scripted_devices.h"

namespace testsupport {

namespace {
DeviceCall MakeCall(DeviceCall::Kind kind, const std::string& device, DWORD code = 0, DWORD outSize = 0) {
  DeviceCall call;
  call.kind = kind;
  call.device = device;
  call.code = code;
  call.outSize = outSize;
  return call;
}
}  // namespace

// A handle's file: it shares the devices' state, so a handle left open outlives them harmlessly.
class ScriptedDevices::File : public winplat::DeviceFile {
 public:
  File(std::shared_ptr<State> state, std::string name) : state_(std::move(state)), name_(std::move(name)) {
    ++state_->open;
  }
  ~File() override {
    --state_->open;
    state_->calls.push_back(MakeCall(DeviceCall::kClose, name_));
  }
  DWORD IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    DeviceCall call = MakeCall(DeviceCall::kControl, name_, code, outSize);
    // Copied before the script runs, so the log keeps the input even if the script writes its
    // answer over the same buffer.
    if (in) call.in.assign(static_cast<uint8_t*>(in), static_cast<uint8_t*>(in) + inSize);
    state_->calls.push_back(call);
    if (!state_->control) return ERROR_INVALID_FUNCTION;
    return state_->control(name_, code, in, inSize, out, outSize, returned);
  }
  DWORD Read(void* buffer, DWORD length, DWORD* done) override {
    state_->calls.push_back(MakeCall(DeviceCall::kRead, name_, 0, length));
    if (!state_->read) return ERROR_INVALID_FUNCTION;
    return state_->read(name_, buffer, length, done);
  }
  DWORD Write(const void* buffer, DWORD length, DWORD* done) override {
    // outSize stays 0 for a write; the size of call.in tells its length.
    DeviceCall call = MakeCall(DeviceCall::kWrite, name_);
    if (buffer) call.in.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + length);
    state_->calls.push_back(call);
    if (!state_->write) return ERROR_INVALID_FUNCTION;
    return state_->write(name_, buffer, length, done);
  }

 private:
  std::shared_ptr<State> state_;
  std::string name_;
};

ScriptedDevices::ScriptedDevices() {
  winplat::AddDeviceProvider(this);
}

ScriptedDevices::~ScriptedDevices() {
  winplat::RemoveDeviceProvider(this);
  // Handles may still hold the state. Without the functions, their later calls fail instead of
  // running a script whose captured variables may be gone.
  state_->control = nullptr;
  state_->read = nullptr;
  state_->write = nullptr;
}

// Code 0 stands for every code of that kind.
std::vector<DeviceCall> ScriptedDevices::CallsOf(DeviceCall::Kind kind, DWORD code) const {
  std::vector<DeviceCall> out;
  for (const DeviceCall& c : state_->calls)
    if (c.kind == kind && (code == 0 || c.code == code)) out.push_back(c);
  return out;
}

DWORD ScriptedDevices::Open(const std::string& name, DWORD, std::unique_ptr<winplat::DeviceFile>* file) {
  // The lookup is in lower case, so names must be stored that way in present. A refused open is
  // not logged.
  if (!state_->present.count(kmv::AsciiLower(name))) return ERROR_FILE_NOT_FOUND;
  state_->calls.push_back(MakeCall(DeviceCall::kOpen, name));
  *file = std::make_unique<File>(state_, name);
  return ERROR_SUCCESS;
}

}  // namespace testsupport
