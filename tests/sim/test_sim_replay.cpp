// Wire traces read back and played as a camera by the simulated bus.
#include "kmvsim/replay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_test_util.h"

using kmvsim::Bus;
using kmvsim::BusOutcome;
using kmvsim::Direction;
using namespace simtest;

namespace {

// Goes through the same parser as a trace file. A parse error fails the test with the parser's
// message but does not stop it, so a mistyped trace usually shows up a second time as a failed
// replay. The name "t.trace" comes back in the expected texts as "replay of t.trace". Empty text
// is a valid trace without commands.
kmvsim::WireTrace Trace(const std::string& text) {
  kmvsim::WireTrace trace;
  std::string error;
  EXPECT_TRUE(kmvsim::ParseWireTrace(text, "t.trace", &trace, &error)) << error;
  return trace;
}

// The bus is one object shared by the whole process, so a replay, a log or cameras left by one
// test would answer in the next. Resetting on both sides keeps the tests independent of their
// order.
class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override { Bus::Instance().Reset(); }
  void TearDown() override { Bus::Instance().Reset(); }
  // Starts at the first command of the new trace, whatever state the replay before it was in; the
  // loops below count on that and do not reset the bus in between.
  void Replay(const std::string& text) { Bus::Instance().Replay(Trace(text)); }
};

// READ(10), 28h, of data type 97h: bytes 6-8 hold the length 00 00 04, and the four bytes that
// came are the ASCII text "1060". The constants end in a newline so that they can be joined into
// longer traces, one command to a line.
const char kSerialRead[] =
    "a0t2 cdb=28 00 97 00 00 00 00 00 04 00 dir=in out= in=31 30 36 30 status=00 sense= outcome=ok\n";
// The counterpart with data out: 2Ah with length 00 00 02 in bytes 6-8 and the two bytes 00 40
// sent.
const char kBlackLevelSend[] =
    "a0t2 cdb=2a 00 87 00 00 06 00 00 02 00 dir=out out=00 40 in= status=00 sense= outcome=ok\n";
// A command that reached its target but got CHECK CONDITION (02): the outcome is still ok, because
// it tells how the transfer went and the status tells what the target said. The sense block is 18
// bytes, 8 plus the 0Ah counted in its byte 7, with key 6 in byte 2 and code 29h in byte 12.
const char kAttention[] =
    "a0t2 cdb=00 00 00 00 00 00 dir=none out= in= status=02 sense=70 00 06 00 00 00 00 0a 00 00 00 00 29 00 00 00 00 "
    "00 outcome=ok\n";

}  // namespace

// Every line the log writes reads back as the same entry: each outcome, the real bus's failures too.
TEST(WireTraceFormat, LogLinesReadBackAsWritten) {
  // The second line has the highest address, a15t255. Empty fields stay written as "in=" or
  // "sense=", since a line without one of them is refused.
  const char* lines[] = {
      "a0t2 cdb=12 00 00 00 24 00 dir=in out= in=06 00 02 02 status=00 sense= outcome=ok",
      "a15t255 cdb=2a 00 87 00 00 06 00 00 02 00 dir=out out=00 40 in= status=00 sense= outcome=ok",
      "a0t2 cdb=00 00 00 00 00 00 dir=none out= in= status=02 sense=70 00 06 00 00 00 00 0a 00 00 00 00 29 00 00 00 00 "
      "00 outcome=ok",
      "a0t3 cdb=12 00 00 00 24 00 dir=in out= in= status=00 sense= outcome=no-target",
      "a1t5 cdb=28 00 89 00 00 00 00 00 04 00 dir=in out= in=56 30 status=00 sense= outcome=data-length",
      "a0t2 cdb=28 00 89 00 00 00 00 00 04 00 dir=none out= in= status=00 sense= outcome=phase-error",
      "a1t5 cdb=00 00 00 00 00 00 dir=none out= in= status=00 sense= outcome=host-0b",
      "a1t5 cdb=00 00 00 00 00 00 dir=none out= in= status=00 sense= outcome=aborted",
      "a1t5 cdb=00 00 00 00 00 00 dir=none out= in= status=00 sense= outcome=aspi-80",
  };
  // Comparing the text after a round trip catches a field that is lost, reordered or written with
  // other spacing, without checking the members of the entry one by one.
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    kmvsim::LogEntry e;
    std::string error;
    ASSERT_TRUE(kmvsim::ParseLogEntry(line, &e, &error)) << error;
    EXPECT_EQ(kmvsim::FormatLogEntry(e), line);
  }
  // The round trip does not show how a bus failure is held: the outcome becomes the general
  // kBusFailure and the exact word stays in the failure text. Index 6 is the host-0b line, so a
  // line put in before it moves the index.
  kmvsim::LogEntry e;
  std::string error;
  ASSERT_TRUE(kmvsim::ParseLogEntry(lines[6], &e, &error));
  EXPECT_EQ(e.outcome, BusOutcome::kBusFailure);
  EXPECT_EQ(e.failure, "host-0b");
}

TEST(WireTraceFormat, WhatIsNoLogLineSaysWhy) {
  // The valid remainder of a line, so that the cases built with it go wrong in the address, in the
  // command block or in what is appended.
  const std::string rest = " dir=none out= in= status=00 sense= outcome=ok";
  // The reason is compared as a whole, so its wording is part of what is tested. The numbers sit
  // just past the limits: adapter 16, target 256, and a command block of 17 bytes where 16 is the
  // most. Signs and half bytes ("-1", "0 00") are refused too, which a lenient number parser would
  // let through.
  struct Case {
    std::string line;
    const char* why;
  } cases[] = {
      {"cdb=00 00 00 00 00 00" + rest, "no address (a<adapter 0-15>t<target 0-255>) at its start"},
      {"a16t2 cdb=00 00 00 00 00 00" + rest, "no address (a<adapter 0-15>t<target 0-255>) at its start"},
      {"a-1t2 cdb=00 00 00 00 00 00" + rest, "no address (a<adapter 0-15>t<target 0-255>) at its start"},
      {"a0t256 cdb=00 00 00 00 00 00" + rest, "no address (a<adapter 0-15>t<target 0-255>) at its start"},
      {"a0t2 cdb=00 00 00 00 00 00 dir=none out= in= status=00 outcome=ok", "no field sense"},
      {"a0t2 cdb=00 00 00 00 00 00" + rest + " len=6", "unknown field len"},
      {"a0t2 cdb=00 cdb=00" + rest, "field cdb twice"},
      {"a0t2 later cdb=00" + rest, "\"later\" is no field"},
      {"a0t2 cdb=" + rest, "the command block is not 1 to 16 hex bytes"},
      {"a0t2 cdb=00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" + rest,
       "the command block is not 1 to 16 hex bytes"},
      {"a0t2 cdb=0 00" + rest, "the command block is not 1 to 16 hex bytes"},
      {"a0t2 cdb=-1" + rest, "the command block is not 1 to 16 hex bytes"},
      {"a0t2 cdb=00 dir=both out= in= status=00 sense= outcome=ok", "the direction is not in, out or none"},
      {"a0t2 cdb=00 dir=in out= in=0g status=00 sense= outcome=ok", "data out, data in or sense are not hex bytes"},
      {"a0t2 cdb=00 dir=in out=01 in= status=00 sense= outcome=ok", "data against the direction"},
      {"a0t2 cdb=00 dir=none out= in= status=00 02 sense= outcome=ok", "the status is not one hex byte"},
      {"a0t2 cdb=00 dir=none out= in= status=00 sense= outcome=host-9",
       "the outcome is not ok, no-target, data-length, phase-error, host-XX, aspi-XX or aborted"},
      {"a0t2 cdb=00 dir=none out= in= status=00 sense= outcome=late",
       "the outcome is not ok, no-target, data-length, phase-error, host-XX, aspi-XX or aborted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    kmvsim::LogEntry e;
    std::string error;
    // The entry is not looked at after a failure; the refusal and its reason are what counts. The
    // reason carries no file name or line number here, as ParseWireTrace puts them in front.
    EXPECT_FALSE(kmvsim::ParseLogEntry(c.line, &e, &error));
    EXPECT_EQ(error, c.why);
  }
}

// Notes, blank lines and the carriage returns of a trace edited elsewhere are left out; a line
// that is no command names its line.
TEST(WireTraceFormat, TraceKeepsTheLinesOfItsCommands) {
  kmvsim::WireTrace trace;
  std::string error;
  ASSERT_TRUE(kmvsim::ParseWireTrace(std::string("# recorded on the lab's camera\n\n") + kSerialRead + "  \r\n" +
                                         "a0t2 cdb=00 00 00 00 00 00 dir=none out= in= status=00 sense= outcome=ok\r\n",
                                     "lab.trace", &trace, &error))
      << error;
  EXPECT_EQ(trace.name, "lab.trace");
  ASSERT_EQ(trace.commands.size(), 2u);
  // The number is the place in the file, counted from 1 with notes and blank lines included, so
  // that a message leads to the right line in an editor. It is not the command's index.
  EXPECT_EQ(trace.commands[0].line, 3u);
  EXPECT_EQ(trace.commands[1].line, 5u);
  EXPECT_EQ(trace.commands[1].entry.cdb, std::vector<uint8_t>(6, 0));

  EXPECT_FALSE(kmvsim::ParseWireTrace(std::string(kSerialRead) + "\na0t2 cdb=00\n", "lab.trace", &trace, &error));
  EXPECT_EQ(error, "lab.trace: line 3: no field dir");
  // A file that cannot be read has no line to blame, so the message gives the path alone.
  EXPECT_FALSE(kmvsim::LoadWireTrace("/nonexistent/lab.trace", &trace, &error));
  EXPECT_EQ(error, "cannot read the wire trace /nonexistent/lab.trace");
}

// Each command is answered as the trace says: data in, status and sense, nobody at an address, a
// short data phase, a real bus's failure.
TEST_F(ReplayTest, AnswersEachCommandAsTheTraceSays) {
  // The order here is the order of the sends below; a replay does not search the trace for a
  // fitting command.
  Replay(std::string(kSerialRead) + kAttention +
         "a0t3 cdb=12 00 00 00 24 00 dir=in out= in= status=00 sense= outcome=no-target\n"
         "a0t2 cdb=28 00 89 00 00 00 00 00 06 00 dir=in out= in=56 30 status=00 sense= outcome=data-length\n" +
         kBlackLevelSend + "a0t2 cdb=00 00 00 00 00 00 dir=none out= in= status=00 sense= outcome=host-0b\n");
  // Has to be on before the first command, or the comparison of the log at the end would miss
  // some.
  Bus::Instance().EnableLog(true);
  EXPECT_TRUE(Bus::Instance().Replaying());
  // The answers come from the trace alone, with no simulated camera behind them.
  EXPECT_TRUE(Bus::Instance().Cameras().empty());

  // The read completed with status 00, so the buffer must be exactly the four traced bytes long; a
  // fifth byte would count as a difference.
  Answer serial = Send(0, 2, {0x28, 0, 0x97, 0, 0, 0, 0, 0, 4, 0}, Direction::kIn, 4);
  EXPECT_EQ(serial.result.outcome, BusOutcome::kCompleted);
  EXPECT_EQ(serial.result.transferred, 4u);
  EXPECT_EQ(serial.data, std::vector<uint8_t>({0x31, 0x30, 0x36, 0x30}));

  Answer attention = Send(0, 2, {0, 0, 0, 0, 0, 0}, Direction::kNone, 0);
  EXPECT_EQ(attention.result.status, kmvsim::kStatusCheckCondition);
  // Compares the whole block, so the traced 18 bytes must equal the block built from key 6 and
  // code 29h.
  EXPECT_EQ(attention.result.sense, kmvsim::MakeFixedSense(6, 0x29));

  // A traced no-target looks the same to the program as the answer of a failed replay. The empty
  // ReplayOutcome further down tells the two apart.
  EXPECT_EQ(Send(0, 3, {0x12, 0, 0, 0, 36, 0}, Direction::kIn, 36).result.outcome, BusOutcome::kNoTarget);

  // The recorded program's buffer was at least two bytes long; this one asks for six.
  Answer firmware = Send(0, 2, {0x28, 0, 0x89, 0, 0, 0, 0, 0, 6, 0}, Direction::kIn, 6);
  // The trace has two bytes for this read. The other four of the buffer read EEh, a value the
  // trace does not contain, so a replay that passed on more than it holds would show.
  EXPECT_EQ(firmware.result.outcome, BusOutcome::kDataLength);
  EXPECT_EQ(firmware.result.transferred, 2u);
  EXPECT_EQ(firmware.data, std::vector<uint8_t>({0x56, 0x30, 0xEE, 0xEE, 0xEE, 0xEE}));

  EXPECT_EQ(SendData(0, 2, {0x2a, 0, 0x87, 0, 0, 6, 0, 0, 2, 0}, {0x00, 0x40}).outcome, BusOutcome::kCompleted);

  const kmvsim::BusResult failure = Send(0, 2, {0, 0, 0, 0, 0, 0}, Direction::kNone, 0).result;
  EXPECT_EQ(failure.outcome, BusOutcome::kBusFailure);
  EXPECT_EQ(failure.failure, "host-0b");

  // Empty means that no command differed and that none is left over.
  EXPECT_EQ(Bus::Instance().ReplayOutcome(), "");
  // The bus's log holds the replayed commands as the trace does.
  std::string logged;
  // The trace has no notes or blank lines, so the formatted log must equal its text byte for byte.
  for (const kmvsim::LogEntry& e : Bus::Instance().Log()) logged += kmvsim::FormatLogEntry(e) + "\n";
  EXPECT_EQ(logged, std::string(kSerialRead) + kAttention +
                        "a0t3 cdb=12 00 00 00 24 00 dir=in out= in= status=00 sense= outcome=no-target\n"
                        "a0t2 cdb=28 00 89 00 00 00 00 00 06 00 dir=in out= in=56 30 status=00 sense= "
                        "outcome=data-length\n" +
                        kBlackLevelSend +
                        "a0t2 cdb=00 00 00 00 00 00 dir=none out= in= status=00 sense= outcome=host-0b\n");
}

// The first command that is not the traced one fails the replay, naming it, its place and what
// was expected and sent; from then on nothing answers.
TEST_F(ReplayTest, CommandThatDiffersIsNamed) {
  const std::string trace = std::string("# notes\n") + kSerialRead + kBlackLevelSend;
  // The failure text leaves out the part that the loop puts in front. The shorter command block
  // equals the first six traced bytes, so a comparison over the common length would wrongly match
  // it. In the direction case the data differ as well, and the direction is the difference named.
  struct Case {
    const char* what;
    int adapter, target;
    std::vector<uint8_t> cdb;
    Direction dir;
    std::vector<uint8_t> out;  // data out, else the data-in length in its size
    const char* failure;
  } cases[] = {
      {"address",
       0,
       3,
       {0x28, 0, 0x97, 0, 0, 0, 0, 0, 4, 0},
       Direction::kIn,
       std::vector<uint8_t>(4),
       "differs from the trace in its address\n"
       "  expected: a0t2 cdb=28 00 97 00 00 00 00 00 04 00 dir=in out= (4 bytes in)\n"
       "  sent:     a0t3 cdb=28 00 97 00 00 00 00 00 04 00 dir=in out= (4 bytes in)"},
      {"command block",
       0,
       2,
       {0x28, 0, 0x97, 0, 0, 1, 0, 0, 4, 0},
       Direction::kIn,
       std::vector<uint8_t>(4),
       "differs from the trace in its command block\n"
       "  expected: a0t2 cdb=28 00 97 00 00 00 00 00 04 00 dir=in out= (4 bytes in)\n"
       "  sent:     a0t2 cdb=28 00 97 00 00 01 00 00 04 00 dir=in out= (4 bytes in)"},
      {"shorter command block",
       0,
       2,
       {0x28, 0, 0x97, 0, 0, 0},
       Direction::kIn,
       std::vector<uint8_t>(4),
       "differs from the trace in its command block\n"
       "  expected: a0t2 cdb=28 00 97 00 00 00 00 00 04 00 dir=in out= (4 bytes in)\n"
       "  sent:     a0t2 cdb=28 00 97 00 00 00 dir=in out= (4 bytes in)"},
      {"direction",
       0,
       2,
       {0x28, 0, 0x97, 0, 0, 0, 0, 0, 4, 0},
       Direction::kOut,
       {1, 2, 3, 4},
       "differs from the trace in its data direction\n"
       "  expected: a0t2 cdb=28 00 97 00 00 00 00 00 04 00 dir=in out= (4 bytes in)\n"
       "  sent:     a0t2 cdb=28 00 97 00 00 00 00 00 04 00 dir=out out=01 02 03 04"},
      {"data-in length",
       0,
       2,
       {0x28, 0, 0x97, 0, 0, 0, 0, 0, 4, 0},
       Direction::kIn,
       std::vector<uint8_t>(5),
       "differs from the trace in its data-in length\n"
       "  expected: a0t2 cdb=28 00 97 00 00 00 00 00 04 00 dir=in out= (4 bytes in)\n"
       "  sent:     a0t2 cdb=28 00 97 00 00 00 00 00 04 00 dir=in out= (5 bytes in)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A failed replay stays failed, so each case needs a fresh one.
    Replay(trace);
    kmvsim::BusResult r = c.dir == Direction::kOut ? SendData(c.adapter, c.target, c.cdb, c.out)
                                                   : Send(c.adapter, c.target, c.cdb, c.dir, c.out.size()).result;
    // The program sees a difference as an address where nobody answers; the reason is found in
    // ReplayOutcome alone.
    EXPECT_EQ(r.outcome, BusOutcome::kNoTarget);
    const std::string failure = std::string("replay of t.trace: command 1 (line 2) ") + c.failure;
    EXPECT_EQ(Bus::Instance().ReplayOutcome(), failure);
    // The traced command itself is not answered any more.
    EXPECT_EQ(Send(0, 2, {0x28, 0, 0x97, 0, 0, 0, 0, 0, 4, 0}, Direction::kIn, 4).result.outcome,
              BusOutcome::kNoTarget);
    // The first difference is kept. A later command does not replace it, so the message points at
    // the place where the program left the trace.
    EXPECT_EQ(Bus::Instance().ReplayOutcome(), failure);
  }

  // A difference in data out needs the second command, so the first must match before it. The last
  // byte sent is 41 where the trace has 40.
  Replay(trace);
  ASSERT_EQ(Send(0, 2, {0x28, 0, 0x97, 0, 0, 0, 0, 0, 4, 0}, Direction::kIn, 4).result.outcome, BusOutcome::kCompleted);
  EXPECT_EQ(SendData(0, 2, {0x2a, 0, 0x87, 0, 0, 6, 0, 0, 2, 0}, {0x00, 0x41}).outcome, BusOutcome::kNoTarget);
  EXPECT_EQ(Bus::Instance().ReplayOutcome(),
            "replay of t.trace: command 2 (line 3) differs from the trace in its data out\n"
            "  expected: a0t2 cdb=2a 00 87 00 00 06 00 00 02 00 dir=out out=00 40\n"
            "  sent:     a0t2 cdb=2a 00 87 00 00 06 00 00 02 00 dir=out out=00 41");
}

// A data phase that ended short or failed left the recorded program's buffer length open: any
// buffer that holds what came matches.
TEST_F(ReplayTest, OpenDataInLength) {
  // The command block asks for six bytes and two came. The log records what came, not how long the
  // buffer was, so two is the one limit known.
  const std::string shortRead =
      "a0t2 cdb=28 00 89 00 00 00 00 00 06 00 dir=in out= in=56 30 status=00 sense= outcome=data-length\n";
  Replay(shortRead);
  // One byte cannot hold the two that came, so this differs even though the length is open.
  EXPECT_EQ(Send(0, 2, {0x28, 0, 0x89, 0, 0, 0, 0, 0, 6, 0}, Direction::kIn, 1).result.outcome, BusOutcome::kNoTarget);
  EXPECT_EQ(Bus::Instance().ReplayOutcome(),
            "replay of t.trace: command 1 (line 1) differs from the trace in its data-in length\n"
            "  expected: a0t2 cdb=28 00 89 00 00 00 00 00 06 00 dir=in out= (at least 2 bytes in)\n"
            "  sent:     a0t2 cdb=28 00 89 00 00 00 00 00 06 00 dir=in out= (1 byte in)");
  // Two is the shortest buffer that fits, six is what the command block asks for and 600 is far
  // beyond it. The outcome stays data-length even where the two bytes fill the buffer, since it is
  // taken from the trace.
  for (size_t length : {2u, 6u, 600u}) {
    Replay(shortRead);
    EXPECT_EQ(Send(0, 2, {0x28, 0, 0x89, 0, 0, 0, 0, 0, 6, 0}, Direction::kIn, length).result.outcome,
              BusOutcome::kDataLength);
    EXPECT_EQ(Bus::Instance().ReplayOutcome(), "") << length;
  }
  // Here the outcome is ok, but status 08 (busy) means that the command failed. The empty data in
  // therefore does not demand an empty buffer, and six bytes match.
  Replay("a0t2 cdb=28 00 89 00 00 00 00 00 06 00 dir=in out= in= status=08 sense= outcome=ok\n");
  EXPECT_EQ(Send(0, 2, {0x28, 0, 0x89, 0, 0, 0, 0, 0, 6, 0}, Direction::kIn, 6).result.status, kmvsim::kStatusBusy);
  EXPECT_EQ(Bus::Instance().ReplayOutcome(), "");
}

// A command past the trace's end fails as one that differs; a trace not sent to its end says what
// was left.
TEST_F(ReplayTest, TheTracesEnd) {
  Replay(kSerialRead);
  ASSERT_EQ(Send(0, 2, {0x28, 0, 0x97, 0, 0, 0, 0, 0, 4, 0}, Direction::kIn, 4).result.outcome, BusOutcome::kCompleted);
  EXPECT_EQ(Send(0, 2, {0, 0, 0, 0, 0, 0}, Direction::kNone, 0).result.outcome, BusOutcome::kNoTarget);
  // There is nothing to expect past the end, so the message has no "expected" line.
  EXPECT_EQ(Bus::Instance().ReplayOutcome(),
            "replay of t.trace: command 2 is past the end of the trace (1 command)\n"
            "  sent:     a0t2 cdb=00 00 00 00 00 00 dir=none out=");

  Replay(std::string(kSerialRead) + "\n" + kBlackLevelSend);
  ASSERT_EQ(Send(0, 2, {0x28, 0, 0x97, 0, 0, 0, 0, 0, 4, 0}, Direction::kIn, 4).result.outcome, BusOutcome::kCompleted);
  // Nothing has differed yet, but a replay asked too early reports what is left. Ask for the
  // outcome after the program's last command.
  EXPECT_EQ(Bus::Instance().ReplayOutcome(),
            "replay of t.trace: the program sent 1 of the trace's 2 commands\n"
            "  next:     a0t2 cdb=2a 00 87 00 00 06 00 00 02 00 dir=out out=00 40 (command 2, line 3)");

  // Configuring cameras ends the replay.
  Bus::Instance().Configure(kmvsim::Config{});
  // The replay given up here had a command left, and its outcome is empty all the same, so it must
  // be read before the bus is configured again.
  EXPECT_FALSE(Bus::Instance().Replaying());
  EXPECT_EQ(Bus::Instance().ReplayOutcome(), "");
}

// A device scan asks the addresses the recorded one asked: the adapters up to the highest traced,
// on each the targets up to its highest traced, at least a narrow bus's eight.
TEST_F(ReplayTest, AdaptersAndTargetsOfTheTrace) {
  Replay(
      "a2t0 cdb=12 00 00 00 24 00 dir=in out= in= status=00 sense= outcome=no-target\n"
      "a2t11 cdb=12 00 00 00 24 00 dir=in out= in= status=00 sense= outcome=no-target\n"
      "a0t3 cdb=12 00 00 00 24 00 dir=in out= in= status=00 sense= outcome=no-target\n");
  // The highest adapter is 2, which makes three. On adapter 0 the highest target is 3, so four is
  // raised to 8; on adapter 2 it is 11, which gives 12. Adapter 1 lies between them without a
  // command and gets 0, not 8.
  EXPECT_EQ(Bus::Instance().AdapterCount(), 3);
  EXPECT_EQ(Bus::Instance().ReplayTargetCount(0), 8);
  EXPECT_EQ(Bus::Instance().ReplayTargetCount(1), 0);
  EXPECT_EQ(Bus::Instance().ReplayTargetCount(2), 12);
  // An empty trace still has one adapter, but no targets to ask there.
  Replay("");
  EXPECT_EQ(Bus::Instance().AdapterCount(), 1);
  EXPECT_EQ(Bus::Instance().ReplayTargetCount(0), 0);
}
