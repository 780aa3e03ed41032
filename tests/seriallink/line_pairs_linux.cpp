// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The line pairs of the contract rows on Linux: a raw pseudo-terminal pair whose slave the
// driver opens as a serial device; a pty of the driver's own whose link the test opens; and the
// network lines (network_line_pairs.cpp).
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "tests/seriallink/line_contract.h"
#include "tests/seriallink/network_line_pairs.h"
#include "tests/support/pty_pair.h"

namespace p05a::test {
namespace {

class PtyLine final : public LinePair {
 public:
  QString DeviceName() const override { return QString::fromStdString(pty_.SlavePath()); }
  QString MissingDeviceName() const override { return QStringLiteral("/dev/does-not-exist-p05a"); }
  void Write(std::string_view bytes) override { pty_.Write(bytes); }
  std::string TakeArrived() override { return pty_.TakeArrived(); }
  // The program's output stops, as an XOFF would stop it.
  void Stall() override { pty_.StallOutput(); }
  void Release() override { pty_.ResumeOutput(); }
  void GoAway() override {
    pty_.CloseMaster();
    pty_.CloseSlave();
  }
  std::optional<unsigned> BaudInForce() const override { return pty_.SlaveBaud(); }
  std::size_t WaitingForDriver() const override { return pty_.WaitingForProgram(); }
  bool PseudoTerminal() const override { return true; }
  bool DropsUnsent() const override { return true; }

 private:
  PtyPair pty_;
};

// The driver makes the pty at LINK; the test opens LINK as a reader would, raw.
class OwnPtyLine final : public LinePair {
 public:
  ~OwnPtyLine() override { CloseReader(); }

  QString DeviceName() const override { return OwnPtyLineName(folder_.filePath(QStringLiteral("scale"))); }
  QString MissingDeviceName() const override {
    return OwnPtyLineName(folder_.filePath(QStringLiteral("no-folder/scale")));
  }

  void Attach(CommPortDriver& driver) override {
    Q_UNUSED(driver);
    CloseReader();
    reader_ =
        ::open(folder_.filePath(QStringLiteral("scale")).toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(reader_, 0) << std::strerror(errno);
    termios raw{};
    ::tcgetattr(reader_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(reader_, TCSANOW, &raw);
  }

  void Write(std::string_view bytes) override {
    std::size_t done = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          ssize_t n;
          while (done < bytes.size() && (n = ::write(reader_, bytes.data() + done, bytes.size() - done)) > 0)
            done += static_cast<std::size_t>(n);
          return done == bytes.size();
        },
        10000));
  }

  std::string TakeArrived() override {
    std::string got;
    char buffer[4096];
    ssize_t n;
    while (!stalled_ && reader_ >= 0 && (n = ::read(reader_, buffer, sizeof buffer)) > 0)
      got.append(buffer, static_cast<std::size_t>(n));
    return got;
  }

  // The reader stops reading; the pty's buffers fill behind it.
  void Stall() override { stalled_ = true; }
  void Release() override { stalled_ = false; }
  std::size_t StallSize() const override { return 64 * 1024; }
  void GoAway() override { CloseReader(); }
  bool PseudoTerminal() const override { return true; }
  bool DropsUnsent() const override { return true; }

 private:
  void CloseReader() {
    if (reader_ >= 0) ::close(reader_);
    reader_ = -1;
  }

  QTemporaryDir folder_;
  int reader_ = -1;
  bool stalled_ = false;
};

const LineKind kPty{"Pty", [] { return std::make_unique<PtyLine>(); }};
const LineKind kOwnPty{"OwnPty", [] { return std::make_unique<OwnPtyLine>(); }};

INSTANTIATE_TEST_SUITE_P(Linux, EveryLine, ::testing::Values(kPty, kOwnPty, kTcpLine, kListeningLine, kRfc2217Line),
                         LineKindName);
// A pty of our own never fails a write: what its reader does not take is dropped (own_pty_test.cpp).
INSTANTIATE_TEST_SUITE_P(Linux, StalledLine, ::testing::Values(kPty, kTcpLine), LineKindName);
INSTANTIATE_TEST_SUITE_P(Linux, LostLine, ::testing::Values(kPty, kTcpLine, kRfc2217Line), LineKindName);
INSTANTIATE_TEST_SUITE_P(Linux, LostDuringWriteLine, ::testing::Values(kPty), LineKindName);
INSTANTIATE_TEST_SUITE_P(Linux, ExclusiveLine, ::testing::Values(kPty, kOwnPty, kListeningLine), LineKindName);
INSTANTIATE_TEST_SUITE_P(Linux, KeptWhileClosedLine, ::testing::Values(kPty), LineKindName);

}  // namespace
}  // namespace p05a::test
