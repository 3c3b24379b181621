#include "shell/MonitorSheets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>

#include "instruments/DrawHelpers.h"
#include "instruments/Shape.h"
#include "link/Port.h"
#include "link/ReplayPort.h"
#include "link/TermCons.h"
#include "link/Terminal.h"
#include "project/FileLoad.h"
#include "shell/TextView.h"

QFont MonitorFont() {
  QFont f(QStringLiteral("Lucida Console"));
  f.setPixelSize(17);
  f.setFixedPitch(true);
  // Device text in a fixed-pitch font gains nothing from shaping, and
  // shaping is most of what laying out a flood's lines costs.
  f.setStyleHint(QFont::Monospace, QFont::PreferNoShaping);
  return f;
}

namespace {
void sheetBackground(QWidget* w) {
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, ToQColor(0xE9DCD1));
  w->setPalette(pal);
}

TTextView* monitorMemo(QWidget* parent) {
  auto* memo = new TTextView(parent);
  memo->setFont(MonitorFont());
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  return memo;
}

// Replaces the whole or continues the last line. The view follows the end
// unless the user scrolled up to read.
void showText(TTextView* memo, const std::string& text, bool replace) {
  const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (replace)
    memo->setText(t);
  else
    memo->append(t);
}
}  // namespace

// ---- the send history ----

void TSendHistory::Add(const QString& line) {
  if (!line.isEmpty() && (entries_.empty() || entries_.back() != line)) {
    entries_.push_back(line);
    if (entries_.size() > MaxEntries) entries_.erase(entries_.begin());
  }
  pos_ = entries_.size();
  draft_.clear();
}

bool TSendHistory::Older(QString& line) {
  if (pos_ == 0 || entries_.empty()) return false;
  if (pos_ >= entries_.size()) {
    pos_ = entries_.size();
    draft_ = line;
  }
  line = entries_[--pos_];
  return true;
}

bool TSendHistory::Newer(QString& line) {
  if (pos_ >= entries_.size()) return false;
  ++pos_;
  line = pos_ < entries_.size() ? entries_[pos_] : draft_;
  return true;
}

// ---- the terminal sheet ----

namespace {
// Sent rows in blue, time stamps in grey, what came in as the text colour.
QColor segmentColour(TMonitorSegment::TKind kind) {
  if (kind == TMonitorSegment::TKind::Sent) return ToQColor(0xB05A1A);
  if (kind == TMonitorSegment::TKind::Stamp) return ToQColor(0x767676);
  return {};
}

QLabel* rowLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  return l;
}
}  // namespace

TTerminalSheet::TTerminalSheet(QWidget* parent, TTerm& term, TMonitorLog& log)
    : QWidget(parent), term_(term), log_(log) {
  sheetBackground(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 10, 16, 12);
  column->setSpacing(8);
  buildToolRow();
  Memo1 = monitorMemo(this);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setMaximumLineCount(MaxScreenRows);  // the first rows give way
  column->addWidget(Memo1, 1);
  buildSendRow();
  renderer_.Reset(View(), false);
  stampsFollowView();
  timer_ = new QTimer(this);
  timer_->setInterval(MinUpdateMs);
  connect(timer_, &QTimer::timeout, this, [this] {
    RefreshState();
    Turn();
  });
  sinceUpdate_.start();
  RefreshState();
}

void TTerminalSheet::buildToolRow() {
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->addWidget(rowLabel(QStringLiteral("Schnittstelle:"), this));
  ComboPort = new QComboBox(this);
  ComboPort->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  ComboPort->setMinimumContentsLength(18);
  ComboPort->setToolTip(QStringLiteral("Die Schnittstelle, deren Empfang (und Gesendetes) das Terminal zeigt"));
  row->addWidget(ComboPort, 1);
  row->addSpacing(8);
  row->addWidget(rowLabel(QStringLiteral("Ansicht:"), this));
  ComboView = new QComboBox(this);
  ComboView->addItems({QStringLiteral("80 Zeichen je Zeile"), QStringLiteral("Zeilen"), QStringLiteral("Hex")});
  ComboView->setToolTip(QStringLiteral("80 Zeichen je Zeile: der Strom ohne Zeilenumbrüche; "
                                       "Zeilen: die Zeilen des Geräts; Hex: 16 Bytes je Zeile"));
  row->addWidget(ComboView);
  row->addSpacing(8);
  CheckStamps = new QCheckBox(QStringLiteral("Zeitstempel"), this);
  row->addWidget(CheckStamps);
  CheckPause = new QCheckBox(QStringLiteral("Anhalten"), this);
  CheckPause->setToolTip(QStringLiteral("Die Anzeige steht still; was ankommt, wird weiter aufgezeichnet"));
  row->addWidget(CheckPause);
  ButtonSave = new QPushButton(QStringLiteral("Speichern …"), this);
  ButtonSave->setToolTip(QStringLiteral("Speichert, was angezeigt wird, als Textdatei (UTF-8)"));
  row->addWidget(ButtonSave);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);

  connect(ComboPort, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && static_cast<size_t>(index) < portItems_.size()) TMXPort::ChooseTermPort(portItems_[index]);
    RefreshState();
  });
  connect(ComboView, &QComboBox::currentIndexChanged, this, [this] { restartView(); });
  connect(CheckStamps, &QCheckBox::toggled, this, [this] { restartView(); });
  connect(CheckPause, &QCheckBox::toggled, this, [this](bool paused) {
    if (paused) return;
    rebuildAsked_ = true;
    ScreenUpdate();  // the screen catches up
  });
  connect(ButtonSave, &QPushButton::clicked, this, [this] { saveClick(); });
}

void TTerminalSheet::buildSendRow() {
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->addWidget(rowLabel(QStringLiteral("Senden:"), this));
  EditSend = new QLineEdit(this);
  EditSend->setFont(MonitorFont());
  EditSend->setPlaceholderText(QStringLiteral("Text zum Senden (↑/↓: frühere Zeilen)"));
  EditSend->installEventFilter(this);
  row->addWidget(EditSend, 1);
  row->addWidget(rowLabel(QStringLiteral("Zeilenende:"), this));
  ComboLineEnd = new QComboBox(this);
  ComboLineEnd->addItems({QStringLiteral("keine"), QStringLiteral("LF"), QStringLiteral("CR"), QStringLiteral("CR LF")});
  ComboLineEnd->setCurrentIndex(1);
  row->addWidget(ComboLineEnd);
  ButtonSend = new QPushButton(QStringLiteral("Senden"), this);
  row->addWidget(ButtonSend);
  LabelSendReason = rowLabel(QString(), this);
  QPalette pal = LabelSendReason->palette();
  pal.setColor(QPalette::WindowText, ToQColor(0x1A1AA0));  // a dark red
  LabelSendReason->setPalette(pal);
  row->addWidget(LabelSendReason);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
  connect(EditSend, &QLineEdit::returnPressed, this, [this] { SendLine(); });
  connect(ButtonSend, &QPushButton::clicked, this, [this] { SendLine(); });
}

// Time stamps belong to the views the log renders.
void TTerminalSheet::stampsFollowView() {
  CheckStamps->setEnabled(View() != TMonitorView::Classic);
  CheckStamps->setToolTip(View() == TMonitorView::Classic
                              ? QStringLiteral("Nur in den Ansichten „Zeilen“ und „Hex“")
                              : QStringLiteral("Jede Zeile beginnt mit der Uhrzeit, zu der sie ankam"));
}

TMonitorView TTerminalSheet::View() const { return static_cast<TMonitorView>(ComboView->currentIndex()); }

QByteArray TTerminalSheet::LineEnd() const {
  switch (ComboLineEnd->currentIndex()) {
    case 1: return QByteArrayLiteral("\n");
    case 2: return QByteArrayLiteral("\r");
    case 3: return QByteArrayLiteral("\r\n");
    default: return {};
  }
}

bool TTerminalSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EditSend && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      QString line = EditSend->text();
      if (key == Qt::Key_Up ? History.Older(line) : History.Newer(line)) EditSend->setText(line);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// A new view, or time stamps on or off: the screen is built again from
// what the log still holds.
void TTerminalSheet::restartView() {
  stampsFollowView();
  // A hex row with its time is 93 characters: a size smaller, it fits the
  // window's width as it opens.
  QFont font = MonitorFont();
  if (View() == TMonitorView::Hex) font.setPixelSize(15);
  if (Memo1->font() != font) Memo1->setFont(font);
  cursor_ = TMonitorLog::TCursor{};
  rebuildAsked_ = true;
  term_.ForceReplace();
  Memo1->clear();
  ScreenUpdate();
}

void TTerminalSheet::Turn() {
  if (!isVisible() || CheckPause->isChecked() || sinceUpdate_.elapsed() < MinUpdateMs) return;
  takeUpdate(false);
}

// A hidden sheet shows nothing: the buffers stay bounded on their own, and
// the sheet takes what it needs when it is shown again.
void TTerminalSheet::ScreenUpdate() {
  if (!isVisible() || CheckPause->isChecked()) return;
  takeUpdate(true);
}

// A turn does not wait for a receiving thread that holds the terminal: the
// next turn takes what came.
void TTerminalSheet::takeUpdate(bool wait) {
  if (View() != TMonitorView::Classic) {
    sinceUpdate_.restart();
    updateFromLog();
    return;
  }
  bool replace = true;
  bool busy = false;
  const bool got = wait ? term_.TakeScreenUpdate(text_, replace) : term_.TryTakeScreenUpdate(text_, replace, busy);
  if (busy) return;
  sinceUpdate_.restart();
  if (got) showText(Memo1, text_, replace);
}

void TTerminalSheet::updateFromLog() {
  bool restart = false;
  const size_t budget = rebuildAsked_ ? TailBytes : TurnBytes;
  rebuildAsked_ = false;
  if (!log_.Take(cursor_, budget, TailChunks, chunks_, bytes_, restart)) return;
  segments_.clear();
  if (restart) renderer_.Reset(View(), CheckStamps->isChecked());
  const int64_t localOffsetMs = static_cast<int64_t>(QDateTime::currentDateTime().offsetFromUtc()) * 1000;
  for (const TMonitorLog::TChunk& c : chunks_)
    renderer_.Feed(c, bytes_.data() + c.Begin, log_.WallMs(c.Micros) + localOffsetMs, segments_);
  const TTextView::TBatch batch(Memo1);
  if (restart) Memo1->clear();
  for (const TMonitorSegment& s : segments_) Memo1->append(s.Text, segmentColour(s.Kind));
}

void TTerminalSheet::ClearScreen() {
  term_.Clear();
  log_.Clear();
  Memo1->clear();
  ScreenUpdate();
}

QString TTerminalSheet::EmptyReason() const {
  // Short enough for one row: the port's name stands in the list above.
  if (!TMXPort::TermPort())
    return QStringLiteral("Keine empfangende Schnittstelle im Projekt. Auf der Seite „Schnittstelle“ eine serielle, "
                          "UDP-Empfang- oder MQTT-Schnittstelle hinzufügen.");
  if (!term_.Active) return QStringLiteral("Terminal aus: oben „Terminal aktiv“ anhaken.");
  if (!Terminal || !Terminal->Connected) return QStringLiteral("Nicht verbunden: oben „Verbinden“ klicken.");
  return QStringLiteral("Noch nichts empfangen.");
}

QString TTerminalSheet::SendReason() const {
  const TMXPort* port = TMXPort::TermPort();
  if (!port) return QStringLiteral("Keine Schnittstelle gewählt.");
  if (!port->Sends())
    return dynamic_cast<const TReplayPort*>(port) ? QStringLiteral("Eine Wiedergabe sendet nicht.")
                                                   : QStringLiteral("UDP-Empfang kann nicht senden.");
  if (!Terminal || !Terminal->Connected) return QStringLiteral("Nicht verbunden.");
  if (port->LinkState == TLinkEvent::TState::Connecting) return QStringLiteral("Verbindet …");
  if (port->LinkState == TLinkEvent::TState::Down)
    return port->LinkReason.empty() ? QStringLiteral("Getrennt.")
                                    : QStringLiteral("Getrennt: %1.").arg(QString::fromStdString(port->LinkReason));
  return {};
}

void TTerminalSheet::refreshPorts() {
  std::vector<TMXPort*> ports;
  QStringList texts;
  for (TMXPort* p : TMXPort::PortList) {
    if (!p->Receives()) continue;
    ports.push_back(p);
    texts << QString::fromStdString(p->Describe());
  }
  if (ports != portItems_ || texts != portTexts_) {
    const QSignalBlocker quiet(ComboPort);
    ComboPort->clear();
    ComboPort->addItems(texts);
    portItems_ = std::move(ports);
    portTexts_ = texts;
  }
  const auto it = std::find(portItems_.begin(), portItems_.end(), TMXPort::TermPort());
  const int index = it == portItems_.end() ? -1 : static_cast<int>(it - portItems_.begin());
  if (ComboPort->currentIndex() != index) {
    const QSignalBlocker quiet(ComboPort);
    ComboPort->setCurrentIndex(index);
  }
  ComboPort->setEnabled(!portItems_.empty());
}

void TTerminalSheet::RefreshState() {
  refreshPorts();
  const QString empty = EmptyReason();
  Memo1->setPlaceholderText(empty);
  const QString why = SendReason();
  const bool can = why.isEmpty();
  if (EditSend->isEnabled() != can) EditSend->setEnabled(can);
  if (ButtonSend->isEnabled() != can) ButtonSend->setEnabled(can);
  if (LabelSendReason->text() != why) LabelSendReason->setText(why);
  if (LabelSendReason->isHidden() == can) LabelSendReason->setVisible(!can);
}

void TTerminalSheet::SendLine() {
  RefreshState();
  TMXPort* port = TMXPort::TermPort();
  if (!port || !EditSend->isEnabled()) return;
  const QString line = EditSend->text();
  const QByteArray bytes = line.toUtf8() + LineEnd();
  if (bytes.isEmpty()) return;
  const std::string_view raw(bytes.constData(), static_cast<size_t>(bytes.size()));
  if (Terminal)
    Terminal->SendRaw(port, raw);  // through the terminal, so a session capture sees it
  else
    port->SendRaw(raw);
  History.Add(line);
  EditSend->clear();
  ScreenUpdate();  // what was sent shows at once
}

bool TTerminalSheet::SaveShown(const QString& file, QString& why) const {
  QByteArray text = Memo1->toPlainText().toUtf8();
  if (!text.isEmpty() && !text.endsWith('\n')) text += '\n';
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
    why = out.errorString();
    return false;
  }
  return true;
}

void TTerminalSheet::saveClick() {
  QString name;
  if (AskSaveName) {
    name = AskSaveName();
  } else {
    const QString folder = TFileLoad::ProjectPath.empty() ? QDir::currentPath()
                                                          : QString::fromStdString(TFileLoad::ProjectPath);
    name = QFileDialog::getSaveFileName(this, QStringLiteral("Anzeige speichern"),
                                        QDir(folder).filePath(QStringLiteral("terminal.txt")),
                                        QStringLiteral("Textdateien (*.txt);;Alle Dateien (*)"));
  }
  if (name.isEmpty()) return;
  QString why;
  if (SaveShown(name, why)) return;
  const QString text = QStringLiteral("„%1“ lässt sich nicht schreiben: %2").arg(QDir::toNativeSeparators(name), why);
  if (ShowMessage) {
    ShowMessage(text);
    return;
  }
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Meridax"), text, QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void TTerminalSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  RefreshState();
  term_.ForceReplace();
  rebuildAsked_ = true;
  ScreenUpdate();
  timer_->start();
}

void TTerminalSheet::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_->stop();
}

TConsoleSheet::TConsoleSheet(QWidget* parent, TCons& cons) : QWidget(parent), cons_(cons) {
  sheetBackground(this);
  Frame = new TShape(this);
  Frame->setBrushColor(0x6C6C6C);
  Frame->setPenVisible(false);
  Memo1 = monitorMemo(this);
  Memo1->setMaximumLineCount(static_cast<int>(TCons::MaxLines));  // appended lines push the first ones out
  // Long lines wrap at the sheet's width: they are read without scrolling
  // sideways.
  Memo1->setWrapping(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  QPalette pal = Memo1->palette();
  pal.setColor(QPalette::Base, ToQColor(0x474747));
  pal.setColor(QPalette::Text, ToQColor(0xECFFFF));
  Memo1->setPalette(pal);
  timer_ = new QTimer(this);
  timer_->setInterval(MinUpdateMs);
  connect(timer_, &QTimer::timeout, this, [this] { Turn(); });
  sinceUpdate_.start();
}

void TConsoleSheet::resizeEvent(QResizeEvent*) {
  Frame->setGeometry(16, 16, std::max(width() - 32, 0), std::max(height() - 32, 0));
  Memo1->setGeometry(24, 24, std::max(width() - 48, 0), std::max(height() - 48, 0));
}

void TConsoleSheet::Turn() {
  if (!isVisible() || sinceUpdate_.elapsed() < MinUpdateMs) return;
  bool replace = true;
  bool busy = false;
  const bool got = cons_.TryTakeUpdate(text_, replace, busy);
  if (busy) return;  // the next turn takes it
  sinceUpdate_.restart();
  if (got) showText(Memo1, text_, replace);
}

void TConsoleSheet::ScreenUpdate() {
  if (!isVisible()) return;
  sinceUpdate_.restart();
  bool replace = true;
  if (cons_.TakeUpdate(text_, replace)) showText(Memo1, text_, replace);
}

void TConsoleSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  cons_.ForceReplace();
  ScreenUpdate();
  timer_->start();
}

void TConsoleSheet::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_->stop();
}
