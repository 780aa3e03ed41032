// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Pesolente's only window: connect, write "ENQ", and show every weight field that arrives
// together with its meaning.
#include <QWidget>
#include <cstdint>

#include "desktop/form.h"
#include "protocol/reception.h"
#include "seriallink/comm_port_driver.h"
#include "seriallink/port_map.h"

class QCloseEvent;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace p05a {

class ConnectionControl;
class LinkLabel;
class SerialSettingsPanel;

class TForm1 : public Form {
  Q_OBJECT
 public:
  // reception is the process-wide pending text; it outlives the window and every connection.
  TForm1(ReceptionState& reception, DeviceResolver resolver, QWidget* parent = nullptr);

  void BitBtn1Click(QObject* Sender);
  void BitBtn2Click(QObject* Sender);
  void cpDrvReceiveData(CommPortDriver* Sender, const char* DataPtr, std::uint32_t DataSize);
  void FormClose(QObject* Sender, QCloseEvent* Action) override;

  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QFrame* Panel3 = nullptr;
  QLabel* Label1 = nullptr;
  QPlainTextEdit* RichEdit = nullptr;
  QLabel* Label2 = nullptr;
  QPlainTextEdit* RichEdited = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QWidget* TabSheet3 = nullptr;
  SerialSettingsPanel* GroupBox1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QGroupBox* GroupBox6 = nullptr;
  LinkLabel* Label29 = nullptr;
  LinkLabel* Label22 = nullptr;
  QFrame* Panel1 = nullptr;
  LinkLabel* Label14 = nullptr;

  CommPortDriver* cpDrv = nullptr;

 private:
  void BuildCommunicationTab();
  void BuildConfigurationTab(const DeviceResolver& resolver);
  void BuildInformationTab();
  void BuildBrandingPanel();

  ReceptionState& reception_;
  ConnectionControl* connection_ = nullptr;
};

}  // namespace p05a
