// ShowErrorMessage: every code of the table and every sense row, through the scripted message
// box; codes without a text; the resource library's texts.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "app_test_support.h"
#include "camera/result.h"
#include "kmv2/error_message.h"
#include "kmv2_strings.h"
#include "rodez/optocamio.h"
#include "testsupport/temp_dir.h"
#include "winplat/device_access.h"
#include "winplat/module.h"
#include "winplat/msgbox.h"
#include "winplat/resources.h"

namespace {

using testsupport::ScriptedModalUi;

// The caption Shown expects on its box, also while the Japanese library is the resource module.
// The translated test library brings a caption of its own, so the test that uses it calls
// ShowErrorMessage directly.
const char kTitle[] = "Veldmark KMV 2";

// Clears the recorded calls first, so the one call found afterwards belongs to this code. ASSERT
// macros cannot be used in a function that returns a value, hence the early return, which keeps
// Calls()[0] from being read when no box came up. A code that shows nothing counts as a failure
// here.
std::string Shown(ScriptedModalUi& ui, int code, const char* insert = nullptr) {
  ui.Clear();
  ShowErrorMessage(code, insert);
  EXPECT_EQ(ui.Calls().size(), 1u) << code;
  if (ui.Calls().empty()) return {};
  const auto& call = ui.Calls()[0];
  EXPECT_EQ(call.owner, nullptr);
  EXPECT_EQ(call.caption, kTitle);
  EXPECT_EQ(call.type, MB_TASKMODAL);  // OK button, no icon
  return call.text;
}

// The camera library's current sense data: key, ASC and ASCQ of a fixed-format block.
void SetLibrarySense(uint8_t key, uint8_t asc, uint8_t ascq) {
  // Bytes not set below stay zero. The library keeps the block after this call, so code 10024
  // decodes whichever block was set last; a test that expects a certain text for 10024 sets its
  // block first.
  uint8_t block[18] = {0x70};
  block[2] = key;
  block[12] = asc;
  block[13] = ascq;
  RXTS_SetSenseData(block);
}

struct CodeCase {
  int code;
  unsigned stringId;
};

TEST(ShowErrorMessage, EveryCodeShowsItsOwnText) {
  ScriptedModalUi ui;
  // Codes 10024 and 10170 have no row because their texts are not plain resource strings: one is
  // decoded from sense data, the other has a file name inserted. The rows of 10008 and 10009 hold
  // while no denied device nodes are set.
  const CodeCase cases[] = {
      {1030, 83},     {10001, 57689}, {10002, 57704}, {10008, 30},    {10009, 27},  {10010, 999}, {10017, 35},
      {10026, 38},    {10032, 39},    {10033, 40},    {10034, 41},    {10035, 42},  {10036, 43},  {10037, 44},
      {10038, 45},    {10039, 111},   {10040, 46},    {10041, 47},    {10042, 48},  {10043, 49},  {10044, 50},
      {10045, 51},    {10046, 31},    {10064, 52},    {10065, 56},    {10066, 54},  {10067, 55},  {10136, 58},
      {10137, 59},    {10139, 184},   {10140, 174},   {10141, 57703}, {10142, 84},  {10143, 97},  {10144, 175},
      {10145, 57705}, {10146, 57706}, {10147, 57701}, {10158, 62},    {10159, 74},  {10160, 75},  {10161, 87},
      {10162, 92},    {10163, 93},    {10164, 94},    {10165, 96},    {10166, 127}, {10167, 144}, {10168, 57683},
      {10169, 57684}, {10171, 57686}, {10172, 57687}, {10173, 57688}, {10174, 28},
  };
  for (const auto& c : cases) {
    std::string text;
    // A missing string stops the test here and prints its number. Together with the check for
    // empty text this keeps a lost resource from passing as empty compared with empty.
    ASSERT_TRUE(winplat::TryLoadResString(c.stringId, &text)) << c.stringId;
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(Shown(ui, c.code), text) << c.code;
  }
  // A few texts as the user reads them.
  EXPECT_EQ(Shown(ui, 10008), "SCSI board not found");
  // The loop takes its expected texts from the same resources as the code under test, so it would
  // still pass if a resource's wording changed. Literals such as this one pin the wording.
  EXPECT_EQ(Shown(ui, 10158), "Error writing file. There is probably not enough disk space available.");
  EXPECT_EQ(Shown(ui, 10147),
            "Error loading Vizida.dll.\nEnsure Vizida.dll is in <Common Files>\\Veldmark Imaging\\ directory or in the "
            "Windows PATH.");
  EXPECT_EQ(Shown(ui, 10164),
            "Please calibrate your objectives first.\nUse the Tools menu on the main window and select Calibrate "
            "Objective.");
}

// A text that names a result code is that code's own, in the program's texts and in the Japanese
// library's: a code's value and the message that names it agree.
TEST(ShowErrorMessage, TextsThatNameACodeAreThatCodesOwn) {
  const struct {
    int code;
    std::string name;
  } named[] = {
      {RXTERR_OTHER, "RXTERR_OTHER"},     {RXTERR_INVALIDPARAMETER, "RXTERR_INVALIDPARAMETER"},
      {scERR_BUSY, "scERR_BUSY"},         {scERR_COMPLETED, "scERR_COMPLETED"},
      {scERR_BUS_FREE, "scERR_BUS_FREE"}, {scERR_PHASE, "scERR_PHASE"},
      {scERR_ABORT, "scERR_ABORT"},       {scERR_TIMEOUT_SEL, "scERR_TIMEOUT_SEL"},
  };
  // The name as a word of the text: not the start of a longer name.
  auto names = [](const std::string& text, const std::string& name) {
    // A hit that is only the start of a longer name does not end the search, which goes on one
    // character further. A name at the very end of the text gets a blank as its next character and
    // so counts as a whole word.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
      const char next = at + name.size() < text.size() ? text[at + name.size()] : ' ';
      // isalnum is undefined for negative values, and bytes of the Japanese texts can be negative
      // as char, hence the cast. The underscore counts as part of a name: scERR_BUS would not be
      // found in scERR_BUS_FREE. What stands before the name is not looked at.
      if (!std::isalnum(static_cast<unsigned char>(next)) && next != '_') return true;
    }
    return false;
  };
  ScriptedModalUi ui;
  HMODULE ja = LoadLibraryA((testsupport::BinDir() + "/ja/EKMVV10.so").c_str());
  ASSERT_NE(ja, nullptr);
  HINSTANCE own = winplat::ResourceModule();
  for (HINSTANCE texts : {own, static_cast<HINSTANCE>(ja)}) {
    SCOPED_TRACE(texts == own ? "program" : "ja/EKMVV10");
    winplat::SetResourceModule(texts);
    // Each name is in its own code's text and in no other (the sense data to decode are none).
    for (int code = 10000; code < 10200; ++code) {
      const std::string text = Shown(ui, code);
      // Comparing the two truth values checks both directions at once: it fails when a code's own
      // text lacks its name, and when the name turns up in the text of another code.
      for (const auto& n : named) EXPECT_EQ(names(text, n.name), code == n.code) << code << " and " << n.name;
    }
  }
  // The program's own module goes back in before the library is freed, so the resource module does
  // not refer to an unloaded library.
  winplat::SetResourceModule(own);
  FreeLibrary(ja);
}

TEST(ShowErrorMessage, UserMatrixTextNamesTheFile) {
  ScriptedModalUi ui;
  EXPECT_EQ(Shown(ui, 10170, "/home/u/Documents/Veldmark KMV 2/Matrix2Kuser.mtx"),
            "Error creating user matrix file /home/u/Documents/Veldmark KMV 2/Matrix2Kuser.mtx. Program will continue, "
            "using Identity matrix.");
  // Without an insert the place of the file name stays empty, which leaves the blank before the
  // full stop.
  EXPECT_EQ(Shown(ui, 10170), "Error creating user matrix file . Program will continue, using Identity matrix.");
}

TEST(ShowErrorMessage, CancelledShowsNothingAndOtherCodesTheirNumber) {
  ScriptedModalUi ui;
  // Called directly because Shown would report the missing box as a failure. Code 1 is the silent
  // one; 0 gets a message like other codes without a text, as the checks below show.
  ShowErrorMessage(1);
  EXPECT_TRUE(ui.Calls().empty());
  const std::string tail =
      ").\n\nReboot your camera and restart the KMV software.\nIf the error persists contact Veldmark Technical "
      "support \nand refer to the error number (above).";
  EXPECT_EQ(Shown(ui, 0), "Unhandled camera error (0" + tail);
  EXPECT_EQ(Shown(ui, 10025), "Unhandled camera error (10025" + tail);
  EXPECT_EQ(Shown(ui, 68), "Unhandled camera error (68" + tail);
  EXPECT_EQ(Shown(ui, 9617), "Unhandled camera error (9617" + tail);
  EXPECT_EQ(Shown(ui, -5), "Unhandled camera error (-5" + tail);
}

struct SenseCase {
  int sense;
  std::string text;
};

TEST(ShowErrorMessage, EverySenseRowHasItsText) {
  // These builders hold the three wordings that several sense rows share; rows differ in the name
  // inserted. For example, restart("ILLEGAL_RQST") gives the whole text expected for 10114.
  auto hardware = [](const char* name) {
    return std::string("Camera returned a hardware error ") + name + ".\n\nPlease contact Veldmark customer support.";
  };
  auto setup = [](const char* name) {
    return std::string("The software has detected an error - ") + name +
           ".\nRunning the setup program may fix this.\n\nCall Veldmark customer support for more information.";
  };
  auto restart = [](const char* name) {
    return std::string("The software has detected an error - ") + name +
           ".\nClose the software. Turn the camera off, then on. Try using the software again.\nIf error persists, "
           "call Veldmark Technical Support.";
  };
  const std::string comms = "Communications error.\nPlease check camera connection.";
  // Sense numbers share their range with the result codes but go through SenseMessageText, not
  // ShowErrorMessage. A text may serve both: string 144 belongs to sense row 10132 here and to
  // result code 10167 in the table further up.
  const SenseCase cases[] = {
      {10100, hardware("NOSENSE_INFO")},
      {10102, hardware("GENERAL_HARDWARE")},
      {10103, comms},
      {10104, comms},
      {10105, comms},
      {10106, winplat::LoadResString(57691)},
      {10107, winplat::LoadResString(57692)},
      {10108, "Camera Hardware Error.\nThe Xilinx code in the camera’s FLASH \nis not programmed or is corrupted."},
      {10109, winplat::LoadResString(57694)},
      {10110, winplat::LoadResString(57695)},
      {10111, winplat::LoadResString(57696)},
      {10112, winplat::LoadResString(57697)},
      {10113, winplat::LoadResString(57698)},
      {10114, restart("ILLEGAL_RQST")},
      {10115, setup("LOGICAL_UNIT_NOTSUPPORTED")},
      {10116, setup("INVALID_BITS_INIDENTIFY")},
      {10117, restart("INVALID_COMMAND_OPERATIONCODE")},
      {10118, setup("INVALID_FIELDINCDB")},
      {10119,
       "The software has detected an error - PARAMETER_VALUEINVALID.\nClose the software. Turn the camera off, then "
       "on.\nTry updating the camera's firmware using the Firmware Updater program.\nIf the error persists, call "
       "Veldmark Technical Support."},
      {10120, restart("PARAMETER_LISTLENGTH")},
      {10121, hardware("UNIT_ATTN")},
      {10122, restart("POWERON_OR_BUSDEVICERESET")},
      {10129, hardware("ABORTED_CMD")},
      {10130, comms},
      {10131, winplat::LoadResString(57702)},
      {10132, winplat::LoadResString(144)},
      {10133, winplat::LoadResString(57699)},
      {10134, "Camera Hardware Error.\nError writing to flash memory."},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.text.empty());
    EXPECT_EQ(SenseMessageText(c.sense), c.text) << c.sense;
  }
  const std::string tail =
      ").\n\nReboot your camera and restart the KMV software.\nIf the error persists contact Veldmark Technical "
      "support \nand refer to the error number (above).";
  // Numbers without a row get the unhandled text with "SenseErr:" before the number, which tells
  // them apart from result codes. Here 1 has a text, while ShowErrorMessage(1) shows nothing.
  for (int sense : {10123, 10101, 2, 1})
    EXPECT_EQ(SenseMessageText(sense), "Unhandled camera error (SenseErr:" + std::to_string(sense) + tail) << sense;
}

// CHECK CONDITION shows the camera library's current sense data, decoded.
TEST(ShowErrorMessage, CheckConditionDecodesTheLibrarysSenseData) {
  ScriptedModalUi ui;
  // Key 6 with 0x29 and 0 ends in the text that sense row 10122 has in the test above, so this
  // follows the way from the raw block through the row to the message box.
  SetLibrarySense(6, 0x29, 0);
  EXPECT_EQ(Shown(ui, 10024),
            "The software has detected an error - POWERON_OR_BUSDEVICERESET.\nClose the software. Turn the camera off, "
            "then on. Try using the software again.\nIf error persists, call Veldmark Technical Support.");
  SetLibrarySense(4, 0x83, 0x03);
  EXPECT_EQ(Shown(ui, 10024), "Camera Hardware Error.\nThe camera’s Xilinx chip is not functional.");
  SetLibrarySense(2, 0x04, 0);  // not ready: a key the decoder does not name
  // The first 37 characters reach up to and including the first line break, so this checks the
  // number and not the advice after it. The number shown is the sense key itself, 2.
  EXPECT_EQ(Shown(ui, 10024).substr(0, 37), "Unhandled camera error (SenseErr:2).\n");
}

// A message kept at the failure shows that failure's sense even after another command changed the
// library's sense data (stopping a preview after a failed read).
TEST(ShowErrorMessage, KeptMessageShowsTheSenseOfItsOwnFailure) {
  ScriptedModalUi ui;
  SetLibrarySense(4, 0x83, 0x03);
  // Built between the two sense blocks: the text has to be fixed in the constructor, since Show
  // runs only after the second block has replaced the first. Decoding in Show would give the bus
  // reset text.
  const KeptErrorMessage kept(10024);
  const KeptErrorMessage cancelled(1);
  SetLibrarySense(6, 0x29, 0);
  kept.Show();
  cancelled.Show();
  // One call for two Show calls: the message kept for code 1 stays silent, just as
  // ShowErrorMessage(1) does.
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].text, "Camera Hardware Error.\nThe camera’s Xilinx chip is not functional.");
  EXPECT_EQ(ui.Calls()[0].caption, "Veldmark KMV 2");
  EXPECT_EQ(ui.Calls()[0].type, static_cast<UINT>(MB_TASKMODAL));
  EXPECT_EQ(kept.Code(), 10024);
}

// No camera found while nodes it may be refused this user: both no-device codes name the nodes
// and what gives access, in English and in the Japanese library; every other code keeps its text,
// and without such nodes nothing changes.
TEST(ShowErrorMessage, NoDeviceNamesTheNodesThatRefusedTheUser) {
  ScriptedModalUi ui;
  // The node list outlives this statement and changes what 10008 and 10009 show, so it is emptied
  // again at the end of the test; otherwise later tests would see the permission text.
  winplat::SetDeniedDeviceNodes({"/dev/sg3", "/dev/sg5"});
  const std::string denied = Shown(ui, 10009);
  EXPECT_EQ(
      denied.rfind("A camera device was found (/dev/sg3, /dev/sg5), but you have no permission to use it.\n\n", 0), 0u)
      << denied;
  EXPECT_NE(denied.find("group scanner"), std::string::npos);
  EXPECT_NE(denied.find("adduser <user> scanner"), std::string::npos);
  EXPECT_NE(denied.find("unplug the camera's cable"), std::string::npos);
  // 10008 must give the same whole text as 10009, so the parts checked above hold for it as well.
  // The next two lines show that other codes are left alone.
  EXPECT_EQ(Shown(ui, 10008), denied);
  EXPECT_EQ(Shown(ui, 10010), "Error opening Device.");
  EXPECT_EQ(Shown(ui, 10038).find("/dev/sg3"), std::string::npos);

  HMODULE ja = LoadLibraryA((testsupport::BinDir() + "/ja/EKMVV10.so").c_str());
  ASSERT_NE(ja, nullptr);
  HINSTANCE previous = winplat::ResourceModule();
  winplat::SetResourceModule(ja);
  const std::string japanese = Shown(ui, 10009);
  winplat::SetResourceModule(previous);
  FreeLibrary(ja);
  // rfind with position 0 can match only at the start, so this tests how the text begins. The text
  // was copied into a string by Shown and stays valid after the library is freed.
  EXPECT_EQ(japanese.rfind("カメラのデバイス (/dev/sg3, /dev/sg5) が見つかりましたが", 0), 0u) << japanese;
  EXPECT_NE(japanese.find("adduser <ユーザー名> scanner"), std::string::npos);

  winplat::SetDeniedDeviceNodes({});
  EXPECT_EQ(Shown(ui, 10009), winplat::LoadResString(IDS_ERR_NO_DEVICE));
  EXPECT_EQ(Shown(ui, 10008), "SCSI board not found");
}

TEST(ShowErrorMessage, ResourceLibraryTextsReplaceTheProgramsOwn) {
  ScriptedModalUi ui;
  HMODULE library = LoadLibraryA("KmvAppTestTranslated.dll");
  ASSERT_NE(library, nullptr);
  HINSTANCE previous = winplat::ResourceModule();
  winplat::SetResourceModule(library);
  // The three calls are recorded one after the other without a Clear, and are checked by index
  // once the program's own module is back.
  ShowErrorMessage(10025);
  SetLibrarySense(6, 0x29, 0);  // power on or bus device reset
  ShowErrorMessage(10024);
  ShowErrorMessage(10008);  // not translated: the program's own text
  winplat::SetResourceModule(previous);
  FreeLibrary(library);
  ASSERT_EQ(ui.Calls().size(), 3u);
  EXPECT_EQ(ui.Calls()[0].text, "Unbehandelter Kamerafehler (10025).");
  EXPECT_EQ(ui.Calls()[0].caption, "KMV 2 übersetzt");
  EXPECT_EQ(ui.Calls()[1].text, "Fehler - POWERON_OR_BUSDEVICERESET.");
  // The fallback works string by string: this text comes from the program, while the caption of
  // the same box is still the translated one.
  EXPECT_EQ(ui.Calls()[2].text, "SCSI board not found");
  EXPECT_EQ(ui.Calls()[2].caption, "KMV 2 übersetzt");
}

}  // namespace
