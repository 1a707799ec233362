// What tells the two downloaders apart: the camera family they load, the versions they ship and
// the range of their progress bar. Everything else is one source tree.
#pragma once

struct RomloadModel {
  const char* programName;  // "romload_2K", "romload_Jx"
  bool earlierModel;        // romload_Jx: the EKMV (types 4 and 5), with its own download protocol
  int firstType, lastType;  // model types of the family (the boot-code forms included)
  const char* shippedMain;  // version texts of the images the program carries
  const char* shippedBoot;
  const char* shippedFpga;  // FPGA configuration name
  int progressUpper;        // upper bound of the progress bar (lower bound 0, step 10)

  bool Accepts(int modelType) const { return modelType >= firstType && modelType <= lastType; }
  // The model types of a camera that was opened running its boot code.
  bool IsBootType(int modelType) const { return earlierModel ? modelType == 5 : modelType == 7 || modelType == 9; }
};

// romload_2K: second- and third-generation cameras (types 6-9).
inline constexpr RomloadModel kRomload2K = {"romload_2K", false, 6, 9, "V00.53", "V00.40", "KMV2k33r1", 120};
// romload_Jx: the earlier model (types 4 and 5).
inline constexpr RomloadModel kRomloadJx = {"romload_Jx", true, 4, 5, "V02.60", "V01.87", "KMV1v9r1", 100};
