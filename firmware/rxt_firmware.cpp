/*
 * Builds six-byte SCSI commands for an open camera and hands back the result of RXTS_Execute
 * unchanged; status texts come from the transport's client instead.
 */
#include "rxt_firmware.h"

#include "camera/protocol.h"
#include "camera/result.h"
#include "camera/scsi.h"
#include "camera/transport.h"

int RXTS_Inquiry(CameraHandle* handle, uint8_t* data36) {
  if (handle->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  uint8_t cdb[6];
  RXTS_InitCdb(cdb, 6, RXT_OP_INQUIRY);
  // The allocation length, equal to the transfer size below: data36 needs room for 36 bytes.
  cdb[4] = 36;
  return RXTS_Execute(handle, cdb, 6, data36, 36, RXTS_DIR_IN);
}

int RXTS_SendDiagnostic(CameraHandle* handle) {
  if (handle->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  uint8_t cdb[6];
  RXTS_InitCdb(cdb, 6, RXT_OP_SEND_DIAGNOSTIC);
  cdb[1] = 0x04;  // self-test
  return RXTS_Execute(handle, cdb, 6, nullptr, 0, RXTS_DIR_OUT);
}

int RXTIO_GetErrorText(char* text, int code, size_t size) {
  // Leaves an empty text when the transport is absent.
  if (size > 0) text[0] = '\0';
  CCameraTransport* transport = RXTIO_Transport();
  if (!transport) return scERR_STI_INIT;
  // 1 and 0 say whether there is a text: they are no result codes to map.
  const LONG result = transport->Client().GetErrorText(text, static_cast<int16_t>(code), static_cast<LONG>(size));
  // Ends the text inside the buffer even if it was filled completely.
  if (size > 0) text[size - 1] = '\0';
  return static_cast<int>(result);
}
