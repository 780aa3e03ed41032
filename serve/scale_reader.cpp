// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "serve/scale_reader.h"

#include "protocol/words.h"

namespace p05a {

ScaleReader::ScaleReader(ScaleConfig config, Line& line, Clock& clock, Listener listener)
    : config_(std::move(config)),
      line_(line),
      clock_(clock),
      listener_(std::move(listener)),
      silentAfterMs_(SilentAfterOf(config_)),
      capture_(config_.stable, config_.band),
      requestEvery_(clock.MakeTimer(true, TimerPrecision::Precise, [this] { Request(); })),
      silence_(clock.MakeTimer(false, TimerPrecision::Coarse, [this] { Silent(); })) {
  current_ = Stamped(ReadingState::Waiting);
  line_.OnReceived([this](std::string_view bytes) { OnData(bytes); });
  line_.StayOnLoss([this] { Lost(); },
                   [this] {
                     ++counters_.reconnects;
                     Opened();
                   });
  line_.WaitForFirstOpen([this] { Opened(); });
}

Reading ScaleReader::Stamped(ReadingState state) const {
  Reading reading;
  reading.scale = config_.id;
  reading.state = state;
  reading.seq = current_.seq;
  reading.time = clock_.Wall();
  reading.atNs = clock_.Nanoseconds();
  return reading;
}

bool ScaleReader::Overdue() const {
  return current_.state != ReadingState::Offline &&
         clock_.Nanoseconds() - current_.atNs >= std::int64_t{silentAfterMs_} * 1'000'000;
}

Reading ScaleReader::Current() const { return Overdue() ? Stamped(ReadingState::Offline) : current_; }

void ScaleReader::Start() {
  // A line not there yet is offline until it opens; an open one waits for its first frame.
  if (!line_.EverOpened() || line_.LineDown()) {
    Emit(EventKind::Offline, Stamped(ReadingState::Offline));
    return;
  }
  Opened();
}

void ScaleReader::Opened() {
  parser_ = FrameParser();
  Emit(EventKind::Reading, Stamped(ReadingState::Waiting));
  silence_->Start(silentAfterMs_);
  if (!config_.request) return;
  Request();
  requestEvery_->Start(config_.requestEveryMs);
}

void ScaleReader::Lost() {
  requestEvery_->Stop();
  silence_->Stop();
  // What was pending can no longer become a frame: the line it came on is gone.
  if (auto rest = parser_.Finish(); rest && rest->kind != RecordKind::Outside) ++counters_.badFrames;
  Emit(EventKind::Offline, Stamped(ReadingState::Offline));
}

void ScaleReader::Silent() {
  if (current_.state == ReadingState::Offline) return;
  Emit(EventKind::Offline, Stamped(ReadingState::Offline));
}

void ScaleReader::Request() { line_.Send(kRequestText); }

void ScaleReader::OnData(std::string_view bytes) {
  // A frame after a silence its timer has not yet told of comes after the scale was gone.
  if (Overdue()) Silent();
  records_.clear();
  parser_.Feed(bytes, records_);
  for (const FrameRecord& record : records_) TakeFrame(record);
}

void ScaleReader::TakeFrame(const FrameRecord& record) {
  if (record.kind == RecordKind::Outside) return;
  std::optional<Reading> reading;
  if (record.kind == RecordKind::Frame) reading = ReadingOfField(record.field());
  if (!reading) {
    ++counters_.badFrames;
    return;
  }
  ++counters_.frames;
  silence_->Start(silentAfterMs_);
  reading->scale = config_.id;
  reading->seq = current_.seq + 1;
  reading->time = clock_.Wall();
  reading->atNs = clock_.Nanoseconds();
  const bool cameOnline = !current_.Online();
  const bool changed = cameOnline || reading->field != current_.field;
  const bool captured = capture_.Take(*reading);
  Emit(cameOnline ? EventKind::Online : EventKind::Reading, *reading, !changed);
  if (captured) {
    ++counters_.captured;
    Emit(EventKind::Captured, *reading);
  }
}

void ScaleReader::Emit(EventKind kind, Reading reading, bool repeated) {
  if (kind == EventKind::Offline) {
    ++counters_.offline;
    // Nothing read before the loss counts towards a capture after it.
    capture_.Take(reading);
  }
  current_ = std::move(reading);
  if (listener_) listener_({kind, current_, repeated});
}

}  // namespace p05a
