/*
 * Runs outside programs through testsupport::RunCommand and hands back what they printed, so that
 * tests can judge image files by other readers. DumpDirectories alone parses its output; the rest
 * pass on text, raw bytes or success. A failed command shows as false or an empty result, except
 * in Pil, which returns an error text.
 */
#include "tiff_test_tools.h"

#include <sstream>

#include "testsupport/temp_dir.h"

namespace tifftest {

bool HaveTiffTools() {
  return testsupport::HaveTool("tiffdump") && testsupport::HaveTool("tiffinfo") && testsupport::HaveTool("convert");
}

std::vector<std::map<int, DumpedTag>> DumpDirectories(const std::string& path, std::string* raw) {
  std::vector<std::map<int, DumpedTag>> dirs;
  std::string out;
  if (testsupport::RunCommand({"tiffdump", path}, &out) != 0) return dirs;
  // Set only after tiffdump succeeded; on failure the caller's string keeps its old content.
  if (raw) *raw = out;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Directory ", 0) == 0) {
      dirs.emplace_back();
      continue;
    }
    // Name (tag) TYPE (n) count<values>
    size_t open = line.find(" ("), close = line.find(") ", open);
    // A search that starts at npos finds nothing, so a missing earlier mark also leaves lt at npos
    // and the line is skipped.
    size_t lt = line.find('<', close), gt = line.rfind('>');
    if (dirs.empty() || open == std::string::npos || close == std::string::npos || lt == std::string::npos ||
        gt == std::string::npos)
      continue;
    // For "ImageWidth (256) LONG (4) 1<640>" the tag is 256, and the rest, "LONG (4) 1", splits
    // into type, bracketed type number and count.
    int tag = std::stoi(line.substr(open + 2, close - open - 2));
    std::istringstream rest(line.substr(close + 2, lt - close - 2));
    DumpedTag t;
    std::string typeNumber;
    rest >> t.type >> typeNumber >> t.count;
    t.values = line.substr(lt + 1, gt - lt - 1);
    dirs.back()[tag] = t;
  }
  return dirs;
}

bool TiffInfo(const std::string& path, std::string* out, std::string* err) {
  return testsupport::RunCommand({"tiffinfo", path}, out, err) == 0;
}

std::string MagickPixels(const std::string& path, int page, const std::string& map, int depth) {
  std::string out;
  // "[page]" counts from 0, and "map:-" sends bare samples without a header to standard output.
  if (testsupport::RunCommand({"convert", path + "[" + std::to_string(page) + "]", "-depth", std::to_string(depth),
                               "-endian", "LSB", map + ":-"},
                              &out) != 0)
    return "";
  return out;
}

bool Magick(const std::vector<std::string>& args, std::string* err) {
  std::vector<std::string> argv{"convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::RunCommand(argv, nullptr, err) == 0;
}

std::string Identify(const std::string& path, const std::string& format) {
  std::string out;
  if (testsupport::RunCommand({"identify", "-format", format, path + "[0]"}, &out) != 0) return "";
  return out;
}

bool HavePil() {
  return testsupport::RunCommand({testsupport::kPython3, "-c", "import PIL.Image"}) == 0;
}

std::string Pil(const std::string& script, const std::string& path) {
  std::string out, err;
  // The script follows the imports at column 0, so its top-level lines must not be indented.
  if (testsupport::RunCommand({testsupport::kPython3, "-c", "import sys\nfrom PIL import Image\n" + script, path}, &out,
                              &err) != 0)
    return "error: " + err;
  return out;
}

}  // namespace tifftest
