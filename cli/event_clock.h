// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The program's clock: Qt's monotonic clock, the local wall time, and timers on the event loop.
#include <QElapsedTimer>
#include <QObject>

#include "cli/clock.h"

namespace p05a {

class EventClock final : public Clock {
 public:
  EventClock();
  std::int64_t Nanoseconds() const override { return elapsed_.nsecsElapsed(); }
  WallTime Wall() const override;
  std::int64_t WallMicroseconds() const override;
  std::unique_ptr<Timer> MakeTimer(bool repeating, TimerPrecision precision, std::function<void()> fired) override;
  void After(int milliseconds, std::function<void()> done) override;
  void Sleep(std::int64_t nanoseconds) override;

 private:
  QElapsedTimer elapsed_;
  // What After waits for goes with the clock.
  QObject pending_;
};

}  // namespace p05a
