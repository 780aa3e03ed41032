// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The monitor's capture file: opened before any line is (an existing file is refused unless
// forced; a FIFO or a device is written into, never over), and written by a thread of its own
// from a bounded queue, so that a slow disk or reader never holds back the line. Each post (a
// block, or a chunk's packets) goes out in one write. Opening never waits: a FIFO that nobody
// reads yet is refused, so its reader comes first. A write that fails (the FIFO's reader gone, a
// full disk) ends the file there: said once with its reason, and the chunks left out of it
// counted exactly.
#include <QString>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cli/monitor.h"
#include "cli/output_queue.h"

namespace p05a {

// Blocks that may wait for the disk: seconds of a busy line.
inline constexpr std::size_t kCaptureQueueBytes = 1024 * 1024;

class CaptureFile final : public CaptureOutput {
 public:
  // say tells the user of a failed write, once; it is called on the file's own thread.
  explicit CaptureFile(std::function<void(const QString& message)> say);
  ~CaptureFile() override;
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  // Empty when the file is open; else what is wrong, for the user. Never waits.
  QString Open(const QString& path, bool force);
  bool Post(std::string block) override;
  // Returns the chunks that the file did not keep up with (dropped, or still waiting at the end);
  // those lost to a failed write are said here, with how many.
  std::size_t Finish() override;
  // A file that never got a block (the lines did not open) is removed: an empty file is no capture.
  void RemoveIfUnused();

 private:
  SinkResult Write(std::string_view block);
  void Close();

  std::function<void(const QString&)> say_;
  QString path_;
  bool used_ = false;
  bool regular_ = true;  // a FIFO or a device is not ours to remove
  int fd_ = -1;
  std::unique_ptr<OutputQueue> queue_;
  // Chunks (each one post of its packets): handed over, dropped by the queue's bound, not written
  // because the file had failed before they came; on the file's thread, written and failed.
  std::size_t posted_ = 0;
  std::size_t dropped_ = 0;
  std::size_t afterFailure_ = 0;
  std::atomic<std::size_t> written_{0};
  std::atomic<std::size_t> failed_{0};
  std::atomic<bool> broken_{false};
  std::atomic<bool> closing_{false};
};

}  // namespace p05a
