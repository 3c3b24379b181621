/*
 * Shows a formula's result as text and shares the inner width between the number and a label for
 * name and formula. ScreenUpdate takes the result through the limit check and the cut of decimals
 * into the number label; fitNumber then decides whether the layout must be redone. Name and
 * formula take another path: DenomUpdate stores the parts to be shown and PanelResize measures and
 * places them. The ground colour is derived from the own colour and the current zone whenever it
 * is needed, so a zone does not alter the stored property.
 */
#include "instruments/NumericDisp.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <cmath>

#include "editing/PropertyEditor.h"
#include "instruments/DrawHelpers.h"
#include "instruments/Limits.h"
#include "instruments/TickRepaint.h"
#include "link/Convert.h"
#include "project/FileLoad.h"

TFLSet* TMXNumericDisp::FLSetNumericDisp = nullptr;

namespace {
// Counted in UTF-8 bytes, not characters: "°C" already takes three.
constexpr size_t kMaxUnitBytes = 10;

const QString kEllipsis = QStringLiteral("…");

// `text` shortened at its end with "…" to at most `room` pixels; at least "…".
QString shortened(const QFontMetrics& fm, const QString& text, int room) {
  // Callers subtract widths that may add up to more than the room, so a negative room counts as 0.
  // The result can still be wider than asked, as the lone "…" is returned even then; fittedName
  // therefore measures again.
  QString e = fm.elidedText(text, Qt::ElideRight, std::max(room, 0));
  if (e.isEmpty()) return kEllipsis;
  // "Kessel …" reads as two words: the ellipsis goes to the word it cuts.
  if (e.endsWith(kEllipsis)) e = e.chopped(kEllipsis.size()).trimmed() + kEllipsis;
  return e;
}

// Each part that is there gets its own "=": "T" and "#5+1" give "T=#5+1=", and an empty part
// leaves no stray sign.
QString nameText(const QString& name, const QString& source) {
  QString t;
  if (!name.isEmpty()) t += name + QLatin1Char('=');
  if (!source.isEmpty()) t += source + QLatin1Char('=');
  return t;
}

// Name and formula as they fit into `room` pixels: whole, or the formula
// shortened, then the name too; empty when not even "…=" fits.
QString fittedName(const QFontMetrics& fm, const QString& name, const QString& source, int room, bool& shortenedOut) {
  const QString whole = nameText(name, source);
  shortenedOut = false;
  if (fm.horizontalAdvance(whole) <= room) return whole;
  shortenedOut = true;
  // nameText drops the "=" of an empty part, so that sign's width is taken off separately. With
  // room 100, "T=" 20 wide and "=" 8 wide, the formula may take 72.
  const int equals = fm.horizontalAdvance(QLatin1Char('='));
  QString s = source;
  if (!s.isEmpty()) {
    s = shortened(fm, source, room - fm.horizontalAdvance(nameText(name, QString())) - equals);
    if (fm.horizontalAdvance(nameText(name, s)) <= room) return nameText(name, s);
  }
  // Reached when there is no formula or when even its shortened form does not fit; the name then
  // gets what the remaining formula leaves.
  if (!name.isEmpty()) {
    const QString n = shortened(fm, name, room - fm.horizontalAdvance(nameText(QString(), s)) - equals);
    if (fm.horizontalAdvance(nameText(n, s)) <= room) return nameText(n, s);
  }
  // shortenedOut stays true here, so fitNumber can bring the name back once the number gets
  // narrower.
  return QString();
}

}  // namespace

TMXNumericDisp::TMXNumericDisp(QWidget* owner) : TMXLimitedElement(owner, 0xFFFFFF) {
  MXControlType = 2;
  Description = "MXNumericDisp";
  SourceType = stFormula;
  MXFileLoadSet = FLSetNumericDisp;
  Font.Size = 16;

  LblName = new TTextLabel(this, Qt::AlignLeft | Qt::AlignVCenter);
  LblNumber = new TTextLabel(this, Qt::AlignRight | Qt::AlignVCenter);
  LblNumber->setText(QStringLiteral("0,00"));
  LblNumber->setElideMode(Qt::ElideRight);
  ApplyFont(LblName, Font);
  ApplyFont(LblNumber, Font);
  LblName->hide();
  LblName->setBackground(ToQColor(Background.Brush, Qt::white));
  LblNumber->setBackground(ToQColor(Background.Brush, Qt::white));

  resize(200, 50);
  // Both labels must exist by now: PanelResize measures the number's text and places the two of
  // them.
  PanelResize();
  ResultValue.store(0.0);
  // ScreenUpdate returns at once unless the result counts as numeric, so value and flag are stored
  // before the first call.
  ResultIsNumeric.store(true);
  HasScreenUpdate = true;
  ScreenUpdate();
  CreateEditOwner();
}

TMXNumericDisp* TMXNumericDisp::ElemCreate() { return CreateOnPanel<TMXNumericDisp>(); }

// The number with its unit takes what it needs of the inner width, the name
// and formula what is left, shortened to fit; only a number wider than the
// whole inner width is shortened itself (as its label paints it).
void TMXNumericDisp::PanelResize() {
  const int fw = FrameWidth;
  // A frame wider than half the display would make this negative. At width 200 and frame width 6
  // the inner width is 188.
  const int inner = std::max(width() - 2 * fw, 0);
  const int innerHeight = std::max(height() - 2 * fw, 0);
  // Rounded up so that no fraction of a pixel is missing: a text of 61.2 takes 62 and leaves 126
  // of 188 for the name. A number wider than the inner width leaves 0.
  const int numberWidth = std::min(static_cast<int>(std::ceil(LblNumber->TextWidth())), inner);
  const QString name =
      fittedName(QFontMetrics(LblName->font()), namePart_, sourcePart_, inner - numberWidth, nameShortened_);
  // Remembered as the mark fitNumber compares later numbers with.
  numberRoom_ = numberWidth;
  LblName->setText(name);
  LblName->setVisible(!name.isEmpty());  // nothing to paint on every tick
  const int nameWidth = name.isEmpty() ? 0 : LabelWidth(name, LblName->font());
  LblName->setGeometry(fw, fw, nameWidth, innerHeight);
  // The number's label gets all the width right of the name, not just what its text needs. The
  // text is right-aligned, so it keeps its place at the edge, and a longer number may still fit
  // without a new layout.
  LblNumber->setGeometry(fw + nameWidth, fw, std::max(inner - nameWidth, 0), innerHeight);
}

void TMXNumericDisp::fitNumber() {
  const qreal w = LblNumber->TextWidth();
  // Runs after each new text, so the layout is redone in two cases only. Either the number outgrew
  // its label and a name is there to give way, or a name was shortened and the number is now
  // narrower than at that layout, say 55 after 62. A name shown whole gains nothing from a
  // narrower number.
  if ((w > LblNumber->width() && !LblName->text().isEmpty()) || (nameShortened_ && w < numberRoom_)) PanelResize();
}

void TMXNumericDisp::ScreenUpdate() {
  // A result that is no number leaves the last text standing.
  if (!GetResultIsNumeric()) return;
  bool ok = false;
  const std::string number = GetFromDouble(GetResultValue(), ok);
  if (!ok) return;
  // Without limits a value is judged only while an earlier zone still stands, so that removing the
  // limits does not leave the display stuck in that zone's colour.
  if (HasLimits() || Zone() != TZone::Inside) judge(GetResultValue());
  std::string text = CutDecimal(number, Decimal, FixedDecimal);
  // The unit is added after the cut, which thus sees the number alone.
  if (ShowUnit) text += Einheit;
  LblNumber->setText(QString::fromStdString(text));
  // Must follow setText, as it measures the label's current text.
  fitNumber();
}

void TMXNumericDisp::ValueReset() {
  ResultValue.store(0.0);
  // The reset's 0 is no value of the device: its zone shows, unlogged.
  quiet_ = true;
  // quiet_ covers just this call, because the judging happens inside it.
  ScreenUpdate();
  quiet_ = false;
  // ScreenUpdate judges only under its own conditions; this call is made on every reset, after
  // quiet_ is off again.
  rejudge(0.0);
}

TColor TMXNumericDisp::shownGround() const {
  TColor c = Background.Brush;
  ZoneColour(Zone(), c);
  return c;
}

void TMXNumericDisp::ZoneChanged() {
  // The labels paint a ground of their own, so both need the new colour besides the repaint of the
  // display around them.
  const QColor ground = ToQColor(shownGround(), Qt::white);
  LblName->setBackground(ground);
  LblNumber->setBackground(ground);
  TickRepaint::Update(this);
}

void TMXNumericDisp::PaintOn(QPainter& p, const QRect& area) const {
  // A copy, so the zone's colour does not get into Background, which GetColBckgrnd hands to the
  // project file and the property editor.
  TShapeStyle style = Background;
  style.Brush = shownGround();
  PaintShape(p, rect(), style, false, area);
}

void TMXNumericDisp::DenomUpdate() {
  // An empty part means "not shown"; fittedName needs no other flag.
  namePart_ = ShowName ? QString::fromStdString(MXCDenom) : QString();
  sourcePart_ = ShowSource ? QString::fromStdString(MXCSource) : QString();
  PanelResize();
}

void TMXNumericDisp::SetColBckgrnd(TColor c) {
  Background.Brush = c;
  // Goes through the zone's choice of colour, so a new own colour does not cover that of a zone in
  // force.
  ZoneChanged();
  EditUpdate();
}

void TMXNumericDisp::SetDecimal(int32_t v) {
  Decimal = ClampDecimals(v);
  ResultUpdate(GetResultValue());
  ScreenUpdate();
  EditUpdate();
}

void TMXNumericDisp::SetFixedDecimal(bool v) {
  FixedDecimal = v;
  ScreenUpdate();
  EditUpdate();
}

void TMXNumericDisp::SetFont(const TMXFont& f) {
  Font = ClampFont(f);
  // Both labels need the font before PanelResize, which measures with it.
  ApplyFont(LblNumber, Font);
  ApplyFont(LblName, Font);
  PanelResize();
  EditUpdate();
}

void TMXNumericDisp::SetUnit(const std::string& v) {
  // Cut when stored, so the getter also returns the shortened unit.
  Einheit = CutUtf8(v, kMaxUnitBytes);
  ScreenUpdate();
  EditUpdate();
}

void TMXNumericDisp::SetShowName(bool v) {
  ShowName = v;
  DenomUpdate();
  EditUpdate();
}

void TMXNumericDisp::SetShowSource(bool v) {
  ShowSource = v;
  DenomUpdate();
  EditUpdate();
}

void TMXNumericDisp::SetShowUnit(bool v) {
  ShowUnit = v;
  // No PanelResize needed here: ScreenUpdate rebuilds the text, and fitNumber lays out again if
  // the unit's coming or going calls for it.
  ScreenUpdate();
  EditUpdate();
}

// Must run before the first display is made, as the constructor copies the pointer
// FLSetNumericDisp.
void TMXNumericDisp::FLInit() {
  using K = TMXNumericDisp;
  TMXFont font;
  font.Size = 16;
  FLSetNumericDisp = TFLSet::Create("MXNUMERICDISP", &K::ElemCreate);
  // The defaults repeat the starting values set in the constructor and the class (200 x 50, font
  // size 16, two decimals); change them together.
  FLSetNumericDisp->Add(TFLEString("denom", &K::GetDenom, &K::SetDenom, ""))
      .Add(TFLEString("source", &K::GetSource, &K::SetSource, ""))
      .Add(TFLEString("unit", &K::GetUnit, &K::SetUnit, ""))
      .Add(TFLEIntXY("position", &K::GetLeft, &K::SetLeft, &K::GetTop, &K::SetTop, TIntXY{0, 0}))
      .Add(TFLEIntXY("size", &K::GetWidth, &K::SetWidth, &K::GetHeight, &K::SetHeight, TIntXY{200, 50}))
      .Add(TFLEBool("showName", &K::GetShowName, &K::SetShowName, false))
      .Add(TFLEBool("showSource", &K::GetShowSource, &K::SetShowSource, false))
      .Add(TFLEBool("showUnit", &K::GetShowUnit, &K::SetShowUnit, false))
      .Add(TFLEInteger("decimal", &K::GetDecimal, &K::SetDecimal, 2))
      .Add(TFLEBool("fixedDecimal", &K::GetFixedDecimal, &K::SetFixedDecimal, false))
      .Add(TFLEFont("font", &K::GetFont, &K::SetFont, font))
      .Add(TFLEColor("bckGndColor", &K::GetColBckgrnd, &K::SetColBckgrnd, TColor{0x00FFFFFF}))
      .Add(TFLEColor("frameColor", &K::GetColFrame, &K::SetColFrame, TColor{0x00C0C0C0}))
      .Add(TFLEInteger("framewidth", &K::GetFrameWidth, &K::SetFrameWidth, 6));
  AddLimitKeys(*FLSetNumericDisp);
}

void TMXNumericDisp::EEInit() {
  using K = TMXNumericDisp;
  auto* listing = new TEEListing;
  // 2 is the MXControlType from the constructor. The rows below are added without naming the
  // listing, so their calls must stay between AddListing and Finish, in the order wanted on
  // screen.
  TEEListing::AddListing(listing, 2);
  TEEETitel::Add(QStringLiteral("Numerische Digitalanzeige"));
  TEEELinie::Add();
  TEEEZeichenUAuswahl::Add(QStringLiteral("Name"), QStringLiteral("Zeigen"), &K::GetDenom, &K::SetDenom,
                           &K::GetShowName, &K::SetShowName);
  TEEEEingangUAuswahl::Add(&K::GetSource, &K::SetSource, &K::GetShowSource, &K::SetShowSource);
  TEEEZeichenUAuswahl::Add(QStringLiteral("Einheit"), QStringLiteral("Zeigen"), &K::GetUnit, &K::SetUnit,
                           &K::GetShowUnit, &K::SetShowUnit);
  TEEELinie::Add();
  AddPlaceRows<K>();
  TEEELinie::Add();
  TEEEIntFeld::Add(QStringLiteral("Nachkommastellen"), &K::GetDecimal, &K::SetDecimal);
  TEEEAuswahlFeld::Add(QStringLiteral("Feste Kommastellen"), QString(), &K::GetFixedDecimal, &K::SetFixedDecimal);
  TEEELinie::Add();
  TEEEFont::Add(QStringLiteral("Schriftart"), &K::GetFont, &K::SetFont);
  TEEEFarbe::Add(QStringLiteral("Hintergrundfarbe"), &K::GetColBckgrnd, &K::SetColBckgrnd);
  TEEEFarbe::Add(QStringLiteral("Rahmenfarbe"), &K::GetColFrame, &K::SetColFrame);
  TEEEIntFeld::Add(QStringLiteral("Rahmenbreite"), &K::GetFrameWidth, &K::SetFrameWidth);
  TEEELinie::Add();
  AddLimitRows();
  TEEELinie::Add();
  TEEEBeschreibung::Add(140, QStringLiteral("Zeigt Zahlenwert numerisch an, der sich aus der in Eingang definierten "
                                            "Berechnungsvorschrift bestimmt. Eingangswerte müssen als Zahlenwert "
                                            "(\"F\") formatiert sein \nBsp: Eingang \"#5+1\" führt mit Befehl "
                                            "\"#5F12,3;\" zur Anzeige \"13,3\""));
  TEEELinie::Add();
  listing->Finish();
}
