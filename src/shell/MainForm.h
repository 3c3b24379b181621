#pragma once
// The main window: the top strip (file buttons, tab bar, connection status,
// about button), the five-page command notebook under the tab bar, and the
// area that shows the current sheet, with the property editor beside it.

#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class TIconButton;
class TShape;
class TTabBar;

class QMessageBox;

class TMainForm : public QWidget {
  Q_OBJECT
 public:
  // The smallest window in which every control can be reached.
  static constexpr int MinimumWidth = 820;
  static constexpr int MinimumHeight = 400;
  // The property editor's column at the right.
  static constexpr int PropertiesWidth = 400;

  explicit TMainForm(QWidget* parent = nullptr);

  // Top strip.
  TIconButton* IconButton1;  // new
  TIconButton* IconButton2;  // open
  TIconButton* IconButton3;  // save as
  TIconButton* IconButton4;  // save
  TIconButton* IconButton5;  // about
  TTabBar* MenuBar = nullptr;
  TShape* ConnectStatus3;
  QLabel* StatusLabel;
  // A failed "Verbinden": which port did not open and why, in a box that
  // does not block (one box, its text replaced on the next failure), and
  // as the status field's tooltip.
  void ShowConnectFailure(const QString& why);
  QMessageBox* ConnectFailureBox = nullptr;
  // Asked before the window closes; false keeps it open (unsaved changes
  // the user did not want to lose).
  std::function<bool()> ConfirmClose;
  // Before "Verbinden" opens anything: questions that must come first (the
  // recorders' files).
  std::function<void()> BeforeConnect;
  TShape* Alive;
  QWidget* TopLine;

  QStackedWidget* Notebook1;
  QWidget* Panel1;           // holds the current sheet
  QWidget* PanelProperties;  // holds the property editor; Panel1 ends where it begins

  // Page "Ausführen".
  QPushButton* ButtonConnect;
  QPushButton* ButtonDisconnect;
  QPushButton* ButtonValReset;
  QLineEdit* EditSimulateRecv;
  QToolButton* BitBtnRecvSimu;
  QWidget* PanelRecvSimu;
  QLineEdit* EditSimulateSend;
  QToolButton* BitBtnSendSimu;
  QWidget* PanelSendSimu;
  // Page "Bearbeiten".
  QToolButton* ButtonDelete;
  QPushButton* ButtonAddGraph;
  QPushButton* ButtonAddDigital;
  QPushButton* ButtonAddTimeChart;
  QPushButton* ButtonAddMultiTimeChart;
  QPushButton* ButtonAddRemoteLabel;
  QPushButton* ButtonAddStringSend;
  QPushButton* ButtonAddButton;
  QPushButton* ButtonAddLed;
  QPushButton* ButtonAddFileRec;
  QPushButton* ButtonAddSlider;
  QPushButton* ButtonAddNumberEntry;
  QPushButton* ButtonAddSwitch;
  // Page "Konsole".
  TShape* StatusFrame1;
  QCheckBox* CheckBox2;
  QPushButton* ButtonClear1;
  QPushButton* ButtonConnect2;
  QPushButton* ButtonDisconnect2;
  // Page "Terminal".
  TShape* StatusFrame;
  QCheckBox* CheckBox1;
  QPushButton* ButtonClear;
  QPushButton* ButtonConnect1;
  QPushButton* ButtonDisconnect1;
  // Page "Schnittstelle".
  QToolButton* BitBtnEntf;
  QToolButton* ButtonAddSerial;
  QToolButton* ButtonAddUdpRecv;
  QToolButton* ButtonAddUdpSend;
  QToolButton* ButtonAddMqtt;
  QToolButton* ButtonAddReplay;

  void ButtonConnectClick();
  void ButtonDisconnectClick();
  void BitBtnRecvSimuClick();
  void BitBtnSendSimuClick();
  // "Werte löschen": when a chart holds more than a minute of recording,
  // asks first (its export stays available until then).
  void ButtonValResetClick();
  // Asks whether recordings may go (tests answer here).
  static std::function<bool(QWidget* parent, const QString& question)> AskDiscard;

  // After a manual receive: sheets that show what was decoded (the console).
  std::function<void()> AfterManualReceive;

  // Sets the pictures of the two manual-command buttons.
  void MakeCommandPictures();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildTopStrip();
  QWidget* buildRunPage();
  QWidget* buildEditPage();
  QWidget* buildConsolePage();
  QWidget* buildTerminalPage();
  QWidget* buildInterfacePage();
  void layoutTopStrip();
};

extern TMainForm* MainForm;

// A question with "Ja" and "Nein", "Nein" the default (the text plain, as
// it may hold file names); true for "Ja".
bool AskJaNein(QWidget* parent, const QString& question);
