// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "serve/reading.h"

#include <algorithm>
#include <cstdlib>

#include "cli/record_format.h"
#include "cli/time_stamp.h"
#include "core/integer.h"
#include "protocol/words.h"

namespace p05a {

std::string_view ReadingStateName(ReadingState state) {
  switch (state) {
    case ReadingState::Waiting:
      return "waiting";
    case ReadingState::Offline:
      return "offline";
    case ReadingState::Stable:
      return "stable";
    case ReadingState::Unstable:
      return "unstable";
    case ReadingState::Negative:
      return "negative";
    case ReadingState::Overrange:
      return "overrange";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new state is not handled.
  return "offline";
}

std::string_view EventName(EventKind kind) {
  switch (kind) {
    case EventKind::Reading:
      return "reading";
    case EventKind::Captured:
      return "captured";
    case EventKind::Offline:
      return "offline";
    case EventKind::Online:
      return "online";
  }
  return "reading";
}

std::optional<std::int32_t> Reading::Weight() const {
  // An unstable, negative or overrange reading has a field but no weight, so it can never be
  // captured.
  if (state != ReadingState::Stable) return std::nullopt;
  return TryStrToInt(field);
}

// Fills in only field and state. The caller adds scale, seq and both times, as
// ScaleReader::TakeFrame does.
std::optional<Reading> ReadingOfField(std::string_view field) {
  if (!IsWeightField(field)) return std::nullopt;
  Reading reading;
  reading.field = std::string(field);
  // Holds unless StateOf finds one of the three state words below.
  reading.state = ReadingState::Stable;
  if (const auto state = StateOf(field)) {
    switch (*state) {
      case WeightState::Unstable:
        reading.state = ReadingState::Unstable;
        break;
      case WeightState::Negative:
        reading.state = ReadingState::Negative;
        break;
      case WeightState::AboveRange:
        reading.state = ReadingState::Overrange;
        break;
    }
  }
  return reading;
}

std::string ReadingJson(const Reading& reading, std::int64_t nowNs) {
  const bool hasField = reading.Online();
  const auto weight = reading.Weight();
  // Whole milliseconds, cut off: 345.9 ms gives 345. A nowNs before the reading's own moment gives
  // 0, not a negative age.
  const std::int64_t ageMs = std::max<std::int64_t>(0, (nowNs - reading.atNs) / 1'000'000);
  std::string json = "{\"scale\": " + JsonString(reading.scale);
  json += ", \"state\": " + JsonString(ReadingStateName(reading.state));
  json += ", \"field\": " + (hasField ? JsonString(reading.field) : std::string("null"));
  json += ", \"weight\": " + (weight ? std::to_string(*weight) : std::string("null"));
  json += ", \"seq\": " + std::to_string(reading.seq);
  json += ", \"time\": " + JsonString(FormatTimeStamp(reading.time.msSinceEpoch * 1000, reading.time.utcOffsetSeconds,
                                                      TimeDigits::Milliseconds));
  // The closing brace must stay the last character: MqttPublisher::Pump inserts its "run" member
  // just before it.
  json += ", \"age_ms\": " + std::to_string(ageMs) + "}";
  return json;
}

std::string EventJson(const ScaleEvent& event, std::int64_t nowNs) {
  return "{\"event\": " + JsonString(EventName(event.kind)) + ", \"reading\": " + ReadingJson(event.reading, nowNs) +
         "}";
}

std::string ErrorJson(std::string_view message) { return "{\"error\": " + JsonString(message) + "}"; }

// With count 3 and band 2, the weights 500, 501, 502 capture 502. Another 502 captures nothing, as
// the rule is no longer armed. 505 is 3 away from 502, so it arms the rule again and starts a new
// run, and two more like it capture 505.
bool CaptureRule::Take(const Reading& reading) {
  const auto weight = reading.Weight();
  if (!weight || *weight == 0) {
    run_ = 0;
    armed_ = true;
    return false;
  }
  if (!armed_ && std::abs(*weight - captured_) > band_) armed_ = true;
  // Measures the spread of the whole run, not the step from the last weight: 500, 502, 504 with
  // band 2 spans 4, so the run starts over at 504.
  if (run_ > 0 && std::max(runMax_, *weight) - std::min(runMin_, *weight) > band_) run_ = 0;
  if (run_ == 0) runMin_ = runMax_ = *weight;
  ++run_;
  runMin_ = std::min(runMin_, *weight);
  runMax_ = std::max(runMax_, *weight);
  // The run goes on counting while unarmed, so a load left on the scale is captured once.
  if (!armed_ || run_ < count_) return false;
  armed_ = false;
  captured_ = *weight;
  return true;
}

}  // namespace p05a
