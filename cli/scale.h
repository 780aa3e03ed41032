// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// p05a scale: keeps a current weight and sends its frame for each request, at an interval, or
// once for each new weight. Weights and fault steps come from --weight, a script, or standard
// input. It can misbehave on purpose: bytes paced at the line's speed, late answers, raw bytes,
// silence, a dropped line.
#include <QObject>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/clock.h"
#include "cli/command_line.h"
#include "cli/line.h"
#include "cli/paced_writer.h"
#include "cli/weighing.h"
#include "protocol/request_recogniser.h"

namespace p05a {

class StandardInput;

class Scale : public QObject {
  Q_OBJECT
 public:
  Scale(Line& line, Clock& clock, Printer& printer, ScaleOptions options, QObject* parent = nullptr);
  // Call once the port is open, from the event loop.
  void Start();

 private:
  void OnData(std::string_view bytes);
  void Answer();
  void SetWeight(const std::string& weight);
  void Send(const char* why);
  // Every byte the scale sends goes through here: at once, or paced at the line's speed. Each
  // frame or raw step is printed once it has gone out whole.
  void Emit(std::string bytes, const char* why, bool frame);
  // What went out whole: printed as sent when someone was on the line (before and after), else
  // counted as gone to nobody.
  void Sent(const std::string& bytes, const char* why, bool frame, bool someoneThere);
  // Still carrying what was sent before: paced bytes to go, or bytes the line has not sent yet.
  bool LineBusy();
  // The next step of the script or of standard input, once the one before has ended.
  void PlayStep();
  void Play(const ScriptStep& step);
  // A step's effect; its hold is left to the caller.
  void Apply(const ScriptStep& step);
  // A step's hold is over: the weight it leads to (place, remove, flash) becomes current, and the
  // next step plays.
  void EndHold();
  void ReadInput(const QByteArray& bytes);
  void TakeInputLine(std::string_view line);
  void InputEnded();
  // Requests or an interval keep the scale running after its weights run out.
  bool KeepsRunning() const { return options_.onRequest || options_.everyMs > 0; }

  Line& line_;
  Clock& clock_;
  Printer& printer_;
  ScaleOptions options_;
  RequestRecogniser requests_;
  std::optional<std::string> weight_;
  // Current once the hold of the step playing ends.
  std::optional<std::string> weightAfterHold_;
  Weighing weighing_;
  std::unique_ptr<Timer> every_;
  std::unique_ptr<Timer> hold_;
  std::unique_ptr<Timer> silence_;
  std::size_t step_ = 0;
  StandardInput* input_ = nullptr;
  std::string inputLine_;
  std::size_t inputLineCut_ = 0;  // bytes of the current line beyond what is kept
  std::size_t inputLineNumber_ = 0;
  // Lines read from standard input, to play in order, and whether its end has come.
  std::deque<ScriptStep> inputSteps_;
  bool inputEnded_ = false;
  // Ends the program once the paced bytes have gone out.
  bool finishWhenSent_ = false;
  // Frames and raw steps sent while nobody was on the line, said once at the end.
  std::int64_t toNobody_ = 0;
  PacedWriter paced_;
};

}  // namespace p05a
