// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// A session recorded at a scale's line, read back for replay: the chunks each way with their
// times. Four kinds of file, told apart by their content, never by their name: the monitor's
// pcapng capture (cli/pcapng_writer.h), the monitor's csv or jsonl records (cli/monitor_records.h),
// and read's csv or jsonl records (cli/record_format.h), whose frames are the scale's side alone.
// The file is taken in pieces as it is read and kept only as the chunks it holds: each chunk's
// time, direction and place in one string of all the bytes, so a capture of a million chunks
// takes a few tens of megabytes. No Qt here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/monitor_records.h"

namespace p05a {

enum class SessionFormat { Capture, MonitorCsv, MonitorJsonl, ReadCsv, ReadJsonl };

// "capture", "monitor csv", ...: for messages.
std::string_view SessionFormatName(SessionFormat format);

struct RecordedChunk {
  std::int64_t timeUs;   // since 1970, as recorded
  std::uint32_t offset;  // into RecordedSession::bytes
  std::uint32_t size;
  Direction direction;
};

// The line lost and back again, as read records it.
struct RecordedHangup {
  std::int64_t timeUs;
  std::int64_t durationUs;
};

struct RecordedSession {
  SessionFormat format = SessionFormat::Capture;
  std::vector<RecordedChunk> chunks;
  std::vector<RecordedHangup> hangups;  // in time order
  std::string bytes;
  std::string_view Bytes(const RecordedChunk& chunk) const {
    return std::string_view(bytes).substr(chunk.offset, chunk.size);
  }
};

struct SessionError {
  // "line 4", "packet 7", "block 2", or empty when the file as a whole is wrong.
  std::string where;
  std::string message;
  bool operator==(const SessionError&) const = default;
};

class SessionReader {
 public:
  // The file's size, when known: room for as many chunks as it can hold is made at once, so the
  // list never grows by copying (which would double the memory at its peak).
  void Expect(std::uint64_t fileBytes);
  // The next bytes of the file; false once the file is known to be bad (Finish says why).
  bool Feed(std::string_view bytes);
  std::variant<RecordedSession, SessionError> Finish();

 private:
  enum class Stage { Start, Capture, Text, Failed };
  void Take(bool atEnd);
  bool TakeBlock(std::string_view block);
  bool TakeLine(std::string_view line);
  // A record line's cells; offset and notForwarded are missing in records older than them.
  struct RecordCells {
    std::string_view time;
    std::string_view direction;
    std::string_view hex;
    std::string_view gap;
    std::string_view kind;
    std::optional<std::string_view> offset;
    std::optional<std::string_view> notForwarded;
  };
  bool TakeRecord(const RecordCells& cells);
  bool TakeLineEvent(std::string_view kind, std::int64_t timeUs, const std::string& where);
  // The monitor chunk being gathered from its lines is whole: into the session.
  bool FlushChunk();
  bool Fail(std::string where, std::string message);
  bool AddChunk(Direction direction, std::int64_t timeUs, std::string_view bytes, const std::string& where);
  std::string LineWhere() const { return "line " + std::to_string(lines_); }

  Stage stage_ = Stage::Start;
  std::string pending_;  // bytes not yet a whole block or line
  std::size_t blocks_ = 0;
  std::size_t packets_ = 0;
  std::size_t lines_ = 0;
  // A capture's interfaces, by number: the units of their times in microseconds (or parts of).
  std::vector<std::int64_t> unitsPerSecond_;
  bool sectionSeen_ = false;
  bool formatKnown_ = false;  // of a text file: from its header or first record
  std::string lastRecordKey_;
  std::optional<std::int64_t> lostAtUs_;  // the record of the line lost, until it is back
  // A capture's interfaces, by number: the bytes another side did not take, and lost or back.
  std::vector<std::string> interfaceNames_;
  // The monitor chunk whose lines are being read: its key (time, direction, gap), its bytes so far
  // (all, and those forwarded) and where it began.
  struct Gathering {
    std::string key;
    std::int64_t timeUs = 0;
    Direction direction = Direction::FromScale;
    std::size_t size = 0;
    std::string forwarded;
    std::string where;
  };
  std::optional<Gathering> gathering_;
  RecordedSession session_;
  SessionError error_;
};

// The whole file at once.
std::variant<RecordedSession, SessionError> ReadRecordedSession(std::string_view content);

}  // namespace p05a
