// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Pesolente's only window: on the skeleton both windows share, connect, write "ENQ", and show
// every weight field that arrives together with its meaning.
#include <QWidget>
#include <cstdint>

#include "protocol/reception.h"
#include "seriallink/comm_port_driver.h"
#include "seriallink/port_map.h"
#include "serialui/serial_form.h"

class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;

namespace p05a {

class TForm1 : public SerialForm {
  Q_OBJECT
 public:
  // reception is the process-wide pending text; it outlives the window and every connection.
  TForm1(ReceptionState& reception, DeviceResolver resolver, QWidget* parent = nullptr);

  void cpDrvReceiveData(CommPortDriver* Sender, const char* DataPtr, std::uint32_t DataSize);

  QFrame* Panel3 = nullptr;
  QLabel* Label1 = nullptr;
  QPlainTextEdit* RichEdit = nullptr;
  QLabel* Label2 = nullptr;
  QPlainTextEdit* RichEdited = nullptr;
  QGroupBox* GroupBox6 = nullptr;

 private:
  void BuildCommunicationTab() override;
  void BuildInformationTab() override;
  void FillBrandingPanel() override;

  ReceptionState& reception_;
};

}  // namespace p05a
