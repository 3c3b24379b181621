#include "shell/SerialPage.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cstring>

#include "link/Convert.h"
#include "link/Port.h"
#include "project/ProjectState.h"
#include "base/DebugTrace.h"
#include "shell/InterfaceSheet.h"
#include "shell/PortBoxes.h"
#include "shell/ReadingPanel.h"
#include "shell/SheetParts.h"

using namespace sheetparts;

namespace {

constexpr char kParities[] = "NEOMS";  // in the order of the parity list
constexpr char kFlows[] = "NHS";       // in the order of the flow control list

std::string checkBaudText(std::string_view text) {
  bool ok = false;
  const int32_t baud = GetInt(text, ok);
  return CheckBaud(ok ? baud : 0);
}

// One line, whatever the system put into its texts.
QString oneLine(const std::string& text) { return QString::fromStdString(text).simplified(); }

// The device list's entries show what the system knows after the path; the
// entry's text, which the field takes, stays the path.
class TDeviceItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QString detail = index.data(TDeviceCombo::DetailRole).toString();
    if (!detail.isEmpty()) option->text += QStringLiteral("  —  ") + detail;
  }
};

}  // namespace

QString DeviceDetail(const TComPort::TDeviceInfo& device) {
  QStringList parts;
  if (const QString d = oneLine(device.Description); !d.isEmpty()) parts << d;
  if (device.HasIds)
    parts << QStringLiteral("USB %1:%2")
                 .arg(device.Vendor, 4, 16, QLatin1Char('0'))
                 .arg(device.Product, 4, 16, QLatin1Char('0'));
  if (const QString s = oneLine(device.Serial); !s.isEmpty()) parts << QStringLiteral("Seriennr. ") + s;
  return parts.join(QStringLiteral(", "));
}

QString DeviceToolTip(const TComPort::TDeviceInfo& device) {
  QStringList lines{oneLine(device.Path)};
  if (const QString d = oneLine(device.Description); !d.isEmpty()) lines << d;
  if (device.HasIds)
    lines << QStringLiteral("USB %1:%2")
                 .arg(device.Vendor, 4, 16, QLatin1Char('0'))
                 .arg(device.Product, 4, 16, QLatin1Char('0'));
  if (const QString s = oneLine(device.Serial); !s.isEmpty()) lines << QStringLiteral("Seriennummer ") + s;
  return lines.join(QLatin1Char('\n')).toHtmlEscaped();
}

TDeviceCombo::TDeviceCombo(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);  // a typed name goes to the port, not into the list
  // No completion: a typed "/dev/ttyUSB1" must not become "/dev/ttyUSB10".
  setCompleter(nullptr);
  setItemDelegate(new TDeviceItemDelegate(this));
  // Too long for the list, an entry keeps its path and description and
  // gives up the end of its serial number (the tooltip holds it whole).
  view()->setTextElideMode(Qt::ElideRight);
}

void TDeviceCombo::SetDevices(const std::vector<TComPort::TDeviceInfo>& devices) {
  const QString text = currentText();
  clear();
  for (const TComPort::TDeviceInfo& d : devices) {
    const QString path = QString::fromStdString(d.Path);
    if (path.isEmpty() || findText(path, Qt::MatchExactly) >= 0) continue;
    addItem(path);
    setItemData(count() - 1, DeviceDetail(d), DetailRole);
    setItemData(count() - 1, DeviceToolTip(d), Qt::ToolTipRole);
  }
#ifdef Q_OS_WIN
  // Windows names its ports so; one may be a device the system does not
  // list (yet).
  for (int i = 1; i <= 20; ++i)
    if (const QString com = QStringLiteral("COM%1").arg(i); findText(com, Qt::MatchExactly) < 0) addItem(com);
#endif
  if (count() == 0) {
    addItem(QStringLiteral("Keine Schnittstellen verfügbar"));
    if (auto* items = qobject_cast<QStandardItemModel*>(model())) items->item(0)->setEnabled(false);
  }
  setCurrentIndex(findText(text, Qt::MatchExactly));
  setEditText(text);
}

void TDeviceCombo::showPopup() {
  if (BeforePopup) BeforePopup();
  // As wide as the entries need (the field itself is narrow), within reason.
  QAbstractItemView* list = view();
  int wanted = list->sizeHintForColumn(0) + 2 * list->frameWidth() + 8;
  if (count() > maxVisibleItems()) wanted += list->verticalScrollBar()->sizeHint().width();
  list->setMinimumWidth(std::clamp(wanted, width(), MaxPopupWidth));
  QComboBox::showPopup();
}

// ---- the page ----

void TInterfaceSheet::buildComPage() {
  QWidget* panel = SettingsPanel(PageComPort, 8, QStringLiteral("Serielle Schnittstelle"));
  Label(panel, 16, 56, QStringLiteral("Port"));
  ComboBoxPort = new TDeviceCombo(panel);
  ComboBoxPort->setGeometry(96, 48, 128, 28);
  ComboBoxPort->BeforePopup = [this] { UpdatePorts(); };
  Label(panel, 16, 104, QStringLiteral("Baudrate"));
  // Rates beyond the list are typed (fast USB adapters: 2000000, 3000000).
  ComboBoxBaudrate = ComboBox(panel, 96, true,
                              {"300", "600", "1200", "2400", "4800", "7200", "9600", "14400", "19200", "38400",
                               "57600", "115200", "230400", "460800", "921600"});
  ComboBoxBaudrate->setCurrentText(QStringLiteral("115200"));
  Label(panel, 16, 152, QStringLiteral("Datenbit"));
  ComboBoxDatenbit = ComboBox(panel, 144, false, {"7", "8"});
  ComboBoxDatenbit->setCurrentIndex(1);
  Label(panel, 16, 200, QStringLiteral("Parität"));
  ComboBoxParity = ComboBox(panel, 192, false,
                            {QStringLiteral("Keine"), QStringLiteral("Gerade"), QStringLiteral("Ungerade"),
                             QStringLiteral("Markierung"), QStringLiteral("Leerzeichen")});
  Label(panel, 16, 248, QStringLiteral("Stoppbit"));
  ComboBoxStoppbit = ComboBox(panel, 240, false, {"1", "2"});
  LblComMessage = MessageLabel(panel, 240 + 28 + 8);
  comChecks_ = {panel,
                LblComMessage,
                {{ComboBoxBaudrate->lineEdit(), RefusalFrame(ComboBoxBaudrate), checkBaudText, {}}},
                PanelHeight};
  watch(comChecks_);

  QWidget* lines = SettingsPanel(PageComPort, 256, QStringLiteral("Steuerleitungen"));
  Label(lines, 16, 56, QStringLiteral("Handshake"));
  ComboBoxFlow =
      ComboBox(lines, 48, false, {QStringLiteral("keine"), QStringLiteral("RTS/CTS"), QStringLiteral("XON/XOFF")});
  ComboBoxFlow->setToolTip(QStringLiteral("Flusssteuerung"));
  // The line states at open under a caption of their own: beside the boxes
  // it would need more room than a row's label has.
  Label(lines, 16, 104, QStringLiteral("Leitungen beim Öffnen"));
  CheckBoxDtr = new QCheckBox(QStringLiteral("DTR"), lines);
  CheckBoxDtr->setGeometry(16, 128, 72, 28);
  CheckBoxRts = new QCheckBox(QStringLiteral("RTS"), lines);
  CheckBoxRts->setGeometry(96, 128, 72, 28);
  for (QCheckBox* c : {CheckBoxDtr, CheckBoxRts}) c->setToolTip(QStringLiteral("Zustand der Leitung beim Öffnen"));
  ButtonResetBoard = new QPushButton(QStringLiteral("Board zurücksetzen"), lines);
  // Under the fields, their right edges in line; wider where the font needs it.
  const int resetWidth = std::max(128, ButtonResetBoard->sizeHint().width());
  ButtonResetBoard->setGeometry(224 - resetWidth, 192, resetWidth, 28);
  ButtonResetBoard->setToolTip(
      QStringLiteral("DTR kurz umschalten: setzt die meisten Mikrocontroller-Boards zurück (nur verbunden)"));
  ButtonResetBoard->setEnabled(false);

  // Typed texts count when editing is done (Enter or leaving the field),
  // a choice from a list or a click on a box at once.
  auto done = [this] { ComboBoxEditingDone(); };
  for (QComboBox* c : {static_cast<QComboBox*>(ComboBoxPort), ComboBoxBaudrate})
    connect(c->lineEdit(), &QLineEdit::editingFinished, this, done);
  for (QComboBox* c : {static_cast<QComboBox*>(ComboBoxPort), ComboBoxBaudrate, ComboBoxDatenbit, ComboBoxParity,
                       ComboBoxStoppbit, ComboBoxFlow})
    connect(c, &QComboBox::activated, this, done);
  for (QCheckBox* c : {CheckBoxDtr, CheckBoxRts}) connect(c, &QCheckBox::clicked, this, done);
  connect(ButtonResetBoard, &QPushButton::clicked, this, [this] {
    if (TComPort* port = currentComPort()) port->ResetBoard();
  });
}

void TInterfaceSheet::UpdatePorts() {
  std::vector<TComPort::TDeviceInfo> devices;
  if (ListSerialDevices) devices = ListSerialDevices();
  if (devices.size() > static_cast<size_t>(MaxListedDevices)) devices.resize(MaxListedDevices);
  if constexpr (ConsoleActive) {
    std::string names;
    for (const TComPort::TDeviceInfo& d : devices) names += (names.empty() ? "" : ",") + d.Path;
    CmdLn("Available Ports:", names);
  }
  ComboBoxPort->SetDevices(devices);
}

TComPort* TInterfaceSheet::currentComPort() const {
  TPortBox* box = TPortBox::CurrentPortBox;
  return box && box->PortType == 1 ? dynamic_cast<TComPort*>(box->OwnedPort) : nullptr;
}

void TInterfaceSheet::UpdateResetButton() {
  const TComPort* port = currentComPort();
  ButtonResetBoard->setEnabled(port && port->Connected && port->LinkState == TLinkEvent::TState::Up);
}

void TInterfaceSheet::ComPortSettingUpdate() {
  TComPort* port = currentComPort();
  if (!port) return;
  std::string name, parity, flow;
  int32_t baud = 0, bits = 0, stop = 0;
  bool dtr = true, rts = true;
  port->GetPort(name);
  port->GetBaud(baud);
  port->GetDataBit(bits);
  port->GetParity(parity);
  port->GetStopBit(stop);
  port->GetFlowControl(flow);
  port->GetDtr(dtr);
  port->GetRts(rts);
  ComboBoxPort->setCurrentIndex(ComboBoxPort->findText(QString::fromStdString(name), Qt::MatchExactly));
  ComboBoxPort->setEditText(QString::fromStdString(name));
  ComboBoxBaudrate->setCurrentText(QString::number(baud));
  // A value the lists do not offer (from a project file) shows as no
  // choice, and stays in the port until the user picks one.
  ComboBoxDatenbit->setCurrentIndex(bits == 7 ? 0 : bits == 8 ? 1 : -1);
  const char* p = parity.empty() ? nullptr : std::strchr(kParities, parity.front());
  ComboBoxParity->setCurrentIndex(p && *p ? static_cast<int>(p - kParities) : -1);
  ComboBoxStoppbit->setCurrentIndex(stop == 0 ? 0 : stop == 2 ? 1 : -1);
  const char* f = flow.empty() ? nullptr : std::strchr(kFlows, flow.front());
  ComboBoxFlow->setCurrentIndex(f && *f ? static_cast<int>(f - kFlows) : 0);
  CheckBoxDtr->setChecked(dtr);
  CheckBoxRts->setChecked(rts);
  clearRefusals(comChecks_);  // the fields show the port's values
  ReadingCom->ShowPort();
  UpdateResetButton();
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
  const int flow = ComboBoxFlow->currentIndex();
  if (flow >= 0 && flow < 3) port->SetFlowControl(std::string(1, kFlows[flow]));
  port->SetDtr(CheckBoxDtr->isChecked());
  port->SetRts(CheckBoxRts->isChecked());
  TPortBox::CurrentPortBox->ValueUpdate();
  // Open, the port takes what changed at once (nothing when nothing did).
  port->TakeNewSettings();
}
