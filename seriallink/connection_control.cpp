/*
 * Opens and closes one serial driver on request and keeps a pair of buttons in step with it.
 * Opening runs in order: the panel's settings go into the driver, the driver connects, then the
 * optional AfterConnect hook runs. The driver's Connected() is the one record of the state, so
 * both buttons are derived from it after a change.
 */
#include "seriallink/connection_control.h"

#include <QAbstractButton>

#include "desktop/application.h"
#include "desktop/integer.h"
#include "desktop/messages.h"
#include "seriallink/comm_port_driver.h"
#include "seriallink/settings_panel.h"

namespace p05a {

ConnectionControl::ConnectionControl(QWidget* window, SerialSettingsPanel* panel, CommPortDriver* driver,
                                     QAbstractButton* connectButton, QAbstractButton* disconnectButton)
    : QObject(window),
      window_(window),
      panel_(panel),
      driver_(driver),
      connect_(connectButton),
      disconnect_(disconnectButton) {
  connect(driver_, &CommPortDriver::DeviceLost, this, &ConnectionControl::OnDeviceLost);
  UpdateButtons();
}

void ConnectionControl::ConnectClick() {
  // On an open line this handler closes it instead, so a second call undoes the first.
  if (driver_->Connected()) {
    driver_->Disconnect();
  } else {
    try {
      panel_->ApplyTo(*driver_);
    } catch (const ConvertError& error) {
      // Shown here rather than left to unwind through Qt's signal code, which does not
      // clean up after exceptions; the box is the application's default error box all the same.
      ShowDefaultError(QString::fromUtf8(error.what()));
      // Nothing was opened, so the buttons still fit.
      return;
    }
    if (!driver_->Connect()) {
      ShowMessage(window_, QString::fromUtf16(kConnectErrorText), QStringLiteral("Erro"), MessageIcon::Error);
    } else if (AfterConnect) {
      AfterConnect();
    }
  }
  UpdateButtons();
}

void ConnectionControl::DisconnectClick() {
  if (driver_->Connected()) driver_->Disconnect();
  UpdateButtons();
}

void ConnectionControl::UpdateButtons() {
  const bool open = driver_->Connected();
  connect_->setEnabled(!open);
  disconnect_->setEnabled(open);
}

void ConnectionControl::OnDeviceLost() {
  // Closed first, so the buttons already show the loss when the message appears.
  DisconnectClick();
  ShowMessage(window_, QString::fromUtf16(kDeviceLostText), QStringLiteral("Erro"), MessageIcon::Error);
}

}  // namespace p05a
