// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "tests/simulator/simulator_fixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace p05a::test {

// Builds a simulator window whose port numbers lead to devices chosen by the test, with small
// helpers to show it, click in it and move raw bytes to and from files. The device map moves into
// the resolver's own capture, so later lookups do not depend on the caller. With an empty map,
// port 7 gives the missing path with 7 appended, which cannot be opened as a device.
std::unique_ptr<TPesoforja_Frm> MakeWindow(const QString& settingsFileName, std::map<int, QString> devices) {
  DeviceResolver resolver = [devices = std::move(devices)](int portNumber) {
    const auto found = devices.find(portNumber);
    if (found != devices.end()) return found->second;
    return QStringLiteral("%1%2").arg(QLatin1String(kMissingDevice)).arg(portNumber);
  };
  return std::make_unique<TPesoforja_Frm>(std::move(resolver), settingsFileName);
}

void ShowActive(QWidget* window) {
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

std::string ReadBytes(const QString& path) {
  QFile file(path);
  // An unreadable file gives an empty string, the same as an empty file.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

void WriteBytes(const QString& path, const std::string& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
}

QString FixturePath(const QString& name) { return QStringLiteral(P05A_SIMULATOR_FIXTURES "/") + name; }

}  // namespace p05a::test
