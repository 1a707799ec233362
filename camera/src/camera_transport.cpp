// The transport object: the device side (component, attach, serial text, sensor geometry).
#include <cstdio>
#include <cstring>

#include "camera/models.h"
#include "camera/protocol.h"
#include "camera/transport.h"

namespace {

// Sensor size of a camera without a geometry block whose model is not known.
constexpr int16_t kDefaultSensorLines = 1290;
constexpr int16_t kDefaultSensorPixels = 1608;
constexpr uint16_t kDefaultGeometryWords[3] = {262, 6, 16383};

}  // namespace

CCameraTransport::CCameraTransport()
    : progressCallback_(nullptr),
      cancelRequest_(0),
      reportProgress_(0),
      bayerMatrix_{},
      userMatrix_{},
      blackLevel_(0),
      sensorLines_(0),
      sensorPixels_(0),
      serial_{},
      geometryWords_{},
      combined_{},
      inputCurve_{},
      outputCurve_{},
      flatFieldOn_(0) {}

CCameraTransport::~CCameraTransport() {
  Shutdown();
}

HRESULT CCameraTransport::Initialize() {
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) userMatrix_[j][i] = i == j ? 1.0f : 0.0f;
  // The default matrix; the black level and the geometry are read again at the next selection.
  SetColorMatrixMode(1);
  blackLevel_ = 0;
  sensorLines_ = 0;
  sensorPixels_ = 0;
  // Straight curves until the application sends its own.
  for (int i = 0; i < 256; ++i) inputCurve_[i] = static_cast<float>(i);
  for (int i = 0; i < 1024; ++i) outputCurve_[i] = static_cast<uint8_t>(i / 4);
  return S_OK;
}

void CCameraTransport::Shutdown() {
  // The client's destructor releases the interface.
  flatFields_.clear();
  flatFields_.shrink_to_fit();
}

RodEzStatus CCameraTransport::CreateComponent() {
  return client_.CreateComponent();
}

RodEzStatus CCameraTransport::SelectDevice(const RodEzDeviceRecord& record, int modelType) {
  const RodEzStatus st = client_.SelectDevice(record);
  if (st != 0) return st;
  char text[RXT_SERIAL_TEXT_SIZE] = {};
  if (client_.GetSerialNumber(text) == 0) std::snprintf(serial_, sizeof serial_, "%s", text);
  int16_t pixels = 0;
  ReadSensorGeometry(&pixels, modelType);
  return st;
}

RodEzStatus CCameraTransport::ReadSensorGeometry(int16_t* pixels, int modelType) {
  RodEzStatus st = 0;
  if (sensorPixels_ == 0) {
    SensorGeometryRecord g{};
    st = client_.ReadSensorGeometry(&g);
    if (st == 0) {
      sensorLines_ = static_cast<int16_t>(g.lines);
      sensorPixels_ = static_cast<int16_t>(g.pixels);
      geometryWords_[0] = g.word4;
      geometryWords_[1] = g.word6;
      geometryWords_[2] = g.maxValue;
      blackLevel_ = g.blackLevel;
    } else {
      uint8_t block[RXT_CALIBRATION_TRANSPORT_SIZE] = {};
      st = client_.ReadCalibrationBlock(block);
      if (st == 0) {
        uint16_t black;
        std::memcpy(&black, block + 74, sizeof black);
        blackLevel_ = static_cast<uint16_t>(black << 2);
        // The model's own sensor when it is known.
        const int lines = RXT_GetSensorHeight(modelType), width = RXT_GetSensorWidth(modelType);
        sensorLines_ = lines > 0 ? static_cast<int16_t>(lines) : kDefaultSensorLines;
        sensorPixels_ = width > 0 ? static_cast<int16_t>(width) : kDefaultSensorPixels;
        std::memcpy(geometryWords_, kDefaultGeometryWords, sizeof geometryWords_);
      }
    }
  }
  if (pixels) *pixels = sensorPixels_;
  return st;
}

RodEzStatus CCameraTransport::GetCameraSerial(char* text) {
  char read[52] = {};
  const RodEzStatus st = client_.GetSerialNumber(read);
  // The serial text is cut to the caller's field.
  const size_t n = strnlen(read, RXT_SERIAL_TEXT_SIZE - 1);
  std::memcpy(text, read, n);
  text[n] = '\0';
  return st;
}

RodEzStatus CCameraTransport::FindDeviceById(int16_t* position, int16_t id) {
  *position = -1;
  RodEzDeviceNode* list = nullptr;
  client_.GetDeviceList(&list, nullptr);
  int16_t i = 0;
  for (const RodEzDeviceNode* n = list; n; n = n->next, ++i)
    if (n->record.id == id) *position = i;
  client_.FreeDeviceList(list);
  return *position == -1 ? scERR_NOT_FOUND : 0;
}
