// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The driver's default factory: the kind of line a port's resolved name says.
#include "files/latin1.h"
#include "seriallink/line_backends.h"

namespace p05a {
namespace {

#ifndef Q_OS_LINUX
// A line this platform cannot make: it fails to open, and says why.
class UnavailableBackend final : public SerialBackend {
 public:
  explicit UnavailableBackend(QString why) : why_(std::move(why)) {}
  PortFailure Open(const QString&, const SerialSettings&) override { return Fail(PortFailure::Open, why_); }
  void Close() override {}
  bool IsOpen() const override { return false; }
  bool PseudoTerminal() const override { return false; }
  bool FramingApplied() const override { return false; }
  qint64 BytesAvailable() override { return 0; }
  qint64 Read(char*, qint64) override { return 0; }
  bool Write(std::string_view, int) override { return false; }

 private:
  QString why_;
};
#endif

}  // namespace

#ifndef Q_OS_LINUX
std::unique_ptr<SerialBackend> MakeOwnPtyBackend() {
  return std::make_unique<UnavailableBackend>(
      QStringLiteral("a pseudo-terminal of the program's own is made on Linux only"));
}
#endif

std::unique_ptr<SerialBackend> MakeBackendFor(const QString& device) {
  const std::string name = device.toStdString();
  if (IsTcpName(name)) return MakeTcpBackend();
  if (IsRfc2217Name(name)) return MakeRfc2217Backend();
  if (device.startsWith(Latin1(kListenScheme))) return MakeListeningBackend();
  if (device.startsWith(Latin1(kOwnPtyScheme))) return MakeOwnPtyBackend();
  return MakeSerialBackend();
}

QString ListeningLineName(const QString& address) { return Latin1(kListenScheme) + address; }

QString OwnPtyLineName(const QString& link) { return Latin1(kOwnPtyScheme) + link; }

}  // namespace p05a
