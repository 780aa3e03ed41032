// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// One scale read for p05a serve, as p05a read reads it: polled with ENQ (or left to stream), its
// frames parsed strictly, its line opened again every second after a loss. Its reading is
// "waiting" from each opening to the first frame, "offline" while the line is lost or silent, and
// never the last weight meanwhile. Events go to one listener, at once, on the line's own turn: a
// listener that is slow is the listener's to bound. No Qt here.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "cli/clock.h"
#include "cli/line.h"
#include "protocol/frame_parser.h"
#include "serve/reading.h"
#include "serve/serve_config.h"

namespace p05a {

struct ScaleCounters {
  std::uint64_t frames = 0;     // frames that parsed
  std::uint64_t badFrames = 0;  // frames that did not (wrong length, unterminated, not a weight)
  std::uint64_t captured = 0;
  std::uint64_t reconnects = 0;  // times the line came back after a loss
  std::uint64_t offline = 0;     // times the scale went offline
};

class ScaleReader {
 public:
  using Listener = std::function<void(const ScaleEvent& event)>;
  ScaleReader(ScaleConfig config, Line& line, Clock& clock, Listener listener);

  // Call once the line is open, or waited for (the line's WaitForFirstOpen has been asked).
  void Start();

  const ScaleConfig& Config() const { return config_; }
  // The reading now: offline once the scale has been silent for its silent-after, even if the
  // timer that says so has not had its turn yet (a busy loop never serves an old weight).
  Reading Current() const;
  const ScaleCounters& Counters() const { return counters_; }
  std::int32_t SilentAfterMs() const { return silentAfterMs_; }

 private:
  void Opened();
  void Lost();
  void Silent();
  // Silent for silent-after, whether or not the timer has said so yet.
  bool Overdue() const;
  void Request();
  void OnData(std::string_view bytes);
  void TakeFrame(const FrameRecord& record);
  // Makes the reading current and tells the listener, as kind.
  void Emit(EventKind kind, Reading reading, bool repeated = false);
  Reading Stamped(ReadingState state) const;

  ScaleConfig config_;
  Line& line_;
  Clock& clock_;
  Listener listener_;
  std::int32_t silentAfterMs_;
  FrameParser parser_;
  std::vector<FrameRecord> records_;
  CaptureRule capture_;
  Reading current_;
  ScaleCounters counters_;
  std::unique_ptr<Timer> requestEvery_;
  std::unique_ptr<Timer> silence_;
};

}  // namespace p05a
