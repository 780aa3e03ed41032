// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// What the monitor makes of the chunks it forwards: one record per chunk as it arrived, with what
// the chunk means read by the protocol's own parsers (RequestRecogniser on the software's side,
// FrameParser on the scale's), the lines it prints for a record, and the summary at the end.
// No Qt here; the command hands in chunks and prints what comes back.
//
// Memory stays bounded whatever arrives: between chunks the analysis keeps the frame parser's
// pending bytes (at most kMaxRecordBytes), two letters of a request, the times of at most
// kMaxWaitingRequests requests waiting for their answers, and the answer times go into a histogram
// of fixed buckets (AnswerTimes).
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/record_format.h"
#include "protocol/frame_parser.h"
#include "protocol/request_recogniser.h"

namespace p05a {

// Which way a chunk went: written by the software to the scale, or sent by the scale.
enum class Direction { ToScale, FromScale };

// "software -> scale", "scale -> software": read at once, the arrow says the way.
std::string_view DirectionWords(Direction direction);
// The side whose line carries the chunks of a direction: "scale side", "software side".
std::string_view SideWords(Direction from);

struct Chunk {
  Direction direction;
  // The system clock when the chunk arrived, in microseconds since 1970.
  std::int64_t timeUs;
  std::string bytes;
  // The bytes at the chunk's end that the other side did not take (it was down, nobody was
  // reading, a client was dropped): a line takes a write's beginning, never its middle.
  std::size_t notForwarded = 0;
};

// Requests waiting for an answer beyond this many: the oldest is given up as never answered.
inline constexpr std::size_t kMaxWaitingRequests = 1024;

enum class ItemKind {
  Request,   // a request completed in this chunk ("ENQ" or 05h)
  Frame,     // STX, five bytes, ETX
  OddFrame,  // STX, a field of another length, ETX
  Broken,    // STX without ETX before the next STX, the length limit or the end
  Stray,     // bytes outside any frame, or on the software's side bytes that are no request
};

const char* ItemKindName(ItemKind kind);

// One thing a chunk holds. A chunk can hold several (two frames glued) or none (the first bytes
// of a frame that the next chunk completes).
struct ChunkItem {
  ItemKind kind;
  // Frames and broken frames: the record as the frame parser gave it, STX and ETX included, which
  // may have begun in earlier chunks. Requests and stray bytes: their bytes.
  FrameRecord record;
  // A frame of either length: the time from the request it answers (the oldest one still waiting,
  // at its last byte, as a scale answers in order) to the chunk with the frame's last byte.
  std::optional<std::int64_t> sinceRequestUs;
  // A frame or request that began in an earlier chunk: said once, on the chunk that completes it.
  bool split = false;
  // Where the item's bytes in this chunk begin, and how many there are (fewer than the record's
  // when it began in an earlier chunk; none for a broken frame that the next STX ended).
  std::size_t offset = 0;
  std::size_t size = 0;
  // Of those, the ones the other side did not take (at their end).
  std::size_t notForwarded = 0;
  bool operator==(const ChunkItem&) const = default;
};

struct ChunkRecord {
  Direction direction;
  std::int64_t timeUs;
  // Since the previous chunk in either direction; none for the first.
  std::optional<std::int64_t> gapUs;
  std::string bytes;
  std::vector<ChunkItem> items;
  // As the chunk's.
  std::size_t notForwarded = 0;
  // Where the bytes that no item of this chunk holds begin: the start of something the next
  // chunks complete (or never do); the chunk's size when there are none.
  std::size_t partOffset = 0;
};

// Answer times in bounded memory: buckets 10 µs wide below 10 ms (where a scale's answers fall),
// then a tenth of the decade's start wide (100 µs below 100 ms, 1 ms below 1 s, 10 ms below 10 s,
// so never worse than 1 %), one bucket beyond; each keeps its count and its longest time. A
// percentile is the longest time in the bucket that holds it: never below the exact one, above it
// by less than the bucket's width, exact when the bucket holds one time. A histogram rather than a
// reservoir: the same answer for the same times however many there are, nothing random in a test,
// and about 60 KB.
class AnswerTimes {
 public:
  void Add(std::int64_t us);
  std::int64_t Count() const { return count_; }
  // The nearest-rank percentile (0 < percent <= 100) in microseconds; none before the first time.
  std::optional<std::int64_t> Percentile(double percent) const;
  std::optional<std::int64_t> Maximum() const;

 private:
  static constexpr std::int64_t kFineWidthUs = 10;
  static constexpr std::int64_t kFineEndUs = 10'000;
  static constexpr std::int64_t kEndUs = 10'000'000;
  // 1000 fine buckets, 900 for each later decade up to kEndUs, one beyond.
  static constexpr std::size_t kBuckets = 1000 + 3 * 900 + 1;
  static std::size_t BucketOf(std::int64_t us);

  std::array<std::int64_t, kBuckets> counts_{};
  std::array<std::int64_t, kBuckets> longest_{};
  std::int64_t count_ = 0;
  std::int64_t max_ = 0;
};

// What the summary counts, kept as the chunks go by.
struct MonitorTotals {
  std::int64_t chunks = 0;
  std::int64_t requests = 0;
  std::int64_t frames = 0;
  // Frames by what they carry: five digits, the three states, five other characters, another length.
  std::int64_t weights = 0;
  std::int64_t unstable = 0;
  std::int64_t negative = 0;
  std::int64_t aboveRange = 0;
  std::int64_t otherFields = 0;
  std::int64_t oddFrames = 0;
  std::int64_t brokenFrames = 0;
  std::int64_t splitFrames = 0;
  std::int64_t strayBytesFromScale = 0;
  std::int64_t strayBytesToScale = 0;
  std::int64_t unansweredRequests = 0;
  // What did not reach the other side: such requests wait for no answer.
  std::int64_t requestsNotForwarded = 0;
  std::int64_t framesNotForwarded = 0;
  std::int64_t bytesNotForwardedToScale = 0;
  std::int64_t bytesNotForwardedFromScale = 0;
  AnswerTimes answers;
};

class MonitorAnalysis {
 public:
  // The chunk's record; its items are what this chunk completes.
  ChunkRecord Take(Chunk chunk);
  // At the end: a frame broken off by the end, and letters of a request that never completed, each
  // as a record of its direction without bytes of its own. Requests still waiting count as never
  // answered. The analysis then starts over, its totals kept.
  std::vector<ChunkRecord> Finish(std::int64_t timeUs);
  const MonitorTotals& Totals() const { return totals_; }
  // Bytes held between chunks, for the bound on memory.
  std::size_t PendingBytes() const { return frames_.PendingBytes() + requestLetters_.size(); }
  std::size_t WaitingRequests() const { return waitingRequestsUs_.size(); }

 private:
  void TakeFromSoftware(const Chunk& chunk, std::vector<ChunkItem>& items);
  void TakeFromScale(const Chunk& chunk, std::vector<ChunkItem>& items);
  void AddFrameRecord(FrameRecord record, std::int64_t timeUs, bool split, std::vector<ChunkItem>& items);
  void AddStray(Direction direction, std::string_view bytes, std::vector<ChunkItem>& items);
  // Each item's place in the chunk, and what of it was not forwarded.
  void Place(const Chunk& chunk, ChunkRecord& record);

  FrameParser frames_;
  RequestRecogniser requests_;
  // Letters that may yet become "ENQ": they are a request's or stray bytes once the next byte tells.
  std::string requestLetters_;
  bool lettersFromEarlierChunk_ = false;
  std::optional<std::int64_t> lastChunkUs_;
  // The last byte of each request still waiting for its answer, oldest first.
  std::deque<std::int64_t> waitingRequestsUs_;
  // Per direction (ToScale, FromScale): the bytes taken so far, and those given to items.
  std::int64_t fed_[2] = {0, 0};
  std::int64_t placed_[2] = {0, 0};
  // Bytes of the scale's side fed to the frame parser and given back as records, to tell a
  // record that began in an earlier chunk.
  std::int64_t scaleBytesFed_ = 0;
  std::int64_t scaleBytesReported_ = 0;
  MonitorTotals totals_;
};

// text:  TIME  DIRECTION  GAP  TEXT  MEANING  HEX, one line per chunk, the first columns aligned
// csv:   MonitorCsvHeader's columns, one line per item, each with its chunk's time, direction and gap,
//        and the item's own bytes in this chunk with their offset in it; bytes of the chunk that
//        no item holds yet (the beginning of one the next chunks complete) are a last line of
//        kind "part". So each byte is written once, and the lines of a chunk, in order, hold its
//        bytes. not_forwarded: how many of the line's bytes (at its end) the other side did not
//        take. jsonl: the same keys, one object per line. Only frames have a meaning; weight is
//        read's weight flag.
// TIME is ISO 8601 with microseconds and the offset from UTC; GAP and since_request_ms are
// milliseconds with three decimals; TEXT is the bytes with control bytes named (<STX>, <ETX>, <ENQ>,
// <CR>, <LF>, <NUL>) and every other byte outside 20h to 7Eh as <XX>, "<" itself as <3C>.
// The caller formats the time (LocalTimeStamp with microseconds).
std::vector<std::string> FormatChunkRecord(RecordFormat format, std::string_view time, const ChunkRecord& record);
std::string MonitorCsvHeader();
// A side's line lost or back again (kind "lost", "back"): in text the side and "lost: NAME"; in csv
// and jsonl a line of that kind with the side in the direction column and the line's name as text.
std::string FormatSideEvent(RecordFormat format, std::string_view time, Direction side, std::string_view kind,
                            std::string_view lineName);
// The bytes as a person reads them, as TEXT above.
std::string NamedBytes(std::string_view bytes);
// What one item means in a few words: 'frame "00123" 00123 after 2.104 ms', 'request ENQ',
// 'stray 2 bytes', 'broken frame "12"'.
std::string ItemWords(const ChunkItem& item);
// The summary for standard error, one line each, without the program's prefix.
std::vector<std::string> SummaryLines(const MonitorTotals& totals);

}  // namespace p05a
