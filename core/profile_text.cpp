// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "core/profile_text.h"

#include <stdexcept>

#include "core/ascii.h"
#include "core/byte_order_mark.h"

namespace p05a {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// One line of the content: its text is [begin, textEnd), its line ending [textEnd, end).
struct Line {
  std::size_t begin = 0;
  std::size_t textEnd = 0;
  std::size_t end = 0;
};

// Walks the lines without copying; a "\r" counts as part of the ending only right before "\n". A
// byte order mark belongs to no line, so the first line's header or key is found behind it.
class LineCursor {
 public:
  explicit LineCursor(std::string_view content)
      : content_(content), pos_(content.size() - WithoutByteOrderMark(content).size()) {}

  bool Next(Line& line) {
    if (pos_ >= content_.size()) return false;
    line.begin = pos_;
    const std::size_t lf = content_.find('\n', pos_);
    if (lf == std::string_view::npos) {
      line.textEnd = line.end = content_.size();
    } else {
      line.textEnd = (lf > pos_ && content_[lf - 1] == '\r') ? lf - 1 : lf;
      line.end = lf + 1;
    }
    pos_ = line.end;
    return true;
  }

  std::string_view Text(const Line& line) const { return content_.substr(line.begin, line.textEnd - line.begin); }

 private:
  std::string_view content_;
  std::size_t pos_;
};

// The section name of a header line, or nullopt when the line is no header.
std::optional<std::string_view> SectionName(std::string_view text) {
  text = Trim(text);
  if (text.empty() || text.front() != '[') return std::nullopt;
  text.remove_prefix(1);
  return Trim(text.substr(0, text.find(']')));
}

// The key of a key line, or nullopt when the line has no "=".
std::optional<std::string_view> KeyName(std::string_view text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return Trim(text.substr(0, eq));
}

std::string_view NewLineOf(std::string_view content) {
  const std::size_t lf = content.find('\n');
  if (lf != std::string_view::npos && lf > 0 && content[lf - 1] == '\r') return "\r\n";
  return "\n";
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Names or values that would not read back as written, or would add lines of their own.
void CheckWritable(std::string_view section, std::string_view key, std::string_view value) {
  if (HasLineBreak(section) || section.find(']') != std::string_view::npos)
    throw std::invalid_argument("profile section name holds a line break or ']'");
  if (HasLineBreak(key) || key.find('=') != std::string_view::npos || (!Trim(key).empty() && Trim(key).front() == '['))
    throw std::invalid_argument("profile key name holds a line break or '=', or starts with '['");
  if (HasLineBreak(value)) throw std::invalid_argument("profile value holds a line break");
}

}  // namespace

std::optional<std::string> FindProfileValue(std::string_view content, std::string_view section, std::string_view key) {
  LineCursor cursor(content);
  Line line;
  bool inSection = false;
  while (cursor.Next(line)) {
    const std::string_view text = cursor.Text(line);
    if (const auto name = SectionName(text)) {
      if (inSection) return std::nullopt;  // only the first matching section counts
      inSection = SameIgnoringCase(*name, Trim(section));
      continue;
    }
    if (!inSection) continue;
    const auto lineKey = KeyName(text);
    if (!lineKey || !SameIgnoringCase(*lineKey, Trim(key))) continue;
    const std::string_view value = Trim(text.substr(text.find('=') + 1));
    return std::string(value.substr(0, MaxProfileValue));
  }
  return std::nullopt;
}

bool HasProfileSection(std::string_view content, std::string_view section) {
  LineCursor cursor(content);
  Line line;
  while (cursor.Next(line))
    if (const auto name = SectionName(cursor.Text(line)); name && SameIgnoringCase(*name, Trim(section))) return true;
  return false;
}

std::string SetProfileValue(std::string_view content, std::string_view section, std::string_view key,
                            std::string_view value) {
  CheckWritable(section, key, value);
  const std::string_view newLine = NewLineOf(content);

  LineCursor cursor(content);
  Line line;
  bool inSection = false;
  bool sectionFound = false;
  Line lastFilled;  // last non-blank line of the section, its header at least
  while (cursor.Next(line)) {
    const std::string_view text = cursor.Text(line);
    if (const auto name = SectionName(text)) {
      if (inSection) break;
      if (SameIgnoringCase(*name, Trim(section))) {
        inSection = sectionFound = true;
        lastFilled = line;
      }
      continue;
    }
    if (!inSection) continue;
    if (!Trim(text).empty()) lastFilled = line;
    const auto lineKey = KeyName(text);
    if (lineKey && SameIgnoringCase(*lineKey, Trim(key))) {
      std::string result;
      result.reserve(content.size() + key.size() + value.size() + 1);
      result.append(content.substr(0, line.begin));
      result.append(key).append("=").append(value);
      result.append(content.substr(line.textEnd));
      return result;
    }
  }

  std::string result;
  result.reserve(content.size() + section.size() + key.size() + value.size() + 8);
  if (sectionFound) {
    result.append(content.substr(0, lastFilled.end));
    if (lastFilled.end == lastFilled.textEnd) result.append(newLine);  // the file's last line had no ending
    result.append(key).append("=").append(value).append(newLine);
    result.append(content.substr(lastFilled.end));
    return result;
  }
  result.append(content);
  // A file that holds only its byte order mark has no last line to end.
  if (!WithoutByteOrderMark(content).empty() && content.back() != '\n') result.append(newLine);
  result.append("[").append(section).append("]").append(newLine);
  result.append(key).append("=").append(value).append(newLine);
  return result;
}

}  // namespace p05a
