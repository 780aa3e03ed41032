// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "tests/seriallink/network_line_pairs.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <atomic>
#include <mutex>

namespace p05a::test {
namespace {

constexpr int kWaitMs = 10000;

void WriteAll(QTcpSocket& socket, std::string_view bytes) {
  ASSERT_EQ(socket.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return socket.bytesToWrite() == 0; }, kWaitMs));
}

// The driver connects to tcp://127.0.0.1:PORT; the test accepts and is the converter.
class TcpLine final : public LinePair {
 public:
  TcpLine() { EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0)) << server_.errorString().toStdString(); }

  QString DeviceName() const override { return QStringLiteral("tcp://127.0.0.1:%1").arg(server_.serverPort()); }
  QString MissingDeviceName() const override { return QStringLiteral("tcp://127.0.0.1:%1").arg(FreeLoopbackPort()); }

  void Attach(CommPortDriver& driver) override {
    Q_UNUSED(driver);
    ASSERT_TRUE(QTest::qWaitFor([this] { return server_.hasPendingConnections(); }, kWaitMs));
    peer_.reset(server_.nextPendingConnection());
  }

  void Write(std::string_view bytes) override { WriteAll(*peer_, bytes); }
  std::string TakeArrived() override { return peer_->readAll().toStdString(); }
  // Qt takes at most one byte more from the system, and the system's buffers fill behind it.
  void Stall() override { peer_->setReadBufferSize(1); }
  void Release() override { peer_->setReadBufferSize(0); }
  // More than the loopback's send and receive buffers hold together.
  std::size_t StallSize() const override { return std::size_t{32} << 20; }
  void GoAway() override { peer_->close(); }
  bool PseudoTerminal() const override { return false; }
  bool DropsUnsent() const override { return false; }

 private:
  QTcpServer server_;
  std::unique_ptr<QTcpSocket> peer_;
};

// The driver listens on a free loopback port; the test is its client.
class ListeningLine final : public LinePair {
 public:
  QString DeviceName() const override { return QStringLiteral("listen://127.0.0.1:0"); }
  // Not an address of this machine, so nothing can listen there; no packet leaves for it.
  QString MissingDeviceName() const override { return QStringLiteral("listen://192.0.2.1:4001"); }
  QString HeldName(const CommPortDriver& holder) const override { return ListeningLineName(holder.LineName()); }

  void Attach(CommPortDriver& driver) override {
    bool adopted = false;
    const QMetaObject::Connection told =
        QObject::connect(&driver, &CommPortDriver::LineNotice, [&](const QString& text) {
          if (text.endsWith(QStringLiteral(" connected"))) adopted = true;
        });
    client_ = std::make_unique<QTcpSocket>();
    const QString where = driver.LineName();
    client_->connectToHost(QHostAddress::LocalHost, where.section(QLatin1Char(':'), -1).toUShort());
    EXPECT_TRUE(client_->waitForConnected(kWaitMs)) << where.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return adopted; }, kWaitMs));
    QObject::disconnect(told);
  }

  void Write(std::string_view bytes) override { WriteAll(*client_, bytes); }
  std::string TakeArrived() override { return client_->readAll().toStdString(); }
  void Stall() override { client_->setReadBufferSize(1); }
  void Release() override { client_->setReadBufferSize(0); }
  void GoAway() override { client_->close(); }
  bool PseudoTerminal() const override { return false; }
  bool DropsUnsent() const override { return false; }

 private:
  std::unique_ptr<QTcpSocket> client_;
};

// The driver's rfc2217:// line; the far end is a driver on a listening line that serves RFC 2217,
// living on a thread of its own with its own event loop.
class Rfc2217Line final : public LinePair {
 public:
  explicit Rfc2217Line(std::optional<SerialSettings> refusing = std::nullopt) {
    context_.moveToThread(&thread_);
    thread_.start();
    Run([this, refusing] {
      server_ = std::make_unique<CommPortDriver>([](int) { return QStringLiteral("listen://127.0.0.1:0"); });
      server_->setComPortServer(true, refusing.has_value());
      if (refusing) server_->setSettings(*refusing);
      server_->setImmediateDelivery(true);
      server_->OnReceiveData = [this](CommPortDriver*, const char* data, std::uint32_t size) {
        const std::lock_guard lock(mutex_);
        arrived_.append(data, size);
      };
      QObject::connect(server_.get(), &CommPortDriver::LineNotice, [this](const QString& text) {
        if (text.endsWith(QStringLiteral(" connected"))) ++clients_;
        if (text.contains(QStringLiteral(" left")) || text.contains(QStringLiteral("dropped"))) --clients_;
      });
      EXPECT_TRUE(server_->Connect()) << server_->FailureText().toStdString();
      where_ = server_->LineName();
    });
  }

  // The server serves one client at a time: the last one is gone, and it listens again, before
  // the next comes.
  void BeforeOpen() override {
    EXPECT_TRUE(QTest::qWaitFor([this] { return clients_ == 0; }, kWaitMs));
    Run([] {});
  }
  ~Rfc2217Line() override {
    Run([this] { server_.reset(); });
    thread_.quit();
    thread_.wait();
  }

  QString DeviceName() const override { return QStringLiteral("rfc2217://") + where_; }
  QString MissingDeviceName() const override {
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(FreeLoopbackPort());
  }

  void Write(std::string_view bytes) override {
    bool sent = false;
    Run([&] { sent = server_->SendString(bytes); });
    ASSERT_TRUE(sent);
  }
  std::string TakeArrived() override {
    const std::lock_guard lock(mutex_);
    return std::exchange(arrived_, {});
  }
  // Not in the stalled rows: the far end always reads.
  void Stall() override {}
  void Release() override {}
  void GoAway() override {
    Run([this] { server_->Disconnect(); });
  }
  // What the server took from the client's settings.
  std::optional<unsigned> BaudInForce() const override {
    unsigned baud = 0;
    Run([&] { baud = static_cast<unsigned>(server_->Settings().baudRate); });
    return baud;
  }
  bool PseudoTerminal() const override { return false; }
  bool DropsUnsent() const override { return false; }

 private:
  void Run(const std::function<void()>& work) const {
    QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection);
  }

  mutable QThread thread_;
  mutable QObject context_;
  std::unique_ptr<CommPortDriver> server_;
  QString where_;
  std::mutex mutex_;
  std::string arrived_;
  std::atomic<int> clients_ = 0;
};

}  // namespace

quint16 FreeLoopbackPort() {
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  return probe.serverPort();
}

const LineKind kTcpLine{"Tcp", [] { return std::make_unique<TcpLine>(); }};
const LineKind kListeningLine{"Listening", [] { return std::make_unique<ListeningLine>(); }};
const LineKind kRfc2217Line{"Rfc2217", [] { return std::make_unique<Rfc2217Line>(); }};

std::unique_ptr<LinePair> MakeRefusingRfc2217Line(const SerialSettings& inForce) {
  return std::make_unique<Rfc2217Line>(inForce);
}

}  // namespace p05a::test
