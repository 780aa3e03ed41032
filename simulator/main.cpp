// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// Pesoforja: a stand-in for a P05a scale that sends weight frames over a serial line.
#include "desktop/application.h"
#include "files/profile_file.h"
#include "seriallink/port_map.h"
#include "simulator/pesoforja_frm.h"

int main(int argc, char** argv) {
  p05a::Application app(argc, argv);
  const QString settings = p05a::SettingsFilePath(QCoreApplication::applicationFilePath());
  p05a::TPesoforja_Frm window(p05a::UserPortMapResolver(), settings);
  window.show();
  return app.exec();
}
