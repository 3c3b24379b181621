#include "shell/PortBoxes.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <algorithm>
#include <cmath>

#include "instruments/DrawHelpers.h"
#include "link/ComPort.h"
#include "link/MQTTPort.h"
#include "link/ReplayPort.h"
#include "link/UDPPorts.h"
#include "base/DebugTrace.h"
#include "shell/Icons.h"
#include "shell/InterfaceSheet.h"

std::vector<TPortBox*> TPortBox::PortBoxList;
TPortBox* TPortBox::Marked = nullptr;
TPortBox* TPortBox::CurrentPortBox = nullptr;

namespace {

// A port reading plain lines says so in its box: at a glance, which board
// speaks instructions.
std::string readingNote(const TMXPort& port) {
  return port.Reading.Format() == TReadFormat::Lines ? " Zeilen |" : "";
}
QLabel* plainLabel(QWidget* parent, int x, int y) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->move(x, y);
  return l;
}
}  // namespace

TPortBox::TPortBox(TInterfaceSheet* sheet, QWidget* column) : QWidget(column), sheet_(sheet) {
  CmdLn("createPB");
  PortBoxList.push_back(this);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::ClickFocus);
  SetMarkedLook(false);
  // The labels and the picture leave clicks to the box.
  LblTitel = plainLabel(this, 55, 5);
  LblSettings = plainLabel(this, 55, 30);
  LblReason = plainLabel(this, 0, 5);
  QPalette pal = LblReason->palette();
  pal.setColor(QPalette::WindowText, ToQColor(ReasonColor));
  LblReason->setPalette(pal);
  LblReason->hide();
  // A status line under the picture and the settings: the whole box wide
  // and a little smaller, so "Einstellungen übernommen, Schnittstelle neu
  // geöffnet" fits.
  LblNote = plainLabel(this, 5, BoxHeight - 5);
  QFont small = LblNote->font();
  small.setPixelSize(13);
  LblNote->setFont(small);
  LblNote->hide();
  Grafik = new QLabel(this);
  Grafik->setGeometry(5, 20, 44, 12);
  setGeometry(0, 0, sheet_->PanelPB->width(), BoxHeight);
  move(0, GetCurrentTop());
}

TPortBox::~TPortBox() {
  // Searched from the end: removing all ports goes last to first.
  if (const auto it = std::find(PortBoxList.rbegin(), PortBoxList.rend(), this); it != PortBoxList.rend())
    PortBoxList.erase(std::next(it).base());
  CmdLn("Remaining PortBoxes:", static_cast<int64_t>(PortBoxList.size()));
  if (Marked == this) Marked = nullptr;
  // However the port went, the pages must not act on it any more and the
  // column closes the gap.
  if (CurrentPortBox == this) {
    CurrentPortBox = nullptr;
    if (sheet_) sheet_->Notebook1->hide();
  }
  if (sheet_ && !sheet_->ClearingPorts()) sheet_->Rearrange();
}

int TPortBox::GetCurrentTop() {
  // A new box is the last one: found at once.
  const auto rit = std::find(PortBoxList.rbegin(), PortBoxList.rend(), this);
  if (rit == PortBoxList.rend()) return 0;
  const auto it = std::next(rit).base();
  int top = 1;
  if (it != PortBoxList.begin()) {
    const TPortBox* previous = *(it - 1);
    top = previous->y() + previous->height() + 1;
  }
  if (sheet_) sheet_->SetFrameHeight(top + height() + 1);
  return top;
}

void TPortBox::SetMarkedLook(bool marked) {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ToQColor(marked ? MarkedColor : NormalColor));
  setPalette(pal);
}

void TPortBox::SetKind(int32_t type, const QString& title, const QString& picture) {
  PortType = type;
  LblTitel->setText(title);
  LblTitel->adjustSize();
  Grafik->setPixmap(QPixmap::fromImage(PortPicture(picture)));
}

void TPortBox::ShowSettingsAndLink(const QString& settings, bool silentIsDown) {
  if (!OwnedPort) return;
  // The link as the port's events told it. With `silentIsDown`, a port
  // connected without news (no thread, or none yet) counts as lost: a
  // broker that never answered. Other kinds tell only when they lose it.
  QString status;
  QString reason;
  if (OwnedPort->Connected) {
    const TLinkEvent::TState state = OwnedPort->LinkState;
    if (state == TLinkEvent::TState::Connecting) {
      status = QStringLiteral(" verbindet …");
    } else if (state == TLinkEvent::TState::Down || (silentIsDown && state != TLinkEvent::TState::Up)) {
      status = QStringLiteral(" getrennt");
      reason = QString::fromStdString(OwnedPort->LinkReason);
    }
  }
  // The status must stay in view: a long address or filter gives way.
  const QFontMetrics metrics(LblSettings->font());
  const int room = width() - LblSettings->x() - 4;
  QString shown = settings + status;
  if (metrics.horizontalAdvance(shown) > room)
    shown = metrics.elidedText(settings, Qt::ElideMiddle, room - metrics.horizontalAdvance(status)) + status;
  LblSettings->setToolTip(shown == settings + status ? QString() : (settings + status).toHtmlEscaped());
  SetSettingsText(shown.toStdString());
  // Why it is "getrennt", beside the title, where the line has room; the
  // other kinds' note line tells it.
  if (!silentIsDown) reason.clear();
  LblReason->setVisible(!reason.isEmpty());
  if (reason.isEmpty()) return;
  const int left = LblTitel->x() + LblTitel->width() + 12;
  const int reasonRoom = std::max(0, width() - left - 4);
  const QString reasonShown = QFontMetrics(LblReason->font()).elidedText(reason, Qt::ElideRight, reasonRoom);
  LblReason->setText(reasonShown);
  LblReason->setToolTip(reasonShown == reason ? QString() : reason.toHtmlEscaped());
  LblReason->setGeometry(left, LblTitel->y(), reasonRoom, LblTitel->height());
}

void TPortBox::SetSettingsText(const std::string& text) {
  LblSettings->setText(QString::fromStdString(text));
  LblSettings->adjustSize();
}

void TPortBox::ShowLinkNote() {
  QString note;
  TColor colour = DownColor;
  if (OwnedPort && OwnedPort->LinkState == TLinkEvent::TState::Down) {
    note = QString::fromStdString(OwnedPort->LinkReason);
  } else if (OwnedPort && OwnedPort->LinkState != TLinkEvent::TState::Closed &&
             OwnedPort->LinkReason == SettingsTakenText) {
    note = QString::fromUtf8(SettingsTakenText);
    colour = TakenColor;
  }
  ShowNote(note, colour);
}

void TPortBox::ShowNote(const QString& note, TColor colour) {
  QPalette pal = LblNote->palette();
  pal.setColor(QPalette::WindowText, ToQColor(colour));
  LblNote->setPalette(pal);
  // Too long for the box, the note is shortened; its tooltip holds it whole.
  const int room = std::max(0, width() - LblNote->x() - 4);
  const QString shown = QFontMetrics(LblNote->font()).elidedText(note, Qt::ElideRight, room);
  LblNote->setText(shown);
  LblNote->setToolTip(shown == note ? QString() : note.toHtmlEscaped());
  LblNote->resize(room, LblNote->sizeHint().height());
  LblNote->setVisible(!note.isEmpty());
  const int h = note.isEmpty() ? BoxHeight : BoxHeight + NoteHeight;
  if (h == height()) return;
  resize(width(), h);
  if (sheet_ && !sheet_->ClearingPorts()) sheet_->Rearrange();
}

void TPortBox::mousePressEvent(QMouseEvent* event) {
  if (sheet_) sheet_->PortBoxClick(this);
  event->accept();
}

void TPortBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Delete) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  // Deleting the port frees this box, which must not happen inside its own
  // event handler: the deletion runs as soon as the event is done.
  if (sheet_) QMetaObject::invokeMethod(sheet_, &TInterfaceSheet::DeleteMarked, Qt::QueuedConnection);
}

TPBCom::TPBCom(TInterfaceSheet* sheet, QWidget* column) : TPortBox(sheet, column) {
  SetKind(1, QStringLiteral("Serielle Schnittstelle"), QStringLiteral("44x12_COM"));
}

void TPBCom::ValueUpdate() {
  auto* port = dynamic_cast<TComPort*>(OwnedPort);
  if (!port) return;
  std::string name;
  int32_t baud = 0;
  port->GetPort(name);
  port->GetBaud(baud);
  ShowSettingsAndLink(QString::fromStdString(name + " | " + std::to_string(baud) + " |" + readingNote(*port)));
  ShowLinkNote();
  if (sheet_ && CurrentPortBox == this) sheet_->UpdateResetButton();
}

TPBUdpRecv::TPBUdpRecv(TInterfaceSheet* sheet, QWidget* column) : TPortBox(sheet, column) {
  SetKind(2, QStringLiteral("IP/UDP Socket für Empfang"), QStringLiteral("44x12_UDPRecv"));
}

void TPBUdpRecv::ValueUpdate() {
  auto* port = dynamic_cast<TUDPRecv*>(OwnedPort);
  if (!port) return;
  std::string ip, number;
  port->GetIP(ip);
  port->GetPort(number);
  ShowSettingsAndLink(QString::fromStdString(ip + " | " + number + " |" + readingNote(*port)));
  ShowLinkNote();
}

TPBUdpSend::TPBUdpSend(TInterfaceSheet* sheet, QWidget* column) : TPortBox(sheet, column) {
  SetKind(3, QStringLiteral("IP/UDP Socket zum Senden"), QStringLiteral("44x12_UDPSend"));
}

void TPBUdpSend::ValueUpdate() {
  auto* port = dynamic_cast<TUDPSend*>(OwnedPort);
  if (!port) return;
  std::string ip, number;
  port->GetIP(ip);
  port->GetPort(number);
  ShowSettingsAndLink(QString::fromStdString(ip + " | " + number + " |"));
  ShowLinkNote();
}

TPBMqtt::TPBMqtt(TInterfaceSheet* sheet, QWidget* column) : TPortBox(sheet, column) {
  SetKind(4, QStringLiteral("MQTT-Broker"), QStringLiteral("44x12_MQTT"));
}

void TPBMqtt::ValueUpdate() {
  auto* port = dynamic_cast<TMQTTPort*>(OwnedPort);
  if (!port) return;
  std::string host, number, filter;
  port->GetHost(host);
  port->GetPort(number);
  port->GetSubscribe(filter);
  const std::string reading = port->Mode == TMqttMode::Commands ? readingNote(*port) : std::string();
  ShowSettingsAndLink(QString::fromStdString(host + ":" + number + " | " + filter + " |" + reading), true);
}

TPBReplay::TPBReplay(TInterfaceSheet* sheet, QWidget* column) : TPortBox(sheet, column) {
  SetKind(5, QStringLiteral("Wiedergabe"), QStringLiteral("44x12_Replay"));
}

void TPBReplay::ValueUpdate() {
  auto* port = dynamic_cast<TReplayPort*>(OwnedPort);
  if (!port) return;
  // The file's own name: its folder is the project's, or in the tooltip.
  const QString file = QString::fromStdString(port->File);
  std::string settings = (file.isEmpty() ? std::string("keine Datei") : QFileInfo(file).fileName().toStdString()) +
                         " | " + replay::SpeedText(port->Speed) + " |" + (port->Loop ? " Schleife |" : "");
  ShowSettingsAndLink(QString::fromStdString(settings));
  if (!file.isEmpty() && LblSettings->toolTip().isEmpty()) LblSettings->setToolTip(file.toHtmlEscaped());
  // While connected the replay tells where it stands; damage in red.
  QString note;
  TColor colour = PositionColor;
  if (port->Connected && port->LinkState != TLinkEvent::TState::Closed) {
    note = QString::fromStdString(port->LinkReason);
    if (note.startsWith(QStringLiteral("Zeile ")) || note.contains(QStringLiteral("(Zeile "))) colour = DownColor;
    else if (note == QString::fromUtf8(SettingsTakenText)) colour = TakenColor;
  } else if (port->LinkState == TLinkEvent::TState::Down) {
    note = QString::fromStdString(port->LinkReason);
    colour = DownColor;
  }
  ShowNote(note, colour);
}
