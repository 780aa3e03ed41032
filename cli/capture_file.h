// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The monitor's capture file: opened before any line is (an existing file is refused unless
// forced), and written by a thread of its own from a bounded queue, so that a slow disk never
// holds back the line. Each block goes out in one write.
#include <QString>
#include <cstddef>
#include <memory>
#include <string>

#include "cli/monitor.h"
#include "cli/output_queue.h"

namespace p05a {

// Blocks that may wait for the disk: seconds of a busy line.
inline constexpr std::size_t kCaptureQueueBytes = 1024 * 1024;

class CaptureFile final : public CaptureOutput {
 public:
  CaptureFile() = default;
  ~CaptureFile() override;
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  // Empty when the file is open; else what is wrong, for the user.
  QString Open(const QString& path, bool force);
  bool Post(std::string block) override;
  std::size_t Finish() override;
  // A file that never got a block (the lines did not open) is removed: an empty file is no capture.
  void RemoveIfUnused();

 private:
  void Close();
  QString path_;
  bool used_ = false;
  int fd_ = -1;
  std::unique_ptr<OutputQueue> queue_;
};

}  // namespace p05a
