// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "desktop/win1252.h"

#include <array>

namespace p05a {
namespace {

// 80h..9Fh; the five unassigned bytes keep their C1 code points, as Windows maps them.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// Converts between Windows-1252 bytes and QString one unit at a time, so both sides have the same
// length. Bytes outside 80h..9Fh equal their code points; that block goes through kHigh, by index
// one way and by search the other. No two kHigh entries are equal, so bytes turned into text come
// back unchanged.
QString FromWin1252(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char c : bytes) {
    // char may be signed: without the cast, byte 80h would be -128 and miss the table.
    const auto byte = static_cast<unsigned char>(c);
    text.append(QChar(byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t{byte}));
  }
  return text;
}

std::string ToWin1252(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar ch : text) {
    const char16_t code = ch.unicode();
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
      bytes.push_back(static_cast<char>(code));
      continue;
    }
    char out = '?';
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
      // The index gives the byte: U+20AC is entry 0 and becomes 80h, while U+0080 has no entry and
      // stays "?".
      if (kHigh[i] == code) out = static_cast<char>(0x80 + i);
    }
    bytes.push_back(out);
  }
  return bytes;
}

}  // namespace p05a
