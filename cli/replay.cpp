// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/replay.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cli/options.h"
#include "cli/record_format.h"

namespace p05a {
namespace {

// What a due hang-up is called among the chunks due.
constexpr const char* kHangupWhy = "hangup";

}  // namespace

ReplayPlan PlanAnswers(const RecordedSession& session) {
  ReplayPlan plan;
  RequestRecogniser requests;
  if (session.chunks.empty()) return plan;
  const std::int64_t startUs = session.chunks.front().timeUs;
  std::int64_t requestUs = startUs;
  std::size_t hangup = 0;
  // A hang-up belongs where it fell: before any request, or in the answer of the request before it.
  const auto hangupsUntil = [&](std::int64_t us) {
    for (; hangup < session.hangups.size() && session.hangups[hangup].timeUs <= us; ++hangup) {
      const std::int64_t atUs = session.hangups[hangup].timeUs;
      if (plan.answerStarts.empty())
        plan.unprompted.push_back({std::max<std::int64_t>(atUs - startUs, 0), hangup | kHangupSend});
      else plan.answerSends.push_back({atUs - requestUs, hangup | kHangupSend});
    }
  };
  for (std::size_t i = 0; i < session.chunks.size(); ++i) {
    const RecordedChunk& chunk = session.chunks[i];
    hangupsUntil(chunk.timeUs);
    if (chunk.direction == Direction::ToScale) {
      // Requests in one chunk: the scale's bytes after it answer the last; the others got nothing.
      for (std::size_t n = requests.Feed(session.Bytes(chunk)); n > 0; --n)
        plan.answerStarts.push_back(plan.answerSends.size());
      requestUs = chunk.timeUs;
      continue;
    }
    if (plan.answerStarts.empty()) {
      plan.unprompted.push_back({chunk.timeUs - startUs, i});
    } else {
      plan.answerSends.push_back({chunk.timeUs - requestUs, i});
    }
  }
  hangupsUntil(std::numeric_limits<std::int64_t>::max());
  return plan;
}

Replay::Replay(Line& line, Clock& clock, Printer& printer, const RecordedSession& session, ReplaySettings settings)
    : line_(line),
      clock_(clock),
      printer_(printer),
      session_(session),
      settings_(settings),
      plan_(PlanAnswers(session)),
      timer_(clock.MakeTimer(false, TimerPrecision::Precise, [this] { Fire(); })) {
  timing_ = settings_.timing.value_or(plan_.Answers() > 0 ? ReplayTiming::Answering : ReplayTiming::Recorded);
  for (std::size_t i = session_.chunks.size(); i-- > 0;) {
    if (session_.chunks[i].direction == Direction::FromScale) {
      lastFrameChunk_ = i;
      break;
    }
  }
  line_.OnReceived([this](std::string_view bytes) { OnData(bytes); });
}

std::int64_t Replay::ScaledNs(std::int64_t us) const {
  // A session may span centuries as its file tells them: far moments are put off, never wrapped.
  constexpr double kFarthestNs = 1e18;
  return static_cast<std::int64_t>(
      std::clamp(std::round(static_cast<double>(us) * 1000.0 / settings_.speed), 0.0, kFarthestNs));
}

void Replay::Start() {
  if (timing_ == ReplayTiming::Recorded) {
    // The session's first moment is when a reader first has the line: what went out before
    // would reach nobody.
    if (line_.WhenTakenUp([this] { StartRecorded(); })) return;
    StartRecorded();
    return;
  }
  Schedule(plan_.unprompted, false);
  Arm();
}

void Replay::StartRecorded() {
  if (line_.Finished()) return;
  passStartNs_ = clock_.Nanoseconds();
  ScheduleRecorded();
  Arm();
}

void Replay::ScheduleRecorded() {
  while (nextRecorded_ < session_.chunks.size() && session_.chunks[nextRecorded_].direction != Direction::FromScale)
    ++nextRecorded_;
}

void Replay::Schedule(std::span<const ReplayPlan::Send> sends, bool fromRequest) {
  const std::int64_t now = clock_.Nanoseconds();
  const char* kind = fromRequest ? "answer" : "unprompted";
  if (sends.empty()) return;
  const bool delayed = fromRequest && settings_.answerDelayMs > 0;
  const std::int64_t baseUs = sends.front().offsetUs;
  for (const ReplayPlan::Send& send : sends) {
    std::int64_t dueNs =
        delayed ? now + std::int64_t{settings_.answerDelayMs} * 1'000'000 + ScaledNs(send.offsetUs - baseUs)
                : now + ScaledNs(send.offsetUs);
    if (fromRequest) dueNs = AfterEarlierAnswers(dueNs);
    due_.emplace(dueNs, std::pair(send.chunk, (send.chunk & kHangupSend) ? kHangupWhy : kind));
  }
}

std::int64_t Replay::AfterEarlierAnswers(std::int64_t dueNs) {
  // A scale answers in the order it was asked: an answer that was quicker at the site than the
  // one before it still waits for that one (two requests in one write, a late timer, a stopped
  // process). Sends due at one moment keep the order they were scheduled in.
  lastAnswerDueNs_ = std::max(dueNs, lastAnswerDueNs_);
  return lastAnswerDueNs_;
}

void Replay::Arm() {
  if (line_.Finished()) return;
  std::int64_t next = std::numeric_limits<std::int64_t>::max();
  if (!due_.empty()) next = due_.begin()->first;
  if (timing_ == ReplayTiming::Recorded && nextRecorded_ < session_.chunks.size()) {
    const std::int64_t offsetUs = session_.chunks[nextRecorded_].timeUs - StartUs();
    next = std::min(next, passStartNs_ + ScaledNs(offsetUs));
  }
  if (timing_ == ReplayTiming::Recorded && nextHangup_ < session_.hangups.size())
    next = std::min(next, passStartNs_ + ScaledNs(session_.hangups[nextHangup_].timeUs - StartUs()));
  if (next == std::numeric_limits<std::int64_t>::max()) {
    timer_->Stop();
    return EndIfPlayedOut();
  }
  const std::int64_t waitNs = next - clock_.Nanoseconds();
  // The timer keeps whole milliseconds; the rest is waited when it fires.
  timer_->Start(waitNs > 0 ? static_cast<int>(std::min<std::int64_t>(waitNs / 1'000'000, 1 << 30)) : 0);
}

void Replay::Fire() {
  if (line_.Finished()) return;
  for (;;) {
    std::int64_t next = std::numeric_limits<std::int64_t>::max();
    bool recorded = false;
    if (!due_.empty()) next = due_.begin()->first;
    if (timing_ == ReplayTiming::Recorded && nextRecorded_ < session_.chunks.size()) {
      const std::int64_t offsetUs = session_.chunks[nextRecorded_].timeUs - StartUs();
      const std::int64_t at = passStartNs_ + ScaledNs(offsetUs);
      if (at < next) {
        next = at;
        recorded = true;
      }
    }
    bool hangup = false;
    if (timing_ == ReplayTiming::Recorded && nextHangup_ < session_.hangups.size()) {
      const std::int64_t at = passStartNs_ + ScaledNs(session_.hangups[nextHangup_].timeUs - StartUs());
      if (at < next) {
        next = at;
        hangup = true;
        recorded = false;
      }
    }
    if (next == std::numeric_limits<std::int64_t>::max()) break;
    const std::int64_t waitNs = next - clock_.Nanoseconds();
    if (waitNs >= 1'000'000) break;
    if (waitNs > 0) clock_.Sleep(waitNs);
    if (hangup) {
      Hangup(session_.hangups[nextHangup_++]);
    } else if (recorded) {
      SendChunk(nextRecorded_++, "recorded");
      ScheduleRecorded();
      if (nextRecorded_ == session_.chunks.size() && settings_.loop) {
        // The next pass begins where this one ended.
        passStartNs_ = next;
        nextRecorded_ = 0;
        nextHangup_ = 0;
        ScheduleRecorded();
      }
    } else {
      const auto [chunk, why] = due_.begin()->second;
      due_.erase(due_.begin());
      if (why == kHangupWhy) Hangup(session_.hangups[chunk & ~kHangupSend]);
      else SendChunk(chunk, why);
    }
    if (line_.Finished()) return;
  }
  Arm();
}

void Replay::Hangup(const RecordedHangup& hangup) {
  if (!settings_.hangupAllowed) {
    if (!saidNoHangup_)
      printer_.Error("the session's line was lost and back; this line cannot be dropped, so it stays");
    saidNoHangup_ = true;
    return;
  }
  const std::int64_t ms = std::max<std::int64_t>(ScaledNs(hangup.durationUs) / 1'000'000, 1);
  line_.Hangup(static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max())));
}

void Replay::SendChunk(std::size_t chunk, const char* why) {
  if (line_.Finished() || line_.LineDown()) return;
  const std::string_view bytes = session_.Bytes(session_.chunks[chunk]);
  if (line_.Send(bytes)) printer_.Line(FormatSentLine(FormatTimeStamp(clock_.Wall()), bytes, why));
}

void Replay::OnData(std::string_view bytes) {
  if (timing_ != ReplayTiming::Answering) return;
  for (std::size_t n = requests_.Feed(bytes); n > 0 && !line_.Finished(); --n) AnswerRequest();
}

void Replay::AnswerRequest() {
  if (nextAnswer_ >= plan_.Answers()) {
    if (settings_.loop) {
      nextAnswer_ = 0;
    } else if (settings_.hold) {
      if (lastFrameChunk_) {
        const std::int64_t delayNs = std::int64_t{settings_.answerDelayMs} * 1'000'000;
        due_.emplace(AfterEarlierAnswers(clock_.Nanoseconds() + delayNs), std::pair(*lastFrameChunk_, "hold"));
        Arm();
      }
      return;
    } else {
      // What is still due goes out first.
      if (!saidPlayedOut_)
        printer_.Error("a request came that the session has no answer for: the session is played out");
      saidPlayedOut_ = true;
      return EndIfPlayedOut();
    }
  }
  Schedule(plan_.Answer(nextAnswer_++), true);
  Arm();
}

void Replay::EndIfPlayedOut() {
  if (line_.Finished() || settings_.loop || !due_.empty()) return;
  if (timing_ == ReplayTiming::Recorded) {
    if (nextRecorded_ >= session_.chunks.size() && nextHangup_ >= session_.hangups.size())
      line_.FinishOnceTaken(kExitOk);
    return;
  }
  if (!settings_.hold && nextAnswer_ >= plan_.Answers()) line_.FinishOnceTaken(kExitOk);
}

}  // namespace p05a
