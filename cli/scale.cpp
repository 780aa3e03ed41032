// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/scale.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "cli/port_session.h"
#include "cli/record_format.h"
#include "cli/standard_input.h"
#include "protocol/weight_frame.h"

namespace p05a {

Scale::Scale(PortSession& session, ScaleOptions options, QObject* parent)
    : QObject(parent), session_(session), options_(std::move(options)) {
  every_.setTimerType(Qt::PreciseTimer);
  connect(&every_, &QTimer::timeout, this, [this] { Send("interval"); });
  hold_.setSingleShot(true);
  hold_.setTimerType(Qt::PreciseTimer);
  connect(&hold_, &QTimer::timeout, this, &Scale::PlayStep);
  silence_.setSingleShot(true);
  silence_.setTimerType(Qt::PreciseTimer);
  paceTimer_.setSingleShot(true);
  paceTimer_.setTimerType(Qt::PreciseTimer);
  connect(&paceTimer_, &QTimer::timeout, this, &Scale::PaceNext);
  session_.Driver().OnReceiveData = [this](CommPortDriver*, const char* data, std::uint32_t size) {
    OnData(data, size);
  };
}

void Scale::Start() {
  if (options_.pace) {
    characterNs_ = CharacterNanoseconds(options_.line.settings);
    clock_.start();
  }
  if (options_.everyMs > 0) every_.start(options_.everyMs);
  if (options_.weight) {
    SetWeight(*options_.weight);
    InputEnded();
  } else if (options_.script) {
    PlayStep();
  } else {
    input_ = new StandardInput(this);
    connect(input_, &StandardInput::Arrived, this, &Scale::ReadInput);
    connect(input_, &StandardInput::Ended, this, [this] {
      if (session_.Finished()) return;
      // A last line without its line end still counts.
      if (!inputLine_.empty()) TakeInputLine(inputLine_);
      InputEnded();
    });
    input_->Start();
  }
}

void Scale::OnData(const char* data, std::uint32_t size) {
  if (!options_.onRequest) return;
  for (std::size_t n = requests_.Feed(std::string_view(data, size)); n > 0 && !session_.Finished(); --n) {
    // A silent scale hears requests and lets them go.
    if (silence_.isActive()) continue;
    if (options_.answerDelayMs > 0) {
      QTimer::singleShot(options_.answerDelayMs, Qt::PreciseTimer, this, &Scale::Answer);
    } else {
      Answer();
    }
  }
}

void Scale::Answer() {
  if (silence_.isActive()) return;
  if (weight_) {
    Send("request");
  } else {
    PrintError(QStringLiteral("request left unanswered: no weight yet"));
  }
}

void Scale::SetWeight(const std::string& weight) {
  weight_ = weight;
  if (!KeepsRunning()) Send("new-weight");
}

void Scale::Send(const char* why) {
  if (!weight_) return;
  const std::string frame = BuildWeightFrame(*weight_);
  Emit(frame, std::string_view(frame).substr(1, frame.size() - 2), why);
}

void Scale::Emit(const std::string& bytes, std::string_view shown, const char* why) {
  if (session_.Finished() || silence_.isActive() || session_.LineDown()) return;
  if (characterNs_ == 0) {
    if (session_.Send(bytes)) PrintLine(FormatSentLine(TimeStamp(), shown, why));
    return;
  }
  PrintLine(FormatSentLine(TimeStamp(), shown, why));
  const bool idle = paced_.empty();
  paced_ += bytes;
  if (idle) {
    nextDueNs_ = std::max<std::int64_t>(nextDueNs_, clock_.nsecsElapsed());
    PaceNext();
  }
}

// One byte when it is due, then a timer for the next. The timer wakes within a millisecond of the
// due time; the rest is slept, so the bytes keep the line's own rhythm.
void Scale::PaceNext() {
  while (!paced_.empty()) {
    const std::int64_t wait = nextDueNs_ - clock_.nsecsElapsed();
    if (wait > 1'000'000) {
      paceTimer_.start(static_cast<int>(wait / 1'000'000));
      return;
    }
    if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    if (session_.LineDown() || !session_.Send(paced_.substr(0, 1))) {
      paced_.clear();
      return;
    }
    paced_.erase(0, 1);
    nextDueNs_ += characterNs_;
  }
}

void Scale::Apply(const ScriptStep& step) {
  switch (step.kind) {
    case StepKind::Weight:
      SetWeight(step.text);
      break;
    case StepKind::Raw:
      Emit(step.text, step.text, "raw");
      break;
    case StepKind::Silent:
      silence_.start(step.holdMs);
      break;
    case StepKind::Hangup:
      paced_.clear();
      session_.Hangup(step.holdMs);
      break;
  }
}

void Scale::PlayStep() {
  // A scripted silence lasts exactly its step.
  silence_.stop();
  const WeightScript& script = *options_.script;
  if (step_ == script.size()) {
    if (!options_.loop) return InputEnded();
    step_ = 0;
  }
  const ScriptStep& step = script[step_++];
  Apply(step);
  if (!session_.Finished()) hold_.start(step.holdMs);
}

void Scale::ReadInput(const QByteArray& bytes) {
  if (session_.Finished()) return;
  for (const char c : bytes) {
    if (c != '\n') {
      // A step line is short: of a longer one only the start is kept, and the rest counted.
      if (inputLine_.size() < 4096) inputLine_.push_back(c);
      else ++inputLineCut_;
      continue;
    }
    TakeInputLine(inputLine_);
    inputLine_.clear();
    inputLineCut_ = 0;
    if (session_.Finished()) return;
  }
}

void Scale::TakeInputLine(std::string_view line) {
  if (inputLineNumber_ == 0) line = WithoutByteOrderMark(line);
  const auto parsed = ParseWeightLine(line, ++inputLineNumber_, options_.hangupAllowed, inputLineCut_);
  if (const auto* error = std::get_if<ScriptError>(&parsed)) {
    PrintError(QStringLiteral("standard input:%1: %2 (line skipped)")
                   .arg(error->line)
                   .arg(QString::fromStdString(error->message)));
  } else if (const auto* step = std::get_if<ScriptStep>(&parsed)) {
    Apply(*step);
  }
}

void Scale::InputEnded() {
  if (!KeepsRunning()) session_.Finish(kExitOk);
}

}  // namespace p05a
