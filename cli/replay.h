// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// p05a scale --replay: plays the scale's side of a recorded session. Answering, each request the
// software makes gets what the scale sent after the matching request of the session, chunk by
// chunk, each after its recorded delay from that request; what the scale sent before the first
// request goes out at its offset from the start. As recorded, every chunk the scale sent goes out at
// its offset from the session's start, whatever the software does. Either way the line drops where
// the session's did (the line lost and back in the records), if the line can. No Qt here.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cli/clock.h"
#include "cli/line.h"
#include "cli/recorded_session.h"
#include "protocol/request_recogniser.h"

namespace p05a {

enum class ReplayTiming { Answering, Recorded };

struct ReplaySettings {
  // None: answering when the session holds requests, else as recorded.
  std::optional<ReplayTiming> timing;
  double speed = 1.0;              // recorded delays are divided by it
  std::int32_t answerDelayMs = 0;  // > 0: each answer begins this long after its request
  bool hold = false;               // past the session's answers, answer with its last frame
  bool loop = false;               // play the session again once it is played out
  bool hangupAllowed = false;      // the line can be dropped as the session's was
};

// Marks a send that drops the line (the session's hang-up of that number) rather than a chunk:
// hang-ups stay in their place among the chunks without making every send larger.
inline constexpr std::size_t kHangupSend = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);

// How a session is answered: what goes out before any request, and each request's answer.
// The answers lie end to end in one list, so a session of a million requests costs no more than
// its chunks.
struct ReplayPlan {
  struct Send {
    std::int64_t offsetUs;  // from the start, or from the answer's request
    std::size_t chunk;      // in the session; with kHangupSend, a hang-up of the session instead
  };
  std::vector<Send> unprompted;
  std::vector<Send> answerSends;
  std::vector<std::size_t> answerStarts;  // one per request of the session: its first send
  std::size_t Answers() const { return answerStarts.size(); }
  // The answer to request k (from 0), maybe empty.
  std::span<const Send> Answer(std::size_t k) const {
    const std::size_t end = k + 1 < answerStarts.size() ? answerStarts[k + 1] : answerSends.size();
    return std::span<const Send>(answerSends).subspan(answerStarts[k], end - answerStarts[k]);
  }
};
ReplayPlan PlanAnswers(const RecordedSession& session);

class Replay {
 public:
  Replay(Line& line, Clock& clock, Printer& printer, const RecordedSession& session, ReplaySettings settings);
  // Call once the port is open, from the event loop.
  void Start();
  ReplayTiming Timing() const { return timing_; }

 private:
  void OnData(std::string_view bytes);
  void AnswerRequest();
  // Each send at its offset (scaled) from now.
  void Schedule(std::span<const ReplayPlan::Send> sends, bool fromRequest);
  // As recorded: the pass begins now.
  void StartRecorded();
  void ScheduleRecorded();
  // The moment an answer's send is due, never before the sends of earlier answers.
  std::int64_t AfterEarlierAnswers(std::int64_t dueNs);
  void Arm();
  void Fire();
  void SendChunk(std::size_t chunk, const char* why);
  void Hangup(const RecordedHangup& hangup);
  // The session's first moment: offsets as recorded count from it.
  std::int64_t StartUs() const { return session_.chunks.front().timeUs; }
  void EndIfPlayedOut();
  // A recorded offset in microseconds as nanoseconds at the speed asked for.
  std::int64_t ScaledNs(std::int64_t us) const;

  Line& line_;
  Clock& clock_;
  Printer& printer_;
  const RecordedSession& session_;
  ReplaySettings settings_;
  ReplayTiming timing_;
  ReplayPlan plan_;
  RequestRecogniser requests_;
  std::size_t nextAnswer_ = 0;
  // Chunks due, by their moment on the clock (ns); chunks due at one moment keep their order.
  std::multimap<std::int64_t, std::pair<std::size_t, const char*>> due_;
  // The latest moment an answer's send was scheduled for.
  std::int64_t lastAnswerDueNs_ = 0;
  // As recorded: the next chunk of the session, and when its pass began on the clock.
  std::size_t nextRecorded_ = 0;
  std::size_t nextHangup_ = 0;
  bool saidNoHangup_ = false;
  std::int64_t passStartNs_ = 0;
  std::optional<std::size_t> lastFrameChunk_;  // for --hold
  bool saidPlayedOut_ = false;
  std::unique_ptr<Timer> timer_;
};

}  // namespace p05a
