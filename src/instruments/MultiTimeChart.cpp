/*
 * Extends the time chart to four curves. Curve 1 uses the chart's own source, and each of the
 * others takes its formula and result from a hidden child in Kanal. A changed formula passes
 * through setKanalSource to the child and then to the chart, and sampleValues collects the four
 * results into one sample. The constructor copies the key set that FLInit creates, so FLInit has
 * to run before the first chart is made.
 */
#include "instruments/MultiTimeChart.h"

#include <QCheckBox>
#include <QLabel>

#include "editing/PropertyEditor.h"
#include "project/FileLoad.h"

TFLSet* TMXMultiTimeChart::FLSetMultiTimeChart = nullptr;

TMXMultiTimeChart::TMXMultiTimeChart(QWidget* owner) : TMXTimeChart(owner, 4) {
  MXControlType = 4;
  Description = "MXMultiTimeChart";
  MXFileLoadSet = FLSetMultiTimeChart;
  TitleShowsSource = false;
  static const char* const names[3] = {"MXMulTimeChrtCH2", "MXMulTimeChrtCH3", "MXMulTimeChrtCH4"};
  static const char* const formulas[3] = {"#5+2", "#5+4", "#5+6"};
  // Kanal[k] belongs to curve k + 2: k = 0 holds "#5+2" for curve 2, and k = 2 holds "#5+6" for
  // curve 4.
  for (int k = 0; k < 3; ++k) {
    // Never seen and never saved as a block of its own: the chart saves its
    // formula, and new-project and show-hidden pass over it.
    auto* e = new TMXElement(this);
    e->IsAttached = true;
    // Keeps the child out of ScreenUpdateList; its result reaches the screen through the chart's
    // samples instead.
    e->HasScreenUpdate = false;
    e->SourceType = stFormula;
    e->Description = names[k];
    e->setGeometry(0, 0, 0, 0);
    e->hide();
    // Written straight to the field, so no update hook runs while the chart is still being built.
    // The same formulas are the defaults of source2 to source4 in FLInit; change both together.
    e->MXCSource = formulas[k];
    Kanal[k] = e;
  }
  // Also set without SetSource, and equal to the default of the source1 key.
  MXCSource = "#5";
}

TMXMultiTimeChart::~TMXMultiTimeChart() {
  // The sampling thread reads the curve elements: it stops first, then they
  // leave every list before they go.
  UpdateTimer->Stop();
  // Taken by reference so that the array entry itself is nulled. Deleting a child here also
  // removes it from the chart's Qt children, so QWidget's destructor does not delete it a second
  // time.
  for (TMXElement*& e : Kanal) {
    DestroyElement(e);
    e = nullptr;
  }
}

TMXMultiTimeChart* TMXMultiTimeChart::ElemCreate() { return CreateOnPanel<TMXMultiTimeChart>(); }

// The caller's array needs room for four values. The order is that of the curves: out[0] is the
// chart's own result and out[3] comes from Kanal[2]. CurveActive is not consulted, so a curve that
// is switched off still gets its value.
void TMXMultiTimeChart::sampleValues(double* out) const {
  out[0] = sampleOf(*this);
  for (int k = 0; k < 3; ++k) out[k + 1] = sampleOf(*Kanal[k]);
}

// k counts the children from 0, so SetSourceK2 passes 0. The child's SetSource runs only the
// child's own hooks; the two calls after it let the chart itself react to the new formula.
void TMXMultiTimeChart::setKanalSource(int k, const std::string& v) {
  Kanal[k]->SetSource(v);  // cut to 255 bytes there
  SourceUpdate();
  EditUpdate();
}

void TMXMultiTimeChart::FLInit() {
  using K = TMXMultiTimeChart;
  FLSetMultiTimeChart = TFLSet::Create("MXMULTITIMECHART", &K::ElemCreate);
  // Each entry ties a key name to a getter, a setter and a default. Position and size each join
  // two values in one key and therefore take two pairs of methods.
  FLSetMultiTimeChart->Add(TFLEString("denom", &K::GetDenom, &K::SetDenom, ""))
      .Add(TFLEString("source1", &K::GetSource, &K::SetSource, "#5"))
      .Add(TFLEString("source2", &K::GetSourceK2, &K::SetSourceK2, "#5+2"))
      .Add(TFLEString("source3", &K::GetSourceK3, &K::SetSourceK3, "#5+4"))
      .Add(TFLEString("source4", &K::GetSourceK4, &K::SetSourceK4, "#5+6"))
      .Add(TFLEString("unit", &K::GetUnit, &K::SetUnit, ""))
      .Add(TFLEIntXY("position", &K::GetLeft, &K::SetLeft, &K::GetTop, &K::SetTop, TIntXY{0, 0}))
      .Add(TFLEIntXY("size", &K::GetWidth, &K::SetWidth, &K::GetHeight, &K::SetHeight, TIntXY{300, 200}))
      .Add(TFLEBool("showName", &K::GetShowName, &K::SetShowName, false))
      .Add(TFLEBool("showUnit", &K::GetShowUnit, &K::SetShowUnit, false))
      .Add(TFLEBool("source1Active", &K::GetKanal1Active, &K::SetKanal1Active, true))
      .Add(TFLEBool("source2Active", &K::GetKanal2Active, &K::SetKanal2Active, true))
      .Add(TFLEBool("source3Active", &K::GetKanal3Active, &K::SetKanal3Active, true))
      .Add(TFLEBool("source4Active", &K::GetKanal4Active, &K::SetKanal4Active, true));
  // The helper takes the whole set, so the chain of Add calls breaks here and resumes with the
  // colours.
  AddScaleKeys(*FLSetMultiTimeChart);
  FLSetMultiTimeChart->Add(TFLEColor("curve1Color", &K::GetColCurve, &K::SetColCurve, TColor{0x001C46F0}))
      .Add(TFLEColor("curve2Color", &K::GetColCurve2, &K::SetColCurve2, TColor{0x00926221}))
      .Add(TFLEColor("curve3Color", &K::GetColCurve3, &K::SetColCurve3, TColor{0x000F8815}))
      .Add(TFLEColor("curve4Color", &K::GetColCurve4, &K::SetColCurve4, TColor{0x004E34A7}))
      .Add(TFLEColor("frameColor", &K::GetColFrame, &K::SetColFrame, TColor{0x00C0C0C0}))
      .Add(TFLEInteger("framewidth", &K::GetFrameWidth, &K::SetFrameWidth, 6))
      .Add(TFLEString("curve1Name", &K::GetCurve1Name, &K::SetCurve1Name, ""))
      .Add(TFLEString("curve2Name", &K::GetCurve2Name, &K::SetCurve2Name, ""))
      .Add(TFLEString("curve3Name", &K::GetCurve3Name, &K::SetCurve3Name, ""))
      .Add(TFLEString("curve4Name", &K::GetCurve4Name, &K::SetCurve4Name, ""));
  AddViewKeys(*FLSetMultiTimeChart);
}

void TMXMultiTimeChart::EEInit() {
  using K = TMXMultiTimeChart;
  auto* listing = new TEEListing;
  // The number matches the MXControlType set in the constructor; keep the two equal. The rows are
  // added by static calls that are not handed the listing, so they stay between this call and
  // Finish.
  TEEListing::AddListing(listing, 4);
  TEEETitel::Add(QStringLiteral("Mehrfach-Zeitdiagramm"));
  TEEELinie::Add();
  TEEEZeichenUAuswahl::Add(QStringLiteral("Name"), QStringLiteral("Zeigen"), &K::GetDenom, &K::SetDenom,
                           &K::GetShowName, &K::SetShowName);
  // One table entry per input lets a single loop build four equal rows; the order of the entries
  // is the order of the rows.
  const struct {
    const char* caption;
    TReadMethod<std::string> read;
    TWriteMethod<std::string> write;
    TReadMethod<bool> active;
    TWriteMethod<bool> setActive;
  } curves[] = {{"Eingang Kanal 1", &K::GetSource, &K::SetSource, &K::GetKanal1Active, &K::SetKanal1Active},
                {"Eingang Kanal 2", &K::GetSourceK2, &K::SetSourceK2, &K::GetKanal2Active, &K::SetKanal2Active},
                {"Eingang Kanal 3", &K::GetSourceK3, &K::SetSourceK3, &K::GetKanal3Active, &K::SetKanal3Active},
                {"Eingang Kanal 4", &K::GetSourceK4, &K::SetSourceK4, &K::GetKanal4Active, &K::SetKanal4Active}};
  for (const auto& c : curves) {
    TEEEEingangUAuswahl* row = TEEEEingangUAuswahl::Add(c.read, c.write, c.active, c.setActive);
    // Add takes only the four methods, so the caption and the check box text are set on the row it
    // returns.
    row->Text1Label->setText(QString::fromUtf8(c.caption));
    row->CheckBox1->setText(QStringLiteral("Aktiv"));
  }
  TEEEZeichenUAuswahl::Add(QStringLiteral("Einheit"), QStringLiteral("Zeigen"), &K::GetUnit, &K::SetUnit,
                           &K::GetShowUnit, &K::SetShowUnit);
  TEEELinie::Add();
  AddPlaceRows<K>();
  TEEELinie::Add();
  AddScaleRows();
  TEEEFarbe::Add(QStringLiteral("Farbe Messkurve 1"), &K::GetColCurve, &K::SetColCurve);
  TEEEFarbe::Add(QStringLiteral("Farbe Messkurve 2"), &K::GetColCurve2, &K::SetColCurve2);
  TEEEFarbe::Add(QStringLiteral("Farbe Messkurve 3"), &K::GetColCurve3, &K::SetColCurve3);
  TEEEFarbe::Add(QStringLiteral("Farbe Messkurve 4"), &K::GetColCurve4, &K::SetColCurve4);
  TEEEFarbe::Add(QStringLiteral("Rahmenfarbe"), &K::GetColFrame, &K::SetColFrame);
  TEEEIntFeld::Add(QStringLiteral("Rahmenbreite"), &K::GetFrameWidth, &K::SetFrameWidth);
  TEEELinie::Add();
  TEEEZeichenfeld::Add(QStringLiteral("Name Kurve 1"), &K::GetCurve1Name, &K::SetCurve1Name);
  TEEEZeichenfeld::Add(QStringLiteral("Name Kurve 2"), &K::GetCurve2Name, &K::SetCurve2Name);
  TEEEZeichenfeld::Add(QStringLiteral("Name Kurve 3"), &K::GetCurve3Name, &K::SetCurve3Name);
  TEEEZeichenfeld::Add(QStringLiteral("Name Kurve 4"), &K::GetCurve4Name, &K::SetCurve4Name);
  AddViewRows();
  TEEELinie::Add();
  TEEEBeschreibung::Add(160, QStringLiteral("Aufzeichnung in gleicher Weise wie Zeitdiagramm, jedoch mit vier Kurven, "
                                            "die sich aus der jeweiligen Formel bestimmen. Die Aufzeichnung erfolgt in "
                                            "Intervallen definiert in \"Abtastperiode\" (in Sekunden).\r\nBsp: Eingang "
                                            "\"#5\" führt mit Befehl \"#5F12,3;\" zur Aufzeichnung von \"12,3\""));
  TEEELinie::Add();
  listing->Finish();
}
