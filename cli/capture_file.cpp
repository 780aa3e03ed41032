// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/capture_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <cerrno>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace p05a {
namespace {

#ifdef _WIN32
int OpenFile(const QString& path, bool force) {
  const int how = _O_WRONLY | _O_CREAT | _O_BINARY | (force ? _O_TRUNC : _O_EXCL);
  return _wopen(reinterpret_cast<const wchar_t*>(path.utf16()), how, _S_IREAD | _S_IWRITE);
}

// Windows has no FIFO to write into.
bool WrittenIntoNotOver(const QString&) { return false; }
int OpenExisting(const QString&) { return -1; }

long WriteSome(int fd, std::string_view bytes) { return _write(fd, bytes.data(), static_cast<unsigned>(bytes.size())); }
void WaitForRoom(int) {}
void CloseFile(int fd) { _close(fd); }
#else
// Non-blocking: opening a FIFO that nobody reads fails at once (ENXIO) instead of waiting for a
// reader, and a slow reader's full FIFO is waited for in slices that the end can cut.
int OpenFile(const QString& path, bool force) {
  const int how = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (force ? O_TRUNC : O_EXCL);
  return ::open(QFile::encodeName(path).constData(), how, 0666);
}

// A FIFO or a device: writing into it overwrites nothing, so it needs no --force.
bool WrittenIntoNotOver(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode));
}

int OpenExisting(const QString& path) {
  return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
}

long WriteSome(int fd, std::string_view bytes) { return ::write(fd, bytes.data(), bytes.size()); }

void WaitForRoom(int fd) {
  pollfd room{fd, POLLOUT, 0};
  ::poll(&room, 1, 100);
}

void CloseFile(int fd) { ::close(fd); }
#endif

// A chunk's packets (the monitor posts them as one), as opposed to the section's header, the
// interfaces and a side's lost or back.
bool IsChunk(std::string_view blocks) {
  return blocks.size() >= 12 && Get32(blocks, 0) == kEnhancedPacketType && Get32(blocks, 8) != kSideEventInterfaceId;
}

QString Chunks(std::size_t count) { return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? "chunk" : "chunks"); }

}  // namespace

CaptureFile::CaptureFile(std::function<void(const QString& message)> say) : say_(std::move(say)) {}

CaptureFile::~CaptureFile() { Close(); }

QString CaptureFile::Open(const QString& path, bool force) {
  // Made new, never opened and then checked: nothing can slip in between.
  fd_ = OpenFile(path, force);
  const bool into = fd_ < 0 && errno == EEXIST && WrittenIntoNotOver(path);
  if (into) fd_ = OpenExisting(path);
  if (fd_ < 0) {
    if (errno == EEXIST)
      return QStringLiteral("--capture %1: the file exists; give --force to write over it").arg(path);
    if (errno == ENXIO)
      return QStringLiteral("--capture %1: a FIFO that nobody reads yet; start its reader first").arg(path);
    return QStringLiteral("--capture %1: cannot write it: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
  }
  path_ = path;
  regular_ = !into && !WrittenIntoNotOver(path);
  queue_ = std::make_unique<OutputQueue>([this](std::string_view block) { return Write(block); }, kCaptureQueueBytes);
  return {};
}

bool CaptureFile::Post(std::string block) {
  used_ = true;
  const bool chunk = IsChunk(block);
  posted_ += chunk ? 1 : 0;
  // After a failed write the file ends: what comes is left out, and counted as such.
  if (broken_) {
    afterFailure_ += chunk ? 1 : 0;
    return true;
  }
  if (queue_ && queue_->Post(block)) return true;
  dropped_ += chunk ? 1 : 0;
  return false;
}

SinkResult CaptureFile::Write(std::string_view block) {
  const bool chunk = IsChunk(block);
  if (broken_) {
    failed_ += chunk ? 1 : 0;
    return SinkResult::Failed;
  }
  while (!block.empty()) {
    const long written = WriteSome(fd_, block);
    if (written > 0) {
      block.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A reader that is slow: wait for it, until the end gives up on what waits.
      if (closing_) return SinkResult::Failed;
      WaitForRoom(fd_);
      continue;
    }
    const int error = written < 0 ? errno : ENOSPC;
    broken_ = true;
    failed_ += chunk ? 1 : 0;
    say_(error == EPIPE ? QStringLiteral("--capture %1: its reader has gone; the capture ends here").arg(path_)
                        : QStringLiteral("--capture %1: cannot write: %2; the capture ends here")
                              .arg(path_, QString::fromLocal8Bit(std::strerror(error))));
    return SinkResult::Failed;
  }
  written_ += chunk ? 1 : 0;
  return SinkResult::Written;
}

void CaptureFile::RemoveIfUnused() {
  if (used_ || path_.isEmpty()) return;
  Close();
  if (regular_) QFile::remove(path_);
  path_.clear();
}

std::size_t CaptureFile::Finish() {
  if (!queue_) return 0;
  queue_->Finish(kOutputPatience);
  // Every block is now written, failed or given up: the counts are final.
  Close();
  const std::size_t lost = afterFailure_ + failed_;
  const std::size_t notKeptUp = posted_ - written_ - lost;
  if (lost > 0) say_(QStringLiteral("the capture misses %1 after its write failed").arg(Chunks(lost)));
  return notKeptUp;
}

void CaptureFile::Close() {
  closing_ = true;
  queue_.reset();
  if (fd_ >= 0) CloseFile(fd_);
  fd_ = -1;
}

}  // namespace p05a
