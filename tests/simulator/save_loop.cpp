// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// Saves the serial choices over and over, alternating two sets, until it is killed.
// Prints "saving" once the first save is on disk.
#include <QComboBox>
#include <QtGlobal>
#include <cstdio>

#include "desktop/application.h"
#include "simulator/form_storage.h"
#include "simulator/pesoforja_frm.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  p05a::Application app(argc, argv);
  p05a::TPesoforja_Frm window([](int) { return QString(); }, QString::fromLocal8Bit(argv[1]));
  window.show();
  QComboBox* boxes[] = {window.findChild<QComboBox*>("ComboBox1"), window.findChild<QComboBox*>("ComboBox2"),
                        window.findChild<QComboBox*>("ComboBox3"), window.findChild<QComboBox*>("ComboBox4"),
                        window.findChild<QComboBox*>("ComboBox6")};
  for (unsigned round = 0;; ++round) {
    const int pick = static_cast<int>(round % 2);
    for (QComboBox* box : boxes) box->setCurrentIndex(pick);
    if (!window.FormStorage1->SaveFormPlacement(nullptr)) return 1;
    if (round == 0) {
      std::puts("saving");
      std::fflush(stdout);
    }
  }
}
