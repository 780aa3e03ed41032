// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/event_clock.h"

#include <QDateTime>
#include <QTimer>
#include <chrono>
#include <thread>

#include "cli/time_stamp.h"

namespace p05a {
namespace {

// Drives the program's clock from Qt: monotonic time counts from the clock's construction, wall
// time comes from the system clock, and callbacks run from the event loop, so none fires while
// that loop is blocked.
class EventTimer final : public Timer {
 public:
  EventTimer(bool repeating, TimerPrecision precision, std::function<void()> fired) {
    timer_.setSingleShot(!repeating);
    timer_.setTimerType(precision == TimerPrecision::Precise ? Qt::PreciseTimer : Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(fired));
  }
  void Start(int milliseconds) override { timer_.start(milliseconds); }
  void Stop() override { timer_.stop(); }
  bool Active() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};

}  // namespace

EventClock::EventClock() { elapsed_.start(); }

WallTime EventClock::Wall() const {
  const QDateTime now = QDateTime::currentDateTime();
  // Both values come from one QDateTime, so the offset belongs to that same instant even when
  // daylight saving changes.
  return {now.toMSecsSinceEpoch(), now.offsetFromUtc()};
}

std::int64_t EventClock::WallMicroseconds() const { return NowMicroseconds(); }

std::unique_ptr<Timer> EventClock::MakeTimer(bool repeating, TimerPrecision precision, std::function<void()> fired) {
  return std::make_unique<EventTimer>(repeating, precision, std::move(fired));
}

void EventClock::After(int milliseconds, std::function<void()> done) {
  // pending_ is the callback's context: once the clock is destroyed, a callback still waiting is
  // dropped.
  QTimer::singleShot(milliseconds, Qt::PreciseTimer, &pending_, std::move(done));
}

// Blocks the calling thread, event loop included.
void EventClock::Sleep(std::int64_t nanoseconds) { std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds)); }

}  // namespace p05a
