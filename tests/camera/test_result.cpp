// Result codes: the sense decoding table whole, and the mapping of transport results.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "camera/result.h"
#include "testsupport/temp_dir.h"
#include "winplat/errors.h"

namespace {

// Builds 18 bytes of fixed-format SCSI sense: 0x70 marks a current error, the key sits in the low
// half of byte 2, and the additional code and its qualifier are bytes 12 and 13.
std::vector<uint8_t> Sense(uint8_t key, uint8_t asc, uint8_t ascq = 0) {
  std::vector<uint8_t> s(18, 0);
  s[0] = 0x70;
  s[2] = key;
  // Byte 7 counts the bytes that follow it: 8 + 10 = 18.
  s[7] = 10;
  s[12] = asc;
  s[13] = ascq;
  return s;
}

// The decoder takes no sense as an argument but reads what RXTS_SetSenseData stored, so the store
// must come first, and this sense stays current after the call. The temporary vector may die at
// once because its bytes are copied.
int Decode(uint8_t key, uint8_t asc, uint8_t ascq, int* qualifier) {
  RXTS_SetSenseData(Sense(key, asc, ascq).data());
  return RXTS_GetCurrentSenseError(qualifier);
}

// Under key 4 with ASC 0x80, 0x81 or 0x83 the ASCQ is a set of bits and comes back whole as the
// qualifier: 0x28 decodes to the shutter code by its lowest listed bit, 0x08, while the qualifier
// stays 0x28. In the other rows the qualifier is 0. Keys without codes of their own, such as 3,
// return the key number.
struct Row {
  uint8_t key, asc, ascq;
  int code;
  int qualifier;  // what the caller's int holds afterwards
};

// Every row of the table, and the fall-through of every key.
const Row kRows[] = {
    {0, 0x00, 0, RXTSENSEERR_NOSENSE, 0},
    {0, 0x29, 7, RXTSENSEERR_NOSENSE, 0},
    {4, 0x45, 0, RXTSENSEERR_SELECT_RESELECT_FAILURE, 0},
    {4, 0x47, 0, RXTSENSEERR_SCSIPARITY, 0},
    {4, 0x54, 0, RXTSENSEERR_SCSITOHOST_INTERFACEFAILURE, 0},
    {4, 0x80, 0x02, RXTSENSEERR_HWFLASHDEFECTMAP, 0x02},
    {4, 0x80, 0x04, RXTSENSEERR_HWFLASHCALIBRATION, 0x04},
    {4, 0x80, 0x06, RXTSENSEERR_HWFLASHDEFECTMAP, 0x06},  // the lowest listed bit wins
    {4, 0x80, 0x01, RXTSENSEERR_GENERALHWERROR, 0x01},
    {4, 0x81, 0x01, RXTSENSEERR_HWFLASHFPGACODE, 0x01},
    {4, 0x81, 0x02, RXTSENSEERR_HWFLASHMAINCODE, 0x02},
    {4, 0x81, 0xFC, RXTSENSEERR_GENERALHWERROR, 0xFC},
    {4, 0x83, 0x01, RXTSENSEERR_HWFPGA, 0x01},
    {4, 0x83, 0x03, RXTSENSEERR_HWFPGA, 0x03},
    {4, 0x83, 0x02, RXTSENSEERR_HWLOOPBACK, 0x02},
    {4, 0x83, 0x04, RXTSENSEERR_HWVSP, 0x04},
    {4, 0x83, 0x08, RXTSENSEERR_HWSHUTTER, 0x08},
    {4, 0x83, 0x20, RXTSENSEERR_HWDRAM, 0x20},
    {4, 0x83, 0x28, RXTSENSEERR_HWSHUTTER, 0x28},
    {4, 0x83, 0x10, RXTSENSEERR_GENERALHWERROR, 0x10},
    {4, 0x84, 0x01, RXTSENSEERR_HWFLASHWRITE, 0},
    {4, 0x44, 0, RXTSENSEERR_GENERALHWERROR, 0},
    {5, 0x1A, 0, RXTSENSEERR_PARAMETERLISTLENGTH, 0},
    {5, 0x20, 0, RXTSENSEERR_INVALIDCOMMANDOPERATIONCODE, 0},
    {5, 0x24, 0, RXTSENSEERR_INVALIDFIELDINCDB, 0},
    {5, 0x25, 0, RXTSENSEERR_LOGICALUNITNOTSUPPORTED, 0},
    {5, 0x26, 0, RXTSENSEERR_PARAMETERVALUEINVALID, 0},
    {5, 0x27, 0, RXTSENSEERR_GAINRANGE, 0},
    {5, 0x3D, 0, RXTSENSEERR_INVALIDBITSINIDENTIFYMESSAGE, 0},
    {5, 0x21, 0, RXTSENSEERR_ILLEGALRQST, 0},
    {5, 0x80, 0x02, RXTSENSEERR_ILLEGALRQST, 0},  // the ASCQ is only read under key 4
    {6, 0x29, 0, RXTSENSEERR_POWERON_OR_BUSDEVICERESET, 0},
    {6, 0x29, 3, RXTSENSEERR_POWERON_OR_BUSDEVICERESET, 0},
    {6, 0x2A, 1, RXTSENSEERR_UNITATTN, 0},
    {0x0B, 0x43, 0, RXTSENSEERR_MESSAGEERROR, 0},
    {0x0B, 0x48, 0, RXTSENSEERR_REMOTETRIGGER, 0},
    {0x0B, 0x47, 0, RXTSENSEERR_ABORTEDCMD, 0},
    {1, 0x17, 0, 1, 0},  // recovered error: the same number as "cancelled"
    {2, 0x04, 0, 2, 0},
    {3, 0x11, 0, 3, 0},
    {7, 0x27, 0, 7, 0},
    {8, 0, 0, 8, 0},
    {9, 0, 0, 9, 0},
    {10, 0, 0, 10, 0},
    {12, 0, 0, 12, 0},
    {13, 0, 0, 13, 0},
    {14, 0, 0, 14, 0},
    {15, 0x83, 0x01, 15, 0},
};

}  // namespace

TEST(SenseDecodingTest, EveryRowOfTheTable) {
  for (const Row& r : kRows) {
    // The casts to int are needed because a stream prints a uint8_t as a character.
    SCOPED_TRACE(testing::Message() << "key " << int(r.key) << " asc " << int(r.asc) << " ascq " << int(r.ascq));
    // Starting from -1 shows that the decoder writes the zeros too.
    int qualifier = -1;
    EXPECT_EQ(Decode(r.key, r.asc, r.ascq, &qualifier), r.code);
    EXPECT_EQ(qualifier, r.qualifier);
    // The qualifier pointer may be null, and the code must not depend on it.
    EXPECT_EQ(Decode(r.key, r.asc, r.ascq, nullptr), r.code);
  }
}

TEST(SenseDecodingTest, KeyIsTheLowNibbleOfByteTwo) {
  // Filemark, EOM and ILI bits do not change the key.
  std::vector<uint8_t> s = Sense(0xE6, 0x29);
  // The three flags fill the upper bits of 0xE6, and 0xE6 & 0x0F = 6, the unit attention key.
  RXTS_SetSenseData(s.data());
  EXPECT_EQ(RXTS_GetCurrentSenseError(nullptr), RXTSENSEERR_POWERON_OR_BUSDEVICERESET);
  // All-zero sense is no sense.
  std::vector<uint8_t> zero(18, 0);
  RXTS_SetSenseData(zero.data());
  // The power-on sense stored above must be replaced, or its code would come back here.
  EXPECT_EQ(RXTS_GetCurrentSenseError(nullptr), RXTSENSEERR_NOSENSE);
}

TEST(SenseDecodingTest, SetSenseDataCopiesEighteenBytes) {
  std::vector<uint8_t> longer(20, 0xAB);
  RXTS_SetSenseData(longer.data());
  for (uint8_t b : RXTS_CurrentSenseData().bytes) EXPECT_EQ(b, 0xAB);
  RXTS_SetSenseData(nullptr);  // nothing
  // The null pointer left the stored sense as it was, down to its last byte.
  EXPECT_EQ(RXTS_CurrentSenseData().bytes[17], 0xAB);
}

// The standard additional sense codes of the table mean what an outside decoder says they mean.
TEST(SenseDecodingTest, StandardCodesAgreeWithSgDecodeSense) {
  if (!testsupport::HaveTool("sg_decode_sense")) GTEST_SKIP() << "sg3-utils not installed";
  struct Case {
    uint8_t key, asc;
    const char* words;
  } cases[] = {
      {5, 0x1A, "Parameter list length error"},   {5, 0x20, "Invalid command operation code"},
      {5, 0x24, "Invalid field in cdb"},          {5, 0x25, "Logical unit not supported"},
      {5, 0x26, "Invalid field in parameter list"}, {6, 0x29, "Power on, reset, or bus device reset"},
      {5, 0x3D, "Invalid bits in identify message"}, {0x0B, 0x43, "Message error"},
      {4, 0x45, "Select or reselect failure"},    {4, 0x47, "SCSI parity error"},
      {4, 0x54, "SCSI to host system interface failure"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"sg_decode_sense"};
    // The tool gets one argument per byte, two hex digits each, which fit the four characters with
    // their terminator.
    for (uint8_t b : Sense(c.key, c.asc)) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x", b);
      argv.push_back(hex);
    }
    std::string out;
    ASSERT_EQ(testsupport::RunCommand(argv, &out), 0);
    EXPECT_NE(out.find(c.words), std::string::npos) << out;
    // ILLEGALRQST is what key 5 falls back to, so a key 5 row that got it would have no entry of
    // its own.
    EXPECT_NE(Decode(c.key, c.asc, 0, nullptr), RXTSENSEERR_ILLEGALRQST);  // each has its own code
  }
}

// The programs' messages name what the sense keys and the standard additional codes decode to;
// the failing parts of the hardware, the gain range and the remote trigger have messages of their own.
TEST(SenseDecodingTest, NamesOfWhatTheSenseDecodesTo) {
  // A null name stands for a code that RXTS_SenseErrorName has no name for, so its callers have to
  // check before printing.
  struct Case {
    uint8_t key, asc, ascq;
    const char* name;
  } cases[] = {
      {0, 0x00, 0, "NOSENSE_INFO"},
      {4, 0x44, 0, "GENERAL_HARDWARE"},
      {4, 0x47, 0, "SCSI_PARITY"},
      {4, 0x54, 0, "SCSITOHOST_INTERFACEFAILURE"},
      {4, 0x45, 0, "SELECT_RESELECT_FAILURE"},
      {5, 0x21, 0, "ILLEGAL_RQST"},
      {5, 0x25, 0, "LOGICAL_UNIT_NOTSUPPORTED"},
      {5, 0x3D, 0, "INVALID_BITS_INIDENTIFY"},
      {5, 0x20, 0, "INVALID_COMMAND_OPERATIONCODE"},
      {5, 0x24, 0, "INVALID_FIELDINCDB"},
      {5, 0x26, 0, "PARAMETER_VALUEINVALID"},
      {5, 0x1A, 0, "PARAMETER_LISTLENGTH"},
      {6, 0x2A, 0, "UNIT_ATTN"},
      {6, 0x29, 0, "POWERON_OR_BUSDEVICERESET"},
      {0x0B, 0x47, 0, "ABORTED_CMD"},
      {0x0B, 0x43, 0, "MESSAGE_ERROR"},
      {4, 0x80, 0x02, nullptr},  // flash defect map
      {4, 0x83, 0x08, nullptr},  // shutter
      {4, 0x83, 0x20, nullptr},  // DRAM
      {4, 0x84, 0x00, nullptr},  // flash write
      {5, 0x27, 0, nullptr},     // gain range
      {0x0B, 0x48, 0, nullptr},  // remote trigger
      {3, 0x11, 0, nullptr},     // a key the decoder does not name
  };
  for (const Case& c : cases) {
    // Each row passes through two steps, sense to code and code to name. For 4, 0x83, 0x08 the
    // first step gives the shutter code and the second gives null.
    const char* name = RXTS_SenseErrorName(Decode(c.key, c.asc, c.ascq, nullptr));
    if (c.name)
      EXPECT_STREQ(name, c.name) << int(c.key) << " " << int(c.asc);
    else
      EXPECT_EQ(name, nullptr) << int(c.key) << " " << int(c.asc);
  }
  // A code that does not come from sense data gets null as well.
  EXPECT_EQ(RXTS_SenseErrorName(RXTERR_NOMEMORY), nullptr);
}

// The tested codes from 10000 to 10148 pass unchanged, while 9999 and 10149, one step outside,
// become RXTERR_UNKNOWNHRESULT. ERROR_CANCELLED is recognised as the plain number 1223; wrapped as
// an HRESULT it is 0x800704C7, another value, and counts as unknown.
TEST(MapResultTest, TransportResults) {
  struct Case {
    // Signed, since E_FAIL and the other failure HRESULTs have the top bit set and are negative.
    int32_t in;
    int out;
  } cases[] = {
      {0, 0},
      {10000, 10000},
      {10002, 10002},
      {10024, 10024},
      {10148, 10148},
      {10149, RXTERR_UNKNOWNHRESULT},
      {9999, RXTERR_UNKNOWNHRESULT},
      {1, RXTERR_UNKNOWNHRESULT},
      {static_cast<int32_t>(ERROR_CANCELLED), RXT_CANCELLED},
      {E_HANDLE, RXTERR_INVALIDPARAMETER},
      {E_INVALIDARG, RXTERR_INVALIDPARAMETER},
      {E_OUTOFMEMORY, RXTERR_NOMEMORY},
      {E_FAIL, RXTERR_UNKNOWNHRESULT},
      {HRESULT_FROM_WIN32(ERROR_CANCELLED), RXTERR_UNKNOWNHRESULT},
  };
  for (const Case& c : cases) EXPECT_EQ(RXTIO_MapResult(c.in), c.out) << c.in;
}
