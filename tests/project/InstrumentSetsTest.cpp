// The instrument kinds' settings sets: new instruments hold the declared
// defaults, and every setting comes back from a saved project.
#include <gtest/gtest.h>

#include <QWidget>
#include <map>
#include <memory>

#include "ProjectTestKinds.h"
#include "instruments/AnalogDisp.h"
#include "instruments/FileRec.h"
#include "instruments/Led.h"
#include "instruments/NumberEntry.h"
#include "instruments/NumericDisp.h"
#include "instruments/PushButton.h"
#include "instruments/RemoteLabel.h"
#include "instruments/Slider.h"
#include "instruments/StringSend.h"
#include "instruments/MultiTimeChart.h"
#include "instruments/TimeChart.h"
#include "instruments/ToggleSwitch.h"
#include "support/GuiApp.h"

namespace {

// Checks real instruments against the settings sets that describe their file blocks. SetUp
// registers the kinds and provides a parent widget; the tests then create instruments, change
// settings, save to bytes, load them again and compare both the settings and a second save.
// Entries load into and save from the object in TFileLoad::CurrentItem, which a test has to set
// before it calls them directly. Several tests create an untouched instrument first and a changed
// one second, so after loading the changed one is at index 1.
class InstrumentSetsTest : public ProjectFixture {
 protected:
  void SetUp() override {
    // Qt requires the application object to exist before the first widget is constructed, so this
    // comes before everything else.
    GuiApp();
    ProjectFixture::SetUp();
    TFileLoad::Init();
    TMXAnalogDisp::FLInit();
    TMXNumericDisp::FLInit();
    TMXTimeChart::FLInit();
    TMXMultiTimeChart::FLInit();
    // MXREMOTELABEL is also the block head of TTestLabel in the file format tests. Here the same
    // head has to create a TMXRemoteLabel.
    TMXRemoteLabel::FLInit();
    TMXStringSend::FLInit();
    TMXButton::FLInit();
    TMXled::FLInit();
    TMXFileRec::FLInit();
    TMXSlider::FLInit();
    TMXNumberEntry::FLInit();
    TMXSwitch::FLInit();
    parent = std::make_unique<QWidget>();
    // ElementParent is a plain pointer and does not own the widget. The fixture keeps the
    // ownership through the unique_ptr.
    TMXElement::ElementParent = parent.get();
  }
  void TearDown() override {
    // The instruments go while their parent is still alive. A QWidget deletes its remaining
    // children when it is destroyed, and the element list would then point at freed objects.
    // ElementParent is cleared before the widget for the same reason.
    ClearAll();
    TMXElement::ElementParent = nullptr;
    parent.reset();
    ProjectFixture::TearDown();
  }
  std::unique_ptr<QWidget> parent;
};

// Every kind at once: a new instrument holds its set's defaults; every key,
// in the kind's file order, set to a value other than its default, comes
// back from the file unchanged, and saving again gives the same bytes.
TEST_F(InstrumentSetsTest, EveryKindRoundTripsEverySettingInFileOrder) {
  // The keys are listed in exact file order and compared as a whole, so adding, renaming or moving
  // a setting in a set means changing its row here too. The set pointers are copied when the test
  // runs, after SetUp has called each FLInit.
  const struct {
    TFLSet* set;
    const char* name;
    std::vector<std::string> keys;
  } kinds[] = {
      {TMXAnalogDisp::FLSetAnalogDisp, "MXANALOGDISP",
       {"denom", "source", "unit", "showName", "showSource", "showUnit", "position", "size", "scaleLabeling",
        "decimal", "minScale", "maxScale", "spacing", "subspacing", "thickness", "subThickness", "bckGndColor",
        "scaleBckGndColor", "needleColor", "scaleColor", "frameColor", "framewidth", "lowerLimitOn", "lowerLimit", "upperLimitOn", "upperLimit", "warnBand", "warnColor", "alarmColor"}},
      {TMXNumericDisp::FLSetNumericDisp, "MXNUMERICDISP",
       {"denom", "source", "unit", "position", "size", "showName", "showSource", "showUnit", "decimal",
        "fixedDecimal", "font", "bckGndColor", "frameColor", "framewidth", "lowerLimitOn", "lowerLimit", "upperLimitOn", "upperLimit", "warnBand", "warnColor", "alarmColor"}},
      {TMXTimeChart::FLSetTimeChart, "MXTIMECHART",
       {"denom", "source", "unit", "position", "size", "showName", "showSource", "showUnit", "dutycycle",
        "scaleTMin", "scaleTMax", "scaleYMin", "scaleYMax", "spacing", "bckGndColor", "curveBackColor", "curveColor",
        "frameColor", "framewidth", "curveName", "legend", "legendCorner", "clockTime"}},
      {TMXMultiTimeChart::FLSetMultiTimeChart, "MXMULTITIMECHART",
       {"denom", "source1", "source2", "source3", "source4", "unit", "position", "size", "showName", "showUnit",
        "source1Active", "source2Active", "source3Active", "source4Active", "dutycycle", "scaleTMin", "scaleTMax",
        "scaleYMin", "scaleYMax", "spacing", "bckGndColor", "curveBackColor", "curve1Color", "curve2Color",
        "curve3Color", "curve4Color", "frameColor", "framewidth", "curve1Name", "curve2Name", "curve3Name",
        "curve4Name", "legend", "legendCorner", "clockTime"}},
      {TMXRemoteLabel::FLSetRemoteLabel, "MXREMOTELABEL",
       {"denom", "source", "position", "size", "font", "bckGndColor", "frameColor", "framewidth"}},
      {TMXStringSend::FLSetStringSend, "MXSTRINGSEND",
       {"denom", "source", "showName", "showSource", "position", "size", "font", "bckGndColor", "editBackColor",
        "frameColor", "framewidth"}},
      {TMXButton::FLSetButton, "MXBUTTON",
       {"denom", "source", "showDenom", "showSource", "position", "size", "doubleNotify", "font", "frameColor",
        "framewidth"}},
      {TMXled::FLSetLed, "MXLED",
       {"denom", "source", "showDenom", "showSource", "position", "size", "ledColor", "font", "frameColor",
        "framewidth"}},
      {TMXFileRec::FLSetFileRec, "MXFILEREC",
       {"denom", "source", "showDenom", "showSource", "position", "size", "file", "ordinal", "timestamp",
        "csvfile"}},
      {TMXSlider::FLSetSlider, "MXSLIDER",
       {"denom", "source", "feedback", "showName", "showSource", "position", "size", "minimum", "maximum", "step",
        "vertical", "showValues", "font", "bckGndColor", "frameColor", "framewidth"}},
      {TMXNumberEntry::FLSetNumberEntry, "MXNUMINPUT",
       {"denom", "source", "unit", "showName", "showSource", "position", "size", "minimum", "maximum", "decimal",
        "font", "bckGndColor", "frameColor", "framewidth"}},
      {TMXSwitch::FLSetSwitch, "MXSWITCH",
       {"denom", "source", "feedback", "showName", "showSource", "position", "size", "onCaption", "offCaption", "font",
        "bckGndColor", "frameColor", "framewidth"}},
  };
  // A value other than the default, as the file writes it.
  auto otherValue = [](const TFLEintrag& e, int i) -> std::string {
    const std::string& key = e.FLEintragToken;
    // Source entries get a formula that contains the entry's index, so the four sources of the
    // multi chart differ and a swap is noticed: source1 at index 1 becomes "#5*1". Other texts use
    // the first four letters of the key, "denom" giving "Tdeno", which stays well below the length
    // at which names are cut.
    if (dynamic_cast<const TFLEString*>(&e))
      return key.rfind("source", 0) == 0 ? "\"#5*" + std::to_string(i) + "\"" : "\"T" + key.substr(0, 4) + "\"";
    // An entry without a declared default counts as false here and as 0 for numbers, so it is set
    // to true, 3 or 1.25.
    if (auto* b = dynamic_cast<const TFLEBool*>(&e)) return TFLEBool::Format(!b->Default.value_or(false));
    if (auto* n = dynamic_cast<const TFLEInteger*>(&e)) return TFLEInteger::Format(n->Default.value_or(0) + 3);
    // 1.25 has an exact binary form and few digits, so adding it to a simple default leaves a
    // number that the text form holds completely.
    if (auto* r = dynamic_cast<const TFLEReal*>(&e)) return TFLEReal::Format(r->Default.value_or(0) + 1.25);
    // Each index gives its own colour, so two colour keys of a set cannot be swapped unnoticed.
    // Index 2, for example, gives 0x00122232. The sets are short enough that no colour byte
    // carries into the next.
    if (dynamic_cast<const TFLEColor*>(&e)) return TFLEColor::Format(0x00102030u + 0x010101u * i);
    // Pairs depend on the key: the larger numbers are meant for sizes, the small ones for spacing.
    if (dynamic_cast<const TFLEIntXY*>(&e))
      return key == "position" ? "x=30 y=40" : key == "spacing" ? "x=4 y=8" : "x=230 y=70";
    if (dynamic_cast<const TFLEFont*>(&e))
      return TFLEFont::Format(TMXFont{.Name = "DejaVu Sans", .Size = 13, .Color = 0x0000FF, .Bold = true});
    // A new entry type without a branch above fails here instead of going untested.
    ADD_FAILURE() << "unknown entry kind of " << key;
    return {};
  };

  // Holds one map for each kind, in the order of the table, so written[k] belongs to kinds[k] in
  // the check after loading.
  std::vector<std::map<std::string, std::string>> written;
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ASSERT_NE(kind.set, nullptr);
    EXPECT_EQ(kind.set->FLSetToken, kind.name);
    std::vector<std::string> keys;
    for (const auto& e : kind.set->FLEintragListe) keys.push_back(e->FLEintragToken);
    EXPECT_EQ(keys, kind.keys);

    // Two instruments per kind, the untouched one first. The check after loading relies on this
    // order when it picks index 2 * k + 1.
    TFLItem fresh = kind.set->FLElemConstructor();
    EXPECT_TRUE(kind.set->DefaultMismatches(fresh).empty());
    TFLItem item = kind.set->FLElemConstructor();
    // Load and Save take no object as a parameter. They work on CurrentItem, so it has to point to
    // the changed instrument before the loop.
    TFileLoad::CurrentItem = item;
    std::map<std::string, std::string> values;
    int i = 0;
    for (const auto& e : kind.set->FLEintragListe) {
      const std::string value = otherValue(*e, i++);
      // If the chosen value equalled the default, a setting that is lost on the way would still
      // look right after loading. The check makes sure the test can tell the difference.
      ASSERT_NE(std::optional<std::string>(value), e->DefaultText()) << e->FLEintragToken;
      // Load expects the complete line as it stands in the file: key, one blank, value.
      e->Load(e->FLEintragToken + " " + value);
      // Saving at once shows whether the instrument limited or altered the value, before the file
      // comes into play.
      EXPECT_EQ(e->Save(), value) << e->FLEintragToken << " is taken as given";
      values[e->FLEintragToken] = value;
    }
    // Loading replaces the instruments, so CurrentItem must not go on pointing to one of them.
    TFileLoad::CurrentItem = TFLItem();
    written.push_back(values);
  }

  const std::string first = SaveToBytes();
  LoadBytes(first);
  // The blocks come back in order, two of each kind (the curve elements of
  // the four-curve chart and the controls' feedback elements are no blocks
  // of their own).
  std::vector<TMXElementBase*> loaded;
  // The element list also holds attached helper elements, which would shift the positions. They
  // are filtered out, so that the rest lines up with the blocks in the file.
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
    if (!e->IsAttached) loaded.push_back(e);
  // Twelve kinds with two instruments each make 24. Stopping on a different number keeps the
  // indexes below within range.
  ASSERT_EQ(loaded.size(), 2 * std::size(kinds));
  EXPECT_EQ(first.find("MXMulTimeChrt"), std::string::npos);
  EXPECT_EQ(first.find("MXFeedback"), std::string::npos);
  for (size_t k = 0; k < std::size(kinds); ++k) {
    SCOPED_TRACE(kinds[k].name);
    // The changed instrument is the second of its pair: for k = 3, the multi chart, that is
    // loaded[7], with the untouched one at 6.
    TFileLoad::CurrentItem = TFLItem(loaded[2 * k + 1]);
    for (const auto& e : kinds[k].set->FLEintragListe)
      EXPECT_EQ(e->Save(), written[k][e->FLEintragToken]) << e->FLEintragToken;
    TFileLoad::CurrentItem = TFLItem();
  }
  // A second save also covers the untouched instruments, whose settings are not compared one by
  // one above.
  EXPECT_EQ(SaveToBytes("second.mrdx"), first);
}

TEST_F(InstrumentSetsTest, NumericDisplayRoundTrip) {
  auto* fresh = TMXNumericDisp::ElemCreate();
  EXPECT_TRUE(TMXNumericDisp::FLSetNumericDisp->DefaultMismatches(fresh).empty());

  auto* d = TMXNumericDisp::ElemCreate();
  // Quotes inside the name go through the unescaped text form, here in a real instrument.
  d->SetDenom("Druck \"innen\"");
  d->SetSource("#5*2+1");
  d->SetUnit("bar");
  d->SetLeft(-12);
  d->SetTop(340);
  d->SetWidth(260);
  d->SetHeight(70);
  d->SetShowName(true);
  d->SetShowSource(true);
  d->SetShowUnit(true);
  d->SetDecimal(3);
  d->SetFixedDecimal(true);
  d->SetFont(TMXFont{.Name = "DejaVu Sans", .Size = 20, .Color = 0x0000FF, .Bold = true, .Italic = true});
  d->SetColBckgrnd(0x00102030);
  d->SetColFrame(0x00405060);
  d->SetFrameWidth(2);
  const std::string first = SaveToBytes();

  LoadBytes(first);
  ASSERT_EQ(TMXElementBase::MXElementList.Count(), 2);
  auto* n = Element<TMXNumericDisp>(1);
  ASSERT_NE(n, nullptr);
  // The untouched display must still hold its defaults after loading, so nothing from the second
  // block may have ended up in the first.
  EXPECT_TRUE(TMXNumericDisp::FLSetNumericDisp->DefaultMismatches(Element<TMXNumericDisp>(0)).empty());
  EXPECT_EQ(n->MXCDenom, "Druck \"innen\"");
  EXPECT_EQ(n->MXCSource, "#5*2+1");
  EXPECT_EQ(n->Einheit, "bar");
  // Position and size are compared through the widget's own geometry, which shows that the loaded
  // numbers reached Qt and not just the fields.
  EXPECT_EQ(n->geometry(), QRect(-12, 340, 260, 70));
  EXPECT_TRUE(n->ShowName);
  EXPECT_TRUE(n->ShowSource);
  EXPECT_TRUE(n->ShowUnit);
  EXPECT_EQ(n->Decimal, 3);
  EXPECT_TRUE(n->FixedDecimal);
  EXPECT_EQ(n->Font, (TMXFont{.Name = "DejaVu Sans", .Size = 20, .Color = 0x0000FF, .Bold = true, .Italic = true}));
  // The colours are read from the background object that received them. The file keys for them are
  // bckGndColor and frameColor.
  EXPECT_EQ(n->Background.brushColor(), 0x00102030u);
  EXPECT_EQ(n->Background.penColor(), 0x00405060u);
  EXPECT_EQ(n->FrameWidth, 2);
  EXPECT_EQ(SaveToBytes("second.mrdx"), first);
}

TEST_F(InstrumentSetsTest, LedRoundTripInFileOrder) {
  auto* fresh = TMXled::ElemCreate();
  EXPECT_TRUE(TMXled::FLSetLed->DefaultMismatches(fresh).empty());

  auto* d = TMXled::ElemCreate();
  d->SetDenom("Pumpe");
  d->SetSource("#5>2");
  // The LED stores this flag under the key showDenom, where the numeric display uses showName. The
  // field is called ShowName in both.
  d->SetShowName(true);
  d->SetShowSource(true);
  d->SetLeft(30);
  d->SetTop(-40);
  d->SetWidth(70);
  d->SetHeight(60);
  d->SetOnColor(0x00C86432);
  d->SetFont(TMXFont{.Name = "DejaVu Sans", .Size = 9, .Color = 0x00FF00, .Underline = true});
  d->SetColFrame(0x00405060);
  d->SetFrameWidth(3);
  const std::string first = SaveToBytes();
  // The keys in file order; the dark colour is not stored.
  const size_t set = first.rfind("MXLED\r\n");
  ASSERT_NE(set, std::string::npos);
  size_t at = set;
  for (const char* key : {"denom ", "source ", "showDenom ", "showSource ", "position ", "size ", "ledColor ", "font ",
                          "frameColor ", "framewidth "}) {
    // The line end before the key and the blank after it make the match exact: "source " cannot be
    // found inside "showSource ".
    const size_t next = first.find(std::string("\r\n") + key, at);
    ASSERT_NE(next, std::string::npos) << key;
    // The next search starts behind this match, so a key that stands too early in the block is not
    // found and the assertion fails.
    at = next + 1;
  }

  LoadBytes(first);
  ASSERT_EQ(TMXElementBase::MXElementList.Count(), 2);
  auto* n = Element<TMXled>(1);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->MXCDenom, "Pumpe");
  EXPECT_EQ(n->MXCSource, "#5>2");
  EXPECT_TRUE(n->ShowName && n->ShowSource);
  EXPECT_EQ(n->geometry(), QRect(30, -40, 70, 60));
  EXPECT_EQ(n->OnColor, 0x00C86432u);
  // Each part is a tenth of the lit colour: C8, 64 and 32 hex are 200, 100 and 50, which give 20,
  // 10 and 5, or 14, 0A and 05 hex.
  EXPECT_EQ(n->OffColor, 0x00140A05u);  // derived again
  EXPECT_EQ(n->Font, (TMXFont{.Name = "DejaVu Sans", .Size = 9, .Color = 0x00FF00, .Underline = true}));
  EXPECT_EQ(n->Background.Pen, 0x00405060u);
  EXPECT_EQ(n->FrameWidth, 3);
  EXPECT_EQ(SaveToBytes("second.mrdx"), first);
}

TEST_F(InstrumentSetsTest, RemoteLabelRoundTrip) {
  auto* fresh = TMXRemoteLabel::ElemCreate();
  EXPECT_TRUE(TMXRemoteLabel::FLSetRemoteLabel->DefaultMismatches(fresh).empty());
  auto* d = TMXRemoteLabel::ElemCreate();
  d->SetDenom("Status");
  d->SetSource("#7");
  d->SetLeft(200);
  d->SetTop(50);
  d->SetWidth(220);
  d->SetHeight(40);
  d->SetFont(TMXFont{.Name = "DejaVu Sans", .Size = 14, .Color = 0x000080, .Bold = true});
  d->SetColBckgrnd(0x00E0F0FF);
  d->SetColFrame(0x00102030);
  d->SetFrameWidth(4);
  const std::string first = SaveToBytes();
  // One search covers the head and the order of the first keys. The name "Status" ties it to the
  // changed label, since the block of the untouched one comes first.
  EXPECT_NE(first.find("MXREMOTELABEL\r\ndenom \"Status\"\r\nsource \"#7\"\r\nposition "), std::string::npos);

  LoadBytes(first);
  auto* n = Element<TMXRemoteLabel>(1);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->MXCDenom, "Status");
  EXPECT_EQ(n->MXCSource, "#7");
  EXPECT_EQ(n->geometry(), QRect(200, 50, 220, 40));
  EXPECT_EQ(n->Font, (TMXFont{.Name = "DejaVu Sans", .Size = 14, .Color = 0x000080, .Bold = true}));
  EXPECT_EQ(n->Background.Brush, 0x00E0F0FFu);
  EXPECT_EQ(n->Background.Pen, 0x00102030u);
  EXPECT_EQ(n->FrameWidth, 4);
  // No result has been delivered to the label yet, so it shows this placeholder and not its name
  // or its source.
  EXPECT_EQ(n->TextLabel->text(), "leer");
  EXPECT_EQ(SaveToBytes("second.mrdx"), first);
}

TEST_F(InstrumentSetsTest, PushButtonRoundTripInFileOrder) {
  auto* fresh = TMXButton::ElemCreate();
  EXPECT_TRUE(TMXButton::FLSetButton->DefaultMismatches(fresh).empty());
  auto* d = TMXButton::ElemCreate();
  d->SetDenom("Start");
  d->SetSource("#13");
  // The name flag is switched on and the source flag left at its default, so the checks after
  // loading would notice if the two were mixed up.
  d->SetShowName(true);
  d->SetLeft(50);
  d->SetTop(110);
  d->SetWidth(100);
  d->SetHeight(60);
  // The file holds this setting under the key doubleNotify.
  d->SetDownUpActive(true);
  d->SetFont(TMXFont{.Name = "DejaVu Sans", .Size = 11, .Color = 0x0000FF, .Italic = true});
  d->SetColFrame(0x00405060);
  d->SetFrameWidth(5);
  const std::string first = SaveToBytes();
  const size_t set = first.rfind("MXBUTTON\r\n");
  ASSERT_NE(set, std::string::npos);
  size_t at = set;
  for (const char* key : {"denom ", "source ", "showDenom ", "showSource ", "position ", "size ", "doubleNotify ",
                          "font ", "frameColor ", "framewidth "}) {
    const size_t next = first.find(std::string("\r\n") + key, at);
    ASSERT_NE(next, std::string::npos) << key;
    at = next + 1;
  }
  LoadBytes(first);
  auto* n = Element<TMXButton>(1);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->MXCSource, "#13");
  EXPECT_TRUE(n->ShowName);
  EXPECT_FALSE(n->ShowSource);
  EXPECT_TRUE(n->DownUpActive);
  EXPECT_EQ(n->geometry(), QRect(50, 110, 100, 60));
  EXPECT_EQ(n->Font, (TMXFont{.Name = "DejaVu Sans", .Size = 11, .Color = 0x0000FF, .Italic = true}));
  EXPECT_EQ(n->Background.Pen, 0x00405060u);
  EXPECT_EQ(n->FrameWidth, 5);
  // The caption on the inner button has to follow the loaded name, not just the stored field.
  EXPECT_EQ(n->Button1->text(), "Start");
  EXPECT_EQ(SaveToBytes("second.mrdx"), first);
}

// Blocks written before limits, curve names, the legend and the clock
// time existed load as they always did: no limits, curves named by their
// formulas, no legend, seconds. Saved again, the old lines come first and
// unchanged, the new keys after them.
TEST_F(InstrumentSetsTest, OldBlocksLoadAsBefore) {
  // The comma has to be in force while saving: the block below contains "dutycycle 0,1", and the
  // saved text is compared with it byte for byte.
  DecimalScope german{','};
  // The text serves as input and as expected output, so its line ends, number forms and key order
  // must match exactly what saving writes.
  const std::string numeric =
      "MXNUMERICDISP\r\ndenom \"Sinus 1\"\r\nsource \"#1\"\r\nunit \"V\"\r\nposition x=20 y=10\r\n"
      "size x=290 y=40\r\nshowName true\r\nshowSource false\r\nshowUnit true\r\ndecimal 2\r\n"
      "fixedDecimal true\r\nfont name=\"default\" size=16 color=$20000000\r\nbckGndColor $00FFFFFF\r\n"
      "frameColor $00C0C0C0\r\nframewidth 6\r\n";
  const std::string multi =
      "MXMULTITIMECHART\r\ndenom \"Wellen\"\r\nsource1 \"#1\"\r\nsource2 \"#2\"\r\nsource3 \"#3*5\"\r\n"
      "source4 \"#4*50\"\r\nunit \"\"\r\nposition x=640 y=330\r\nsize x=290 y=260\r\nshowName true\r\n"
      "showUnit false\r\nsource1Active true\r\nsource2Active true\r\nsource3Active true\r\n"
      "source4Active true\r\ndutycycle 0,1\r\nscaleTMin 0\r\nscaleTMax 20\r\nscaleYMin -100\r\n"
      "scaleYMax 100\r\nspacing x=4 y=4\r\nbckGndColor $00F0F0F0\r\ncurveBackColor $00FFFFFF\r\n"
      "curve1Color $001C46F0\r\ncurve2Color $00926221\r\ncurve3Color $000F8815\r\ncurve4Color $004E34A7\r\n"
      "frameColor $004AA4D7\r\nframewidth 6\r\n";
  LoadBytes(numeric + multi);
  auto* n = Element<TMXNumericDisp>(0);
  ASSERT_NE(n, nullptr);
  EXPECT_FALSE(n->HasLimits());
  // A value this large would fall outside ordinary limits. With the limits off, it has to count as
  // inside after the screen update.
  n->ResultUpdate(1e12);
  n->ScreenUpdate();
  EXPECT_EQ(n->Zone(), TMXLimitedElement::TZone::Inside);
  TMXMultiTimeChart* m = nullptr;
  // The chart is searched for by type, because its curve elements are in the same list and its
  // index is not obvious.
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
    if (auto* k = dynamic_cast<TMXMultiTimeChart*>(e)) m = k;
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->ShowLegend);
  EXPECT_FALSE(m->ClockTime);
  // A curve without a name is labelled with its source formula, so curve 2, counted from 0, shows
  // "#3*5".
  for (int c = 0; c < 4; ++c) EXPECT_EQ(m->CurveLabel(c).toStdString(), m->CurveSource(c));
  const std::string saved = SaveToBytes();
  const size_t a = saved.find("MXNUMERICDISP"), b = saved.find("MXMULTITIMECHART");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  // The comparison covers exactly the length of the old block, so keys added behind it do not
  // disturb it, while one inserted further up would.
  EXPECT_EQ(saved.substr(a, numeric.size()), numeric);
  // 19 characters reach up to the carriage return: 12 for the key, one blank, 5 for the value and
  // the return itself. A new key placed before lowerLimitOn would fail here.
  EXPECT_EQ(saved.substr(a + numeric.size(), 19), "lowerLimitOn false\r");
  EXPECT_EQ(saved.substr(b, multi.size()), multi);
  // The curve names start the new part of the chart block. An unset name is still written, as an
  // empty pair of quotes.
  EXPECT_EQ(saved.substr(b + multi.size(), 15), "curve1Name \"\"\r\n");
}

}  // namespace
