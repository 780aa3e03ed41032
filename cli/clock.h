// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The time the commands keep: a monotonic clock for what they measure, the wall time their records
// carry, and timers. The program's clock runs on the event loop (cli/event_clock.h); a test's is
// moved by hand, so the commands' timing is checked without waiting. No Qt here.
#include <cstdint>
#include <functional>
#include <memory>

namespace p05a {

// A moment of the wall clock: milliseconds since 1970 (UTC) and the local offset from UTC.
struct WallTime {
  std::int64_t msSinceEpoch = 0;
  int utcOffsetSeconds = 0;
};

// A precise timer keeps to the millisecond; a coarse one may wake a little early or late, as the
// system likes, for waits nobody measures.
enum class TimerPrecision { Precise, Coarse };

class Timer {
 public:
  virtual ~Timer() = default;
  // (Re)starts: fires once after milliseconds, or every milliseconds if made repeating.
  virtual void Start(int milliseconds) = 0;
  virtual void Stop() = 0;
  virtual bool Active() const = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic: only differences mean anything.
  virtual std::int64_t Nanoseconds() const = 0;
  virtual WallTime Wall() const = 0;
  // The wall clock in microseconds since 1970 (UTC), for records finer than Wall's.
  virtual std::int64_t WallMicroseconds() const = 0;
  // A timer that calls fired on the event loop; it never fires once destroyed.
  virtual std::unique_ptr<Timer> MakeTimer(bool repeating, TimerPrecision precision, std::function<void()> fired) = 0;
  // Calls done once after milliseconds, precisely; what is still due when the clock goes is dropped.
  virtual void After(int milliseconds, std::function<void()> done) = 0;
  // Waits the last part of a millisecond that a timer cannot keep.
  virtual void Sleep(std::int64_t nanoseconds) = 0;
};

}  // namespace p05a
