#include "seriallink/connection_control.h"

#include <QAbstractButton>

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
  if (driver_->Connected()) {
    driver_->Disconnect();
  } else {
    panel_->ApplyTo(*driver_);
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
  DisconnectClick();
  ShowMessage(window_, QString::fromUtf16(kDeviceLostText), QStringLiteral("Erro"), MessageIcon::Error);
}

}  // namespace p05a
