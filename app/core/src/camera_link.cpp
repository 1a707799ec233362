#include "kmv2/camera_link.h"

#include "camera/result.h"

// The sense data are the library's, one set per process, whatever camera left them.
int NoCameraLink::GetCurrentSenseError() {
  return RXTS_GetCurrentSenseError(nullptr);
}
int NoCameraLink::GetCameraSerial(char* text, size_t size) {
  // Ends the text even on failure, so a caller that ignores the result reads an empty string.
  if (text && size) *text = '\0';
  return RXTERR_NOTOPEN;
}
int NoCameraLink::EnableFlatField(int) {
  return RXTERR_NOTOPEN;
}
int NoCameraLink::SetFlatFieldTable(const float*, uint16_t, uint16_t) {
  return RXTERR_NOTOPEN;
}
int NoCameraLink::SetColorMatrixMode(int) {
  return RXTERR_NOTOPEN;
}
// The level is left unwritten, so callers must check the result before using it.
int NoCameraLink::GetBlackLevel(uint16_t*) {
  return RXTERR_NOTOPEN;
}
int NoCameraLink::SetUserToneTable(const uint8_t*) {
  return RXTERR_NOTOPEN;
}
int NoCameraLink::SendToneTables() {
  return RXTERR_NOTOPEN;
}
int NoCameraLink::SetProcessingTables(const float*, const float*, const float*) {
  return RXTERR_NOTOPEN;
}
int NoCameraLink::GetRoiImageSize(int, int, int, int, int* width, int* height, int) {
  if (width) *width = 0;
  if (height) *height = 0;
  return RXTERR_NOTOPEN;
}

namespace kmv2 {
namespace {
// Not owned: nothing here deletes the link, so whoever installs it must keep it alive until it is
// replaced.
CameraLink* g_link = nullptr;
}

CameraLink& Camera() {
  static NoCameraLink none;
  return g_link ? *g_link : none;
}

CameraLink* SetCamera(CameraLink* link) {
  CameraLink* previous = g_link;
  g_link = link;
  return previous;
}
}  // namespace kmv2
