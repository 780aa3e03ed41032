// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/capture_file.h"

#include <fcntl.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace p05a {
namespace {

#ifdef _WIN32
int OpenFile(const QString& path, bool force) {
  const int how = _O_WRONLY | _O_CREAT | _O_BINARY | (force ? _O_TRUNC : _O_EXCL);
  return _wopen(reinterpret_cast<const wchar_t*>(path.utf16()), how, _S_IREAD | _S_IWRITE);
}

OutputQueue::Sink FileSink(int fd) {
  return [fd](std::string_view block) {
    while (!block.empty()) {
      const int written = _write(fd, block.data(), static_cast<unsigned>(block.size()));
      if (written <= 0) return SinkResult::Failed;
      block.remove_prefix(static_cast<std::size_t>(written));
    }
    return SinkResult::Written;
  };
}

void CloseFile(int fd) { _close(fd); }
#else
int OpenFile(const QString& path, bool force) {
  const int how = O_WRONLY | O_CREAT | O_CLOEXEC | (force ? O_TRUNC : O_EXCL);
  return ::open(QFile::encodeName(path).constData(), how, 0666);
}

OutputQueue::Sink FileSink(int fd) { return DescriptorSink(fd); }

void CloseFile(int fd) { ::close(fd); }
#endif

}  // namespace

CaptureFile::~CaptureFile() { Close(); }

QString CaptureFile::Open(const QString& path, bool force) {
  // Made new, never opened and then checked: nothing can slip in between.
  fd_ = OpenFile(path, force);
  if (fd_ < 0) {
    if (errno == EEXIST)
      return QStringLiteral("--capture %1: the file exists; give --force to write over it").arg(path);
    return QStringLiteral("--capture %1: cannot write it: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
  }
  path_ = path;
  queue_ = std::make_unique<OutputQueue>(FileSink(fd_), kCaptureQueueBytes);
  return {};
}

bool CaptureFile::Post(std::string block) {
  used_ = true;
  return queue_ && queue_->Post(block);
}

void CaptureFile::RemoveIfUnused() {
  if (used_ || path_.isEmpty()) return;
  Close();
  QFile::remove(path_);
  path_.clear();
}

std::size_t CaptureFile::Finish() {
  if (!queue_) return 0;
  const std::size_t unwritten = queue_->Finish(kOutputPatience);
  Close();
  return unwritten;
}

void CaptureFile::Close() {
  queue_.reset();
  if (fd_ >= 0) CloseFile(fd_);
  fd_ = -1;
}

}  // namespace p05a
