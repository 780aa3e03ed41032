// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "serialui/serial_form.h"

#include <QCloseEvent>
#include <QFrame>
#include <QPushButton>
#include <QTabWidget>

#include "desktop/shared_texts.h"
#include "desktop/window_kit.h"
#include "seriallink/comm_port_driver.h"
#include "serialui/connection_control.h"

namespace p05a {

void SerialForm::Build(const SerialFormLayout& layout, const DeviceResolver& resolver) {
  setObjectName(QLatin1String(layout.name));
  setWindowTitle(layout.title);
  setFont(WindowFont());
  resize(layout.size);

  cpDrv = Named(new CommPortDriver(resolver, this), "cpDrv");

  PageControl1 = Pages(this, layout.pages);
  TabSheet2 = Page(PageControl1, "TabSheet2", QString::fromUtf16(kCommunicationTab));
  TabSheet3 = Page(PageControl1, "TabSheet3", QString::fromUtf16(kConfigurationTab));
  TabSheet1 = Page(PageControl1, "TabSheet1", QString::fromUtf16(kInformationTab));

  // Controls join the focus chain as they are made, and Tab and a change of page follow that
  // chain: so each page's controls are made together, page after page.
  BuildCommunicationTab();
  GroupBox1 = new SerialSettingsPanel(layout.serialPanel, resolver, TabSheet3);
  BuildConfigurationTab();
  BuildInformationTab();

  Panel1 = WhitePanel(layout.brandingOnCommunicationPage ? TabSheet2 : this, "Panel1", layout.branding,
                      layout.brandingFrameStyle);
  FillBrandingPanel();
  Label14 = AddLink(Panel1, "Label14", layout.homeAddress, layout.home, PixelFont(font(), layout.homeFontPixels),
                    layout.homeAlignment);

  connection_ = new ConnectionControl(this, GroupBox1, cpDrv, BitBtn1, BitBtn2);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(BitBtn2); });
}

void SerialForm::AddConnectionButtons(QWidget* parent, const QRect& connectPlace, const QRect& disconnectPlace,
                                      const QFont& font, int glyphSize) {
  BitBtn1 = GlyphButton(parent, "BitBtn1", QString::fromUtf16(kConnectCaption), ConnectGlyph(glyphSize), connectPlace,
                        font, glyphSize);
  BitBtn2 = GlyphButton(parent, "BitBtn2", QString::fromUtf16(kDisconnectCaption), DisconnectGlyph(glyphSize),
                        disconnectPlace, font, glyphSize);
}

void SerialForm::BitBtn1Click(QObject* /*Sender*/) { connection_->ConnectClick(); }

void SerialForm::BitBtn2Click(QObject* /*Sender*/) { connection_->DisconnectClick(); }

void SerialForm::FormClose(QObject* /*Sender*/, QCloseEvent* Action) {
  // Desconectar's action runs even while that button is disabled: a click would not.
  BitBtn2Click(BitBtn2);
  Action->accept();
}

}  // namespace p05a
