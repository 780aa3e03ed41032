#pragma once
// The serial settings group box that both windows carry; only caption and geometry differ.
#include <QGroupBox>
#include <QRect>
#include <array>

#include "seriallink/comm_port_driver.h"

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

  // The panel's choices onto the driver, in the order of the connect action. Throws
  // ConvertError, before anything is applied, when the baud text is not an integer.
  void ApplyTo(CommPortDriver& driver) const;

  QComboBox* ComboBox1;  // baud rate, editable
  QComboBox* ComboBox3;  // data bits
  QComboBox* ComboBox2;  // parity
  QComboBox* ComboBox4;  // stop bits
  QComboBox* ComboBox6;  // port
  QLabel* FlowControlValue;
};

ParityValue ParityFromItem(const QString& item);

}  // namespace p05a
