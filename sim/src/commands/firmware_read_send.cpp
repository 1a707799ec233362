// READ(10) and SEND(10) of the firmware downloaders: download lines (SEND 91h), the identity
// (READ 97h/02, SEND 97h/00-03 behind the guard value), the reboot (SEND 9Ah/00) and the flash
// calibration block while C2h has it open (READ/SEND 87h/04). Everything else goes on to the
// camera's blocks (read10.cpp, send10.cpp).
#include <string>

#include "commands/camera_data.h"
#include "commands/firmware_work.h"
#include "kmvprotocol/firmware.h"

namespace kmvsim {

namespace {

constexpr size_t kMaxLine = 256;  // the camera's line buffer

// The lines taken before the bad one are saved first. The armed area and the images stay as they
// are, so a later good line continues the same download.
Reply BadLine(SimCamera& camera) {
  SaveDownload(camera);
  return Reply::Check(kSenseHardwareError, kAscFlashWrite);
}

// The version text a code carries in its first six bytes.
std::string VersionOf(const FlashImage& image) {
  // The text comes from the lowest address the image holds, whatever its base is. An image shorter
  // than six bytes gives a shorter text, an empty one an empty text.
  std::string v;
  for (size_t i = 0; i < 6 && i < image.bytes.size(); ++i) v += static_cast<char>(image.bytes[i]);
  return v;
}

// Lines gather in the image in memory and reach the state every 512 lines, on a bad line or at the
// end record. Without an armed area the line is out of sequence and is not even parsed.
Reply SRecordLineSent(SimCamera& camera, std::span<const uint8_t> text) {
  SimCamera::DownloadWork& w = camera.Download();
  if (!w.armed) return Reply::Check(kSenseIllegalRequest, kAscSequenceError);
  SRecordLine line;
  if (!ParseSRecordLine(text, &line)) return BadLine(camera);
  ++w.unsavedLines;
  switch (line.type) {
    case 0:
      break;
    case 1:
    case 2:
    case 3:
      if (!w.image.Write(line.address, line.data)) return BadLine(camera);
      ++w.dataRecords;
      break;
    case 5:
    case 6:
      // S5 and S6 carry a record count in their address field, and only S1-S3 lines count. After
      // three S1 lines, S5030003F9 gives 3 and matches.
      if (line.address != w.dataRecords) return BadLine(camera);
      break;
    default: {  // 7, 8, 9: the start address ends the image
      // The area is copied because armed is cleared below. Clearing main-incomplete lets a reboot
      // or code switch start the main code again. With armed empty, further S-record lines are
      // refused until the mode command arms an area.
      const FlashArea area = *w.armed;
      SaveFlash(camera, area, w.image);
      camera.SetCodeVersion(area == FlashArea::kBoot, VersionOf(w.image));
      if (area == FlashArea::kMain) camera.State().EraseValue("main-incomplete");
      w.armed.reset();
      w.image = FlashImage{};
      w.unsavedLines = 0;
      return Reply::Took(text.size());
    }
  }
  if (w.unsavedLines >= 512) SaveDownload(camera);
  return Reply::Took(text.size());
}

// No arming is needed here: the first line that parses opens an empty image, and the end record
// stores and closes it.
Reply HexLineSent(SimCamera& camera, std::span<const uint8_t> text) {
  SimCamera::DownloadWork& w = camera.Download();
  HexRecordLine line;
  if (!ParseHexRecordLine(text, &line)) return BadLine(camera);
  if (!w.hexOpen) {
    w.hexOpen = true;
    w.hex = FlashImage{};
    w.hexBase = 0;
  }
  ++w.unsavedLines;
  switch (line.type) {
    case 0:
      if (!w.hex.Write(static_cast<uint64_t>(w.hexBase) + line.offset, line.data)) return BadLine(camera);
      break;
    case 1:
      SaveFlash(camera, FlashArea::kFpga, w.hex);
      w.hexOpen = false;
      w.hex = FlashImage{};
      w.unsavedLines = 0;
      return Reply::Took(text.size());
    case 2:
    case 4:
      if (line.data.size() != 2) return BadLine(camera);
      // The new base replaces the old one. Data 12 34 gives 12340h for type 2 (a segment, shifted
      // by 4) and 12340000h for type 4 (the upper 16 bits).
      w.hexBase = static_cast<uint32_t>(line.data[0] << 8 | line.data[1]) << (line.type == 2 ? 4 : 16);
      break;
    case 3:
    case 5:  // start addresses: nothing to keep
      break;
    default:
      return BadLine(camera);
  }
  // SaveFlash passes on the whole image each time, so saving is done in batches and not for each
  // line.
  if (w.unsavedLines >= 512) SaveDownload(camera);
  return Reply::Took(text.size());
}

Reply LineSent(CommandContext& ctx, const Read10Fields& f) {
  if (f.qualifier != 0 && f.qualifier != 2) return InvalidField();
  // The CDB length and the bytes received must agree, which also makes the first() below valid.
  if (f.length == 0 || f.length > kMaxLine || ctx.dataOut.size() != f.length)
    return Reply::Check(kSenseIllegalRequest, kAscParameterListLength);
  const std::span<const uint8_t> text = ctx.dataOut.first(f.length);
  return f.qualifier == 0 ? SRecordLineSent(ctx.camera, text) : HexLineSent(ctx.camera, text);
}

// The text of an identity field: up to its first NUL.
std::string FieldText(std::span<const uint8_t> data) {
  std::string text(data.begin(), data.end());
  return text.substr(0, text.find('\0'));
}

Reply IdentitySent(CommandContext& ctx, const Read10Fields& f) {
  SimCamera& cam = ctx.camera;
  SimCamera::DownloadWork& w = cam.Download();
  // Only the name (qualifier 2) has a length chosen by the host, 1 to 24 bytes. The 4 given to
  // qualifiers above 3 is never used, as the next line refuses them.
  const size_t size = f.qualifier == 0 ? 20 : f.qualifier == 2 ? f.length : 4;
  if (f.qualifier > 3) return InvalidField();
  if (f.qualifier == 2 && (size == 0 || size > 24)) return Reply::Check(kSenseIllegalRequest, kAscParameterListLength);
  if (auto refused = RefuseLength(ctx, f.length, size)) return *refused;
  const std::span<const uint8_t> data = ctx.dataOut.first(size);
  if (f.qualifier == 3) {
    if (GetU32(data) != kmvprotocol::kGuardValue) return Reply::Check(kSenseIllegalRequest, kAscParameterValueInvalid);
    // The unlock is part of the download work, so a reboot or code switch locks the identity
    // again.
    w.identityUnlocked = true;
    return Reply::Took(size);
  }
  if (!w.identityUnlocked) return Reply::Check(kSenseDataProtect, kAscWriteProtected);
  if (f.qualifier == 0) cam.SetSerial(FieldText(data).substr(0, 19));
  // Kept as decimal text: bytes 00 01 E2 40 are stored as "123456".
  if (f.qualifier == 1) cam.State().SetValue("serial-number", std::to_string(GetU32(data)));
  if (f.qualifier == 2) cam.State().SetValue("fpga-name", FieldText(data));
  return Reply::Took(size);
}

Reply RebootSent(CommandContext& ctx, const Read10Fields& f) {
  if (f.qualifier != 0) return InvalidField();
  if (auto refused = RefuseLength(ctx, f.length, 4)) return *refused;
  if (GetU32(ctx.dataOut.first(4)) != kmvprotocol::kGuardValue)
    return Reply::Check(kSenseIllegalRequest, kAscParameterValueInvalid);
  RebootCamera(ctx.camera);
  return Reply::Took(4);
}

// While no calibration block is open this is false, and 87h/04 goes on to the ordinary READ and
// SEND handlers.
bool FlashCalibrationOpen(CommandContext& ctx, const Read10Fields& f) {
  return f.dataType == 0x87 && f.qualifier == 4 && ctx.camera.Download().calibration.has_value();
}

}  // namespace

Reply CmdFirmwareRead10(CommandContext& ctx) {
  const Read10Fields f = ParseRead10(ctx.cdb);
  if (f.dataType == 0x97 && f.qualifier == 2) return Prefix(FpgaNameBlock(ctx.camera), f.length);
  if (FlashCalibrationOpen(ctx, f)) return Prefix(*ctx.camera.Download().calibration, f.length);
  return CmdRead10(ctx);
}

Reply CmdFirmwareSend10(CommandContext& ctx) {
  const Read10Fields f = ParseRead10(ctx.cdb);
  if (f.dataType == kmvprotocol::kDtDownloadLine) return LineSent(ctx, f);
  if (f.dataType == 0x97) return IdentitySent(ctx, f);
  if (f.dataType == kmvprotocol::kDtReboot) return RebootSent(ctx, f);
  if (FlashCalibrationOpen(ctx, f)) {
    if (auto refused = RefuseLength(ctx, f.length, 48)) return *refused;
    // Only the working copy changes here, not the state. The length check above guarantees the 48
    // bytes that are read.
    ctx.camera.Download().calibration.emplace(ctx.dataOut.begin(), ctx.dataOut.begin() + 48);
    return Reply::Took(48);
  }
  return CmdSend10(ctx);
}

}  // namespace kmvsim
