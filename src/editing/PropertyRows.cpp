/*
 * Builds the property editor's rows and carries values between their fields and the loaded
 * instrument. A row's Add makes it, gives it its readers and writers and appends it to the current
 * listing, so a listing must exist first. Fill drops old marks, unless told to keep them, and
 * calls LoadValues. An edit returns through onEditDone, is checked where the row has a check,
 * written to TEEListing::LoadedMXElement and reported by written. Reasons for refused texts share
 * one label with the row's own note, and its height decides how tall the row is.
 */
#include "editing/PropertyRows.h"

#include <algorithm>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolButton>

#include "Parser/Calculate.h"
#include "base/DebugTrace.h"
#include "editing/FieldText.h"
#include "editing/PropertyEditor.h"
#include "instruments/DrawHelpers.h"
#include "instruments/Limits.h"
#include "instruments/MXElement.h"
#include "instruments/Shape.h"
#include "link/Convert.h"
#include "project/FileHandling.h"
#include "project/FileLoad.h"

// One hook shared by all rows, called from written after a writer has returned true. It may be
// left empty.
std::function<void(TMXElementBase*)> TEEEintrag::OnWritten;

using namespace rowtext;

namespace {

// Under the fields, from the label column's end to the row's right edge.
constexpr int kNoteLeft = 140;
constexpr int kNoteTop = 29;
// 140 + 230 = 370, within the row's 380. showNote measures the wrapped text with this same width,
// so the measured and the shown height agree.
constexpr int kNoteWidth = 230;

}  // namespace

// Takes two spellings: "$" with eight hex digits in the stored order, blue before red, or anything
// QColor can parse. "$000000FF" and "#ff0000" both give red. The colour argument is changed only
// when the result is true.
bool ColourFromText(const QString& text, TColor& colour) {
  const QString t = text.trimmed();
  if (t.startsWith(QLatin1Char('$'))) {
    // The "$" and eight digits make nine characters; a short form such as "$FF" is refused rather
    // than padded.
    if (t.size() != 9) return false;
    bool ok = false;
    const TColor c = GetHexColor(ss(t), ok);
    if (ok) colour = c;
    return ok;
  }
  const QColor c(t);  // "#RRGGBB" and the names Qt knows
  // Only fully opaque colours pass, so the name "transparent", with alpha 0, is refused.
  if (!c.isValid() || c.alpha() != 255) return false;
  colour = FromQColor(c);
  return true;
}

// An empty result means the size passes, the same convention as the text checks, so this fits the
// range argument of intDone. The minimum itself is accepted.
QString InstrumentSizeCheck(int32_t size) {
  if (size >= MinInstrumentSize) return {};
  return QStringLiteral("Zu klein: mindestens %1 Pixel.").arg(MinInstrumentSize);
}

// The ground must stay pure white, because arrowButton turns exactly that colour transparent.
QImage ArrowPicture() {
  QImage img(28, 28, QImage::Format_RGB32);
  img.fill(Qt::white);
  // A right-pointing chevron over rows 5..22 and columns 12..22, thickest at
  // its point.
  const QRgb grey = qRgb(77, 77, 77);
  for (int y = 5; y <= 22; ++y) {
    // Rows below 13 count one less, which makes the shape symmetrical around two middle rows: row
    // 12 and row 15 both give 1, row 5 and row 22 both give 8.
    const int fromCentre = std::abs(y - 13) + (y > 13 ? -1 : 0);  // 0 at rows 13 and 14
    // Integer division steps the tip back from column 22: at distance 0 it is 22 with thickness 6,
    // so columns 17 to 22 are set; at distance 8 it is 22 - 10 = 12 with thickness 2, and the
    // lower bound of 12 leaves a single pixel.
    const int tip = 22 - fromCentre * 10 / 8;
    const int thickness = 6 - fromCentre * 4 / 8;
    for (int x = std::max(12, tip - thickness + 1); x <= tip; ++x) img.setPixel(x, y, grey);
  }
  return img;
}

// baseHeight_ is the height the row returns to when its note goes; showNote never makes the row
// lower than this.
TEEEintrag::TEEEintrag(int height) : baseHeight_(height) { resize(380, height); }

// Does nothing for rows without a value, such as the title, the line and the description.
void TEEEintrag::LoadValues(TMXElementBase*) {}

// Show fills without keepRefused: the marks belong to what was shown before and go first. Refresh
// and Esc pass true, so a text the user is still correcting survives while the other fields are
// reloaded.
void TEEEintrag::Fill(TMXElementBase* element, bool keepRefused) {
  if (!keepRefused) unmarkAll();
  std::vector<std::pair<QLineEdit*, QString>> refused;
  // The refused texts are saved before LoadValues overwrites them and put back after it. setText
  // does not raise textEdited, so putting them back leaves their marks alone.
  for (const TMark& m : marks_) refused.emplace_back(m.Field, m.Field->text());
  LoadValues(element);
  for (const auto& [field, text] : refused) field->setText(text);
}

// Empty when the field holds no refused text.
QString TEEEintrag::Refusal(const QLineEdit* field) const {
  for (const TMark& m : marks_)
    if (m.Field == field) return m.Why;
  return {};
}

// The pointer leads into marks_ and is good only until the next mark is added or erased; look it
// up again after either.
TEEEintrag::TMark* TEEEintrag::markOf(const QLineEdit* field) {
  for (TMark& m : marks_)
    if (m.Field == field) return &m;
  return nullptr;
}

// True means the text passed and the caller may convert and write it. False leaves the text in the
// field, marked and with its reason in the note and the tool tip.
bool TEEEintrag::checkField(QLineEdit* field, const TTextCheck& check) {
  const QString why = check(field->text());
  TMark* mark = markOf(field);
  if (why.isEmpty()) {
    if (mark) unmark(field);
    return true;
  }
  if (!mark) {
    // A red ground 2 pixels wider than the field on each side, under it (a
    // style sheet on the field would lose the editor's font when removed).
    auto* frame = new QWidget(this);
    // A field at 140, 7 with a width of 90 gets a frame at 138, 5 with a width of 94.
    frame->setGeometry(field->geometry().adjusted(-2, -2, 2, 2));
    frame->setAutoFillBackground(true);
    QPalette pal = frame->palette();
    pal.setColor(QPalette::Window, ToQColor(SourceErrorText));
    frame->setPalette(pal);
    // A new child widget lies on top of its siblings, so without this the frame would cover the
    // field. It also needs show, as children added to a visible parent start hidden.
    frame->stackUnder(field);
    frame->show();
    // The mark keeps its own copy of the check, which is asked again at each keystroke after this
    // call has returned.
    marks_.push_back({field, frame, why, check});
    // Once the text typed in is good, the mark goes at once.
    connect(field, &QLineEdit::textEdited, frame, [this, field](const QString& text) {
      // Looked up anew each time: marks_ may have moved its entries since, and the mark may
      // already be gone while its frame still waits to be deleted. The frame is the connection's
      // context, so the connection ends with it.
      TMark* m = markOf(field);
      if (!m) return;
      const QString now = m->Check(text);
      if (now.isEmpty()) {
        unmark(field);
      } else if (now != m->Why) {
        m->Why = now;
        field->setToolTip(now);
        showNote();
      }
    });
    // Lets eventFilter see Esc in this field. Qt keeps one entry per filter object, so refusing
    // the same field again later does not make it run twice.
    field->installEventFilter(this);
  } else {
    // The frame, the connection and the check are already in place; only the reason can differ.
    mark->Why = why;
  }
  field->setToolTip(why);
  // After Enter the focus stays: the refused text is selected for typing over.
  if (field->hasFocus()) field->selectAll();
  showNote();
  return false;
}

// Removes the mark, not the text; the caller decides what the field shows next.
void TEEEintrag::unmark(QLineEdit* field) {
  for (auto it = marks_.begin(); it != marks_.end(); ++it) {
    if (it->Field != field) continue;
    // Later: this may run in the frame's own slot, as text is typed.
    it->Frame->hide();
    it->Frame->deleteLater();
    field->setToolTip(QString());
    // Erased before showNote, so that the reason is no longer listed. The iterator is invalid from
    // here on, hence the return inside the loop.
    marks_.erase(it);
    showNote();
    return;
  }
}

// Goes from the back, so each erase moves no other entry.
void TEEEintrag::unmarkAll() {
  while (!marks_.empty()) unmark(marks_.back().Field);
}

bool TEEEintrag::eventFilter(QObject* watched, QEvent* event) {
  // Esc in a field holding a refused text brings back the stored value.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    // Esc in a field without a mark, or with no instrument loaded, is passed on as usual.
    if (field && markOf(field) && TEEListing::LoadedMXElement) {
      // The mark must go before Fill: with keepRefused set, Fill would otherwise put this very
      // text back. Refused texts in the row's other fields are kept.
      unmark(field);
      Fill(TEEListing::LoadedMXElement, true);
      field->selectAll();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Made on first need, so a row that never has anything to say carries no label. It starts hidden
// and with no height.
QLabel* TEEEintrag::noteLabel() {
  if (!NoteLabel) {
    NoteLabel = new QLabel(this);
    // Notes can quote what the user typed; as plain text, a "<" in them is not taken for markup.
    NoteLabel->setTextFormat(Qt::PlainText);
    NoteLabel->setWordWrap(true);
    NoteLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont small = NoteLabel->font();
    small.setPixelSize(11);
    NoteLabel->setFont(small);
    QPalette red = NoteLabel->palette();
    red.setColor(QPalette::WindowText, ToQColor(SourceErrorText));
    NoteLabel->setPalette(red);
    NoteLabel->setGeometry(kNoteLeft, kNoteTop, kNoteWidth, 0);
    NoteLabel->hide();
  }
  return NoteLabel;
}

// The row's own note is held apart from the reasons in marks_, so either can change without losing
// the other. An empty text removes it.
void TEEEintrag::setNote(const QString& text) {
  note_ = text;
  showNote();
}

// Rebuilds the whole label from marks_ and note_, so it has to be called after every change to
// either.
void TEEEintrag::showNote() {
  // In the order of the fields, whichever was refused first.
  std::vector<const TMark*> marks;
  for (const TMark& m : marks_) marks.push_back(&m);
  // Sorts pointers and leaves marks_ in its own order. Comparing x is enough, as a row's fields
  // stand side by side.
  std::sort(marks.begin(), marks.end(), [](const TMark* a, const TMark* b) { return a->Field->x() < b->Field->x(); });
  QStringList lines;
  for (const TMark* m : marks) lines << m->Why;
  if (!note_.isEmpty()) lines << note_;
  const QString text = lines.join(QLatin1Char('\n'));
  // Avoids making a label only to leave it empty.
  if (text.isEmpty() && !NoteLabel) return;
  QLabel* note = noteLabel();
  note->setText(text);
  note->setToolTip(text);
  note->setVisible(!text.isEmpty());
  const int h = text.isEmpty() ? 0 : note->heightForWidth(kNoteWidth);
  note->resize(kNoteWidth, h);
  // The note starts at 29 and gets 3 pixels below it: a wrapped height of 28 asks for 29 + 28 + 3
  // = 60. A taller base height wins.
  const int height = text.isEmpty() ? baseHeight_ : std::max(baseHeight_, kNoteTop + h + 3);
  // The resize comes first because RowResized stacks the rows by their current heights. For a row
  // not yet in a listing, RowResized finds no match and moves nothing.
  if (height != this->height()) {
    resize(width(), height);
    TEEListing::RowResized(this);
  }
}

// Checks, writes, then shows what the instrument holds now, which need not be the number typed.
// The result tells whether the writer took the value; the caller hands it to written.
bool TEEEintrag::intDone(QLineEdit* field, const TReadMethod<int32_t>& read, const TWriteMethod<int32_t>& write,
                         const std::function<QString(int32_t)>& range) {
  // The range is captured by copy because checkField may keep this check in a mark beyond this
  // call; a reference would dangle.
  const bool passes = checkField(field, [range](const QString& text) {
    const QString why = intProblem(text);
    // The range is asked only once the text is known to be a whole number; with no range given,
    // each such number passes.
    if (!why.isEmpty() || !range) return why;
    bool ok = false;
    return range(GetInt(ss(text), ok));
  });
  if (!passes) return false;
  bool ok = false;
  const bool wrote = write(loaded(), GetInt(ss(field->text()), ok));
  int32_t back = 0;
  if (read(loaded(), back)) field->setText(intText(back));
  field->setModified(false);
  return wrote;
}

// Same steps as intDone, with the number format as the only check.
bool TEEEintrag::realDone(QLineEdit* field, const TReadMethod<double>& read, const TWriteMethod<double>& write) {
  if (!checkField(field, realProblem)) return false;
  bool ok = false;
  const bool wrote = write(loaded(), GetReal(ss(field->text()), ok));
  double back = 0;
  if (read(loaded(), back)) field->setText(realText(back));
  field->setModified(false);
  return wrote;
}

// Made anew for each call, so an edit goes to the instrument loaded at that moment and not to one
// seen when the row was built.
TFLItem TEEEintrag::loaded() { return TFLItem(TEEListing::LoadedMXElement); }

// The one place that calls OnWritten. Handlers call it last, when the field and its note already
// show the new state.
void TEEEintrag::written(bool wrote) {
  if (wrote && OnWritten && TEEListing::LoadedMXElement) OnWritten(TEEListing::LoadedMXElement);
}

// Children of the row, like the fields from edit, so they are destroyed with it. Plain text keeps
// a caption from being read as markup.
QLabel* TEEEintrag::label(const QString& text, int x, int y, int w, int h) {
  auto* l = new QLabel(text, this);
  l->setTextFormat(Qt::PlainText);
  l->setGeometry(x, y, w, h);
  return l;
}

QLineEdit* TEEEintrag::edit(int x, int y, int w, int h) {
  auto* e = new QLineEdit(this);
  e->setGeometry(x, y, w, h);
  return e;
}

// Setting a text from code leaves the field unmodified, so only typing leads to done.
void TEEEintrag::onEditDone(QLineEdit* e, std::function<void()> done) {
  // Enter and losing the focus both end an edit; a field left unchanged
  // writes nothing.
  connect(e, &QLineEdit::editingFinished, this, [e, done] {
    if (e->isModified()) {
      // Cleared before done runs: Enter and the later loss of focus each raise the signal, and the
      // second must find nothing to do. A refused text is therefore not checked again until it is
      // typed in.
      e->setModified(false);
      done();
    }
  });
}

TEEETitel* TEEETitel::Add(const QString& title) {
  auto row = std::make_unique<TEEETitel>();
  row->Text1Label = row->label(title, 10, 10, 200);
  QFont f = row->Text1Label->font();
  f.setBold(true);
  row->Text1Label->setFont(f);
  return TEEListing::Append(std::move(row));
}

// The row is as high as its line, a single pixel, so it adds just that to the listing.
TEEELinie::TEEELinie() : TEEEintrag(1) {
  Line = new TShape(this);
  Line->setGeometry(10, 0, 350, 1);
  Line->setBrushColor(0xC0C0C0);
  Line->setPenColor(0xC0C0C0);
}
TEEELinie* TEEELinie::Add() { return TEEListing::Append(std::make_unique<TEEELinie>()); }

TEEEZeichenfeld::TEEEZeichenfeld() {
  Text1Label = label(QString(), 10, 10, 130);
  Input1Edit = edit(140, 7, 220);
  // No check here: whatever text is typed goes to the writer, an empty one included.
  onEditDone(Input1Edit, [this] { written(StringWrite(loaded(), ss(Input1Edit->text()))); });
}
TEEEZeichenfeld* TEEEZeichenfeld::Add(const QString& caption, TReadMethod<std::string> r, TWriteMethod<std::string> w) {
  auto row = std::make_unique<TEEEZeichenfeld>();
  row->Init(caption);
  row->StringRead = std::move(r);
  row->StringWrite = std::move(w);
  return TEEListing::Append(std::move(row));
}
void TEEEZeichenfeld::Init(const QString& caption) { Text1Label->setText(caption); }
// Ends unmodified, so moving the focus through a freshly filled field writes nothing.
void TEEEZeichenfeld::LoadValues(TMXElementBase* e) {
  std::string v;
  if (StringRead(TFLItem(e), v)) Input1Edit->setText(qs(v));
  Input1Edit->setModified(false);
}

TEEEZeichenUAuswahl::TEEEZeichenUAuswahl() {
  Text1Label = label(QString(), 10, 10, 130);
  Input1Edit = edit(140, 7, 150);
  CheckBox1 = new QCheckBox(this);
  CheckBox1->setGeometry(300, 9, 60, 20);
  // The source is written first, since UpdateSourceError reads it back from the instrument instead
  // of taking the field's text.
  onEditDone(Input1Edit, [this] {
    const bool wrote = StringWrite(loaded(), ss(Input1Edit->text()));
    UpdateSourceError(TEEListing::LoadedMXElement);
    written(wrote);
  });
  // clicked and not toggled, so that setChecked in LoadValues does not write the value back.
  connect(CheckBox1, &QCheckBox::clicked, this, [this](bool on) { written(BoolWrite(loaded(), on)); });
}
// Compiled here only to check it: the instrument compiles its source when
// run mode starts.
void TEEEZeichenUAuswahl::UpdateSourceError(TMXElementBase* e) {
  // ErrorLabel is set by markAsSignalRow alone, so it decides whether a row's source is compiled
  // at all; a row made by TEEEZeichenUAuswahl::Add skips the check.
  if (!ErrorLabel || !e) return;
  std::string source, message;
  int32_t position = 0;
  // An empty field is no error the user made: a new instrument starts so.
  if (!StringRead(TFLItem(e), source) || CheckSource(source, e->SourceType, message, position) || message.empty()) {
    // Reached when there is no source to read, when it compiles, or when it fails without a
    // message; in each case an older error is removed.
    setNote(QString());
    return;
  }
  setNote(QStringLiteral("Fehler an Stelle %1: %2").arg(position).arg(qs(message)));
}
// Must run before the row is first filled or edited, because LoadValues and the handlers call
// these functions without testing them.
void TEEEZeichenUAuswahl::bind(TReadMethod<std::string> sr, TWriteMethod<std::string> sw, TReadMethod<bool> br,
                               TWriteMethod<bool> bw) {
  StringRead = std::move(sr);
  StringWrite = std::move(sw);
  BoolRead = std::move(br);
  BoolWrite = std::move(bw);
}
TEEEZeichenUAuswahl* TEEEZeichenUAuswahl::Add(const QString& caption, const QString& checkCaption,
                                              TReadMethod<std::string> sr, TWriteMethod<std::string> sw,
                                              TReadMethod<bool> br, TWriteMethod<bool> bw) {
  auto row = std::make_unique<TEEEZeichenUAuswahl>();
  row->Text1Label->setText(caption);
  row->CheckBox1->setText(checkCaption);
  row->bind(std::move(sr), std::move(sw), std::move(br), std::move(bw));
  return TEEListing::Append(std::move(row));
}
void TEEEZeichenUAuswahl::LoadValues(TMXElementBase* e) {
  std::string text;
  if (StringRead(TFLItem(e), text)) Input1Edit->setText(qs(text));
  Input1Edit->setModified(false);
  bool on = false;
  if (BoolRead(TFLItem(e), on)) CheckBox1->setChecked(on);
  // Comes last and for each fill, so an error shown for one instrument does not stay for the next.
  UpdateSourceError(e);
}

namespace {
// Turns a source row into a signal row: fixed check box caption, a sign before the field, a tinted
// ground and an error label. The two Adds below differ in caption, sign and sign position.
void markAsSignalRow(TEEEZeichenUAuswahl* row, const QString& caption, const QString& sign, int signX, int signW) {
  row->Text1Label->setText(caption);
  row->CheckBox1->setText(QStringLiteral("Zeigen"));
  row->Text2Label = new QLabel(sign, row);
  // The sign is set for a narrower font than ours: it gets its whole width
  // and stays clear of the field that starts at 140.
  const int needed = row->Text2Label->fontMetrics().horizontalAdvance(sign) + 1;
  // With signX 128 and signW 8, a sign needing 12 pixels gets a width of 12 and moves left to 139
  // - 12 = 127, so it ends at 139. If 8 are enough, it stays at 128.
  const int width = std::max(signW, needed);
  row->Text2Label->setGeometry(std::min(signX, 139 - width), 10, width, 20);
  row->setAutoFillBackground(true);
  QPalette pal = row->palette();
  // Blue first again: red DC, green ED, blue FE, a pale blue. It is painted only because
  // autoFillBackground is on.
  pal.setColor(QPalette::Window, ToQColor(0x00FEEDDC));
  row->setPalette(pal);
  // Under the field: why its source does not compile, if it does not.
  row->ErrorLabel = row->noteLabel();
}
}  // namespace

TEEEEingangUAuswahl* TEEEEingangUAuswahl::Add(TReadMethod<std::string> sr, TWriteMethod<std::string> sw,
                                              TReadMethod<bool> br, TWriteMethod<bool> bw) {
  auto row = std::make_unique<TEEEEingangUAuswahl>();
  markAsSignalRow(row.get(), QStringLiteral("Eingang"), QStringLiteral("="), 128, 8);
  row->bind(std::move(sr), std::move(sw), std::move(br), std::move(bw));
  return TEEListing::Append(std::move(row));
}

TEEEAusgangUAuswahl* TEEEAusgangUAuswahl::Add(TReadMethod<std::string> sr, TWriteMethod<std::string> sw,
                                              TReadMethod<bool> br, TWriteMethod<bool> bw) {
  auto row = std::make_unique<TEEEAusgangUAuswahl>();
  markAsSignalRow(row.get(), QStringLiteral("Signalausgang"), QStringLiteral("=>"), 118, 12);
  row->bind(std::move(sr), std::move(sw), std::move(br), std::move(bw));
  return TEEListing::Append(std::move(row));
}

// A signal input without a check box; its source is written as typed and not compiled here.
TEEEEingang::TEEEEingang() {
  Text1Label = label(QStringLiteral("Signaleingang"), 10, 10, 130);
  Text2Label = label(QStringLiteral("="), 128, 10, 8);
  Input1Edit = edit(140, 7, 220);
  onEditDone(Input1Edit, [this] { written(SourceWrite(loaded(), ss(Input1Edit->text()))); });
}
TEEEEingang* TEEEEingang::Add(TReadMethod<std::string> r, TWriteMethod<std::string> w) {
  auto row = std::make_unique<TEEEEingang>();
  row->SourceRead = std::move(r);
  row->SourceWrite = std::move(w);
  return TEEListing::Append(std::move(row));
}
void TEEEEingang::LoadValues(TMXElementBase* e) {
  std::string v;
  if (SourceRead(TFLItem(e), v)) Input1Edit->setText(qs(v));
  Input1Edit->setModified(false);
}

// The layout shared by the integer and the real pair: one caption, then two fields with short
// labels. The second field ends at 310 + 50 = 360, as the 220 wide single fields do.
TEEEPaarFeld::TEEEPaarFeld() {
  Text0Label = label(QString(), 10, 10, 130);
  Text1Label = label(QString(), 145, 10, 50);
  Input1Edit = edit(195, 7, 50);
  Text2Label = label(QString(), 260, 10, 50);
  Input2Edit = edit(310, 7, 50);
}
void TEEEPaarFeld::Init(const QString& caption, const QString& first, const QString& second) {
  Text0Label->setText(caption);
  Text1Label->setText(first);
  Text2Label->setText(second);
}

TEEEIntPaar::TEEEIntPaar() {
  // Only the edit that was done is converted; a taken text shows what the
  // instrument made of it (a size beyond the limit).
  onEditDone(Input1Edit, [this] { written(intDone(Input1Edit, Int1Read, Int1Write, Int1Check)); });
  // The handlers read Int1Check and Int2Check when an edit ends, so a check set on the row that
  // Add returned still takes effect. Add leaves both empty.
  onEditDone(Input2Edit, [this] { written(intDone(Input2Edit, Int2Read, Int2Write, Int2Check)); });
}
TEEEIntPaar* TEEEIntPaar::Add(const QString& caption, const QString& first, const QString& second,
                              TReadMethod<int32_t> r1, TWriteMethod<int32_t> w1, TReadMethod<int32_t> r2,
                              TWriteMethod<int32_t> w2) {
  auto row = std::make_unique<TEEEIntPaar>();
  row->Init(caption, first, second);
  row->Int1Read = std::move(r1);
  row->Int1Write = std::move(w1);
  row->Int2Read = std::move(r2);
  row->Int2Write = std::move(w2);
  return TEEListing::Append(std::move(row));
}
// One variable serves both reads, since it is shown only when its own reader has returned true.
void TEEEIntPaar::LoadValues(TMXElementBase* e) {
  int32_t v = 0;
  if (Int1Read(TFLItem(e), v)) Input1Edit->setText(intText(v));
  if (Int2Read(TFLItem(e), v)) Input2Edit->setText(intText(v));
  Input1Edit->setModified(false);
  Input2Edit->setModified(false);
}

// Each field is written on its own; a refused text in one does not hold up the other.
TEEERealPaar::TEEERealPaar() {
  onEditDone(Input1Edit, [this] { written(realDone(Input1Edit, Real1Read, Real1Write)); });
  onEditDone(Input2Edit, [this] { written(realDone(Input2Edit, Real2Read, Real2Write)); });
}
TEEERealPaar* TEEERealPaar::Add(const QString& caption, const QString& first, const QString& second,
                                TReadMethod<double> r1, TWriteMethod<double> w1, TReadMethod<double> r2,
                                TWriteMethod<double> w2) {
  auto row = std::make_unique<TEEERealPaar>();
  row->Init(caption, first, second);
  row->Real1Read = std::move(r1);
  row->Real1Write = std::move(w1);
  row->Real2Read = std::move(r2);
  row->Real2Write = std::move(w2);
  return TEEListing::Append(std::move(row));
}
void TEEERealPaar::LoadValues(TMXElementBase* e) {
  double v = 0;
  if (Real1Read(TFLItem(e), v)) Input1Edit->setText(realText(v));
  if (Real2Read(TFLItem(e), v)) Input2Edit->setText(realText(v));
  Input1Edit->setModified(false);
  Input2Edit->setModified(false);
}

// The layout shared by the single integer and real fields; the subclasses add the conversion.
TEEEEinfachFeld::TEEEEinfachFeld() {
  Text1Label = label(QString(), 10, 10, 130);
  Input1Edit = edit(140, 7, 90);
}
void TEEEEinfachFeld::Init(const QString& caption) { Text1Label->setText(caption); }

TEEEIntFeld::TEEEIntFeld() {
  // Digits only: a sign or a letter is refused.
  onEditDone(Input1Edit, [this] { written(intDone(Input1Edit, IntRead, IntWrite)); });
}
TEEEIntFeld* TEEEIntFeld::Add(const QString& caption, TReadMethod<int32_t> r, TWriteMethod<int32_t> w) {
  auto row = std::make_unique<TEEEIntFeld>();
  row->Init(caption);
  row->IntRead = std::move(r);
  row->IntWrite = std::move(w);
  return TEEListing::Append(std::move(row));
}
void TEEEIntFeld::LoadValues(TMXElementBase* e) {
  int32_t v = 0;
  if (IntRead(TFLItem(e), v)) Input1Edit->setText(intText(v));
  Input1Edit->setModified(false);
}

// The field shows the number read back after the write, in the form realText gives it.
TEEERealFeld::TEEERealFeld() {
  onEditDone(Input1Edit, [this] { written(realDone(Input1Edit, RealRead, RealWrite)); });
}
TEEERealFeld* TEEERealFeld::Add(const QString& caption, TReadMethod<double> r, TWriteMethod<double> w) {
  auto row = std::make_unique<TEEERealFeld>();
  row->Init(caption);
  row->RealRead = std::move(r);
  row->RealWrite = std::move(w);
  return TEEListing::Append(std::move(row));
}
void TEEERealFeld::LoadValues(TMXElementBase* e) {
  double v = 0;
  if (RealRead(TFLItem(e), v)) Input1Edit->setText(realText(v));
  Input1Edit->setModified(false);
}

// Two properties in one row, each with its own caption; the pair rows put one caption before both
// fields instead.
TEEEDoppelFeld::TEEEDoppelFeld() {
  Text1Label = label(QString(), 10, 10, 130);
  Input1Edit = edit(140, 7, 50);
  Text2Label = label(QString(), 200, 10, 110);
  Input2Edit = edit(310, 7, 50);
}
void TEEEDoppelFeld::Init(const QString& first, const QString& second) {
  Text1Label->setText(first);
  Text2Label->setText(second);
}

TEEEIntDoppel::TEEEIntDoppel() {
  // Either edit done converts both; each is written when it passes.
  auto done = [this] {
    // Both results are taken before they are combined. Written as one || expression, a successful
    // first write would skip the second field.
    const bool first = intDone(Input1Edit, Int1Read, Int1Write);
    const bool second = intDone(Input2Edit, Int2Read, Int2Write);
    // One report covers both writes, so OnWritten runs at most once for an edit.
    written(first || second);
  };
  onEditDone(Input1Edit, done);
  onEditDone(Input2Edit, done);
}
TEEEIntDoppel* TEEEIntDoppel::Add(const QString& first, const QString& second, TReadMethod<int32_t> r1,
                                  TWriteMethod<int32_t> w1, TReadMethod<int32_t> r2, TWriteMethod<int32_t> w2) {
  auto row = std::make_unique<TEEEIntDoppel>();
  row->Init(first, second);
  row->Int1Read = std::move(r1);
  row->Int1Write = std::move(w1);
  row->Int2Read = std::move(r2);
  row->Int2Write = std::move(w2);
  return TEEListing::Append(std::move(row));
}
// Both fields end unmodified, so neither starts the shared handler until the user types.
void TEEEIntDoppel::LoadValues(TMXElementBase* e) {
  int32_t v = 0;
  if (Int1Read(TFLItem(e), v)) Input1Edit->setText(intText(v));
  if (Int2Read(TFLItem(e), v)) Input2Edit->setText(intText(v));
  Input1Edit->setModified(false);
  Input2Edit->setModified(false);
}

TEEERealDoppel::TEEERealDoppel() {
  // As in TEEEIntDoppel, either field converts both, and a refused one does not keep the other
  // from being written.
  auto done = [this] {
    const bool first = realDone(Input1Edit, Real1Read, Real1Write);
    const bool second = realDone(Input2Edit, Real2Read, Real2Write);
    written(first || second);
  };
  onEditDone(Input1Edit, done);
  onEditDone(Input2Edit, done);
}
TEEERealDoppel* TEEERealDoppel::Add(const QString& first, const QString& second, TReadMethod<double> r1,
                                    TWriteMethod<double> w1, TReadMethod<double> r2, TWriteMethod<double> w2) {
  auto row = std::make_unique<TEEERealDoppel>();
  row->Init(first, second);
  row->Real1Read = std::move(r1);
  row->Real1Write = std::move(w1);
  row->Real2Read = std::move(r2);
  row->Real2Write = std::move(w2);
  return TEEListing::Append(std::move(row));
}
// A reader that returns false leaves its field's text as it was, while the other field is still
// filled.
void TEEERealDoppel::LoadValues(TMXElementBase* e) {
  double v = 0;
  if (Real1Read(TFLItem(e), v)) Input1Edit->setText(realText(v));
  if (Real2Read(TFLItem(e), v)) Input2Edit->setText(realText(v));
  Input1Edit->setModified(false);
  Input2Edit->setModified(false);
}
