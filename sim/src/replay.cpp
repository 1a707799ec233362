/*
 * Plays a recorded trace of bus commands back to a program in place of real devices. LoadWireTrace
 * and ParseWireTrace turn the text into a list of commands, with one ParseLogEntry call per
 * command line; TraceReplay then walks that list with next_. Answer compares a request with the
 * command at next_ and, if they agree, returns the recorded result and moves on, so the program
 * must send the same commands in the same order. A difference ends the replay with a message, and
 * Outcome tells afterwards whether the trace was used up.
 */
#include "kmvsim/replay.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace kmvsim {

namespace {

constexpr size_t kMaxCdb = 16;
constexpr unsigned kMaxAdapters = 16;  // the four bits of an ASPI device id
constexpr unsigned kMaxTargets = 256;
// The least number of targets that TargetCount gives an adapter found in the trace: a narrow SCSI
// bus has eight ids.
constexpr int kNarrowBus = 8;

// Digits alone: no sign, no blank, no prefix.
bool ParseNumber(std::string_view text, int base, unsigned* value) {
  if (text.empty()) return false;
  // from_chars stops at the first character that is no digit and still reports success, so the
  // comparison of end is what refuses "12x". A number too large for unsigned comes back as an
  // error in ec.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// "12 00 00 00 24 00": bytes of two hex digits each.
bool ParseBytes(const std::vector<std::string_view>& words, std::vector<uint8_t>* bytes) {
  // No words at all give no bytes and success, which is how an empty field such as "sense=" is
  // read.
  bytes->clear();
  for (std::string_view w : words) {
    unsigned value = 0;
    // Exactly two digits keep the value within 255, so the cast below loses nothing.
    if (w.size() != 2 || !ParseNumber(w, 16, &value)) return false;
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

// "a0t2".
bool ParseAddress(std::string_view word, int* adapter, int* target) {
  const size_t t = word.find('t');
  unsigned a = 0, b = 0;
  // The order matters: the tests of 'a' and of npos come before the substr calls that rely on
  // them. In "a0t2" t is 2, so the adapter is the one character after 'a'; "at2" leaves an empty
  // number, which ParseNumber refuses.
  if (word.empty() || word[0] != 'a' || t == std::string_view::npos || !ParseNumber(word.substr(1, t - 1), 10, &a) ||
      !ParseNumber(word.substr(t + 1), 10, &b) || a >= kMaxAdapters || b >= kMaxTargets)
    return false;
  *adapter = static_cast<int>(a);
  *target = static_cast<int>(b);
  return true;
}

bool ParseDirection(std::string_view word, Direction* direction) {
  const std::pair<std::string_view, Direction> names[] = {
      {"in", Direction::kIn}, {"out", Direction::kOut}, {"none", Direction::kNone}};
  for (const auto& [name, d] : names)
    if (word == name) {
      *direction = d;
      return true;
    }
  return false;
}

// The simulated bus's outcomes, and the failures only a real bus has: "host-XX" (a host adapter
// status), "aspi-XX" (a failed request), "aborted".
bool ParseOutcome(std::string_view word, LogEntry* e) {
  const std::pair<std::string_view, BusOutcome> names[] = {{"ok", BusOutcome::kCompleted},
                                                           {"no-target", BusOutcome::kNoTarget},
                                                           {"data-length", BusOutcome::kDataLength},
                                                           {"phase-error", BusOutcome::kPhaseError}};
  for (const auto& [name, o] : names)
    if (word == name) {
      e->outcome = o;
      return true;
    }
  // Only the form of the two hex digits is checked; code itself is dropped, and the whole word,
  // such as "host-11", becomes the failure text.
  unsigned code = 0;
  const bool failure = word == "aborted" || ((word.starts_with("host-") || word.starts_with("aspi-")) &&
                                             word.size() == 7 && ParseNumber(word.substr(5), 16, &code));
  if (!failure) return false;
  e->outcome = BusOutcome::kBusFailure;
  e->failure = std::string(word);
  return true;
}

// "1 byte", "2 bytes".
std::string Count(size_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The data-in length the program must ask for: as many bytes as came when the command completed
// well; else (an error, a short or long data phase) at least as many.
bool InLengthExact(const LogEntry& e) {
  return e.outcome == BusOutcome::kCompleted && e.status == kStatusGood;
}

std::string InLength(const LogEntry& e, size_t length, bool exact) {
  if (e.direction != Direction::kIn) return {};
  return std::string(" (") + (exact ? "" : "at least ") + Count(length, "byte") + " in)";
}

// The request as the host's side of a log line, with its data-in length.
std::string Sent(const BusRequest& r) {
  // A blank result fills the reply side, so that the request can go through the same FormatCommand
  // as a traced entry and the two lines of a message compare directly.
  const LogEntry e = MakeLogEntry(r, BusResult{});
  return FormatCommand(e) + InLength(e, r.dataLength, true);
}

std::string Expected(const LogEntry& e) {
  return FormatCommand(e) + InLength(e, e.dataIn.size(), InLengthExact(e));
}

// What of the request differs from the traced command, "" when nothing does.
std::string Difference(const LogEntry& e, const BusRequest& r) {
  if (r.adapter != e.adapter || r.target != e.target) return "address";
  // std::equal with both ends given compares the lengths too, so a shorter or longer block differs
  // even if its first bytes agree.
  if (!std::equal(e.cdb.begin(), e.cdb.end(), r.cdb, r.cdb + r.cdbLength)) return "command block";
  if (r.direction != e.direction) return "data direction";
  // A request without a buffer counts as length 0, whatever its dataLength says, so no null
  // pointer is read below.
  const size_t length = r.data ? r.dataLength : 0;
  if (r.direction == Direction::kOut && !std::equal(e.dataOut.begin(), e.dataOut.end(), r.data, r.data + length))
    return "data out";
  // If the trace has 36 bytes in with good status, a request for 255 differs. If that command
  // ended with another status, 255 is accepted and only fewer than 36 differ.
  if (r.direction == Direction::kIn && (InLengthExact(e) ? length != e.dataIn.size() : length < e.dataIn.size()))
    return "data-in length";
  return {};
}

}  // namespace

// Reads one line such as "a0t2 cdb=12 00 00 00 24 00 dir=in out= in= status=00 sense= outcome=ok".
// The seven fields may stand in any order, but each must be there once. On failure *entry may be
// partly filled, and error must not be null.
bool ParseLogEntry(std::string_view line, LogEntry* entry, std::string* error) {
  *entry = LogEntry{};
  std::vector<std::string_view> words;
  for (size_t start = 0; start < line.size();) {
    // Without a further space the word runs to the end of the line, and start then passes the size
    // and ends the loop. Repeated spaces yield no empty words.
    const size_t end = std::min(line.find(' ', start), line.size());
    if (end > start) words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  if (words.empty() || !ParseAddress(words[0], &entry->adapter, &entry->target)) {
    *error = "no address (a<adapter 0-15>t<target 0-255>) at its start";
    return false;
  }
  // Each field is a key=value word and the words up to the next key (the bytes after the first).
  std::map<std::string_view, std::vector<std::string_view>> fields;
  std::vector<std::string_view>* current = nullptr;
  for (size_t i = 1; i < words.size(); ++i) {
    const size_t eq = words[i].find('=');
    if (eq == std::string_view::npos) {
      if (!current) {
        *error = "\"" + std::string(words[i]) + "\" is no field";
        return false;
      }
      current->push_back(words[i]);
      continue;
    }
    const std::string_view key = words[i].substr(0, eq);
    if (fields.count(key)) {
      *error = "field " + std::string(key) + " twice";
      return false;
    }
    current = &fields[key];
    // A key with nothing after "=" keeps an empty list, so the field counts as present; bytes may
    // still follow as separate words.
    if (eq + 1 < words[i].size()) current->push_back(words[i].substr(eq + 1));
  }
  const char* const keys[] = {"cdb", "dir", "out", "in", "status", "sense", "outcome"};
  for (const char* key : keys)
    if (!fields.count(key)) {
      *error = std::string("no field ") + key;
      return false;
    }
  // All seven keys are known to be present here, so a different size can only mean extra ones; the
  // loop finds one to name.
  if (fields.size() != std::size(keys)) {
    for (const auto& [key, value] : fields)
      if (std::find(std::begin(keys), std::end(keys), key) == std::end(keys)) {
        *error = "unknown field " + std::string(key);
        return false;
      }
  }
  std::vector<uint8_t> status;
  if (!ParseBytes(fields["cdb"], &entry->cdb) || entry->cdb.empty() || entry->cdb.size() > kMaxCdb) {
    *error = "the command block is not 1 to 16 hex bytes";
    return false;
  }
  if (fields["dir"].size() != 1 || !ParseDirection(fields["dir"][0], &entry->direction)) {
    *error = "the direction is not in, out or none";
    return false;
  }
  if (!ParseBytes(fields["out"], &entry->dataOut) || !ParseBytes(fields["in"], &entry->dataIn) ||
      !ParseBytes(fields["sense"], &entry->sense)) {
    *error = "data out, data in or sense are not hex bytes";
    return false;
  }
  // Checked on the bytes, not on the keys: "out=" and "in=" appear in every line, but only the one
  // that fits the direction may have data.
  if ((!entry->dataOut.empty() && entry->direction != Direction::kOut) ||
      (!entry->dataIn.empty() && entry->direction != Direction::kIn)) {
    *error = "data against the direction";
    return false;
  }
  if (!ParseBytes(fields["status"], &status) || status.size() != 1) {
    *error = "the status is not one hex byte";
    return false;
  }
  entry->status = status[0];
  if (fields["outcome"].size() != 1 || !ParseOutcome(fields["outcome"][0], entry)) {
    *error = "the outcome is not ok, no-target, data-length, phase-error, host-XX, aspi-XX or aborted";
    return false;
  }
  return true;
}

// Blank lines and lines with '#' in the first column are skipped but counted, so that c.line is
// the line in the text. At the first bad line parsing stops, with the commands before it left in
// *trace.
bool ParseWireTrace(std::string_view text, const std::string& name, WireTrace* trace, std::string* error) {
  *trace = WireTrace{name, {}};
  size_t number = 0;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The blank test comes first because line[0] must not be read on an empty line.
    if (line.find_first_not_of(" \t") == std::string_view::npos || line[0] == '#') continue;
    TracedCommand c;
    c.line = number;
    std::string why;
    if (!ParseLogEntry(line, &c.entry, &why)) {
      *error = name + ": line " + std::to_string(number) + ": " + why;
      return false;
    }
    trace->commands.push_back(std::move(c));
  }
  return true;
}

bool LoadWireTrace(const std::string& path, WireTrace* trace, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();  // an empty file is an empty trace
  // Inserting an empty file's rdbuf sets failbit on text, not on in, so only the input stream is
  // asked whether reading failed.
  if (!in.is_open() || in.bad()) {
    *error = "cannot read the wire trace " + path;
    return false;
  }
  return ParseWireTrace(text.str(), path, trace, error);
}

TraceReplay::TraceReplay(WireTrace trace) : trace_(std::move(trace)) {}

// Answer asks Failed() before anything else, so a replay that counts as failed does not get here
// again and its message stays.
void TraceReplay::Fail(const std::string& what) {
  failure_ = "replay of " + trace_.name + ": " + what;
}

BusResult TraceReplay::Answer(const BusRequest& request) {
  BusResult r;
  // The answer to any request that the trace does not cover, whether it differs, comes after the
  // end or follows a failure.
  r.outcome = BusOutcome::kNoTarget;
  if (Failed()) return r;
  // Counts commands from 1, whereas c.line counts lines of the text; messages give both.
  const size_t number = next_ + 1;
  if (next_ >= trace_.commands.size()) {
    Fail("command " + std::to_string(number) + " is past the end of the trace (" +
         Count(trace_.commands.size(), "command") + ")\n  sent:     " + Sent(request));
    return r;
  }
  const TracedCommand& c = trace_.commands[next_];
  const LogEntry& e = c.entry;
  if (const std::string what = Difference(e, request); !what.empty()) {
    Fail("command " + std::to_string(number) + " (line " + std::to_string(c.line) + ") differs from the trace in its " +
         what + "\n  expected: " + Expected(e) + "\n  sent:     " + Sent(request));
    return r;
  }
  // Moves on only after a match, so after a difference next_ still stands at the command that was
  // expected.
  ++next_;
  r.outcome = e.outcome;
  r.failure = e.failure;
  // With no target there was nobody to answer, so status, sense and data stay as BusResult sets
  // them; the other outcomes carry on with what was recorded.
  if (e.outcome == BusOutcome::kNoTarget) return r;
  r.status = e.status;
  std::copy_n(e.sense.begin(), std::min(e.sense.size(), r.sense.size()), r.sense.begin());
  if (request.direction == Direction::kIn) {
    // The copy fits because Difference has refused a buffer smaller than the traced data. Without
    // a buffer the length counted as 0, so dataIn is empty here.
    if (request.data) std::copy(e.dataIn.begin(), e.dataIn.end(), request.data);
    r.transferred = e.dataIn.size();
  } else if (request.direction == Direction::kOut) {
    r.transferred = request.dataLength;
  }
  return r;
}

// Gives the failure's message, an empty string when the whole trace was answered, or else the
// command that the program should have sent next. Meant for the end of a run, as an unfinished
// trace is reported like an error.
std::string TraceReplay::Outcome() const {
  if (Failed() || next_ == trace_.commands.size()) return failure_;
  const TracedCommand& c = trace_.commands[next_];
  return "replay of " + trace_.name + ": the program sent " + std::to_string(next_) + " of the trace's " +
         std::to_string(trace_.commands.size()) + " commands\n  next:     " + Expected(c.entry) + " (command " +
         std::to_string(next_ + 1) + ", line " + std::to_string(c.line) + ")";
}

// Ids count from 0, so a trace that uses only adapter 2 gives 3; an empty trace still gives 1.
int TraceReplay::AdapterCount() const {
  int count = 1;
  for (const TracedCommand& c : trace_.commands) count = std::max(count, c.entry.adapter + 1);
  return count;
}

// An adapter that the trace never addresses has 0 targets. Otherwise the count is at least 8:
// target 2 gives 8, target 9 gives 10.
int TraceReplay::TargetCount(int adapter) const {
  int count = 0;
  for (const TracedCommand& c : trace_.commands)
    if (c.entry.adapter == adapter) count = std::max({count, kNarrowBus, c.entry.target + 1});
  return count;
}

}  // namespace kmvsim
