// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/paced_writer.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace p05a {

PacedWriter::PacedWriter(Clock& clock, Write write, MakeFrame makeFrame, Sent sent, Idle idle)
    : clock_(clock),
      write_(std::move(write)),
      makeFrame_(std::move(makeFrame)),
      sent_(std::move(sent)),
      idle_(std::move(idle)),
      timer_(clock.MakeTimer(false, TimerPrecision::Precise, [this] { Next(); })) {}

void PacedWriter::Start(std::int64_t characterNs) {
  characterNs_ = characterNs;
  nextDueNs_ = clock_.Nanoseconds();
}

void PacedWriter::Add(std::string bytes, const char* why, bool frame) {
  const auto waiting = queue_.empty() ? queue_.end() : std::next(queue_.begin());
  if (frame && std::any_of(waiting, queue_.end(), [](const Outgoing& out) { return out.frame; })) return;
  const bool idle = queue_.empty();
  queue_.push_back({std::move(bytes), why, frame});
  if (idle) {
    done_ = 0;
    nextDueNs_ = std::max<std::int64_t>(nextDueNs_, clock_.Nanoseconds());
    Next();
  }
}

void PacedWriter::Drop() {
  queue_.clear();
  done_ = 0;
}

// One byte when it is due, then a timer for the next. The timer wakes within a millisecond of the
// due time; the rest is slept, so the bytes keep the line's own rhythm.
void PacedWriter::Next() {
  while (!queue_.empty()) {
    Outgoing& out = queue_.front();
    if (out.frame && done_ == 0) {
      std::optional<std::string> frame = makeFrame_();
      if (!frame) {
        queue_.pop_front();
        continue;
      }
      out.bytes = std::move(*frame);
    }
    const std::int64_t wait = nextDueNs_ - clock_.Nanoseconds();
    if (wait > 1'000'000) {
      timer_->Start(static_cast<int>(wait / 1'000'000));
      return;
    }
    if (wait > 0) clock_.Sleep(wait);
    // What a dropped line cut never went out, and is not said to have.
    if (!write_(std::string_view(out.bytes).substr(done_, 1))) {
      Drop();
      break;
    }
    nextDueNs_ += characterNs_;
    if (++done_ < out.bytes.size()) continue;
    sent_(out.bytes, out.why, out.frame);
    queue_.pop_front();
    done_ = 0;
  }
  idle_();
}

}  // namespace p05a
