// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The test's end of a line on Linux: a device or link opened by its path in raw mode (or a
// descriptor the test made itself), read and written without blocking. Every wait is bounded and
// pumps the Qt event loop, so a program in the test process keeps running meanwhile.
#include <QString>
#include <chrono>
#include <string>
#include <string_view>

namespace p05a::test {

class LineEnd {
 public:
  LineEnd() = default;
  // Opens path at once; IsOpen() says whether it could.
  explicit LineEnd(const QString& path) { Open(path); }
  ~LineEnd();
  LineEnd(const LineEnd&) = delete;
  LineEnd& operator=(const LineEnd&) = delete;

  bool Open(const QString& path);
  // Takes a descriptor the test opened (made non-blocking here); it is closed with the end.
  void Adopt(int fd);
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Close();

  // All of bytes, waiting while the line is full; false if it stayed full too long.
  bool Write(std::string_view bytes);
  // What the line takes now, without waiting; how many bytes it took.
  std::size_t Offer(std::string_view bytes);
  // Until count bytes came or the time ran out. A read from a line can bring more than was
  // asked: never more than count is returned, the rest is kept for the next read.
  std::string Read(std::size_t count, std::chrono::milliseconds timeout);
  // Up to and including the first end that comes, or all that came if it did not in time.
  std::string ReadUntil(std::string_view end, std::chrono::milliseconds timeout);
  // Whatever has arrived by now; returns at once.
  std::string TakeArrived();
  // The line hung up under this end: a read would end rather than wait.
  bool HungUp(std::chrono::milliseconds timeout);

 private:
  // Moves what has arrived into pending_ until done() holds; false if it never did in time.
  template <typename Done>
  bool Gather(Done done, std::chrono::milliseconds timeout);
  void Collect();

  int fd_ = -1;
  std::string pending_;
};

}  // namespace p05a::test
