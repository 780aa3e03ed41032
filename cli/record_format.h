// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The lines p05a prints: one per record that read parses, one per frame that scale sends.
// No Qt here; the caller passes the time stamp already formatted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/clock.h"
#include "protocol/frame_parser.h"

namespace p05a {

enum class RecordFormat { Text, Csv, Jsonl };

// Every byte visible and the result free of blanks, quotes and commas' surprises: bytes 21h to
// 7Eh stand for themselves except the backslash ("\\") and the double quote ("\x22"); every
// other byte is "\xHH".
std::string EscapeBytes(std::string_view bytes);

// The bytes as two upper-case hex digits each, nothing between them.
std::string HexBytes(std::string_view bytes);
// A text as one quoted JSON string or csv cell. The texts put there are escaped bytes or UTF-8
// words: in JSON only the backslash and the quote need care, in csv only the quote.
std::string JsonString(std::string_view text);
std::string CsvString(std::string_view text);

// The weight flag of the records: a frame whose field is five digits or a weight state.
bool IsWeightRecord(const FrameRecord& record);
// What a frame means in Pesolente's words (InterpretWeight), in UTF-8; an ordinary field is its
// own escaped characters. Empty for bytes outside a frame and unterminated frames.
std::string RecordMeaning(const FrameRecord& record);

// What a record line carries beside the record's bytes.
struct RecordStamp {
  // Local time with the offset from UTC, so the moment is unambiguous.
  std::string_view time;
  // Since the request the record answers: the oldest one still waiting (a scale answers in
  // order), else the last the reader wrote; none when it wrote none.
  std::optional<std::int64_t> sinceRequestMs;
};

// text:  TIME KIND "FIELD" MEANING
// csv:   TIME,KIND,"FIELD","MEANING",WEIGHT,HEX,SINCE_REQUEST_MS        (header line: CsvHeader)
// jsonl: {"time":..,"kind":..,"field":..,"meaning":..,"weight":..,"hex":..,"since_request_ms":..}
// MEANING is empty (null) outside frames; WEIGHT is true when the field is five digits or a
// weight state; HEX is the record's bytes as they arrived, STX and ETX included; the time since
// the last request is empty (null) when there was none.
std::string FormatRecord(RecordFormat format, const RecordStamp& stamp, const FrameRecord& record);
// csv's header line: the column names, which are jsonl's keys, in the records' order.
std::string CsvHeader();
// A line event with no bytes of its own (the line lost, the line back), in the same columns.
std::string FormatLineEvent(RecordFormat format, const RecordStamp& stamp, std::string_view kind);

// The time of a printed line: the local time, ISO 8601 with milliseconds and the offset from UTC
// ("2026-12-16T15:46:00.331-03:00"), so that a line means one moment anywhere.
std::string FormatTimeStamp(const WallTime& wall);

// scale: TIME FIELD WHY
std::string FormatSentLine(std::string_view time, std::string_view field, std::string_view why);

}  // namespace p05a
