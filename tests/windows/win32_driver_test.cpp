// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The backend contract's rows (tests/seriallink/line_contract_test.cpp) under Wine: the Win32
// backend over COM ports that a socat null-modem joins, and the network lines; and what only
// Windows shows.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "seriallink/comm_port_driver.h"
#include "tests/seriallink/line_contract.h"
#include "tests/seriallink/network_line_pairs.h"
#include "tests/simulator/simulator_fixture.h"
#include "tests/windows/com_pair.h"

namespace p05a::test {
namespace {

// The driver opens COM1 by its Windows name, as the programs do; the test is the far end.
class ComLine final : public LinePair {
 public:
  QString DeviceName() const override { return pair_.ProgramPort(); }
  QString MissingDeviceName() const override { return QStringLiteral("\\\\.\\COM%1").arg(kUnmappedPort); }
  void Write(std::string_view bytes) override { pair_.Write(bytes); }
  std::string TakeArrived() override { return pair_.TakeArrived(); }
  void Stall() override { pair_.StallProgramOutput(); }
  void Release() override { pair_.ResumeProgramOutput(); }
  void GoAway() override { pair_.ClosePeer(); }
  std::optional<unsigned> BaudInForce() const override { return pair_.ProgramBaud(); }
  std::size_t WaitingForDriver() const override { return pair_.ProgramInputWaiting(); }
  // Wine's COM port over a pseudo-terminal has no modem lines: the driver takes it for virtual.
  bool PseudoTerminal() const override { return true; }
  bool DropsUnsent() const override { return true; }

 private:
  ComPair pair_;
};

const LineKind kCom{"Com", [] { return std::make_unique<ComLine>(); }};

INSTANTIATE_TEST_SUITE_P(Wine, EveryLine, ::testing::Values(kCom, kTcpLine, kListeningLine, kRfc2217Line),
                         LineKindName);
INSTANTIATE_TEST_SUITE_P(Wine, StalledLine, ::testing::Values(kCom, kTcpLine), LineKindName);
INSTANTIATE_TEST_SUITE_P(Wine, LostLine, ::testing::Values(kCom, kTcpLine, kRfc2217Line), LineKindName);
INSTANTIATE_TEST_SUITE_P(Wine, LostDuringWriteLine, ::testing::Values(kCom), LineKindName);
// Not the listening line: on Windows it gives its port up while a client is connected, and these
// rows hold it with one (network_line_test.cpp checks its port busy while it listens).
INSTANTIATE_TEST_SUITE_P(Wine, ExclusiveLine, ::testing::Values(kCom), LineKindName);
INSTANTIATE_TEST_SUITE_P(Wine, KeptWhileClosedLine, ::testing::Values(kCom), LineKindName);

TEST(Win32Port, AFileThatIsNoSerialDeviceFailsToOpen) {
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("not-a-port"));
  WriteBytes(file, "x");
  CommPortDriver onFile([&](int) { return file; });
  EXPECT_FALSE(onFile.Connect());
  EXPECT_EQ(onFile.LastFailure(), CommPortDriver::Failure::Open);
  EXPECT_TRUE(onFile.FailureText().startsWith(QStringLiteral("not a serial device")))
      << onFile.FailureText().toStdString();
}

TEST(Win32Port, APseudoTerminalOfOurOwnIsRefusedWithTheReason) {
  CommPortDriver driver([](int) { return OwnPtyLineName(QStringLiteral("scale")); });
  EXPECT_FALSE(driver.Connect());
  EXPECT_EQ(driver.LastFailure(), PortFailure::Open);
  EXPECT_EQ(driver.FailureText(), QStringLiteral("a pseudo-terminal of the program's own is made on Linux only"));
}

}  // namespace
}  // namespace p05a::test
