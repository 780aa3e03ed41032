// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// A clock that moves only when the test moves it: Advance fires the timers that fall due, in time
// order, each at the moment it was due, so a command's timing is checked to the nanosecond and
// without waiting. A sleep moves the time on without firing anything, as a real one blocks.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "cli/clock.h"

namespace p05a::test {

class FakeClock final : public Clock {
 public:
  // The wall clock reads start at time 0: by default 2026-12-16T15:46:00.000-03:00.
  explicit FakeClock(WallTime start = {1'797'446'760'000, -3 * 3600}) : start_(start) {}

  std::int64_t Nanoseconds() const override { return nowNs_; }
  WallTime Wall() const override { return {start_.msSinceEpoch + nowNs_ / 1'000'000, start_.utcOffsetSeconds}; }
  std::int64_t WallMicroseconds() const override { return start_.msSinceEpoch * 1000 + nowNs_ / 1000; }
  std::int64_t Milliseconds() const { return nowNs_ / 1'000'000; }

  std::unique_ptr<Timer> MakeTimer(bool repeating, TimerPrecision, std::function<void()> fired) override {
    const std::uint64_t id = ++ids_;
    entries_[id] = Entry{0, 0, 0, repeating, false, false, std::move(fired)};
    return std::make_unique<FakeTimer>(*this, id);
  }
  void After(int milliseconds, std::function<void()> done) override {
    const std::uint64_t id = ++ids_;
    entries_[id] = Entry{DueIn(milliseconds), ++order_, 0, false, true, true, std::move(done)};
  }
  void Sleep(std::int64_t nanoseconds) override {
    nowNs_ += nanoseconds;
    sleptNs_ += nanoseconds;
  }
  std::int64_t SleptNanoseconds() const { return sleptNs_; }

  // Moves the time on by milliseconds (0: fires what is due now, and what that starts for now).
  void Advance(std::int64_t milliseconds) { AdvanceTo(nowNs_ + milliseconds * 1'000'000); }
  void AdvanceTo(std::int64_t ns) {
    for (;;) {
      auto next = entries_.end();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        const Entry& e = it->second;
        if (!e.active || e.dueNs > ns) continue;
        if (next == entries_.end() || std::pair(e.dueNs, e.order) < std::pair(next->second.dueNs, next->second.order))
          next = it;
      }
      if (next == entries_.end()) break;
      Entry& e = next->second;
      nowNs_ = std::max(nowNs_, e.dueNs);
      std::function<void()> fired = e.fired;
      if (e.once) {
        entries_.erase(next);
      } else if (e.repeating) {
        // As a repeating timer keeps its rhythm; an interval of 0 fires once per advance.
        e.dueNs += std::max<std::int64_t>(e.intervalMs, 1) * 1'000'000;
        e.order = ++order_;
      } else {
        e.active = false;
      }
      fired();
    }
    nowNs_ = std::max(nowNs_, ns);
  }

 private:
  struct Entry {
    std::int64_t dueNs;
    std::uint64_t order;  // of the starts: timers due at one moment fire in the order they were started
    std::int64_t intervalMs;
    bool repeating;
    bool active;
    bool once;  // After's: gone once fired
    std::function<void()> fired;
  };

  class FakeTimer final : public Timer {
   public:
    FakeTimer(FakeClock& clock, std::uint64_t id) : clock_(clock), id_(id) {}
    ~FakeTimer() override { clock_.entries_.erase(id_); }
    void Start(int milliseconds) override {
      Entry& e = clock_.entries_.at(id_);
      e.dueNs = clock_.DueIn(milliseconds);
      e.order = ++clock_.order_;
      e.intervalMs = milliseconds;
      e.active = true;
    }
    void Stop() override { clock_.entries_.at(id_).active = false; }
    bool Active() const override { return clock_.entries_.at(id_).active; }

   private:
    FakeClock& clock_;
    std::uint64_t id_;
  };

  std::int64_t DueIn(int milliseconds) const { return nowNs_ + std::int64_t{milliseconds} * 1'000'000; }

  WallTime start_;
  std::int64_t nowNs_ = 0;
  std::int64_t sleptNs_ = 0;
  std::uint64_t ids_ = 0;
  std::uint64_t order_ = 0;
  std::map<std::uint64_t, Entry> entries_;
};

}  // namespace p05a::test
