// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// A raw pseudo-terminal pair for serial tests. The program under test opens the slave by its
// path; the test talks through the master. The test keeps its own slave descriptor open so that
// tcflow can stall the line and the master never sees EIO when the program closes its side.
#include <chrono>
#include <string>
#include <string_view>

#include "tests/support/line_end.h"

namespace p05a::test {

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  int MasterFd() const { return master_.Fd(); }
  int SlaveFd() const { return slave_; }

  // Writes bytes to the program (they arrive on its side of the line).
  void Write(std::string_view bytes);
  // Reads what the program wrote, until count bytes came or the time ran out; pumps the Qt
  // event loop meanwhile so the program keeps running. Never returns more than count bytes:
  // what else arrived is kept for the next read.
  std::string Read(std::size_t count, std::chrono::milliseconds timeout);
  // What the program wrote before now: puts a mark on the line behind it and reads up to the
  // mark, so an absence is proven without guessing how long to wait.
  std::string ReadUpToMark(std::chrono::milliseconds timeout);
  // Whatever the program wrote and has arrived by now; returns at once.
  std::string TakeArrived();

  // Bytes written to the program that no one on its side has read yet.
  std::size_t WaitingForProgram() const;

  // Stops or resumes the program's output (the way to make a send time out).
  void StallOutput();
  void ResumeOutput();
  // The baud rate the slave side currently reports.
  unsigned SlaveBaud() const;
  // Simulates the peer going away.
  void CloseMaster();
  void CloseSlave();

 private:
  LineEnd master_;
  int slave_ = -1;
  std::string slavePath_;
};

// A port map file in a fresh folder, mapping COM<n> to devices.
std::string WritePortMap(const std::string& folder, const std::string& lines);

}  // namespace p05a::test
