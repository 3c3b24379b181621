/*
 * Lets the user edit how a port reads incoming data, from the format to the table of names and
 * channels, with notes below. The handlers ask port_ for the port anew and do nothing without one.
 * An accepted edit that differs from the port's value goes into port->Reading and marks the
 * project touched; a refused one leaves the port alone and shows a message. While filling_ is set,
 * table changes made by the code are not taken for the user's. pendingRow_ marks the row added but
 * not yet named, namesStale_ a refresh put off while a cell is open.
 */
#include "shell/ReadingPanel.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <set>

#include "instruments/DrawHelpers.h"
#include "link/Convert.h"
#include "link/Kanal.h"
#include "link/Port.h"
#include "project/ProjectState.h"
#include "shell/SheetParts.h"

using namespace sheetparts;

namespace {

// The right column starts where the page's second panel does.
constexpr int RightColumn = 248 + 16;
// The fields may reach 20 pixels short of RightColumn (264), which keeps a gap before the table.
constexpr int LeftColumnEnd = 244;
constexpr int TableTop = 80;
constexpr int TableHeight = 148;
constexpr int NotesTop = 144 + 28 + 16;  // under the left column's rows
// From x = 16 the notes end at 224, the right edge the fields aim for.
constexpr int NotesWidth = 208;
constexpr TColor HintColour = 0x686868;

QString plain(const std::string& text) { return QString::fromStdString(text); }

// The label starts hidden and with no height; relayout places it once it has text. Plain text
// keeps names quoted in a message from being read as markup.
QLabel* noteLabel(QWidget* panel, TColor colour, bool small) {
  auto* l = new QLabel(panel);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  l->setGeometry(16, NotesTop, NotesWidth, 0);
  if (small) {
    QFont f = l->font();
    f.setPixelSize(13);
    l->setFont(f);
  }
  QPalette pal = l->palette();
  // The same colour while the panel is off: the hint says why it is.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    pal.setColor(g, QPalette::WindowText, ToQColor(colour));
  l->setPalette(pal);
  l->hide();
  return l;
}

// 1 takes the singular, other counts the plural; the callers leave out a count of 0.
QString countText(uint64_t n, const char* one, const char* many) {
  return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(n == 1 ? one : many);
}

}  // namespace

// An empty result means the text is accepted. Blanks around it and one leading # are allowed, so "
// #12 " is checked as 12, while 0 and ChannelCount are refused. As just the reason is returned,
// callers that want the number strip the text again themselves.
std::string TReadingPanel::CheckChannelText(const QString& text) {
  QString t = text.trimmed();
  if (t.startsWith(QLatin1Char('#'))) t.remove(0, 1);
  bool ok = false;
  const int32_t channel = GetInt(t.toStdString(), ok);
  if (ok && channel >= 1 && channel < ChannelCount) return {};
  return "Ein Kanal ist eine Zahl von 1 bis " + std::to_string(ChannelCount - 1) + ".";
}

// Builds the widgets without any port values; ShowPort fills those in. The labels come first
// because their widths decide where the fields begin, and enableFields comes last because it needs
// linesOnly_ filled.
TReadingPanel::TReadingPanel(QWidget* page, std::function<TMXPort*()> port)
    : QWidget(page), port_(std::move(port)) {
  MakeSettingsPanel(this, 8, QStringLiteral("Lesen"), Width, MinHeight);

  // The left column: a row's field begins where its label column ends
  // ("Dezimalzeichen" is wider than the other pages' labels); the fields'
  // right edges line up with the panel above where the font allows.
  QLabel* format = Label(this, 16, 56, QStringLiteral("Format"));
  QLabel* decimal = Label(this, 16, 104, QStringLiteral("Dezimalzeichen"));
  QLabel* first = Label(this, 16, 152, QStringLiteral("Erster Kanal"));
  const int labels = std::max({format->width(), decimal->width(), first->width()});
  // Labels up to 72 pixels wide leave the fields at 96; a label 90 wide moves them to 16 + 90 + 8
  // = 114.
  const int fieldX = std::max(96, 16 + labels + 8);
  ComboFormat = ComboBox(this, 48, false, {QStringLiteral("Befehle"), QStringLiteral("Zeilen")});
  ComboDecimal =
      ComboBox(this, 96, false, {QStringLiteral("automatisch"), QStringLiteral("."), QStringLiteral(",")});
  EditFirstChannel = LineEdit(this, 144);
  // Wide enough for "automatisch", up to the left column's edge at most.
  const int fieldWidth = std::min(std::max(224 - fieldX, ComboDecimal->sizeHint().width()), LeftColumnEnd - fieldX);
  // Overrides the x and width the fields were made with and keeps their rows. With fieldX at 114,
  // 110 pixels remain up to 224; a size hint of 120 widens the fields to 120, and 130 would be the
  // most.
  for (QWidget* w : std::initializer_list<QWidget*>{ComboFormat, ComboDecimal, EditFirstChannel})
    w->setGeometry(fieldX, w->y(), fieldWidth, 28);
  ComboFormat->setToolTip(QStringLiteral("Befehle: das Protokoll der Anweisungen; Zeilen: Text wie „23.4,51.2“ "
                                         "oder „temp:23.4 hum:51.2“"));
  ComboDecimal->setToolTip(QStringLiteral("automatisch: „.“, und „,“ in Zeilen mit „;“ oder Tabulator"));
  EditFirstChannel->setToolTip(QStringLiteral("Kanal des ersten Felds ohne Namen (1 bis 999)"));
  firstFrame_ = RefusalFrame(EditFirstChannel);

  // The right column: the name table and its buttons.
  QLabel* names = Label(this, RightColumn, 56, QStringLiteral("Name → Kanal"));
  TableNames = new TNameTable(0, 2, this);
  TableNames->setGeometry(RightColumn, TableTop, Width - 8 - RightColumn, TableHeight);
  TableNames->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Kanal")});
  TableNames->verticalHeader()->hide();
  TableNames->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  TableNames->verticalHeader()->setDefaultSectionSize(24);
  // The name column takes what the fixed 64 pixels of the channel column leave, so the two fill
  // the table and it can do without a horizontal scroll bar.
  TableNames->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  TableNames->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
  TableNames->horizontalHeader()->resizeSection(1, 64);
  TableNames->horizontalHeader()->setHighlightSections(false);
  TableNames->setSelectionBehavior(QAbstractItemView::SelectRows);
  TableNames->setSelectionMode(QAbstractItemView::SingleSelection);
  TableNames->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
  TableNames->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TableNames->setWordWrap(false);
  TableNames->setToolTip(QStringLiteral("Namen aus „name:wert“; neue lernt der Port beim Lesen"));
  ButtonAdd = new QPushButton(QStringLiteral("Hinzufügen"), this);
  ButtonRemove = new QPushButton(QStringLiteral("Entfernen"), this);
  // Both buttons get the width of the wider one, at least 100, and are placed leftwards from the
  // panel's right edge.
  const int buttonWidth = std::max({100, ButtonAdd->sizeHint().width(), ButtonRemove->sizeHint().width()});
  const int buttonTop = TableTop + TableHeight + 8;
  ButtonRemove->setGeometry(Width - 8 - buttonWidth, buttonTop, buttonWidth, 28);
  ButtonAdd->setGeometry(ButtonRemove->x() - 8 - buttonWidth, buttonTop, buttonWidth, 28);

  LblHint = noteLabel(this, HintColour, true);
  LblCounters = noteLabel(this, HintColour, true);
  LblMessage = noteLabel(this, RefusedColour, false);
  // The format list and its label are left out, so the user can still switch back to lines while
  // these are off.
  linesOnly_ = {decimal, ComboDecimal, first, EditFirstChannel, names, TableNames, ButtonAdd, ButtonRemove};

  // activated comes from the user's choice and not from setCurrentIndex, so ShowPort can set the
  // lists without its values returning as edits.
  connect(ComboFormat, &QComboBox::activated, this, [this] { formatDone(); });
  connect(ComboDecimal, &QComboBox::activated, this, [this] { decimalDone(); });
  // editingFinished also comes when the field merely loses focus; firstChannelDone therefore
  // compares with the port before it touches the project.
  connect(EditFirstChannel, &QLineEdit::editingFinished, this, [this] { firstChannelDone(); });
  // A refused text is checked again as it is typed: the mark goes once it
  // is good (it goes into the port when the edit is done).
  connect(EditFirstChannel, &QLineEdit::textEdited, this, [this](const QString& text) {
    // While nothing is refused, half-typed text is not judged, so no mark appears in the middle of
    // typing.
    if (firstRefusal_.empty()) return;
    if (CheckChannelText(text).empty()) {
      firstRefusal_.clear();
      firstFrame_->hide();
      showMessages();
    }
  });
  // itemChanged also fires when the code sets items. Without the filling_ check, namesEdited would
  // run on a half-filled table.
  connect(TableNames, &QTableWidget::itemChanged, this, [this] {
    if (!filling_) namesEdited();
  });
  connect(ButtonAdd, &QPushButton::clicked, this, [this] { addRow(); });
  connect(ButtonRemove, &QPushButton::clicked, this, [this] { removeRow(); });
  enableFields();
}

void TReadingPanel::ShowPort() {
  TMXPort* port = port_();
  if (!port) return;
  if (TableNames->Editing())
    TableNames->setCurrentItem(nullptr);  // an edit left open belongs to the port shown before
  ComboFormat->setCurrentIndex(port->Reading.Format() == TReadFormat::Lines ? 1 : 0);
  ComboDecimal->setCurrentIndex(static_cast<int>(port->Reading.Decimal()));
  EditFirstChannel->setText(QString::number(port->Reading.FirstChannel()));
  // The refusals belonged to texts that have just been replaced by the port's values.
  firstRefusal_.clear();
  namesRefusal_.clear();
  firstFrame_->hide();
  fillNames(port->Reading.Names());
  enableFields();
  // The counter text is either empty or starts with a digit, so "-" cannot equal it and
  // RefreshCounters gets past its comparison to set the label.
  counters_ = QStringLiteral("-");  // shown anew
  RefreshCounters();
  showMessages();
}

void TReadingPanel::RefreshNames() {
  TMXPort* port = port_();
  if (!port) return;
  // Refilling would replace the item under the open editor. The mark makes the next
  // RefreshCounters try again.
  if (TableNames->Editing()) {
    namesStale_ = true;  // the user's cell first
    return;
  }
  fillNames(port->Reading.Names());
}

// Also catches up on a table refresh that was put off. Relaxed loads are enough because the counts
// are just displayed and no other data is read on the strength of them. With both at 0 the text is
// empty and relayout hides the label.
void TReadingPanel::RefreshCounters() {
  TMXPort* port = port_();
  if (!port) return;
  if (namesStale_) RefreshNames();
  QStringList lines;
  if (const uint64_t n = port->Reading.LinesTooLong.load(std::memory_order_relaxed))
    lines << countText(n, "zu lange Zeile verworfen", "zu lange Zeilen verworfen");
  if (const uint64_t n = port->Reading.FieldsDropped.load(std::memory_order_relaxed))
    lines << countText(n, "Feld ohne Kanal verworfen", "Felder ohne Kanal verworfen");
  const QString text = lines.join(QLatin1Char('\n'));
  // An unchanged text ends here, so repeated calls cost no new layout.
  if (text == counters_) return;
  counters_ = text;
  LblCounters->setText(text);
  relayout();
}

void TReadingPanel::SetBlockedHint(const QString& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  LblHint->setText(hint);
  // Switching the whole panel leaves the fields' own state alone: those enableFields turned off
  // stay off when the panel comes back on.
  setEnabled(hint.isEmpty());
  relayout();
}

// Choosing the format already set neither touches the project nor calls OnFormatChanged. The
// callback runs after the port has the new format, so it can read it there.
void TReadingPanel::formatDone() {
  TMXPort* port = port_();
  if (!port) return;
  const TReadFormat format = ComboFormat->currentIndex() == 1 ? TReadFormat::Lines : TReadFormat::Commands;
  enableFields();
  if (format == port->Reading.Format()) return;
  port->Reading.SetFormat(format);
  TProjectState::Touched();
  if (OnFormatChanged) OnFormatChanged();
}

void TReadingPanel::decimalDone() {
  TMXPort* port = port_();
  const int index = ComboDecimal->currentIndex();
  if (!port || index < 0 || index > 2) return;
  // The list index is the enum value, here and in ShowPort, so the order of the entries must match
  // TDecimalMark.
  const auto decimal = static_cast<TDecimalMark>(index);
  if (decimal == port->Reading.Decimal()) return;
  port->Reading.SetDecimal(decimal);
  TProjectState::Touched();
}

// A refused text stays in the field, framed, while the port keeps its channel. An accepted "#12"
// is rewritten as "12", even if the port already had 12.
void TReadingPanel::firstChannelDone() {
  TMXPort* port = port_();
  if (!port) return;
  const QString text = EditFirstChannel->text();
  // This wording names the field, because the message may stand directly above one about the
  // table.
  firstRefusal_ = CheckChannelText(text).empty() ? std::string()
                                                 : "Erster Kanal: eine Zahl von 1 bis " +
                                                       std::to_string(ChannelCount - 1) + ".";
  firstFrame_->setVisible(!firstRefusal_.empty());
  showMessages();
  if (!firstRefusal_.empty()) return;
  QString t = text.trimmed();
  if (t.startsWith(QLatin1Char('#'))) t.remove(0, 1);
  const int32_t channel = t.toInt();
  EditFirstChannel->setText(QString::number(channel));
  if (channel == port->Reading.FirstChannel()) return;
  port->Reading.SetFirstChannel(channel);
  TProjectState::Touched();
}

// The whole table is checked as the user left it; a table that cannot work
// is refused as a whole and the port's table shown again.
void TReadingPanel::namesEdited() {
  TMXPort* port = port_();
  if (!port) return;
  std::vector<TChannelName> names;
  std::set<std::string> seenNames;
  std::set<int32_t> seenChannels;
  std::string why;
  bool unnamed = false;
  for (int row = 0; row < TableNames->rowCount() && why.empty(); ++row) {
    const QTableWidgetItem* nameItem = TableNames->item(row, 0);
    const QTableWidgetItem* channelItem = TableNames->item(row, 1);
    const std::string name = nameItem ? nameItem->text().trimmed().toStdString() : std::string();
    const QString channelText = channelItem ? channelItem->text() : QString();
    // An empty name is tolerated in the pending row alone. That row's channel is not checked and
    // it is left out of the result, so edits to the other rows can still be taken over.
    if (row == pendingRow_ && name.empty()) {
      unnamed = true;  // named later, or dropped
      continue;
    }
    if (std::string nameWhy = CheckChannelName(name); !nameWhy.empty()) {
      // An empty name cannot be quoted, so its reason stands alone.
      why = name.empty() ? nameWhy : "„" + name + "“: " + nameWhy;
      break;
    }
    if (std::string channelWhy = CheckChannelText(channelText); !channelWhy.empty()) {
      why = "„" + name + "“: " + channelWhy;
      break;
    }
    QString c = channelText.trimmed();
    if (c.startsWith(QLatin1Char('#'))) c.remove(0, 1);
    const int32_t channel = c.toInt();
    // insert reports false for a value already seen, and a row is taken just when both its name
    // and its channel are new. With temp on 5 and then hum on 5, the second row is refused because
    // of the channel, and the loop ends with that reason.
    if (!seenNames.insert(name).second)
      why = "Der Name „" + name + "“ steht schon in der Tabelle.";
    else if (!seenChannels.insert(channel).second)
      why = "Kanal " + std::to_string(channel) + " hat schon einen Namen.";
    else
      names.push_back({name, channel});
  }
  // Assigned even when empty, which clears the refusal of an earlier edit.
  namesRefusal_ = why;
  if (why.empty()) {
    if (!unnamed) pendingRow_ = -1;
    // The channels are distinct by now, so sorting gives one definite order, however the rows
    // stood in the table.
    std::sort(names.begin(), names.end(),
              [](const TChannelName& a, const TChannelName& b) { return a.Channel < b.Channel; });
    if (names != port->Reading.Names()) {
      port->Reading.SetNames(std::move(names));
      TProjectState::Touched();
    }
  } else {
    // A refusal gives up the pending row too, so the refresh below may drop it. The message
    // outlives that refresh, until an accepted edit, the removal of a named row or ShowPort clears
    // it.
    pendingRow_ = -1;
  }
  showMessages();
  // The table anew in channel order, once the edit that brought us here has
  // closed its cell; a row still to be named stays.
  if (!unnamed || !why.empty())
    QTimer::singleShot(0, this, [this] {
      // Checked again because a new row may have been added before the timer fired, and a refill
      // would drop it.
      if (pendingRow_ < 0) RefreshNames();
    });
}

// While a row is still unnamed, another press adds none but opens that row's name cell again.
void TReadingPanel::addRow() {
  TMXPort* port = port_();
  if (!port) return;
  if (pendingRow_ < 0) {
    // The lowest channel from the first one up that no name holds.
    std::set<int32_t> taken;
    for (const TChannelName& n : port->Reading.Names()) taken.insert(n.Channel);
    // With first channel 10 and names on 10 and 11, the new row gets 12. The search ends at
    // ChannelCount - 1 even if that is taken; namesEdited then refuses the duplicate once the row
    // is named.
    int32_t channel = port->Reading.FirstChannel();
    while (taken.count(channel) && channel < ChannelCount - 1) ++channel;
    filling_ = true;
    pendingRow_ = TableNames->rowCount();
    TableNames->insertRow(pendingRow_);
    // The empty item is needed so that the cell can be scrolled to and opened below.
    TableNames->setItem(pendingRow_, 0, new QTableWidgetItem);
    auto* c = new QTableWidgetItem(QString::number(channel));
    c->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TableNames->setItem(pendingRow_, 1, c);
    filling_ = false;
  }
  TableNames->setFocus(Qt::OtherFocusReason);
  TableNames->setCurrentCell(pendingRow_, 0);
  TableNames->scrollToItem(TableNames->item(pendingRow_, 0));
  TableNames->editItem(TableNames->item(pendingRow_, 0));
}

void TReadingPanel::removeRow() {
  TMXPort* port = port_();
  const int row = TableNames->currentRow();
  if (!port || row < 0) return;
  // The port does not know the pending row yet, so refilling the table is enough to drop it and
  // the project stays untouched.
  if (row == pendingRow_) {
    pendingRow_ = -1;
    fillNames(port->Reading.Names());
    return;
  }
  const QTableWidgetItem* item = TableNames->item(row, 0);
  const std::string name = item ? item->text().trimmed().toStdString() : std::string();
  std::vector<TChannelName> names = port->Reading.Names();
  // Matched by name and not by row number, since the port's list may have changed since the table
  // was filled. If the name is gone already, nothing is written.
  const auto gone = std::remove_if(names.begin(), names.end(), [&](const TChannelName& n) { return n.Name == name; });
  if (gone != names.end()) {
    names.erase(gone, names.end());
    port->Reading.SetNames(std::move(names));
    TProjectState::Touched();
  }
  namesRefusal_.clear();
  showMessages();
  fillNames(port->Reading.Names());
  // The selection stays at the same place or moves to the new last row: removing row 2 of three
  // selects row 1.
  if (TableNames->rowCount() > 0) TableNames->setCurrentCell(std::min(row, TableNames->rowCount() - 1), 0);
}

// Replaces the table's content with these names, dropping a pending row and settling a refresh
// that was put off. The selection is kept by row number, not by name, if that row still exists.
void TReadingPanel::fillNames(const std::vector<TChannelName>& names) {
  filling_ = true;
  pendingRow_ = -1;
  namesStale_ = false;
  const int current = TableNames->currentRow();
  TableNames->setRowCount(static_cast<int>(names.size()));
  for (int row = 0; row < static_cast<int>(names.size()); ++row) {
    const TChannelName& n = names[static_cast<size_t>(row)];
    TableNames->setItem(row, 0, new QTableWidgetItem(plain(n.Name)));
    auto* c = new QTableWidgetItem(QString::number(n.Channel));
    c->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TableNames->setItem(row, 1, c);
  }
  if (current >= 0 && current < TableNames->rowCount()) TableNames->setCurrentCell(current, 0);
  filling_ = false;
}

// Goes by the list and not by the port, so it also works in the constructor, before a port is
// shown.
void TReadingPanel::enableFields() {
  const bool lines = ComboFormat->currentIndex() == 1;
  for (QWidget* w : linesOnly_) w->setEnabled(lines);
}

void TReadingPanel::showMessages() {
  QStringList lines;
  for (const std::string* why : {&firstRefusal_, &namesRefusal_})
    if (!why->empty()) lines << plain(*why);
  const QString text = lines.join(QLatin1Char('\n'));
  // The same text again needs no new layout.
  if (text == LblMessage->text()) return;
  LblMessage->setText(text);
  relayout();
}

// The hint, the counters and the message stacked under the left column's
// rows; the panel as tall as they need.
void TReadingPanel::relayout() {
  // An empty label takes no room. A hint 16 pixels high at 188 puts the next label at 210; if
  // nothing follows, the panel needs 216, or MinHeight if that is more.
  int y = NotesTop;
  for (QLabel* l : {LblHint, LblCounters, LblMessage}) {
    if (l->text().isEmpty()) {
      l->hide();
      continue;
    }
    l->setGeometry(16, y, NotesWidth, l->heightForWidth(NotesWidth));
    l->show();
    y += l->height() + 6;
  }
  const int height = std::max(MinHeight, y + 6);
  if (height == this->height()) return;
  SetPanelHeight(this, height);
  // Called after the panel has its new height, and just when that height changed, so the callback
  // can rely on the new size.
  if (OnResized) OnResized();
}
