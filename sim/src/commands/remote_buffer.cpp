// The image buffer of types 4, 6 and 8 with remote capture and its button, the selection of a buffer
// image, thumbnails, the pending data block; in front of the other image commands:
// - TEST UNIT READY and the preview's READ 00h report a button press (0Bh/48h);
// - READ 80h/03: images stored (0 while an exposure is still under way) and the capacity;
//   READ 80h/02: the slot the next image goes into; SEND 80h/02 selects the image the next image,
//   thumbnail and status reads deliver; SEND 80h/04: the thumbnail's factors (fy, fx);
// - READ 00h/02: the thumbnail; READ 00h/06: the pending data block in pieces;
// - READ 80h/00: the status block announces a pending data block;
// - C1h: without bit 6 an image is taken at once (the buffer then holds just it), with bit 6 remote
//   capture is armed; CDh ends remote capture; C5h starts a readout from the beginning;
// - in live-preview mode each READ 00h with qualifier 1 starts a new frame.
#include "kmvsim/remote.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "commands/image_state.h"
#include "commands/remote_buffer.h"
#include "kmvsim/camera.h"
#include "kmvsim/models.h"

namespace kmvsim {

namespace {

constexpr uint8_t kAscRemoteTrigger = 0x48;
constexpr uint8_t kModeRemote = 0x40;
constexpr uint8_t kModeMultiFrame = 0x80;
constexpr size_t kPendingLengthAt = 310, kPendingFlagAt = 314;

int IntValue(SimCamera& camera, const std::string& key, int fallback = 0) {
  const auto v = camera.State().Value(key);
  return v ? std::atoi(v->c_str()) : fallback;
}

void SetInt(SimCamera& camera, const std::string& key, int value) {
  camera.State().SetValue(key, std::to_string(value));
}

bool HasBuffer(const ModelData& d) {
  return !d.bootCode && !d.earliest;
}

std::string Slot(const char* what, int slot) {
  return std::string("buffer-") + what + "-" + std::to_string(slot);
}

// The image a readout delivers now (current window and exposure) kept as buffer image `slot`.
void SaveSlot(SimCamera& camera, int slot) {
  StoreBlock(camera, Slot("window", slot), Block(camera, "scan-window", DefaultScanWindow(camera)));
  camera.State().SetValue(Slot("exposure", slot), camera.State().Value("frame-exposure").value_or(""));
  camera.State().SetValue(Slot("frame", slot), camera.State().Value("frame-number").value_or("0"));
}

// Buffer image `slot` becomes the image the next reads deliver.
void Select(SimCamera& camera, int slot) {
  if (auto w = camera.State().Blob(Slot("window", slot)); w && w->size() == 28) StoreBlock(camera, "scan-window", *w);
  camera.State().SetValue("frame-exposure", camera.State().Value(Slot("exposure", slot)).value_or(""));
  camera.State().SetValue("frame-number", camera.State().Value(Slot("frame", slot)).value_or("0"));
  SetInt(camera, "buffer-selected", slot);
  SetInt(camera, "readout-offset", 0);
}

// A press while remote capture is armed: an image of the second window with its gains goes into the
// next slot, is selected, and the press is reported.
void StoreRemoteImage(SimCamera& camera) {
  BufferState b = BufferOf(camera);
  const std::vector<uint8_t> window =
      camera.State().Blob("scan-window-2").value_or(Block(camera, "scan-window", DefaultScanWindow(camera)));
  const bool ownGains = camera.State().Blob("window-2-gains").has_value();
  ExposureSnapshot s = WindowExposure(camera, window, ownGains ? "window-2-gains" : "channel-gains");
  const int shot = IntValue(camera, "remote-shots") + 1;
  SetInt(camera, "remote-shots", shot);
  s.frame = static_cast<uint32_t>(100000 + shot);  // noise of its own
  StoreBlock(camera, "scan-window", window);
  StoreExposure(camera, s);
  SaveSlot(camera, b.writeSlot);
  Select(camera, b.writeSlot);
  SetInt(camera, "buffer-count", std::min(b.stored + 1, b.capacity));
  SetInt(camera, "buffer-write", (b.writeSlot + 1) % b.capacity);
  SetInt(camera, "pending-polls", 0);
  camera.State().SetValue("trigger-pending", "1");
}

void Press(SimCamera& camera) {
  if (BufferOf(camera).armed) StoreRemoteImage(camera);
}

// Presses made by other processes: each file of the button folder that this camera takes away.
void TakeButtonPresses(SimCamera& camera) {
  if (!camera.State().Persistent()) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = fs::path(camera.State().Folder()) / kButtonFolder;
  if (!fs::is_directory(folder, ec)) return;
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file(ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());  // names begin with the time of the press
  for (const fs::path& f : files)
    if (unlink(f.c_str()) == 0) Press(camera);
}

bool TakeTrigger(SimCamera& camera) {
  if (camera.State().Value("trigger-pending").value_or("0") != "1") return false;
  camera.State().SetValue("trigger-pending", "0");
  return true;
}

Reply RemoteTrigger() {
  return Reply::Check(kSenseAbortedCommand, kAscRemoteTrigger);
}

Reply Words(uint16_t a, uint16_t b, uint32_t length) {
  std::vector<uint8_t> w(4);
  PutU16(w, 0, a);
  PutU16(w, 2, b);
  return Prefix(w, length);
}

Reply BufferStatus(SimCamera& camera, uint32_t length) {
  const BufferState b = BufferOf(camera);
  uint16_t stored = static_cast<uint16_t>(b.stored);
  // An exposure under way (readiness polls, the frames of a multi-frame exposure): nothing yet.
  if (const int polls = IntValue(camera, "pending-polls"); polls > 0) {
    stored = 0;
    SetInt(camera, "pending-polls", polls - 1);
  }
  return Words(stored, static_cast<uint16_t>(b.capacity), length);
}

Reply PendingPiece(SimCamera& camera, uint32_t length) {
  const std::vector<uint8_t> block = camera.State().Blob("pending-block").value_or(std::vector<uint8_t>{});
  if (block.empty()) return InvalidField();
  const size_t offset = std::min(static_cast<size_t>(IntValue(camera, "pending-offset")), block.size());
  const size_t n = std::min<size_t>(length, block.size() - offset);
  std::vector<uint8_t> piece(block.begin() + static_cast<long>(offset), block.begin() + static_cast<long>(offset + n));
  if (offset + n >= block.size()) {
    camera.State().SetBlob("pending-block", {});
    SetInt(camera, "pending-offset", 0);
  } else {
    SetInt(camera, "pending-offset", static_cast<int>(offset + n));
  }
  return Reply::Data(std::move(piece));
}

// The status block as the other commands give it, announcing a pending data block.
Reply StatusBlock(CommandContext& ctx) {
  Reply r = CmdImageRead10(ctx);
  const std::vector<uint8_t> block = ctx.camera.State().Blob("pending-block").value_or(std::vector<uint8_t>{});
  if (r.status != kStatusGood || block.empty() || r.dataIn.size() <= kPendingFlagAt) return r;
  const size_t offset = static_cast<size_t>(IntValue(ctx.camera, "pending-offset"));
  PutU32(r.dataIn, kPendingLengthAt, static_cast<uint32_t>(block.size() - std::min(offset, block.size())));
  r.dataIn[kPendingFlagAt] = 1;
  return r;
}

Reply Thumbnail(SimCamera& camera, uint32_t length) {
  const std::vector<uint8_t> f = camera.State().Blob("thumb-factors").value_or(std::vector<uint8_t>{1, 1});
  return Prefix(ThumbnailBytes(camera, f[0], f[1]), length);
}

int MultiFrames(SimCamera& camera) {
  const std::vector<uint8_t> b = camera.State().Blob("multi-frame").value_or(std::vector<uint8_t>(12, 0));
  return GetU16(&b[0]) + GetU16(&b[2]);
}

}  // namespace

bool InPreview(SimCamera& camera) {
  return camera.State().Value("preview").value_or("0") == "1";
}

void PressRemoteButton(SimCamera& camera) {
  Press(camera);
}

bool PressRemoteButtonInFolder(const std::string& cameraStateFolder, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = fs::path(cameraStateFolder) / kButtonFolder;
  fs::create_directories(folder, ec);
  if (ec) {
    if (error) *error = folder.string() + ": " + ec.message();
    return false;
  }
  static std::atomic<unsigned> counter{0};
  const auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  char name[96];
  std::snprintf(name, sizeof name, "press-%020lld-%d-%u", static_cast<long long>(now), static_cast<int>(getpid()),
                counter++);
  const fs::path file = folder / name;
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = file.string() + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

BufferState BufferOf(SimCamera& camera) {
  BufferState b;
  b.capacity = std::max(1, IntValue(camera, "buffer-capacity", kDefaultBufferCapacity));
  b.stored = std::clamp(IntValue(camera, "buffer-count"), 0, b.capacity);
  b.writeSlot = std::clamp(IntValue(camera, "buffer-write"), 0, b.capacity - 1);
  b.selected = IntValue(camera, "buffer-selected");
  b.armed = camera.State().Value("remote-armed").value_or("0") == "1";
  b.triggerPending = camera.State().Value("trigger-pending").value_or("0") == "1";
  return b;
}

void SetBufferCapacity(SimCamera& camera, int capacity) {
  SetInt(camera, "buffer-capacity", std::clamp(capacity, 1, 65535));
}

void SetPendingBlock(SimCamera& camera, const std::vector<uint8_t>& block) {
  camera.State().SetBlob("pending-block", block);
  SetInt(camera, "pending-offset", 0);
}

Reply CmdRemoteTestUnitReady(CommandContext& ctx) {
  SimCamera& cam = ctx.camera;
  if (HasBuffer(DataOf(cam.Model()))) {
    TakeButtonPresses(cam);
    if (TakeTrigger(cam)) return RemoteTrigger();
  }
  return CmdTestUnitReady(ctx);
}

Reply CmdRemoteRead10(CommandContext& ctx) {
  SimCamera& cam = ctx.camera;
  const ModelData& d = DataOf(cam.Model());
  const Read10Fields f = ParseRead10(ctx.cdb);
  if (HasBuffer(d)) {
    TakeButtonPresses(cam);
    if (f.dataType == 0x80 && f.qualifier == 3) return BufferStatus(cam, f.length);
    if (f.dataType == 0x80 && f.qualifier == 2) {
      std::vector<uint8_t> slot(2);
      PutU16(slot, 0, static_cast<uint16_t>(BufferOf(cam).writeSlot));
      return Prefix(slot, f.length);
    }
    if (f.dataType == 0x80 && f.qualifier == 0) return StatusBlock(ctx);
    if (f.dataType == 0x00 && f.qualifier == 2) return Thumbnail(cam, f.length);
    if (f.dataType == 0x00 && f.qualifier == 6) return PendingPiece(cam, f.length);
    if (f.dataType == 0x00 && InPreview(cam) && f.qualifier <= 1) {
      if (TakeTrigger(cam)) return RemoteTrigger();
      // Each frame of the live view is a new one.
      if (f.qualifier == 1) {
        const int frame = IntValue(cam, "preview-frame") + 1;
        SetInt(cam, "preview-frame", frame);
        cam.State().SetValue("frame-number", std::to_string(frame));
      }
    }
  }
  if (!d.bootCode)
    if (auto r = StripeImageRead(cam, f)) return *r;
  return CmdImageRead10(ctx);
}

Reply CmdRemoteSend10(CommandContext& ctx) {
  SimCamera& cam = ctx.camera;
  const Read10Fields f = ParseRead10(ctx.cdb);
  if (HasBuffer(DataOf(cam.Model())) && f.dataType == 0x80 && (f.qualifier == 2 || f.qualifier == 4)) {
    TakeButtonPresses(cam);
    if (auto refused = RefuseLength(ctx, f.length, 2)) return *refused;
    const uint8_t a = ctx.dataOut[0], b = ctx.dataOut[1];
    if (f.qualifier == 2) {
      const int index = a << 8 | b;
      if (index >= BufferOf(cam).stored) return Reply::Check(kSenseIllegalRequest, kAscParameterValueInvalid);
      Select(cam, index);
    } else {
      if (a == 0 || b == 0) return Reply::Check(kSenseIllegalRequest, kAscParameterValueInvalid);
      StoreBlock(cam, "thumb-factors", {a, b});
    }
    return Reply::Took(2);
  }
  return CmdImageSend10(ctx);
}

Reply CmdRemoteStartExposure(CommandContext& ctx) {
  SimCamera& cam = ctx.camera;
  const ModelData& d = DataOf(cam.Model());
  if (d.bootCode || ctx.cdb.size() < 6) return CmdImageStartExposure(ctx);
  const uint8_t mode = ctx.cdb[2];
  if (d.earliest) {
    Reply r = CmdImageStartExposure(ctx);
    if (r.status == kStatusGood) {
      StoreEarliestExposure(cam);
      SetInt(cam, "readout-offset", 0);
    }
    return r;
  }
  TakeButtonPresses(cam);
  const bool remote = (mode & kModeRemote) != 0, preview = InPreview(cam);
  // Armed for remote capture outside the preview, the camera waits for its button: no image yet.
  Reply r = remote && !preview ? CmdStartExposure(ctx) : CmdImageStartExposure(ctx);
  if (r.status != kStatusGood) return r;
  cam.State().SetValue("remote-armed", remote ? "1" : "0");
  if (!remote && !preview) {
    const BufferState b = BufferOf(cam);
    SaveSlot(cam, 0);
    SetInt(cam, "buffer-count", 1);
    SetInt(cam, "buffer-write", 1 % b.capacity);
    SetInt(cam, "buffer-selected", 0);
    SetInt(cam, "pending-polls", IntValue(cam, "ready-after") + ((mode & kModeMultiFrame) ? MultiFrames(cam) : 0));
  }
  SetInt(cam, "readout-offset", 0);
  return r;
}

Reply CmdEndRemote(CommandContext& ctx) {
  SimCamera& cam = ctx.camera;
  if (!HasBuffer(DataOf(cam.Model()))) return InvalidOpcode();
  cam.State().SetValue("remote-armed", "0");
  cam.State().SetValue("trigger-pending", "0");
  return Reply::Good();
}

Reply CmdRemotePrepareReadout(CommandContext& ctx) {
  Reply r = CmdPrepareReadout(ctx);
  if (r.status == kStatusGood) SetInt(ctx.camera, "readout-offset", 0);
  return r;
}

}  // namespace kmvsim
