// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/scale.h"

#include "cli/record_format.h"
#include "cli/standard_input.h"
#include "protocol/weight_frame.h"
#include "protocol/words.h"

namespace p05a {
namespace {

// What the log shows of bytes sent: a frame's field, or raw bytes as they are.
std::string Shown(const std::string& bytes, bool frame) { return frame ? bytes.substr(1, bytes.size() - 2) : bytes; }

}  // namespace

Scale::Scale(Line& line, Clock& clock, Printer& printer, ScaleOptions options, QObject* parent)
    : QObject(parent),
      line_(line),
      clock_(clock),
      printer_(printer),
      options_(std::move(options)),
      // A scale sends no faster than its line carries: an interval that falls while the line is
      // still busy is skipped, never queued.
      every_(clock.MakeTimer(true, TimerPrecision::Precise,
                             [this] {
                               if (!LineBusy()) Send("interval");
                             })),
      hold_(clock.MakeTimer(false, TimerPrecision::Precise, [this] { EndHold(); })),
      silence_(clock.MakeTimer(false, TimerPrecision::Precise, [] {})),
      paced_(
          clock, [this](std::string_view bytes) { return !line_.LineDown() && line_.Send(bytes); },
          // A silence begun while the frame waited keeps it back.
          [this]() -> std::optional<std::string> {
            if (!weight_ || silence_->Active()) return std::nullopt;
            return weighing_.Frame(*weight_);
          },
          [this](const std::string& bytes, const char* why, bool frame) {
            Sent(bytes, why, frame, line_.PeerPresent());
          },
          [this] {
            if (finishWhenSent_) line_.FinishOnceTaken(kExitOk);
          }) {
  line_.OnReceived([this](std::string_view bytes) { OnData(bytes); });
  line_.OnFinish([this] {
    if (toNobody_ == 0) return;
    printer_.Error(std::to_string(toNobody_) + (toNobody_ == 1 ? " send" : " sends") +
                   " went to nobody: no client or reader was on " + line_.Name() + " (not logged as sent)");
  });
  // An RFC 2217 client set the line: it is paced at the client's rate and framing from then on.
  line_.OnCharacterTimeChanged([this](std::int64_t characterNs) { paced_.Retime(characterNs); });
}

void Scale::Start() {
  if (options_.pace) paced_.Start(line_.CharacterNanoseconds());
  if (options_.everyMs > 0) every_->Start(options_.everyMs);
  if (options_.weight) {
    SetWeight(*options_.weight);
    InputEnded();
  } else if (options_.script) {
    PlayStep();
  } else {
    input_ = new StandardInput(this);
    connect(input_, &StandardInput::Arrived, this, &Scale::ReadInput);
    connect(input_, &StandardInput::Ended, this, [this] {
      if (line_.Finished()) return;
      // A last line without its line end still counts.
      if (!inputLine_.empty()) TakeInputLine(inputLine_);
      inputLine_.clear();
      inputEnded_ = true;
      if (!hold_->Active()) PlayStep();
    });
    input_->Start();
  }
}

void Scale::OnData(std::string_view bytes) {
  if (!options_.onRequest) return;
  for (std::size_t n = requests_.Feed(bytes); n > 0 && !line_.Finished(); --n) {
    // A silent scale hears requests and lets them go.
    if (silence_->Active()) continue;
    if (options_.answerDelayMs > 0) {
      clock_.After(options_.answerDelayMs, [this] { Answer(); });
    } else {
      Answer();
    }
  }
}

void Scale::Answer() {
  if (silence_->Active()) return;
  if (weight_) {
    Send("request");
  } else {
    printer_.Error("request left unanswered: no weight yet");
  }
}

void Scale::SetWeight(const std::string& weight) {
  weight_ = weight;
  if (!KeepsRunning()) Send("new-weight");
}

void Scale::Send(const char* why) {
  if (!weight_) return;
  // A paced frame is made when it starts to go out.
  if (paced_.Pacing()) return Emit({}, why, true);
  Emit(weighing_.Frame(*weight_), why, true);
}

void Scale::Emit(std::string bytes, const char* why, bool frame) {
  if (line_.Finished() || silence_->Active() || line_.LineDown()) return;
  if (paced_.Pacing()) return paced_.Add(std::move(bytes), why, frame);
  // A line of our own with nobody on it carries nothing: what goes then is not sent to anyone.
  const bool someoneThere = line_.PeerPresent();
  if (line_.Send(bytes)) Sent(bytes, why, frame, someoneThere && line_.PeerPresent());
}

void Scale::Sent(const std::string& bytes, const char* why, bool frame, bool someoneThere) {
  if (!someoneThere) {
    ++toNobody_;
    return;
  }
  printer_.Line(FormatSentLine(FormatTimeStamp(clock_.Wall()), Shown(bytes, frame), why));
}

bool Scale::LineBusy() { return paced_.Busy() || line_.BytesNotYetSent() > 0; }

void Scale::Apply(const ScriptStep& step) {
  switch (step.kind) {
    case StepKind::Weight:
      SetWeight(step.text);
      break;
    case StepKind::Raw:
      Emit(step.text, "raw", false);
      break;
    case StepKind::Silent:
      silence_->Start(step.holdMs);
      break;
    case StepKind::Hangup:
      paced_.Drop();
      line_.Hangup(step.holdMs);
      break;
    case StepKind::Place:
      SetWeight(std::string(FieldOf(WeightState::Unstable)));
      weightAfterHold_ = step.text;
      break;
    case StepKind::Remove:
      SetWeight(std::string(FieldOf(WeightState::Unstable)));
      weightAfterHold_ = std::string(kFieldLength, '0');
      break;
    case StepKind::Rebound:
      SetWeight(std::string(FieldOf(WeightState::Negative)));
      break;
    case StepKind::Flash:
      SetWeight(step.text);
      weightAfterHold_ = std::string(FieldOf(WeightState::Unstable));
      break;
    case StepKind::Wobble:
      weighing_.Wobble(step.amount);
      break;
    case StepKind::Stale:
      weighing_.Stale(step.amount);
      break;
    case StepKind::Seed:
      weighing_.Seed(step.amount);
      break;
  }
}

void Scale::EndHold() {
  if (weightAfterHold_) {
    std::string weight = std::move(*weightAfterHold_);
    weightAfterHold_.reset();
    SetWeight(weight);
    if (line_.Finished()) return;
  }
  PlayStep();
}

void Scale::PlayStep() {
  // A silence lasts exactly its step.
  silence_->Stop();
  if (options_.script) {
    const WeightScript& script = *options_.script;
    if (step_ == script.size()) {
      if (!options_.loop) return InputEnded();
      step_ = 0;
    }
    return Play(script[step_++]);
  }
  if (inputSteps_.empty()) {
    // The next line read plays at once; the end of the input ends the scale.
    if (inputEnded_) InputEnded();
    return;
  }
  const ScriptStep step = std::move(inputSteps_.front());
  inputSteps_.pop_front();
  Play(step);
}

void Scale::Play(const ScriptStep& step) {
  Apply(step);
  if (!line_.Finished()) hold_->Start(step.holdMs);
}

void Scale::ReadInput(const QByteArray& bytes) {
  if (line_.Finished()) return;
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
    if (line_.Finished()) return;
  }
}

void Scale::TakeInputLine(std::string_view line) {
  if (inputLineNumber_ == 0) line = WithoutByteOrderMark(line);
  const auto parsed = ParseWeightLine(line, ++inputLineNumber_, options_.hangupAllowed, inputLineCut_);
  if (const auto* error = std::get_if<ScriptError>(&parsed)) {
    printer_.Error("standard input:" + std::to_string(error->line) + ": " + error->message + " (line skipped)");
  } else if (const auto* step = std::get_if<ScriptStep>(&parsed)) {
    // Each line in turn, once the step before it has ended.
    inputSteps_.push_back(*step);
    if (!hold_->Active()) PlayStep();
  }
}

void Scale::InputEnded() {
  if (KeepsRunning()) return;
  // The last step is over once what it sent has gone out.
  if (paced_.Busy()) {
    finishWhenSent_ = true;
    return;
  }
  line_.FinishOnceTaken(kExitOk);
}

}  // namespace p05a
