// The camera's typed reads over the device I/O client.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "camera/optocamio_client.h"
#include "camera/protocol.h"
#include "camera/result.h"

// Repeats the read only while the camera answers CHECK CONDITION with a unit attention or
// power-on/reset sense, conditions that can hit the first command after a reset.
// RXT_IDENTITY_READ_TRIES counts the first read too; any other status or sense is returned at
// once.
RodEzStatus COptocamIOClient::ReadIdentity(uint16_t qualifier, uint32_t length, void* buffer) {
  RodEzStatus st = Read(RXT_DT_SERIAL, qualifier, length, buffer);
  for (int tries = 1; st == scERR_CHECK_CONDITION && tries < RXT_IDENTITY_READ_TRIES; ++tries) {
    const int sense = RXTS_DecodeSense(sense_, nullptr);
    if (sense != RXTSENSEERR_UNITATTN && sense != RXTSENSEERR_POWERON_OR_BUSDEVICERESET) break;
    st = Read(RXT_DT_SERIAL, qualifier, length, buffer);
  }
  return st;
}

// Takes the text serial when it is usable and otherwise builds one from the binary number. The
// caller's buffer is written only on success, so a failed read leaves it as it was.
RodEzStatus COptocamIOClient::ReadSerialText(char* text) {
  char read[RXT_SERIAL_TEXT_SIZE] = {};
  RodEzStatus st = ReadIdentity(0, sizeof read, read);
  if (st != 0) return st;
  // Cuts the text to eight characters and guarantees a terminator for strlen.
  read[8] = 0;
  const size_t length = std::strlen(read);
  bool plain = length > 0;
  // One character that is not a letter or digit rejects the whole text; the cast keeps bytes above
  // 127 valid for isalnum.
  for (size_t i = 0; i < length; ++i) plain = plain && std::isalnum(static_cast<unsigned char>(read[i]));
  if (plain) {
    std::memcpy(text, read, length + 1);
    return 0;
  }
  uint8_t number[4] = {};
  st = ReadIdentity(1, sizeof number, number);
  if (st != 0) return st;
  // The cameras' programs printed the number as a signed 32-bit value ("%ld" of a 32-bit long);
  // so does this one, whatever the width of long here.
  const int32_t value = static_cast<int32_t>(RXT_GetU32BE(number));
  // A rejected but non-empty text selects the padded form: 1234 becomes 001234SQ, while an empty
  // text gives 1234.
  std::snprintf(text, RXT_SERIAL_TEXT_SIZE, length > 0 ? "%06dSQ" : "%d", static_cast<int>(value));
  return 0;
}

RodEzStatus CCameraIOClient::ReadScanWindow(ScanWindowRecord* window) {
  // The swap runs whatever the status, so the record means something only when 0 is returned.
  const RodEzStatus st = Read(RXT_DT_WINDOW, 1, sizeof *window, window);
  RXT_SwapScanWindow(window);
  return st;
}

RodEzStatus CCameraIOClient::WriteScanWindow(const ScanWindowRecord& window) {
  // Swapping a copy leaves the caller's record in host order.
  ScanWindowRecord wire = window;
  RXT_SwapScanWindow(&wire);
  return Send(RXT_DT_WINDOW, 1, sizeof wire, &wire);
}

RodEzStatus CCameraIOClient::ReadBufferStatusWord(uint16_t* word) {
  const RodEzStatus st = Read(RXT_DT_WINDOW, 3, sizeof *word, word);
  RXTS_Swap16(word);
  return st;
}

RodEzStatus CCameraIOClient::ReadSensorGeometry(SensorGeometryRecord* geometry) {
  const RodEzStatus st = Read(RXT_DT_WINDOW, 6, sizeof *geometry, geometry);
  RXT_SwapSensorGeometry(geometry);
  return st;
}

RodEzStatus CCameraIOClient::ReadCalibrationBlock(uint8_t* block136) {
  const RodEzStatus st = Read(RXT_DT_CONSTANTS, 4, RXT_CALIBRATION_TRANSPORT_SIZE, block136);
  RXT_SwapCalibrationBlock136(block136);
  return st;
}
