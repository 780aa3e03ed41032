// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/monitor_records.h"

#include <algorithm>
#include <cmath>

#include "protocol/words.h"

namespace p05a {
namespace {

// Splits the bytes seen on both lines into requests, frames, broken frames and stray runs, times
// the answers, keeps running totals, and turns the results into text, csv or jsonl lines. Take
// sends a chunk to the request recogniser or the frame parser depending on its direction, and
// Place then maps the resulting items onto the chunk's bytes. The two directions meet in the queue
// of waiting request times: requests add to it and frames take from it, so chunks must be given in
// the order they arrived. Finish closes what is still open, and the formatters work only from the
// finished records and totals.
constexpr char kHex[] = "0123456789ABCDEF";

// Milliseconds with three decimals, from microseconds: "2.104", "-0.010".
std::string Milliseconds(std::int64_t us) {
  // The sign is handled apart from the digits, because whole milliseconds of a small negative
  // value are 0 and would lose the minus.
  const std::int64_t magnitude = us < 0 ? -us : us;
  std::string fraction = std::to_string(magnitude % 1000);
  // The remainder is below 1000, so it has at most three digits and the subtraction cannot wrap:
  // 2004 us gives "4", then "004", and the text "2.004".
  fraction.insert(0, 3 - fraction.size(), '0');
  std::string text = us < 0 ? "-" : "";
  text.append(std::to_string(magnitude / 1000)).append(".").append(fraction);
  return text;
}

std::string Padded(std::string text, std::size_t width, bool right = false) {
  // Columns count characters; the words are UTF-8, so a continuation byte takes no column.
  const auto columns = static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  // A text wider than its column is kept whole, which shifts the rest of the line. This return
  // also keeps the unsigned subtraction below from wrapping.
  if (columns >= width) return text;
  return right ? std::string(width - columns, ' ') + text : text + std::string(width - columns, ' ');
}

std::string SpacedHex(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Without the unsigned cast a byte of 80h or more could be a negative char, and the shift
    // below would index before the table.
    const auto byte = static_cast<unsigned char>(c);
    if (!out.empty()) out.push_back(' ');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  }
  return out;
}

ItemKind KindOf(RecordKind kind) {
  switch (kind) {
    case RecordKind::Frame:
      return ItemKind::Frame;
    case RecordKind::OddFrame:
      return ItemKind::OddFrame;
    case RecordKind::Unterminated:
      return ItemKind::Broken;
    case RecordKind::Outside:
      break;
  }
  return ItemKind::Stray;
}

bool IsFrame(ItemKind kind) { return kind == ItemKind::Frame || kind == ItemKind::OddFrame; }

// The field column: a frame's field, a broken frame's bytes after STX, a request's or stray bytes.
std::string FieldOf(const ChunkItem& item) {
  const bool whole = item.kind == ItemKind::Request || item.kind == ItemKind::Stray;
  return EscapeBytes(whole ? std::string_view(item.record.bytes) : item.record.field());
}

}  // namespace

// These words are also the direction value in csv and jsonl. The longer text is exactly 17
// characters, the width TextColumns pads to, so longer words would break the alignment.
std::string_view DirectionWords(Direction direction) {
  return direction == Direction::ToScale ? "software -> scale" : "scale -> software";
}

std::string_view SideWords(Direction from) { return from == Direction::ToScale ? "software side" : "scale side"; }

const char* ItemKindName(ItemKind kind) {
  switch (kind) {
    case ItemKind::Request:
      return "request";
    case ItemKind::Frame:
      return "frame";
    case ItemKind::OddFrame:
      return "odd-frame";
    case ItemKind::Broken:
      return "broken";
    case ItemKind::Stray:
      return "stray";
  }
  return "?";
}

// Buckets are of equal width up to kFineEndUs; after that each tenfold range gets 900 buckets,
// each a hundredth of the range's start wide. In a range starting at 100000 us, 123456 us lands in
// bucket 23 of that range. Memory stays fixed however many answers are counted, and the error
// stays in proportion to the value.
std::size_t AnswerTimes::BucketOf(std::int64_t us) {
  // A negative time can occur when the wall clock is set back between request and frame; it must
  // not become a huge index.
  if (us < 0) return 0;
  if (us < kFineEndUs) return static_cast<std::size_t>(us / kFineWidthUs);
  std::size_t base = kFineEndUs / kFineWidthUs;
  for (std::int64_t start = kFineEndUs; start < kEndUs; start *= 10, base += 900)
    if (us < start * 10) return base + static_cast<std::size_t>((us - start) / (start / 100));
  // Times of kEndUs and more share the last bucket.
  return kBuckets - 1;
}

void AnswerTimes::Add(std::int64_t us) {
  const std::size_t bucket = BucketOf(us);
  // The first value of a bucket is taken as it is, not compared with the initial one, since a
  // negative time would otherwise lose to zero. The same holds for max_ below.
  longest_[bucket] = counts_[bucket] == 0 ? us : std::max(longest_[bucket], us);
  ++counts_[bucket];
  max_ = count_ == 0 ? us : std::max(max_, us);
  ++count_;
}

// Finds the smallest rank that covers the percentage, then walks the buckets until that many
// answers are seen. For 5 answers, 50 percent gives 2.5, so rank 3. The result is the longest time
// in that bucket: a time that was measured, but possibly a little above the exact percentile.
std::optional<std::int64_t> AnswerTimes::Percentile(double percent) const {
  if (count_ == 0) return std::nullopt;
  const double exactRank = percent * static_cast<double>(count_) / 100.0;
  // Rank 0 would be met by the first bucket even when it is empty, so the rank starts at 1.
  const auto rank = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(exactRank)));
  std::int64_t seen = 0;
  for (std::size_t bucket = 0; bucket < kBuckets; ++bucket) {
    seen += counts_[bucket];
    if (seen >= rank) return longest_[bucket];
  }
  // Reached when a percent above 100 asks for a rank beyond the last answer.
  return max_;
}

std::optional<std::int64_t> AnswerTimes::Maximum() const {
  if (count_ == 0) return std::nullopt;
  return max_;
}

void MonitorAnalysis::AddStray(Direction direction, std::string_view bytes, std::vector<ChunkItem>& items) {
  // Callers pass the held request letters without checking them; an empty run must not leave an
  // item without bytes.
  if (bytes.empty()) return;
  (direction == Direction::FromScale ? totals_.strayBytesFromScale : totals_.strayBytesToScale) +=
      static_cast<std::int64_t>(bytes.size());
  // One run of stray bytes per stretch of a chunk, however the parsers cut it.
  if (!items.empty() && items.back().kind == ItemKind::Stray) {
    // Only the chunk's last item can be extended, so a request or frame in between starts a new
    // run and the order of the bytes is kept.
    items.back().record.bytes.append(bytes);
    return;
  }
  items.push_back(
      ChunkItem{ItemKind::Stray, FrameRecord{RecordKind::Outside, std::string(bytes)}, std::nullopt, false});
}

void MonitorAnalysis::TakeFromSoftware(const Chunk& chunk, std::vector<ChunkItem>& items) {
  // Letters held at this point came with an earlier chunk. The flag is cleared as soon as they are
  // used or given up, so a request that begins later in this chunk is not marked as split.
  lettersFromEarlierChunk_ = !requestLetters_.empty();
  // What was forwarded is the front part of the chunk: with 10 bytes and 3 not forwarded, offsets
  // 0 to 6 reached the scale. The min keeps the subtraction from wrapping.
  const std::size_t forwarded = chunk.bytes.size() - std::min(chunk.notForwarded, chunk.bytes.size());
  for (std::size_t at = 0; at < chunk.bytes.size(); ++at) {
    // Feeding one byte at a time ties a completed request to the exact offset of its last byte,
    // which the forwarded test below needs.
    const char c = chunk.bytes[at];
    // The recogniser decides what is a request; the letters are kept only to say which bytes it took.
    if (requests_.Feed(std::string_view(&c, 1)) > 0) {
      std::string bytes(1, c);
      bool split = false;
      if (c == kRequestByte) {
        // A 05h in the middle of the letters is a request of its own; the letters were none.
        AddStray(Direction::ToScale, requestLetters_, items);
      } else {
        // The current byte completes the request, so the held letters go in front of it to give
        // its full bytes.
        bytes.insert(0, requestLetters_);
        split = lettersFromEarlierChunk_;
      }
      requestLetters_.clear();
      lettersFromEarlierChunk_ = false;
      ++totals_.requests;
      // A request that never reached the scale waits for nothing.
      if (at < forwarded) {
        // The queue is bounded so that a scale that never answers cannot make it grow without end.
        // The oldest request gives way and counts as unanswered.
        if (waitingRequestsUs_.size() >= kMaxWaitingRequests) {
          ++totals_.unansweredRequests;
          waitingRequestsUs_.pop_front();
        }
        // The time is the chunk's, so requests that came in one chunk share the same start.
        waitingRequestsUs_.push_back(chunk.timeUs);
      }
      items.push_back(ChunkItem{ItemKind::Request, FrameRecord{RecordKind::Outside, bytes}, std::nullopt, split});
    } else if (requestLetters_.size() < kRequestText.size() && c == kRequestText[requestLetters_.size()]) {
      requestLetters_.push_back(c);
    } else {
      // The held letters turned out not to be a request. They are added before the current byte so
      // that the items stay in stream order, which Place relies on.
      AddStray(Direction::ToScale, requestLetters_, items);
      requestLetters_.clear();
      lettersFromEarlierChunk_ = false;
      if (c == kRequestText[0]) {
        requestLetters_.push_back(c);
      } else {
        AddStray(Direction::ToScale, std::string_view(&c, 1), items);
      }
    }
  }
}

void MonitorAnalysis::AddFrameRecord(FrameRecord record, std::int64_t timeUs, bool split,
                                     std::vector<ChunkItem>& items) {
  // The kind is worked out before record is moved into the item; from there on only item.record
  // may be read.
  const ItemKind kind = KindOf(record.kind);
  if (kind == ItemKind::Stray) return AddStray(Direction::FromScale, record.bytes, items);
  // A broken frame is known only when it ends; that it began earlier says nothing more.
  ChunkItem item{kind, std::move(record), std::nullopt, split && kind != ItemKind::Broken};
  if (kind == ItemKind::Broken) {
    // A broken frame is not counted in frames, so it does not bring the monitor closer to its
    // frame count, and it answers no request.
    ++totals_.brokenFrames;
  } else {
    // Each frame counted here also goes into exactly one of the odd, state, weight or other field
    // counts, so those add up to this total.
    ++totals_.frames;
    if (split) ++totals_.splitFrames;
    const std::string_view field = item.record.field();
    if (kind == ItemKind::OddFrame) {
      ++totals_.oddFrames;
    } else if (const auto state = StateOf(field)) {
      ++(*state == WeightState::Unstable   ? totals_.unstable
         : *state == WeightState::Negative ? totals_.negative
                                           : totals_.aboveRange);
    } else {
      ++(IsWeightField(field) ? totals_.weights : totals_.otherFields);
    }
    // A scale answers in order: the oldest request still waiting is the one answered.
    if (!waitingRequestsUs_.empty()) {
      // A request at 1000 us and a frame whose chunk came at 3104 us give 2104 us. A frame that
      // comes while no request waits has no answer time and leaves the statistics alone.
      item.sinceRequestUs = timeUs - waitingRequestsUs_.front();
      totals_.answers.Add(*item.sinceRequestUs);
      waitingRequestsUs_.pop_front();
    }
  }
  items.push_back(std::move(item));
}

void MonitorAnalysis::TakeFromScale(const Chunk& chunk, std::vector<ChunkItem>& items) {
  // The position in the scale's stream where this chunk begins; the loop below compares each
  // record's start with it.
  const std::int64_t chunkStart = scaleBytesFed_;
  std::vector<FrameRecord> records;
  frames_.Feed(chunk.bytes, records);
  scaleBytesFed_ += static_cast<std::int64_t>(chunk.bytes.size());
  // The parser holds bytes outside a frame until the next STX; the monitor says them as they
  // arrive. Pending bytes that began in this chunk without an STX are such bytes (those of an
  // earlier chunk were said then, so what is still pending from there is a frame).
  const std::size_t pending = frames_.PendingBytes();
  // More pending bytes than the chunk holds means they began earlier. Testing that before the
  // index also keeps the index inside the chunk.
  if (pending > 0 && pending <= chunk.bytes.size() && chunk.bytes[chunk.bytes.size() - pending] != kStx)
    records.push_back(*frames_.Finish());
  for (FrameRecord& record : records) {
    // Records cover the scale's bytes in order, so the count reported so far is where this record
    // starts. With 10 bytes fed earlier and 6 reported, the record starts at 6, before this chunk,
    // and is split.
    const bool split = scaleBytesReported_ < chunkStart;
    scaleBytesReported_ += static_cast<std::int64_t>(record.bytes.size());
    AddFrameRecord(std::move(record), chunk.timeUs, split, items);
  }
}

ChunkRecord MonitorAnalysis::Take(Chunk chunk) {
  ChunkRecord record{chunk.direction, chunk.timeUs, std::nullopt, {}, {}};
  // One time serves both directions, so the gap is the silence on the whole connection, not on one
  // side. The first chunk has no gap.
  if (lastChunkUs_) record.gapUs = chunk.timeUs - *lastChunkUs_;
  lastChunkUs_ = chunk.timeUs;
  ++totals_.chunks;
  if (chunk.direction == Direction::ToScale) {
    TakeFromSoftware(chunk, record.items);
  } else {
    TakeFromScale(chunk, record.items);
  }
  // Place still reads the chunk's bytes, so they may be moved into the record only after it.
  Place(chunk, record);
  record.bytes = std::move(chunk.bytes);
  return record;
}

// Turns stream positions into offsets in this chunk, separately for each direction: fed_ counts
// the bytes of earlier chunks and placed_ the bytes already covered by items. If an item's bytes
// were ever skipped or added twice, the offsets of later items in that direction would be wrong.
void MonitorAnalysis::Place(const Chunk& chunk, ChunkRecord& record) {
  const auto way = static_cast<std::size_t>(chunk.direction == Direction::FromScale);
  // Every byte ends up in one item, in order: an item's place in the stream follows the one
  // before it, and it may have begun in an earlier chunk.
  const std::int64_t chunkStart = fed_[way];
  const auto size = static_cast<std::int64_t>(chunk.bytes.size());
  const std::int64_t forwarded = size - static_cast<std::int64_t>(std::min(chunk.notForwarded, chunk.bytes.size()));
  record.notForwarded = static_cast<std::size_t>(size - forwarded);
  (chunk.direction == Direction::ToScale ? totals_.bytesNotForwardedToScale : totals_.bytesNotForwardedFromScale) +=
      size - forwarded;
  for (ChunkItem& item : record.items) {
    const std::int64_t start = placed_[way];
    const std::int64_t end = start + static_cast<std::int64_t>(item.record.bytes.size());
    placed_[way] = end;
    // With 10 bytes fed, 6 placed and a chunk of 8, an item of 9 bytes spans 6 to 15. Clamped to
    // the chunk it has offset 0 and size 5, while its record keeps all 9 bytes.
    const std::int64_t from = std::clamp(start - chunkStart, std::int64_t{0}, size);
    const std::int64_t to = std::clamp(end - chunkStart, from, size);
    item.offset = static_cast<std::size_t>(from);
    item.size = static_cast<std::size_t>(to - from);
    // Only the part in this chunk counts: an item at 0 to 5 with 3 bytes forwarded misses 2.
    item.notForwarded = static_cast<std::size_t>(to - std::clamp(forwarded, from, to));
    if (item.notForwarded == 0) continue;
    // The missing bytes are at the chunk's end, so an item that misses any has lost its last byte
    // too. That is the same condition that keeps a request out of the waiting queue.
    if (item.kind == ItemKind::Request) ++totals_.requestsNotForwarded;
    if (IsFrame(item.kind)) ++totals_.framesNotForwarded;
  }
  fed_[way] = chunkStart + size;
  // The first byte no item holds: 0 when nothing was completed, the chunk's size when the items
  // reach its end.
  record.partOffset = static_cast<std::size_t>(std::clamp(placed_[way] - chunkStart, std::int64_t{0}, size));
}

// Held request letters become stray bytes and an open frame becomes broken, each in a record of
// its own. The monitor calls this when the scale's line is lost and again at the end, so it leaves
// the totals in place and clears what it has counted.
std::vector<ChunkRecord> MonitorAnalysis::Finish(std::int64_t timeUs) {
  std::vector<ChunkRecord> records;
  if (!requestLetters_.empty()) {
    records.push_back(ChunkRecord{Direction::ToScale, timeUs, std::nullopt, {}, {}});
    AddStray(Direction::ToScale, requestLetters_, records.back().items);
    // The chunk is empty because these bytes were already given with the chunks they came in; the
    // item gets size 0 but still moves placed_ on.
    Place(Chunk{Direction::ToScale, timeUs, {}}, records.back());
    requestLetters_.clear();
  }
  // The recogniser is reset together with the letters; otherwise later bytes could complete a
  // request whose beginning was already given as stray.
  requests_ = RequestRecogniser();
  lettersFromEarlierChunk_ = false;
  if (std::optional<FrameRecord> broken = frames_.Finish()) {
    records.push_back(ChunkRecord{Direction::FromScale, timeUs, std::nullopt, {}, {}});
    // The count must catch up with the bytes fed, or the next frame would wrongly seem to begin in
    // an earlier chunk.
    scaleBytesReported_ += static_cast<std::int64_t>(broken->bytes.size());
    AddFrameRecord(std::move(*broken), timeUs, false, records.back().items);
    Place(Chunk{Direction::FromScale, timeUs, {}}, records.back());
  }
  // Requests still waiting can no longer be matched. Emptying the queue afterwards keeps a second
  // call from counting them twice.
  totals_.unansweredRequests += static_cast<std::int64_t>(waitingRequestsUs_.size());
  waitingRequestsUs_.clear();
  lastChunkUs_.reset();
  return records;
}

std::string NamedBytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == kStx) {
      out += "<STX>";
    } else if (c == kEtx) {
      out += "<ETX>";
    } else if (c == kRequestByte) {
      out += "<ENQ>";
    } else if (c == '\r') {
      out += "<CR>";
    } else if (c == '\n') {
      out += "<LF>";
    } else if (c == '\0') {
      out += "<NUL>";
    } else if (byte >= 0x20 && byte < 0x7F && c != '<') {
      // A plain "<" is left out here and written as <3C>, so that in the output "<" always opens a
      // named or hex byte.
      out.push_back(c);
    } else {
      out += {'<', kHex[byte >> 4], kHex[byte & 0xF], '>'};
    }
  }
  return out;
}

std::string ItemWords(const ChunkItem& item) {
  std::string words;
  switch (item.kind) {
    case ItemKind::Request:
      words = "request " + NamedBytes(item.record.bytes);
      break;
    case ItemKind::Frame:
    case ItemKind::OddFrame:
      words = std::string(item.kind == ItemKind::Frame ? "frame" : "odd frame") + " \"" + FieldOf(item) + "\" " +
              RecordMeaning(item.record);
      if (item.sinceRequestUs) words += " after " + Milliseconds(*item.sinceRequestUs) + " ms";
      break;
    case ItemKind::Broken:
      words = "broken frame \"" + FieldOf(item) + "\"";
      break;
    case ItemKind::Stray:
      // The number is the item's full length and can include request letters that came with an
      // earlier chunk.
      words =
          "stray " + std::to_string(item.record.bytes.size()) + (item.record.bytes.size() == 1 ? " byte" : " bytes");
      break;
  }
  if (item.split) words += ", split over chunks";
  return words;
}

namespace {

// csv's columns and jsonl's keys, in their order; the header comes from here as well. As in
// read's records, a string is quoted in JSON, and free text (which may hold a comma or a quote) in
// csv as well.
struct MonitorColumn {
  // The name is the jsonl key and the csv heading, and FormatSideEvent also picks its values by
  // it.
  std::string_view name;
  // The value, none for a missing one (JSON null, an empty csv cell).
  std::optional<std::string> (*value)(const ChunkRecord&, const ChunkItem*);
  // False for numbers and true/false, whose text is already valid JSON and goes out without
  // quotes.
  bool string;
  bool freeText;
};

// Wrapping the text gives both branches of the columns' conditional expressions a common type with
// std::nullopt.
std::optional<std::string> Text(std::string text) { return std::optional<std::string>(std::move(text)); }

// A line's own bytes: the item's in this chunk, or (no item) what no item of the chunk holds.
std::string_view OwnBytes(const ChunkRecord& r, const ChunkItem* i) {
  const std::string_view all = r.bytes;
  // The start is limited to the size because substr throws beyond the end; a length that is too
  // long is cut by substr itself. The result points into the record and is valid only as long as
  // that is.
  return i ? all.substr(std::min(i->offset, all.size()), i->size) : all.substr(std::min(r.partOffset, all.size()));
}

constexpr MonitorColumn kMonitorColumns[] = {
    {"direction", [](const ChunkRecord& r, const ChunkItem*) { return Text(std::string(DirectionWords(r.direction))); },
     true, false},
    {"gap_ms",
     [](const ChunkRecord& r, const ChunkItem*) { return r.gapUs ? Text(Milliseconds(*r.gapUs)) : std::nullopt; },
     false, false},
    // A chunk that completes nothing is "part" of something the next chunks complete (or never do).
    {"kind", [](const ChunkRecord&, const ChunkItem* i) { return Text(i ? ItemKindName(i->kind) : "part"); }, true,
     false},
    {"field", [](const ChunkRecord&, const ChunkItem* i) { return i ? Text(FieldOf(*i)) : std::nullopt; }, true, true},
    {"meaning",
     [](const ChunkRecord&, const ChunkItem* i) {
       return i && IsFrame(i->kind) ? Text(RecordMeaning(i->record)) : std::nullopt;
     },
     true, true},
    {"weight",
     [](const ChunkRecord&, const ChunkItem* i) {
       // Lines that are no weight say false instead of leaving the value out, so this column is a
       // boolean on each line.
       return Text(i && IsFrame(i->kind) && IsWeightRecord(i->record) ? "true" : "false");
     },
     false, false},
    {"since_request_ms",
     [](const ChunkRecord&, const ChunkItem* i) {
       return i && i->sinceRequestUs ? Text(Milliseconds(*i->sinceRequestUs)) : std::nullopt;
     },
     false, false},
    {"split", [](const ChunkRecord&, const ChunkItem* i) { return Text(i && i->split ? "true" : "false"); }, false,
     false},
    {"offset",
     [](const ChunkRecord& r, const ChunkItem* i) { return Text(std::to_string(i ? i->offset : r.partOffset)); }, false,
     false},
    {"not_forwarded",
     [](const ChunkRecord& r, const ChunkItem* i) {
       // The bytes not forwarded are at the chunk's end, where the remainder is. With 8 bytes, 5
       // of them in an item, and 4 not forwarded, the remainder reports 3 and the item 1, so
       // nothing is counted twice.
       return Text(std::to_string(i ? i->notForwarded : std::min(r.notForwarded, r.bytes.size() - r.partOffset)));
     },
     false, false},
    {"hex", [](const ChunkRecord& r, const ChunkItem* i) { return Text(HexBytes(OwnBytes(r, i))); }, true, false},
    {"text", [](const ChunkRecord& r, const ChunkItem* i) { return Text(NamedBytes(OwnBytes(r, i))); }, true, true},
};

// One csv or jsonl line: value gives each column's value (none: JSON null, an empty csv cell).
template <typename Value>
std::string MachineLine(RecordFormat format, std::string_view time, Value value) {
  // The time is written here and not through the table, because it comes already formatted;
  // MonitorCsvHeader puts its name first to match.
  std::string line;
  if (format == RecordFormat::Jsonl) {
    line.append("{\"time\":").append(JsonString(time));
    for (const MonitorColumn& column : kMonitorColumns) {
      const std::optional<std::string> text = value(column);
      line.append(",").append(JsonString(column.name)).append(":");
      line.append(!text ? std::string("null") : column.string ? JsonString(*text) : *text);
    }
    return line + "}";
  }
  line.append(time);
  for (const MonitorColumn& column : kMonitorColumns) {
    const std::optional<std::string> text = value(column);
    line.append(",").append(column.freeText ? CsvString(text.value_or("")) : text.value_or(""));
  }
  return line;
}

std::string ChunkLine(RecordFormat format, std::string_view time, const ChunkRecord& record, const ChunkItem* item) {
  return MachineLine(format, time, [&](const MonitorColumn& column) { return column.value(record, item); });
}

// The text format's first columns: the time, then the direction (or side) and the gap, aligned.
std::string TextColumns(std::string_view time, std::string_view direction, const std::optional<std::int64_t>& gapUs) {
  std::string line(time);
  line += "  " + Padded(std::string(direction), 17);
  // The gap is aligned right: "+2.104 ms" has 9 characters and gets 4 blanks in front. Without a
  // gap the 13 blanks still hold the column open.
  line += "  " + Padded(gapUs ? "+" + Milliseconds(*gapUs) + " ms" : "", 13, true);
  return line;
}

}  // namespace

// Text gives one line per chunk with its items joined; csv and jsonl give one line per item, and
// one more for bytes that belong to no item yet.
std::vector<std::string> FormatChunkRecord(RecordFormat format, std::string_view time, const ChunkRecord& record) {
  if (format == RecordFormat::Text) {
    std::string meaning;
    for (const ChunkItem& item : record.items) meaning += (meaning.empty() ? "" : "; ") + ItemWords(item);
    if (record.items.empty()) meaning = "(incomplete)";
    // The records made by Finish carry no bytes, and without the second test 0 of 0 would read as
    // not forwarded.
    if (record.notForwarded >= record.bytes.size() && !record.bytes.empty()) {
      meaning += "; not forwarded";
    } else if (record.notForwarded > 0) {
      // For a chunk of 8 bytes with 3 not taken this reads "forwarded 5 of 8 bytes".
      meaning += "; forwarded " + std::to_string(record.bytes.size() - record.notForwarded) + " of " +
                 std::to_string(record.bytes.size()) + " bytes";
    }
    std::string line = TextColumns(time, DirectionWords(record.direction), record.gapUs);
    // clang-format off
    line += "  " + Padded(NamedBytes(record.bytes), 24) + "  " + Padded(meaning, 40) + "  " + SpacedHex(record.bytes);
    // clang-format on
    // Nothing after the last column: no blanks at the end of a line.
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return {line};
  }
  std::vector<std::string> lines;
  for (const ChunkItem& item : record.items) lines.push_back(ChunkLine(format, time, record, &item));
  // A chunk without items still gets its line, so that its bytes are not lost from the output.
  if (lines.empty() || record.partOffset < record.bytes.size())
    lines.push_back(ChunkLine(format, time, record, nullptr));
  return lines;
}

std::string FormatSideEvent(RecordFormat format, std::string_view time, Direction side, std::string_view kind,
                            std::string_view lineName) {
  if (format == RecordFormat::Text)
    return TextColumns(time, SideWords(side), std::nullopt) + "  " + std::string(kind) + ": " + std::string(lineName);
  // Events share the columns of the chunk lines so that one reader can take both. The names must
  // match kMonitorColumns: a column renamed only there would quietly come out as missing.
  return MachineLine(format, time, [&](const MonitorColumn& column) -> std::optional<std::string> {
    if (column.name == "direction") return std::string(SideWords(side));
    if (column.name == "kind") return std::string(kind);
    if (column.name == "weight" || column.name == "split") return "false";
    if (column.name == "hex") return "";
    if (column.name == "text") return std::string(lineName);
    // The remaining columns describe bytes or timing, which an event does not have.
    return std::nullopt;
  });
}

std::string MonitorCsvHeader() {
  std::string header = "time";
  for (const MonitorColumn& column : kMonitorColumns) header.append(",").append(column.name);
  return header;
}

// The unanswered count is complete only after MonitorAnalysis::Finish has added the requests still
// waiting.
std::vector<std::string> SummaryLines(const MonitorTotals& t) {
  const auto n = [](std::int64_t count) { return std::to_string(count); };
  std::vector<std::string> lines;
  lines.push_back("requests: " + n(t.requests) + ", never answered: " + n(t.unansweredRequests));
  lines.push_back("frames: " + n(t.frames) + " (weights " + n(t.weights) + ", unstable " + n(t.unstable) +
                  ", negative " + n(t.negative) + ", above range " + n(t.aboveRange) + ", other fields " +
                  n(t.otherFields) + ", odd length " + n(t.oddFrames) + "), split over chunks " + n(t.splitFrames));
  lines.push_back("broken frames: " + n(t.brokenFrames));
  lines.push_back("stray bytes: " + n(t.strayBytesFromScale) + " from the scale, " + n(t.strayBytesToScale) +
                  " from the software");
  // This line appears only when something was held back; in tap mode the monitor reports no such
  // bytes, so it is left out.
  if (t.bytesNotForwardedToScale > 0 || t.bytesNotForwardedFromScale > 0)
    lines.push_back("not forwarded: " + n(t.requestsNotForwarded) + " requests and " + n(t.bytesNotForwardedToScale) +
                    " bytes to the scale, " + n(t.framesNotForwarded) + " frames and " +
                    n(t.bytesNotForwardedFromScale) +
                    " bytes to the software (the other side was down or did not "
                    "take them)");
  // Percentile and Maximum give no value without answers, so this test must come before they are
  // dereferenced.
  if (t.answers.Count() == 0) {
    lines.push_back("answer time: no answers");
  } else {
    lines.push_back("answer time: p50 " + Milliseconds(*t.answers.Percentile(50)) + " ms, p99 " +
                    Milliseconds(*t.answers.Percentile(99)) + " ms, max " + Milliseconds(*t.answers.Maximum()) +
                    " ms (" + n(t.answers.Count()) + " answers)");
  }
  return lines;
}

}  // namespace p05a
