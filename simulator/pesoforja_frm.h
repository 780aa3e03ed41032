// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The simulator's one window: the weight entry and send button, the two displays, the
// connection buttons, the serial settings panel, the weight-state choice and the link labels.
#include <QString>
#include <QWidget>

#include "desktop/form.h"
#include "desktop/radio_group.h"

#include "seriallink/port_map.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace p05a {

class CommPortDriver;
class ConnectionControl;
class FormStorage;
class LinkLabel;
class SerialSettingsPanel;
class WeightEntry;

class TPesoforja_Frm : public Form {
  Q_OBJECT
 public:
  // resolver maps port items to devices; settingsFileName is the full path of the file that
  // keeps the serial choices between runs.
  TPesoforja_Frm(DeviceResolver resolver, const QString& settingsFileName, QWidget* parent = nullptr);
  ~TPesoforja_Frm() override;

  void BitBtn1Click(QObject* Sender);
  void BitBtn2Click(QObject* Sender);
  void BitBtn4Click(QObject* Sender);
  void FormClose(QObject* Sender, QCloseEvent* Action) override;

  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QFrame* Panel3 = nullptr;
  QLabel* Label37 = nullptr;
  WeightEntry* MaskEdit1 = nullptr;
  QPushButton* BitBtn4 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QLabel* Label3 = nullptr;
  QPlainTextEdit* RichEdited = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QFrame* Panel1 = nullptr;
  LinkLabel* Label14 = nullptr;
  QWidget* TabSheet3 = nullptr;
  SerialSettingsPanel* GroupBox1 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  RadioGroup* RadioGroup2 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QGroupBox* GroupBox11 = nullptr;
  LinkLabel* Label29 = nullptr;
  LinkLabel* Label22 = nullptr;

  CommPortDriver* cpDrv = nullptr;
  FormStorage* FormStorage1 = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildCommunicationTab();
  void BuildBrandingPanel();
  void BuildConfigurationTab(const DeviceResolver& resolver);
  void BuildInformationTab();

  ConnectionControl* connection_ = nullptr;
};

}  // namespace p05a
