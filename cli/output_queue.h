// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// An output written by a thread of its own from a bounded queue, so that an output nobody reads
// holds back only those who choose to wait for it. Texts go out whole and in the order given.
// No Qt here.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace p05a {

// Standard output's bound: a few thousand log lines, seconds of a fast scale's log.
inline constexpr std::size_t kOutputQueueBytes = 256 * 1024;
// Standard output's bound when it is a file: a file takes everything in time, but a slow disk
// stalls its writes for a while (the kernel holds writers back while it flushes); the bound
// evens that out rather than making whoever posts wait.
inline constexpr std::size_t kFileOutputQueueBytes = 16 * 1024 * 1024;
// At the end, what waits is written while the output takes it; this long without it taking a
// text, the rest is given up.
inline constexpr std::chrono::milliseconds kOutputPatience{2000};
// How long a message on standard error waits for the output lines given before it.
inline constexpr std::chrono::milliseconds kErrorWaitsForOutput{50};
// Standard error's bound: messages are few; hundreds of them waiting means nobody reads it.
inline constexpr std::size_t kErrorQueueBytes = 64 * 1024;

// What became of a text handed to the output.
enum class SinkResult { Written, Closed, Failed };

class OutputQueue {
 public:
  // Writes one text whole, on the queue's thread. Closed: the output's reader has gone.
  using Sink = std::function<SinkResult(std::string_view)>;

  // capacity: the bytes that may wait.
  OutputQueue(Sink sink, std::size_t capacity);
  // Waits for the text being written, if any; what still waits is thrown away.
  ~OutputQueue();
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  // Never waits: false when the text did not fit; it is dropped and counted.
  bool Post(std::string_view text);
  // Texts dropped by Post are said, in their place, by the text notice makes of their number:
  // before the next text that fits with it, or at the end.
  void SayDropped(std::function<std::string(std::size_t dropped)> notice);
  // Waits while the queue is full, unless StopWaiting was called: then the text goes in all the
  // same, past the bound.
  void Write(std::string_view text);
  // Safe in a signal handler: no Write waits for room from now on.
  void StopWaiting();
  // Runs once, on the queue's thread, when the output's reader has gone (at once if it has);
  // from then on every text is thrown away, uncounted: the reader chose to stop.
  void OnClosed(std::function<void()> closed);
  // Waits at most bound for the texts given so far to be written. After a wait in vain it
  // returns at once, until the output takes a text again.
  void WaitWritten(std::chrono::milliseconds bound);
  // The end: writes what waits while the output takes it, giving up after patience in which it
  // took no text; later texts are thrown away. Returns how many texts were never written:
  // dropped, failed, or still waiting.
  std::size_t Finish(std::chrono::milliseconds patience);

 private:
  void Run();
  void Push(std::string_view text);
  bool Settled() const { return settled_ == accepted_; }

  Sink sink_;
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> texts_;
  std::size_t bytes_ = 0;
  std::uint64_t accepted_ = 0;  // texts queued
  std::uint64_t settled_ = 0;   // of those, written, failed or thrown away
  std::uint64_t written_ = 0;
  std::size_t dropped_ = 0;
  std::size_t unsaid_ = 0;  // dropped since the last notice
  std::function<std::string(std::size_t)> notice_;
  std::size_t failed_ = 0;
  bool writing_ = false;
  bool closed_ = false;
  bool ended_ = false;
  bool stalled_ = false;
  std::atomic<bool> stopWaiting_{false};
  std::function<void()> onClosed_;
  std::thread thread_;
};

#ifndef _WIN32
// Writes to a file descriptor, whole texts; EPIPE is a closed output.
OutputQueue::Sink DescriptorSink(int fd);
#endif

}  // namespace p05a
