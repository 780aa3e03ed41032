// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// CommPortDriver's Win32 backend under Wine, over COM ports that a socat null-modem joins.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <thread>
#include <tuple>

#include "seriallink/comm_port_driver.h"
#include "seriallink/port_map.h"
#include "tests/simulator/simulator_fixture.h"
#include "tests/windows/com_pair.h"

namespace p05a {
namespace {

using namespace std::chrono_literals;
using test::ComPair;

SerialSettings OnPort(int port) {
  SerialSettings settings;
  settings.port = port;
  return settings;
}

// The driver sees the ports by their Windows names, as the programs do.
class Win32Driver : public ::testing::Test {
 protected:
  ComPair line;
  CommPortDriver driver{UserPortMapResolver()};
  std::string received;
  int chunks = 0;
  int lost = 0;

  void SetUp() override {
    driver.OnReceiveData = [this](CommPortDriver* sender, const char* data, std::uint32_t size) {
      EXPECT_EQ(sender, &driver);
      EXPECT_GE(size, 1u);
      EXPECT_LE(size, 2048u);
      ++chunks;
      received.append(data, size);
    };
    QObject::connect(&driver, &CommPortDriver::DeviceLost, [this] {
      EXPECT_FALSE(driver.Connected());
      ++lost;
    });
  }
};

TEST_F(Win32Driver, ConnectsToAVirtualPortWithTheDefaultsAndAppliesTheRate) {
  ASSERT_TRUE(driver.Connect()) << driver.FailureText().toStdString();
  EXPECT_EQ(driver.DeviceName(), QStringLiteral("\\\\.\\COM1"));
  EXPECT_EQ(driver.Settings(), SerialSettings{});
  // Wine's COM port over a pseudo-terminal has no modem lines: it takes the rate, not the framing.
  EXPECT_TRUE(driver.PseudoTerminal());
  EXPECT_EQ(line.ProgramBaud(), 4800u);
  EXPECT_FALSE(driver.setSettings(OnPort(1)));
}

TEST_F(Win32Driver, EveryFramingConnectsOnAVirtualPortAtTheRateAsked) {
  const std::tuple<std::int32_t, DataBitsValue, ParityValue, StopBitsValue> cases[] = {
      {9600, DataBitsValue::db7BITS, ParityValue::ptEVEN, StopBitsValue::sb1BITS},
      {19200, DataBitsValue::db8BITS, ParityValue::ptNONE, StopBitsValue::sb1HALFBITS},
      {2400, DataBitsValue::db5BITS, ParityValue::ptSPACE, StopBitsValue::sb2BITS},
      {115200, DataBitsValue::db6BITS, ParityValue::ptMARK, StopBitsValue::sb1BITS},
  };
  for (const auto& [baud, bits, parity, stop] : cases) {
    const SerialSettings asked{baud, 1, bits, parity, stop};
    ASSERT_TRUE(driver.setSettings(asked));
    ASSERT_TRUE(driver.Connect()) << baud << " " << driver.FailureText().toStdString();
    EXPECT_EQ(driver.Settings(), asked);
    EXPECT_EQ(line.ProgramBaud(), static_cast<unsigned>(baud));
    driver.Disconnect();
    EXPECT_FALSE(driver.Connected());
  }
}

TEST_F(Win32Driver, EveryByteValueCrossesUnchangedBothWays) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  ASSERT_TRUE(driver.Connect()) << driver.FailureText().toStdString();
  EXPECT_TRUE(driver.SendString(all));
  EXPECT_EQ(line.Read(all.size(), 3000ms), all);
  line.Write(all);
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= all.size(); }, 3000));
  EXPECT_EQ(received, all);
}

TEST_F(Win32Driver, AMissingPortFailsToOpenAndAClosedDriverSendsNothing) {
  EXPECT_FALSE(driver.SendString("ENQ"));
  ASSERT_TRUE(driver.setSettings(OnPort(test::kUnmappedPort)));
  EXPECT_FALSE(driver.Connect());
  EXPECT_EQ(driver.DeviceName(), QStringLiteral("\\\\.\\COM%1").arg(test::kUnmappedPort));
  EXPECT_EQ(driver.LastFailure(), CommPortDriver::Failure::Open);
  EXPECT_FALSE(driver.FailureText().isEmpty());
  EXPECT_EQ(line.Drain(100ms), "");
}

TEST_F(Win32Driver, AFileThatIsNoSerialDeviceFailsToOpen) {
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("not-a-port"));
  test::WriteBytes(file, "x");
  CommPortDriver onFile([&](int) { return file; });
  EXPECT_FALSE(onFile.Connect());
  EXPECT_EQ(onFile.LastFailure(), CommPortDriver::Failure::Open);
  EXPECT_TRUE(onFile.FailureText().startsWith(QStringLiteral("not a serial device"))) << onFile.FailureText().toStdString();
}

TEST_F(Win32Driver, APortHeldByAnotherDriverIsBusyUntilReleased) {
  CommPortDriver other(UserPortMapResolver());
  ASSERT_TRUE(other.Connect());
  EXPECT_FALSE(driver.Connect());
  EXPECT_EQ(driver.LastFailure(), CommPortDriver::Failure::Busy);
  other.Disconnect();
  EXPECT_TRUE(driver.Connect()) << driver.FailureText().toStdString();
}

TEST_F(Win32Driver, PortZeroKeepsTheLastNumberedPort) {
  ComPair third(1);
  ASSERT_TRUE(driver.setSettings(OnPort(3)));
  ASSERT_TRUE(driver.Connect()) << driver.FailureText().toStdString();
  EXPECT_EQ(driver.DeviceName(), QStringLiteral("\\\\.\\COM3"));
  driver.Disconnect();
  ASSERT_TRUE(driver.setSettings(OnPort(0)));
  ASSERT_TRUE(driver.Connect()) << driver.FailureText().toStdString();
  EXPECT_EQ(driver.PortNumber(), 3);
  EXPECT_TRUE(driver.SendString("abc"));
  EXPECT_EQ(third.Read(3, 2000ms), "abc");
  EXPECT_EQ(line.Drain(100ms), "");
}

TEST_F(Win32Driver, BytesWaitingBeforeTheConnectAreDiscarded) {
  ASSERT_TRUE(driver.Connect()) << driver.FailureText().toStdString();
  driver.Disconnect();
  line.Write("stale");
  ASSERT_TRUE(QTest::qWaitFor([&] { return line.ProgramInputWaiting() == 5; }, 3000));
  ASSERT_TRUE(driver.Connect()) << driver.FailureText().toStdString();
  line.Write("fresh");
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= 5; }, 2000));
  QTest::qWait(120);
  EXPECT_EQ(received, "fresh");
}

TEST_F(Win32Driver, ThePollDeliversEveryByteInOrderInChunksOfAtMost2048) {
  std::string sent;
  for (int i = 0; i < 6000; ++i) sent.push_back(static_cast<char>((i * 7) % 256));
  ASSERT_TRUE(driver.Connect()) << driver.FailureText().toStdString();
  line.Write(sent);
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= sent.size(); }, 5000));
  EXPECT_EQ(received, sent);
  EXPECT_GE(chunks, 3);
}

TEST_F(Win32Driver, NothingIsDeliveredWhileClosed) {
  ASSERT_TRUE(driver.Connect()) << driver.FailureText().toStdString();
  driver.Disconnect();
  line.Write("12345");
  QTest::qWait(200);
  EXPECT_EQ(received, "");
}

TEST_F(Win32Driver, AStalledLineFailsTheSendAndTheRestIsDiscarded) {
  ASSERT_TRUE(driver.Connect()) << driver.FailureText().toStdString();
  line.StallProgramOutput();
  EXPECT_FALSE(driver.SendString("ENQ"));
  EXPECT_TRUE(driver.Connected());
  line.ResumeProgramOutput();
  EXPECT_EQ(line.Drain(300ms), "");
  EXPECT_TRUE(driver.SendString("ok"));
  EXPECT_EQ(line.Read(2, 2000ms), "ok");
}

TEST_F(Win32Driver, APeerThatGoesAwayIsReportedOnceAndThePortCloses) {
  ASSERT_TRUE(driver.Connect()) << driver.FailureText().toStdString();
  line.ClosePeer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return lost > 0; }, 5000));
  EXPECT_FALSE(driver.Connected());
  EXPECT_EQ(driver.LastFailure(), CommPortDriver::Failure::Lost);
  EXPECT_FALSE(driver.FailureText().isEmpty());
  // No second report, however long the port stays gone.
  QTest::qWait(500);
  EXPECT_EQ(lost, 1);
}

TEST_F(Win32Driver, APeerLostDuringAStalledSendFailsTheSendAndIsReportedOnce) {
  ASSERT_TRUE(driver.Connect()) << driver.FailureText().toStdString();
  line.StallProgramOutput();
  // The send blocks the UI thread, so the peer goes away from another thread meanwhile.
  std::thread peer([&] {
    std::this_thread::sleep_for(100ms);
    line.ClosePeer();
  });
  EXPECT_FALSE(driver.SendString(std::string(64, 'x')));
  peer.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !driver.Connected() && lost > 0; }, 5000));
  QTest::qWait(300);
  EXPECT_EQ(lost, 1);
}

}  // namespace
}  // namespace p05a
