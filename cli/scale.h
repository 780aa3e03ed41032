// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// p05a scale: keeps a current weight and sends its frame for each request, at an interval, or
// once for each new weight. Weights and fault steps come from --weight, a script, or standard
// input. It can misbehave on purpose: bytes paced at the line's speed, late answers, raw bytes,
// silence, a dropped line.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "protocol/request_recogniser.h"


namespace p05a {

class PortSession;
class StandardInput;

class Scale : public QObject {
  Q_OBJECT
 public:
  Scale(PortSession& session, ScaleOptions options, QObject* parent = nullptr);
  // Call once the port is open, from the event loop.
  void Start();

 private:
  void OnData(const char* data, std::uint32_t size);
  void Answer();
  void SetWeight(const std::string& weight);
  void Send(const char* why);
  // Every byte the scale sends goes through here: at once, or paced at the line's speed.
  void Emit(const std::string& bytes, std::string_view shown, const char* why);
  void PaceNext();
  void PlayStep();
  // A step's effect; the script's hold is left to the caller.
  void Apply(const ScriptStep& step);
  void ReadInput(const QByteArray& bytes);
  void TakeInputLine(std::string_view line);
  void InputEnded();
  // Requests or an interval keep the scale running after its weights run out.
  bool KeepsRunning() const { return options_.onRequest || options_.everyMs > 0; }

  PortSession& session_;
  ScaleOptions options_;
  RequestRecogniser requests_;
  std::optional<std::string> weight_;
  QTimer every_;
  QTimer hold_;
  QTimer silence_;
  std::size_t step_ = 0;
  StandardInput* input_ = nullptr;
  std::string inputLine_;
  std::size_t inputLineCut_ = 0;  // bytes of the current line beyond what is kept
  std::size_t inputLineNumber_ = 0;
  // Paced output: bytes waiting, and when the next one is due on the line.
  std::string paced_;
  std::int64_t characterNs_ = 0;
  std::int64_t nextDueNs_ = 0;
  QElapsedTimer clock_;
  QTimer paceTimer_;
};

}  // namespace p05a
