// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "reader/reader_window.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <optional>
#include <string>

#include "desktop/drawn_picture.h"
#include "desktop/shared_texts.h"
#include "desktop/win1252.h"
#include "desktop/window_kit.h"
#include "protocol/words.h"
#include "serialui/connection_control.h"

namespace p05a {
namespace {

// The window is designed by its outer size; Qt sizes the client area, so take off a classic
// frame (4-pixel borders, 19-pixel title bar) to come close to the designed outer box.
constexpr int kOuterWidth = 729;
constexpr int kOuterHeight = 572;
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 27;

QPlainTextEdit* ResultBox(QWidget* parent, const char* name, const QRect& place, bool horizontalBar) {
  auto* box = Named(new QPlainTextEdit(parent), name);
  box->setGeometry(place);
  box->setReadOnly(true);
  // Read-only, yet still reached by Tab and selectable from the keyboard; Tab itself moves on.
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box->setFocusPolicy(Qt::StrongFocus);
  box->setTabChangesFocus(true);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  box->setHorizontalScrollBarPolicy(horizontalBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  box->setLineWrapMode(horizontalBar ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
  return box;
}

// A weighing scale showing a weight: the branding panel's picture, drawn so no image file ships.
QPixmap ScalePicture() {
  return DrawnPicture(QSize(120, 72), Qt::white, [](QPainter& painter) {
    const QColor navy(0, 0, 128);
    painter.setPen(QPen(navy, 2));
    painter.setBrush(QColor(225, 228, 240));
    painter.drawRect(12, 6, 96, 8);
    painter.drawLine(60, 14, 60, 28);
    painter.drawRoundedRect(20, 28, 80, 40, 5, 5);
    painter.setBrush(QColor(0, 50, 0));
    painter.drawRect(30, 36, 60, 22);
    // Seven-segment digits, as on a scale's display: drawn without a font, so no font file is
    // opened and no text is shaped before the window can show.
    static constexpr unsigned char kSegments[] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    constexpr int kWidth = 8, kHeight = 14, kGap = 3, kThick = 2;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(120, 255, 120));
    const int top = 36 + (22 - kHeight) / 2;
    const int middle = top + (kHeight - kThick) / 2;
    const int upper = middle - top;
    const int lower = top + kHeight - middle - 2;
    int left = 30 + (60 - (5 * kWidth + 4 * kGap)) / 2;
    for (const char digit : {'0', '0', '1', '2', '3'}) {
      // Segments a to g: top, upper right, lower right, bottom, lower left, upper left, middle.
      const QRect bars[] = {{left + 1, top, kWidth - 2, kThick},
                            {left + kWidth - kThick, top + 1, kThick, upper},
                            {left + kWidth - kThick, middle + 1, kThick, lower},
                            {left + 1, top + kHeight - kThick, kWidth - 2, kThick},
                            {left, middle + 1, kThick, lower},
                            {left, top + 1, kThick, upper},
                            {left + 1, middle, kWidth - 2, kThick}};
      for (int bar = 0; bar < 7; ++bar) {
        if (kSegments[digit - '0'] & (1u << bar)) painter.drawRect(bars[bar]);
      }
      left += kWidth + kGap;
    }
  });
}

SerialFormLayout Layout() {
  return {.name = "Form1",
          .title = QStringLiteral("Pesolente - leitor de balança no protocolo P05a"),
          .size = QSize(kOuterWidth - kFrameWidth, kOuterHeight - kFrameHeight),
          .pages = QRect(8, 8, 457, 521),
          .serialPanel = ReaderPanelLayout(),
          .brandingOnCommunicationPage = false,
          .branding = QRect(472, 12, 241, 517),
          .brandingFrameStyle = QFrame::Panel | QFrame::Raised,
          .homeAddress = QStringLiteral("https://p05a-tools.example.org"),
          .home = QRect(16, 476, 209, 16),
          .homeFontPixels = 11,
          .homeAlignment = Qt::AlignLeft | Qt::AlignVCenter};
}

}  // namespace

TForm1::TForm1(ReceptionState& reception, DeviceResolver resolver, QWidget* parent)
    : SerialForm(parent), reception_(reception) {
  Build(Layout(), resolver);

  cpDrv->OnReceiveData = [this](CommPortDriver* sender, const char* data, std::uint32_t size) {
    cpDrvReceiveData(sender, data, size);
  };
  connection_->AfterConnect = [this] {
    // The three letters, not the control byte 05h.
    if (!cpDrv->SendString(kRequestText)) ShowSendWarning(this);
  };
}

void TForm1::BuildCommunicationTab() {
  const QFont larger = PixelFont(font(), 13);
  // Lowered outer and raised inner bevel: an etched frame.
  Panel3 = Panel(TabSheet2, "Panel3", QRect(8, 16, 433, 465), QFrame::Box | QFrame::Sunken);
  Label1 = Named(Label(Panel3, QStringLiteral("Texto Recebido:"), QRect(16, 8, 200, 16), larger), "Label1");
  RichEdit = ResultBox(Panel3, "RichEdit", QRect(16, 24, 401, 33), false);
  Label1->setBuddy(RichEdit);
  Label2 = Named(Label(Panel3, QStringLiteral("Texto Tratado:"), QRect(16, 64, 200, 16), larger), "Label2");
  RichEdited = ResultBox(Panel3, "RichEdited", QRect(16, 80, 401, 321), true);
  Label2->setBuddy(RichEdited);
  AddConnectionButtons(Panel3, QRect(16, 412, 137, 41), QRect(280, 412, 137, 41), font(), 24);

  setTabOrder(RichEdit, RichEdited);
  setTabOrder(RichEdited, BitBtn1);
  setTabOrder(BitBtn1, BitBtn2);
}

void TForm1::BuildInformationTab() {
  GroupBox6 = GroupBox(TabSheet1, "GroupBox6", QStringLiteral(" Pesolente "), QRect(8, 8, 433, 473));
  const QFont bold = PixelFont(font(), 11, true);
  TextBlock(GroupBox6, QStringLiteral("Pesolente"), QRect(16, 24, 401, 24), PixelFont(font(), 19, true));
  TextBlock(GroupBox6, QStringLiteral("Leitor de balança no protocolo serial de peso P05a."), QRect(16, 56, 401, 20),
            PixelFont(font(), 13));
  TextBlock(GroupBox6,
            QStringLiteral("Ao conectar, o programa abre a porta serial escolhida na página "
                           "\"Configuração\" e envia o texto \"ENQ\". Cada campo de peso recebido "
                           "aparece em \"Texto Recebido:\" e o seu significado em \"Texto Tratado:\"."),
            QRect(16, 88, 401, 64), font());
  TextBlock(GroupBox6, QStringLiteral("Página do programa:"), QRect(16, 176, 401, 16), bold);
  Label29 = AddLink(GroupBox6, "Label29", QStringLiteral("https://p05a-tools.example.org/pesolente"),
                    QRect(16, 196, 401, 16), font());
  TextBlock(GroupBox6, QStringLiteral("O protocolo P05a:"), QRect(16, 228, 401, 16), bold);
  Label22 = AddLink(GroupBox6, "Label22", QStringLiteral("https://p05a-tools.example.org/p05a"),
                    QRect(16, 248, 401, 16), font());
  TextBlock(GroupBox6, VersionText(), QRect(16, 440, 401, 16), font());
  // One line high, as the frame leaves no more below the version.
  TextBlock(GroupBox6, QString::fromUtf16(kLicenceText), QRect(16, 456, 401, 14), font());
}

void TForm1::FillBrandingPanel() {
  const QColor navy(0, 0, 128);
  Picture(Panel1, ScalePicture(), QRect(60, 24, 120, 72));
  TextBlock(Panel1, QStringLiteral("Pesolente"), QRect(16, 104, 209, 32), PixelFont(font(), 24, true), navy);
  TextBlock(Panel1, QStringLiteral("Comunicação serial com balança"), QRect(16, 152, 209, 56),
            PixelFont(font(), 19, true), navy);
  TextBlock(Panel1, QStringLiteral("Protocolo P05a"), QRect(16, 224, 209, 32), PixelFont(font(), 21, true),
            QColor(128, 0, 0));
  TextBlock(Panel1, VersionText(), QRect(16, 448, 209, 16), font());
}

void TForm1::cpDrvReceiveData(CommPortDriver* /*Sender*/, const char* DataPtr, std::uint32_t DataSize) {
  // Counted bytes: a NUL inside the chunk neither ends it nor is lost before cleaning.
  const std::string chunk(DataPtr, DataSize);
  const std::optional<ReceivedField> received = ReceiveChunk(reception_, chunk);
  if (!received) return;
  // Plain-text appends: a field is never read as markup, and CR/LF (the only bytes that could
  // start a new block) never reach here, so each box ends up with exactly one line.
  RichEdit->clear();
  RichEdited->clear();
  RichEdit->appendPlainText(FromWin1252(received->field));
  RichEdited->appendPlainText(QString::fromUtf16(kWeightLine) + FromWin1252(received->interpretation()));
}

}  // namespace p05a
