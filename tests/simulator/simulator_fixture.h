// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// A real simulator window for tests: port items resolve to the devices given (anything else to
// a path that does not exist), settings live in a file the test chooses.
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "simulator/pesoforja_frm.h"

class QWidget;

namespace p05a::test {

inline constexpr char kMissingDevice[] = "/nonexistent/p05a-test-tty";

std::unique_ptr<TPesoforja_Frm> MakeWindow(const QString& settingsFileName, std::map<int, QString> devices = {});
// Shows the window and waits until it is the active window, so keys and focus behave as for a
// person at the keyboard.
void ShowActive(QWidget* window);
// A mouse click on the middle of widget, delivered through the application object.
void Click(QWidget* widget);

std::string ReadBytes(const QString& path);
void WriteBytes(const QString& path, const std::string& bytes);
// A fixture file of the source tree.
QString FixturePath(const QString& name);

}  // namespace p05a::test
