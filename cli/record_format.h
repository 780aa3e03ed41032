// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The lines p05a prints: one per record that read parses, one per frame that scale sends.
// No Qt here; the caller passes the time stamp already formatted.
#include <string>
#include <string_view>

#include "protocol/frame_parser.h"

namespace p05a {

enum class RecordFormat { Text, Csv, Jsonl };

// Every byte visible and the result free of blanks, quotes and commas' surprises: bytes 21h to
// 7Eh stand for themselves except the backslash ("\\") and the double quote ("\x22"); every
// other byte is "\xHH".
std::string EscapeBytes(std::string_view bytes);

// What a frame means in Pesolente's words (InterpretWeight), in UTF-8; an ordinary field is its
// own escaped characters. Empty for bytes outside a frame and unterminated frames.
std::string RecordMeaning(const FrameRecord& record);

// text:  TIME KIND "FIELD" MEANING
// csv:   TIME,KIND,"FIELD","MEANING"        (no header line)
// jsonl: {"time":..,"kind":..,"field":..,"meaning":..}   (meaning null outside frames)
std::string FormatRecord(RecordFormat format, std::string_view time, const FrameRecord& record);

// scale: TIME FIELD WHY
std::string FormatSentLine(std::string_view time, std::string_view field, std::string_view why);

}  // namespace p05a
