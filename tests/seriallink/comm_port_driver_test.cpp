// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// CommPortDriver over real raw pseudo-terminals.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "seriallink/comm_port_driver.h"
#include "tests/support/pty_pair.h"

namespace p05a {
namespace {

using namespace std::chrono_literals;

// Every port number resolves to the pty's slave except those the test names otherwise.
class DriverOverPty : public ::testing::Test {
 protected:
  test::PtyPair pty;
  std::map<int, QString> devices;
  CommPortDriver driver{[this](int n) {
    auto it = devices.find(n);
    return it != devices.end() ? it->second : QString::fromStdString(pty.SlavePath());
  }};
  std::string received;

  void SetUp() override {
    driver.OnReceiveData = [this](CommPortDriver* sender, const char* data, std::uint32_t size) {
      EXPECT_EQ(sender, &driver);
      EXPECT_GE(size, 1u);
      EXPECT_LE(size, 2048u);
      received.append(data, size);
    };
  }
};

TEST_F(DriverOverPty, ConnectsWithTheDefaultsAndAsksForThem) {
  ASSERT_TRUE(driver.Connect());
  EXPECT_TRUE(driver.Connected());
  EXPECT_EQ(driver.DeviceName(), QString::fromStdString(pty.SlavePath()));
  EXPECT_EQ(driver.Settings(), SerialSettings{});
  EXPECT_EQ(driver.Settings().baudRate, 4800);
  EXPECT_EQ(driver.Settings().dataBits, DataBitsValue::db8BITS);
  EXPECT_EQ(driver.Settings().parity, ParityValue::ptEVEN);
  EXPECT_EQ(driver.Settings().stopBits, StopBitsValue::sb2BITS);
  EXPECT_TRUE(driver.PseudoTerminal());
  EXPECT_EQ(pty.SlaveBaud(), 4800u);
  // Settings are refused while open, and connecting again changes nothing.
  SerialSettings faster;
  faster.baudRate = 9600;
  EXPECT_FALSE(driver.setSettings(faster));
  EXPECT_EQ(driver.Settings().baudRate, 4800);
  EXPECT_TRUE(driver.Connect());
  EXPECT_EQ(pty.SlaveBaud(), 4800u);
}

TEST_F(DriverOverPty, FramingThatAPtyCannotHoldDoesNotStopTheConnection) {
  const std::tuple<DataBitsValue, ParityValue, StopBitsValue> cases[] = {
      {DataBitsValue::db7BITS, ParityValue::ptEVEN, StopBitsValue::sb1BITS},
      {DataBitsValue::db6BITS, ParityValue::ptMARK, StopBitsValue::sb1HALFBITS},
      {DataBitsValue::db5BITS, ParityValue::ptSPACE, StopBitsValue::sb2BITS},
  };
  for (const auto& [bits, parity, stop] : cases) {
    const SerialSettings asked{19200, 1, bits, parity, stop};
    ASSERT_TRUE(driver.setSettings(asked));
    ASSERT_TRUE(driver.Connect());
    EXPECT_EQ(driver.Settings(), asked);
    EXPECT_EQ(pty.SlaveBaud(), 19200u);
    driver.Disconnect();
    EXPECT_FALSE(driver.Connected());
  }
}

TEST_F(DriverOverPty, PortZeroKeepsTheLastNumberedPortAndChangesWhileOpenAreIgnored) {
  test::PtyPair third;
  devices[3] = QString::fromStdString(third.SlavePath());
  devices[17] = QStringLiteral("/dev/null-com17");
  EXPECT_EQ(driver.PortNumber(), 1);
  const auto onPort = [](int port) {
    SerialSettings settings;
    settings.port = port;
    return settings;
  };
  ASSERT_TRUE(driver.setSettings(onPort(3)));
  ASSERT_TRUE(driver.Connect());
  EXPECT_EQ(driver.DeviceName(), devices[3]);
  EXPECT_FALSE(driver.setSettings(onPort(5)));  // refused: open
  EXPECT_EQ(driver.PortNumber(), 3);
  driver.Disconnect();
  ASSERT_TRUE(driver.setSettings(onPort(0)));
  ASSERT_TRUE(driver.Connect());
  EXPECT_EQ(driver.DeviceName(), devices[3]);
  driver.Disconnect();
  ASSERT_TRUE(driver.setSettings(onPort(17)));
  EXPECT_FALSE(driver.Connect());
  EXPECT_EQ(driver.DeviceName(), devices[17]);
  EXPECT_EQ(driver.LastFailure(), CommPortDriver::Failure::Open);
  EXPECT_FALSE(driver.setSettings(onPort(18)));
  EXPECT_FALSE(driver.Connected());
}

TEST_F(DriverOverPty, MissingOrHeldDevicesFailToConnect) {
  devices[2] = QStringLiteral("/dev/does-not-exist-p05a");
  SerialSettings settings;
  settings.port = 2;
  ASSERT_TRUE(driver.setSettings(settings));
  EXPECT_FALSE(driver.Connect());
  EXPECT_FALSE(driver.Connected());
  EXPECT_EQ(driver.LastFailure(), CommPortDriver::Failure::Open);
  EXPECT_FALSE(driver.FailureText().isEmpty());

  settings.port = 1;
  ASSERT_TRUE(driver.setSettings(settings));
  CommPortDriver other([this](int) { return QString::fromStdString(pty.SlavePath()); });
  ASSERT_TRUE(other.Connect());
  EXPECT_FALSE(driver.Connect());
  EXPECT_FALSE(driver.Connected());
  EXPECT_EQ(driver.LastFailure(), CommPortDriver::Failure::Busy);
  other.Disconnect();
  EXPECT_TRUE(driver.Connect());
}

TEST_F(DriverOverPty, SendsEveryByteAndRefusesWhenClosed) {
  const std::string frame("\x02" "00123" "\x03", 7);
  EXPECT_FALSE(driver.SendString("closed"));
  ASSERT_TRUE(driver.Connect());
  EXPECT_TRUE(driver.SendString(frame));
  // What a closed port was given never went out: the frame is the first thing on the line.
  EXPECT_EQ(pty.Read(7, 1000ms), frame);
}

TEST_F(DriverOverPty, AStalledLineFailsTheSendAfterTheOutputTimeout) {
  EXPECT_EQ(driver.outputTimeout(), 500);
  driver.setOutputTimeout(100);
  ASSERT_TRUE(driver.Connect());
  pty.StallOutput();
  EXPECT_FALSE(driver.SendString("ENQ"));
  EXPECT_TRUE(driver.Connected());
  // The unsent bytes are dropped, not delivered late: the next send is the first thing on the line.
  pty.ResumeOutput();
  EXPECT_TRUE(driver.SendString("ok"));
  EXPECT_EQ(pty.Read(2, 1000ms), "ok");
}

TEST_F(DriverOverPty, BytesArrivingWhileClosedAreNeitherDeliveredNorKept) {
  ASSERT_TRUE(driver.Connect());
  driver.Disconnect();
  pty.Write("stale");
  // Still waiting on the line once they got there: nobody read them while the port was closed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return pty.WaitingForProgram() == 5; }, 2000));
  EXPECT_EQ(received, "");
  ASSERT_TRUE(driver.Connect());
  pty.Write("fresh");
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= 5; }, 2000));
  EXPECT_EQ(received, "fresh");
}

TEST_F(DriverOverPty, DeliversEveryByteInChunksOfAtMost2048FromThePollOrAtOnce) {
  std::string sent;
  for (int i = 0; i < 6000; ++i) sent.push_back(static_cast<char>(i % 256));
  for (const bool immediate : {false, true}) {
    received.clear();
    driver.setImmediateDelivery(immediate);
    ASSERT_TRUE(driver.Connect());
    pty.Write(sent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= sent.size(); }, 5000)) << immediate;
    EXPECT_EQ(received, sent) << immediate;
    driver.Disconnect();
  }
}

TEST_F(DriverOverPty, APeerThatGoesAwayIsReportedOnceAndThePortCloses) {
  int lost = 0;
  QObject::connect(&driver, &CommPortDriver::DeviceLost, [&] { ++lost; });
  ASSERT_TRUE(driver.Connect());
  pty.CloseMaster();
  pty.CloseSlave();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !driver.Connected() && lost > 0; }, 2000));
  EXPECT_EQ(driver.LastFailure(), CommPortDriver::Failure::Lost);
  // A second report would already be queued: the port was closed before the first went out.
  QCoreApplication::processEvents();
  EXPECT_EQ(lost, 1);
}

TEST_F(DriverOverPty, APeerLostDuringASendFailsTheSendAndIsReported) {
  int lost = 0;
  QObject::connect(&driver, &CommPortDriver::DeviceLost, [&] { ++lost; });
  // Long enough that the loss, not the time-out, ends the send.
  driver.setOutputTimeout(5000);
  ASSERT_TRUE(driver.Connect());
  pty.StallOutput();
  // The send blocks the UI thread, so the peer goes away from another thread meanwhile.
  std::thread peer([&] {
    std::this_thread::sleep_for(100ms);
    pty.CloseMaster();
    pty.CloseSlave();
  });
  EXPECT_FALSE(driver.SendString(std::string(64, 'x')));
  peer.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !driver.Connected() && lost > 0; }, 2000));
  QCoreApplication::processEvents();
  EXPECT_EQ(lost, 1);
}

}  // namespace
}  // namespace p05a
