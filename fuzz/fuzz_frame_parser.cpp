// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The strict frame parser over arbitrary bytes in arbitrary reads. Input layout: byte 0 seeds the
// split of the rest into reads (1 to 16 bytes each); the rest is the line's byte stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "protocol/frame_parser.h"

namespace {

using p05a::FrameRecord;
using p05a::RecordKind;

// The reference's own bytes, not protocol/words.h's, so that a wrong word there shows here.
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';

std::vector<FrameRecord> ParseInReads(std::string_view stream, unsigned seed) {
  p05a::FrameParser parser;
  std::vector<FrameRecord> records;
  while (!stream.empty()) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t size = 1 + (seed >> 16) % 16;
    parser.Feed(stream.substr(0, size), records);
    stream.remove_prefix(std::min(size, stream.size()));
  }
  if (auto rest = parser.Finish()) records.push_back(*rest);
  FUZZ_CHECK(parser.PendingBytes() == 0);
  return records;
}

void CheckShape(const FrameRecord& record, bool last, const FrameRecord* next) {
  const std::string_view bytes = record.bytes;
  FUZZ_CHECK(!bytes.empty() && bytes.size() <= p05a::kMaxRecordBytes);
  const std::string_view field = record.field();
  // A run shorter than the limit ends only where the next frame starts, or at the end.
  const bool cutShort = bytes.size() < p05a::kMaxRecordBytes;
  switch (record.kind) {
    case RecordKind::Frame:
    case RecordKind::OddFrame:
      FUZZ_CHECK(bytes.front() == kStx && bytes.back() == kEtx && bytes.size() >= 2);
      FUZZ_CHECK(field.size() == bytes.size() - 2);
      FUZZ_CHECK((field.size() == p05a::kFieldLength) == (record.kind == RecordKind::Frame));
      FUZZ_CHECK(field.find_first_of(std::string_view("\x02\x03", 2)) == std::string_view::npos);
      break;
    case RecordKind::Unterminated:
      FUZZ_CHECK(bytes.front() == kStx && field.size() == bytes.size() - 1);
      FUZZ_CHECK(field.find_first_of(std::string_view("\x02\x03", 2)) == std::string_view::npos);
      if (cutShort) FUZZ_CHECK(last || next->bytes.front() == kStx);
      break;
    case RecordKind::Outside:
      FUZZ_CHECK(field == bytes && bytes.find(kStx) == std::string_view::npos);
      if (cutShort) FUZZ_CHECK(last || next->bytes.front() == kStx);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::vector<FrameRecord> records = ParseInReads(stream, data[0]);
  std::string joined;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const bool last = i + 1 == records.size();
    CheckShape(records[i], last, last ? nullptr : &records[i + 1]);
    joined += records[i].bytes;
  }
  // Every byte in exactly one record, in order.
  FUZZ_CHECK(joined == stream);

  // The records never depend on how the bytes were split into reads.
  p05a::FrameParser whole;
  std::vector<FrameRecord> once;
  whole.Feed(stream, once);
  if (auto rest = whole.Finish()) once.push_back(*rest);
  FUZZ_CHECK(once == records);
  return 0;
}
