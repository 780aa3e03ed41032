// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// What p05a serve says about a scale: its latest reading and the events other software follows
// (a reading that changed, a captured weight, the scale gone and back), with the rule that decides
// when a weight is captured, and each of them as JSON. No Qt here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/clock.h"

namespace p05a {

enum class ReadingState { Waiting, Offline, Stable, Unstable, Negative, Overrange };

// "stable", "offline", ... as the JSON carries it.
std::string_view ReadingStateName(ReadingState state);

struct Reading {
  std::string scale;
  ReadingState state = ReadingState::Waiting;
  std::string field;  // the frame's five characters; empty when offline or waiting
  std::uint64_t seq = 0;
  WallTime time;          // of the frame, or of the change to offline or waiting
  std::int64_t atNs = 0;  // the same moment on the monotonic clock, for its age

  bool Online() const { return state != ReadingState::Offline && state != ReadingState::Waiting; }
  // The weight, for a stable one only.
  std::optional<std::int32_t> Weight() const;
};

// The reading for a frame's field that is a weight or one of the three states; none for any other.
std::optional<Reading> ReadingOfField(std::string_view field);

enum class EventKind { Reading, Captured, Offline, Online };
std::string_view EventName(EventKind kind);

struct ScaleEvent {
  EventKind kind;
  Reading reading;
  // A reading the same as the last one (state and field): news for who waits for the next frame,
  // not for the streams.
  bool repeated = false;
};

// {"scale": ..., "state": ..., "field": ..., "weight": ..., "seq": N, "time": ..., "age_ms": N},
// its age taken at nowNs on the monotonic clock.
std::string ReadingJson(const Reading& reading, std::int64_t nowNs);
// {"event": ..., "reading": {...}}
std::string EventJson(const ScaleEvent& event, std::int64_t nowNs);
// {"error": message}
std::string ErrorJson(std::string_view message);

// The capture rule: count stable weights above zero in a row that stay within band digits of
// each other; at count of them the weight is captured, once. The next capture needs zero, another
// state, or a weight outside the band around the captured one first.
class CaptureRule {
 public:
  CaptureRule(std::int32_t count, std::int32_t band) : count_(count), band_(band) {}
  // Takes the scale's next reading; true when it captures a weight.
  bool Take(const Reading& reading);

 private:
  std::int32_t count_;
  std::int32_t band_;
  std::int32_t run_ = 0;
  std::int32_t runMin_ = 0;
  std::int32_t runMax_ = 0;
  bool armed_ = true;
  std::int32_t captured_ = 0;
};

}  // namespace p05a
