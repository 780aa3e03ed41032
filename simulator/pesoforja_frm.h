#pragma once
// The simulator's one window: the weight entry and send button, the two displays, the
// connection buttons, the serial settings panel, the weight-state choice and the link labels.
#include <QGroupBox>
#include <QList>
#include <QString>
#include <QWidget>

#include "seriallink/port_map.h"

class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace p05a {

class CommPortDriver;
class ConnectionControl;
class FormStorage;
class LinkLabel;
class SerialSettingsPanel;
class WeightEntry;

// A group box of radio items with one selected index, -1 when none is.
class RadioGroup : public QGroupBox {
 public:
  RadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
  int ItemIndex() const;
  void setItemIndex(int index);
  QRadioButton* Item(int index) const;

 private:
  QButtonGroup* group_;
};

inline constexpr char16_t kSendWarningText[] =
    u"A porta serial não foi aberta, ou o dado não foi enviado completamente\r\n durante o tempo de envio.\r\n";
inline constexpr char16_t kSendWarningCaption[] = u"Atenção!";

class TPesoforja_Frm : public QWidget {
  Q_OBJECT
 public:
  // resolver maps port items to devices; settingsFileName is the full path of the file that
  // keeps the serial choices between runs.
  TPesoforja_Frm(DeviceResolver resolver, const QString& settingsFileName, QWidget* parent = nullptr);
  ~TPesoforja_Frm() override;

  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn4Click();
  void FormClose(QCloseEvent* event);
  void Label29Click(QObject* Sender);

  QTabWidget* PageControl1;
  QWidget* TabSheet2;
  QWidget* TabSheet3;
  QWidget* TabSheet1;

  QFrame* Panel3;
  QLabel* Label37;
  WeightEntry* MaskEdit1;
  QPushButton* BitBtn4;
  QGroupBox* GroupBox3;
  QLabel* Label3;
  QPlainTextEdit* RichEdited;
  QLabel* Label1;
  QLineEdit* Edit1;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
  QFrame* Panel1;
  LinkLabel* Label14;

  SerialSettingsPanel* GroupBox1;
  QGroupBox* GroupBox2;
  RadioGroup* RadioGroup2;

  QGroupBox* GroupBox11;
  LinkLabel* Label29;
  LinkLabel* Label22;

  CommPortDriver* cpDrv;
  FormStorage* FormStorage1;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildCommunicationTab();
  void BuildConfigurationTab(const DeviceResolver& resolver);
  void BuildInformationTab();

  ConnectionControl* connection_ = nullptr;
  bool placed_ = false;
};

}  // namespace p05a
