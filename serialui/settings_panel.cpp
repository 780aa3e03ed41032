// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "serialui/settings_panel.h"

#include <QComboBox>
#include <QLabel>

#include "desktop/qt_integer.h"
#include "desktop/window_kit.h"
#include "files/latin1.h"

namespace p05a {
namespace {

constexpr int kControlWidth = 145;
constexpr int kControlHeight = 21;
constexpr int kLabelHeight = 17;

QComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items, bool editable) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QLatin1String(name));
  combo->setEditable(editable);
  if (editable) combo->setInsertPolicy(QComboBox::NoInsert);
  combo->addItems(items);
  return combo;
}

// One item per value, named as the panel names it, the value itself as the item's data.
template <typename Names>
QComboBox* MakeSettingCombo(QWidget* parent, const char* name, const Names& names) {
  auto* combo = MakeCombo(parent, name, {}, false);
  for (const auto& entry : names) combo->addItem(Latin1(entry.item), QVariant::fromValue(entry.value));
  return combo;
}

// The chosen value, or current when the box has no selection (only an edited settings file
// can leave it so): the panel keeps the previous value rather than inventing one.
// Selects the item whose value is value.
template <typename Value>
void Choose(QComboBox* combo, Value value) {
  combo->setCurrentIndex(combo->findData(QVariant::fromValue(value)));
}

template <typename Value>
Value Chosen(const QComboBox* combo, Value current) {
  return combo->currentIndex() >= 0 ? combo->currentData().value<Value>() : current;
}

QStringList PortItems() {
  QStringList items{QStringLiteral("pnCustom")};
  for (int n = 1; n < kLastPort; ++n) items << QStringLiteral("pnCOM%1").arg(n);
  items << QString();  // the blank last item is COM17
  return items;
}

}  // namespace

PanelLayout SimulatorPanelLayout() {
  return {QStringLiteral(" Configurações de acesso serial COM1: "),
          QRect(8, 8, 353, 169),
          true,
          8,
          184,
          {24, 48, 72, 96, 120, 136},
          13};
}

PanelLayout ReaderPanelLayout() {
  return {QStringLiteral(" Configurações de acesso serial no protocolo P05a: "),
          QRect(8, 8, 433, 225),
          false,
          16,
          184,
          {24, 56, 88, 120, 152, 184},
          11};
}

SerialSettingsPanel::SerialSettingsPanel(const PanelLayout& layout, const DeviceResolver& resolver, QWidget* parent)
    : QGroupBox(layout.caption, parent) {
  setObjectName(QStringLiteral("GroupBox1"));
  setGeometry(layout.geometry);
  const QFont panelFont = PixelFont(font(), layout.fontPixelSize);
  setFont(panelFont);

  ComboBox1 = MakeCombo(this, "ComboBox1",
                        {QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
                         QStringLiteral("19200")},
                        true);
  ComboBox1->setCurrentIndex(-1);
  // The initial items are the default settings.
  const SerialSettings defaults;
  ComboBox1->setEditText(QString::number(defaults.baudRate));
  ComboBox3 = MakeSettingCombo(this, "ComboBox3", kDataBitsNames);
  Choose(ComboBox3, defaults.dataBits);
  ComboBox2 = MakeSettingCombo(this, "ComboBox2", kParityNames);
  Choose(ComboBox2, defaults.parity);
  ComboBox4 = MakeSettingCombo(this, "ComboBox4", kStopBitsNames);
  Choose(ComboBox4, defaults.stopBits);
  ComboBox6 = MakeCombo(this, "ComboBox6", PortItems(), false);
  ComboBox6->setCurrentIndex(defaults.port);
  ComboBox6->setItemData(0, QStringLiteral("Mantém a porta da última conexão"), Qt::ToolTipRole);
  for (int n = 1; n <= kLastPort && resolver; ++n) ComboBox6->setItemData(n, resolver(n), Qt::ToolTipRole);
  auto showDevice = [this] { ComboBox6->setToolTip(ComboBox6->currentData(Qt::ToolTipRole).toString()); };
  connect(ComboBox6, &QComboBox::currentIndexChanged, this, showDevice);
  showDevice();

  FlowControlValue = new QLabel(QStringLiteral("Nenhum"), this);
  FlowControlValue->setObjectName(QStringLiteral("LabelFlowControlValue"));

  const std::array<std::pair<const char*, QWidget*>, 6> rows = {{
      {"Taxa de Transmissão:", ComboBox1},
      {"Bits de Dados:", ComboBox3},
      {"Paridade:", ComboBox2},
      {"Bits de Parada:", ComboBox4},
      {"Controle de Fluxo:", FlowControlValue},
      {"Porta Serial:", ComboBox6},
  }};
  const QFont labelFont = PixelFont(panelFont, layout.fontPixelSize, true);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    auto* label = new QLabel(QString::fromUtf8(rows[row].first), this);
    label->setFont(labelFont);
    const int y = layout.rowY[row];
    label->setGeometry(layout.labelX, y + 2, layout.controlX - 4 - layout.labelX, kLabelHeight);
    label->setAlignment((layout.labelsRightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    QWidget* control = rows[row].second;
    if (control == FlowControlValue) {
      control->setGeometry(layout.controlX, y + 2, kControlWidth, kLabelHeight);
    } else {
      control->setGeometry(layout.controlX, y, kControlWidth, kControlHeight);
      label->setBuddy(control);
    }
  }
  setTabOrder(ComboBox1, ComboBox3);
  setTabOrder(ComboBox3, ComboBox2);
  setTabOrder(ComboBox2, ComboBox4);
  setTabOrder(ComboBox4, ComboBox6);
}

SerialSettings SerialSettingsPanel::Read(const SerialSettings& current) const {
  SerialSettings settings = current;
  settings.baudRate = StrToInt(ComboBox1->currentText());
  settings.port = ComboBox6->currentIndex();
  settings.dataBits = Chosen(ComboBox3, current.dataBits);
  settings.stopBits = Chosen(ComboBox4, current.stopBits);
  settings.parity = Chosen(ComboBox2, current.parity);
  if (settings.port < 0) settings.port = current.port;
  return settings;
}

}  // namespace p05a
