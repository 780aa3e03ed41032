// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// p05a read: writes ENQ, parses what arrives into records and prints one line for each; ends
// when its condition is met (--count weights, the --until weight, a --stable run) or at --timeout.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <vector>

#include "cli/command_line.h"
#include "cli/read_condition.h"
#include "protocol/frame_parser.h"

namespace p05a {

class PortSession;

class Reader : public QObject {
  Q_OBJECT
 public:
  Reader(PortSession& session, ReadOptions options, QObject* parent = nullptr);
  // Call once the port is open, from the event loop.
  void Start();

 private:
  void OnData(const char* data, std::uint32_t size);
  void Print(const FrameRecord& record);
  void PrintEvent(std::string_view kind);
  void Request();
  void TimedOut();

  PortSession& session_;
  ReadOptions options_;
  FrameParser parser_;
  ReadCondition condition_;
  std::vector<FrameRecord> records_;
  bool met_ = false;
  QElapsedTimer sinceRequest_;
  QTimer requestEvery_;
  QTimer timeout_;
};

}  // namespace p05a
