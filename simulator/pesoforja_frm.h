// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The simulator's one window: on the skeleton both windows share, the weight entry and send
// button, the two displays, the weight-state choice and the simulator's texts.
#include <QString>
#include <QWidget>

#include "desktop/radio_group.h"
#include "seriallink/port_map.h"
#include "serialui/serial_form.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace p05a {

class FormStorage;
class WeightEntry;

class TPesoforja_Frm : public SerialForm {
  Q_OBJECT
 public:
  // resolver maps port items to devices; settingsFileName is the full path of the file that
  // keeps the serial choices between runs.
  TPesoforja_Frm(DeviceResolver resolver, const QString& settingsFileName, QWidget* parent = nullptr);
  ~TPesoforja_Frm() override;

  void BitBtn4Click(QObject* Sender);

  QFrame* Panel3 = nullptr;
  QLabel* Label37 = nullptr;
  WeightEntry* MaskEdit1 = nullptr;
  QPushButton* BitBtn4 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QLabel* Label3 = nullptr;
  QPlainTextEdit* RichEdited = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  RadioGroup* RadioGroup2 = nullptr;
  QGroupBox* GroupBox11 = nullptr;

  FormStorage* FormStorage1 = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildCommunicationTab() override;
  void FillBrandingPanel() override;
  void BuildConfigurationTab() override;
  void BuildInformationTab() override;
};

}  // namespace p05a
