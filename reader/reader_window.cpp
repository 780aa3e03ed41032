#include "reader/reader_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <optional>
#include <string>

#include "desktop/link_label.h"
#include "desktop/messages.h"
#include "desktop/win1252.h"
#include "seriallink/connection_control.h"
#include "seriallink/settings_panel.h"

#ifndef PESOLENTE_VERSION
#define PESOLENTE_VERSION "0.0.0"
#endif

namespace p05a {
namespace {

// The window is designed by its outer size; Qt sizes the client area, so take off a classic
// frame (4-pixel borders, 19-pixel title bar) to come close to the designed outer box.
constexpr int kOuterWidth = 729;
constexpr int kOuterHeight = 572;
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 27;

QLabel* MakeLabel(const char* name, const QString& text, QWidget* parent, int x, int y, int pointSize = 0) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  if (pointSize > 0) {
    QFont larger = label->font();
    larger.setPointSize(pointSize);
    label->setFont(larger);
  }
  label->move(x, y);
  label->adjustSize();
  return label;
}

// A wrapped text block of fixed width inside the information page or the branding panel.
QLabel* MakeTextBlock(const QString& text, QWidget* parent, const QRect& place, int pointSize = 0, bool bold = false,
                      const QColor& colour = QColor()) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont styled = label->font();
  if (pointSize > 0) styled.setPointSize(pointSize);
  styled.setBold(bold);
  label->setFont(styled);
  if (colour.isValid()) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
  }
  label->setGeometry(place);
  return label;
}

QPlainTextEdit* MakeResultBox(const char* name, QWidget* parent, const QRect& place, bool horizontalBar) {
  auto* box = new QPlainTextEdit(parent);
  box->setObjectName(QLatin1String(name));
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

QPushButton* MakeGlyphButton(const char* name, const QString& caption, const QIcon& glyph, QWidget* parent,
                             const QRect& place) {
  auto* button = new QPushButton(glyph, caption, parent);
  button->setObjectName(QLatin1String(name));
  QFont bold = button->font();
  bold.setBold(true);
  button->setFont(bold);
  button->setIconSize(QSize(24, 24));
  button->setGeometry(place);
  button->setAutoDefault(false);
  return button;
}

// A weighing scale showing a weight: the branding panel's picture, drawn so no image file ships.
QPixmap ScalePicture() {
  QPixmap picture(120, 72);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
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
  return picture;
}

}  // namespace

TForm1::TForm1(ReceptionState& reception, DeviceResolver resolver, QWidget* parent)
    : QWidget(parent), cpDrv(resolver), reception_(reception) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Pesolente - leitor de balança no protocolo P05a"));
  // Set before any child exists, so every control inherits it unless its row says otherwise.
  QFont base(QStringLiteral("Sans Serif"), 8);
  base.setStyleHint(QFont::SansSerif);
  setFont(base);
  resize(kOuterWidth - kFrameWidth, kOuterHeight - kFrameHeight);
  if (const QScreen* desktop = QGuiApplication::primaryScreen()) {
    move(desktop->availableGeometry().center() - QPoint(kOuterWidth / 2, kOuterHeight / 2));
  }

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setGeometry(8, 8, 457, 521);

  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  PageControl1->addTab(TabSheet2, QStringLiteral("Comunicação"));
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
  PageControl1->addTab(TabSheet3, QStringLiteral("Configuração"));
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  PageControl1->addTab(TabSheet1, QStringLiteral("Sobre"));
  PageControl1->setCurrentWidget(TabSheet2);

  BuildCommunicationPage();
  GroupBox1 = new SerialSettingsPanel(ReaderPanelLayout(), resolver, TabSheet3);
  BuildInformationPage();
  BuildBrandingPanel();

  cpDrv.OnReceiveData = [this](CommPortDriver* sender, const char* data, std::uint32_t size) {
    cpDrvReceiveData(sender, data, size);
  };
  connection_ = new ConnectionControl(this, GroupBox1, &cpDrv, BitBtn1, BitBtn2);
  connection_->AfterConnect = [this] {
    if (!cpDrv.SendString(kEnqText)) {
      ShowMessage(this, QString::fromUtf16(kEnqNotSentText), QString::fromUtf16(kEnqNotSentCaption),
                  MessageIcon::Warning);
    }
  };
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(BitBtn2); });
  for (LinkLabel* link : {Label29, Label22, Label14}) {
    connect(link, &LinkLabel::clicked, this, [this, link] { Label29Click(link); });
  }
}

void TForm1::BuildCommunicationPage() {
  Panel3 = new QFrame(TabSheet2);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Panel3->setGeometry(8, 16, 433, 465);
  // Lowered outer and raised inner bevel: an etched frame.
  Panel3->setFrameStyle(QFrame::Box | QFrame::Sunken);

  Label1 = MakeLabel("Label1", QStringLiteral("Texto Recebido:"), Panel3, 16, 8, 10);
  RichEdit = MakeResultBox("RichEdit", Panel3, QRect(16, 24, 401, 33), false);
  Label1->setBuddy(RichEdit);
  Label2 = MakeLabel("Label2", QStringLiteral("Texto Tratado:"), Panel3, 16, 64, 10);
  RichEdited = MakeResultBox("RichEdited", Panel3, QRect(16, 80, 401, 321), true);
  Label2->setBuddy(RichEdited);

  BitBtn1 = MakeGlyphButton("BitBtn1", QStringLiteral("Conectar"), ConnectGlyph(24), Panel3, QRect(16, 412, 137, 41));
  BitBtn2 = MakeGlyphButton("BitBtn2", QStringLiteral("Desconectar"), DisconnectGlyph(24), Panel3,
                            QRect(280, 412, 137, 41));
  BitBtn2->setEnabled(false);

  setTabOrder(RichEdit, RichEdited);
  setTabOrder(RichEdited, BitBtn1);
  setTabOrder(BitBtn1, BitBtn2);
}

LinkLabel* TForm1::MakeLinkLabel(const char* name, const QString& caption, QWidget* parent) {
  auto* link = new LinkLabel(caption, parent);
  link->setObjectName(QLatin1String(name));
  return link;
}

void TForm1::BuildInformationPage() {
  GroupBox6 = new QGroupBox(QStringLiteral(" Pesolente "), TabSheet1);
  GroupBox6->setObjectName(QStringLiteral("GroupBox6"));
  GroupBox6->setGeometry(8, 8, 433, 473);

  MakeTextBlock(QStringLiteral("Pesolente"), GroupBox6, QRect(16, 24, 401, 24), 14, true);
  MakeTextBlock(QStringLiteral("Leitor de balança no protocolo serial de peso P05a."), GroupBox6,
                QRect(16, 56, 401, 20), 10);
  MakeTextBlock(QStringLiteral("Ao conectar, o programa abre a porta serial escolhida na página "
                               "\"Configuração\" e envia o texto \"ENQ\". Cada campo de peso recebido "
                               "aparece em \"Texto Recebido:\" e o seu significado em \"Texto Tratado:\"."),
                GroupBox6, QRect(16, 88, 401, 64));
  MakeTextBlock(QStringLiteral("Página do programa:"), GroupBox6, QRect(16, 176, 401, 16), 0, true);
  Label29 = MakeLinkLabel("Label29", QStringLiteral("https://p05a-tools.example.org/pesolente"), GroupBox6);
  Label29->setGeometry(16, 196, 401, 16);
  MakeTextBlock(QStringLiteral("O protocolo P05a:"), GroupBox6, QRect(16, 228, 401, 16), 0, true);
  Label22 = MakeLinkLabel("Label22", QStringLiteral("https://p05a-tools.example.org/p05a"), GroupBox6);
  Label22->setGeometry(16, 248, 401, 16);
  MakeTextBlock(QStringLiteral("Versão " PESOLENTE_VERSION), GroupBox6, QRect(16, 440, 401, 16));
}

void TForm1::BuildBrandingPanel() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(472, 12, 241, 517);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setAutoFillBackground(true);
  QPalette white = Panel1->palette();
  white.setColor(QPalette::Window, Qt::white);
  Panel1->setPalette(white);

  auto* picture = new QLabel(Panel1);
  picture->setPixmap(ScalePicture());
  picture->setGeometry(60, 24, 120, 72);
  MakeTextBlock(QStringLiteral("Pesolente"), Panel1, QRect(16, 104, 209, 32), 18, true, QColor(0, 0, 128));
  MakeTextBlock(QStringLiteral("Comunicação serial com balança"), Panel1, QRect(16, 152, 209, 56), 14, true,
                QColor(0, 0, 128));
  MakeTextBlock(QStringLiteral("Protocolo P05a"), Panel1, QRect(16, 224, 209, 32), 16, true, QColor(128, 0, 0));
  MakeTextBlock(QStringLiteral("Versão " PESOLENTE_VERSION), Panel1, QRect(16, 448, 209, 16));
  Label14 = MakeLinkLabel("Label14", QStringLiteral("https://p05a-tools.example.org"), Panel1);
  Label14->setGeometry(16, 476, 209, 16);
}

void TForm1::BitBtn1Click(QObject* /*Sender*/) { connection_->ConnectClick(); }

void TForm1::BitBtn2Click(QObject* /*Sender*/) { connection_->DisconnectClick(); }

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
  RichEdited->appendPlainText(QStringLiteral("Peso = ") + FromWin1252(received->interpretation()));
}

void TForm1::FormClose(QObject* /*Sender*/, QCloseEvent* Action) {
  // Desconectar's action runs even while that button is disabled: a click would not.
  BitBtn2Click(BitBtn2);
  Action->accept();
}

void TForm1::Label29Click(QObject* Sender) {
  if (const auto* link = qobject_cast<const QLabel*>(Sender)) OpenLink(link->text());
}

void TForm1::closeEvent(QCloseEvent* event) { FormClose(this, event); }

}  // namespace p05a
