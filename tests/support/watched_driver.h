// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// A driver on a real line with what it delivered, its loss reports and its notices, for the tests
// of the lines themselves. Shared by the Linux and the Windows suites: Qt and the driver only.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "seriallink/comm_port_driver.h"
#include "seriallink/port_map.h"

namespace p05a::test {

class WatchedDriver {
 public:
  explicit WatchedDriver(DeviceResolver resolver) : driver(std::move(resolver)) {
    driver.OnReceiveData = [this](CommPortDriver*, const char* data, std::uint32_t size) {
      received.append(data, size);
    };
    QObject::connect(&driver, &CommPortDriver::DeviceLost, [this] { ++lost; });
    QObject::connect(&driver, &CommPortDriver::LineNotice, [this](const QString& text) { notices.push_back(text); });
  }
  explicit WatchedDriver(const QString& name) : WatchedDriver([name](int) { return name; }) {}
  WatchedDriver(const WatchedDriver&) = delete;
  WatchedDriver& operator=(const WatchedDriver&) = delete;

  // Waits for a notice that ends with end.
  bool Noticed(const QString& end) {
    return QTest::qWaitFor([&] { return Count(end) > 0; }, 10000);
  }
  // The notices so far that end with end.
  int Count(const QString& end) const {
    int count = 0;
    for (const QString& notice : notices) count += notice.endsWith(end) ? 1 : 0;
    return count;
  }

  CommPortDriver driver;
  std::string received;
  std::vector<QString> notices;
  int lost = 0;
};

// Every event queued before this call has been handled when it returns: what would follow a report
// or a delivery is seen by then, so its absence is proven without a fixed wait.
inline void HandleWhatIsQueued() {
  bool reached = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(QTest::qWaitFor([&reached] { return reached; }, 10000));
}

}  // namespace p05a::test
