/*
 * Sends a typed number on the instrument's output. The Enter key and the button both lead to
 * SendClick, which has Check parse, range-test and round the text, then either shows the reason
 * through refuse or clears old marks through accept and sends. Editing the text also calls accept,
 * so a refusal disappears as soon as the user types. FLInit has to run before the first instrument
 * is made, because the constructor copies the key set.
 */
#include "instruments/NumberEntry.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cmath>

#include "editing/PropertyEditor.h"
#include "instruments/Limits.h"
#include "instruments/PushButton.h"
#include "instruments/Shape.h"
#include "instruments/StringSend.h"
#include "project/FileLoad.h"

TFLSet* TMXNumberEntry::FLSetNumberEntry = nullptr;

namespace {
constexpr TColor kStripColour = 0x707070;
// TColor keeps red in the lowest byte, so 0x0000D0 is red 208 without green or blue.
constexpr TColor kRefusedColour = 0x0000D0;  // red
constexpr int32_t kMaxUnitBytes = 10;

// For messages only: the number is formatted as for sending, then its point is replaced by the
// local decimal separator.
QString shown(double v, int decimals) {
  std::string text = FormatSendNumber(v, decimals);
  for (char& c : text)
    if (c == '.') c = DecimalSeparator();
  return QString::fromStdString(text);
}
}  // namespace

TMXNumberEntry::TMXNumberEntry(QWidget* owner) : TMXControl(owner, 0xFFFFFF, false) {
  MXControlType = 12;
  Description = "MXNumberEntry";
  MXFileLoadSet = FLSetNumberEntry;
  EditFrame = new TShape(this);
  EditFrame->setBrushColor(kStripColour);
  EditFrame->setPenColor(kStripColour);
  Edit1 = new TSendEdit(this);
  Edit1->setFrame(false);
  Edit1->OnEnter = [this] { SendClick(); };
  // textEdited fires for the user's typing but not for setText, so only real input clears a
  // refusal.
  connect(Edit1, &QLineEdit::textEdited, this, [this] { accept(); });
  Button1 = new TPressButton(QStringLiteral("Senden"), this);
  // The button can be reached with Tab, but a click on it leaves the keyboard focus in the field.
  Button1->setFocusPolicy(Qt::TabFocus);
  connect(Button1, &QPushButton::clicked, this, [this] { SendClick(); });
  LblUnit = new TTextLabel(this, Qt::AlignLeft | Qt::AlignVCenter);
  LblUnit->setBackground(ToQColor(Background.Brush));
  resize(220, 50);
  // Qt holds back the resize event of a widget that is not yet visible, so the first layout is
  // done by hand, before the edit picture is made.
  PanelResize();
  CreateEditOwner();
}

// The note may still be null, which delete accepts.
TMXNumberEntry::~TMXNumberEntry() { delete Note; }

TMXNumberEntry* TMXNumberEntry::ElemCreate() { return CreateOnPanel<TMXNumberEntry>(); }

void TMXNumberEntry::PanelResize() {
  const QRect in = innerArea();
  const int unitWidth = Einheit.empty() ? 0 : LabelWidth(LblUnit->text(), LblUnit->font()) + 8;
  // At least as wide as the area is high, but never more than half its width. For an inner area of
  // 200 by 30, a 40 pixel caption gives 56; with a 12 pixel unit text (20 with its margins) the
  // strip gets 200 - 20 - 56 = 124. At an inner width of 60 the button is held to 30.
  const int buttonWidth = std::min(std::max(LabelWidth(Button1->text(), Button1->font()) + 16, in.height()),
                                   std::max(in.width() / 2, 0));
  const int stripWidth = std::max(in.width() - unitWidth - buttonWidth, 0);
  EditFrame->setGeometry(in.left(), in.top(), stripWidth, in.height());
  Edit1->setGeometry(in.left() + 2, in.top() + 2, std::max(stripWidth - 4, 0), std::max(in.height() - 4, 0));
  LblUnit->setGeometry(in.left() + stripWidth + 4, in.top(), std::max(unitWidth - 4, 0), in.height());
  Button1->setGeometry(in.left() + stripWidth + unitWidth, in.top() - 1, buttonWidth, in.height() + 2);
}

// Returns an empty string when the number may be sent, otherwise the message for the user; value
// is meant for use only in the first case.
QString TMXNumberEntry::Check(const QString& text, double& value) const {
  bool ok = false;
  const std::string typed = text.trimmed().toStdString();
  // Empty text skips the parser and leaves ok false, so it is refused as not a number rather than
  // taken as 0.
  value = typed.empty() ? 0.0 : GetDouble(typed, ok);
  if (!ok || !std::isfinite(value))
    return QStringLiteral("Nicht gesendet: „%1“ ist keine Zahl.").arg(text.trimmed());
  // The two limits are set independently and may be reversed; Minimum 100 with Maximum 0 still
  // means 0 to 100.
  const double lo = std::min(Minimum, Maximum), hi = std::max(Minimum, Maximum);
  // Tests the number as typed, before rounding: with a maximum of 100 and two decimals, 100.001 is
  // refused although it would round to 100.
  if (value < lo || value > hi)
    return QStringLiteral("Nicht gesendet: %1 liegt außerhalb des Bereichs %2 bis %3.")
        .arg(text.trimmed(), shown(lo, MaxDecimals), shown(hi, MaxDecimals));
  const double scale = std::pow(10.0, Decimal);
  // Rounding can step over a limit that has more digits than Decimal: with one decimal and a
  // maximum of 99.96, an input of 99.96 rounds to 100.0 and is clamped back to 99.96.
  value = std::clamp(std::round(value * scale) / scale, lo, hi);
  return {};
}

void TMXNumberEntry::SendClick() {
  double value = 0;
  const QString why = Check(Edit1->text(), value);
  if (!why.isEmpty()) {
    refuse(why);
    return;
  }
  // Needed even without new typing: the same text may pass now because the range was widened after
  // its refusal.
  accept();
  SendNumber(value, Decimal);
}

void TMXNumberEntry::refuse(const QString& why) {
  refused_ = true;
  EditFrame->setBrushColor(kRefusedColour);
  EditFrame->setPenColor(kRefusedColour);
  Edit1->setToolTip(why);
  ShowNoteBelow(this, Note, why);
}

void TMXNumberEntry::accept() {
  // Runs on every edit, so it leaves at once unless a refusal is showing.
  if (!refused_) return;
  refused_ = false;
  EditFrame->setBrushColor(kStripColour);
  EditFrame->setPenColor(kStripColour);
  Edit1->setToolTip(QString());
  if (Note) Note->hide();
}

void TMXNumberEntry::SetMinimum(double v) {
  // NaN would pass through clamp unchanged, so a value that is not finite is dropped and the old
  // limit stays.
  if (!std::isfinite(v)) return;
  Minimum = std::clamp(v, -MaxControlMagnitude, MaxControlMagnitude);
  EditUpdate();
}

void TMXNumberEntry::SetMaximum(double v) {
  if (!std::isfinite(v)) return;
  Maximum = std::clamp(v, -MaxControlMagnitude, MaxControlMagnitude);
  EditUpdate();
}

void TMXNumberEntry::SetDecimal(int32_t v) {
  // Bounds the power of ten in Check to between 1 and 10^10.
  Decimal = std::clamp(v, 0, 10);
  EditUpdate();
}

void TMXNumberEntry::SetUnit(const std::string& v) {
  // The limit counts bytes, not characters: "°C" already takes 3 of the 10.
  Einheit = CutUtf8(v, kMaxUnitBytes);
  LblUnit->setText(QString::fromStdString(Einheit));
  // The layout measures the label's text, so it follows setText; an empty unit gives its width
  // back to the strip.
  PanelResize();
  EditUpdate();
}

void TMXNumberEntry::applyFont() {
  Edit1->setFont(ToQFont(Font));
  QPalette pal = Edit1->palette();
  pal.setColor(QPalette::Text, ToQColor(Font.Color, QApplication::palette().color(QPalette::Text)));
  Edit1->setPalette(pal);
  ApplyFont(LblUnit, Font);
  // The unit's width depends on its font, so the parts are laid out again.
  PanelResize();
}

void TMXNumberEntry::FLInit() {
  using K = TMXNumberEntry;
  FLSetNumberEntry = TFLSet::Create("MXNUMINPUT", &K::ElemCreate);
  // The setters named here are the same ones the editor rows use, so both ways in share the
  // clamping and the cut of the unit.
  FLSetNumberEntry->Add(TFLEString("denom", &K::GetDenom, &K::SetDenom, ""))
      .Add(TFLEString("source", &K::GetSource, &K::SetSource, ""))
      .Add(TFLEString("unit", &K::GetUnit, &K::SetUnit, ""))
      .Add(TFLEBool("showName", &K::GetShowName, &K::SetShowName, false))
      .Add(TFLEBool("showSource", &K::GetShowSource, &K::SetShowSource, false))
      .Add(TFLEIntXY("position", &K::GetLeft, &K::SetLeft, &K::GetTop, &K::SetTop, TIntXY{0, 0}))
      .Add(TFLEIntXY("size", &K::GetWidth, &K::SetWidth, &K::GetHeight, &K::SetHeight, TIntXY{220, 50}))
      .Add(TFLEReal("minimum", &K::GetMinimum, &K::SetMinimum, 0.0))
      .Add(TFLEReal("maximum", &K::GetMaximum, &K::SetMaximum, 100.0))
      .Add(TFLEInteger("decimal", &K::GetDecimal, &K::SetDecimal, 2))
      .Add(TFLEFont("font", &K::GetFont, &K::SetFont, TMXFont{}))
      .Add(TFLEColor("bckGndColor", &K::GetColBckgrnd, &K::SetColBckgrnd, TColor{0x00FFFFFF}))
      .Add(TFLEColor("frameColor", &K::GetColFrame, &K::SetColFrame, TColor{0x00C0C0C0}))
      .Add(TFLEInteger("framewidth", &K::GetFrameWidth, &K::SetFrameWidth, 6));
}

void TMXNumberEntry::EEInit() {
  using K = TMXNumberEntry;
  auto* listing = new TEEListing;
  // Equal to the constructor's MXControlType; change both together.
  TEEListing::AddListing(listing, 12);
  TEEETitel::Add(QStringLiteral("Zahleneingabe"));
  TEEELinie::Add();
  TEEEZeichenUAuswahl::Add(QStringLiteral("Name"), QStringLiteral("Zeigen"), &K::GetDenom, &K::SetDenom,
                           &K::GetShowName, &K::SetShowName);
  TEEEAusgangUAuswahl::Add(&K::GetSource, &K::SetSource, &K::GetShowSource, &K::SetShowSource);
  TEEEZeichenfeld::Add(QStringLiteral("Einheit"), &K::GetUnit, &K::SetUnit);
  TEEELinie::Add();
  AddPlaceRows<K>();
  TEEELinie::Add();
  // One row edits both limits, but each has its own setter and neither is checked against the
  // other; Check sorts them.
  TEEERealPaar::Add(QStringLiteral("Bereich"), QStringLiteral("Min"), QStringLiteral("Max"), &K::GetMinimum,
                    &K::SetMinimum, &K::GetMaximum, &K::SetMaximum);
  TEEEIntFeld::Add(QStringLiteral("Nachkommastellen"), &K::GetDecimal, &K::SetDecimal);
  TEEELinie::Add();
  TEEEFont::Add(QStringLiteral("Schriftart"), &K::GetFont, &K::SetFont);
  TEEEFarbe::Add(QStringLiteral("Hintergrundfarbe"), &K::GetColBckgrnd, &K::SetColBckgrnd);
  TEEEFarbe::Add(QStringLiteral("Rahmenfarbe"), &K::GetColFrame, &K::SetColFrame);
  TEEEIntFeld::Add(QStringLiteral("Rahmenbreite"), &K::GetFrameWidth, &K::SetFrameWidth);
  TEEELinie::Add();
  // Tells the user what SendClick, Check and refuse do, so it has to change along with them.
  TEEEBeschreibung::Add(140, QStringLiteral(
                                 "Sendet die eingegebene Zahl mit der Eingabetaste oder dem Knopf als Zahlenwert "
                                 "(\"F\") an den in Signalausgang angegebenen Kanal. Keine Zahl oder eine Zahl "
                                 "außerhalb des Bereichs wird mit rotem Rahmen abgewiesen und nicht gesendet.\r\nBsp: "
                                 "Ausgang \"#5\" und Eingabe \"12,5\" ergeben den Befehl \"#5F12.5;\""));
  TEEELinie::Add();
  listing->Finish();
}
