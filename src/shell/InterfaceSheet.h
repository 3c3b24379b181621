#pragma once
// The interface sheet: the column of port boxes at the left and, while a box
// is selected, the settings page of that port's kind at the right. Edits on
// a page are written into the port when editing is done (Enter, focus loss,
// or choosing from a list); a port that is open takes a changed setting at
// once (TMXPort::TakeNewSettings), any other at the next connection. The
// serial page (SerialPage.cpp) offers the serial devices present on this
// computer in its device field. Every page refuses, in the field, a value that cannot work
// (with the checks Connect makes): the port keeps its last good one and the
// page says why, until the text typed there is good.

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/ComPort.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class TDeviceCombo;
class TMQTTPort;
class TMXPort;
class TPortBox;
class TReadingPanel;
class TReplayPage;
class TReplayPort;
class TUDPRecv;
class TUDPSend;

class TInterfaceSheet : public QWidget {
  Q_OBJECT
 public:
  explicit TInterfaceSheet(QWidget* parent = nullptr);
  // Leaves the ports without boxes and removes the sheet's hooks.
  ~TInterfaceSheet() override;

  // Installs the registry hooks (a new port gets its box, clearing the
  // ports resets the sheet), gives boxes to ports that exist already and
  // fills the device lists.
  void Init();
  // Entering the sheet: every box's values and the device lists.
  void RefreshPortBoxes();

  // The box for a new port of a known kind, linked with it both ways;
  // nullptr for other kinds.
  TPortBox* CreatePortBox(TMXPort* port);

  void ValueUpdateAll();
  // Re-stacks the boxes from the top of the column in list order, in one
  // pass over the list.
  void Rearrange();
  void SetFrameHeight(int height);
  // True while every port is being removed: a box that goes then leaves the
  // column as it is, and the column is re-stacked once at the end.
  bool ClearingPorts() const { return clearingPorts_; }

  // Selects the box and shows its port's settings page.
  void PortBoxClick(TPortBox* box);
  // No box selected, settings hidden (also a click on the background).
  void ResetMarked();
  // Removes the selected box's port (closing it first if it is open);
  // "Entfernen" and the Delete key.
  void DeleteMarked();
  // Offers the serial devices present in the device field's list (when it
  // opens, the serial page is shown or the sheet entered).
  void UpdatePorts();
  // The serial page's "Board zurücksetzen" works while its port's device
  // is open (the port's box calls it as the link changes).
  void UpdateResetButton();

  // Port to page.
  void ComPortSettingUpdate();
  void UDPRecvSettingUpdate();
  void UdpSendSettingUpdate();
  void MqttSettingUpdate();
  // Page to port.
  void ComboBoxEditingDone();
  void ParamsUDPRecvEditingDone();
  void ParamsUdpSendEditingDone();
  // One field of the MQTT page is done: a good value goes into the port,
  // one its check refuses marks the field and shows why.
  void ParamsMqttEditingDone(QWidget* field);
  // The receive turn (every 10 ms while connected, once after): names the
  // ports learned mark the project changed and reach the table shown; the
  // counters of dropped lines and fields a few times a second.
  void ReadingTurn();

  QScrollArea* Background;
  QWidget* BackgroundPanel;  // the scrolled content of Background
  QWidget* PanelPB;
  QScrollArea* ScrollBoxPB;
  QWidget* Column;  // the scrolled content of ScrollBoxPB: boxes and Frame
  QWidget* Frame;
  QStackedWidget* Notebook1;
  QWidget* PageComPort;
  QWidget* PageUDPRecv;
  QWidget* PageUDPSend;
  QWidget* PageMQTT;
  TReplayPage* PageReplay;  // a page class of its own (ReplayPage.*)
  TDeviceCombo* ComboBoxPort;  // the device: editable, the devices present in its list
  QComboBox* ComboBoxBaudrate;
  QComboBox* ComboBoxDatenbit;
  QComboBox* ComboBoxParity;
  QComboBox* ComboBoxStoppbit;
  QComboBox* ComboBoxFlow;  // "keine", "RTS/CTS", "XON/XOFF"
  QCheckBox* CheckBoxDtr;   // the line states at open
  QCheckBox* CheckBoxRts;
  QPushButton* ButtonResetBoard;
  QComboBox* ComboBoxUdpRecvIP;
  QLineEdit* EditUDPRecvPort;
  QComboBox* ComboBoxUdpSendIP;
  QLineEdit* EditUDPSendPort;
  QLineEdit* EditMqttHost;
  QLineEdit* EditMqttPort;
  QLineEdit* EditMqttClientId;
  QLineEdit* EditMqttSubscribe;
  QLineEdit* EditMqttPublish;
  QComboBox* ComboBoxMqttMode;
  QComboBox* ComboBoxMqttQos;
  QLineEdit* EditMqttUser;
  QCheckBox* CheckBoxMqttTls;
  QLineEdit* EditMqttKeepAlive;
  QLabel* LblMqttPassword;
  QLabel* LblMqttMessage;  // why fields were refused, red; empty when none is
  QLabel* LblComMessage;      // the same for the serial page (its baud rate)
  QLabel* LblUdpRecvMessage;  // and the UDP pages (address and port)
  QLabel* LblUdpSendMessage;
  // "Lesen" under the receiving pages' settings: instructions or lines.
  TReadingPanel* ReadingCom = nullptr;
  TReadingPanel* ReadingUdpRecv = nullptr;
  TReadingPanel* ReadingMqtt = nullptr;

  // Where the device list comes from; tests put a list of their own here.
  std::function<std::vector<TComPort::TDeviceInfo>()> ListSerialDevices = TComPort::Devices;

  static constexpr int MaxListedDevices = 100;
  // The notebook's height for pages that need no more.
  static constexpr int NotebookHeight = 320;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A text field of the MQTT page with its check and its port value.
  struct TMqttField {
    QLineEdit* edit;
    QWidget* frame;  // red, around the field while its value is refused
    std::function<std::string(std::string_view)> check;  // empty: fine; else why not
    std::function<std::string(const TMQTTPort&)> get;
    std::function<void(TMQTTPort&, const std::string&)> set;
    std::string refusal;  // the check's message while the field holds a refused value
  };

  // A field of the serial or a UDP page with its check.
  struct TCheckedField {
    QLineEdit* edit;
    QWidget* frame;  // red, around the field (or its combo box) while its text is refused
    std::function<std::string(std::string_view)> check;
    std::string refusal;
  };
  struct TCheckedPage {
    QWidget* panel;
    QLabel* message;
    std::vector<TCheckedField> fields;
    int minHeight;  // the panel's height without a message
  };

  bool clearingPorts_ = false;
  std::vector<TMqttField> mqttFields_;
  TCheckedPage comChecks_, udpRecvChecks_, udpSendChecks_;
  // Checks the field's text, marks or clears it and tells the page's
  // message; true when the text may go into the port.
  bool passes(TCheckedPage& page, QLineEdit* edit);
  void watch(TCheckedPage& page);
  void showRefusals(TCheckedPage& page);
  void clearRefusals(TCheckedPage& page);
  // The message under a panel's rows: its lines, the panel as tall as they
  // need (at least `minHeight`), scrolled into view.
  void showMessage(QLabel* message, QWidget* panel, const QStringList& lines, int minHeight);
  QWidget* mqttPanel_ = nullptr;  // the page's first panel, grown for the message
  void buildComPage();
  void buildUdpPage(QWidget* page, const QString& title, QComboBox*& ip, QLineEdit*& port, const QString& initialIp,
                    QLabel*& message, TCheckedPage& checks);
  void buildMqttPage();
  void showMqttRefusals();
  // The notebook as tall as the shown page needs, the sheet scrolling when
  // it is taller than the window.
  void fitNotebook();
  void layoutPanels();
  TReadingPanel* makeReading(QWidget* page, std::function<TMXPort*()> port);
  // The reading panels under the tallest of their pages' other panels.
  void placeReadings();
  // The reading panel of the page shown; nullptr when none is.
  TReadingPanel* shownReading() const;
  void updateMqttReading();
  QElapsedTimer countersClock_;
  TComPort* currentComPort() const;
  TUDPRecv* currentUdpRecv() const;
  TUDPSend* currentUdpSend() const;
  TMQTTPort* currentMqtt() const;
  TReplayPort* currentReplay() const;
};
