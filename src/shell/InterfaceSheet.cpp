#include "shell/InterfaceSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSerialPortInfo>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "instruments/DrawHelpers.h"
#include "link/ComPort.h"
#include "link/Convert.h"
#include "link/MQTTPort.h"
#include "link/Port.h"
#include "link/UDPPorts.h"
#include "project/ProjectState.h"
#include "base/DebugTrace.h"
#include "shell/PortBoxes.h"

namespace {

constexpr TColor kBackground = 0xD2EAEC;
constexpr TColor kPanel = 0xE1DEC4;
constexpr TColor kGrey = 0x808080;
constexpr TColor kRefused = 0x0000C0;  // red
constexpr int kColumnWidth = 352;
constexpr int kPanelHeight = 288;
constexpr int kRowPitch = 48;
constexpr char kParities[] = "NEOMS";  // in the order of the parity list

void setBackground(QWidget* w, TColor c) {
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, ToQColor(c));
  w->setPalette(pal);
}

QLabel* label(QWidget* parent, int x, int y, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->adjustSize();
  l->move(x, y);
  return l;
}

// A settings panel: light, with a grey line along its top and bottom edge,
// and a bold title.
QWidget* settingsPanel(QWidget* page, int x, const QString& title, int height = kPanelHeight) {
  auto* panel = new QWidget(page);
  panel->setGeometry(x, 0, 232, height);
  setBackground(panel, kPanel);
  for (int y : {0, height - 1}) {
    auto* edge = new QWidget(panel);
    edge->setGeometry(0, y, 232, 1);
    setBackground(edge, kGrey);
    if (y > 0) edge->setObjectName(QStringLiteral("bottomEdge"));
  }
  QLabel* t = label(panel, 16, 8, title);
  QFont f = t->font();
  f.setBold(true);
  t->setFont(f);
  t->adjustSize();
  return panel;
}

QComboBox* comboBox(QWidget* panel, int y, bool editable, const QStringList& items) {
  auto* c = new QComboBox(panel);
  c->setGeometry(96, y, 128, 28);
  c->setEditable(editable);
  if (editable) c->setInsertPolicy(QComboBox::NoInsert);  // typed texts go to the port, not into the list
  c->addItems(items);
  return c;
}

// A panel grown or shrunk, its bottom line with it.
void setPanelHeight(QWidget* panel, int height) {
  panel->resize(panel->width(), height);
  if (auto* edge = panel->findChild<QWidget*>(QStringLiteral("bottomEdge"), Qt::FindDirectChildrenOnly))
    edge->move(0, height - 1);
}

QLineEdit* lineEdit(QWidget* panel, int y) {
  auto* e = new QLineEdit(panel);
  e->setGeometry(96, y, 128, 28);
  return e;
}

// The red frame that shows a refused value: a red ground 2 pixels wider
// than the field (or its combo box) on each side, under it. (A style sheet
// on the field would lose the window's font once it is taken away again.)
QWidget* refusalFrame(QWidget* field) {
  auto* frame = new QWidget(field->parentWidget());
  frame->setGeometry(field->geometry().adjusted(-2, -2, 2, 2));
  setBackground(frame, kRefused);
  frame->stackUnder(field);
  frame->hide();
  return frame;
}

// Red text under a panel's rows, wrapped; empty while nothing is refused.
QLabel* messageLabel(QWidget* panel, int top) {
  auto* l = new QLabel(panel);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  l->setGeometry(16, top, 200, 0);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, ToQColor(kRefused));
  l->setPalette(pal);
  return l;
}

std::string checkBaudText(std::string_view text) {
  bool ok = false;
  const int32_t baud = GetInt(text, ok);
  return CheckBaud(ok ? baud : 0);
}

std::string checkPortText(std::string_view text) { return CheckPortNumber(text); }
std::string checkAddressText(std::string_view text) { return CheckIpAddress(text); }

std::string checkKeepAliveText(std::string_view text) {
  bool ok = false;
  const int32_t seconds = GetInt(text, ok);
  return mqtt::CheckKeepAlive(ok ? seconds : 0);
}

QStringList comNames() {
  QStringList names;
  for (int i = 1; i <= 20; ++i) names << QStringLiteral("COM%1").arg(i);
  return names;
}

// Addresses a receive port can bind on this computer, loopback first.
QStringList localAddresses() {
  QStringList list{QStringLiteral("127.0.0.1")};
  for (const QHostAddress& a : QNetworkInterface::allAddresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) list << a.toString();
  return list;
}

}  // namespace

std::vector<TSerialDevice> AvailableSerialDevices() {
  std::vector<TSerialDevice> devices;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    // The name the serial port opens it by: "COM3" on Windows, the device
    // path elsewhere.
#ifdef Q_OS_WIN
    QString name = info.portName();
#else
    QString name = info.systemLocation();
#endif
    if (name.isEmpty()) name = info.portName();
    if (!name.isEmpty()) devices.push_back({name, info.description()});
  }
  return devices;
}

TInterfaceSheet::TInterfaceSheet(QWidget* parent) : QWidget(parent) {
  setBackground(this, kBackground);

  Background = new QScrollArea(this);
  Background->setFrameShape(QFrame::NoFrame);
  Background->setWidgetResizable(true);
  BackgroundPanel = new QWidget;
  // Room for the column and the settings pages; smaller sheets scroll.
  BackgroundPanel->setMinimumSize(376 + 514, 16 + NotebookHeight);
  Background->setWidget(BackgroundPanel);
  setBackground(BackgroundPanel, kBackground);
  setBackground(Background->viewport(), kBackground);
  BackgroundPanel->installEventFilter(this);

  PanelPB = new QWidget(BackgroundPanel);
  PanelPB->setGeometry(16, 16, kColumnWidth, 320);
  ScrollBoxPB = new QScrollArea(PanelPB);
  ScrollBoxPB->setFrameShape(QFrame::NoFrame);
  ScrollBoxPB->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ScrollBoxPB->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Column = new QWidget;
  Column->resize(kColumnWidth, 1);
  ScrollBoxPB->setWidget(Column);
  setBackground(Column, kBackground);
  setBackground(ScrollBoxPB->viewport(), kBackground);
  ScrollBoxPB->viewport()->installEventFilter(this);
  Column->installEventFilter(this);
  Frame = new QWidget(Column);
  Frame->setGeometry(0, 0, kColumnWidth, 1);
  setBackground(Frame, kGrey);

  Notebook1 = new QStackedWidget(BackgroundPanel);
  Notebook1->setGeometry(376, 16, 514, NotebookHeight);
  PageComPort = new QWidget;
  PageUDPRecv = new QWidget;
  PageUDPSend = new QWidget;
  PageMQTT = new QWidget;
  Notebook1->addWidget(PageComPort);
  Notebook1->addWidget(PageUDPRecv);
  Notebook1->addWidget(PageUDPSend);
  Notebook1->addWidget(PageMQTT);
  Notebook1->installEventFilter(this);
  buildComPage();
  buildMqttPage();
  buildUdpPage(PageUDPRecv, QStringLiteral("UDP Socket für Empfang"), ComboBoxUdpRecvIP, EditUDPRecvPort,
               QStringLiteral("192.168.2.8"), LblUdpRecvMessage, udpRecvChecks_);
  buildUdpPage(PageUDPSend, QStringLiteral("UDP Socket zum Senden"), ComboBoxUdpSendIP, EditUDPSendPort,
               QStringLiteral("192.168.2.7"), LblUdpSendMessage, udpSendChecks_);
  ComboBoxUdpRecvIP->addItems(localAddresses());
  ComboBoxUdpRecvIP->setCurrentText(QStringLiteral("192.168.2.8"));
  ComboBoxUdpSendIP->addItem(QStringLiteral("127.0.0.1"));
  ComboBoxUdpSendIP->setCurrentText(QStringLiteral("192.168.2.7"));
  Notebook1->hide();

  auto recvDone = [this] { ParamsUDPRecvEditingDone(); };
  connect(ComboBoxUdpRecvIP->lineEdit(), &QLineEdit::editingFinished, this, recvDone);
  connect(ComboBoxUdpRecvIP, &QComboBox::activated, this, recvDone);
  connect(EditUDPRecvPort, &QLineEdit::editingFinished, this, recvDone);
  auto sendDone = [this] { ParamsUdpSendEditingDone(); };
  connect(ComboBoxUdpSendIP->lineEdit(), &QLineEdit::editingFinished, this, sendDone);
  connect(ComboBoxUdpSendIP, &QComboBox::activated, this, sendDone);
  connect(EditUDPSendPort, &QLineEdit::editingFinished, this, sendDone);
}

void TInterfaceSheet::buildComPage() {
  QWidget* panel = settingsPanel(PageComPort, 8, QStringLiteral("Serielle Schnittstelle"));
  label(panel, 16, 56, QStringLiteral("Port"));
  ComboBoxPort = comboBox(panel, 48, true, comNames());
  ComboBoxPort->setCurrentText(QStringLiteral("COM1"));
  label(panel, 16, 104, QStringLiteral("Baudrate"));
  ComboBoxBaudrate = comboBox(panel, 96, true,
                              {"300", "600", "1200", "2400", "4800", "7200", "9600", "14400", "19200", "38400",
                               "57600", "115200", "230400", "460800", "921600"});
  ComboBoxBaudrate->setCurrentText(QStringLiteral("115200"));
  label(panel, 16, 152, QStringLiteral("Datenbit"));
  ComboBoxDatenbit = comboBox(panel, 144, false, {"7", "8"});
  ComboBoxDatenbit->setCurrentIndex(1);
  label(panel, 16, 200, QStringLiteral("Parität"));
  ComboBoxParity = comboBox(panel, 192, false,
                            {QStringLiteral("Keine"), QStringLiteral("Gerade"), QStringLiteral("Ungerade"),
                             QStringLiteral("Markierung"), QStringLiteral("Leerzeichen")});
  label(panel, 16, 248, QStringLiteral("Stoppbit"));
  ComboBoxStoppbit = comboBox(panel, 240, false, {"1", "2"});
  LblComMessage = messageLabel(panel, 240 + 28 + 8);
  comChecks_ = {panel, LblComMessage, {{ComboBoxBaudrate->lineEdit(), refusalFrame(ComboBoxBaudrate), checkBaudText, {}}}};
  watch(comChecks_);

  QWidget* devices = settingsPanel(PageComPort, 256, QStringLiteral("Verfügbare Schnittstellen"));
  Memo1 = new QPlainTextEdit(devices);
  Memo1->setGeometry(16, 48, 200, 184);
  Memo1->setReadOnly(true);
  Memo1->setUndoRedoEnabled(false);
  ButtonRefresh = new QPushButton(QStringLiteral("Aktualisieren"), devices);
  ButtonRefresh->setGeometry(16, 240, 112, 28);
  connect(ButtonRefresh, &QPushButton::clicked, this, &TInterfaceSheet::UpdatePorts);

  // Typed texts count when editing is done (Enter or leaving the field),
  // a choice from a list at once.
  auto done = [this] { ComboBoxEditingDone(); };
  for (QComboBox* c : {ComboBoxPort, ComboBoxBaudrate}) connect(c->lineEdit(), &QLineEdit::editingFinished, this, done);
  for (QComboBox* c : {ComboBoxPort, ComboBoxBaudrate, ComboBoxDatenbit, ComboBoxParity, ComboBoxStoppbit})
    connect(c, &QComboBox::activated, this, done);
}

void TInterfaceSheet::buildMqttPage() {
  // Seven rows at the usual pitch and the message under them.
  const int messageTop = 48 + 6 * kRowPitch + 28 + 8;
  const int height = messageTop + 20;
  mqttPanel_ = settingsPanel(PageMQTT, 8, QStringLiteral("MQTT-Broker"), height);
  QWidget* panel = mqttPanel_;
  const QString rows[] = {QStringLiteral("Broker"),     QStringLiteral("Port"),      QStringLiteral("Client-ID"),
                          QStringLiteral("Abonnieren"), QStringLiteral("Senden an"), QStringLiteral("Modus"),
                          QStringLiteral("QoS")};
  for (int i = 0; i < 7; ++i) label(panel, 16, 56 + i * kRowPitch, rows[i]);
  EditMqttHost = lineEdit(panel, 48);
  EditMqttPort = lineEdit(panel, 48 + kRowPitch);
  EditMqttClientId = lineEdit(panel, 48 + 2 * kRowPitch);
  EditMqttClientId->setPlaceholderText(QStringLiteral("automatisch"));
  EditMqttSubscribe = lineEdit(panel, 48 + 3 * kRowPitch);
  EditMqttPublish = lineEdit(panel, 48 + 4 * kRowPitch);
  ComboBoxMqttMode =
      comboBox(panel, 48 + 5 * kRowPitch, false, {QStringLiteral("Befehle"), QStringLiteral("Kanal im Thema")});
  ComboBoxMqttQos = comboBox(panel, 48 + 6 * kRowPitch, false, {QStringLiteral("0"), QStringLiteral("1")});
  LblMqttMessage = messageLabel(panel, messageTop);

  QWidget* login = settingsPanel(PageMQTT, 256, QStringLiteral("Anmeldung"), height);
  label(login, 16, 56, QStringLiteral("Benutzer"));
  EditMqttUser = lineEdit(login, 48);
  // On two lines: on one, the text is wider than the panel.
  CheckBoxMqttTls = new QCheckBox(QStringLiteral("TLS (Zertifikate\ndes Systems)"), login);
  CheckBoxMqttTls->setGeometry(16, 48 + kRowPitch - 7, 208, 42);
  label(login, 16, 56 + 2 * kRowPitch, QStringLiteral("Keep-Alive"));
  EditMqttKeepAlive = lineEdit(login, 48 + 2 * kRowPitch);
  EditMqttKeepAlive->setToolTip(QStringLiteral("Sekunden"));
  // No password field: a password is never stored in the project.
  LblMqttPassword = new QLabel(QStringLiteral("Passwort: aus der Umgebungsvariablen ") +
                                   QString::fromLatin1(TMQTTPort::PasswordVariable),
                               login);
  LblMqttPassword->setTextFormat(Qt::PlainText);
  LblMqttPassword->setWordWrap(true);
  LblMqttPassword->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // A hint rather than a setting: smaller and grey, so the variable's long
  // name fits the panel's width.
  QFont hint = LblMqttPassword->font();
  hint.setPixelSize(13);
  LblMqttPassword->setFont(hint);
  QPalette grey = LblMqttPassword->palette();
  grey.setColor(QPalette::WindowText, ToQColor(0x686868));
  LblMqttPassword->setPalette(grey);
  LblMqttPassword->setGeometry(16, 48 + 3 * kRowPitch + 4, 200, 56);

  mqttFields_ = {
      {EditMqttHost, nullptr, mqtt::CheckHost, [](const TMQTTPort& p) { return p.Host; },
       [](TMQTTPort& p, const std::string& v) { p.SetHost(v); }, {}},
      {EditMqttPort, nullptr, mqtt::CheckPort, [](const TMQTTPort& p) { return p.Port; },
       [](TMQTTPort& p, const std::string& v) { p.SetPort(v); }, {}},
      {EditMqttClientId, nullptr, mqtt::CheckClientId, [](const TMQTTPort& p) { return p.ClientId; },
       [](TMQTTPort& p, const std::string& v) { p.SetClientId(v); }, {}},
      {EditMqttSubscribe, nullptr, mqtt::CheckFilter, [](const TMQTTPort& p) { return p.Subscribe; },
       [](TMQTTPort& p, const std::string& v) { p.SetSubscribe(v); }, {}},
      {EditMqttPublish, nullptr, mqtt::CheckTopic, [](const TMQTTPort& p) { return p.Publish; },
       [](TMQTTPort& p, const std::string& v) { p.SetPublish(v); }, {}},
      {EditMqttUser, nullptr, mqtt::CheckUser, [](const TMQTTPort& p) { return p.User; },
       [](TMQTTPort& p, const std::string& v) { p.SetUser(v); }, {}},
      {EditMqttKeepAlive, nullptr, checkKeepAliveText, [](const TMQTTPort& p) { return std::to_string(p.KeepAlive); },
       [](TMQTTPort& p, const std::string& v) {
         bool ok = false;
         p.SetKeepAlive(GetInt(v, ok));
       },
       {}},
  };
  for (TMqttField& f : mqttFields_) {
    f.frame = refusalFrame(f.edit);
    connect(f.edit, &QLineEdit::editingFinished, this, [this, edit = f.edit] { ParamsMqttEditingDone(edit); });
    // A refused field is checked again as it is typed: the mark goes once
    // the text is good (it goes into the port when the edit is done).
    connect(f.edit, &QLineEdit::textEdited, this, [this, edit = f.edit](const QString& text) {
      for (TMqttField& m : mqttFields_) {
        if (m.edit != edit || m.refusal.empty()) continue;
        m.refusal = m.check(text.toStdString());
        m.frame->setVisible(!m.refusal.empty());
        showMqttRefusals();
      }
    });
  }
  for (QComboBox* c : {ComboBoxMqttMode, ComboBoxMqttQos})
    connect(c, &QComboBox::activated, this, [this, c] { ParamsMqttEditingDone(c); });
  connect(CheckBoxMqttTls, &QCheckBox::clicked, this, [this] { ParamsMqttEditingDone(CheckBoxMqttTls); });
}

void TInterfaceSheet::buildUdpPage(QWidget* page, const QString& title, QComboBox*& ip, QLineEdit*& port,
                                   const QString& initialIp, QLabel*& message, TCheckedPage& checks) {
  QWidget* panel = settingsPanel(page, 8, title);
  label(panel, 16, 56, QStringLiteral("IP-Adresse"));
  ip = comboBox(panel, 48, true, {});
  ip->setCurrentText(initialIp);
  label(panel, 16, 104, QStringLiteral("Port"));
  port = new QLineEdit(QStringLiteral("15005"), panel);
  port->setGeometry(96, 96, 128, 28);
  message = messageLabel(panel, 96 + 28 + 8);
  checks = {panel,
            message,
            {{ip->lineEdit(), refusalFrame(ip), checkAddressText, {}}, {port, refusalFrame(port), checkPortText, {}}}};
  watch(checks);
}

bool TInterfaceSheet::passes(TCheckedPage& page, QLineEdit* edit) {
  for (TCheckedField& f : page.fields) {
    if (f.edit != edit) continue;
    f.refusal = f.check(edit->text().toStdString());
    f.frame->setVisible(!f.refusal.empty());
    showRefusals(page);
    return f.refusal.empty();
  }
  return true;
}

// A refused field is checked again as it is typed: the mark goes once the
// text is good (it goes into the port when the edit is done).
void TInterfaceSheet::watch(TCheckedPage& page) {
  for (TCheckedField& f : page.fields)
    connect(f.edit, &QLineEdit::textEdited, this, [this, &page, edit = f.edit] {
      for (const TCheckedField& g : page.fields)
        if (g.edit == edit && !g.refusal.empty()) passes(page, edit);
    });
}

void TInterfaceSheet::showRefusals(TCheckedPage& page) {
  QStringList lines;
  for (const TCheckedField& f : page.fields)
    if (!f.refusal.empty()) lines << QString::fromStdString(f.refusal);
  showMessage(page.message, page.panel, lines, kPanelHeight);
}

void TInterfaceSheet::clearRefusals(TCheckedPage& page) {
  for (TCheckedField& f : page.fields) {
    f.refusal.clear();
    f.frame->hide();
  }
  showRefusals(page);
}

TInterfaceSheet::~TInterfaceSheet() {
  TMXPort::OnPortCreated = nullptr;
  TMXPort::OnClearPortsBegin = nullptr;
  TMXPort::OnClearPortsEnd = nullptr;
  TPortBox::Marked = nullptr;
  TPortBox::CurrentPortBox = nullptr;
  // Ports may outlive the sheet: they give up their boxes, which go now,
  // while the sheet is still whole.
  const std::vector<TPortBox*> boxes = TPortBox::PortBoxList;
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {  // last first: each leaves the list's end
    TPortBox* box = *it;
    if (box->sheet_ != this) continue;
    if (box->OwnedPort && box->OwnedPort->OwnedPortBox.get() == box) (void)box->OwnedPort->OwnedPortBox.release();
    box->OwnedPort = nullptr;
    box->sheet_ = nullptr;
    delete box;
  }
}

void TInterfaceSheet::Init() {
  TMXPort::OnPortCreated = [this](TMXPort* port) { CreatePortBox(port); };
  TMXPort::OnClearPortsBegin = [this] {
    Notebook1->hide();
    if (TPortBox::Marked) TPortBox::Marked->SetMarkedLook(false);
    TPortBox::Marked = nullptr;
    TPortBox::CurrentPortBox = nullptr;
    clearingPorts_ = true;
  };
  TMXPort::OnClearPortsEnd = [this] {
    clearingPorts_ = false;
    Rearrange();
  };
  for (TMXPort* port : TMXPort::PortList)
    if (!port->OwnedPortBox) CreatePortBox(port);
  UpdatePorts();
}

void TInterfaceSheet::RefreshPortBoxes() {
  ValueUpdateAll();
  UpdatePorts();
}

TPortBox* TInterfaceSheet::CreatePortBox(TMXPort* port) {
  if (!port || port->OwnedPortBox) return nullptr;
  TPortBox* box = nullptr;
  if (dynamic_cast<TComPort*>(port))
    box = new TPBCom(this, Column);
  else if (dynamic_cast<TUDPRecv*>(port))
    box = new TPBUdpRecv(this, Column);
  else if (dynamic_cast<TUDPSend*>(port))
    box = new TPBUdpSend(this, Column);
  else if (dynamic_cast<TMQTTPort*>(port))
    box = new TPBMqtt(this, Column);
  else
    return nullptr;
  box->OwnedPort = port;
  port->OwnedPortBox.reset(box);
  box->ValueUpdate();
  box->show();
  return box;
}

void TInterfaceSheet::ValueUpdateAll() {
  for (TPortBox* box : TPortBox::PortBoxList) box->ValueUpdate();
}

void TInterfaceSheet::SetFrameHeight(int height) {
  Frame->resize(PanelPB->width(), height);
  Column->resize(PanelPB->width(), height);
}

// The same tops as GetCurrentTop gives each box, without its search.
void TInterfaceSheet::Rearrange() {
  int top = 1;
  for (TPortBox* box : TPortBox::PortBoxList) {
    box->move(0, top);
    top += box->height() + 1;
  }
  SetFrameHeight(TPortBox::PortBoxList.empty() ? 1 : top);
}

void TInterfaceSheet::PortBoxClick(TPortBox* box) {
  if (!box || box->PortType < 1 || box->PortType > 4) return;
  if (TPortBox::Marked) TPortBox::Marked->SetMarkedLook(false);
  TPortBox::Marked = box;
  box->SetMarkedLook(true);
  box->setFocus(Qt::MouseFocusReason);  // a field left on the page is done with its old port first
  Notebook1->setCurrentIndex(box->PortType - 1);
  TPortBox::CurrentPortBox = box;
  switch (box->PortType) {
    case 1: ComPortSettingUpdate(); break;
    case 2: UDPRecvSettingUpdate(); break;
    case 3: UdpSendSettingUpdate(); break;
    case 4: MqttSettingUpdate(); break;
    default: break;
  }
  Notebook1->show();
  fitNotebook();
}

void TInterfaceSheet::ResetMarked() {
  if (TPortBox::Marked) TPortBox::Marked->SetMarkedLook(false);
  TPortBox::Marked = nullptr;
  Notebook1->hide();
}

void TInterfaceSheet::DeleteMarked() {
  TPortBox* box = TPortBox::Marked;
  if (!box) return;
  CmdLn("DeleteMarked");
  Notebook1->hide();
  TMXPort* port = box->OwnedPort;
  TPortBox::Marked = nullptr;
  TPortBox::CurrentPortBox = nullptr;
  if (port)
    TMXPort::DestroyPort(port);  // closes it if it is open; frees the box
  else
    delete box;
  Rearrange();
}

void TInterfaceSheet::UpdatePorts() {
  std::vector<TSerialDevice> devices;
  if (ListSerialDevices) devices = ListSerialDevices();
  if (devices.size() > static_cast<size_t>(MaxListedDevices)) devices.resize(MaxListedDevices);
  if constexpr (ConsoleActive) {
    QStringList names;
    for (const TSerialDevice& d : devices) names << d.Name;
    CmdLn("Available Ports:", names.join(QLatin1Char(',')).toStdString());
  }
  QStringList lines;
  for (const TSerialDevice& d : devices) {
    // One line per device, whatever the system put into its texts.
    const QString name = d.Name.simplified();
    const QString description = d.Description.simplified();
    lines << (description.isEmpty() ? name : name + QStringLiteral(" (") + description + QLatin1Char(')'));
  }
  Memo1->setPlainText(lines.isEmpty() ? QStringLiteral("Keine Schnittstellen verfügbar")
                                      : lines.join(QLatin1Char('\n')));
  fillPortList(devices);
}

void TInterfaceSheet::fillPortList(const std::vector<TSerialDevice>& devices) {
  const QString text = ComboBoxPort->currentText();
  QStringList names;
  for (const TSerialDevice& d : devices)
    if (!d.Name.isEmpty() && !names.contains(d.Name)) names << d.Name;
  for (const QString& com : comNames())
    if (!names.contains(com)) names << com;
  ComboBoxPort->clear();
  ComboBoxPort->addItems(names);
  ComboBoxPort->setCurrentText(text);
}

TComPort* TInterfaceSheet::currentComPort() const {
  TPortBox* box = TPortBox::CurrentPortBox;
  return box && box->PortType == 1 ? dynamic_cast<TComPort*>(box->OwnedPort) : nullptr;
}

TUDPRecv* TInterfaceSheet::currentUdpRecv() const {
  TPortBox* box = TPortBox::CurrentPortBox;
  return box && box->PortType == 2 ? dynamic_cast<TUDPRecv*>(box->OwnedPort) : nullptr;
}

TUDPSend* TInterfaceSheet::currentUdpSend() const {
  TPortBox* box = TPortBox::CurrentPortBox;
  return box && box->PortType == 3 ? dynamic_cast<TUDPSend*>(box->OwnedPort) : nullptr;
}

TMQTTPort* TInterfaceSheet::currentMqtt() const {
  TPortBox* box = TPortBox::CurrentPortBox;
  return box && box->PortType == 4 ? dynamic_cast<TMQTTPort*>(box->OwnedPort) : nullptr;
}

void TInterfaceSheet::ComPortSettingUpdate() {
  TComPort* port = currentComPort();
  if (!port) return;
  std::string name, parity;
  int32_t baud = 0, bits = 0, stop = 0;
  port->GetPort(name);
  port->GetBaud(baud);
  port->GetDataBit(bits);
  port->GetParity(parity);
  port->GetStopBit(stop);
  ComboBoxPort->setCurrentText(QString::fromStdString(name));
  ComboBoxBaudrate->setCurrentText(QString::number(baud));
  // A value the lists do not offer (from a project file) shows as no
  // choice, and stays in the port until the user picks one.
  ComboBoxDatenbit->setCurrentIndex(bits == 7 ? 0 : bits == 8 ? 1 : -1);
  const char* p = parity.empty() ? nullptr : std::strchr(kParities, parity.front());
  ComboBoxParity->setCurrentIndex(p && *p ? static_cast<int>(p - kParities) : -1);
  ComboBoxStoppbit->setCurrentIndex(stop == 0 ? 0 : stop == 2 ? 1 : -1);
  clearRefusals(comChecks_);  // the fields show the port's values
}

void TInterfaceSheet::ComboBoxEditingDone() {
  TComPort* port = currentComPort();
  if (!port) return;
  TProjectState::Touched();
  port->SetPort(ComboBoxPort->currentText().toStdString());
  bool ok = false;
  const int32_t baud = GetInt(ComboBoxBaudrate->currentText().toStdString(), ok);
  if (passes(comChecks_, ComboBoxBaudrate->lineEdit())) port->SetBaud(baud);
  if (ComboBoxDatenbit->currentIndex() >= 0) port->SetDataBit(ComboBoxDatenbit->currentIndex() == 0 ? 7 : 8);
  const int parity = ComboBoxParity->currentIndex();
  if (parity >= 0 && parity < 5) port->SetParity(std::string(1, kParities[parity]));
  if (ComboBoxStoppbit->currentIndex() >= 0) port->SetStopBit(ComboBoxStoppbit->currentIndex() == 0 ? 0 : 2);
  TPortBox::CurrentPortBox->ValueUpdate();
}

void TInterfaceSheet::UDPRecvSettingUpdate() {
  TUDPRecv* port = currentUdpRecv();
  if (!port) return;
  std::string ip, number;
  port->GetIP(ip);
  port->GetPort(number);
  ComboBoxUdpRecvIP->setCurrentText(QString::fromStdString(ip));
  EditUDPRecvPort->setText(QString::fromStdString(number));
  clearRefusals(udpRecvChecks_);
}

void TInterfaceSheet::ParamsUDPRecvEditingDone() {
  TUDPRecv* port = currentUdpRecv();
  if (!port) return;
  TProjectState::Touched();
  if (passes(udpRecvChecks_, ComboBoxUdpRecvIP->lineEdit())) port->SetIP(ComboBoxUdpRecvIP->currentText().toStdString());
  if (passes(udpRecvChecks_, EditUDPRecvPort)) port->SetPort(EditUDPRecvPort->text().toStdString());
  TPortBox::CurrentPortBox->ValueUpdate();
}

void TInterfaceSheet::UdpSendSettingUpdate() {
  TUDPSend* port = currentUdpSend();
  if (!port) return;
  std::string ip, number;
  port->GetIP(ip);
  port->GetPort(number);
  ComboBoxUdpSendIP->setCurrentText(QString::fromStdString(ip));
  EditUDPSendPort->setText(QString::fromStdString(number));
  clearRefusals(udpSendChecks_);
}

void TInterfaceSheet::ParamsUdpSendEditingDone() {
  TUDPSend* port = currentUdpSend();
  if (!port) return;
  TProjectState::Touched();
  if (passes(udpSendChecks_, ComboBoxUdpSendIP->lineEdit())) port->SetIP(ComboBoxUdpSendIP->currentText().toStdString());
  if (passes(udpSendChecks_, EditUDPSendPort)) port->SetPort(EditUDPSendPort->text().toStdString());
  TPortBox::CurrentPortBox->ValueUpdate();
}

void TInterfaceSheet::MqttSettingUpdate() {
  TMQTTPort* port = currentMqtt();
  if (!port) return;
  // The port holds good values only: whatever was refused is gone.
  for (TMqttField& f : mqttFields_) {
    f.edit->setText(QString::fromStdString(f.get(*port)));
    f.refusal.clear();
    f.frame->hide();
  }
  int32_t mode = 0, qos = 0;
  bool tls = false;
  port->GetMode(mode);
  port->GetQos(qos);
  port->GetTls(tls);
  ComboBoxMqttMode->setCurrentIndex(mode == 1 ? 1 : 0);
  ComboBoxMqttQos->setCurrentIndex(qos == 1 ? 1 : 0);
  CheckBoxMqttTls->setChecked(tls);
  showMqttRefusals();
}

void TInterfaceSheet::ParamsMqttEditingDone(QWidget* field) {
  TMQTTPort* port = currentMqtt();
  if (!port) return;
  bool changed = false;
  if (field == ComboBoxMqttMode || field == ComboBoxMqttQos || field == CheckBoxMqttTls) {
    int32_t mode = 0, qos = 0;
    bool tls = false;
    port->GetMode(mode);
    port->GetQos(qos);
    port->GetTls(tls);
    changed = mode != ComboBoxMqttMode->currentIndex() || qos != ComboBoxMqttQos->currentIndex() ||
              tls != CheckBoxMqttTls->isChecked();
    port->SetMode(ComboBoxMqttMode->currentIndex());
    port->SetQos(ComboBoxMqttQos->currentIndex());
    port->SetTls(CheckBoxMqttTls->isChecked());
  }
  for (TMqttField& f : mqttFields_) {
    if (f.edit != field) continue;
    const std::string value = f.edit->text().toStdString();
    f.refusal = f.check(value);
    f.frame->setVisible(!f.refusal.empty());
    if (f.refusal.empty() && value != f.get(*port)) {
      f.set(*port, value);
      changed = true;
    }
  }
  showMqttRefusals();
  if (!changed) return;
  TProjectState::Touched();
  TPortBox::CurrentPortBox->ValueUpdate();
}

// Every refused field's message, in the order of the rows.
void TInterfaceSheet::showMqttRefusals() {
  QStringList messages;
  for (const TMqttField& f : mqttFields_)
    if (!f.refusal.empty()) messages << QString::fromStdString(f.refusal);
  showMessage(LblMqttMessage, mqttPanel_, messages, LblMqttMessage->y() + 20);
}

void TInterfaceSheet::showMessage(QLabel* message, QWidget* panel, const QStringList& lines, int minHeight) {
  const QString text = lines.join(QLatin1Char('\n'));
  if (text == message->text()) return;
  message->setText(text);
  const int width = message->width();
  message->resize(width, text.isEmpty() ? 0 : message->heightForWidth(width));
  const int needed = message->y() + message->height() + 12;
  setPanelHeight(panel, std::max(needed, minHeight));
  fitNotebook();
  // A message below the window's edge is scrolled into view once the sheet
  // has its new size.
  if (!text.isEmpty())
    QTimer::singleShot(0, this, [this, message] {
      if (message->isVisible()) Background->ensureWidgetVisible(message, 0, 16);
    });
}

void TInterfaceSheet::fitNotebook() {
  int height = NotebookHeight;
  if (!Notebook1->isHidden() && Notebook1->currentWidget())
    height = std::max(height, Notebook1->currentWidget()->childrenRect().bottom() + 1 + 32);
  Notebook1->resize(Notebook1->width(), height);
  BackgroundPanel->setMinimumSize(376 + 514, 16 + height);
}

void TInterfaceSheet::layoutPanels() {
  const int h = std::max(BackgroundPanel->height() - 16 - 17, TPortBox::BoxHeight + 2);
  PanelPB->setGeometry(16, 16, kColumnWidth, h);
  ScrollBoxPB->setGeometry(PanelPB->rect());
}

void TInterfaceSheet::resizeEvent(QResizeEvent*) {
  Background->setGeometry(rect());
  layoutPanels();
}

bool TInterfaceSheet::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress &&
      (watched == BackgroundPanel || watched == Column || watched == ScrollBoxPB->viewport()))
    ResetMarked();  // a click beside the boxes
  else if (event->type() == QEvent::Resize && watched == BackgroundPanel)
    layoutPanels();
  else if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) && watched == Notebook1)
    fitNotebook();
  return QWidget::eventFilter(watched, event);
}
