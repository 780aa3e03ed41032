// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "simulator/pesoforja_frm.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <string>

#include "core/version.h"
#include "desktop/drawn_picture.h"
#include "desktop/radio_group.h"
#include "desktop/shared_texts.h"
#include "desktop/win1252.h"
#include "desktop/window_kit.h"
#include "protocol/weight_frame.h"
#include "protocol/words.h"
#include "seriallink/comm_port_driver.h"
#include "serialui/connection_control.h"
#include "simulator/form_storage.h"
#include "simulator/weight_entry.h"

namespace p05a {
namespace {

// Builds the simulator's window on the shared form and turns its controls into weight frames. The
// constructor passes a fixed layout to Build, and the tab builders must have run by the time Build
// returns, because the constructor then uses the controls they create. A send takes the weight
// entry's content, or the chosen state's field instead, wraps it in a frame, displays the unframed
// text and hands the frame to the serial driver. The frame appears in the second display only if
// the driver accepts it. On destruction the stored serial choices get their last chance to be
// saved.
constexpr int kClientWidth = 647;
constexpr int kClientHeight = 528;
constexpr char kDocumentationAddress[] = "https://p05a-tools.example.org/pesoforja";
constexpr char kSupportAddress[] = "https://p05a-tools.example.org/suporte";

// The shapes stay within 16 units each way, whatever size is passed on to DrawnPicture.
QPixmap SendPicture(int size) {
  return DrawnPicture(size, [](QPainter& painter) {
    painter.setPen(QPen(QColor(0x1B, 0x5E, 0x20), 1.0));
    painter.setBrush(QColor(0x43, 0xA0, 0x47));
    painter.drawEllipse(QRectF(1.0, 1.0, 14.0, 14.0));
    painter.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(4.5, 8.0), QPointF(11.0, 8.0));
    // The arrowhead's middle point is also the end of the shaft, (11, 8), so the two must move
    // together.
    painter.drawPolyline(QPolygonF({{8.0, 5.0}, {11.0, 8.0}, {8.0, 11.0}}));
  });
}

QPixmap ComputerPicture(int size) {
  return DrawnPicture(size, [](QPainter& painter) {
    painter.setPen(QPen(QColor(0x42, 0x42, 0x42), 1.0));
    painter.setBrush(QColor(0x90, 0xCA, 0xF9));
    painter.drawRoundedRect(QRectF(1.5, 1.5, 13.0, 9.0), 1.0, 1.0);
    painter.setBrush(QColor(0x75, 0x75, 0x75));
    // The stand touches both neighbours: the screen ends at 1.5 + 9 = 10.5, where the stand
    // begins, and the stand ends at 10.5 + 2 = 12.5, where the base begins.
    painter.drawRect(QRectF(6.5, 10.5, 3.0, 2.0));
    painter.drawRoundedRect(QRectF(3.5, 12.5, 9.0, 2.0), 0.8, 0.8);
  });
}

QPixmap NetworkDrivePicture(int size) {
  return DrawnPicture(size, [](QPainter& painter) {
    painter.setPen(QPen(QColor(0x42, 0x42, 0x42), 1.0));
    painter.setBrush(QColor(0xBD, 0xBD, 0xBD));
    painter.drawRoundedRect(QRectF(1.5, 2.5, 13.0, 6.0), 1.0, 1.0);
    // The cable leaves the box at its lower edge, 2.5 + 6 = 8.5.
    painter.drawLine(QPointF(8.0, 8.5), QPointF(8.0, 12.5));
    painter.drawLine(QPointF(2.0, 13.5), QPointF(14.0, 13.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x43, 0xA0, 0x47));
    painter.drawEllipse(QRectF(11.0, 4.5, 2.0, 2.0));
  });
}

QPixmap PlayPicture(int size) {
  return DrawnPicture(size, [](QPainter& painter) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPolygon(QPolygonF({{4.0, 2.5}, {13.5, 8.0}, {4.0, 13.5}}));
  });
}

SerialFormLayout Layout() {
  // Designated initializers must follow the order in which SerialFormLayout declares its members,
  // so a new entry cannot go just anywhere.
  return {.name = "Pesoforja_Frm",
          .title = QStringLiteral("Pesoforja - Simulador de balança P05a (ferramentas P05a)"),
          .size = QSize(kClientWidth, kClientHeight),
          .pages = QRect(0, 0, kClientWidth, kClientHeight),
          .serialPanel = SimulatorPanelLayout(),
          .brandingOnCommunicationPage = true,
          .branding = QRect(400, 8, 241, 465),
          .brandingFrameStyle = QFrame::Box | QFrame::Plain,
          .homeAddress = QString::fromLatin1(kDocumentationAddress),
          .home = QRect(4, 432, 233, 17),
          .homeFontPixels = 10,
          .homeAlignment = Qt::AlignCenter};
}

}  // namespace

TPesoforja_Frm::TPesoforja_Frm(DeviceResolver resolver, const QString& settingsFileName, QWidget* parent)
    : SerialForm(parent) {
  // Build runs from this body and not from the base constructor, since virtual calls reach this
  // class's tab builders only once SerialForm is fully constructed. Everything below uses pointers
  // that are not set before it.
  Build(Layout(), resolver);
  PageControl1->setDocumentMode(true);
  // Tabs drawn as flat buttons. The sheet is the bar's alone: on the tab widget it would put
  // every control of every page under the style-sheet style, polished and painted the slow way.
  PageControl1->tabBar()->setDrawBase(false);
  // Each tab has a border of one pixel, transparent until it is selected or hovered, so a change
  // of state recolours the tab without changing its size.
  PageControl1->tabBar()->setStyleSheet(QStringLiteral(
      "QTabBar::tab { border: 1px solid transparent; border-radius: 2px; padding: 4px 12px; margin: 2px; }"
      "QTabBar::tab:selected { border-color: palette(dark); background: palette(midlight); }"
      "QTabBar::tab:hover:!selected { border-color: palette(mid); }"));

  connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(BitBtn4); });

  // The operator's first move is typing a weight.
  MaskEdit1->setFocus(Qt::OtherFocusReason);

  // Created last because the list copies the combo box pointers, which must already be set. The
  // list's order is also the order of the keys in the file.
  FormStorage1 = new FormStorage(
      this, settingsFileName,
      {GroupBox1->ComboBox1, GroupBox1->ComboBox2, GroupBox1->ComboBox3, GroupBox1->ComboBox4, GroupBox1->ComboBox6});
}

// Child widgets are deleted by the QWidget base destructor, which runs after this body, so the
// combo boxes can still be read here.
TPesoforja_Frm::~TPesoforja_Frm() {
  // The controls must still exist for the destroy-time save.
  FormStorage1->FormDestroy();
}

void TPesoforja_Frm::BuildCommunicationTab() {
  const QFont bold13 = PixelFont(font(), 13, true);
  const QFont plain13 = PixelFont(font(), 13);

  // Panel3 and GroupBox3 both end at x = 8 + 377 = 385, short of the branding panel that Layout
  // places at 400.
  Panel3 = Panel(TabSheet2, "Panel3", QRect(8, 8, 377, 89), QFrame::Panel | QFrame::Raised, 2);
  Label37 = Named(Label(Panel3, QStringLiteral("Peso (Kg):"), QRect(16, 8, 120, 17), bold13, Qt::black), "Label37");
  BitBtn4 = GlyphButton(Panel3, "BitBtn4", QStringLiteral("&Enviar"), QIcon(SendPicture(16)), QRect(224, 32, 137, 41),
                        bold13, 16);
  MaskEdit1 = Named(new WeightEntry(Panel3), "MaskEdit1");
  MaskEdit1->setFont(PixelFont(font(), 27, true));
  MaskEdit1->setGeometry(16, 32, 189, 40);
  // The caption has no "&" mnemonic, so the buddy adds no shortcut; it lets assistive tools name
  // the entry by its label.
  Label37->setBuddy(MaskEdit1);

  GroupBox3 = GroupBox(TabSheet2, "GroupBox3", QString(), QRect(8, 104, 377, 369));
  Label3 = Named(Label(GroupBox3, QStringLiteral(" String Tratada:"), QRect(16, 16, 200, 14), font()), "Label3");
  RichEdited = Named(new QPlainTextEdit(GroupBox3), "RichEdited");
  RichEdited->setReadOnly(true);
  RichEdited->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdited->setFont(plain13);
  RichEdited->setGeometry(16, 32, 345, 217);
  Label3->setBuddy(RichEdited);
  Label1 =
      Named(Label(GroupBox3, QStringLiteral("String Enviada pela Serial:"), QRect(16, 256, 200, 14), font()), "Label1");
  Edit1 = Named(new QLineEdit(GroupBox3), "Edit1");
  Edit1->setFont(plain13);
  Edit1->setGeometry(16, 272, 345, 24);
  Label1->setBuddy(Edit1);
  // Must come before the loop below, which uses BitBtn1 and BitBtn2.
  AddConnectionButtons(GroupBox3, QRect(16, 312, 137, 41), QRect(224, 312, 137, 41), bold13, 16);
  // A focused button takes Enter itself, as buttons on a dialog do.
  for (QPushButton* button : {BitBtn4, BitBtn1, BitBtn2}) button->setAutoDefault(true);

  // setTabOrder places its second widget right after its first, so each call starts from the
  // widget the previous one placed. Reordering the calls can break the chain.
  setTabOrder(BitBtn4, MaskEdit1);
  setTabOrder(MaskEdit1, RichEdited);
  setTabOrder(RichEdited, BitBtn2);
  setTabOrder(BitBtn2, BitBtn1);
  setTabOrder(BitBtn1, Edit1);
}

void TPesoforja_Frm::FillBrandingPanel() {
  const QFont title = PixelFont(font(), 30, true);
  Label(Panel1, VersionText(), QRect(8, 8, 225, 14), font(), Qt::darkGray);
  // Pictures and captions repeat every 128 pixels: pictures at 32, 160 and 288, captions 72 below
  // each. A picture's centre, 88 + 32 = 120, matches the middle of the 241-pixel panel.
  Picture(Panel1, ComputerPicture(32), QRect(88, 32, 64, 64));
  Label(Panel1, QStringLiteral("Pesoforja"), QRect(8, 104, 225, 40), title, QColor(0x1F, 0x4E, 0x9A), Qt::AlignCenter);
  Picture(Panel1, NetworkDrivePicture(32), QRect(88, 160, 64, 64));
  Label(Panel1, QStringLiteral("Simulador"), QRect(8, 232, 225, 40), title, QColor(0x2E, 0x7D, 0x32), Qt::AlignCenter);
  Picture(Panel1, PlayPicture(32), QRect(88, 288, 64, 64));
  Label(Panel1, QStringLiteral("P05a"), QRect(8, 360, 225, 40), title, QColor(0xC6, 0x28, 0x28), Qt::AlignCenter);
}

void TPesoforja_Frm::BuildConfigurationTab() {
  GroupBox2 =
      GroupBox(TabSheet3, "GroupBox2", QStringLiteral(" Configuração do Protocolo P05a:"), QRect(8, 184, 633, 313));
  GroupBox2->setFont(PixelFont(font(), 13));
  // After the stable weight, one item per state field, in the table's order, with its words.
  QStringList states{QStringLiteral("Peso estável")};
  // Item n therefore stands for kStateFields[n - 1], which BitBtn4Click relies on. An item
  // inserted before or between these would make it send the wrong field.
  for (const StateField& entry : kStateFields) states << FromWin1252(entry.words);
  RadioGroup2 = new RadioGroup("RadioGroup2", QStringLiteral("Estado do peso: "), states, GroupBox2);
  RadioGroup2->setGeometry(16, 24, 169, 209);
  // The window starts on the third state field, index 3 - 1 = 2, so a typed weight is not sent
  // until the first item is chosen.
  RadioGroup2->setItemIndex(3);
}

void TPesoforja_Frm::BuildInformationTab() {
  GroupBox11 = GroupBox(TabSheet1, "GroupBox11", QString(), QRect(8, 0, 633, 473));
  const QFont heading = PixelFont(font(), 20, true);
  const QFont body = PixelFont(font(), 13);
  const QFont bold = PixelFont(font(), 13, true);
  Label(GroupBox11, QStringLiteral("Pesoforja"), QRect(24, 24, 585, 28), heading, QColor(0x1F, 0x4E, 0x9A));
  // The line breaks in the text are fixed; word wrap handles a line wider than the label's 585
  // pixels.
  Label(GroupBox11,
        QStringLiteral("Simulador de balança no protocolo serial P05a, versão %1.\n"
                       "Faz parte das ferramentas P05a: o Pesoforja envia quadros de peso "
                       "como uma balança,\no Pesolente os lê do outro lado da linha serial.")
            .arg(QLatin1String(kVersion)),
        QRect(24, 64, 585, 64), body)
      ->setWordWrap(true);
  Label(GroupBox11, QStringLiteral("Documentação:"), QRect(24, 144, 585, 17), bold);
  Label29 = AddLink(GroupBox11, "Label29", QString::fromLatin1(kDocumentationAddress), QRect(24, 164, 585, 17), body);
  Label(GroupBox11, QStringLiteral("Suporte e contato:"), QRect(24, 200, 585, 17), bold);
  Label22 = AddLink(GroupBox11, "Label22", QString::fromLatin1(kSupportAddress), QRect(24, 220, 585, 17), body);
  Label(GroupBox11, QString::fromUtf16(kLicenceText), QRect(24, 256, 585, 17), body);
}

void TPesoforja_Frm::BitBtn4Click(QObject* /*Sender*/) {
  // Both displays are emptied first, so nothing from an earlier send can be taken for the result
  // of this one.
  RichEdited->clear();
  Edit1->clear();
  // Content keeps the zeros of unfilled positions, which text() would drop: "12" typed from the
  // first position gives "12000". In Windows-1252 each character is one byte, so the size check
  // below counts characters.
  std::string weight = ToWin1252(MaskEdit1->Content());
  if (weight.size() > kMaxShortText) weight.resize(kMaxShortText);
  // Items after the first were made from the state fields' table, in its order.
  if (const int item = RadioGroup2->ItemIndex(); item >= 1 && item <= static_cast<int>(kStateFields.size()))
    weight = kStateFields[static_cast<std::size_t>(item - 1)].field;
  // A chosen state has replaced the typed weight entirely by now, and the length cut above does
  // not apply to it. An item index outside the table's range leaves the typed weight in place.
  const std::string frame = BuildWeightFrame(weight);
  // Written before the send, so the operator still sees what was attempted if it fails.
  RichEdited->appendPlainText(QString::fromUtf16(kWeightLine) + FromWin1252(weight));
  // The driver gets the frame's raw bytes; the conversion from Windows-1252 is for display only.
  // On failure Edit1 stays empty and the warning is shown.
  if (cpDrv->SendString(frame)) {
    Edit1->setText(FromWin1252(frame));
  } else {
    ShowSendWarning(this);
  }
}

void TPesoforja_Frm::keyPressEvent(QKeyEvent* event) {
  // Enter that no control took for itself clicks the send button while its tab shows. A
  // multi-line box uses Enter itself, even read-only: it passes the key on, but it is not ours.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter on the numeric keypad carries KeypadModifier, which is masked out so that it counts as
  // plain Enter. Combinations such as Ctrl+Enter go on to QWidget.
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // With no focused child, focusWidget() is null, the cast gives null and the key counts as
    // ours.
    const bool multiLine = qobject_cast<QPlainTextEdit*>(focusWidget()) != nullptr;
    // click() emits the same signal as the mouse, so both ways of sending share one handler, and
    // it does nothing while the button is disabled.
    if (PageControl1->currentWidget() == TabSheet2 && !multiLine) BitBtn4->click();
    // Plain Enter is consumed even when nothing was clicked, for example on another tab.
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace p05a
