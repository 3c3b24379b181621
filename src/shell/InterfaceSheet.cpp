/*
 * Shows the ports as a column of boxes and, beside it, the settings page of the selected one. Init
 * hooks into TMXPort, so each port of a known type gets a box through CreatePortBox; a click on a
 * box runs PortBoxClick, which makes it TPortBox::CurrentPortBox and fills its page. The pages
 * hold no port of their own: the edit handlers look up the current one, check the text, store what
 * passes and tell the port when something changed. Marked, CurrentPortBox and PortBoxList are
 * static in TPortBox and shared with the boxes. Whatever changes a page's height ends in
 * fitNotebook.
 */
#include "shell/InterfaceSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>

#include "instruments/DrawHelpers.h"
#include "link/ComPort.h"
#include "link/Convert.h"
#include "link/MQTTPort.h"
#include "link/ReplayPort.h"
#include "link/Port.h"
#include "link/UDPPorts.h"
#include "project/FileLoad.h"
#include "project/ProjectState.h"
#include "base/DebugTrace.h"
#include "shell/PortBoxes.h"
#include "shell/ReadingPanel.h"
#include "shell/ReplayPage.h"
#include "shell/SheetParts.h"

using namespace sheetparts;

namespace {

// The checks share one contract: an empty result accepts the text, anything else is the message
// shown below the fields.
std::string checkPortText(std::string_view text) { return CheckPortNumber(text); }
std::string checkAddressText(std::string_view text) { return CheckIpAddress(text); }

std::string checkKeepAliveText(std::string_view text) {
  bool ok = false;
  const int32_t seconds = GetInt(text, ok);
  // Text that GetInt cannot read is judged as 0, so "abc" gets whatever answer 0 gets.
  return mqtt::CheckKeepAlive(ok ? seconds : 0);
}

// Addresses a receive port can bind on this computer, loopback first.
QStringList localAddresses() {
  // Loopback is put in by hand and skipped in the loop, so it is listed once. The list is read
  // when the sheet is built; an address that appears later can still be typed in.
  QStringList list{QStringLiteral("127.0.0.1")};
  for (const QHostAddress& a : QNetworkInterface::allAddresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) list << a.toString();
  return list;
}

}  // namespace

TInterfaceSheet::TInterfaceSheet(QWidget* parent) : QWidget(parent) {
  SetBackground(this, BackgroundColour);

  Background = new QScrollArea(this);
  Background->setFrameShape(QFrame::NoFrame);
  Background->setWidgetResizable(true);
  BackgroundPanel = new QWidget;
  // Room for the column and the settings pages; smaller sheets scroll.
  BackgroundPanel->setMinimumSize(376 + 514, 16 + NotebookHeight);
  // The scroll area takes ownership. As its widget is resizable, the panel follows the window but
  // never gets smaller than its minimum size, and then the scroll bars appear.
  Background->setWidget(BackgroundPanel);
  SetBackground(BackgroundPanel, BackgroundColour);
  SetBackground(Background->viewport(), BackgroundColour);
  // Lets eventFilter see two things: clicks beside the boxes and the panel's resizing, which sets
  // the column's height.
  BackgroundPanel->installEventFilter(this);

  PanelPB = new QWidget(BackgroundPanel);
  PanelPB->setGeometry(16, 16, ColumnWidth, 320);
  ScrollBoxPB = new QScrollArea(PanelPB);
  ScrollBoxPB->setFrameShape(QFrame::NoFrame);
  ScrollBoxPB->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ScrollBoxPB->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Column = new QWidget;
  Column->resize(ColumnWidth, 1);
  // Not set resizable, unlike the outer area, so the column keeps the size SetFrameHeight gives
  // it, and that size is the scroll range.
  ScrollBoxPB->setWidget(Column);
  SetBackground(Column, BackgroundColour);
  SetBackground(ScrollBoxPB->viewport(), BackgroundColour);
  // Both are watched because the column ends below its last box: a click further down hits the
  // viewport instead.
  ScrollBoxPB->viewport()->installEventFilter(this);
  Column->installEventFilter(this);
  Frame = new QWidget(Column);
  Frame->setGeometry(0, 0, ColumnWidth, 1);
  SetBackground(Frame, GreyColour);

  Notebook1 = new QStackedWidget(BackgroundPanel);
  Notebook1->setGeometry(376, 16, 514, NotebookHeight);
  PageComPort = new QWidget;
  PageUDPRecv = new QWidget;
  PageUDPSend = new QWidget;
  PageMQTT = new QWidget;
  // The order is fixed: PortBoxClick takes PortType - 1 as the page index, so serial is 1, UDP
  // receive 2, UDP send 3, MQTT 4 and replay 5.
  Notebook1->addWidget(PageComPort);
  Notebook1->addWidget(PageUDPRecv);
  Notebook1->addWidget(PageUDPSend);
  Notebook1->addWidget(PageMQTT);
  // Made in the notebook, so its labels are measured in the sheet's font.
  PageReplay = new TReplayPage([this] { return currentReplay(); }, Notebook1);
  PageReplay->ProjectFolder = [] { return QString::fromStdString(TFileLoad::ProjectPath); };
  PageReplay->OnChanged = [] {
    TProjectState::Touched();
    if (TPortBox::CurrentPortBox) TPortBox::CurrentPortBox->ValueUpdate();
  };
  Notebook1->addWidget(PageReplay);
  Notebook1->installEventFilter(this);
  buildComPage();
  buildMqttPage();
  buildUdpPage(PageUDPRecv, QStringLiteral("UDP Socket für Empfang"), ComboBoxUdpRecvIP, EditUDPRecvPort,
               QStringLiteral("192.168.2.8"), LblUdpRecvMessage, udpRecvChecks_);
  buildUdpPage(PageUDPSend, QStringLiteral("UDP Socket zum Senden"), ComboBoxUdpSendIP, EditUDPSendPort,
               QStringLiteral("192.168.2.7"), LblUdpSendMessage, udpSendChecks_);
  ComboBoxUdpRecvIP->addItems(localAddresses());
  // Adding items to an empty combo box selects the first one and overwrites the text, so the
  // initial address is set again.
  ComboBoxUdpRecvIP->setCurrentText(QStringLiteral("192.168.2.8"));
  ComboBoxUdpSendIP->addItem(QStringLiteral("127.0.0.1"));
  ComboBoxUdpSendIP->setCurrentText(QStringLiteral("192.168.2.7"));
  // Made after the settings panels, since placeReadings puts each below what its page already
  // holds. They get a function rather than a port, so they follow the selection. The sending and
  // replay pages have no such panel.
  ReadingCom = makeReading(PageComPort, [this]() -> TMXPort* { return currentComPort(); });
  ReadingUdpRecv = makeReading(PageUDPRecv, [this]() -> TMXPort* { return currentUdpRecv(); });
  ReadingMqtt = makeReading(PageMQTT, [this]() -> TMXPort* { return currentMqtt(); });
  placeReadings();
  Notebook1->hide();

  // editingFinished covers typed text and activated a pick from the list. One change may raise
  // both; the second run finds the port's values unchanged and does not call TakeNewSettings
  // again.
  auto recvDone = [this] { ParamsUDPRecvEditingDone(); };
  connect(ComboBoxUdpRecvIP->lineEdit(), &QLineEdit::editingFinished, this, recvDone);
  connect(ComboBoxUdpRecvIP, &QComboBox::activated, this, recvDone);
  connect(EditUDPRecvPort, &QLineEdit::editingFinished, this, recvDone);
  auto sendDone = [this] { ParamsUdpSendEditingDone(); };
  connect(ComboBoxUdpSendIP->lineEdit(), &QLineEdit::editingFinished, this, sendDone);
  connect(ComboBoxUdpSendIP, &QComboBox::activated, this, sendDone);
  connect(EditUDPSendPort, &QLineEdit::editingFinished, this, sendDone);
}

// Ties a reading panel to the sheet: a changed format refreshes the selected box, a changed height
// refits the notebook.
TReadingPanel* TInterfaceSheet::makeReading(QWidget* page, std::function<TMXPort*()> port) {
  auto* panel = new TReadingPanel(page, std::move(port));
  panel->OnFormatChanged = [] {
    if (TPortBox::CurrentPortBox) TPortBox::CurrentPortBox->ValueUpdate();
  };
  panel->OnResized = [this, panel] {
    fitNotebook();
    // A message below the window's edge is scrolled into view once the
    // sheet has its new size.
    if (!panel->LblMessage->text().isEmpty())
      QTimer::singleShot(0, this, [this, panel] {
        // Another port may have been selected before the timer fires; then the message is hidden
        // and nothing is scrolled.
        if (panel->LblMessage->isVisible()) Background->ensureWidgetVisible(panel->LblMessage, 0, 16);
      });
  };
  return panel;
}

void TInterfaceSheet::placeReadings() {
  for (TReadingPanel* reading : {ReadingCom, ReadingUdpRecv, ReadingMqtt}) {
    if (!reading) continue;
    int bottom = 0;
    // Direct children only, as a field's geometry is relative to its own panel. QRect::bottom() is
    // the last row inside, hence the 1: a panel at y = 16 and 200 high gives 215 + 1 = 216, and
    // the reading goes to 232.
    for (QWidget* w : reading->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w != reading) bottom = std::max(bottom, w->geometry().bottom() + 1);
    reading->move(reading->x(), bottom + 16);  // the gap between the panels beside each other
  }
}

TReadingPanel* TInterfaceSheet::shownReading() const {
  // isHidden() asks whether the notebook itself was hidden, so the answer also holds while the
  // whole sheet is not on screen.
  if (Notebook1->isHidden()) return nullptr;
  QWidget* page = Notebook1->currentWidget();
  if (page == PageComPort) return ReadingCom;
  if (page == PageUDPRecv) return ReadingUdpRecv;
  if (page == PageMQTT) return ReadingMqtt;
  return nullptr;
}

// Meant to be called again and again: collects what the ports have learned and keeps the visible
// panel up to date. Ports that are not shown are asked too, since their tables are saved with the
// project.
void TInterfaceSheet::ReadingTurn() {
  TReadingPanel* shown = shownReading();
  const TMXPort* shownPort = shown && TPortBox::CurrentPortBox ? TPortBox::CurrentPortBox->OwnedPort : nullptr;
  for (TMXPort* port : TMXPort::PortList) {
    if (!port->Reading.TakeLearned()) continue;
    TProjectState::Touched();  // the table is part of the project
    if (port == shownPort) shown->RefreshNames();
  }
  // The counters are redrawn at most four times a second, however often this runs. A clock that
  // was never started counts as due, so the first turn draws at once.
  if (shown && (!countersClock_.isValid() || countersClock_.elapsed() >= 250)) {
    countersClock_.start();
    shown->RefreshCounters();
  }
}

// MQTT's "Kanal im Thema" reads the channel from the topic: the panel's
// settings do not apply then.
void TInterfaceSheet::updateMqttReading() {
  // Index 1 is the second entry of the list made in buildMqttPage, the same number the port keeps
  // as its mode. Called after loading a port as well, because setting the index in code does not
  // raise activated.
  ReadingMqtt->SetBlockedHint(ComboBoxMqttMode->currentIndex() == 1
                                  ? QStringLiteral("Im Modus „Kanal im Thema“ gibt das Thema den Kanal an; "
                                                   "diese Einstellungen gelten dann nicht.")
                                  : QString());
}

void TInterfaceSheet::buildMqttPage() {
  // Seven rows at the usual pitch and the message under them.
  const int messageTop = 48 + 6 * RowPitch + 28 + 8;
  // Both panels of the page are built with this height, so they end on one line while there is no
  // message.
  const int height = messageTop + 20;
  mqttPanel_ = SettingsPanel(PageMQTT, 8, QStringLiteral("MQTT-Broker"), height);
  QWidget* panel = mqttPanel_;
  const QString rows[] = {QStringLiteral("Broker"),     QStringLiteral("Port"),      QStringLiteral("Client-ID"),
                          QStringLiteral("Abonnieren"), QStringLiteral("Senden an"), QStringLiteral("Modus"),
                          QStringLiteral("QoS")};
  for (int i = 0; i < 7; ++i) Label(panel, 16, 56 + i * RowPitch, rows[i]);
  EditMqttHost = LineEdit(panel, 48);
  EditMqttPort = LineEdit(panel, 48 + RowPitch);
  EditMqttClientId = LineEdit(panel, 48 + 2 * RowPitch);
  EditMqttClientId->setPlaceholderText(QStringLiteral("automatisch"));
  EditMqttSubscribe = LineEdit(panel, 48 + 3 * RowPitch);
  EditMqttPublish = LineEdit(panel, 48 + 4 * RowPitch);
  ComboBoxMqttMode =
      ComboBox(panel, 48 + 5 * RowPitch, false, {QStringLiteral("Befehle"), QStringLiteral("Kanal im Thema")});
  // The index is stored as the QoS number and the mode index as the mode, so the entries of these
  // two lists must keep their order.
  ComboBoxMqttQos = ComboBox(panel, 48 + 6 * RowPitch, false, {QStringLiteral("0"), QStringLiteral("1")});
  LblMqttMessage = MessageLabel(panel, messageTop);

  QWidget* login = SettingsPanel(PageMQTT, 256, QStringLiteral("Anmeldung"), height);
  Label(login, 16, 56, QStringLiteral("Benutzer"));
  EditMqttUser = LineEdit(login, 48);
  // On two lines: on one, the text is wider than the panel.
  CheckBoxMqttTls = new QCheckBox(QStringLiteral("TLS (Zertifikate\ndes Systems)"), login);
  CheckBoxMqttTls->setGeometry(16, 48 + RowPitch - 7, 208, 42);
  Label(login, 16, 56 + 2 * RowPitch, QStringLiteral("Keep-Alive"));
  EditMqttKeepAlive = LineEdit(login, 48 + 2 * RowPitch);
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
  LblMqttPassword->setGeometry(16, 48 + 3 * RowPitch + 4, 200, 56);

  // One row per text field: the edit, its frame (filled in by the loop below), the check, how to
  // read the port and how to write it, and the current refusal. Loading, checking and storing run
  // over this table, so a new text field needs its widget and a row here. The order of the rows is
  // the order of the messages.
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
         // Reached only after checkKeepAliveText accepted the text, so ok is not looked at.
         p.SetKeepAlive(GetInt(v, ok));
       },
       {}},
  };
  for (TMqttField& f : mqttFields_) {
    f.frame = RefusalFrame(f.edit);
    // The handlers keep the edit's pointer and find the row again, instead of holding a reference
    // into the table.
    connect(f.edit, &QLineEdit::editingFinished, this, [this, edit = f.edit] { ParamsMqttEditingDone(edit); });
    // A refused field is checked again as it is typed: the mark goes once
    // the text is good (it goes into the port when the edit is done).
    connect(f.edit, &QLineEdit::textEdited, this, [this, edit = f.edit](const QString& text) {
      for (TMqttField& m : mqttFields_) {
        // Only a field already refused is checked while typing; otherwise a half-typed value in a
        // good field would be marked at once.
        if (m.edit != edit || m.refusal.empty()) continue;
        m.refusal = m.check(text.toStdString());
        m.frame->setVisible(!m.refusal.empty());
        showMqttRefusals();
      }
    });
  }
  // activated and clicked come from the user only. With currentIndexChanged or toggled, filling
  // the page in MqttSettingUpdate would write half-loaded settings back to the port.
  for (QComboBox* c : {ComboBoxMqttMode, ComboBoxMqttQos})
    connect(c, &QComboBox::activated, this, [this, c] { ParamsMqttEditingDone(c); });
  connect(CheckBoxMqttTls, &QCheckBox::clicked, this, [this] { ParamsMqttEditingDone(CheckBoxMqttTls); });
}

// Builds either UDP page. The reference parameters are the sheet's own members, filled in here for
// the handlers to use later.
void TInterfaceSheet::buildUdpPage(QWidget* page, const QString& title, QComboBox*& ip, QLineEdit*& port,
                                   const QString& initialIp, QLabel*& message, TCheckedPage& checks) {
  QWidget* panel = SettingsPanel(page, 8, title);
  Label(panel, 16, 56, QStringLiteral("IP-Adresse"));
  ip = ComboBox(panel, 48, true, {});
  ip->setCurrentText(initialIp);
  Label(panel, 16, 104, QStringLiteral("Port"));
  port = new QLineEdit(QStringLiteral("15005"), panel);
  port->setGeometry(96, 96, 128, 28);
  message = MessageLabel(panel, 96 + 28 + 8);
  checks = {panel,
            message,
            {{ip->lineEdit(), RefusalFrame(ip), checkAddressText, {}}, {port, RefusalFrame(port), checkPortText, {}}},
            PanelHeight};
  // Comes after the assignment, because watch() connects the edits it finds in the list and keeps
  // a reference to checks.
  watch(checks);
}

// Checks one field and brings its frame and the page's message up to date, whatever the result.
// The message is built from the whole page, so a refusal of the other field stays visible. An edit
// that is not in the page counts as passed.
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
  // The handlers hold the page by reference, so it has to be a member that lives as long as the
  // sheet. textEdited is not raised by setText, so loading a port does not run them.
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
  showMessage(page.message, page.panel, lines, page.minHeight);
}

// Needed when another port is loaded: the refused text belonged to the port shown before.
void TInterfaceSheet::clearRefusals(TCheckedPage& page) {
  for (TCheckedField& f : page.fields) {
    f.refusal.clear();
    f.frame->hide();
  }
  showRefusals(page);
}

TInterfaceSheet::~TInterfaceSheet() {
  // The hooks capture this, so they go first; a port created later would otherwise call into a
  // destroyed sheet.
  TMXPort::OnPortCreated = nullptr;
  TMXPort::OnClearPortsBegin = nullptr;
  TMXPort::OnClearPortsEnd = nullptr;
  TPortBox::Marked = nullptr;
  TPortBox::CurrentPortBox = nullptr;
  // Ports may outlive the sheet: they give up their boxes, which go now,
  // while the sheet is still whole.
  const std::vector<TPortBox*> boxes = TPortBox::PortBoxList;
  // Runs over a copy, as PortBoxList changes while the boxes go.
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {  // last first: each leaves the list's end
    TPortBox* box = *it;
    if (box->sheet_ != this) continue;
    // release() and not reset(): the port's unique_ptr gives up the box without freeing it, so the
    // delete below is the only one.
    if (box->OwnedPort && box->OwnedPort->OwnedPortBox.get() == box) (void)box->OwnedPort->OwnedPortBox.release();
    box->OwnedPort = nullptr;
    box->sheet_ = nullptr;
    delete box;
  }
}

// Call once the sheet is built. The hooks serve ports created from now on, the loop below those
// that already exist.
void TInterfaceSheet::Init() {
  TMXPort::OnPortCreated = [this](TMXPort* port) { CreatePortBox(port); };
  TMXPort::OnClearPortsBegin = [this] {
    // The boxes are owned by their ports and go with them, so the static pointers are cleared
    // before the first port is destroyed.
    Notebook1->hide();
    if (TPortBox::Marked) TPortBox::Marked->SetMarkedLook(false);
    TPortBox::Marked = nullptr;
    TPortBox::CurrentPortBox = nullptr;
    clearingPorts_ = true;
  };
  TMXPort::OnClearPortsEnd = [this] {
    clearingPorts_ = false;
    // One layout for the whole clearing, when the remaining boxes are known.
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
  // A port has at most one box; asking again returns null, as does a port of a type not listed
  // here.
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
  else if (dynamic_cast<TReplayPort*>(port))
    box = new TPBReplay(this, Column);
  else
    return nullptr;
  box->OwnedPort = port;
  // From here the port owns the box: destroying the port frees it. Column is its parent for
  // drawing and also for Qt's ownership.
  port->OwnedPortBox.reset(box);
  box->ValueUpdate();
  // A child added to a parent that is already visible stays hidden until it is shown.
  box->show();
  return box;
}

void TInterfaceSheet::ValueUpdateAll() {
  for (TPortBox* box : TPortBox::PortBoxList) box->ValueUpdate();
}

void TInterfaceSheet::SetFrameHeight(int height) {
  // Frame lies behind the boxes and Column is what scrolls, so both get the same height.
  Frame->resize(PanelPB->width(), height);
  Column->resize(PanelPB->width(), height);
}

// The same tops as GetCurrentTop gives each box, without its search.
void TInterfaceSheet::Rearrange() {
  // The free pixel above, between and below the boxes lets the grey Frame show as a line. Two
  // boxes of 50 go to 1 and 52, and the column becomes 103 high.
  int top = 1;
  for (TPortBox* box : TPortBox::PortBoxList) {
    box->move(0, top);
    top += box->height() + 1;
  }
  SetFrameHeight(TPortBox::PortBoxList.empty() ? 1 : top);
}

void TInterfaceSheet::PortBoxClick(TPortBox* box) {
  // PortType picks the page by index, so a value outside 1 to 5 is turned away before anything
  // changes.
  if (!box || box->PortType < 1 || box->PortType > 5) return;
  if (TPortBox::Marked) TPortBox::Marked->SetMarkedLook(false);
  TPortBox::Marked = box;
  box->SetMarkedLook(true);
  box->setFocus(Qt::MouseFocusReason);  // a field left on the page is done with its old port first
  Notebook1->setCurrentIndex(box->PortType - 1);
  // Must stand between the focus change and the switch: an edit that ends in setFocus still needs
  // the old port, while the update methods below find the new one through this pointer.
  TPortBox::CurrentPortBox = box;
  switch (box->PortType) {
    case 1:
      UpdatePorts();  // a board plugged in meanwhile is offered
      ComPortSettingUpdate();
      break;
    case 2: UDPRecvSettingUpdate(); break;
    case 3: UdpSendSettingUpdate(); break;
    case 4: MqttSettingUpdate(); break;
    case 5: PageReplay->ShowPort(); break;
    default: break;
  }
  Notebook1->show();
  // A notebook that was already visible sends no show event, so changing from one port to another
  // has to refit it here.
  fitNotebook();
}

// CurrentPortBox is left set, so an edit that ends because the notebook hides still reaches its
// port.
void TInterfaceSheet::ResetMarked() {
  if (TPortBox::Marked) TPortBox::Marked->SetMarkedLook(false);
  TPortBox::Marked = nullptr;
  Notebook1->hide();
}

void TInterfaceSheet::DeleteMarked() {
  TPortBox* box = TPortBox::Marked;
  if (!box) return;
  CmdLn("DeleteMarked");
  // Hidden while CurrentPortBox is still valid, as this can end an edit that writes to the port.
  // The pointers are cleared before the box is freed.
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

// The four lookups work alike: null when no box is selected, when it is of another type or when it
// has no port. The handlers return at once on null, so an edit signal without a fitting port does
// nothing.
TUDPRecv* TInterfaceSheet::currentUdpRecv() const {
  TPortBox* box = TPortBox::CurrentPortBox;
  return box && box->PortType == 2 ? dynamic_cast<TUDPRecv*>(box->OwnedPort) : nullptr;
}

TUDPSend* TInterfaceSheet::currentUdpSend() const {
  TPortBox* box = TPortBox::CurrentPortBox;
  return box && box->PortType == 3 ? dynamic_cast<TUDPSend*>(box->OwnedPort) : nullptr;
}

TReplayPort* TInterfaceSheet::currentReplay() const {
  TPortBox* box = TPortBox::CurrentPortBox;
  return box && box->PortType == 5 ? dynamic_cast<TReplayPort*>(box->OwnedPort) : nullptr;
}

TMQTTPort* TInterfaceSheet::currentMqtt() const {
  TPortBox* box = TPortBox::CurrentPortBox;
  return box && box->PortType == 4 ? dynamic_cast<TMQTTPort*>(box->OwnedPort) : nullptr;
}

// Overwrites the fields with the port's values, so text refused earlier disappears together with
// its mark.
void TInterfaceSheet::UDPRecvSettingUpdate() {
  TUDPRecv* port = currentUdpRecv();
  if (!port) return;
  std::string ip, number;
  port->GetIP(ip);
  port->GetPort(number);
  ComboBoxUdpRecvIP->setCurrentText(QString::fromStdString(ip));
  EditUDPRecvPort->setText(QString::fromStdString(number));
  clearRefusals(udpRecvChecks_);
  ReadingUdpRecv->ShowPort();
}

void TInterfaceSheet::ParamsUDPRecvEditingDone() {
  TUDPRecv* port = currentUdpRecv();
  if (!port) return;
  TProjectState::Touched();
  // The old values are kept to see afterwards whether the port really changed.
  const std::string ip = port->IPAdresse, number = port->Port;
  // Both fields are checked, whichever was left. A refused one keeps its old value in the port
  // while the other can still be stored.
  if (passes(udpRecvChecks_, ComboBoxUdpRecvIP->lineEdit())) port->SetIP(ComboBoxUdpRecvIP->currentText().toStdString());
  if (passes(udpRecvChecks_, EditUDPRecvPort)) port->SetPort(EditUDPRecvPort->text().toStdString());
  TPortBox::CurrentPortBox->ValueUpdate();
  // Leaving a field without a change must not make the port take its settings anew.
  if (port->IPAdresse != ip || port->Port != number) port->TakeNewSettings();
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

// Works as ParamsUDPRecvEditingDone does, for the sending port and its own two fields.
void TInterfaceSheet::ParamsUdpSendEditingDone() {
  TUDPSend* port = currentUdpSend();
  if (!port) return;
  TProjectState::Touched();
  const std::string ip = port->IPAdresse, number = port->Port;
  if (passes(udpSendChecks_, ComboBoxUdpSendIP->lineEdit())) port->SetIP(ComboBoxUdpSendIP->currentText().toStdString());
  if (passes(udpSendChecks_, EditUDPSendPort)) port->SetPort(EditUDPSendPort->text().toStdString());
  TPortBox::CurrentPortBox->ValueUpdate();
  if (port->IPAdresse != ip || port->Port != number) port->TakeNewSettings();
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
  // A mode other than 1 is shown as the first entry, so the list always has a valid selection.
  ComboBoxMqttMode->setCurrentIndex(mode == 1 ? 1 : 0);
  ComboBoxMqttQos->setCurrentIndex(qos == 1 ? 1 : 0);
  CheckBoxMqttTls->setChecked(tls);
  showMqttRefusals();
  ReadingMqtt->ShowPort();
  // Comes after the mode list is set, because the hint is taken from that list and not from the
  // port.
  updateMqttReading();
}

// Takes over only the control that was finished, so an unfinished text elsewhere on the page is
// neither checked nor stored. The two lists and the check box are handled as one group.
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
    // Compared before the setters run; afterwards port and controls would agree and the change
    // would be lost.
    changed = mode != ComboBoxMqttMode->currentIndex() || qos != ComboBoxMqttQos->currentIndex() ||
              tls != CheckBoxMqttTls->isChecked();
    port->SetMode(ComboBoxMqttMode->currentIndex());
    port->SetQos(ComboBoxMqttQos->currentIndex());
    port->SetTls(CheckBoxMqttTls->isChecked());
    updateMqttReading();
  }
  for (TMqttField& f : mqttFields_) {
    if (f.edit != field) continue;
    const std::string value = f.edit->text().toStdString();
    f.refusal = f.check(value);
    f.frame->setVisible(!f.refusal.empty());
    // A refused text stays in the field but not in the port, and an unchanged one is not stored
    // again.
    if (f.refusal.empty() && value != f.get(*port)) {
      f.set(*port, value);
      changed = true;
    }
  }
  showMqttRefusals();
  // Unlike the UDP handlers, this marks the project as touched only after a real change.
  if (!changed) return;
  TProjectState::Touched();
  TPortBox::CurrentPortBox->ValueUpdate();
  port->TakeNewSettings();
}

// Every refused field's message, in the order of the rows.
void TInterfaceSheet::showMqttRefusals() {
  QStringList messages;
  for (const TMqttField& f : mqttFields_)
    if (!f.refusal.empty()) messages << QString::fromStdString(f.refusal);
  // The minimum is the messageTop + 20 of buildMqttPage, so the panel shrinks back to its
  // neighbour's height once the messages are gone.
  showMessage(LblMqttMessage, mqttPanel_, messages, LblMqttMessage->y() + 20);
}

void TInterfaceSheet::showMessage(QLabel* message, QWidget* panel, const QStringList& lines, int minHeight) {
  const QString text = lines.join(QLatin1Char('\n'));
  // Typing in a refused field comes here on each key; the same text needs no new layout and no
  // scrolling.
  if (text == message->text()) return;
  message->setText(text);
  const int width = message->width();
  // The width stays and the height follows the wrapped text. A label at y = 132 and 40 high needs
  // 132 + 40 + 12 = 184, and the panel takes the larger of that and minHeight.
  message->resize(width, text.isEmpty() ? 0 : message->heightForWidth(width));
  const int needed = message->y() + message->height() + 12;
  SetPanelHeight(panel, std::max(needed, minHeight));
  fitNotebook();
  // A message below the window's edge is scrolled into view once the sheet
  // has its new size.
  if (!text.isEmpty())
    QTimer::singleShot(0, this, [this, message] {
      if (message->isVisible()) Background->ensureWidgetVisible(message, 0, 16);
    });
}

void TInterfaceSheet::fitNotebook() {
  // First, since the positions of the reading panels count in the height measured below.
  placeReadings();
  int height = NotebookHeight;
  // bottom() is the last row inside, hence the 1; 32 is the space left below. Content ending in
  // row 699 makes the notebook 732 high, if that exceeds NotebookHeight.
  if (!Notebook1->isHidden() && Notebook1->currentWidget())
    height = std::max(height, Notebook1->currentWidget()->childrenRect().bottom() + 1 + 32);
  Notebook1->resize(Notebook1->width(), height);
  // Passes the height on to the outer scroll area: a sheet lower than this scrolls instead of
  // cutting the page off.
  BackgroundPanel->setMinimumSize(376 + 514, 16 + height);
}

void TInterfaceSheet::layoutPanels() {
  // A panel 600 high leaves 567 for the column. It never falls below one box with its two border
  // lines; more boxes than fit are scrolled.
  const int h = std::max(BackgroundPanel->height() - 16 - 17, TPortBox::BoxHeight + 2);
  PanelPB->setGeometry(16, 16, ColumnWidth, h);
  ScrollBoxPB->setGeometry(PanelPB->rect());
}

void TInterfaceSheet::resizeEvent(QResizeEvent*) {
  Background->setGeometry(rect());
  layoutPanels();
}

// Only listens: the base class gives the result, so the watched widgets still get their events.
// ShowToParent and HideToParent also arrive while the sheet itself is not visible, which fits the
// isHidden() test in fitNotebook.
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
