// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The reader's window, driven through its real widgets (offscreen) over a raw pseudo-terminal
// that the port map hands to the window's port component.
#include "reader/reader_window.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "desktop/link_label.h"
#include "desktop/win1252.h"
#include "seriallink/port_map.h"
#include "serialui/connection_control.h"
#include "serialui/settings_panel.h"
#include "tests/support/message_recorder.h"
#include "tests/support/pty_pair.h"

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Upper bound for the waits in this file. qWaitFor returns as soon as its condition holds, so only
// a failing test spends the whole time.
constexpr int kWaitMs = 3000;
const std::string STX = "\x02";
const std::string ETX = "\x03";

std::string Frame(const std::string& field) { return STX + field + ETX; }

// The box's lines exactly as stored (toPlainText would turn a no-break space into a blank).
QStringList Lines(const QPlainTextEdit* box) {
  QStringList lines;
  // An empty document still has one empty block. Without this return an untouched box would give a
  // list holding one empty string, not an empty list.
  if (box->document()->isEmpty()) return lines;
  for (QTextBlock block = box->document()->firstBlock(); block.isValid(); block = block.next()) lines << block.text();
  return lines;
}

// Lines as drawn; in a box without word wrap only a hard break in the text can make a second one.
int DrawnLines(const QPlainTextEdit* box) {
  const QTextBlock block = box->document()->firstBlock();
  // Without this call a block that has not been laid out yet could report no lines at all.
  box->document()->documentLayout()->blockBoundingRect(block);  // lays the block out now
  return block.layout()->lineCount();
}

// Holds an exclusive advisory lock on a device, the way a second program holding the port would.
class DeviceLock {
 public:
  // O_NOCTTY keeps the terminal from becoming this process's controlling terminal, and O_NONBLOCK
  // keeps the open from waiting for a carrier.
  explicit DeviceLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    // A flock lock belongs to the open file description, so another descriptor's lock refuses this
    // one even inside the same process. LOCK_NB makes that a failure at once and not a wait. A
    // device that could not be opened counts as not locked.
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~DeviceLock() {
    // Closing the descriptor also gives up the lock.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  bool Locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

// Takes the place of the desktop's handler for web addresses while it lives.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Qt calls the handler by its name, so the string must match the slot below, and the class needs
  // Q_OBJECT for the lookup. Only https addresses come here.
  UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open"); }
  // Later https addresses must not go to an object that is gone.
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
  std::vector<QUrl> urls;
 public slots:
  void Open(const QUrl& url) { urls.push_back(url); }
};

// Gives each test a shown window with its own line, port map and reception state. Tests click the
// real buttons, play the far end through pty, and read the outcome from the boxes, the recorder
// and the reception state.
class ReaderWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // COM1 is the test's line; COM2 names a device that does not exist.
    const std::string lines = "COM1=" + pty.SlavePath() + "\nCOM2=" + folder.path().toStdString() + "/no-such-tty\n";
    const QString mapPath = QString::fromStdString(p05a::test::WritePortMap(folder.path().toStdString(), lines));
    // The resolver captures the map's path by value because the window goes on using it after
    // SetUp has returned.
    window = std::make_unique<p05a::TForm1>(
        reception, [mapPath](int portNumber) { return p05a::ResolvePortDevice(portNumber, mapPath); });
    window->show();
    // The tests click widgets and ask whether they are visible, so the window has to be on the
    // screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // The click is handled before mouseClick returns, so callers check the outcome without waiting.
  // A disabled button ignores it.
  void Connect() { QTest::mouseClick(window->BitBtn1, Qt::LeftButton); }
  void Disconnect() { QTest::mouseClick(window->BitBtn2, Qt::LeftButton); }

  // Connects and takes the "ENQ" that every successful connect writes.
  void ConnectAndTakeEnq() {
    // A failed ASSERT here leaves only this helper. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that the test stops too.
    Connect();
    ASSERT_TRUE(window->cpDrv->Connected());
    // These are the three letters E, N and Q, not the single control byte 0x05. Taking them off
    // the line here leaves nothing of the connect for later reads.
    ASSERT_EQ(pty.Read(3, 2s), "\x45\x4E\x51");
  }

  bool WaitForReceived(const QString& field) {
    // qWaitFor runs the event loop between looks, which lets the window take bytes from the line.
    // The box must hold exactly this one line, so leftovers of an earlier field or a second line
    // keep the wait going until it fails.
    return QTest::qWaitFor([&] { return Lines(window->RichEdit) == QStringList{field}; }, kWaitMs);
  }

  void ExpectButtons(bool connected) {
    // Exactly one of the two buttons is enabled in either state.
    EXPECT_EQ(window->cpDrv->Connected(), connected);
    EXPECT_EQ(window->BitBtn1->isEnabled(), !connected);
    EXPECT_EQ(window->BitBtn2->isEnabled(), connected);
  }

  // Declared in this order so the window goes first, then the line, then the recorder.
  p05a::test::MessageRecorder messages;
  // Holds the port map file and is removed together with it.
  QTemporaryDir folder;
  p05a::test::PtyPair pty;
  // Shared with the window, so tests can see the characters of an unfinished field, which neither
  // box shows.
  p05a::ReceptionState reception;
  std::unique_ptr<p05a::TForm1> window;
};

TEST_F(ReaderWindow, StartsDisconnectedWithEmptyBoxesOnTheCommunicationPage) {
  EXPECT_TRUE(Lines(window->RichEdit).isEmpty());
  EXPECT_TRUE(Lines(window->RichEdited).isEmpty());
  ExpectButtons(false);
  EXPECT_EQ(window->PageControl1->currentWidget(), window->TabSheet2);
  EXPECT_EQ(window->PageControl1->tabText(0), QStringLiteral("Comunicação"));
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(ReaderWindow, ControlsKeepTheirDesignedNamesPlacesAndOrder) {
  EXPECT_EQ(window->objectName(), QStringLiteral("Form1"));
  EXPECT_EQ(window->font().pixelSize(), 11);

  struct Place {
    const char* name;
    QRect geometry;
  };
  // Each geometry is relative to the control's own parent, not to the window, which is why several
  // controls start at 8, 8.
  for (const Place& place : {Place{"PageControl1", {8, 8, 457, 521}}, Place{"Panel3", {8, 16, 433, 465}},
                             Place{"RichEdit", {16, 24, 401, 33}}, Place{"RichEdited", {16, 80, 401, 321}},
                             Place{"BitBtn1", {16, 412, 137, 41}}, Place{"BitBtn2", {280, 412, 137, 41}},
                             Place{"GroupBox1", {8, 8, 433, 225}}, Place{"GroupBox6", {8, 8, 433, 473}},
                             Place{"Panel1", {472, 12, 241, 517}}}) {
    const auto* control = window->findChild<QWidget*>(QLatin1String(place.name));
    ASSERT_NE(control, nullptr) << place.name;
    EXPECT_EQ(control->geometry(), place.geometry) << place.name;
  }
  // Looks for the name and the type together, so a plain group box with the same name would not
  // do.
  EXPECT_NE(window->findChild<p05a::SerialSettingsPanel*>(QStringLiteral("GroupBox1")), nullptr);
  EXPECT_EQ(window->GroupBox1->parentWidget(), window->TabSheet3);

  const QStringList pages{QStringLiteral("TabSheet2"), QStringLiteral("TabSheet3"), QStringLiteral("TabSheet1")};
  ASSERT_EQ(window->PageControl1->count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(window->PageControl1->widget(i)->objectName(), pages[i]);
  EXPECT_EQ(window->PageControl1->tabText(1), QStringLiteral("Configuração"));

  EXPECT_EQ(window->Label1->text(), QStringLiteral("Texto Recebido:"));
  EXPECT_EQ(window->Label1->font().pixelSize(), 13);
  EXPECT_EQ(window->Label1->buddy(), window->RichEdit);
  EXPECT_EQ(window->Label2->text(), QStringLiteral("Texto Tratado:"));
  EXPECT_EQ(window->Label2->font().pixelSize(), 13);
  EXPECT_EQ(window->Label2->buddy(), window->RichEdited);
  EXPECT_TRUE(window->RichEdit->isReadOnly());
  EXPECT_TRUE(window->RichEdited->isReadOnly());
  EXPECT_EQ(window->BitBtn1->text(), QStringLiteral("Conectar"));
  EXPECT_EQ(window->BitBtn2->text(), QStringLiteral("Desconectar"));
  EXPECT_TRUE(window->BitBtn1->font().bold());
  EXPECT_FALSE(window->BitBtn1->icon().isNull());

  // Tab visits the two boxes, then Conectar, then Desconectar.
  const std::vector<QWidget*> designed{window->RichEdit, window->RichEdited, window->BitBtn1, window->BitBtn2};
  std::vector<QWidget*> visited;
  QWidget* next = window->RichEdit;
  do {
    // The focus chain is a ring through the window's widgets, including ones outside this list, so
    // those are passed over. The walk ends when it is back at the start or has met all four.
    if (std::find(designed.begin(), designed.end(), next) != designed.end()) visited.push_back(next);
    next = next->nextInFocusChain();
  } while (next != window->RichEdit && visited.size() < designed.size());
  EXPECT_EQ(visited, designed);

  // Centred on the desktop.
  const QPoint offset = window->frameGeometry().center() - window->screen()->availableGeometry().center();
  // The length is the horizontal plus the vertical distance: an offset of 20 and -15 gives 35 and
  // passes, 30 and 15 gives 45 and fails.
  EXPECT_LE(offset.manhattanLength(), 40);
}

TEST_F(ReaderWindow, EveryConnectWritesEnqOnceAndNothingMore) {
  // The second round shows that a reconnect writes the three letters again, and that the first
  // connection left nothing behind on the line.
  for (int connection = 0; connection < 2; ++connection) {
    SCOPED_TRACE("connection " + std::to_string(connection));
    Connect();
    EXPECT_EQ(pty.Read(3, 2s), "\x45\x4E\x51");
    EXPECT_EQ(pty.ReadUpToMark(2s), "");
    ExpectButtons(true);
    Disconnect();
    ExpectButtons(false);
  }
  EXPECT_TRUE(messages.messages.empty());
}

// The box and the buttons belong to the connection control; the reader's own part is that a
// failed connect writes no "ENQ" (whose failure would show a second box).
TEST_F(ReaderWindow, AFailedConnectShowsOnlyTheConnectError) {
  // Leaves the test's own line for a port that cannot be opened.
  window->GroupBox1->ComboBox6->setCurrentIndex(2);
  Connect();
  ExpectButtons(false);
  // An assertion and not an expectation, because the next line reads the first message.
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text, QString::fromUtf16(p05a::kConnectErrorText));
}

// One case of bytes in and text out. Frames that arrive in one write make a single field: 00123
// and 00456 are expected as 0012300456. The meaning is that of the whole field, so IIIII followed
// by 00123 is shown as it stands and not as an unstable weight.
struct Received {
  const char* name;
  std::string written;  // one write at the other end of the line
  QString field;
  QString interpretation;
};
// GoogleTest finds this by argument type and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const Received& c, std::ostream* os) { *os << c.name; }

std::string EveryKeptByte() {
  std::string bytes;
  for (int value = 1; value <= 255; ++value) {
    // Leaves out the frame marks 2 and 3 and the line ends 10 and 13, which the window removes.
    // NUL is removed as well, so the loop starts at 1. That leaves 251 bytes, all expected on one
    // line.
    if (value != 2 && value != 3 && value != 10 && value != 13) bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

// What the window must show for those bytes; the code page itself is checked with literals below.
QString EveryKeptCharacter() { return p05a::FromWin1252(EveryKeptByte()); }

class ReaderWindowReceives : public ReaderWindow, public ::testing::WithParamInterface<Received> {};

TEST_P(ReaderWindowReceives, ShowsTheFieldAndItsMeaningAsOneLineEach) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndTakeEnq());
  pty.Write(GetParam().written);
  ASSERT_TRUE(WaitForReceived(GetParam().field)) << Lines(window->RichEdit).join(u'|').toStdString();
  // The second box is read without a wait of its own, so the window has to fill both boxes before
  // the event loop comes back to the test.
  EXPECT_EQ(Lines(window->RichEdited), QStringList{QStringLiteral("Peso = ") + GetParam().interpretation});
  EXPECT_EQ(DrawnLines(window->RichEdited), 1);
  // A completed field leaves no characters behind for the next one.
  EXPECT_EQ(reception.PendingText, "");
}

// A weight is its own meaning, leading zeros included, so the same text serves for both boxes.
const QString kDigits = QStringLiteral("00123");

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Frames, ReaderWindowReceives,
    ::testing::Values(
        Received{"WeightKeepsLeadingZeros", Frame("00123"), kDigits, kDigits},
        Received{"Unstable", Frame("IIIII"), QStringLiteral("IIIII"), QStringLiteral("Peso instável")},
        Received{"Negative", Frame("NNNNN"), QStringLiteral("NNNNN"), QStringLiteral("Peso negativo")},
        Received{"AboveRange", Frame("SSSSS"), QStringLiteral("SSSSS"), QStringLiteral("Peso acima")},
        Received{"TwoFramesInOneWrite", Frame("00123") + Frame("00456"), QStringLiteral("0012300456"),
                 QStringLiteral("0012300456")},
        Received{"StateFollowedByWeight", Frame("IIIII") + Frame("00123"), QStringLiteral("IIIII00123"),
                 QStringLiteral("IIIII00123")},
        Received{"LineEndsAndNulRemoved", Frame("00"s + '\0' + "123") + "\r\n", kDigits, kDigits},
        Received{"ControlBytesAreFieldCharacters", Frame("\x05" "12\t3"), QStringLiteral("\x05" "12\t3"),
                 QStringLiteral("\x05" "12\t3")},
        Received{"MarkupShownAsTyped", Frame("<b>1</b>&amp;"), QStringLiteral("<b>1</b>&amp;"),
                 QStringLiteral("<b>1</b>&amp;")},
        Received{"HighBytesAreWindows1252", Frame("\x80\xE1\xA0" "12"), QStringLiteral(u"€á\u00A012"),
                 QStringLiteral(u"€á\u00A012")},
        Received{"EveryKeptByteStaysOnOneLine", Frame(EveryKeptByte()), EveryKeptCharacter(),
                 EveryKeptCharacter()}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ReaderWindow, PendingCharactersWaitAcrossADisconnectAndBoxesKeepTheLastField) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndTakeEnq());
  pty.Write(Frame("00123"));
  ASSERT_TRUE(WaitForReceived(kDigits));

  // Events that complete no field leave both boxes alone.
  pty.Write(STX + "12");
  // Waiting for the pending text makes sure these bytes were taken on their own, before the next
  // write adds to them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reception.PendingText == "12"; }, kWaitMs));
  // Removed bytes only, then one character that shows they have all been taken.
  pty.Write("\r\n" + ETX);
  // An ETX does not complete the field by itself: 12 is pending when it comes and must still be
  // pending after it. Since the removed bytes leave no trace, this character is what the test can
  // wait for.
  pty.Write("3");
  ASSERT_TRUE(QTest::qWaitFor([&] { return reception.PendingText == "123"; }, kWaitMs));
  EXPECT_EQ(Lines(window->RichEdit), QStringList{kDigits});
  EXPECT_EQ(Lines(window->RichEdited), QStringList{QStringLiteral("Peso = 00123")});

  Disconnect();
  ASSERT_NO_FATAL_FAILURE(ConnectAndTakeEnq());
  EXPECT_EQ(Lines(window->RichEdit), QStringList{kDigits});
  // The reception state outlives the connection: neither the disconnect nor the new connect clears
  // it.
  EXPECT_EQ(reception.PendingText, "123");

  // The pending 123 and these two characters make 12345, across two connections and several
  // writes.
  pty.Write("45" + ETX);
  ASSERT_TRUE(WaitForReceived(QStringLiteral("12345")));
  EXPECT_EQ(Lines(window->RichEdited), QStringList{QStringLiteral("Peso = 12345")});
  EXPECT_EQ(reception.PendingText, "");
}

TEST_F(ReaderWindow, EnqThatCannotGoOutWarnsAndStaysConnected) {
  // Must come before the connect, because the letters go out inside the click.
  pty.StallOutput();
  Connect();
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text,
            QStringLiteral("A porta serial não foi aberta, ou o dado não foi enviado completamente\r\n"
                           " durante o tempo de envio.\r\n"));
  EXPECT_EQ(messages.messages[0].caption, QStringLiteral("Atenção!"));
  EXPECT_EQ(messages.messages[0].icon, p05a::MessageIcon::Warning);
  // Only the write failed. The port is open, so the user can still receive and disconnect.
  ExpectButtons(true);

  pty.ResumeOutput();
  pty.Write(Frame("SSSSS"));
  ASSERT_TRUE(WaitForReceived(QStringLiteral("SSSSS")));
  // The prefix is put before each meaning, even one that itself begins with the word Peso.
  EXPECT_EQ(Lines(window->RichEdited), QStringList{QStringLiteral("Peso = Peso acima")});
  EXPECT_EQ(messages.messages.size(), 1u);
}

class ReaderWindowCloses : public ReaderWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(ReaderWindowCloses, ClosingReleasesThePort) {
  const bool connected = GetParam();
  if (connected) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndTakeEnq());
  }
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->isVisible());
  // The window object still exists here, so it is the closing that releases the port and not the
  // destructor.
  EXPECT_FALSE(window->cpDrv->Connected());
  // Another holder can take the device at once.
  EXPECT_TRUE(DeviceLock(pty.SlavePath()).Locked());
  EXPECT_TRUE(messages.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(States, ReaderWindowCloses, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Connected" : "Disconnected"); });

TEST_F(ReaderWindow, LinkLabelsOpenTheirCaption) {
  // Has to exist before the first click, or the address would go to the desktop's own handler.
  UrlCatcher catcher;
  struct Link {
    p05a::LinkLabel* label;
    QWidget* page;  // null: outside the pages
  };
  for (const Link& link : {Link{window->Label29, window->TabSheet1}, Link{window->Label22, window->TabSheet1},
                           Link{window->Label14, nullptr}}) {
    SCOPED_TRACE(link.label->objectName().toStdString());
    // A label on a page that is not the current one is not visible, and the check below would
    // fail.
    if (link.page) window->PageControl1->setCurrentWidget(link.page);
    // One catcher serves all the links, so the count of one below must not include the link
    // before.
    catcher.urls.clear();
    ASSERT_TRUE(link.label->isVisible());
    QTest::mouseClick(link.label, Qt::LeftButton);
    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_EQ(catcher.urls[0], QUrl(link.label->text()));
    EXPECT_TRUE(link.label->text().startsWith(QStringLiteral("https://p05a-tools.example.org")));
  }
}

}  // namespace

#include "reader_window_test.moc"
