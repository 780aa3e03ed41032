// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The line pairs of the contract rows on Linux: a raw pseudo-terminal pair whose slave the
// driver opens as a serial device.
#include "tests/seriallink/line_contract.h"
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

const LineKind kPty{"Pty", [] { return std::make_unique<PtyLine>(); }};

INSTANTIATE_TEST_SUITE_P(Linux, EveryLine, ::testing::Values(kPty), LineKindName);
INSTANTIATE_TEST_SUITE_P(Linux, StalledLine, ::testing::Values(kPty), LineKindName);
INSTANTIATE_TEST_SUITE_P(Linux, LostLine, ::testing::Values(kPty), LineKindName);
INSTANTIATE_TEST_SUITE_P(Linux, LostDuringWriteLine, ::testing::Values(kPty), LineKindName);
INSTANTIATE_TEST_SUITE_P(Linux, ExclusiveLine, ::testing::Values(kPty), LineKindName);
INSTANTIATE_TEST_SUITE_P(Linux, KeptWhileClosedLine, ::testing::Values(kPty), LineKindName);

}  // namespace
}  // namespace p05a::test
