// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/weighing.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "protocol/weight_frame.h"
#include "protocol/words.h"

namespace p05a {
namespace {

// A number from 0 to count - 1, each as likely: raw draws past the last whole multiple of count
// are drawn again, so no value is favoured.
std::uint32_t Uniform(std::mt19937& engine, std::uint32_t count) {
  const std::uint64_t range = std::uint64_t{std::mt19937::max()} + 1;
  const std::uint64_t limit = range - range % count;
  for (;;) {
    const std::uint64_t raw = engine();
    if (raw < limit) return static_cast<std::uint32_t>(raw % count);
  }
}

constexpr std::int64_t kMostReading = 99'999;

}  // namespace

std::string Weighing::Fresh(const std::string& weight) {
  if (wobble_ == 0 || StateOf(weight)) return BuildWeightFrame(weight);
  std::int64_t reading = 0;
  std::from_chars(weight.data(), weight.data() + weight.size(), reading);
  const std::int64_t off = std::int64_t{Uniform(engine_, 2 * wobble_ + 1)} - wobble_;
  // A reading wobbles within what five digits show.
  reading = std::clamp<std::int64_t>(reading + off, 0, kMostReading);
  std::string field = std::to_string(reading);
  return BuildWeightFrame(std::string(kFieldLength - field.size(), '0') + field);
}

std::string Weighing::Frame(const std::string& weight) {
  std::string frame = Fresh(weight);
  if (stale_ > 0) {
    --stale_;
    // The buffer holds the newest frame sent that is not the one of this moment; with nothing
    // older sent, there is nothing stale to send.
    if (!newest_.empty() && newest_ != frame) return newest_;
    if (!older_.empty()) return older_;
  }
  if (frame != newest_) {
    older_ = std::move(newest_);
    newest_ = frame;
  }
  return frame;
}

}  // namespace p05a
