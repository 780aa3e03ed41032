// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// A second process for the fault tests: one of the two real windows, driven by its arguments,
// reporting on stdout what a person would have seen. It is the other program instance that
// holds a port, and the process that gives up root before touching a device or a settings file.
//
//   fault_helper reader|simulator connect DEVICE [--settings FILE] [--hold] [--as-nobody]
//   fault_helper simulator settings FILE [--as-nobody]
//
// Lines written: "connected 0|1", "choices a b c d e", "ready" (holding until stdin closes),
// "message CAPTION|ICON|TEXT" (CR and LF written as \r and \n), "done".
#include <QComboBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

#include "desktop/application.h"
#include "desktop/messages.h"
#include "protocol/reception.h"
#include "reader/reader_window.h"
#include "serialui/settings_panel.h"
#include "simulator/pesoforja_frm.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string Escaped(const QString& text) {
  std::string out;
  for (const char c : text.toStdString()) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

const char* IconName(p05a::MessageIcon icon) {
  switch (icon) {
    case p05a::MessageIcon::Error:
      return "error";
    case p05a::MessageIcon::Warning:
      return "warning";
    case p05a::MessageIcon::Information:
      return "information";
  }
  return "?";
}

// Root ignores file modes; the unprivileged user does not. Done before Qt starts, for good.
// A changed user makes the process undumpable, which would stop the leak checker of the
// sanitizer build from inspecting it; it may be dumped again, as the user it now is.
bool DropToNobody() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNoGroup) == 0 && ::setuid(kNobody) == 0 && ::geteuid() == kNobody &&
         ::setuid(0) != 0 && ::prctl(PR_SET_DUMPABLE, 1) == 0;
}

std::string Choices(const p05a::SerialSettingsPanel& panel) {
  std::string line = "choices";
  for (const QComboBox* box : {panel.ComboBox1, panel.ComboBox2, panel.ComboBox3, panel.ComboBox4, panel.ComboBox6})
    line.append(" ").append(std::to_string(box->currentIndex()));
  return line;
}

// Runs the event loop until stdin reaches its end: the test decides how long the port is held.
void HoldUntilStdinCloses(QApplication& app) {
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[64];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
  });
  Say("ready");
  app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string program = argv[1];
  const std::string mode = argv[2];
  const std::string target = argc > 3 ? argv[3] : "";
  QString settings;
  bool hold = false;
  bool asNobody = false;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hold") == 0) hold = true;
    else if (std::strcmp(argv[i], "--as-nobody") == 0) asNobody = true;
    else if (std::strcmp(argv[i], "--settings") == 0 && i + 1 < argc) settings = QString::fromLocal8Bit(argv[++i]);
  }
  if (asNobody && !DropToNobody()) {
    Say("cannot-drop");
    return 77;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  p05a::Application app(argc, argv);
  p05a::SetMessageSink([](QWidget*, const p05a::Message& message) {
    Say("message " + message.caption.toStdString() + "|" + IconName(message.icon) + "|" + Escaped(message.text));
  });
  const QString targetPath = QString::fromLocal8Bit(target.c_str());
  const QString device = mode == "connect" ? targetPath : QStringLiteral("/nonexistent/p05a-helper-tty");
  const p05a::DeviceResolver resolver = [device](int) { return device; };

  if (program == "reader" && mode == "connect") {
    p05a::ReceptionState reception;
    auto window = std::make_unique<p05a::TForm1>(reception, resolver);
    window->show();
    window->BitBtn1->click();
    Say(std::string("connected ") + (window->cpDrv->Connected() ? "1" : "0"));
    if (hold) HoldUntilStdinCloses(app);
    window->close();
  } else if (program == "simulator" && mode == "connect" && !settings.isEmpty()) {
    auto window = std::make_unique<p05a::TPesoforja_Frm>(resolver, settings);
    window->show();
    window->BitBtn1->click();
    Say(std::string("connected ") + (window->cpDrv->Connected() ? "1" : "0"));
    if (hold) HoldUntilStdinCloses(app);
    window->close();
  } else if (program == "simulator" && mode == "settings") {
    // One run: restore at show, a changed choice, the save at close and the one at destroy.
    auto window = std::make_unique<p05a::TPesoforja_Frm>(resolver, targetPath);
    window->show();
    Say(Choices(*window->GroupBox1));
    QComboBox* parity = window->GroupBox1->ComboBox2;
    parity->setCurrentIndex((parity->currentIndex() + 1) % parity->count());
    window->close();
    window.reset();
  } else {
    return 2;
  }
  Say("done");
  return 0;
}
