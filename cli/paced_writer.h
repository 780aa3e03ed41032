// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Bytes sent at the time the line would carry them: one byte each character time, so a reader
// sees a frame arrive as slowly as a real scale sends it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/clock.h"

namespace p05a {

class PacedWriter {
 public:
  // Writes bytes to the line; false when the line took none (dropped or failed).
  using Write = std::function<bool(std::string_view bytes)>;
  // A frame's bytes, made when it starts to go out so it carries the weight of that moment; none
  // when there is nothing to send then (no weight, a silence), and the frame is let go.
  using MakeFrame = std::function<std::optional<std::string>()>;
  // A frame or raw bytes that went out whole.
  using Sent = std::function<void(const std::string& bytes, const char* why, bool frame)>;
  // Nothing left to send: all went out, or the line dropped the rest.
  using Idle = std::function<void()>;

  PacedWriter(Clock& clock, Write write, MakeFrame makeFrame, Sent sent, Idle idle);
  PacedWriter(const PacedWriter&) = delete;
  PacedWriter& operator=(const PacedWriter&) = delete;

  // From now on each byte takes characterNs on the line; until then nothing is paced.
  void Start(std::int64_t characterNs);
  bool Pacing() const { return characterNs_ > 0; }
  // The line's character time changed (its far end set it): bytes still due keep their times.
  void Retime(std::int64_t characterNs) {
    if (Pacing()) characterNs_ = characterNs;
  }
  // Raw bytes wait behind what is on the line. A frame (bytes made by MakeFrame) never waits
  // behind another frame: the one waiting already carries the weight of the moment it starts.
  void Add(std::string bytes, const char* why, bool frame);
  // A hang-up: what was on the line and what waited never go out, and are not said to have.
  void Drop();
  // Paced bytes still to go.
  bool Busy() const { return !queue_.empty(); }

 private:
  void Next();

  struct Outgoing {
    std::string bytes;
    const char* why;
    bool frame;
  };
  Clock& clock_;
  Write write_;
  MakeFrame makeFrame_;
  Sent sent_;
  Idle idle_;
  // The front is on the line, done_ of its bytes gone; the rest wait behind it.
  std::deque<Outgoing> queue_;
  std::size_t done_ = 0;
  std::int64_t characterNs_ = 0;
  std::int64_t nextDueNs_ = 0;  // when the next byte is due on the line, on the clock
  std::unique_ptr<Timer> timer_;
};

}  // namespace p05a
