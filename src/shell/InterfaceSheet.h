#pragma once
// The interface sheet: the column of port boxes at the left and, while a box
// is selected, the settings page of that port's kind at the right. Edits on
// a page are written into the port when editing is done (Enter, focus loss,
// or choosing from a list); they take effect at the next connection. The
// serial page also lists the serial devices present on this computer.

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class TComPort;
class TMXPort;
class TPortBox;
class TUDPRecv;
class TUDPSend;

// A serial device the system reports: the name to open it by and, where
// the system knows one, a description ("USB-Serial Controller").
struct TSerialDevice {
  QString Name;
  QString Description;
};

// The serial devices present, as the serial library finds them. Lists
// only; no device is opened.
std::vector<TSerialDevice> AvailableSerialDevices();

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
  // Lists the serial devices present in Memo1 and offers them first in the
  // port list ("Aktualisieren").
  void UpdatePorts();

  // Port to page.
  void ComPortSettingUpdate();
  void UDPRecvSettingUpdate();
  void UdpSendSettingUpdate();
  // Page to port.
  void ComboBoxEditingDone();
  void ParamsUDPRecvEditingDone();
  void ParamsUdpSendEditingDone();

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
  QComboBox* ComboBoxPort;
  QComboBox* ComboBoxBaudrate;
  QComboBox* ComboBoxDatenbit;
  QComboBox* ComboBoxParity;
  QComboBox* ComboBoxStoppbit;
  QComboBox* ComboBoxUdpRecvIP;
  QLineEdit* EditUDPRecvPort;
  QComboBox* ComboBoxUdpSendIP;
  QLineEdit* EditUDPSendPort;
  QPlainTextEdit* Memo1;
  QPushButton* ButtonRefresh;

  // Where the device list comes from; tests put a list of their own here.
  std::function<std::vector<TSerialDevice>()> ListSerialDevices = AvailableSerialDevices;

  static constexpr int MaxListedDevices = 100;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool clearingPorts_ = false;
  void buildComPage();
  void buildUdpPage(QWidget* page, const QString& title, QComboBox*& ip, QLineEdit*& port, const QString& initialIp);
  void fillPortList(const std::vector<TSerialDevice>& devices);
  void layoutPanels();
  TComPort* currentComPort() const;
  TUDPRecv* currentUdpRecv() const;
  TUDPSend* currentUdpSend() const;
};
