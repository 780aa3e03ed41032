// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// What the skeleton's windows show alike, checked on both windows: the licence on the
// information page.
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

#include "protocol/reception.h"
#include "reader/reader_window.h"
#include "serialui/serial_form.h"
#include "simulator/pesoforja_frm.h"

namespace p05a {
namespace {

// Shows each of two windows with a port resolver that gives one nonexistent path, then compares
// the licence label on its information tab with the label it should resemble. A table row carries
// a factory, the group box's object name and the start of the neighbour's text; the fixture turns
// the row into a shown window and the test body measures it. The folder must be valid before the
// factory runs, and the tab must be current before visibility is tested.
QString NoDevice(int /*portNumber*/) { return QStringLiteral("/nonexistent/p05a-test-tty"); }

struct WindowCase {
  const char* name;
  std::function<std::unique_ptr<SerialForm>(const QTemporaryDir& folder, ReceptionState& reception)> make;
  const char* informationBox;
  // How the text that the licence stands beside begins; the licence takes its look.
  const char16_t* neighbour;
};

// Found by argument-dependent lookup, so it must stay in the namespace of WindowCase; without it
// gtest would print the parameter as raw bytes.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

const WindowCase kWindows[] = {
    {"Pesoforja",
     [](const QTemporaryDir& folder, ReceptionState&) -> std::unique_ptr<SerialForm> {
       return std::make_unique<TPesoforja_Frm>(NoDevice, folder.filePath(QStringLiteral("Pesoforja.INI")));
     },
     "GroupBox11", u"Simulador de balança"},
    {"Pesolente",
     [](const QTemporaryDir&, ReceptionState& reception) -> std::unique_ptr<SerialForm> {
       return std::make_unique<TForm1>(reception, NoDevice);
     },
     "GroupBox6", u"Versão "},
};

class InformationPage : public ::testing::TestWithParam<WindowCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    window = GetParam().make(folder, reception);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // isVisible() is false for a widget on a page that is not the current one.
    window->PageControl1->setCurrentWidget(window->TabSheet1);
  }

  // Members are destroyed in reverse order, so the window goes before the state and folder its
  // factory was given.
  QTemporaryDir folder;
  ReceptionState reception;
  std::unique_ptr<SerialForm> window;
};

TEST_P(InformationPage, NamesTheLicenceBesideItsOtherTextsInTheirLook) {
  const auto* box = window->TabSheet1->findChild<QGroupBox*>(QLatin1String(GetParam().informationBox));
  ASSERT_NE(box, nullptr);
  const QLabel* licence = nullptr;
  const QLabel* neighbour = nullptr;
  int licences = 0;
  // The whole window is searched, so a second licence label outside the box also raises the count.
  for (const QLabel* label : window->findChildren<QLabel*>()) {
    if (label->text() == QStringLiteral("Licença MIT")) {
      ++licences;
      licence = label;
    }
    if (label->parentWidget() == box && label->text().startsWith(QString::fromUtf16(GetParam().neighbour)))
      neighbour = label;
  }
  // A count of one also proves that licence is not null before it is dereferenced below.
  ASSERT_EQ(licences, 1);
  ASSERT_NE(neighbour, nullptr);
  EXPECT_EQ(licence->parentWidget(), box);
  EXPECT_TRUE(licence->isVisible());
  EXPECT_EQ(licence->font(), neighbour->font());
  EXPECT_EQ(licence->palette().color(QPalette::WindowText), neighbour->palette().color(QPalette::WindowText));
  EXPECT_EQ(licence->alignment(), neighbour->alignment());
  EXPECT_EQ(licence->x(), neighbour->x());

  // The whole text shows, inside the box's frame, over nothing else.
  const QFontMetrics metrics(licence->font());
  EXPECT_LE(metrics.horizontalAdvance(licence->text()), licence->width());
  EXPECT_LE(metrics.height(), licence->height());
  // geometry() is relative to the parent, so this comparison counts on the box being the licence's
  // parent.
  EXPECT_TRUE(box->contentsRect().contains(licence->geometry()))
      << "contents " << box->contentsRect().bottom() << ", licence " << licence->geometry().bottom();
  // Direct children share the box's coordinates; deeper ones would be measured from another
  // origin.
  for (const QWidget* other : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other == licence) continue;
    const auto* label = qobject_cast<const QLabel*>(other);
    EXPECT_FALSE(other->geometry().intersects(licence->geometry()))
        << (label ? label->text().toStdString() : other->objectName().toStdString());
  }
}

INSTANTIATE_TEST_SUITE_P(BothWindows, InformationPage, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace p05a
