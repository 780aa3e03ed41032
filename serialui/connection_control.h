// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The connect and disconnect actions shared by both windows, with their button states and
// messages, and the handling of a device that goes away while open.
#include <QIcon>
#include <QObject>
#include <functional>

class QAbstractButton;
class QWidget;

namespace p05a {

class CommPortDriver;
class SerialSettingsPanel;

inline constexpr char16_t kConnectCaption[] = u"Conectar";
inline constexpr char16_t kDisconnectCaption[] = u"Desconectar";
inline constexpr char16_t kConnectErrorText[] =
    u"Não foi possível conectar a porta serial.\r\nVerifique as configurações e tente novamente...";
inline constexpr char16_t kDeviceLostText[] = u"A porta serial foi desconectada.";
// A send that failed: the frame in one program, "ENQ" in the other.
inline constexpr char16_t kSendWarningText[] =
    u"A porta serial não foi aberta, ou o dado não foi enviado completamente\r\n durante o tempo de envio.\r\n";
inline constexpr char16_t kSendWarningCaption[] = u"Atenção!";

// The warning box for a failed send.
void ShowSendWarning(QWidget* window);

// The glyphs of the connect (a check mark) and disconnect (a cross) buttons, size pixels square.
// Drawn rather than taken from the style, which looks each one up in the icon theme: reading and
// searching the theme's folders held the window back by several milliseconds at start-up.
QIcon ConnectGlyph(int size);
QIcon DisconnectGlyph(int size);

class ConnectionControl : public QObject {
  Q_OBJECT
 public:
  ConnectionControl(QWidget* window, SerialSettingsPanel* panel, CommPortDriver* driver, QAbstractButton* connectButton,
                    QAbstractButton* disconnectButton);

  // Runs after every successful connect, before the buttons are updated.
  std::function<void()> AfterConnect;

  // A baud text that is not an integer shows the default error box and changes nothing.
  void ConnectClick();
  void DisconnectClick();
  void UpdateButtons();

 private:
  void OnDeviceLost();

  QWidget* window_;
  SerialSettingsPanel* panel_;
  CommPortDriver* driver_;
  QAbstractButton* connect_;
  QAbstractButton* disconnect_;
};

}  // namespace p05a
