#include "instruments/NumericDisp.h"

#include <QPaintEvent>

#include "editing/PropertyEditor.h"
#include "instruments/DrawHelpers.h"
#include "instruments/Limits.h"
#include "link/Convert.h"
#include "project/FileLoad.h"

TFLSet* TMXNumericDisp::FLSetNumericDisp = nullptr;

namespace {
constexpr size_t kMaxUnitBytes = 10;

}  // namespace

TMXNumericDisp::TMXNumericDisp(QWidget* owner) : TMXFramedElement(owner, 0xFFFFFF) {
  MXControlType = 2;
  Description = "MXNumericDisp";
  SourceType = stFormula;
  MXFileLoadSet = FLSetNumericDisp;
  Font.Size = 16;

  LblName = new TTextLabel(this, Qt::AlignLeft | Qt::AlignVCenter);
  LblNumber = new TTextLabel(this, Qt::AlignRight | Qt::AlignVCenter);
  LblNumber->setText(QStringLiteral("0,00"));
  ApplyFont(LblName, Font);
  ApplyFont(LblNumber, Font);
  LblName->hide();
  LblName->setBackground(ToQColor(Background.Brush, Qt::white));
  LblNumber->setBackground(ToQColor(Background.Brush, Qt::white));

  resize(200, 50);
  PanelResize();
  ResultValue.store(0.0);
  ResultIsNumeric.store(true);
  HasScreenUpdate = true;
  ScreenUpdate();
  CreateEditOwner();
}

TMXNumericDisp* TMXNumericDisp::ElemCreate() { return CreateOnPanel<TMXNumericDisp>(); }

void TMXNumericDisp::PanelResize() {
  const int fw = FrameWidth;
  const int w = width(), h = height();
  const int nameWidth = LabelWidth(LblName->text(), LblName->font());
  const int innerHeight = std::max(h - 2 * fw, 0);
  LblName->setGeometry(fw, fw, nameWidth, innerHeight);
  LblNumber->setGeometry(fw + nameWidth, fw, std::max(w - 2 * fw - nameWidth, 0), innerHeight);
}

void TMXNumericDisp::ScreenUpdate() {
  if (!GetResultIsNumeric()) return;
  bool ok = false;
  const std::string number = GetFromDouble(GetResultValue(), ok);
  if (!ok) return;
  std::string text = CutDecimal(number, Decimal, FixedDecimal);
  if (ShowUnit) text += Einheit;
  LblNumber->setText(QString::fromStdString(text));
}

void TMXNumericDisp::ValueReset() {
  ResultValue.store(0.0);
  ScreenUpdate();
}

void TMXNumericDisp::DenomUpdate() {
  std::string text;
  if (ShowName && !MXCDenom.empty()) text = MXCDenom + "=";
  if (ShowSource && !MXCSource.empty()) text += MXCSource + "=";
  LblName->setText(QString::fromStdString(text));
  LblName->setVisible(!text.empty());  // nothing to paint on every tick
  PanelResize();
}

void TMXNumericDisp::SetColBckgrnd(TColor c) {
  Background.Brush = c;
  LblName->setBackground(ToQColor(c, Qt::white));
  LblNumber->setBackground(ToQColor(c, Qt::white));
  update();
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
  ApplyFont(LblNumber, Font);
  ApplyFont(LblName, Font);
  PanelResize();
  EditUpdate();
}

void TMXNumericDisp::SetUnit(const std::string& v) {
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
  ScreenUpdate();
  EditUpdate();
}

void TMXNumericDisp::FLInit() {
  using K = TMXNumericDisp;
  TMXFont font;
  font.Size = 16;
  FLSetNumericDisp = TFLSet::Create("MXNUMERICDISP", &K::ElemCreate);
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
}

void TMXNumericDisp::EEInit() {
  using K = TMXNumericDisp;
  auto* listing = new TEEListing;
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
  TEEEBeschreibung::Add(140, QStringLiteral("Zeigt Zahlenwert numerisch an, der sich aus der in Eingang definierten "
                                            "Berechnungsvorschrift bestimmt. Eingangswerte müssen als Zahlenwert "
                                            "(\"F\") formatiert sein \nBsp: Eingang \"#5+1\" führt mit Befehl "
                                            "\"#5F12,3;\" zur Anzeige \"13,3\""));
  TEEELinie::Add();
  listing->Finish();
}
