// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// A pseudo-terminal of the program's own ("pty:LINK"): the scale makes the line, the software
// under test opens LINK as if it were a serial device. The master side is ours; the slave is
// the reader's, opened with whatever settings it likes.
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

#include "seriallink/line_backends.h"

namespace p05a {
namespace {

// As much as a serial device's driver keeps for a reader who is late.
constexpr std::size_t kBufferSize = 2048;

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

class OwnPtyBackend final : public SerialBackend {
 public:
  OwnPtyBackend() {
    hangup_.setSingleShot(true);
    // Precise, so the pty is back before whatever the caller timed to follow the hang-up.
    hangup_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&hangup_, &QTimer::timeout, [this] { Remake(); });
  }

  ~OwnPtyBackend() override { Close(); }

  PortFailure Open(const QString& device, const SerialSettings& settings) override {
    Q_UNUSED(settings);
    Close();
    ClearFailure();
    link_ = device.mid(static_cast<qsizetype>(kOwnPtyScheme.size()));
    if (link_.isEmpty()) return Fail(PortFailure::Open, QStringLiteral("no link is named for the pseudo-terminal"));
    struct stat existing {};
    if (::lstat(LinkPath().constData(), &existing) == 0) {
      const QString left = GonePtyLinkTarget(link_);
      if (left.isEmpty())
        return Fail(
            PortFailure::Busy,
            QStringLiteral("%1 exists and this program did not make it: remove it or name another link").arg(link_));
      if (::unlink(LinkPath().constData()) != 0)
        return Fail(PortFailure::Busy, QStringLiteral("cannot replace %1: %2").arg(link_, SystemError()));
      Notify(QStringLiteral("%1 pointed to %2, a pseudo-terminal that is gone (a run that was killed left it): "
                            "replaced")
                 .arg(link_, left));
    }
    if (const QString why = Make(false); !why.isEmpty()) return Fail(PortFailure::Open, why);
    open_ = true;
    awaitingPeer_ = true;
    return PortFailure::None;
  }

  void Close() override {
    open_ = false;
    hangup_.stop();
    Unmake();
  }

  bool IsOpen() const override { return open_; }
  bool PeerPresent() const override { return open_ && Listening(); }
  bool PseudoTerminal() const override { return true; }
  bool FramingApplied() const override { return false; }
  bool AwaitingPeer() const override { return awaitingPeer_; }
  // None during a hang-up: the old device is gone.
  QString LineName() const override { return open_ && masterFd_ >= 0 ? slavePath_ : QString(); }
  qint64 BytesAvailable() override { return static_cast<qint64>(input_.size()); }

  qint64 Read(char* buffer, qint64 maxSize) override {
    const std::size_t count = std::min(input_.size(), static_cast<std::size_t>(std::max<qint64>(maxSize, 0)));
    input_.copy(buffer, count);
    input_.erase(0, count);
    // Room again: what waits on the master comes in.
    if (count > 0 && master_ && Listening()) master_->setEnabled(true);
    return static_cast<qint64>(count);
  }

  bool Write(std::string_view bytes, int timeoutMs) override {
    Q_UNUSED(timeoutMs);
    const Writing writing(*this);
    const std::size_t size = bytes.size();
    // What went to the reader, for those who record what reached it.
    const auto took = [&] { Took(static_cast<qint64>(size - bytes.size())); };
    while (!bytes.empty()) {
      // Nobody has the slave open: the bytes go nowhere, as on a line with no reader.
      if (!Listening()) {
        took();
        return true;
      }
      const ssize_t written = ::write(masterFd_, bytes.data(), bytes.size());
      if (written > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(written));
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && errno == EIO) {
        took();
        return true;
      }
      if (written < 0 && errno != EAGAIN) {
        LoseLine(QStringLiteral("%1: %2").arg(slavePath_, SystemError()));
        return false;
      }
      // The reader takes nothing: the rest is lost, as on a line that nobody reads, and the
      // scale goes on. What the reader had taken stays for it.
      if (!stalled_)
        Notify(QStringLiteral("%1: the reader takes nothing; what it does not take is dropped").arg(link_));
      stalled_ = true;
      took();
      return true;
    }
    stalled_ = false;
    return true;
  }

  // What sits in the slave's input, seen through a descriptor of our own on it: closing the
  // master would throw it away. Looked at briefly, so that the reader's close is still seen.
  qint64 BytesNotYetTaken() override {
    if (!Listening()) return 0;
    // Our open is not a reader's: it must not be announced as one.
    if (opened_) opened_->setEnabled(false);
    constexpr int kHow = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int slave = ::ioctl(masterFd_, TIOCGPTPEER, kHow);
    // A kernel older than the peer's ioctl: by its name.
    if (slave < 0 && (errno == EINVAL || errno == ENOTTY)) slave = ::open(slavePath_.toLocal8Bit().constData(), kHow);
    int waiting = -1;
    if (slave >= 0) {
      // Bytes just written may still be on their way into the slave's input: asking whether it
      // can be read lets them arrive first, so the count holds them.
      pollfd arrived{slave, POLLIN, 0};
      ::poll(&arrived, 1, 0);
      if (::ioctl(slave, FIONREAD, &waiting) != 0) waiting = -1;
      ::close(slave);
    }
    if (opened_) {
      char events[4096];
      while (::read(inotifyFd_, events, sizeof events) > 0) {
      }
      opened_->setEnabled(true);
    }
    return waiting;
  }

  bool Hangup(int milliseconds) override {
    if (!open_) return false;
    // The reader sees the line hang up, and LINK is gone until the pty is made again.
    Unmake();
    Notify(QStringLiteral("hang-up: %1 closed for %2 ms").arg(link_).arg(milliseconds));
    hangup_.start(milliseconds);
    return true;
  }

 private:
  QByteArray LinkPath() const { return link_.toLocal8Bit(); }

  // Empty when the pty and its link are made, else why not. keepForReader: what is written waits
  // for the first reader instead of going nowhere.
  QString Make(bool keepForReader) {
    masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (masterFd_ < 0) return QStringLiteral("cannot make a pseudo-terminal: %1").arg(SystemError());
    char name[128] = {};
    if (::grantpt(masterFd_) != 0 || ::unlockpt(masterFd_) != 0 || ::ptsname_r(masterFd_, name, sizeof name) != 0) {
      const QString why = QStringLiteral("cannot make a pseudo-terminal: %1").arg(SystemError());
      Unmake();
      return why;
    }
    slavePath_ = QString::fromLocal8Bit(name);
    // The termios of a pty pair are the slave's, reached through the master too: raw, so that
    // ETX is a byte and not an interrupt.
    termios raw{};
    ::tcgetattr(masterFd_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(masterFd_, TCSANOW, &raw);
    // Until a slave has been opened once, the master keeps what it writes for a reader to come;
    // after, it tells when nobody has it open. A new line starts in the second state; one made
    // again after a hang-up in the first, for the reader who was there before.
    if (!keepForReader) {
      const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (slave >= 0) ::close(slave);
    }
    // A reader opening the slave ends the wait: the kernel tells of the open, no timer asks.
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ < 0 || ::inotify_add_watch(inotifyFd_, name, IN_OPEN) < 0) {
      const QString why = QStringLiteral("cannot watch %1: %2").arg(slavePath_, SystemError());
      Unmake();
      return why;
    }
    if (::symlink(name, LinkPath().constData()) != 0) {
      const QString why = QStringLiteral("cannot make the link %1: %2").arg(link_, SystemError());
      Unmake();
      return why;
    }
    linked_ = true;
    master_ = std::make_unique<QSocketNotifier>(masterFd_, QSocketNotifier::Read);
    QObject::connect(master_.get(), &QSocketNotifier::activated, [this] { MasterReadable(); });
    opened_ = std::make_unique<QSocketNotifier>(inotifyFd_, QSocketNotifier::Read);
    QObject::connect(opened_.get(), &QSocketNotifier::activated, [this] { SlaveOpened(); });
    master_->setEnabled(false);
    // The first time the program says where the line is; after a hang-up the device may differ.
    if (madeBefore_) Notify(QStringLiteral("%1 is made again at %2").arg(link_, slavePath_));
    madeBefore_ = true;
    return {};
  }

  // Closes the pty and removes the link, if it is still the one we made.
  void Unmake() {
    master_.reset();
    opened_.reset();
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
    inotifyFd_ = -1;
    if (masterFd_ >= 0) ::close(masterFd_);
    masterFd_ = -1;
    if (linked_) {
      char target[256] = {};
      const ssize_t size = ::readlink(LinkPath().constData(), target, sizeof target - 1);
      if (size > 0 && QString::fromLocal8Bit(target, size) == slavePath_) ::unlink(LinkPath().constData());
      linked_ = false;
    }
    input_.clear();
    stalled_ = false;
  }

  void Remake() {
    struct stat existing {};
    const bool taken = ::lstat(LinkPath().constData(), &existing) == 0;
    const QString why =
        taken ? QStringLiteral("%1 was made by someone else during the hang-up").arg(link_) : Make(true);
    if (!why.isEmpty()) LoseLine(why);
  }

  // Someone has the slave open.
  bool Listening() const {
    if (masterFd_ < 0) return false;
    pollfd state{masterFd_, POLLIN, 0};
    return ::poll(&state, 1, 0) >= 0 && (state.revents & POLLHUP) == 0;
  }

  void MasterReadable() {
    char buffer[kBufferSize];
    const std::size_t room = kBufferSize - std::min(kBufferSize, input_.size());
    const ssize_t count = room > 0 ? ::read(masterFd_, buffer, room) : 0;
    if (count > 0) {
      input_.append(buffer, static_cast<std::size_t>(count));
      if (input_.size() >= kBufferSize) master_->setEnabled(false);
      if (onReadyRead) onReadyRead();
      return;
    }
    if (room == 0) {
      master_->setEnabled(false);
      return;
    }
    if (count < 0 && errno == EAGAIN) return;
    // EIO: the reader closed the slave. A hung-up master stays readable, so stop asking until
    // someone opens the slave again.
    master_->setEnabled(false);
    Notify(QStringLiteral("%1 was closed by its reader").arg(link_));
  }

  void SlaveOpened() {
    char events[4096];
    while (::read(inotifyFd_, events, sizeof events) > 0) {
    }
    if (!master_ || master_->isEnabled() || !Listening()) return;
    master_->setEnabled(input_.size() < kBufferSize);
    Notify(QStringLiteral("%1 was opened by a reader").arg(link_));
    if (std::exchange(awaitingPeer_, false) && onPeer) onPeer();
  }

  QString link_;
  QString slavePath_;
  int masterFd_ = -1;
  int inotifyFd_ = -1;
  std::unique_ptr<QSocketNotifier> master_;
  std::unique_ptr<QSocketNotifier> opened_;
  QTimer hangup_;
  std::string input_;
  bool open_ = false;
  bool linked_ = false;
  // Made, and no reader has opened it yet.
  bool awaitingPeer_ = false;
  bool madeBefore_ = false;
  // The reader took nothing of the last write; said once until a write goes through whole.
  bool stalled_ = false;
};

}  // namespace

QString GonePtyLinkTarget(const QString& link) {
  char target[256] = {};
  const ssize_t size = ::readlink(link.toLocal8Bit().constData(), target, sizeof target - 1);
  if (size <= 0) return {};
  const QString path = QString::fromLocal8Bit(target, size);
  static const QRegularExpression ptyName(QStringLiteral("^/dev/pts/[0-9]+$"));
  struct stat there {};
  if (!ptyName.match(path).hasMatch() || ::stat(target, &there) == 0 || errno != ENOENT) return {};
  return path;
}

std::unique_ptr<SerialBackend> MakeOwnPtyBackend() { return std::make_unique<OwnPtyBackend>(); }

}  // namespace p05a
