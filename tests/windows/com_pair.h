// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Two COM ports of the Wine prefix joined by a socat null-modem on the Linux side
// (tests/windows/run_suites.sh maps COM1-COM2, COM3-COM4 and COM5-COM6 afresh for every test
// case). The program under test opens ProgramPort(); the test is the far end on PeerPort().
// The test also holds the program's port a second time (Wine shares a COM port between
// handles), which is how it stalls the program's output and reads its line settings.
#include <windows.h>

#include <QString>
#include <chrono>
#include <string>
#include <string_view>

namespace p05a::test {

class ComPair {
 public:
  // pair 0 is COM1-COM2, pair 1 COM3-COM4, pair 2 COM5-COM6.
  explicit ComPair(int pair = 0);
  ~ComPair();
  ComPair(const ComPair&) = delete;
  ComPair& operator=(const ComPair&) = delete;

  int ProgramPortNumber() const { return programPort_; }
  QString ProgramPort() const;
  QString PeerPort() const;

  // Writes bytes towards the program.
  void Write(std::string_view bytes);
  // What the program wrote, until count bytes came or the time ran out; the Qt event loop keeps
  // running meanwhile. Never more than count bytes: the rest is kept for the next read.
  std::string Read(std::size_t count, std::chrono::milliseconds timeout);
  // What the program wrote before now: puts a mark on the program's line behind it (through the
  // test's own handle to the program's port) and reads up to the mark, so an absence is proven
  // without guessing how long to wait.
  std::string ReadUpToMark(std::chrono::milliseconds timeout);
  // Whatever the program wrote and has arrived by now; returns at once.
  std::string TakeArrived();

  // Holds or releases the program's output, as an XOFF from the line would.
  void StallProgramOutput();
  void ResumeProgramOutput();
  // How many bytes wait in the program's port, unread.
  unsigned ProgramInputWaiting() const;
  // The baud rate in force on the program's port.
  unsigned ProgramBaud() const;
  // The far end goes away: socat ends, and the program's port with it.
  void ClosePeer();

 private:
  int programPort_;
  HANDLE peer_ = INVALID_HANDLE_VALUE;
  HANDLE program_ = INVALID_HANDLE_VALUE;
  std::string pending_;
};

// A COM number that the test run maps to no device.
inline constexpr int kUnmappedPort = 16;

}  // namespace p05a::test
