// kmvsim-button: presses the remote button of a simulated camera, from outside the program that
// drives it, by leaving a press in the camera's state folder (see kmvsim/remote.h); or pulls its
// cable out and puts it back, or switches its power off and on (kmvsim/camera.h).
//
//   kmvsim-button [--state FOLDER] [--camera NAME] [--count N]
//   kmvsim-button [--state FOLDER] [--camera NAME] --cable out|in
//   kmvsim-button [--state FOLDER] [--camera NAME] --power off|on
//
// FOLDER is the cameras' state folder (default $KMV_SIM_STATE), NAME the camera's state subfolder
// (its `name`, default a<adapter>t<target>; may be left out when the folder holds one camera).
// Exit status 0 when the presses (or the switch) were left, 2 for wrong arguments, 1 otherwise.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kmvsim/camera.h"
#include "kmvsim/remote.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: kmvsim-button [--state FOLDER] [--camera NAME] [--count N | --cable out|in | --power off|on]\n");
  return 2;
}

// The one camera folder (a folder holding the camera's values) of the state folder, or "".
std::string OnlyCamera(const std::string& state, std::string* why) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(state, ec))
    if (e.is_directory(ec) && fs::exists(e.path() / "values.txt", ec)) names.push_back(e.path().filename().string());
  if (ec) {
    *why = state + ": " + ec.message();
    return "";
  }
  if (names.size() == 1) return names.front();
  *why = names.empty() ? "no camera has kept its state in " + state
                       : "several cameras in " + state + ": name one with --camera";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // as a program started from the user's terminal
  const char* env = std::getenv("KMV_SIM_STATE");
  std::string state = env ? env : "", camera;
  long count = 1;
  const char* switchFile = nullptr;  // --cable or --power instead of presses
  bool switchOn = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    if (a == "--state") {
      state = argv[++i];
    } else if (a == "--camera") {
      camera = argv[++i];
    } else if (a == "--count") {
      char* end = nullptr;
      count = std::strtol(argv[++i], &end, 10);
      if (*end != 0 || count < 1 || count > 1000) return Usage();
    } else if (a == "--cable" || a == "--power") {
      const std::string v = argv[++i];
      const bool cable = a == "--cable";
      if (v != (cable ? "out" : "off") && v != (cable ? "in" : "on")) return Usage();
      switchFile = cable ? kmvsim::kCableOutFile : kmvsim::kSwitchedOffFile;
      switchOn = v == "out" || v == "off";
    } else {
      return Usage();
    }
  }
  if (state.empty()) {
    std::fprintf(stderr, "kmvsim-button: no state folder (--state or KMV_SIM_STATE)\n");
    return 2;
  }
  // A camera name is one folder name, never a path.
  if (camera.find('/') != std::string::npos || camera == "." || camera == "..") return Usage();
  if (camera.empty()) {
    std::string why;
    camera = OnlyCamera(state, &why);
    if (camera.empty()) {
      std::fprintf(stderr, "kmvsim-button: %s\n", why.c_str());
      return 1;
    }
  }
  const std::string folder = state + "/" + camera;
  if (!std::filesystem::is_directory(folder)) {
    std::fprintf(stderr, "kmvsim-button: %s: no such camera state folder\n", folder.c_str());
    return 1;
  }
  if (switchFile) {
    std::string error;
    if (kmvsim::SetOutsideSwitch(folder, switchFile, switchOn, &error)) return 0;
    std::fprintf(stderr, "kmvsim-button: %s\n", error.c_str());
    return 1;
  }
  for (long n = 0; n < count; ++n) {
    std::string error;
    if (!kmvsim::PressRemoteButtonInFolder(folder, &error)) {
      std::fprintf(stderr, "kmvsim-button: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
