// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/scale.h"

#include "cli/port_session.h"
#include "cli/record_format.h"
#include "cli/standard_input.h"
#include "protocol/weight_frame.h"

namespace p05a {
namespace {

// What the log shows of bytes sent: a frame's field, or raw bytes as they are.
std::string Shown(const std::string& bytes, bool frame) { return frame ? bytes.substr(1, bytes.size() - 2) : bytes; }

}  // namespace

Scale::Scale(PortSession& session, ScaleOptions options, QObject* parent)
    : QObject(parent),
      session_(session),
      options_(std::move(options)),
      paced_([this](std::string_view bytes) { return !session_.LineDown() && session_.Send(bytes); },
             // A silence begun while the frame waited keeps it back.
             [this]() -> std::optional<std::string> {
               if (!weight_ || silence_.isActive()) return std::nullopt;
               return BuildWeightFrame(*weight_);
             },
             [](const std::string& bytes, const char* why, bool frame) {
               PrintLine(FormatSentLine(TimeStamp(), Shown(bytes, frame), why));
             },
             [this] {
               if (finishWhenSent_) session_.Finish(kExitOk);
             }) {
  every_.setTimerType(Qt::PreciseTimer);
  // A scale sends no faster than its line carries: an interval that falls while the line is
  // still busy is skipped, never queued.
  connect(&every_, &QTimer::timeout, this, [this] {
    if (!LineBusy()) Send("interval");
  });
  hold_.setSingleShot(true);
  hold_.setTimerType(Qt::PreciseTimer);
  connect(&hold_, &QTimer::timeout, this, &Scale::PlayStep);
  silence_.setSingleShot(true);
  silence_.setTimerType(Qt::PreciseTimer);
  session_.Driver().OnReceiveData = [this](CommPortDriver*, const char* data, std::uint32_t size) {
    OnData(data, size);
  };
  // An RFC 2217 client set the line: it is paced at the client's rate and framing.
  connect(&session_.Driver(), &CommPortDriver::FarEndSettings, this,
          [this](const SerialSettings& settings) { paced_.Retime(CharacterNanoseconds(settings)); });
}

void Scale::Start() {
  if (options_.pace) paced_.Start(CharacterNanoseconds(options_.line.settings));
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
      inputLine_.clear();
      inputEnded_ = true;
      if (!hold_.isActive()) PlayStep();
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
  // A paced frame is made when it starts to go out.
  if (paced_.Pacing()) return Emit({}, why, true);
  Emit(BuildWeightFrame(*weight_), why, true);
}

void Scale::Emit(std::string bytes, const char* why, bool frame) {
  if (session_.Finished() || silence_.isActive() || session_.LineDown()) return;
  if (paced_.Pacing()) return paced_.Add(std::move(bytes), why, frame);
  if (session_.Send(bytes)) PrintLine(FormatSentLine(TimeStamp(), Shown(bytes, frame), why));
}

bool Scale::LineBusy() { return paced_.Busy() || session_.Driver().BytesNotYetSent() > 0; }

void Scale::Apply(const ScriptStep& step) {
  switch (step.kind) {
    case StepKind::Weight:
      SetWeight(step.text);
      break;
    case StepKind::Raw:
      Emit(step.text, "raw", false);
      break;
    case StepKind::Silent:
      silence_.start(step.holdMs);
      break;
    case StepKind::Hangup:
      paced_.Drop();
      session_.Hangup(step.holdMs);
      break;
  }
}

void Scale::PlayStep() {
  // A silence lasts exactly its step.
  silence_.stop();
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
    // Each line in turn, once the step before it has ended.
    inputSteps_.push_back(*step);
    if (!hold_.isActive()) PlayStep();
  }
}

void Scale::InputEnded() {
  if (KeepsRunning()) return;
  // The last step is over once what it sent has gone out.
  if (paced_.Busy()) {
    finishWhenSent_ = true;
    return;
  }
  session_.Finish(kExitOk);
}

}  // namespace p05a
