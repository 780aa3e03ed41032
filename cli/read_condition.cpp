// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/read_condition.h"

#include "protocol/words.h"

namespace p05a {

ReadCondition::ReadCondition(std::int32_t count, std::optional<std::string> until, std::int32_t stable)
    : count_(count), until_(std::move(until)), stable_(stable) {}

bool ReadCondition::Take(const FrameRecord& record) {
  if (record.kind != RecordKind::Frame) return false;
  ++frames_;
  const std::string_view field = record.field();
  // Only weights count: a five-character field of anything else is shown, never counted.
  if (!IsWeightField(field)) return false;
  ++weights_;
  if (StateOf(field)) {
    run_ = 0;
    runDigits_.clear();
  } else if (field == runDigits_) {
    ++run_;
  } else {
    runDigits_ = field;
    run_ = 1;
  }
  return (count_ > 0 && weights_ >= count_) || (until_ && field == *until_) || (stable_ > 0 && run_ >= stable_);
}

bool ReadCondition::DoneAtTimeout() const {
  // With no condition asked, any frame will do.
  return count_ == 0 && !until_ && stable_ == 0 && frames_ > 0;
}

std::string ReadCondition::Missing() const {
  if (until_) return "no frame with the weight " + *until_ + " arrived";
  if (stable_ > 0) return "no " + std::to_string(stable_) + " equal weights in a row arrived";
  if (count_ > 0) return std::to_string(weights_) + " of " + std::to_string(count_) + " weights arrived";
  return "no frame arrived";
}

}  // namespace p05a
