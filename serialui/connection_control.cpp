// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "serialui/connection_control.h"

#include <QAbstractButton>
#include <QPainter>
#include <initializer_list>

#include "core/integer.h"
#include "desktop/application.h"
#include "desktop/drawn_picture.h"
#include "desktop/messages.h"
#include "seriallink/comm_port_driver.h"
#include "serialui/settings_panel.h"

namespace p05a {
namespace {

// Strokes on a 16-unit grid.
QIcon StrokeGlyph(int size, const QColor& colour, std::initializer_list<QPolygonF> strokes) {
  return QIcon(DrawnPicture(size, [&](QPainter& painter) {
    painter.setPen(QPen(colour, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QPolygonF& stroke : strokes) painter.drawPolyline(stroke);
  }));
}

}  // namespace

QIcon ConnectGlyph(int size) {
  return StrokeGlyph(size, QColor(0x2E, 0x8B, 0x2E), {QPolygonF({{2.5, 8.5}, {6.0, 12.5}, {13.5, 3.0}})});
}

QIcon DisconnectGlyph(int size) {
  // Two separate strokes: a single polyline through these four points would also draw the right
  // edge, from (12.5, 12.5) up to (12.5, 3.5).
  return StrokeGlyph(size, QColor(0xC6, 0x28, 0x28),
                     {QPolygonF({{3.5, 3.5}, {12.5, 12.5}}), QPolygonF({{12.5, 3.5}, {3.5, 12.5}})});
}

void ShowSendWarning(QWidget* window) {
  ShowMessage(window, QString::fromUtf16(kSendWarningText), QString::fromUtf16(kSendWarningCaption),
              MessageIcon::Warning);
}

ConnectionControl::ConnectionControl(QWidget* window, SerialSettingsPanel* panel, CommPortDriver* driver,
                                     QAbstractButton* connectButton, QAbstractButton* disconnectButton)
    : QObject(window),
      window_(window),
      panel_(panel),
      driver_(driver),
      connect_(connectButton),
      disconnect_(disconnectButton) {
  connect(driver_, &CommPortDriver::DeviceLost, this, &ConnectionControl::OnDeviceLost);
  // The driver may already be open when the control is built, so the buttons take their first
  // state from it.
  UpdateButtons();
}

// Works as a toggle: with the port open it disconnects, without reading the panel.
void ConnectionControl::ConnectClick() {
  if (driver_->Connected()) {
    driver_->Disconnect();
  } else {
    SerialSettings settings;
    try {
      // A ConvertError leaves here before setSettings, so the driver keeps its former settings.
      settings = panel_->Read(driver_->Settings());
    } catch (const ConvertError& error) {
      // Shown here rather than left to unwind through Qt's signal code, which does not
      // clean up after exceptions; the box is the application's default error box all the same.
      ShowDefaultError(QString::fromUtf8(error.what()));
      // Skipping UpdateButtons is harmless, as the driver's connection has not been touched on
      // this path.
      return;
    }
    driver_->setSettings(settings);
    // The new settings stay in the driver even when the connect fails; nothing here puts the old
    // ones back.
    if (!driver_->Connect()) {
      ShowMessage(window_, QString::fromUtf16(kConnectErrorText), QStringLiteral("Erro"), MessageIcon::Error);
    } else if (AfterConnect) {
      AfterConnect();
    }
  }
  // Asks the driver again rather than assuming success, so a failed connect, or an AfterConnect
  // that closes the port, still leaves the right button enabled.
  UpdateButtons();
}

void ConnectionControl::DisconnectClick() {
  if (driver_->Connected()) driver_->Disconnect();
  UpdateButtons();
}

// Exactly one of the two buttons is enabled after this call.
void ConnectionControl::UpdateButtons() {
  const bool open = driver_->Connected();
  connect_->setEnabled(!open);
  disconnect_->setEnabled(open);
}

void ConnectionControl::OnDeviceLost() {
  // Disconnects and resets the buttons before the message, so the window already offers a new
  // connect when the box appears.
  DisconnectClick();
  ShowMessage(window_, QString::fromUtf16(kDeviceLostText), QStringLiteral("Erro"), MessageIcon::Error);
}

}  // namespace p05a
