// The model table and the per-model constants. Pure functions of the model type.
#pragma once

// The model table: ten rows, the model type equal to the row index.
inline constexpr int RXT_MODEL_COUNT = 10;
const char* RXT_ModelProductName(int modelType);  // NULL outside 0-9

// The vendor identification ("VELDMARK") compared with the first eight characters of a device name.
inline constexpr const char* RXT_VENDOR_ID = "VELDMARK";

// 0 unless the name starts with the vendor identification and the product equals a model-table
// name exactly.
[[nodiscard]] int RXT_IdentifyModel(const char* deviceName, const char* product);
// The type of the row whose name equals the product exactly; 0 when none.
[[nodiscard]] int RXT_ModelTypeFromProduct(const char* product);

// Constants of types 4, 6 and 8; -1 for every other type.
[[nodiscard]] int RXT_GetSensorWidth(int modelType);   // 533, 1608, 2008
[[nodiscard]] int RXT_GetSensorHeight(int modelType);  // 600, 1208, 1608
// 1600 (type 8: 2000) times 0.5 for mode 0, 0.25 for mode 2, else 1.
[[nodiscard]] int RXT_GetMaxImageWidth(int modelType, int resolutionMode);
[[nodiscard]] int RXT_GetPreviewWidth(int modelType);   // 270, 320, 284
[[nodiscard]] int RXT_GetPreviewHeight(int modelType);  // 201, 240, 224
[[nodiscard]] int RXT_GetPreviewPixels(int modelType);  // 54270, 76800, 63616
[[nodiscard]] int RXT_GetPreviewScale(int modelType);   // 3, 5, 7 sensor pixels per preview pixel
[[nodiscard]] int RXT_GetPreviewFactor(int modelType);  // 2, 1, 1
// The size of one preview buffer in pixels, whatever the model: 76800.
[[nodiscard]] int RXT_GetPreviewBufferPixels();

// Types 6 and 8: raw Bayer readout through the transport.
bool RXT_IsKMV2KFamily(int modelType);
// Types 4, 6 and 8: models with a calibration record.
bool RXT_IsEKMVFamily(int modelType);
// Types 1-3: the earliest models.
bool RXT_IsEarliestModel(int modelType);
// Types below 4 or above 8: models the camera application does not drive.
bool RXT_IsUnsupportedModel(int modelType);
