// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The backend contract (seriallink/serial_backend.h) checked through the driver on real lines.
// The rows are written once, in line_contract_test.cpp; each platform instantiates them with its
// own line pairs: the driver opens one end by name, the test is the far end. A row that does not
// belong to a kind of line is not instantiated for it (see the suites below).
#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "seriallink/comm_port_driver.h"

namespace p05a::test {

class LinePair {
 public:
  virtual ~LinePair() = default;

  // The name the driver under test is given, and one of the same kind that no line answers to.
  virtual QString DeviceName() const = 0;
  virtual QString MissingDeviceName() const = 0;
  // Called before every Connect (a one-client server makes ready for the next client here).
  virtual void BeforeOpen() {}
  // Called after every successful Connect, before the far end is used (a listening line waits
  // for the test's client here).
  virtual void Attach(CommPortDriver& driver) { Q_UNUSED(driver); }
  // The name a second driver gives for the line that holder has open.
  virtual QString HeldName(const CommPortDriver& holder) const {
    Q_UNUSED(holder);
    return DeviceName();
  }

  // The far end: writes towards the driver; takes what the driver wrote and has arrived.
  virtual void Write(std::string_view bytes) = 0;
  virtual std::string TakeArrived() = 0;
  // The far end stops taking bytes, and takes them again; Stall makes a write of StallSize()
  // bytes block.
  virtual void Stall() = 0;
  virtual void Release() = 0;
  virtual std::size_t StallSize() const { return 3; }
  // The far end goes away. A pair in LostDuringWriteLine allows it from another thread while
  // the driver writes.
  virtual void GoAway() = 0;

  // The baud rate in force on the driver's side, where the line has one.
  virtual std::optional<unsigned> BaudInForce() const { return std::nullopt; }
  // Bytes the far end wrote that nobody on the driver's side has read yet.
  virtual std::size_t WaitingForDriver() const { return 0; }
  // What the driver should say about the open line.
  virtual bool PseudoTerminal() const = 0;
  // After a write failed on a stalled line, nothing of it reaches the far end (else what was
  // already on the line may, but never the unsent rest).
  virtual bool DropsUnsent() const = 0;

  // What arrived at the far end, until count bytes came or the time ran out; the event loop runs.
  std::string Read(std::size_t count, std::chrono::milliseconds timeout);
  // What arrived at the far end, until it ends with end or the time ran out.
  std::string ReadUntil(std::string_view end, std::chrono::milliseconds timeout);
};

struct LineKind {
  std::string name;
  std::function<std::unique_ptr<LinePair>()> make;
};

inline void PrintTo(const LineKind& kind, std::ostream* os) { *os << kind.name; }
inline std::string LineKindName(const ::testing::TestParamInfo<LineKind>& info) { return info.param.name; }

class LineContract : public ::testing::TestWithParam<LineKind> {
 protected:
  void SetUp() override;
  // Connects the driver and attaches the far end.
  bool Open();
  // Waits until the driver got count bytes.
  bool Received(std::size_t count);

  std::unique_ptr<LinePair> line;
  std::unique_ptr<CommPortDriver> driver;
  std::string received;
  int lost = 0;
};

// Rows for every line: the settings, bytes both ways, immediate delivery, reopening, a name no
// line answers to.
using EveryLine = LineContract;
// Lines whose far end can stop reading and whose driver side keeps writing into it.
using StalledLine = LineContract;
// Lines whose far end going away is a lost line (not a listening line nor a pty of our own).
using LostLine = LineContract;
// Lost lines whose far end can go away while a write is blocked on it.
using LostDuringWriteLine = LineContract;
// Lines that one driver holds at a time.
using ExclusiveLine = LineContract;
// Lines that tell what arrived and is waiting for the driver: kept while closed, which the open must
// discard, and seen before the event loop reads it.
using KeptWhileClosedLine = LineContract;

}  // namespace p05a::test
