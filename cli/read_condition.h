// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/frame_parser.h"

namespace p05a {

// The conditions that end a read, fed one record at a time. No Qt here.
class ReadCondition {
 public:
  // count 0 and stable 0: not asked; until: the zero-filled field.
  ReadCondition(std::int32_t count, std::optional<std::string> until, std::int32_t stable);
  // True once the record meets a condition that was asked for.
  bool Take(const FrameRecord& record);
  // At the time-out: whether the read counts as done, and if not, what was missing.
  bool DoneAtTimeout() const;
  std::string Missing() const;

 private:
  std::int32_t count_;
  std::optional<std::string> until_;
  std::int32_t stable_;
  std::int32_t weights_ = 0;
  std::int32_t frames_ = 0;
  std::string runDigits_;
  std::int32_t run_ = 0;
};

}  // namespace p05a
