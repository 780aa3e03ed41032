// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The skeleton both windows share: the three pages, the serial settings panel, Conectar and
// Desconectar with the connection control behind them, the branding panel with its link, and
// the information page's two links. A window adds what it alone shows.
#include <QRect>
#include <QSize>
#include <QString>

#include "desktop/form.h"
#include "seriallink/port_map.h"
#include "serialui/settings_panel.h"

class QFrame;
class QPushButton;
class QTabWidget;

namespace p05a {

class CommPortDriver;
class ConnectionControl;

// What a window calls itself and where it puts the parts of the skeleton.
struct SerialFormLayout {
  const char* name;
  QString title;
  QSize size;  // the client area
  QRect pages;
  PanelLayout serialPanel;
  // The branding panel sits on the communication page, or else on the window beside the pages.
  bool brandingOnCommunicationPage;
  QRect branding;
  int brandingFrameStyle;
  // The branding panel's link, below everything else on it.
  QString homeAddress;
  QRect home;
  int homeFontPixels;
  Qt::Alignment homeAlignment;
};

class SerialForm : public Form {
 public:
  void BitBtn1Click(QObject* Sender);
  void BitBtn2Click(QObject* Sender);
  void FormClose(QObject* Sender, QCloseEvent* Action) override;

  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QWidget* TabSheet3 = nullptr;
  QWidget* TabSheet1 = nullptr;
  SerialSettingsPanel* GroupBox1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QFrame* Panel1 = nullptr;
  LinkLabel* Label14 = nullptr;
  // Made by the window on its information page, with AddLink.
  LinkLabel* Label29 = nullptr;
  LinkLabel* Label22 = nullptr;

  CommPortDriver* cpDrv = nullptr;

 protected:
  using Form::Form;

  // Builds the whole window, the window's own parts included, in the order that gives the
  // designed tab order: the communication page, the serial settings panel, the rest of the
  // configuration page, the information page, the branding panel. The window's constructor
  // calls it first; the parts are the window's, so the base constructor cannot.
  void Build(const SerialFormLayout& layout, const DeviceResolver& resolver);

  // Conectar and Desconectar in parent; Build sets the connection control behind them.
  void AddConnectionButtons(QWidget* parent, const QRect& connectPlace, const QRect& disconnectPlace, const QFont& font,
                            int glyphSize);

  ConnectionControl* connection_ = nullptr;

 private:
  // The window's own parts; the communication page calls AddConnectionButtons and the
  // information page makes Label29 and Label22.
  virtual void BuildCommunicationTab() = 0;
  // Below the serial settings panel.
  virtual void BuildConfigurationTab() {}
  virtual void BuildInformationTab() = 0;
  // Panel1's pictures and texts, above its link.
  virtual void FillBrandingPanel() = 0;
};

}  // namespace p05a
