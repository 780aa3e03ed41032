// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The monitor's analysis over arbitrary chunks both ways, and the lines it prints for them.
// Input layout: chunks, each a header byte (bit 7: from the scale, else to it; bits 0 to 6: the
// chunk's length, cut at the end of the input), a signed byte moving the clock by that many
// milliseconds (a clock may step back), then the chunk's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/monitor_records.h"
#include "fuzz/fuzz_check.h"

namespace {

using p05a::ItemKind;

// No byte that would break a line: every line stays one line, whatever came in.
bool OneLine(const std::string& line) {
  for (const char c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') return false;
  return true;
}

struct Seen {
  std::string fromScale;                  // every item's bytes from the scale, in order
  std::string toScale;                    // every item's bytes to the scale, in order
  std::vector<p05a::FrameRecord> frames;  // frames, odd frames and broken frames
  std::int64_t answered = 0;
};

void Check(const p05a::ChunkRecord& record, Seen& seen) {
  // The items' own bytes lie end to end from the chunk's start, and what is left is the part.
  std::size_t next = 0;
  for (const p05a::ChunkItem& item : record.items) {
    FUZZ_CHECK(item.offset == next && item.notForwarded <= item.size);
    next += item.size;
    (record.direction == p05a::Direction::FromScale ? seen.fromScale : seen.toScale) += item.record.bytes;
    // Requests only on the software's side, frames only on the scale's.
    FUZZ_CHECK((item.kind == ItemKind::Request) <= (record.direction == p05a::Direction::ToScale));
    FUZZ_CHECK((item.kind != ItemKind::Request && item.kind != ItemKind::Stray) <=
               (record.direction == p05a::Direction::FromScale));
    if (item.kind != ItemKind::Request && item.kind != ItemKind::Stray) seen.frames.push_back(item.record);
    if (item.kind == ItemKind::Request) FUZZ_CHECK(item.record.bytes == "\x05" || item.record.bytes == "ENQ");
    FUZZ_CHECK(!item.sinceRequestUs || item.kind == ItemKind::Frame || item.kind == ItemKind::OddFrame);
    if (item.sinceRequestUs) ++seen.answered;
  }
  using p05a::RecordFormat;
  FUZZ_CHECK(record.partOffset == next && next <= record.bytes.size());
  for (const RecordFormat format : {RecordFormat::Text, RecordFormat::Csv, RecordFormat::Jsonl}) {
    const std::vector<std::string> lines = p05a::FormatChunkRecord(format, "T", record);
    const bool part = record.items.empty() || record.partOffset < record.bytes.size();
    const std::size_t expected = format == RecordFormat::Text ? 1 : record.items.size() + (part ? 1 : 0);
    FUZZ_CHECK(lines.size() == expected);
    for (const std::string& line : lines) FUZZ_CHECK(OneLine(line));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  p05a::MonitorAnalysis analysis;
  std::string fromScale;
  std::string toScale;
  Seen seen;
  std::int64_t time = 1'000'000;
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t header = data[at];
    time += static_cast<std::int8_t>(data[at + 1]) * 1000;
    at += 2;
    const std::size_t length = std::min<std::size_t>(header & 0x7F, size - at);
    const std::string bytes(reinterpret_cast<const char*>(data + at), length);
    at += length;
    const auto direction = header & 0x80 ? p05a::Direction::FromScale : p05a::Direction::ToScale;
    (direction == p05a::Direction::FromScale ? fromScale : toScale) += bytes;
    const p05a::ChunkRecord record = analysis.Take({direction, time, bytes});
    FUZZ_CHECK(record.bytes == bytes);
    Check(record, seen);
    // Between chunks, at most a frame's worth of bytes and two letters of a request, and nothing
    // else held back: a frame in progress (from its STX) and letters that may yet be "ENQ".
    FUZZ_CHECK(analysis.PendingBytes() <= p05a::kMaxRecordBytes + 2);
    const std::string_view heldFromScale = std::string_view(fromScale).substr(seen.fromScale.size());
    const std::string_view heldToScale = std::string_view(toScale).substr(seen.toScale.size());
    FUZZ_CHECK(heldFromScale.empty() || heldFromScale[0] == p05a::kStx);
    FUZZ_CHECK(heldToScale.size() <= 2 && p05a::kRequestText.substr(0, heldToScale.size()) == heldToScale);
    FUZZ_CHECK(heldFromScale.size() + heldToScale.size() == analysis.PendingBytes());
  }
  for (const p05a::ChunkRecord& record : analysis.Finish(time)) Check(record, seen);

  // Every byte in exactly one item, in order, on its own side.
  FUZZ_CHECK(seen.fromScale == fromScale);
  FUZZ_CHECK(seen.toScale == toScale);

  // The same frames as the frame parser finds in the scale's bytes fed whole: saying stray bytes
  // chunk by chunk changes no frame.
  p05a::FrameParser parser;
  std::vector<p05a::FrameRecord> records;
  parser.Feed(fromScale, records);
  if (auto last = parser.Finish()) records.push_back(*last);
  std::vector<p05a::FrameRecord> frames;
  std::int64_t outside = 0;
  for (const p05a::FrameRecord& record : records) {
    if (record.kind == p05a::RecordKind::Outside) {
      outside += static_cast<std::int64_t>(record.bytes.size());
    } else {
      frames.push_back(record);
    }
  }
  FUZZ_CHECK(seen.frames == frames);

  // The same requests as the recogniser finds in the software's bytes fed whole.
  p05a::RequestRecogniser recogniser;
  const p05a::MonitorTotals& totals = analysis.Totals();
  FUZZ_CHECK(totals.requests == static_cast<std::int64_t>(recogniser.Feed(toScale)));

  // The totals agree with the items: each request answered once or never; frames by kind add up.
  FUZZ_CHECK(totals.answers.Count() == seen.answered);
  FUZZ_CHECK(totals.requests == seen.answered + totals.unansweredRequests + totals.requestsNotForwarded);
  FUZZ_CHECK(totals.strayBytesFromScale == outside);
  FUZZ_CHECK(totals.weights + totals.unstable + totals.negative + totals.aboveRange + totals.otherFields +
                 totals.oddFrames ==
             totals.frames);
  FUZZ_CHECK(totals.frames + totals.brokenFrames == static_cast<std::int64_t>(frames.size()));
  if (totals.answers.Count() > 0) {
    FUZZ_CHECK(*totals.answers.Percentile(50) <= *totals.answers.Percentile(99));
    FUZZ_CHECK(*totals.answers.Percentile(99) <= *totals.answers.Maximum());
  }
  for (const std::string& line : p05a::SummaryLines(totals)) FUZZ_CHECK(OneLine(line));
  return 0;
}
