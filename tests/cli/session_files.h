// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Recorded sessions as files, made by the writers the monitor and read use: a capture, the
// monitor's csv and jsonl records, and read's records of the scale's side. Times are written at
// three hours behind UTC, as a site's clock may be.
#include <string>
#include <vector>

#include "cli/monitor_records.h"
#include "cli/pcapng_writer.h"
#include "cli/record_format.h"
#include "cli/time_stamp.h"
#include "protocol/frame_parser.h"

namespace p05a::test {

inline constexpr int kSiteOffsetSeconds = -3 * 3600;

inline std::string CaptureOf(const std::vector<Chunk>& chunks) {
  std::string file;
  PcapngWriter writer([&file](std::string block) { file += block; });
  writer.Begin();
  for (const Chunk& chunk : chunks) writer.Write(chunk);
  return file;
}

inline std::string MonitorRecordsOf(RecordFormat format, const std::vector<Chunk>& chunks, bool header = true) {
  std::string file = header && format == RecordFormat::Csv ? MonitorCsvHeader() + "\n" : "";
  MonitorAnalysis analysis;
  for (const Chunk& chunk : chunks) {
    const std::string time = FormatTimeStamp(chunk.timeUs, kSiteOffsetSeconds, TimeDigits::Microseconds);
    for (const std::string& line : FormatChunkRecord(format, time, analysis.Take(chunk))) file += line + "\n";
  }
  return file;
}

// One record per frame or stray bytes of the scale's side, each at the time of the chunk that
// completed it: read's records carry no requests and only milliseconds.
inline std::string ReadRecordsOf(RecordFormat format, const std::vector<Chunk>& chunks, bool header = false) {
  std::string file = header && format == RecordFormat::Csv ? CsvHeader() + "\n" : "";
  FrameParser parser;
  for (const Chunk& chunk : chunks) {
    if (chunk.direction != Direction::FromScale) continue;
    std::vector<FrameRecord> records;
    parser.Feed(chunk.bytes, records);
    const std::string time = FormatTimeStamp(chunk.timeUs, kSiteOffsetSeconds, TimeDigits::Milliseconds);
    for (const FrameRecord& record : records)
      file += FormatRecord(format, RecordStamp{time, std::nullopt}, record) + "\n";
  }
  return file;
}

}  // namespace p05a::test
