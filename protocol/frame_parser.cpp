// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "protocol/frame_parser.h"

namespace p05a {

// The view points into this record's bytes and is valid only while they are. The cuts rely on what
// FrameParser emits: frames have at least STX and ETX, so the shortest gives an empty field, and
// an Unterminated record starts with its STX.
std::string_view FrameRecord::field() const {
  const std::string_view all = bytes;
  switch (kind) {
    case RecordKind::Frame:
    case RecordKind::OddFrame:
      return all.substr(1, all.size() - 2);
    case RecordKind::Unterminated:
      return all.substr(1);
    case RecordKind::Outside:
      break;
  }
  return all;
}

const char* RecordKindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::Frame:
      return "frame";
    case RecordKind::OddFrame:
      return "odd-frame";
    case RecordKind::Unterminated:
      return "unterminated";
    case RecordKind::Outside:
      return "outside";
  }
  return "?";
}

// Leaves inFrame_ alone; callers read it to choose the kind and then set it themselves.
void FrameParser::Emit(RecordKind kind, std::vector<FrameRecord>& out) {
  out.push_back(FrameRecord{kind, std::move(pending_)});
  // A moved-from string has an unspecified value, so it is emptied explicitly before the next
  // record.
  pending_.clear();
}

void FrameParser::Feed(std::string_view bytes, std::vector<FrameRecord>& out) {
  for (const char c : bytes) {
    if (c == kStx) {
      if (!pending_.empty()) Emit(inFrame_ ? RecordKind::Unterminated : RecordKind::Outside, out);
      pending_.push_back(c);
      inFrame_ = true;
      continue;
    }
    pending_.push_back(c);
    // Tested before the length limit, so an ETX arriving as byte 256 still closes the frame as
    // OddFrame.
    if (inFrame_ && c == kEtx) {
      Emit(pending_.size() == kFieldLength + 2 ? RecordKind::Frame : RecordKind::OddFrame, out);
      inFrame_ = false;
    } else if (pending_.size() == kMaxRecordBytes) {
      Emit(inFrame_ ? RecordKind::Unterminated : RecordKind::Outside, out);
      // After a cut, the rest of an overlong frame counts as Outside, its late ETX included, until
      // another STX arrives.
      inFrame_ = false;
    }
  }
}

std::optional<FrameRecord> FrameParser::Finish() {
  if (pending_.empty()) return std::nullopt;
  FrameRecord record{inFrame_ ? RecordKind::Unterminated : RecordKind::Outside, std::move(pending_)};
  pending_.clear();
  inFrame_ = false;
  return record;
}

}  // namespace p05a
