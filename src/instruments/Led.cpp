/*
 * Turns formula results into a lamp colour and carries them from the decoding thread to the
 * widget. ResultUpdate stores the state and, off the UI thread, raises the lamp's own flag before
 * the shared one; ShowPending takes the two in the same sequence reversed and leaves the painting
 * to showLamp. A new colour uses the same route, because SetOnColor feeds the current result back
 * in. FLInit has to run before the first LED is made, since the constructor copies the FLSetLed
 * pointer.
 */
#include "instruments/Led.h"

#include <QPaintEvent>
#include <QPainter>
#include <QThread>

#include "editing/PropertyEditor.h"
#include "instruments/DrawHelpers.h"
#include "instruments/Limits.h"
#include "project/FileLoad.h"

TFLSet* TMXled::FLSetLed = nullptr;
std::atomic<bool> TMXled::anyPending_{false};

namespace {
constexpr TColor kLabelColor = 0x808080;
constexpr double kDarkFactor = 0.1;

TMXFont defaultFont() {
  TMXFont f;
  f.Color = kLabelColor;
  return f;
}
}  // namespace

TMXled::TMXled(QWidget* owner)
    : TMXFramedElement(owner, ScaleColorBrightness(DefaultOnColor, kDarkFactor)),
      OffColor(ScaleColorBrightness(DefaultOnColor, kDarkFactor)) {
  MXControlType = 9;
  Description = "MXLed";
  SourceType = stFormula;
  MXFileLoadSet = FLSetLed;
  Font = defaultFont();
  Label1 = new TTextLabel(this, Qt::AlignHCenter | Qt::AlignVCenter);
  ApplyFont(Label1, Font);
  resize(50, 50);
  // A widget that is not shown yet gets no resize event, so the label is laid out here by hand.
  PanelResize();
  HasScreenUpdate = false;
  CreateEditOwner();
}

TMXled* TMXled::ElemCreate() { return CreateOnPanel<TMXled>(); }

void TMXled::PanelResize() {
  const int fw = FrameWidth;
  // With the default 50 by 50 size and frame 6 the label gets 38 by 38 pixels. A frame of 100
  // would give 50 - 200 = -150, which is held at 0.
  Label1->setGeometry(fw, fw, std::max(width() - 2 * fw, 0), std::max(height() - 2 * fw, 0));
}

// Runs on the decoding thread. A NaN result compares false: dark, and
// nothing is raised.
void TMXled::ResultUpdate(double value) {
  TMXElement::ResultUpdate(value);
  // Stored before pending_ is raised, so the UI thread that takes the flag sees this state or a
  // newer one.
  lit_.store(value >= 0.5, std::memory_order_release);
  if (QThread::currentThread() == thread()) {
    showLamp();
    return;
  }
  // A burst writes the shared flag once, not once per result.
  if (!pending_.exchange(true, std::memory_order_acq_rel)) anyPending_.store(true, std::memory_order_release);
}

void TMXled::ShowPending() {
  // Cleared before the walk: a result that arrives during it raises the flag again and is caught
  // by the next call. Clearing it afterwards could wipe that signal out.
  if (!anyPending_.exchange(false, std::memory_order_acq_rel)) return;
  for (TMXElementBase* e : MXElementList.Items)
    if (auto* led = dynamic_cast<TMXled*>(e); led && led->pending_.exchange(false, std::memory_order_acq_rel))
      led->showLamp();
}

void TMXled::showLamp() {
  const bool lit = lit_.load(std::memory_order_acquire);
  const TColor colour = lit ? OnColor : OffColor;
  // Comparing the lit state alone would miss a colour change: a lamp that stays lit after
  // SetOnColor still has to take its new fill.
  if (lit == shownLit_ && Background.Brush == colour) return;
  shownLit_ = lit;
  Background.Brush = colour;
  update();
  EditUpdate();
}

// Name "Temp" and source "#5" give "Temp=#5" with both shown, "=#5" with the source alone, and an
// empty label with neither.
void TMXled::DenomUpdate() {
  std::string text;
  if (ShowName) text = MXCDenom;
  if (ShowSource) text += "=" + MXCSource;
  Label1->setText(QString::fromStdString(text));
}

void TMXled::SetOnColor(TColor c) {
  OnColor = c & 0xFFFFFF;
  OffColor = ScaleColorBrightness(OnColor, kDarkFactor);
  ResultUpdate(GetResultValue());  // the lamp takes the new colour at once
  EditUpdate();
}

void TMXled::SetFont(const TMXFont& f) {
  Font = ClampFont(f);
  ApplyFont(Label1, Font);
  EditUpdate();
}

void TMXled::SetShowSource(bool v) {
  ShowSource = v;
  DenomUpdate();
  EditUpdate();
}

void TMXled::SetShowName(bool v) {
  ShowName = v;
  DenomUpdate();
  EditUpdate();
}

void TMXled::FLInit() {
  using K = TMXled;
  FLSetLed = TFLSet::Create("MXLED", &K::ElemCreate);
  // The last arguments for size, colours, font and frame repeat what a new LED starts with, so
  // change them together with the constructor and the field initialisers.
  FLSetLed->Add(TFLEString("denom", &K::GetDenom, &K::SetDenom, ""))
      .Add(TFLEString("source", &K::GetSource, &K::SetSource, ""))
      .Add(TFLEBool("showDenom", &K::GetShowName, &K::SetShowName, false))
      .Add(TFLEBool("showSource", &K::GetShowSource, &K::SetShowSource, false))
      .Add(TFLEIntXY("position", &K::GetLeft, &K::SetLeft, &K::GetTop, &K::SetTop, TIntXY{0, 0}))
      .Add(TFLEIntXY("size", &K::GetWidth, &K::SetWidth, &K::GetHeight, &K::SetHeight, TIntXY{50, 50}))
      .Add(TFLEColor("ledColor", &K::GetOnColor, &K::SetOnColor, TColor{DefaultOnColor}))
      .Add(TFLEFont("font", &K::GetFont, &K::SetFont, defaultFont()))
      .Add(TFLEColor("frameColor", &K::GetColFrame, &K::SetColFrame, TColor{0x00C0C0C0}))
      .Add(TFLEInteger("framewidth", &K::GetFrameWidth, &K::SetFrameWidth, 6));
}

void TMXled::EEInit() {
  using K = TMXled;
  auto* listing = new TEEListing;
  // 9 is the number the constructor puts in MXControlType. The rows below are added by static
  // calls that name no listing, so they belong between this call and Finish.
  TEEListing::AddListing(listing, 9);
  TEEETitel::Add(QStringLiteral("LED-Anzeige"));
  TEEELinie::Add();
  TEEEZeichenUAuswahl::Add(QStringLiteral("Name"), QStringLiteral("Zeigen"), &K::GetDenom, &K::SetDenom,
                           &K::GetShowName, &K::SetShowName);
  TEEEEingangUAuswahl::Add(&K::GetSource, &K::SetSource, &K::GetShowSource, &K::SetShowSource);
  TEEELinie::Add();
  AddPlaceRows<K>();
  TEEELinie::Add();
  TEEEFarbe::Add(QStringLiteral("Leuchtfarbe"), &K::GetOnColor, &K::SetOnColor);
  TEEELinie::Add();
  TEEEFont::Add(QStringLiteral("Schriftart"), &K::GetFont, &K::SetFont);
  TEEEFarbe::Add(QStringLiteral("Rahmenfarbe"), &K::GetColFrame, &K::SetColFrame);
  TEEEIntFeld::Add(QStringLiteral("Rahmenbreite"), &K::GetFrameWidth, &K::SetFrameWidth);
  TEEELinie::Add();
  TEEEBeschreibung::Add(120, QStringLiteral("Einzelne LED. Leuchtet bei Eingangswerten größer 0,5 und ist sonst dunkel. "
                                            "Beispiel bei Eingang #5: #5F1; bringt LED zum Leuchten, #5F0; schaltet "
                                            "LED aus. Anzeige wird direkt übernommen und sollte daher nicht "
                                            "übertrieben oft aktualisiert werden."));
  TEEELinie::Add();
  listing->Finish();
}
