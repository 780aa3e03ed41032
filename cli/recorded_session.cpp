// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/recorded_session.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "cli/pcapng_writer.h"
#include "cli/record_format.h"
#include "cli/time_stamp.h"
#include "core/byte_order_mark.h"

namespace p05a {
namespace {

// Far beyond the longest block the writer makes (kMaxCapturedBytes of data and a few options).
constexpr std::uint32_t kMaxBlockBytes = 1 << 20;
// A record line of the longest chunk (hex and named text of kMaxCapturedBytes) fits well within.
constexpr std::size_t kMaxLineBytes = 8 << 20;

// Reads two bytes with the low byte first: 34h 12h gives 1234h. Going through unsigned char keeps
// a byte of 80h or more from being sign-extended into the high half. There is no bounds check, so
// the caller must know that at + 1 lies inside bytes.
std::uint16_t Get16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Either letter case is taken; -1 marks any other character, so callers test for a negative value
// before they use the digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits make one byte, the first the high half: "0D" is 0 * 16 + 13 = 13. An odd length or a
// foreign character refuses the whole text. An empty text gives zero bytes, which is a result and
// not a failure, so callers that need bytes must check for that themselves.
std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]);
    const int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

// csv cells: a cell in double quotes may hold commas, and "" stands for one quote.
std::optional<std::vector<std::string>> CsvCells(std::string_view line) {
  // Each turn of the outer loop takes one cell and leaves at on the comma after it or at the end
  // of the line. The line a,"b,""c""", gives three cells: a, then b,"c" and then an empty one,
  // because a comma at the very end still opens a cell. An empty line gives one empty cell.
  std::vector<std::string> cells;
  std::size_t at = 0;
  for (;;) {
    std::string cell;
    if (at < line.size() && line[at] == '"') {
      ++at;
      for (;;) {
        // The quote was never closed; no cell may run on into the next line, since the caller
        // passes one line at a time.
        if (at >= line.size()) return std::nullopt;
        if (line[at] == '"') {
          if (at + 1 < line.size() && line[at + 1] == '"') {
            cell.push_back('"');
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        cell.push_back(line[at++]);
      }
      // After a closing quote only a comma or the end of the line may follow, so "ab"c is refused
      // rather than read as abc.
      if (at < line.size() && line[at] != ',') return std::nullopt;
    } else {
      // find returns npos for the last cell; min turns that into the end of the line.
      const std::size_t end = std::min(line.find(',', at), line.size());
      cell.assign(line.substr(at, end - at));
      at = end;
    }
    cells.push_back(std::move(cell));
    if (at >= line.size()) return cells;
    ++at;  // the comma
  }
}

// One JSON object of strings, numbers, true, false and null, as the records are: each key with its
// value (a string's text, or the literal as written).
std::optional<std::vector<std::pair<std::string, std::string>>> JsonObject(std::string_view text) {
  // The three parts below share this position: each starts at it and leaves it just after what it
  // took. The object {"a":1,"b":"x"} gives the pairs (a, 1) and (b, x). The quotes are gone from
  // the result, so the literal null and the string "null" look alike to the caller.
  std::size_t at = 0;
  auto blanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  };
  // Takes one quoted string with its escapes resolved, and gives nothing when at is not on a
  // quote, an escape is unknown or the closing quote is absent.
  auto string = [&]() -> std::optional<std::string> {
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    ++at;
    std::string out;
    while (at < text.size() && text[at] != '"') {
      char c = text[at++];
      if (c == '\\') {
        if (at >= text.size()) return std::nullopt;
        c = text[at++];
        switch (c) {
          case '"':
          case '\\':
          case '/':
            break;
          case 'b':
            c = '\b';
            break;
          case 'f':
            c = '\f';
            break;
          case 'n':
            c = '\n';
            break;
          case 'r':
            c = '\r';
            break;
          case 't':
            c = '\t';
            break;
          case 'u': {
            // The four digits are read without further checks of the length, so all of them must
            // be there first.
            if (at + 4 > text.size()) return std::nullopt;
            unsigned code = 0;
            for (int i = 0; i < 4; ++i) {
              const int digit = HexValue(text[at++]);
              if (digit < 0) return std::nullopt;
              code = code * 16 + static_cast<unsigned>(digit);
            }
            // The keys and values read here are ASCII: anything else is kept as a marker.
            c = code < 0x80 ? static_cast<char>(code) : '?';
            break;
          }
          default:
            return std::nullopt;
        }
      }
      out.push_back(c);
    }
    // The loop ends at a quote or at the end of the text; only the quote closes the string.
    if (at >= text.size()) return std::nullopt;
    ++at;
    return out;
  };
  std::vector<std::pair<std::string, std::string>> members;
  blanks();
  if (at >= text.size() || text[at++] != '{') return std::nullopt;
  blanks();
  if (at < text.size() && text[at] == '}') {
    ++at;
  } else {
    for (;;) {
      blanks();
      auto key = string();
      if (!key) return std::nullopt;
      blanks();
      if (at >= text.size() || text[at++] != ':') return std::nullopt;
      blanks();
      std::optional<std::string> value;
      if (at < text.size() && text[at] == '"') {
        value = string();
      } else {
        // A literal is any run up to a comma, a closing brace or a space; its spelling is not
        // checked here but by whoever uses the value. An empty run, as in {"a":}, leaves value
        // unset and refuses the object.
        const std::size_t start = at;
        while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ' ') ++at;
        if (at > start) value = std::string(text.substr(start, at - start));
      }
      if (!value) return std::nullopt;
      members.emplace_back(std::move(*key), std::move(*value));
      blanks();
      if (at >= text.size()) return std::nullopt;
      // After a comma the loop wants another key, so a comma right before the closing brace is
      // refused.
      if (text[at] == ',') {
        ++at;
        continue;
      }
      if (text[at++] != '}') return std::nullopt;
      break;
    }
  }
  blanks();
  // Nothing but blanks may follow the object; a second object on the same line is an error.
  if (at != text.size()) return std::nullopt;
  return members;
}

// Searches in order, so the first of two equal keys wins. The pointer leads into members and is
// good only while that vector lives unchanged; nullptr means the key is absent, which differs from
// a key whose value is null.
const std::string* Member(const std::vector<std::pair<std::string, std::string>>& members, std::string_view key) {
  for (const auto& [name, value] : members)
    if (name == key) return &value;
  return nullptr;
}

// Where the monitor's and read's csv columns stand.
constexpr std::size_t kMonitorColumns = 13;
// Columns are counted from 0, with the time in column 0. Direction, gap and kind stand in the same
// places in the older layout, so these three serve both; the offset, the count not forwarded and
// the hex do not.
constexpr std::size_t kMonitorDirection = 1;
constexpr std::size_t kMonitorGap = 2;
constexpr std::size_t kMonitorKind = 3;
constexpr std::size_t kMonitorOffset = 9;
constexpr std::size_t kMonitorNotForwarded = 10;
constexpr std::size_t kMonitorHex = 11;
// The monitor's records before each line carried its own bytes: every line of a chunk had the
// whole chunk's hex. Files kept from then are read still.
constexpr std::size_t kOldMonitorColumns = 11;
// Counted in the header below: time is 0, split is 8 and hex is 9, of 11 columns.
constexpr std::size_t kOldMonitorHex = 9;
constexpr std::string_view kOldMonitorCsvHeader =
    "time,direction,gap_ms,kind,field,meaning,weight,since_request_ms,split,hex,text";

// The kinds of line each kind of record file has.
constexpr std::string_view kMonitorKinds[] = {"request", "frame", "odd-frame", "broken",
                                              "stray",   "part",  "lost",      "back"};
constexpr std::string_view kReadKinds[] = {"frame", "odd-frame", "unterminated", "outside", "lost", "back"};

bool IsOneOf(std::string_view kind, std::span<const std::string_view> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// A count as the records write it: digits only.
std::optional<std::size_t> Count(std::string_view text) {
  // Twelve digits at most, so the value stays at or below 999,999,999,999 and the sum below cannot
  // overflow a 64-bit size_t.
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

// Milliseconds as the records write them ("2.104"), or nothing (an empty cell, JSON null).
bool IsMilliseconds(std::string_view text) {
  // An absent value counts as well formed. Otherwise an optional minus, digits, and perhaps a
  // point with digits on both sides: "2", "2.104" and "-0.5" pass, while "-", ".5" and "2." do
  // not.
  if (text.empty() || text == "null") return true;
  if (text.front() == '-') text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  // Without a point, substr above took the whole text and the fraction is empty; with one, an
  // empty fraction is an error, which is why the last test looks at point again.
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return !whole.empty() && digits(whole) && digits(fraction) && (point == std::string_view::npos || !fraction.empty());
}
// These follow the csv layout of FormatRecord, whose seven columns begin with the time; kind is
// column 1 and hex column 5. A change of the columns there must be made here too.
constexpr std::size_t kReadColumns = 7;
constexpr std::size_t kReadKind = 1;
constexpr std::size_t kReadHex = 5;

// A piece of the file in a message: short, and every byte visible.
std::string Quoted(std::string_view text) {
  // Counts bytes of the text before escaping. A byte that is not printable becomes four
  // characters, so the quoted piece can be longer than 40.
  constexpr std::size_t kShown = 40;
  // Appended piece by piece: GCC 12 at -O3 takes "'" + string for an overlapping copy (-Wrestrict).
  std::string quoted(1, '\'');
  quoted.append(EscapeBytes(text.substr(0, kShown))).push_back('\'');
  if (text.size() > kShown) quoted.append("... (").append(std::to_string(text.size())).append(" bytes)");
  return quoted;
}

constexpr char kNotASession[] = "neither a capture nor a record file of p05a monitor or p05a read";

// Lines are split at the line feed alone, so one written with CR LF still ends in the CR; at most
// one is removed.
std::string_view WithoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

// The names appear in error messages, such as the one for a wrong number of csv columns.
std::string_view SessionFormatName(SessionFormat format) {
  switch (format) {
    case SessionFormat::Capture:
      return "capture";
    case SessionFormat::MonitorCsv:
      return "monitor csv";
    case SessionFormat::MonitorJsonl:
      return "monitor jsonl";
    case SessionFormat::ReadCsv:
      return "read csv";
    case SessionFormat::ReadJsonl:
      return "read jsonl";
  }
  // Reached only for a value that no case names.
  return "";
}

// Returns false in every case, so a caller can refuse and leave in one statement. The stage stays
// Failed, which makes Feed and Finish do no more work and keeps this error as the one reported.
// Clearing pending_ ends the life of the block or line views cut from it: after a call nothing may
// read them, and Take must look at stage_ before it uses its position again.
bool SessionReader::Fail(std::string where, std::string message) {
  stage_ = Stage::Failed;
  error_ = {std::move(where), std::move(message)};
  pending_.clear();
  pending_.shrink_to_fit();
  return false;
}

// Appends one chunk to the session, with all bytes in one string and each chunk holding its start
// and length there: chunks of 5 and 3 bytes start at 0 and 5. Times may be equal but not go back.
// Empty bytes add no chunk and are no error, even with an earlier time.
bool SessionReader::AddChunk(Direction direction, std::int64_t timeUs, std::string_view bytes,
                             const std::string& where) {
  if (bytes.empty()) return true;
  if (!session_.chunks.empty() && timeUs < session_.chunks.back().timeUs)
    return Fail(where, "its time is before the time of the chunk before it");
  // Start and length are kept in 32 bits, so the total must fit them before either is narrowed
  // below.
  if (session_.bytes.size() + bytes.size() > std::numeric_limits<std::uint32_t>::max())
    return Fail(where, "the session holds more than 4 GB of bytes");
  // The start is the size of the string before the append, so the chunk has to be recorded first.
  session_.chunks.push_back(
      {timeUs, static_cast<std::uint32_t>(session_.bytes.size()), static_cast<std::uint32_t>(bytes.size()), direction});
  session_.bytes.append(bytes);
  return true;
}

// Only reserves memory ahead of the first Feed; a poor estimate changes no result. A file of
// 480,000 bytes reserves 10,000 chunks and 80,000 bytes.
void SessionReader::Expect(std::uint64_t fileBytes) {
  // The smallest chunk a capture holds takes 48 bytes of it, a record line a few dozen; the bytes
  // themselves are a small part of either.
  constexpr std::uint64_t kLeastBytesPerChunk = 48;
  session_.chunks.reserve(static_cast<std::size_t>(fileBytes / kLeastBytesPerChunk));
  session_.bytes.reserve(static_cast<std::size_t>(fileBytes / 6));
}

// Takes the next piece of the file, cut anywhere, even inside a block or a line: what is
// incomplete waits in pending_ for the next call. Once it has returned false it keeps doing so,
// and Finish gives the reason.
bool SessionReader::Feed(std::string_view bytes) {
  if (stage_ == Stage::Failed) return false;
  pending_.append(bytes);
  Take(false);
  return stage_ != Stage::Failed;
}

// Takes every complete block or line from pending_ and leaves the rest. With atEnd no more will
// come: an unfinished last line is then taken as a line, while an unfinished block is an error.
void SessionReader::Take(bool atEnd) {
  if (stage_ == Stage::Start) {
    // The first four bytes decide between capture and text. With fewer the decision waits, unless
    // the file has ended, and then it is text.
    if (pending_.size() < 4 && !atEnd) return;
    const bool capture = pending_.size() >= 4 && Get32(pending_, 0) == kSectionHeaderType;
    stage_ = capture ? Stage::Capture : Stage::Text;
  }
  std::size_t at = 0;
  if (stage_ == Stage::Capture) {
    // Eight bytes hold a block's type and length. stage_ is tested first because a failure empties
    // pending_, and the subtraction would then wrap around.
    while (stage_ != Stage::Failed && pending_.size() - at >= 8) {
      const std::uint32_t length = Get32(pending_, at + 4);
      // Twelve bytes are the least a block can have: the type and the length at both ends. The
      // check comes before waiting for the rest, so a nonsense length is refused at once instead
      // of gathering input towards it.
      if (length < 12 || length % 4 != 0 || length > kMaxBlockBytes) {
        Fail("block " + std::to_string(blocks_ + 1), "its length (" + std::to_string(length) + ") is not a block's");
        return;
      }
      if (pending_.size() - at < length) break;
      // Counted before the block is taken, because TakeBlock names the block by this count,
      // starting at 1.
      ++blocks_;
      TakeBlock(std::string_view(pending_).substr(at, length));
      at += length;
    }
    if (stage_ == Stage::Failed) return;
    // One erase for all the blocks taken, so the remainder is moved once per call and not once per
    // block.
    pending_.erase(0, at);
    if (atEnd && !pending_.empty())
      Fail("block " + std::to_string(blocks_ + 1), "the capture is cut short: the file ends inside this block");
    return;
  }
  while (stage_ == Stage::Text) {
    const std::size_t end = pending_.find('\n', at);
    if (end == std::string::npos) {
      // No line end yet: without this limit, input that has no line breaks would gather from call
      // to call.
      if (pending_.size() - at > kMaxLineBytes) {
        Fail("line " + std::to_string(lines_ + 1), "the line is longer than any record");
        return;
      }
      // The last line of a file need not end in a line feed.
      if (atEnd && at < pending_.size()) {
        TakeLine(std::string_view(pending_).substr(at));
        at = pending_.size();
      }
      break;
    }
    TakeLine(std::string_view(pending_).substr(at, end - at));
    at = end + 1;
  }
  if (stage_ == Stage::Failed) return;
  // The unfinished line moves to the front; the next call searches it again from its beginning.
  pending_.erase(0, at);
}

// Takes one whole block: a section header resets the interfaces, an interface description adds
// one, and a packet becomes a chunk or a line event through the interface it names. The caller has
// checked that the length is at least 12 and matches the view, so the reads at both ends are
// within it.
bool SessionReader::TakeBlock(std::string_view block) {
  const std::uint32_t type = Get32(block, 0);
  const std::uint32_t length = Get32(block, 4);
  const std::string where = "block " + std::to_string(blocks_);
  if (Get32(block, length - 4) != length) return Fail(where, "its two lengths differ");
  // Without the 8 bytes in front and the repeated length behind: a block of 32 bytes has a body of
  // 20.
  const std::string_view body = block.substr(8, length - 12);
  if (type == kSectionHeaderType) {
    if (body.size() < 16) return Fail(where, "the section header is too short");
    if (Get32(body, 0) != kByteOrderMagic) return Fail(where, "the section is not little-endian, as p05a writes it");
    sectionSeen_ = true;
    // Interface numbers begin again at 0 in each section, so those of the section before must not
    // remain. The block and packet counts run on, as they name places in the whole file.
    unitsPerSecond_.clear();
    interfaceNames_.clear();
    return true;
  }
  if (!sectionSeen_) return Fail(where, "the capture does not begin with a section header");
  if (type == kInterfaceType) {
    if (body.size() < 8) return Fail(where, "the interface description is too short");
    const std::uint16_t linkType = Get16(body, 0);
    if (linkType != kCaptureLinkType)
      return Fail(where, "its link type is " + std::to_string(linkType) + ", not a P05a line's (" +
                             std::to_string(kCaptureLinkType) + ")");
    std::int64_t units = 1'000'000;  // the format's default: microseconds
    std::string name;
    // The options follow the 8 fixed bytes, each with a 2-byte code, a 2-byte size and a value
    // padded to a multiple of 4.
    for (std::size_t at = 8; at + 4 <= body.size();) {
      const std::uint16_t code = Get16(body, at);
      const std::uint16_t size = Get16(body, at + 2);
      // Code 0 ends the options; a list that simply stops at the end of the body is taken as well.
      if (code == 0) break;
      if (at + 4 + size > body.size()) return Fail(where, "an option runs past the block");
      if (code == kIfName) name.assign(body.substr(at + 4, size));
      if (code == kIfTsresol && size >= 1) {
        // The byte is an exponent of ten: 6 means 1,000,000 units a second and 9 means
        // 1,000,000,000. With the high bit set it would be an exponent of two, which is refused.
        // The limit of 9 keeps the product well inside 64 bits.
        const auto resolution = static_cast<unsigned char>(body[at + 4]);
        if (resolution & 0x80 || resolution > 9) return Fail(where, "its time resolution is not one p05a reads");
        units = 1;
        for (unsigned i = 0; i < resolution; ++i) units *= 10;
      }
      // The size is rounded up to a multiple of 4: a value of 5 bytes takes 8, and with its 4-byte
      // head the step is 12.
      at += 4 + (size + 3u) / 4 * 4;
    }
    // Both vectors grow together, so a packet's interface number is a valid index into either once
    // it is checked against one.
    unitsPerSecond_.push_back(units);
    interfaceNames_.push_back(std::move(name));
    return true;
  }
  if (type != kEnhancedPacketType) return true;  // statistics, names: nothing of the line's
  ++packets_;
  const std::string packet = "packet " + std::to_string(packets_);
  // The fixed part is five 32-bit fields: the interface, the two halves of the time, the captured
  // length and the original length, which is not read here.
  if (body.size() < 20) return Fail(packet, "the packet block is too short");
  const std::uint32_t interfaceId = Get32(body, 0);
  if (interfaceId >= unitsPerSecond_.size()) return Fail(packet, "it names an interface the capture does not describe");
  // The upper half of the time comes first, though each half is itself little-endian.
  const std::uint64_t stamp = (std::uint64_t{Get32(body, 4)} << 32) | Get32(body, 8);
  const std::uint32_t captured = Get32(body, 12);
  if (captured > body.size() - 20) return Fail(packet, "its bytes run past the block");
  const std::string_view data = body.substr(20, captured);
  std::optional<std::uint32_t> flags;
  // Options start after the padded data: with 5 captured bytes at 20 + 8 = 28.
  for (std::size_t at = 20 + (captured + 3u) / 4 * 4; at + 4 <= body.size();) {
    const std::uint16_t code = Get16(body, at);
    const std::uint16_t size = Get16(body, at + 2);
    if (code == 0) break;
    if (at + 4 + size > body.size()) return Fail(packet, "an option runs past the block");
    if (code == kEpbFlags && size == 4) flags = Get32(body, at + 4);
    at += 4 + (size + 3u) / 4 * 4;
  }
  // The low two bits of the flags give the direction. A packet without the option counts as 0,
  // which is neither way, and is refused below.
  const std::uint32_t way = flags.value_or(0) & 3;
  if (way != kPcapngInbound && way != kPcapngOutbound)
    return Fail(packet, "it does not say which way it went (inbound: from the scale; outbound: to it)");
  const std::int64_t units = unitsPerSecond_[interfaceId];
  if (stamp > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return Fail(packet, "its time is out of range");
  const auto ticks = static_cast<std::int64_t>(stamp);
  // Microseconds in one tick for a resolution coarser than a microsecond: 1,000 for milliseconds.
  // For finer ones it is 1 and the next line divides instead.
  const std::int64_t perTick = units >= 1'000'000 ? 1 : 1'000'000 / units;
  if (ticks > std::numeric_limits<std::int64_t>::max() / perTick) return Fail(packet, "its time is out of range");
  // 1,234,567 ticks of a nanosecond become 1,234 microseconds, the rest being cut off; 5 ticks of
  // a millisecond become 5,000. The check above keeps the product from overflowing.
  const std::int64_t timeUs = units >= 1'000'000 ? ticks / (units / 1'000'000) : ticks * perTick;
  // Bytes the other side never received are not the session's to replay.
  if (interfaceNames_[interfaceId] == kNotForwardedInterface) return true;
  if (interfaceNames_[interfaceId] == kSideEventInterface) {
    if (data != "lost" && data != "back") return Fail(packet, "a line event is 'lost' or 'back', not " + Quoted(data));
    // The software's side is not the scale's to replay.
    if (way == kPcapngOutbound) return true;
    return TakeLineEvent(data, timeUs, packet);
  }
  return AddChunk(way == kPcapngInbound ? Direction::FromScale : Direction::ToScale, timeUs, data, packet);
}

// Turns a loss and the return after it into one hangup, held by its start and duration: lost at
// 1,000,000 and back at 3,500,000 gives 1,000,000 and 2,500,000. The loss alone only sets
// lostAtUs_; a return with no loss before it passes without a hangup.
bool SessionReader::TakeLineEvent(std::string_view kind, std::int64_t timeUs, const std::string& where) {
  // A chunk still being gathered came before this event, so it has to be in the session before the
  // times are compared.
  if (!FlushChunk()) return false;
  // An empty list offers timeUs itself, which can never make the comparison below fail.
  const std::int64_t latest = std::max(session_.chunks.empty() ? timeUs : session_.chunks.back().timeUs,
                                       session_.hangups.empty() ? timeUs : session_.hangups.back().timeUs);
  if (timeUs < latest || (lostAtUs_ && timeUs < *lostAtUs_))
    return Fail(where, "its time is before the time of the chunk before it");
  if (kind == "lost") lostAtUs_ = timeUs;
  else if (lostAtUs_) session_.hangups.push_back({*lostAtUs_, timeUs - *lostAtUs_});
  if (kind == "back") lostAtUs_.reset();
  return true;
}

// Ends the chunk being gathered and adds it to the session. With nothing gathered it does nothing,
// so it can be called at every boundary. If none of the chunk's bytes were forwarded, AddChunk
// leaves no chunk.
bool SessionReader::FlushChunk() {
  if (!gathering_) return true;
  // Moved out and reset before the add, so the chunk cannot be added twice.
  Gathering chunk = std::move(*gathering_);
  gathering_.reset();
  return AddChunk(chunk.direction, chunk.timeUs, chunk.forwarded, chunk.where);
}

// Checks one record of any text format and passes it on. Line events go to TakeLineEvent, records
// of read and older monitor records straight to AddChunk, and newer monitor records into
// gathering_, where the lines of one chunk are joined again.
bool SessionReader::TakeRecord(const RecordCells& cells) {
  const auto timeUs = ParseTimeStamp(cells.time);
  if (!timeUs) return Fail(LineWhere(), "invalid time " + Quoted(cells.time));
  const bool monitor = session_.format == SessionFormat::MonitorCsv || session_.format == SessionFormat::MonitorJsonl;
  if (!IsOneOf(cells.kind, monitor ? std::span<const std::string_view>(kMonitorKinds)
                                   : std::span<const std::string_view>(kReadKinds)))
    return Fail(LineWhere(), "invalid kind " + Quoted(cells.kind));
  // The line lost, and back after a while: read's, or the monitor's scale side. The software's
  // side is not the scale's to replay.
  if (cells.kind == "lost" || cells.kind == "back") {
    // On a line event the direction column holds the words for a side, from SideWords, and not
    // those for a direction that the other records use.
    if (monitor && cells.direction == SideWords(Direction::ToScale)) return true;
    if (monitor && cells.direction != SideWords(Direction::FromScale))
      return Fail(LineWhere(), "invalid side " + Quoted(cells.direction));
    return TakeLineEvent(cells.kind, *timeUs, LineWhere());
  }
  const auto bytes = FromHex(cells.hex);
  if (!bytes) return Fail(LineWhere(), "invalid hex " + Quoted(cells.hex));
  // A frame or a request is at least its last byte, in the chunk that completes it.
  if (bytes->empty() && (cells.kind == "frame" || cells.kind == "odd-frame" || cells.kind == "request"))
    return Fail(LineWhere(), "a " + std::string(cells.kind) + " without its bytes (no hex)");
  // Records of read have no direction: all their bytes came from the scale, and each record
  // becomes a chunk of its own.
  if (!monitor) return AddChunk(Direction::FromScale, *timeUs, *bytes, LineWhere());
  Direction way = Direction::FromScale;
  if (cells.direction == DirectionWords(Direction::ToScale)) {
    way = Direction::ToScale;
  } else if (cells.direction != DirectionWords(Direction::FromScale)) {
    return Fail(LineWhere(), "invalid direction " + Quoted(cells.direction));
  }
  if (!IsMilliseconds(cells.gap)) return Fail(LineWhere(), "invalid gap_ms " + Quoted(cells.gap));
  // The lines of one chunk share time, direction and gap; together these tell whether a line may
  // continue the chunk before it.
  std::string key = std::string(cells.time) + ',' + std::string(cells.direction) + ',' + std::string(cells.gap);
  if (!cells.offset) {
    // Older records: each line of a chunk had the chunk's whole hex.
    key.append(",").append(cells.hex);
    // Only the first of several neighbouring lines with the same key adds bytes; the others repeat
    // them.
    if (key == lastRecordKey_) return true;
    lastRecordKey_ = std::move(key);
    return AddChunk(way, *timeUs, *bytes, LineWhere());
  }
  const auto offset = Count(*cells.offset);
  if (!offset) return Fail(LineWhere(), "invalid offset " + Quoted(*cells.offset));
  // A record without the value counts as fully forwarded; one with a value that is not a count is
  // refused.
  const auto notForwarded = cells.notForwarded ? Count(*cells.notForwarded) : std::optional<std::size_t>(0);
  if (!notForwarded || *notForwarded > bytes->size())
    return Fail(LineWhere(),
                "invalid not_forwarded " + Quoted(cells.notForwarded.value_or("")) + ": a count of the line's bytes");
  // The lines of one chunk follow each other, each where the one before ended.
  if (!gathering_ || gathering_->key != key || gathering_->size != *offset) {
    // A line that does not continue the current chunk must begin a new one. After a first line of
    // 6 bytes, the next has offset 6; an offset of 0 starts another chunk even under the same key.
    if (*offset != 0)
      return Fail(LineWhere(), "its offset " + std::to_string(*offset) + " is not where its chunk's bytes go on");
    if (!FlushChunk()) return false;
    // AddChunk would find this too, but only when the new chunk is flushed; here it is found at
    // its first line.
    if (!session_.chunks.empty() && *timeUs < session_.chunks.back().timeUs)
      return Fail(LineWhere(), "its time is before the time of the chunk before it");
    gathering_ = Gathering{std::move(key), *timeUs, way, 0, {}, LineWhere()};
  }
  // Counts all bytes of the line, forwarded or not, since the offsets in the records are compared
  // with this sum.
  gathering_->size += bytes->size();
  // Only what the other side received is replayed.
  gathering_->forwarded.append(std::string_view(*bytes).substr(0, bytes->size() - *notForwarded));
  return true;
}

// Settles the format at the first line that is not empty, then splits each line into cells by that
// format and hands them to TakeRecord. The format never changes afterwards.
bool SessionReader::TakeLine(std::string_view line) {
  // Empty lines count too, so that the number in a message is the line's place in the file.
  ++lines_;
  if (lines_ == 1) line = WithoutByteOrderMark(line);
  line = WithoutCarriageReturn(line);
  if (line.empty()) return true;
  // A header line is used up here, while a first record goes on to the switch below and is taken
  // like the others. Only this first line is compared with the headers.
  if (!formatKnown_) {
    // The first record tells the kind; a header line before it names it.
    formatKnown_ = true;
    if (line == MonitorCsvHeader() || line == kOldMonitorCsvHeader) {
      session_.format = SessionFormat::MonitorCsv;
      return true;
    }
    if (line == CsvHeader()) {
      session_.format = SessionFormat::ReadCsv;
      return true;
    }
    if (line.front() == '{') {
      const auto members = JsonObject(line);
      // Both kinds of JSON record have a kind, but only the monitor's have a direction, so that
      // key is looked for first.
      if (members && Member(*members, "direction")) {
        session_.format = SessionFormat::MonitorJsonl;
      } else if (members && Member(*members, "kind")) {
        session_.format = SessionFormat::ReadJsonl;
      } else {
        return Fail(LineWhere(), kNotASession);
      }
    } else {
      // Without a header the number of columns tells the formats apart, and a valid time in the
      // first cell tells a record from other text with as many commas.
      const auto cells = CsvCells(line);
      if (cells && (cells->size() == kMonitorColumns || cells->size() == kOldMonitorColumns) &&
          ParseTimeStamp((*cells)[0])) {
        session_.format = SessionFormat::MonitorCsv;
      } else if (cells && cells->size() == kReadColumns && ParseTimeStamp((*cells)[0])) {
        session_.format = SessionFormat::ReadCsv;
      } else {
        return Fail(LineWhere(), kNotASession);
      }
    }
  }
  switch (session_.format) {
    case SessionFormat::MonitorCsv:
    case SessionFormat::ReadCsv: {
      const bool monitor = session_.format == SessionFormat::MonitorCsv;
      const auto cells = CsvCells(line);
      const bool columnsRight =
          cells && (monitor ? cells->size() == kMonitorColumns || cells->size() == kOldMonitorColumns
                            : cells->size() == kReadColumns);
      if (!columnsRight)
        return Fail(LineWhere(), "expected " + std::to_string(monitor ? kMonitorColumns : kReadColumns) +
                                     " csv columns, as " + std::string(SessionFormatName(session_.format)) +
                                     " records have");
      const auto& c = *cells;
      // The cells go by position: time, direction, hex, gap, kind, offset and the count not
      // forwarded.
      if (!monitor) return TakeRecord({c[0], {}, c[kReadHex], {}, c[kReadKind], std::nullopt, std::nullopt});
      // An absent offset is what makes TakeRecord treat the record as an older one, with the whole
      // chunk's hex on each line.
      if (c.size() == kOldMonitorColumns)
        return TakeRecord({c[0], c[kMonitorDirection], c[kOldMonitorHex], c[kMonitorGap], c[kMonitorKind], std::nullopt,
                           std::nullopt});
      const bool event = c[kMonitorKind] == "lost" || c[kMonitorKind] == "back";
      return TakeRecord({c[0], c[kMonitorDirection], c[kMonitorHex], c[kMonitorGap], c[kMonitorKind],
                         event ? std::nullopt : std::optional<std::string_view>(c[kMonitorOffset]),
                         c[kMonitorNotForwarded]});
    }
    case SessionFormat::MonitorJsonl:
    case SessionFormat::ReadJsonl: {
      const bool monitor = session_.format == SessionFormat::MonitorJsonl;
      const auto members = JsonObject(line);
      if (!members) return Fail(LineWhere(), "not a JSON object");
      const std::string* time = Member(*members, "time");
      const std::string* hex = Member(*members, "hex");
      const std::string* direction = Member(*members, "direction");
      const std::string* gap = Member(*members, "gap_ms");
      // A key with the value null counts as present. That is enough for line events, which
      // TakeRecord passes on before it decodes the hex.
      if (!time || !hex || (monitor && !direction))
        return Fail(LineWhere(),
                    monitor ? "expected the keys time, direction and hex" : "expected the keys time and hex");
      const std::string* kind = Member(*members, "kind");
      const std::string* offset = Member(*members, "offset");
      const std::string* notForwarded = Member(*members, "not_forwarded");
      // An absent key becomes an empty text: an empty kind is then refused by TakeRecord, an empty
      // gap accepted.
      const auto text = [](const std::string* value) { return value ? std::string_view(*value) : std::string_view(); };
      const bool event = kind && (*kind == "lost" || *kind == "back");
      // Without the key offset the record is taken as an older one, as with the shorter csv
      // layout.
      return TakeRecord({*time, text(direction), *hex, text(gap), text(kind),
                         offset && !event ? std::optional<std::string_view>(*offset) : std::nullopt,
                         notForwarded ? std::optional<std::string_view>(*notForwarded) : std::nullopt});
    }
    case SessionFormat::Capture:
      break;
  }
  return true;
}

// Call it once, after the last Feed. First the rest of pending_ is taken, then the last gathered
// chunk is added, since no later line will flush it. Either step can fail, so the stage is looked
// at after both.
std::variant<RecordedSession, SessionError> SessionReader::Finish() {
  if (stage_ != Stage::Failed) Take(true);
  if (stage_ != Stage::Failed) FlushChunk();
  if (stage_ == Stage::Failed) return error_;
  // A text session got its format from its first line; a capture gets it only here.
  if (stage_ == Stage::Capture) session_.format = SessionFormat::Capture;
  if (stage_ == Stage::Capture && !sectionSeen_) return SessionError{{}, "the capture is empty"};
  const bool scaleSide = std::any_of(session_.chunks.begin(), session_.chunks.end(),
                                     [](const RecordedChunk& c) { return c.direction == Direction::FromScale; });
  if (!scaleSide) {
    // Text without a single non-empty line never had its format settled, so it gets the message
    // for an unknown file.
    if (stage_ == Stage::Text && !formatKnown_) return SessionError{{}, kNotASession};
    return SessionError{{}, "the session holds nothing the scale sent"};
  }
  // Moves the bytes and chunks out, so the reader has no session left afterwards.
  return std::move(session_);
}

std::variant<RecordedSession, SessionError> ReadRecordedSession(std::string_view content) {
  SessionReader reader;
  // The result can be ignored: after a failure Finish returns the stored error.
  reader.Feed(content);
  return reader.Finish();
}

}  // namespace p05a
