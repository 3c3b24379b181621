/*
 * Takes a line of text from the user and hands it to the output channel as an 'S' instruction.
 * Enter in the field and a click on the button both end in ButtonClick, which drops an empty text,
 * refuses one holding a ";" with a note on the panel, and passes the rest to SendOnOutput. Label
 * switches and frame measures meet in PanelResize, which places the child widgets from the current
 * size, FrameWidth and Lbl1Height. FLInit has to run before the first instrument is built, because
 * the constructor copies the pointer it sets.
 */
#include "instruments/StringSend.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include "editing/PropertyEditor.h"
#include "instruments/DrawHelpers.h"
#include "instruments/Limits.h"
#include "instruments/Pictures.h"
#include "instruments/Shape.h"
#include "project/FileLoad.h"

// Null until FLInit has run.
TFLSet* TMXStringSend::FLSetStringSend = nullptr;

namespace {
// Beyond four times its own 120 pixels the picture gains nothing: a huge
// button shows it at that size, centred, instead of resampling millions of
// pixels.
constexpr int kMaxPictureSide = 480;

// The picture scaled to a button side, made once per side: a panel of many
// senders of one size, and every step of loading one, reuse it.

QPixmap sendPicture(int side) {
  // Limited before the lookup, so that sides of 600 and 900 share the one entry for 480.
  side = std::min(side, kMaxPictureSide);
  static QHash<int, QPixmap> scaled;
  if (auto it = scaled.constFind(side); it != scaled.constEnd()) return *it;
  // Clearing leaves the buttons' pictures intact: a QPixmap handed out shares its data and keeps
  // it alive. With the check before the insert, the table holds at most 16 sizes.
  if (scaled.size() >= 16) scaled.clear();  // a few sizes are in use; never grow without bound
  static const QImage raw = NamedPicture(QStringLiteral("ausgang4"));
  return scaled.insert(side, ScaledPicture(raw, side)).value();
}
}  // namespace

void TSendEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Calling an empty std::function would throw, so a field without a handler just swallows the
    // key.
    if (OnEnter) OnEnter();
    event->accept();  // swallowed: no beep, nothing in the field
    return;
  }
  QLineEdit::keyPressEvent(event);
}

// Paints the whole field whatever the area. The colours come from the palette, where
// SetColEditBckgrnd and SetFont put them.
void TSendEdit::PaintOn(QPainter& p, const QRect&) const {
  p.fillRect(rect(), palette().color(QPalette::Base));
  p.setPen(palette().color(QPalette::Text));
  p.setFont(font());
  // This rectangle hides the method text(), hence this->text() below.
  const QRect text = rect().adjusted(3, 0, -3, 0);
  p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, this->text());
}

TMXStringSend::TMXStringSend(QWidget* owner) : TMXFramedElement(owner, 0xFFFFFF) {
  MXControlType = 6;
  Description = "MXStringSend";
  SourceType = stOutputChannel;
  MXFileLoadSet = FLSetStringSend;
  resize(200, 50);

  // Created first, so that the field and the button, as later siblings, are stacked above the
  // strip.
  EditFrame = new TShape(this);
  EditFrame->setBrushColor(0x707070);
  EditFrame->setPenColor(0x707070);
  EditFrame->setGeometry(6, 6, width() - 12, height() - 12);

  Button1 = new TPressButton(this);
  // Focus by Tab alone: a click on the button leaves the cursor in the field, and the user can
  // type on.
  Button1->setFocusPolicy(Qt::TabFocus);
  connect(Button1, &QPushButton::clicked, this, [this] { ButtonClick(); });

  Edit1 = new TSendEdit(this);
  Edit1->setFrame(false);
  Edit1->OnEnter = [this] { ButtonClick(); };

  Label1 = new TTextLabel(this, Qt::AlignLeft | Qt::AlignVCenter);
  Label1->hide();

  // Needs the four children above, and replaces the strip's first geometry with one based on
  // FrameWidth.
  PanelResize();
  CreateEditOwner();
  HasScreenUpdate = false;
}

TMXStringSend* TMXStringSend::ElemCreate() { return CreateOnPanel<TMXStringSend>(); }

// At 200 x 50 with frame width 6 and no label, the strip is 188 x 38 at (6, 6), the field 149 x 36
// at (7, 7) and the button 40 x 40 at (155, 5). A label 16 high moves the strip down to 27 and
// leaves it 17 high, so the button shrinks to 19. The limits at 0 keep sizes from going negative
// when the frame takes up the whole instrument.
void TMXStringSend::PanelResize() {
  const int fw = FrameWidth;
  const int w = width(), h = height();
  const int lh = Lbl1Height;
  Label1->setGeometry(fw + 6, fw + 3, std::max(w - 2 * fw - 6, 0), lh);
  const int frameTop = lh > 0 ? fw + lh + 5 : fw;
  const int frameHeight = std::max(lh > 0 ? h - (fw + lh + 5) - fw : h - 2 * fw, 0);
  const int frameWidth = std::max(w - 2 * fw, 0);
  EditFrame->setGeometry(fw, frameTop, frameWidth, frameHeight);
  const int editWidth = std::max(frameWidth - frameHeight - 1, 0);
  Edit1->setGeometry(fw + 1, frameTop + 1, editWidth, std::max(frameHeight - 2, 0));
  // A square standing one pixel out of the strip's right end.
  const int side = frameHeight + 2;
  Button1->setGeometry(editWidth + fw, frameTop - 1, side, side);
  const int picture = std::max(side - 4, 1);
  // A resize that leaves the side alone keeps the icon. The null test covers the first call, when
  // the button's preset icon size could happen to match.
  if (Button1->iconSize() != QSize(picture, picture) || Button1->icon().isNull()) {
    Button1->setIcon(sendPicture(picture));
    Button1->setIconSize(QSize(picture, picture));
  }
}

void TMXStringSend::ButtonClick() {
  // Started before the text is looked at, so an empty or refused text shows the bar too.
  Anim = new TAnim(this, width(), 6);
  const QString text = Edit1->text();
  if (text.isEmpty()) return;
  // A ";" ends the instruction: what follows it would reach the device as a
  // command of its own ("Hallo;#5F9;" would set channel 5).
  if (text.contains(QLatin1Char(';'))) {
    ShowNote(QStringLiteral("Nicht gesendet: Ein „;“ beendet einen Befehl und darf im Text nicht vorkommen."));
    return;
  }
  HideNote();
  // The text goes out as UTF-8 and stays in the field, ready to be sent again.
  SendOnOutput('S', text.toStdString());
}

// Under the instrument, on the panel rather than inside it, so that a small
// instrument still shows the whole sentence; it goes after a while.
bool ShowNoteBelow(QWidget* owner, QPointer<QLabel>& note, const QString& text) {
  QWidget* panel = owner->parentWidget() ? owner->parentWidget() : owner;
  // The QPointer turns null when the panel deletes the label, and a new one is then made.
  const bool made = !note;
  if (made) {
    note = new QLabel(panel);
    note->setTextFormat(Qt::PlainText);
    note->setAutoFillBackground(true);
    note->setMargin(3);
    note->setFrameShape(QFrame::Box);
    QPalette pal = note->palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xD6));
    pal.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x00));
    note->setPalette(pal);
  }
  note->setText(text);
  note->adjustSize();
  // Placed anew on each call, as the instrument may have moved or grown: at (10, 20) and 50 high,
  // its note stands at (10, 72).
  note->move(panel == owner ? QPoint(0, owner->height() + 2)
                            : QPoint(owner->x(), owner->y() + owner->height() + 2));
  note->show();
  note->raise();
  // A copy, because `note` refers to the caller's member, which may be gone when the timer fires.
  // With the label as context, the call is dropped if the label dies first.
  const QPointer<QLabel> shown = note;
  QTimer::singleShot(8000, note, [shown] {
    if (shown) shown->hide();
  });
  return made;
}

// The sender's note also goes when the text is changed, or with the
// instrument.
void TMXStringSend::ShowNote(const QString& text) {
  // Connected only when the label was just made; otherwise repeated refusals would pile up
  // connections.
  if (ShowNoteBelow(this, Note, text)) connect(Edit1, &QLineEdit::textEdited, this, [this] { HideNote(); });
}

void TMXStringSend::HideNote() {
  if (Note) Note->hide();
}

// The note belongs to the panel and would outlive the instrument. If the panel deleted it first,
// the pointer is null and the delete does nothing.
TMXStringSend::~TMXStringSend() { delete Note; }

// Name "Pumpe" and source "#5" give "Pumpe => #5" with both switches on. Either switch reserves
// the label's height, even when its text is empty.
void TMXStringSend::DenomUpdate() {
  std::string text;
  if (ShowName && !MXCDenom.empty()) text = MXCDenom + " ";
  if (ShowSource && !MXCSource.empty()) text += "=> " + MXCSource;
  Label1->setText(QString::fromStdString(text));
  if (ShowName || ShowSource) {
    Lbl1Height = LabelHeight(Label1->font());
    Label1->show();
  } else {
    Lbl1Height = 0;
    Label1->hide();
  }
  // Comes last because it reads Lbl1Height.
  PanelResize();
}

void TMXStringSend::SetColBckgrnd(TColor c) {
  Background.Brush = c;
  update();
  EditUpdate();
}

void TMXStringSend::SetColEditBckgrnd(TColor c) {
  EditColor = c;
  // Starts from the field's present palette, so the text colour set by SetFont survives; SetFont
  // keeps the ground in the same way.
  QPalette pal = Edit1->palette();
  pal.setColor(QPalette::Base, ToQColor(c, QApplication::palette().color(QPalette::Base)));
  Edit1->setPalette(pal);
  EditUpdate();
}

void TMXStringSend::SetFont(const TMXFont& f) {
  // Stored as limited by ClampFont, so GetFont may return something other than what was set. The
  // label's font is left alone.
  Font = ClampFont(f);
  Edit1->setFont(ToQFont(Font));
  QPalette pal = Edit1->palette();
  pal.setColor(QPalette::Text, ToQColor(Font.Color, QApplication::palette().color(QPalette::Text)));
  Edit1->setPalette(pal);
  EditUpdate();
}

void TMXStringSend::SetShowSource(bool v) {
  ShowSource = v;
  DenomUpdate();
  EditUpdate();
}

void TMXStringSend::SetShowName(bool v) {
  ShowName = v;
  DenomUpdate();
  EditUpdate();
}

void TMXStringSend::FLInit() {
  using K = TMXStringSend;
  FLSetStringSend = TFLSet::Create("MXSTRINGSEND", &K::ElemCreate);
  FLSetStringSend->Add(TFLEString("denom", &K::GetDenom, &K::SetDenom, ""))
      .Add(TFLEString("source", &K::GetSource, &K::SetSource, ""))
      .Add(TFLEBool("showName", &K::GetShowName, &K::SetShowName, false))
      .Add(TFLEBool("showSource", &K::GetShowSource, &K::SetShowSource, false))
      .Add(TFLEIntXY("position", &K::GetLeft, &K::SetLeft, &K::GetTop, &K::SetTop, TIntXY{0, 0}))
      .Add(TFLEIntXY("size", &K::GetWidth, &K::SetWidth, &K::GetHeight, &K::SetHeight, TIntXY{200, 50}))
      .Add(TFLEFont("font", &K::GetFont, &K::SetFont, TMXFont{}))
      .Add(TFLEColor("bckGndColor", &K::GetColBckgrnd, &K::SetColBckgrnd, TColor{0x00FFFFFF}))
      .Add(TFLEColor("editBackColor", &K::GetColEditBckgrnd, &K::SetColEditBckgrnd, clDefault))
      .Add(TFLEColor("frameColor", &K::GetColFrame, &K::SetColFrame, TColor{0x00C0C0C0}))
      .Add(TFLEInteger("framewidth", &K::GetFrameWidth, &K::SetFrameWidth, 6));
}

// The number 6 is the MXControlType set in the constructor. Rows are added between AddListing and
// Finish, in the order written, and use the same setters as the file entries, so both routes
// update the instrument alike.
void TMXStringSend::EEInit() {
  using K = TMXStringSend;
  auto* listing = new TEEListing;
  TEEListing::AddListing(listing, 6);
  TEEETitel::Add(QStringLiteral("Zeichenausgabe"));
  TEEELinie::Add();
  TEEEZeichenUAuswahl::Add(QStringLiteral("Name"), QStringLiteral("Zeigen"), &K::GetDenom, &K::SetDenom,
                           &K::GetShowName, &K::SetShowName);
  TEEEAusgangUAuswahl::Add(&K::GetSource, &K::SetSource, &K::GetShowSource, &K::SetShowSource);
  TEEELinie::Add();
  AddPlaceRows<K>();
  TEEELinie::Add();
  TEEEFont::Add(QStringLiteral("Schriftart"), &K::GetFont, &K::SetFont);
  TEEEFarbe::Add(QStringLiteral("Hintergrundfarbe"), &K::GetColBckgrnd, &K::SetColBckgrnd);
  TEEEFarbe::Add(QStringLiteral("Farbe Schriftfeld"), &K::GetColEditBckgrnd, &K::SetColEditBckgrnd);
  TEEEFarbe::Add(QStringLiteral("Rahmenfarbe"), &K::GetColFrame, &K::SetColFrame);
  TEEEIntFeld::Add(QStringLiteral("Rahmenbreite"), &K::GetFrameWidth, &K::SetFrameWidth);
  TEEELinie::Add();
  TEEEBeschreibung::Add(120, QStringLiteral("Sendet beliebige im Textfeld eingegebene Zeichenfolge an den in "
                                            "Signalausgang angegebenen Kanal.\r\nBsp: Zeichenfolge \"Test12\" und "
                                            "Ausgang \"#5\" resultiert in Ausgabe \"#5STest12;\""));
  TEEELinie::Add();
  listing->Finish();
}
