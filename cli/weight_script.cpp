// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/weight_script.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/ascii.h"
#include "protocol/words.h"

namespace p05a {
namespace {

// Turns what a user writes for a scale into checked steps, or into an error that carries the line
// number. A whole script and a single input line share one path: the comment and outer blanks are
// cut, the rest is split into words, and the first word picks the kind of step, with a plain
// weight as the last choice. The helpers pass views into the caller's text, but a finished step
// owns copies and may outlive it. The blanks leave out the line feed, because a script is split at
// line feeds before it is trimmed.
constexpr std::string_view kBlanks = " \t\r";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The line without its comment and outer blanks.
std::string_view Content(std::string_view line) { return Trim(line.substr(0, line.find('#'))); }

constexpr std::size_t kExcerptBytes = 40;

// Printable in a message whatever the line held, and short however long it was: a long text is
// its first bytes, marked as cut, with its size. size is the whole text's when more was read than
// text holds.
std::string Quoted(std::string_view text, std::size_t size) {
  std::string quoted = "'";
  for (const char c : text.substr(0, kExcerptBytes)) {
    // A plain char may be negative, and the shift below would then index before the start of the
    // hex digits; as an unsigned char, byte F3h gives 15 and 3 and shows as \xF3.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      quoted.push_back(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      quoted += "\\x";
      quoted.push_back(kHex[byte >> 4]);
      quoted.push_back(kHex[byte & 0xF]);
    }
  }
  quoted += "'";
  // A 50-byte word shows its first 40 bytes and then "... (50 bytes)"; one of exactly 40 is shown
  // whole with no size.
  if (size > kExcerptBytes) quoted += "... (" + std::to_string(size) + " bytes)";
  return quoted;
}

std::string Quoted(std::string_view text) { return Quoted(text, text.size()); }

std::optional<std::int32_t> ParseMilliseconds(std::string_view text) {
  // The digit test comes first because from_chars reads a leading minus into a signed number, and
  // "-5" has to fail here.
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 2147483648 passes the digit test but is out of range for the type, so it is refused here.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> WeightError(std::string_view text) {
  const bool digits = !text.empty() && text.size() <= kFieldLength && std::all_of(text.begin(), text.end(), IsDigit);
  if (digits || StateOf(text)) return std::nullopt;
  return "invalid weight " + Quoted(text) + ": give " + DigitsText() + ", or " + StateFieldsText(true);
}

std::string DigitsText() { return "1 to " + std::to_string(kFieldLength) + " digits"; }

std::string StateFieldsText(bool withMeanings) {
  std::string text;
  for (const StateField& entry : kStateFields) {
    if (!text.empty()) text += ", ";
    text += entry.field;
    if (withMeanings) text += " (" + std::string(entry.meaning) + ")";
  }
  return text;
}

namespace {

constexpr std::size_t kMaxRawBytes = 1024;

// The words are views into line, so they last only as long as its text. Trimming again at each
// turn swallows runs of blanks: "place   123 500" gives three words, and a blank line gives none.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (!(line = Trim(line)).empty()) {
    const auto gap = line.find_first_of(kBlanks);
    words.push_back(line.substr(0, gap));
    // substr throws when its start lies past the end, so a last word with no blank after it needs
    // its own case.
    line = gap == std::string_view::npos ? std::string_view() : line.substr(gap);
  }
  return words;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> ParseHexBytes(std::string_view text) {
  // The even length is what lets the loop read text[i + 1] without a check. The limit counts
  // bytes, so 2048 digits pass and 2050 do not.
  if (text.empty() || text.size() % 2 != 0 || text.size() / 2 > kMaxRawBytes) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The digits "30" give 3 * 16 + 0 = 48, the byte 30h.
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

std::string DurationError(std::string_view hold) {
  return "invalid duration " + Quoted(hold) + ": give whole milliseconds from 0 to " +
         std::to_string(std::numeric_limits<std::int32_t>::max());
}

std::optional<std::uint32_t> ParseCount(std::string_view text, std::uint32_t most) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too big for 32 bits is reported by from_chars itself; most is for the steps with a
  // smaller limit. The limit is allowed: wobble takes 99999 and refuses 100000.
  if (error != std::errc() || end != text.data() + text.size() || value > most) return std::nullopt;
  return value;
}

// A most of 0 marks a step that takes a time instead of a number, so a new counting word needs a
// limit above 0 to be read as one.
struct WeighingWord {
  const char* name;
  StepKind kind;
  const char* form;        // what follows the word
  std::uint32_t most = 0;  // the largest number of a step that takes one
};

constexpr std::uint32_t kMostWobble = 99'999;
constexpr std::uint32_t kMostStale = 1'000'000;

// clang-format off
constexpr WeighingWord kWeighingWords[] = {
    {"place", StepKind::Place, "WEIGHT MILLISECONDS"},
    {"flash", StepKind::Flash, "WEIGHT MILLISECONDS"},
    {"remove", StepKind::Remove, "MILLISECONDS"},
    {"rebound", StepKind::Rebound, "MILLISECONDS"},
    {"wobble", StepKind::Wobble, "COUNT", kMostWobble},
    {"stale", StepKind::Stale, "COUNT", kMostStale},
    {"seed", StepKind::Seed, "N", std::numeric_limits<std::uint32_t>::max()},
};
// clang-format on

// A step of weighing itself, or nothing when the line is another kind of step.
std::optional<std::variant<ScriptStep, ScriptError>> ParseWeighingStep(const std::vector<std::string_view>& words,
                                                                       std::string_view line, std::size_t lineNumber) {
  const auto found = std::find_if(std::begin(kWeighingWords), std::end(kWeighingWords),
                                  [&](const WeighingWord& word) { return SameIgnoringCase(words[0], word.name); });
  // No match is not an error yet: the caller goes on to try the line as a weight.
  if (found == std::end(kWeighingWords)) return std::nullopt;
  const WeighingWord& word = *found;
  auto fail = [&](std::string message) { return ScriptError{lineNumber, std::move(message)}; };
  const bool withWeight = word.kind == StepKind::Place || word.kind == StepKind::Flash;
  const bool withCount = word.most > 0;
  // With the number of words settled here, words[1] exists below and words.back() is the time in
  // both shapes.
  if (words.size() != (withWeight ? 3u : 2u))
    return fail("expected " + std::string(word.name) + " " + word.form + ", got " + Quoted(line));
  if (withCount) {
    const auto count = ParseCount(words[1], word.most);
    if (!count)
      return fail("invalid " + std::string(word.name) + " " + Quoted(words[1]) + ": give a whole number from 0 to " +
                  std::to_string(word.most));
    // A counting step has no time of its own: its hold is 0, and "stale 3" puts 3 in amount.
    return ScriptStep{{}, 0, word.kind, *count};
  }
  std::string weight;
  if (withWeight) {
    if (auto error = WeightError(words[1])) return fail(std::move(*error));
    // What shows only for a moment is a stable reading: digits.
    if (word.kind == StepKind::Flash && StateOf(words[1]))
      return fail("flash shows a stable reading: give " + DigitsText() + ", not " + Quoted(words[1]));
    weight = std::string(words[1]);
  }
  const auto ms = ParseMilliseconds(words.back());
  if (!ms) return fail(DurationError(words.back()));
  return ScriptStep{std::move(weight), *ms, word.kind};
}

// One non-blank line of a script, or of standard input where a weight may stand alone.
std::variant<ScriptStep, ScriptError> ParseStep(std::string_view line, std::size_t lineNumber, bool hangupAllowed,
                                                bool weightAlone) {
  // The line is not blank here, as both callers drop blank ones first, so words[0] exists for the
  // tests below and in ParseWeighingStep.
  const std::vector<std::string_view> words = Words(line);
  auto fail = [&](std::string message) { return ScriptError{lineNumber, std::move(message)}; };
  auto hold = [&](std::string_view word) { return ParseMilliseconds(word); };
  if (SameIgnoringCase(words[0], "raw")) {
    if (words.size() != 3) return fail("expected raw HEXBYTES MILLISECONDS, got " + Quoted(line));
    const auto bytes = ParseHexBytes(words[1]);
    if (!bytes)
      return fail("invalid bytes " + Quoted(words[1]) + ": give 1 to " + std::to_string(kMaxRawBytes) +
                  " pairs of hexadecimal digits, such as 0230303103");
    const auto ms = hold(words[2]);
    if (!ms) return fail(DurationError(words[2]));
    return ScriptStep{*bytes, *ms, StepKind::Raw};
  }
  const bool silent = SameIgnoringCase(words[0], "silent");
  if (silent || SameIgnoringCase(words[0], "hangup")) {
    const std::string name = silent ? "silent" : "hangup";
    if (words.size() != 2) return fail("expected " + name + " MILLISECONDS, got " + Quoted(line));
    // silent shares the form of hangup but asks nothing of the line, so only hangup is refused
    // here.
    if (!silent && !hangupAllowed)
      return fail(
          "hangup needs a line that can be dropped and made again (--listen, --pty or a tcp:// port); "
          "a serial device cannot be hung up");
    const auto ms = hold(words[1]);
    if (!ms) return fail(DurationError(words[1]));
    return ScriptStep{{}, *ms, silent ? StepKind::Silent : StepKind::Hangup};
  }
  if (auto weighing = ParseWeighingStep(words, line, lineNumber)) return std::move(*weighing);
  // On standard input a weight stands alone: it holds until the next line.
  if (weightAlone) {
    // A time after the weight is an error here: "123 500" is a step in a script but not on
    // standard input.
    if (words.size() != 1) return fail("expected a weight or a step, got " + Quoted(line));
    if (auto error = WeightError(words[0])) return fail(std::move(*error));
    return ScriptStep{std::string(words[0]), 0, StepKind::Weight};
  }
  if (words.size() != 2) return fail("expected WEIGHT MILLISECONDS, got " + Quoted(line));
  if (auto error = WeightError(words[0])) return fail(std::move(*error));
  const auto ms = hold(words[1]);
  if (!ms) return fail(DurationError(words[1]));
  return ScriptStep{std::string(words[0]), *ms, StepKind::Weight};
}

}  // namespace

std::variant<std::monostate, ScriptStep, ScriptError> ParseWeightLine(std::string_view line, std::size_t lineNumber,
                                                                      bool hangupAllowed, std::size_t cutBytes) {
  const std::string_view content = Content(line);
  // No step is that long: what was cut is a comment, or the line is wrong whatever it held.
  if (cutBytes > 0 && line.find('#') == std::string_view::npos)
    return ScriptError{lineNumber, "expected a weight or a step, got " + Quoted(line, line.size() + cutBytes)};
  if (content.empty()) return std::monostate{};
  auto step = ParseStep(content, lineNumber, hangupAllowed, true);
  // A variant does not convert by itself into one with more alternatives, so the error and the
  // step are each taken out and returned on their own.
  if (auto* error = std::get_if<ScriptError>(&step)) return std::move(*error);
  return std::get<ScriptStep>(std::move(step));
}

std::variant<WeightScript, ScriptError> ParseWeightScript(std::string_view text, bool hangupAllowed) {
  // The mark has to go before the first line is cut off, or it would stick to the first word and
  // make it unknown.
  text = WithoutByteOrderMark(text);
  WeightScript steps;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    // Blank and comment lines count too, so the number in an error matches the line in the user's
    // file.
    ++lineNumber;
    const auto end = text.find('\n');
    const std::string_view line = Content(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    auto step = ParseStep(line, lineNumber, hangupAllowed, false);
    // One bad line drops the steps gathered so far: the caller gets the whole script or none of
    // it.
    if (auto* error = std::get_if<ScriptError>(&step)) return std::move(*error);
    steps.push_back(std::get<ScriptStep>(std::move(step)));
  }
  if (steps.empty()) return ScriptError{0, "the script holds no step"};
  return steps;
}

}  // namespace p05a
