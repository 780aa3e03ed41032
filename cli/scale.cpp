// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/scale.h"

#include <QSocketNotifier>
#include <cerrno>
#include <unistd.h>

#include "cli/port_session.h"
#include "cli/record_format.h"
#include "protocol/weight_frame.h"

namespace p05a {

Scale::Scale(PortSession& session, ScaleOptions options, QObject* parent)
    : QObject(parent), session_(session), options_(std::move(options)) {
  every_.setTimerType(Qt::PreciseTimer);
  connect(&every_, &QTimer::timeout, this, [this] { Send("interval"); });
  hold_.setSingleShot(true);
  hold_.setTimerType(Qt::PreciseTimer);
  connect(&hold_, &QTimer::timeout, this, &Scale::PlayStep);
  session_.Driver().OnReceiveData = [this](CommPortDriver*, const char* data, std::uint32_t size) {
    OnData(data, size);
  };
}

void Scale::Start() {
  if (options_.everyMs > 0) every_.start(options_.everyMs);
  if (options_.weight) {
    SetWeight(*options_.weight);
    InputEnded();
  } else if (options_.script) {
    PlayStep();
  } else {
    // Standard input may be a terminal, a pipe or a file; it is read only when it has something,
    // and left blocking: its flags are shared with whoever else holds it (the shell's terminal).
    input_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(input_, &QSocketNotifier::activated, this, &Scale::ReadInput);
  }
}

void Scale::OnData(const char* data, std::uint32_t size) {
  if (!options_.onRequest) return;
  for (std::size_t n = requests_.Feed(std::string_view(data, size)); n > 0 && !session_.Finished(); --n) {
    if (weight_) {
      Send("request");
    } else {
      PrintError(QStringLiteral("request left unanswered: no weight yet"));
    }
  }
}

void Scale::SetWeight(const std::string& weight) {
  weight_ = weight;
  if (!KeepsRunning()) Send("new-weight");
}

void Scale::Send(const char* why) {
  if (!weight_ || session_.Finished()) return;
  const std::string frame = BuildWeightFrame(*weight_);
  if (session_.Send(frame)) PrintLine(FormatSentLine(TimeStamp(), std::string_view(frame).substr(1, frame.size() - 2), why));
}

void Scale::PlayStep() {
  const WeightScript& script = *options_.script;
  if (step_ == script.size()) {
    if (!options_.loop) return InputEnded();
    step_ = 0;
  }
  const ScriptStep& step = script[step_++];
  SetWeight(step.weight);
  if (!session_.Finished()) hold_.start(step.holdMs);
}

// One read for each wake-up: the notifier said there is something, so it does not block.
void Scale::ReadInput() {
  char buffer[4096];
  const auto count = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (count > 0) {
    for (const char c : std::string_view(buffer, static_cast<std::size_t>(count))) {
      if (c != '\n') {
        // A weight is five characters; a longer line is refused all the same, cut or not.
        if (inputLine_.size() < 256) inputLine_.push_back(c);
        continue;
      }
      TakeInputLine(inputLine_);
      inputLine_.clear();
      if (session_.Finished()) return;
    }
    return;
  }
  // The end of the input (or an error reading it): a last line without its line end still counts.
  input_->setEnabled(false);
  if (!inputLine_.empty()) TakeInputLine(inputLine_);
  InputEnded();
}

void Scale::TakeInputLine(std::string_view line) {
  if (inputLineNumber_ == 0) line = WithoutByteOrderMark(line);
  const auto parsed = ParseWeightLine(line, ++inputLineNumber_);
  if (const auto* error = std::get_if<ScriptError>(&parsed)) {
    PrintError(QStringLiteral("standard input:%1: %2 (line skipped)")
                   .arg(error->line)
                   .arg(QString::fromStdString(error->message)));
  } else if (const auto* weight = std::get_if<std::string>(&parsed)) {
    SetWeight(*weight);
  }
}

void Scale::InputEnded() {
  if (!KeepsRunning()) session_.Finish(kExitOk);
}

}  // namespace p05a
