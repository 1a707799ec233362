/*
 * Turns configuration text into a checked list of simulated cameras. LoadConfigFile reads a file
 * and hands its text to ParseConfig, which goes line by line: a [camera] header opens a section,
 * the key lines after it fill that camera, and the next header or the end of the text has
 * FinishCamera supply the defaults. Only then are the cameras compared with each other, since
 * defaults take part in the comparison. The caller's Config changes only when everything has
 * passed. MakeCamera builds one camera with the same defaults from arguments.
 */
#include "kmvsim/config.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "kmv/ascii_case.h"
#include "kmvsim/sti.h"

namespace kmvsim {

namespace {

// Strips \r too, so that lines ending in CR LF, of which getline removes only the LF, read like
// the others.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool ParseInt(const std::string& text, int lo, int hi, int* out) {
  // The limit of three digits keeps stoi from overflowing: "015" passes as 15, "0015" is refused.
  // A refused text leaves *out as it was.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  int v = std::stoi(text);
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ParseBool(const std::string& text, bool* out) {
  std::string t = kmv::AsciiLower(text);
  if (t == "yes" || t == "1" || t == "on" || t == "true") {
    *out = true;
    return true;
  }
  if (t == "no" || t == "0" || t == "off" || t == "false") {
    *out = false;
    return true;
  }
  return false;
}

bool ValidName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // isalnum is undefined for negative values, which a plain char may hold for bytes above 127,
  // hence the cast.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
  });
}

std::string DefaultName(int adapter, int target) {
  return "a" + std::to_string(adapter) + "t" + std::to_string(target);
}

// Fills what the camera section left open and checks it.
bool FinishCamera(CameraConfig& cam, int line, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = "line " + std::to_string(line) + ": " + what;
    return false;
  };
  // The model must be there before the next lines read its default serial and firmware.
  if (!cam.model) return fail("camera without a model");
  if (cam.serial.empty()) cam.serial = cam.model->serial;
  if (cam.firmware.empty()) cam.firmware = cam.model->firmware;
  if (cam.name.empty()) cam.name = DefaultName(cam.adapter, cam.target);
  return true;
}

}  // namespace

CameraConfig MakeCamera(const std::string& model, int adapter, int target, const std::string& serial,
                        const std::string& firmware) {
  CameraConfig cam;
  cam.model = FindModel(model);
  cam.adapter = adapter;
  cam.target = target;
  cam.serial = serial;
  cam.firmware = firmware;
  // An unknown model leaves cam.model null and the other fields as given, so the caller has to
  // test it. With a model FinishCamera cannot fail, so it needs no line number and no error text.
  if (cam.model) FinishCamera(cam, 0, nullptr);
  return cam;
}

bool ParseConfig(const std::string& text, Config* out, std::string* error) {
  Config config;
  // Points into config.cameras, where adding an element may move the others; it is therefore set
  // again after each emplace_back.
  CameraConfig* cam = nullptr;
  int camLine = 0;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    std::string line = raw;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = Trim(line);
    if (line.empty()) continue;
    if (line.front() == '[') {
      // A lone "[" fails at the test of the last character, before size() - 2 could wrap around.
      // "[ Camera ]" is accepted.
      if (line.back() != ']' || kmv::AsciiLower(Trim(line.substr(1, line.size() - 2))) != "camera")
        return fail("unknown section " + line);
      // A missing model shows only when the section ends, so the error names the header's line,
      // camLine, not the current one.
      if (cam && !FinishCamera(*cam, camLine, error)) return false;
      config.cameras.emplace_back();
      cam = &config.cameras.back();
      camLine = lineNo;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) return fail("expected key = value");
    std::string key = kmv::AsciiLower(Trim(line.substr(0, eq)));
    std::string value = Trim(line.substr(eq + 1));
    if (!cam) {
      // This key belongs above the first [camera]; inside a section it is unknown.
      if (key == "state") {
        config.stateFolder = value;
        continue;
      }
      return fail("unknown key " + key);
    }
    if (key == "model") {
      cam->model = FindModel(value);
      if (!cam->model) return fail("unknown model " + value);
    } else if (key == "serial") {
      if (value.empty() || value.size() > 19) return fail("serial must have 1 to 19 characters");
      cam->serial = value;
    } else if (key == "firmware") {
      if (value.empty() || value.size() > 6) return fail("firmware must have 1 to 6 characters");
      cam->firmware = value;
    } else if (key == "boot-firmware") {
      if (value.empty() || value.size() > 6) return fail("boot-firmware must have 1 to 6 characters");
      cam->bootFirmware = value;
    } else if (key == "fpga") {
      if (value.empty() || value.size() > 23) return fail("fpga must have 1 to 23 characters");
      cam->fpga = value;
    } else if (key == "adapter") {
      if (!ParseInt(value, 0, 15, &cam->adapter)) return fail("adapter must be 0-15");
    } else if (key == "target") {
      if (!ParseInt(value, 0, 15, &cam->target)) return fail("target must be 0-15");
    } else if (key == "name") {
      if (!ValidName(value)) return fail("name must be letters, digits, '-', '_' or '.'");
      cam->name = value;
    } else if (key == "vendor") {
      // Unlike serial and firmware, vendor, product and revision may be empty; 8, 16 and 4
      // characters are the widths of these fields in standard INQUIRY data.
      if (value.size() > 8) return fail("vendor has at most 8 characters");
      cam->vendor = value;
    } else if (key == "product") {
      if (value.size() > 16) return fail("product has at most 16 characters");
      cam->product = value;
    } else if (key == "revision") {
      if (value.size() > 4) return fail("revision has at most 4 characters");
      cam->revision = value;
    } else if (key == "peripheral") {
      int v = 0;
      if (!ParseInt(value, 0, 31, &v)) return fail("peripheral must be 0-31");
      cam->peripheral = static_cast<uint8_t>(v);
    } else if (key == "attention") {
      if (!ParseBool(value, &cam->powerOnAttention)) return fail("attention must be yes or no");
    } else if (key == "sti" || key == "port" || key == "usb-product" || key == "usd") {
      std::string what;
      if (!ParseStiKey(key, value, cam, &what)) return fail(what);
    } else {
      return fail("unknown key " + key);
    }
  }
  if (cam && !FinishCamera(*cam, camLine, error)) return false;
  // Names are complete by now, so a camera named "a0t2" by hand also collides with one that got
  // this name by default.
  for (size_t i = 0; i < config.cameras.size(); ++i)
    for (size_t j = i + 1; j < config.cameras.size(); ++j) {
      const CameraConfig& a = config.cameras[i];
      const CameraConfig& b = config.cameras[j];
      if (a.adapter == b.adapter && a.target == b.target) {
        if (error)
          *error = "two cameras at adapter " + std::to_string(a.adapter) + " target " + std::to_string(a.target);
        return false;
      }
      if (SameStiPort(a, b)) {
        if (error) *error = "two cameras on Still Image port " + std::to_string(a.stiPort);
        return false;
      }
      if (a.name == b.name) {
        if (error) *error = "two cameras named " + a.name;
        return false;
      }
    }
  *out = std::move(config);
  return true;
}

bool LoadConfigFile(const std::string& path, Config* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  if (!ParseConfig(s.str(), out, error)) {
    if (error) *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace kmvsim
