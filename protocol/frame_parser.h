// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Strict frame parser for the command-line reader: bytes in, in any chunking, records out. Unlike
// the windows' reception path it never joins or cleans anything: every byte that arrives ends up
// in exactly one record, in order, so a log shows what was on the line.
//
// Rules:
// - STX, any bytes but STX and ETX, ETX is a frame: kind Frame when the field between them is
//   five bytes long, OddFrame otherwise (STX ETX included, field empty).
// - Bytes before an STX that are not inside a frame (noise, CR LF, a lone ETX) are one Outside
//   record, reported when the next STX arrives.
// - An STX inside a frame starts a new frame; the bytes of the earlier one (its STX included) are
//   reported as an Unterminated record.
// - A record never holds more than kMaxRecordBytes bytes: a longer run outside a frame is reported
//   in pieces, and a frame without ETX by then is reported as Unterminated.
// - Finish() reports what is still pending at the end (Outside or Unterminated) and starts over.
// So the records depend only on the bytes, never on how they were split into reads.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/words.h"

namespace p05a {

// A weight frame is 7 bytes; anything near this long is not one.
inline constexpr std::size_t kMaxRecordBytes = 256;

enum class RecordKind {
  Frame,         // STX, five bytes, ETX
  OddFrame,      // STX, a field of another length, ETX
  Unterminated,  // STX and what followed, ended by another STX, the length limit or the end
  Outside,       // bytes outside any frame
};

struct FrameRecord {
  RecordKind kind;
  // The record's bytes exactly as they arrived, STX and ETX included.
  std::string bytes;
  // Between STX and ETX for Frame and OddFrame; after STX for Unterminated; all for Outside.
  std::string_view field() const;
  bool operator==(const FrameRecord&) const = default;
};

const char* RecordKindName(RecordKind kind);

class FrameParser {
 public:
  // Appends to out the records that these bytes complete.
  void Feed(std::string_view bytes, std::vector<FrameRecord>& out);
  // The pending bytes as their own record, if any; the parser is then empty.
  std::optional<FrameRecord> Finish();
  std::size_t PendingBytes() const { return pending_.size(); }

 private:
  void Emit(RecordKind kind, std::vector<FrameRecord>& out);

  std::string pending_;
  bool inFrame_ = false;
};

}  // namespace p05a
