// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// p05a read: writes ENQ, parses what arrives into records and prints one line for each; ends
// when its condition is met (--count weights, the --until weight, a --stable run) or at --timeout.
#include <QObject>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/clock.h"
#include "cli/command_line.h"
#include "cli/line.h"
#include "cli/read_condition.h"
#include "protocol/frame_parser.h"

namespace p05a {

class Reader : public QObject {
  Q_OBJECT
 public:
  Reader(Line& line, Clock& clock, Printer& printer, ReadOptions options, QObject* parent = nullptr);
  // Call once the port is open, from the event loop.
  void Start();

 private:
  void OnData(std::string_view bytes);
  void Print(const FrameRecord& record);
  void PrintEvent(std::string_view kind);
  void Request();
  void TimedOut();

  Line& line_;
  Clock& clock_;
  Printer& printer_;
  ReadOptions options_;
  FrameParser parser_;
  ReadCondition condition_;
  std::vector<FrameRecord> records_;
  bool met_ = false;
  std::optional<std::int64_t> requestedNs_;  // when the last request went out, on the clock
  // When each request still waiting for its frame went out, oldest first (a scale answers in
  // order); at most kMaxWaitingRequests.
  std::deque<std::int64_t> waitingNs_;
  std::unique_ptr<Timer> requestEvery_;
  std::unique_ptr<Timer> timeout_;
};

}  // namespace p05a
