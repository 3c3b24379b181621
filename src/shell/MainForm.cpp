/*
 * Builds the main window at fixed coordinates and ties its buttons to the terminal. The
 * constructor makes the top strip, the five command pages and the two panels below, and ends with
 * layoutTopStrip, which places whatever depends on the window's size; resizing, and showing or
 * hiding the properties panel, run it again. The connect buttons of three pages share one handler,
 * as do the disconnect buttons. The two simulation fields pass their text to the terminal's
 * decoder or transmitter. Terminal and the hooks BeforeConnect, ConfirmClose and
 * AfterManualReceive may be unset and are tested before use.
 */
#include "shell/MainForm.h"

#include <QMessageBox>
#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include "CustomButtons/IconButton.h"
#include "instruments/Anim.h"
#include "instruments/DrawHelpers.h"
#include "instruments/MXElementBase.h"
#include "instruments/Pictures.h"
#include "instruments/Shape.h"
#include "instruments/TimeChart.h"
#include "link/Terminal.h"
#include "shell/Icons.h"
#include "shell/PortBoxes.h"
#include "shell/TabBar.h"

// Set by the first form constructed; a later one leaves it alone.
TMainForm* MainForm = nullptr;

namespace {

void setBackground(QWidget* w, TColor c) {
  // A plain child widget does not paint its own background unless this is set, so the palette
  // colour alone would not show.
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, ToQColor(c));
  w->setPalette(pal);
}

// A rule is a widget filled with its colour, one pixel wide or high. The parent owns it; the
// pointer matters just to a caller that resizes it later, as with TopLine.
QWidget* line(QWidget* parent, int x, int y, int w, int h, TColor c) {
  auto* l = new QWidget(parent);
  l->setGeometry(x, y, w, h);
  setBackground(l, c);
  return l;
}

// A group of a command page: its title at y = 1 and its right-hand line.
void groupTitle(QWidget* page, int x, const QString& text) {
  auto* title = new QLabel(text, page);
  QFont f = title->font();
  f.setPixelSize(12);
  title->setFont(f);
  QPalette pal = title->palette();
  pal.setColor(QPalette::WindowText, ToQColor(0x686868));
  title->setPalette(pal);
  // No layout manages the page, so the label has to be fitted to its text by hand, and after the
  // font is set, since its width depends on it.
  title->adjustSize();
  title->move(x, 1);
}
void groupLine(QWidget* page, int x) { line(page, x, 8, 1, 73, 0xC0C0C0); }

// The pages use two rows, at y = 18 and y = 52. With the default height of 30 the upper one ends
// at 48, which leaves 4 pixels between them.
QPushButton* button(QWidget* page, int x, int y, const QString& caption, int w = 112, int h = 30) {
  auto* b = new QPushButton(caption, page);
  b->setGeometry(x, y, w, h);
  return b;
}

// A picture button with the picture above the caption.
QToolButton* pictureButton(QWidget* page, int x, int y, int w, int h, const QString& caption, const QImage& picture,
                           QSize pictureSize) {
  auto* b = new QToolButton(page);
  b->setGeometry(x, y, w, h);
  b->setText(caption);
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setIcon(QIcon(QPixmap::fromImage(picture)));
  b->setIconSize(pictureSize);
  return b;
}
QToolButton* pictureButton(QWidget* page, int x, int y, int w, int h, const QString& caption, TIcon icon) {
  return pictureButton(page, x, y, w, h, caption, DrawIcon(icon, 64), QSize(32, 32));
}
QToolButton* portButton(QWidget* page, int x, const QString& caption, const QImage& picture) {
  return pictureButton(page, x, 18, 122, 65, caption, picture, QSize(88, 24));
}

// The text must bring its own line breaks and fit into w by h: it is not wrapped, and with both
// scroll bars off, whatever is larger is cut off.
QPlainTextEdit* helpText(QWidget* page, int x, int y, int w, int h, const QString& text) {
  auto* memo = new QPlainTextEdit(page);
  memo->setGeometry(x, y, w, h);
  memo->setReadOnly(true);
  memo->setFrameShape(QFrame::NoFrame);
  memo->setFocusPolicy(Qt::NoFocus);
  memo->setTextInteractionFlags(Qt::NoTextInteraction);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont f = memo->font();
  f.setPixelSize(13);
  memo->setFont(f);
  QPalette pal = memo->palette();
  pal.setColor(QPalette::Base, ToQColor(0xE4E4E4));
  pal.setColor(QPalette::Text, ToQColor(0x686868));  // greyed: a hint, not a field
  memo->setPalette(pal);
  memo->setPlainText(text);
  return memo;
}

// Made without a parent: the page belongs to nobody until Notebook1 takes it over in addWidget.
QWidget* page(TColor c = 0xE4E4E4) {
  auto* p = new QWidget;
  setBackground(p, c);
  return p;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
  if (!MainForm) MainForm = this;
  setWindowTitle(QStringLiteral("Meridax"));
  QFont f(QStringLiteral("Segoe UI"));
  f.setPixelSize(15);
  setFont(f);
  setBackground(this, 0xC0C0C0);
  // The form is not visible yet, so Qt holds the resize event back until it is shown. Handled
  // here, it would run layoutTopStrip before the widgets that function places exist.
  resize(954, 463);
  // Narrower, the last tabs slide under the status field and the edit
  // page's last buttons are cut off; lower, the panel has no room.
  setMinimumSize(MinimumWidth, MinimumHeight);

  buildTopStrip();

  Notebook1 = new QStackedWidget(this);
  setBackground(Notebook1, 0xE4E4E4);
  // The order of these calls gives the pages their index in the notebook: run 0, edit 1, console
  // 2, terminal 3, interface 4.
  Notebook1->addWidget(buildRunPage());
  Notebook1->addWidget(buildEditPage());
  Notebook1->addWidget(buildConsolePage());
  Notebook1->addWidget(buildTerminalPage());
  Notebook1->addWidget(buildInterfacePage());

  Panel1 = new QWidget(this);
  PanelProperties = new QWidget(this);
  PanelProperties->hide();
  // The sheets end at the editor's left edge while it is shown.
  PanelProperties->installEventFilter(this);

  connect(ButtonConnect, &QPushButton::clicked, this, &TMainForm::ButtonConnectClick);
  connect(ButtonConnect1, &QPushButton::clicked, this, &TMainForm::ButtonConnectClick);
  connect(ButtonConnect2, &QPushButton::clicked, this, &TMainForm::ButtonConnectClick);
  connect(ButtonDisconnect, &QPushButton::clicked, this, &TMainForm::ButtonDisconnectClick);
  connect(ButtonDisconnect1, &QPushButton::clicked, this, &TMainForm::ButtonDisconnectClick);
  connect(ButtonDisconnect2, &QPushButton::clicked, this, &TMainForm::ButtonDisconnectClick);
  connect(ButtonValReset, &QPushButton::clicked, this, &TMainForm::ButtonValResetClick);
  connect(BitBtnRecvSimu, &QToolButton::clicked, this, &TMainForm::BitBtnRecvSimuClick);
  connect(BitBtnSendSimu, &QToolButton::clicked, this, &TMainForm::BitBtnSendSimuClick);
  EditSimulateRecv->installEventFilter(this);
  EditSimulateSend->installEventFilter(this);
  // Must come last: it uses the top strip, Notebook1 and both panels, and gives the status field,
  // the about button and the panels their first geometry.
  layoutTopStrip();
}

void TMainForm::buildTopStrip() {
  const TIcon icons[] = {TIcon::New, TIcon::Open, TIcon::SaveAs, TIcon::Save};
  const char* tips[] = {"Neues Projekt", "Projekt öffnen", "Projekt speichern unter", "Projekt speichern"};
  // The three arrays are matched by position, so an entry moved in one must move in the others.
  // IconButton3 is "save as" and IconButton4 is "save". The entries are addresses of the members,
  // through which the loop stores the new buttons.
  TIconButton** buttons[] = {&IconButton1, &IconButton2, &IconButton3, &IconButton4};
  for (int i = 0; i < 4; ++i) {
    auto* b = new TIconButton(this);
    // Each button is 29 wide in a step of 30, which leaves the columns 29, 59 and 89 free for the
    // dividing lines. The last button ends at 119, just before the tab bar at 120.
    b->setGeometry(30 * i, 0, 29, 29);
    b->SetAlpha(0xC0C0C0);
    b->SetPicture(DrawIcon(icons[i], 54));
    b->setToolTip(QString::fromUtf8(tips[i]));
    *buttons[i] = b;
  }
  for (int x : {29, 59, 89}) line(this, x, 2, 1, 26, 0xACACAC);

  // The status widgets get no geometry here, as they hang on the right edge; layoutTopStrip places
  // them.
  ConnectStatus3 = new TShape(this);
  ConnectStatus3->setBrushColor(StatusDisconnected);
  ConnectStatus3->setPenColor(0x5A5A5A);
  StatusLabel = new QLabel(QStringLiteral("Getrennt"), this);
  StatusLabel->setAlignment(Qt::AlignCenter);
  StatusLabel->setTextFormat(Qt::PlainText);
  QPalette pal = StatusLabel->palette();
  // Dark text: the grey of old read badly on the bright green and amber.
  pal.setColor(QPalette::WindowText, ToQColor(0x1E1E1E));
  StatusLabel->setPalette(pal);
  Alive = new TShape(this);
  Alive->setPenVisible(false);
  Alive->setBrushColor(0x000000);
  Alive->hide();
  IconButton5 = new TIconButton(this);
  IconButton5->SetAlpha(0xC0C0C0);
  IconButton5->SetPicture(DrawIcon(TIcon::About, 54));
  IconButton5->setToolTip(QStringLiteral("Über Meridax"));
  TopLine = line(this, 0, 29, width(), 1, 0x8F8F8F);
}

QWidget* TMainForm::buildRunPage() {
  QWidget* p = page(0xE5E5E5);
  groupTitle(p, 40, QStringLiteral("Schnittstelle"));
  groupTitle(p, 184, QStringLiteral("Instrumente"));
  groupTitle(p, 352, QStringLiteral("Manuelle Befehle"));
  for (int x : {144, 288, 504}) groupLine(p, x);
  ButtonConnect = button(p, 16, 18, QStringLiteral("Verbinden"));
  ButtonDisconnect = button(p, 16, 52, QStringLiteral("Trennen"));
  ButtonValReset = button(p, 160, 18, QStringLiteral("Werte löschen"));
  auto* in = new QLabel(QStringLiteral("Eingang"), p);
  in->move(304, 23);
  auto* out = new QLabel(QStringLiteral("Ausgang"), p);
  out->move(304, 57);
  // The two fields start with working examples: the value 10 for channel 1 here, the text "Test"
  // for channel 25 below.
  EditSimulateRecv = new QLineEdit(QStringLiteral("#1F10;"), p);
  EditSimulateRecv->setGeometry(368, 19, 96, 28);
  EditSimulateSend = new QLineEdit(QStringLiteral("#25STest;"), p);
  EditSimulateSend->setGeometry(368, 53, 96, 28);
  BitBtnRecvSimu = new QToolButton(p);
  BitBtnRecvSimu->setGeometry(464, 18, 30, 30);
  BitBtnRecvSimu->setToolTip(QStringLiteral("Befehl empfangen"));
  BitBtnSendSimu = new QToolButton(p);
  BitBtnSendSimu->setGeometry(464, 52, 30, 30);
  BitBtnSendSimu->setToolTip(QStringLiteral("Befehl senden"));
  PanelRecvSimu = new QWidget(p);
  // The two strips for the animation are 4 pixels high and lie right above their rows: this one
  // from 14 to 18, the other in the gap from 48 to 52.
  PanelRecvSimu->setGeometry(368, 14, 125, 4);
  PanelSendSimu = new QWidget(p);
  PanelSendSimu->setGeometry(368, 48, 125, 4);
  // Has to follow the setGeometry calls of both buttons, because the pictures are sized from the
  // button's width.
  MakeCommandPictures();
  return p;
}

void TMainForm::MakeCommandPictures() {
  // Leaves 2 pixels on every side: a button 30 wide gets a picture of 26. The send button is taken
  // to be as large as the receive button.
  const int side = BitBtnRecvSimu->width() - 4;
  const QPixmap recv = ScaledPicture(NamedPicture(QStringLiteral("eingang")), side);
  const QPixmap send = ScaledPicture(NamedPicture(QStringLiteral("ausgang4")), side);
  BitBtnRecvSimu->setIcon(QIcon(recv));
  BitBtnRecvSimu->setIconSize(QSize(side, side));
  BitBtnSendSimu->setIcon(QIcon(send));
  BitBtnSendSimu->setIconSize(QSize(side, side));
}

QWidget* TMainForm::buildEditPage() {
  QWidget* p = page();
  groupTitle(p, 20, QStringLiteral("Bearbeiten"));
  groupLine(p, 96);
  groupTitle(p, 386, QStringLiteral("Instrumente Hinzufügen"));
  ButtonDelete = pictureButton(p, 8, 18, 80, 65, QStringLiteral("Entfernen"), TIcon::Delete);
  // Six columns of two, each as wide as its longer caption needs: twelve
  // kinds between the group's lines.
  const std::pair<QPushButton**, const char*> columns[6][2] = {
      {{&ButtonAddGraph, "+ Analoganzeige"}, {&ButtonAddDigital, "+ Digitalanzeige"}},
      {{&ButtonAddTimeChart, "+ Zeitdiagramm"}, {&ButtonAddMultiTimeChart, "+ Mehrfachzeitdia"}},
      {{&ButtonAddRemoteLabel, "+ Fernanzeige"}, {&ButtonAddStringSend, "+ Zeichenausgabe"}},
      {{&ButtonAddButton, "+ Taster"}, {&ButtonAddLed, "+ Leuchtdiode"}},
      {{&ButtonAddFileRec, "+ Dateischreiber"}, {&ButtonAddSlider, "+ Schieberegler"}},
      {{&ButtonAddNumberEntry, "+ Zahleneingabe"}, {&ButtonAddSwitch, "+ Schalter"}},
  };
  int x = 104;
  for (const auto& column : columns) {
    int w = 0;
    for (int row = 0; row < 2; ++row) {
      const QString caption = QString::fromUtf8(column[row].second);
      // The table holds addresses of the button members, so this stores the new button in its
      // member and in b at once.
      QPushButton* b = *column[row].first = button(p, x, row == 0 ? 18 : 52, caption);
      // Measured with the button's own font, so the columns follow the font in use. Captions of 98
      // and 110 pixels give w = 122, and the next column then starts 124 further right.
      w = std::max(w, b->fontMetrics().horizontalAdvance(caption) + 12);
    }
    // The width is known after both captions were measured, so the buttons are resized in a second
    // step, keeping their height.
    for (const auto& cell : column) (*cell.first)->resize(w, (*cell.first)->height());
    x += w + 2;
  }
  // The closing line stands at 808 as long as the columns leave room, and moves right with them
  // when a wide font needs more.
  groupLine(p, std::max(808, x + 4));
  return p;
}

namespace {
// The console and terminal pages share their left part: the status frame
// behind the "... aktiv" check box, "Anzeige Löschen", and the connect and
// disconnect buttons whose group starts at x.
struct MonitorControls {
  // Carries the new widgets to the page builder, which copies the pointers into the form's
  // members; the widgets themselves belong to the page.
  TShape* frame;
  QCheckBox* check;
  QPushButton* clear;
  QPushButton* connect;
  QPushButton* disconnect;
};
// The right-hand group hangs on x. For the console page, x = 184 puts the dividing line at 168,
// the buttons from 184 to 296 and the closing line at 312.
MonitorControls monitorControls(QWidget* p, const QString& checkCaption, int x) {
  MonitorControls c{};
  // Created before the check box, which therefore lies on top of it; the other way round the frame
  // would cover the box.
  c.frame = new TShape(p);
  c.frame->setGeometry(16, 18, 128, 26);
  c.frame->setBrushColor(0xE4E4E4);
  c.frame->setPenColor(0x828282);
  c.check = new QCheckBox(checkCaption, p);
  c.check->move(22, 19);
  c.check->resize(118, 24);
  c.clear = button(p, 16, 52, QStringLiteral("Anzeige Löschen"), 128, 31);
  c.clear->setFlat(true);
  groupTitle(p, 64, QStringLiteral("Aktion"));
  groupLine(p, x - 16);
  c.connect = button(p, x, 18, QStringLiteral("Verbinden"));
  c.disconnect = button(p, x, 52, QStringLiteral("Trennen"));
  groupTitle(p, x + 24, QStringLiteral("Schnittstelle"));
  groupLine(p, x + 128);
  return c;
}
}  // namespace

QWidget* TMainForm::buildConsolePage() {
  QWidget* p = page();
  const MonitorControls c = monitorControls(p, QStringLiteral("Konsole aktiv"), 184);
  StatusFrame1 = c.frame;
  CheckBox2 = c.check;
  ButtonClear1 = c.clear;
  ButtonConnect2 = c.connect;
  ButtonDisconnect2 = c.disconnect;
  helpText(p, 320, 16, 422, 72,
           QStringLiteral("Wenn aktiviert, zeigt die Konsole alle Werte und Zeichenketten an, die\n"
                          "über Kanal 0 eingehen. Kanal 0 ist reserviert für die Konsole.\n"
                          "Zeilenumbrüche werden mit \"\\n\" erzeugt.\n"
                          "Bsp: \"#0F12,3;\" (=\"12,3\") oder \"#0SEins\\n;\" (=\"Eins\" mit Umbruch)"));
  groupTitle(p, 512, QStringLiteral("Hilfe"));
  groupLine(p, 752);
  return p;
}

QWidget* TMainForm::buildTerminalPage() {
  QWidget* p = page();
  const MonitorControls c = monitorControls(p, QStringLiteral("Terminal aktiv"), 176);
  StatusFrame = c.frame;
  CheckBox1 = c.check;
  ButtonClear = c.clear;
  ButtonConnect1 = c.connect;
  ButtonDisconnect1 = c.disconnect;
  return p;
}

QWidget* TMainForm::buildInterfacePage() {
  QWidget* p = page();
  BitBtnEntf = pictureButton(p, 8, 18, 90, 65, QStringLiteral("Entfernen"), TIcon::Delete);
  groupTitle(p, 24, QStringLiteral("Bearbeiten"));
  groupLine(p, 104);
  // The port buttons are 122 wide in steps of 128; the fifth ends at 746, before the line at 752.
  // A sixth would need the line, the help text and its title moved.
  ButtonAddSerial = portButton(p, 112, QStringLiteral("Serielle"), DrawPortPicture(TPortKind::Serial, 4));
  ButtonAddUdpRecv = portButton(p, 240, QStringLiteral("UDP-Empfang"), DrawPortPicture(TPortKind::UdpRecv, 4));
  ButtonAddUdpSend = portButton(p, 368, QStringLiteral("UDP-Senden"), DrawPortPicture(TPortKind::UdpSend, 4));
  ButtonAddMqtt = portButton(p, 496, QStringLiteral("MQTT"), DrawPortPicture(TPortKind::Mqtt, 4));
  ButtonAddReplay = portButton(p, 624, QStringLiteral("Wiedergabe"), DrawPortPicture(TPortKind::Replay, 4));
  groupTitle(p, 366, QStringLiteral("Schnittstelle Hinzufügen"));
  groupLine(p, 752);
  helpText(p, 760, 16, 312, 72,
           QStringLiteral("Es können mehrere Schnittstellen eingerichtet\n"
                          "werden. Diese müssen allerdings auch verfügbar\n"
                          "sein, sonst wird keine der Verbindungen aufgebaut."));
  groupTitle(p, 900, QStringLiteral("Hilfe"));
  groupLine(p, 1076);
  return p;
}

void TMainForm::layoutTopStrip() {
  const int w = width();
  // MenuBar is not made in the constructor, so the first layout can run without it. At a width of
  // 954 it reaches from 120 to 819, the status field from 824 to 924, and the about button starts
  // at 925.
  if (MenuBar) MenuBar->setGeometry(120, 0, w - 255, 30);
  ConnectStatus3->setGeometry(w - 130, 4, 100, 22);
  StatusLabel->setGeometry(w - 130, 5, 100, 20);
  Alive->setGeometry(w - 36, 6, 5, 5);
  IconButton5->setGeometry(w - 29, 0, 29, 29);
  TopLine->setGeometry(0, 29, w, 1);
  // The page strip takes 90 pixels under the line at 29, so everything below starts at y = 120.
  Notebook1->setGeometry(0, 30, w, 90);
  // The editor never covers the panel: the sheet beside it ends at its left
  // edge, and the panel scrolls to reach what lies further right.
  const int editorWidth = PanelProperties->isHidden() ? 0 : PropertiesWidth;
  Panel1->setGeometry(0, 120, w - editorWidth, std::max(height() - 120, 0));
  PanelProperties->setGeometry(w - PropertiesWidth, 120, PropertiesWidth, std::max(height() - 120, 0));
  // Sheets fill Panel1.
  for (QObject* child : Panel1->children())
    if (auto* sheet = qobject_cast<QWidget*>(child)) sheet->setGeometry(Panel1->rect());
  // The list may also hold objects that are not widgets; the cast passes over them.
  for (QObject* child : PanelProperties->children())
    if (auto* editor = qobject_cast<QWidget*>(child)) editor->setGeometry(PanelProperties->rect());
  // The last one raised lies on top: the coloured shape, its text above it, then Alive. Where the
  // tab bar reaches under the status field, the field stays readable.
  ConnectStatus3->raise();
  StatusLabel->raise();
  Alive->raise();
}

void TMainForm::resizeEvent(QResizeEvent*) { layoutTopStrip(); }

void TMainForm::closeEvent(QCloseEvent* event) {
  // Asked before disconnecting, so that a refused close leaves the connection running.
  if (ConfirmClose && !ConfirmClose()) {
    event->ignore();
    return;
  }
  if (Terminal) Terminal->Disconnect();
  event->accept();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // These two events report that the panel itself was shown or hidden, not the window around it.
  // Returning false lets the panel handle them as usual.
  if (watched == PanelProperties &&
      (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
    layoutTopStrip();
    return false;
  }
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Enter acts like the field's button and goes no further.
      if (watched == EditSimulateRecv) {
        BitBtnRecvSimuClick();
        return true;
      }
      if (watched == EditSimulateSend) {
        BitBtnSendSimuClick();
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TMainForm::ButtonConnectClick() {
  // A click while connected does nothing, so BeforeConnect runs just ahead of a real attempt to
  // connect.
  if (!Terminal || Terminal->Connected) return;
  if (BeforeConnect) BeforeConnect();
  Terminal->Connect();
}

void TMainForm::ButtonDisconnectClick() {
  if (Terminal) Terminal->Disconnect();
}

// Held in a variable so that the question can be answered by other means than a box. "No" is the
// default button, so a hasty Enter discards nothing.
std::function<bool(QWidget*, const QString&)> TMainForm::AskDiscard = [](QWidget* parent, const QString& question) {
  return QMessageBox::question(parent, QStringLiteral("Meridax"), question, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
};

bool AskJaNein(QWidget* parent, const QString& question) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Meridax"), question, QMessageBox::Yes | QMessageBox::No,
                  parent);
  // Keeps a question that contains characters such as "<" from being read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  // Set by hand, so the captions are German whatever language Qt's own texts are in.
  box.button(QMessageBox::Yes)->setText(QStringLiteral("Ja"));
  box.button(QMessageBox::No)->setText(QStringLiteral("Nein"));
  return box.exec() == QMessageBox::Yes;
}

void TMainForm::ButtonValResetClick() {
  // The longest recording among the time charts decides whether to ask; other instruments fail the
  // cast and do not count.
  double longest = 0;
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
    if (auto* chart = dynamic_cast<TMXTimeChart*>(e)) longest = std::max(longest, chart->RecordedSeconds());
  // Up to 60 seconds are discarded without a question. Above that the minutes are rounded: 80
  // seconds ask about 1 minute, 150 seconds about 3.
  if (longest > 60) {
    const long minutes = std::max(1L, std::lround(longest / 60));
    if (!AskDiscard(this, QStringLiteral("Aufzeichnungen von %1 Minuten verwerfen?").arg(minutes))) return;
  }
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items) e->ValueReset();
}

void TMainForm::BitBtnRecvSimuClick() {
  if (Terminal) {
    const std::string text = EditSimulateRecv->text().left(255).toStdString();
    {
      // The decoder is called under the guard, and the inner block releases it again before
      // TimerCall and the hook run.
      TDecoderLockGuard lock(*Terminal, this);
      Terminal->Decoder(text);
    }
    Terminal->TimerCall();
    if (AfterManualReceive) AfterManualReceive();
  }
  // Runs without a terminal too, so the click is answered visibly in either case.
  new TAnim(PanelRecvSimu, PanelRecvSimu->width(), 6);
}

void TMainForm::BitBtnSendSimuClick() {
  if (Terminal) Terminal->Transmitter(EditSimulateSend->text().toStdString());
  new TAnim(PanelSendSimu, PanelSendSimu->width(), 6);
}

void TMainForm::ShowConnectFailure(const QString& why) {
  const QString text = QStringLiteral("Verbindung fehlgeschlagen.\n") + why;
  // The line breaks have to become <br>, since the tooltip is then read as rich text; escaping
  // comes first, or it would turn the <br> itself into visible text. It also keeps a "<" in the
  // reason literal.
  StatusLabel->setToolTip(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
  // One box, owned by the form, serves all failures: a further one replaces the text instead of
  // stacking another box on top.
  if (!ConnectFailureBox) {
    ConnectFailureBox = new QMessageBox(QMessageBox::Warning, QStringLiteral("Meridax"), QString(), QMessageBox::Ok, this);
    ConnectFailureBox->setTextFormat(Qt::PlainText);
    // Not modal, so show returns at once and the window stays usable while the message is open.
    ConnectFailureBox->setModal(false);
  }
  ConnectFailureBox->setText(text);
  ConnectFailureBox->show();
  ConnectFailureBox->raise();
}
