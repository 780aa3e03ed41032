// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The simulator window on the offscreen platform: its controls, the send action without a
// connection, Enter as the default button, bad baud texts and the link labels.
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <ostream>

#include "desktop/application.h"
#include "desktop/link_label.h"
#include "seriallink/comm_port_driver.h"
#include "serialui/connection_control.h"
#include "serialui/settings_panel.h"
#include "simulator/weight_entry.h"
#include "tests/simulator/simulator_fixture.h"
#include "tests/support/message_recorder.h"

namespace p05a::test {
namespace {

// Runs a fresh window for each test, with its own settings folder and no devices, so connecting to
// any port fails. The tests compare layout and start state, then drive the send button by mouse,
// by Enter under many focus and modifier combinations, and by accelerator. Message boxes go to a
// recorder and opened links to a catching object, so both can be counted. A send is recognised by
// two traces together: the line in the read-only box and one recorded warning.
class SimulatorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    window = MakeWindow(settings.filePath(QStringLiteral("Pesoforja.INI")));
    ShowActive(window.get());
  }

  // Declared before the window so that it is destroyed after it: the settings file's folder
  // outlasts the window using it.
  QTemporaryDir settings;
  std::unique_ptr<TPesoforja_Frm> window;
};

TEST_F(SimulatorWindow, ControlsSitWhereTheyBelong) {
  struct Place {
    const char* name;
    const char* parent;
    QRect geometry;
  };
  // Positions are relative to the named parent, so a control moved to another parent fails even if
  // it looks unchanged on screen.
  const Place places[] = {
      {"Panel3", "TabSheet2", {8, 8, 377, 89}},         {"Label37", "Panel3", {16, 8, 120, 17}},
      {"MaskEdit1", "Panel3", {16, 32, 189, 40}},       {"BitBtn4", "Panel3", {224, 32, 137, 41}},
      {"GroupBox3", "TabSheet2", {8, 104, 377, 369}},   {"Label3", "GroupBox3", {16, 16, 200, 14}},
      {"RichEdited", "GroupBox3", {16, 32, 345, 217}},  {"Label1", "GroupBox3", {16, 256, 200, 14}},
      {"Edit1", "GroupBox3", {16, 272, 345, 24}},       {"BitBtn1", "GroupBox3", {16, 312, 137, 41}},
      {"BitBtn2", "GroupBox3", {224, 312, 137, 41}},    {"Panel1", "TabSheet2", {400, 8, 241, 465}},
      {"GroupBox1", "TabSheet3", {8, 8, 353, 169}},     {"GroupBox2", "TabSheet3", {8, 184, 633, 313}},
      {"RadioGroup2", "GroupBox2", {16, 24, 169, 209}}, {"GroupBox11", "TabSheet1", {8, 0, 633, 473}},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    // The search goes through all levels below the window, which is why the direct parent is
    // compared separately.
    auto* widget = window->findChild<QWidget*>(QLatin1String(place.name));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(place.parent));
    EXPECT_EQ(widget->geometry(), place.geometry);
  }
  for (const char* name : {"Label14", "Label29", "Label22"}) EXPECT_NE(window->findChild<LinkLabel*>(name), nullptr);
  EXPECT_NE(window->findChild<CommPortDriver*>("cpDrv"), nullptr);

  EXPECT_EQ(window->objectName(), QStringLiteral("Pesoforja_Frm"));
  EXPECT_EQ(window->size(), QSize(647, 528));
  EXPECT_EQ(window->geometry().center(), window->screen()->availableGeometry().center());
  QTabWidget* tabs = window->PageControl1;
  // Fatal, because the checks below index the tabs up to 2.
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Comunicação"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("Configuração"));
  EXPECT_EQ(tabs->widget(2), window->TabSheet1);
  EXPECT_EQ(tabs->currentWidget(), window->TabSheet2);

  // Moving the window's edge leaves the controls where they are.
  window->resize(800, 700);
  EXPECT_EQ(window->MaskEdit1->geometry(), QRect(16, 32, 189, 40));
}

TEST_F(SimulatorWindow, StartState) {
  EXPECT_EQ(window->MaskEdit1->Content(), QStringLiteral("00000"));
  // Index 3 is the fourth item, whose text is checked below. The send tests rely on this default.
  EXPECT_EQ(window->RadioGroup2->ItemIndex(), 3);
  EXPECT_EQ(window->RadioGroup2->title(), QStringLiteral("Estado do peso: "));
  EXPECT_EQ(window->RadioGroup2->Item(0)->text(), QStringLiteral("Peso estável"));
  EXPECT_EQ(window->RadioGroup2->Item(3)->text(), QStringLiteral("Peso acima"));
  EXPECT_TRUE(window->RichEdited->toPlainText().isEmpty());
  EXPECT_TRUE(window->RichEdited->isReadOnly());
  EXPECT_TRUE(window->Edit1->text().isEmpty());
  EXPECT_EQ(window->BitBtn4->text(), QStringLiteral("&Enviar"));
  EXPECT_EQ(window->BitBtn1->text(), QStringLiteral("Conectar"));
  EXPECT_EQ(window->BitBtn2->text(), QStringLiteral("Desconectar"));
  EXPECT_TRUE(window->BitBtn1->isEnabled());
  EXPECT_FALSE(window->BitBtn2->isEnabled());
  EXPECT_FALSE(window->cpDrv->Connected());
}

TEST_F(SimulatorWindow, SendBeforeConnectingWarnsAndLeavesFrameEmpty) {
  MessageRecorder boxes;
  // Old text in both boxes shows that a send replaces the line instead of adding to it, and clears
  // the frame box even when nothing could be sent.
  window->Edit1->setText(QStringLiteral("stale"));
  window->RichEdited->setPlainText(QStringLiteral("old line"));
  Click(window->BitBtn4);

  // Fatal, because the checks below read the first message, which an empty list does not have.
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text,
            QStringLiteral("A porta serial não foi aberta, ou o dado não foi enviado completamente\r\n"
                           " durante o tempo de envio.\r\n"));
  EXPECT_EQ(boxes.messages[0].caption, QStringLiteral("Atenção!"));
  EXPECT_EQ(boxes.messages[0].icon, MessageIcon::Warning);
  // The entry holds 00000, but with the default state, item 3, the line shows SSSSS in place of
  // the digits.
  EXPECT_EQ(window->RichEdited->toPlainText(), QStringLiteral("Peso = SSSSS"));
  EXPECT_TRUE(window->Edit1->text().isEmpty());
  EXPECT_FALSE(window->cpDrv->Connected());
}

// Enter clicks the send button only on the first tab, with no Shift, Ctrl or Alt, and only from a
// control that does not use Enter itself; the button's accelerator is Alt+E. A send shows up as
// the "Peso = " line (and the not-connected warning).
struct EnterCase {
  const char* name;
  // Returns the widget that gets the key. It takes the window so that it can first bring the right
  // tab forward.
  QWidget* (*focus)(TPesoforja_Frm&);
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  bool sends;
};

void PrintTo(const EnterCase& c, std::ostream* out) { *out << c.name; }

QWidget* WeightEntryFocus(TPesoforja_Frm& w) { return w.MaskEdit1; }
QWidget* ReadOnlyBoxFocus(TPesoforja_Frm& w) { return w.RichEdited; }
QWidget* FrameBoxFocus(TPesoforja_Frm& w) { return w.Edit1; }
QWidget* TabBarFocus(TPesoforja_Frm& w) { return w.PageControl1->tabBar(); }
// The tab is switched first because a widget on a hidden page cannot hold the focus, and the test
// insists on it before pressing the key.
QWidget* ConfigurationTabFocus(TPesoforja_Frm& w) {
  w.PageControl1->setCurrentWidget(w.TabSheet3);
  return w.RadioGroup2->Item(3);
}

// Keypad Enter has its own key code and carries the keypad modifier, yet must send: the rule
// excludes Shift, Ctrl and Alt, not every modifier. The read-only box refuses to send although it
// cannot be edited, while the one-line frame box lets Enter through.
const EnterCase kEnterCases[] = {
    {"Return", WeightEntryFocus, Qt::Key_Return, Qt::NoModifier, true},
    {"KeypadEnter", WeightEntryFocus, Qt::Key_Enter, Qt::KeypadModifier, true},
    {"ShiftReturn", WeightEntryFocus, Qt::Key_Return, Qt::ShiftModifier, false},
    {"CtrlReturn", WeightEntryFocus, Qt::Key_Return, Qt::ControlModifier, false},
    {"AltReturn", WeightEntryFocus, Qt::Key_Return, Qt::AltModifier, false},
    {"ReturnInTheFrameBox", FrameBoxFocus, Qt::Key_Return, Qt::NoModifier, true},
    {"ReturnOnTheTabBar", TabBarFocus, Qt::Key_Return, Qt::NoModifier, true},
    {"ReturnInTheReadOnlyMultiLineBox", ReadOnlyBoxFocus, Qt::Key_Return, Qt::NoModifier, false},
    {"ReturnOnConfigurationTab", ConfigurationTabFocus, Qt::Key_Return, Qt::NoModifier, false},
    {"AltE", WeightEntryFocus, Qt::Key_E, Qt::AltModifier, true},
};

// SimulatorWindow already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EnterKey : public SimulatorWindow, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterKey, SendsOnlyWhereTheDefaultButtonApplies) {
  const EnterCase& c = GetParam();
  // Must exist before the key is pressed, as the warning appears during the send.
  MessageRecorder boxes;
  QWidget* focus = c.focus(*window);
  focus->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(focus->hasFocus());
  QTest::keyClick(focus, c.key, c.modifiers);
  if (c.sends) {
    // An accelerator clicks the button the way a mouse does, a moment later; Enter at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.messages.empty(); }, 5000));
    EXPECT_EQ(window->RichEdited->toPlainText(), QStringLiteral("Peso = SSSSS"));
    EXPECT_EQ(boxes.messages.size(), 1u);
  } else {
    // Handles events already queued, so that a send posted by the key shows up before its absence
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->RichEdited->toPlainText(), QString());
    EXPECT_TRUE(boxes.messages.empty());
  }
  // Holds for both outcomes: neither Enter nor the accelerator's letter may change the weight.
  EXPECT_EQ(window->MaskEdit1->Content(), QStringLiteral("00000"));
}

INSTANTIATE_TEST_SUITE_P(Keys, EnterKey, ::testing::ValuesIn(kEnterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorWindow, ReturnOnAFocusedButtonClicksThatButton) {
  MessageRecorder boxes;
  // A focused button uses Return itself, so the default button must stay out of it. The single
  // connect error shows which button was clicked, and the empty box shows that the send did not
  // run as well.
  window->BitBtn1->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(window->BitBtn1, Qt::Key_Return);
  // "Conectar" tried the (missing) device; nothing was sent.
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, QString::fromUtf16(kConnectErrorText));
  EXPECT_TRUE(window->RichEdited->toPlainText().isEmpty());
}

// Stands in for the browser. QDesktopServices calls the slot by its name as text, so renaming Open
// means changing the registration too. The class needs Q_OBJECT for that, and being declared in a
// source file it needs the moc include at the end.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened.append(url); }
};

TEST_F(SimulatorWindow, LinkLabelsOpenTheirCaption) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
  for (LinkLabel* label : {window->Label14, window->Label29, window->Label22}) {
    SCOPED_TRACE(label->objectName().toStdString());
    // Emptied for each label, so a count of one belongs to the click just made.
    catcher.opened.clear();
    // The first label sits on a different tab from the other two; its tab must be in front for it
    // to be visible and clickable.
    window->PageControl1->setCurrentWidget(label == window->Label14 ? window->TabSheet2 : window->TabSheet1);
    QWidget* shownTab = window->PageControl1->currentWidget();
    ASSERT_TRUE(label->isVisible());
    EXPECT_TRUE(label->text().startsWith(QLatin1String("https://")));
    EXPECT_TRUE(label->text().contains(QLatin1String(".example.org")));
    Click(label);
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0].toString(), label->text());
    // Following a link must not switch tabs.
    EXPECT_EQ(window->PageControl1->currentWidget(), shownTab);
  }
  // The registration is process-wide, so it is withdrawn while the catcher still exists.
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

}  // namespace
}  // namespace p05a::test

#include "window_test.moc"
