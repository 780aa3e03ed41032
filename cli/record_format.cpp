// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/record_format.h"

#include <cstdlib>

#include "cli/time_stamp.h"
#include "protocol/reception.h"
#include "protocol/words.h"

namespace p05a {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHex(std::string& out, unsigned char byte) {
  out += "\\x";
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

// InterpretWeight's words are Windows-1252 text; the ones it has are Latin-1 as well.
std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

bool HasMeaning(const FrameRecord& record) {
  return record.kind == RecordKind::Frame || record.kind == RecordKind::OddFrame;
}

// The columns every format shares, already formatted. A line event has no field; only a frame
// has a meaning.
struct Columns {
  std::string_view kind;
  std::optional<std::string> field;
  std::optional<std::string> meaning;
  bool weight;
  std::string hex;
};

// One column's value: missing (JSON null, an empty csv cell), a string (quoted in JSON), or a bare
// JSON value. Free text is quoted in csv as well, where it may hold a comma.
struct Cell {
  std::optional<std::string> value;
  bool string = true;
  bool freeText = false;
};

// csv's columns and jsonl's keys, in their order: the header comes from here as well, so it
// cannot drift from the records.
struct Column {
  std::string_view name;
  Cell (*cell)(const RecordStamp&, const Columns&);
};

constexpr Column kColumns[] = {
    {"time", [](const RecordStamp& s, const Columns&) { return Cell{std::string(s.time)}; }},
    {"kind", [](const RecordStamp&, const Columns& c) { return Cell{std::string(c.kind)}; }},
    // An empty field, not a missing one, in JSON as in csv.
    {"field",
     [](const RecordStamp&, const Columns& c) {
       return Cell{c.field.value_or(""), true, true};
     }},
    {"meaning",
     [](const RecordStamp&, const Columns& c) {
       return Cell{c.meaning, true, true};
     }},
    {"weight",
     [](const RecordStamp&, const Columns& c) {
       return Cell{c.weight ? "true" : "false", false};
     }},
    {"hex", [](const RecordStamp&, const Columns& c) { return Cell{c.hex}; }},
    {"since_request_ms",
     [](const RecordStamp& s, const Columns&) {
       return Cell{s.sinceRequestMs ? std::optional(std::to_string(*s.sinceRequestMs)) : std::nullopt, false};
     }},
};

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string chains.
std::string Line(RecordFormat format, const RecordStamp& stamp, const Columns& c) {
  std::string line;
  auto add = [&line](std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts) line.append(part);
  };
  switch (format) {
    case RecordFormat::Text:
      add({stamp.time, " ", c.kind});
      if (c.field) add({" \"", *c.field, "\""});
      if (c.meaning) add({" ", *c.meaning});
      break;
    case RecordFormat::Csv:
      for (const Column& column : kColumns) {
        const Cell cell = column.cell(stamp, c);
        if (&column != kColumns) line.push_back(',');
        line.append(cell.freeText ? CsvString(cell.value.value_or("")) : cell.value.value_or(""));
      }
      break;
    case RecordFormat::Jsonl:
      line.push_back('{');
      for (const Column& column : kColumns) {
        const Cell cell = column.cell(stamp, c);
        if (&column != kColumns) line.push_back(',');
        add({JsonString(column.name), ":"});
        line.append(!cell.value ? std::string("null") : cell.string ? JsonString(*cell.value) : *cell.value);
      }
      line.push_back('}');
      break;
  }
  return line;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string CsvString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

std::string HexBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  }
  return out;
}

std::string EscapeBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte > 0x20 && byte < 0x7F && c != '"') {
      out.push_back(c);
    } else {
      AppendHex(out, byte);
    }
  }
  return out;
}

bool IsWeightRecord(const FrameRecord& record) {
  return record.kind == RecordKind::Frame && IsWeightField(record.field());
}

std::string RecordMeaning(const FrameRecord& record) {
  if (!HasMeaning(record)) return {};
  const std::string_view field = record.field();
  const std::string meaning = InterpretWeight(field);
  return meaning == field ? EscapeBytes(field) : Latin1ToUtf8(meaning);
}

std::string FormatRecord(RecordFormat format, const RecordStamp& stamp, const FrameRecord& record) {
  Columns columns{RecordKindName(record.kind), EscapeBytes(record.field()), std::nullopt, IsWeightRecord(record),
                  HexBytes(record.bytes)};
  if (HasMeaning(record)) columns.meaning = RecordMeaning(record);
  return Line(format, stamp, columns);
}

std::string FormatLineEvent(RecordFormat format, const RecordStamp& stamp, std::string_view kind) {
  return Line(format, stamp, Columns{kind, std::nullopt, std::nullopt, false, {}});
}

std::string CsvHeader() {
  std::string header;
  for (const Column& column : kColumns) {
    if (!header.empty()) header.push_back(',');
    header.append(column.name);
  }
  return header;
}

std::string FormatSentLine(std::string_view time, std::string_view field, std::string_view why) {
  return std::string(time) + " " + EscapeBytes(field) + " " + std::string(why);
}

std::string FormatTimeStamp(const WallTime& wall) {
  return FormatTimeStamp(wall.msSinceEpoch * 1000, wall.utcOffsetSeconds, TimeDigits::Milliseconds);
}

}  // namespace p05a
