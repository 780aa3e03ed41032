// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The serial settings group box that both windows carry; only caption and geometry differ.
#include <QGroupBox>
#include <QRect>
#include <array>

#include "core/serial_settings.h"
#include "seriallink/port_map.h"

class QComboBox;
class QLabel;

namespace p05a {

struct PanelLayout {
  QString caption;
  QRect geometry;
  bool labelsRightAligned;  // against the controls' column, else left-aligned at labelX
  int labelX;
  int controlX;
  std::array<int, 6> rowY;
  int fontPixelSize;  // at 96 dpi
};

PanelLayout SimulatorPanelLayout();
PanelLayout ReaderPanelLayout();

class SerialSettingsPanel : public QGroupBox {
  Q_OBJECT
 public:
  // resolver only feeds the port list's tool tips.
  SerialSettingsPanel(const PanelLayout& layout, const DeviceResolver& resolver, QWidget* parent);

  // The panel's choices as one value. Throws ConvertError when the baud text is not an
  // integer; a box with no selection keeps current's value.
  SerialSettings Read(const SerialSettings& current) const;

  QComboBox* ComboBox1;  // baud rate, editable
  QComboBox* ComboBox3;  // data bits
  QComboBox* ComboBox2;  // parity
  QComboBox* ComboBox4;  // stop bits
  QComboBox* ComboBox6;  // port
  QLabel* FlowControlValue;
};

}  // namespace p05a
