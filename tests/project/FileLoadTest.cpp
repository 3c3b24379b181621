// Project file format: written and accepted value forms, whole-project round
// trips, the reference project byte for byte, forgiving and hostile input.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ProjectTestKinds.h"

namespace {

using namespace std::string_literals;

// Checks the project file format on two levels. The value types are driven directly: Format gives
// the written text, and Parse reports success and fills an out parameter, except for fonts, where
// Parse returns the font itself. The project tests fill the global port and element lists through
// ElemCreate, save them to bytes, load bytes back and compare objects or bytes. Loading replaces
// the current project, so indexes start at 0 again after LoadBytes. The decimal separator is
// process-wide too, and a change lasts until the next SetDecimalSeparator.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// ---- value forms ------------------------------------------------------------

TEST(ProjectValueForms, Integer) {
  // kMin is in the table because its magnitude, 2147483648, does not fit an int32_t, so a
  // formatter that negates first would overflow.
  const std::pair<int32_t, const char*> written[] = {{12, "12"}, {0, "0"}, {-5, "-5"}, {kMin, "-2147483648"}};
  for (const auto& [v, text] : written) EXPECT_EQ(TFLEInteger::Format(v), text);

  // Both ends of the 32-bit range are valid input. Leading zeros and a negative zero are read as
  // plain decimal numbers.
  const std::pair<const char*, int32_t> accepted[] = {
      {"12", 12}, {"007", 7}, {"-5", -5}, {"-0", 0}, {"2147483647", kMax}, {"-2147483648", kMin}};
  for (const auto& [text, v] : accepted) {
    // 99 is not among the expected results, so a Parse that returns true without storing anything
    // is noticed.
    int32_t out = 99;
    EXPECT_TRUE(TFLEInteger::Parse(text, out)) << text;
    EXPECT_EQ(out, v) << text;
  }
  // The whole text has to be the number: no plus sign, no blank on either side, no trailing
  // letters. 2147483648 is one above kMax, -2147483649 one below kMin, and the twenty nines
  // overflow 64 bits as well.
  for (const char* text : {"", "-", "+5", "--1", "2147483648", "-2147483649", "99999999999999999999", "1 ", " 1",
                           "1.5", "12a", "$10"}) {
    int32_t out = 99;
    EXPECT_FALSE(TFLEInteger::Parse(text, out)) << text;
    // A failed Parse must leave the target alone. The project tests expect the matching result, a
    // setting that keeps its default when its value cannot be read.
    EXPECT_EQ(out, 99) << text;
  }
}

TEST(ProjectValueForms, RealWithEitherSeparator) {
  // Format follows the separator that is set at the moment of the call, so the same 0.2 gives two
  // different texts here.
  SetDecimalSeparator(',');
  EXPECT_EQ(TFLEReal::Format(0.2), "0,2");
  // Whole numbers are written without a separator or trailing zeros.
  EXPECT_EQ(TFLEReal::Format(-1500.0), "-1500");
  SetDecimalSeparator('.');
  EXPECT_EQ(TFLEReal::Format(0.2), "0.2");
  EXPECT_EQ(TFLEReal::Format(1.0 / 3.0), "0.333333333333333");  // 15 significant digits

  // Reading takes a point or a comma whichever one is set, so all the texts below run under both
  // settings.
  for (char sep : {'.', ','}) {
    SetDecimalSeparator(sep);
    const std::pair<const char*, double> accepted[] = {{"0,2", 0.2}, {"0.2", 0.2}, {"-1.5E3", -1500.0}, {"7", 7.0}};
    for (const auto& [text, v] : accepted) {
      double out = 99;
      EXPECT_TRUE(TFLEReal::Parse(text, out)) << text;
      EXPECT_DOUBLE_EQ(out, v) << text;
    }
    // Two separators make a text invalid even if they are the same. "0x10" is listed because
    // strtod would read it as 16.
    for (const char* text : {"", "abc", "1,2,3", "1.2.3", "0x10"}) {
      double out = 99;
      EXPECT_FALSE(TFLEReal::Parse(text, out)) << text;
      EXPECT_EQ(out, 99) << text;
    }
  }
  // A plain TEST has no fixture to put the separator back, and tests that run later in the same
  // process would inherit the comma.
  SetDecimalSeparator('.');
}

TEST(ProjectValueForms, Bool) {
  EXPECT_EQ(TFLEBool::Format(true), "true");
  EXPECT_EQ(TFLEBool::Format(false), "false");
  // Reading compares just the start of the text, so "trueish" counts as true and a trailing blank
  // does no harm. Case and leading blanks do matter, as the rejected texts below show.
  const std::pair<const char*, bool> accepted[] = {{"true", true}, {"trueish", true}, {"false", false}, {"false ", false}};
  for (const auto& [text, v] : accepted) {
    // Starting from the opposite value makes a Parse that stores nothing fail the comparison.
    bool out = !v;
    EXPECT_TRUE(TFLEBool::Parse(text, out)) << text;
    EXPECT_EQ(out, v) << text;
  }
  for (const char* text : {"", "True", "1", "yes", " true"}) {
    bool out = true;
    EXPECT_FALSE(TFLEBool::Parse(text, out)) << text;
  }
}

TEST(ProjectValueForms, Color) {
  // The written form has a fixed width: a dollar sign and eight upper-case hex digits, padded with
  // zeros on the left.
  EXPECT_EQ(TFLEColor::Format(0x00FFFFFF), "$00FFFFFF");
  EXPECT_EQ(TFLEColor::Format(0x20000000), "$20000000");
  EXPECT_EQ(TFLEColor::Format(0x0007F113), "$0007F113");
  // Reading is wider than writing: hex digits may be few and in lower case, and a text without the
  // dollar sign is decimal, so "$ff" and "255" give the same colour.
  const std::pair<const char*, TColor> accepted[] = {
      {"$00FFFFFF", 0x00FFFFFF}, {"$ff", 0xFF}, {"255", 255}, {"$20000000", 0x20000000}};
  for (const auto& [text, v] : accepted) {
    TColor out = 1;
    EXPECT_TRUE(TFLEColor::Parse(text, out)) << text;
    EXPECT_EQ(out, v) << text;
  }
  // Nine hex digits are too many for 32 bits, and one bad digit at the end spoils the whole value
  // instead of cutting it short.
  for (const char* text : {"", "$", "$123456789", "red", "#FFFFFF", "$00FFFFFG"}) {
    TColor out = 1;
    EXPECT_FALSE(TFLEColor::Parse(text, out)) << text;
    EXPECT_EQ(out, 1u) << text;
  }
}

TEST(ProjectValueForms, IntXY) {
  EXPECT_EQ(TFLEIntXY::Format({50, 120}), "x=50 y=120");
  EXPECT_EQ(TFLEIntXY::Format({-5, -10}), "x=-5 y=-10");
  // Text after the y number is ignored, so "x=1 y=2abc" reads as 1 and 2, although TFLEInteger
  // rejects "12a".
  const std::pair<const char*, TIntXY> accepted[] = {
      {"x=50 y=120", {50, 120}}, {"x=-5 y=-10", {-5, -10}}, {"x=1 y=2abc", {1, 2}}, {"x=0 y=0", {0, 0}}};
  for (const auto& [text, v] : accepted) {
    TIntXY out{7, 7};
    EXPECT_TRUE(TFLEIntXY::Parse(text, out)) << text;
    EXPECT_EQ(out, v) << text;
  }
  // The form is strict up to the y digits: lower-case x first, exactly one blank, then y.
  // 3000000000 is beyond the 32-bit range.
  for (const char* text : {"", "x", "x=1", "x=1 ", "x=1 y", "x=1 y=", "x= y=2", "y=1 x=2", "x=1 z=2", "x=1  y=2",
                           "X=1 y=2", "x=- y=1", "x=1 y=-", "x=3000000000 y=1"}) {
    // Both halves start at 7 to catch a partial store: in "x=1 y=" the x part is readable, but
    // must not reach the target when y fails.
    TIntXY out{7, 7};
    EXPECT_FALSE(TFLEIntXY::Parse(text, out)) << text;
    EXPECT_EQ(out, (TIntXY{7, 7})) << text;
  }
}

TEST(ProjectValueForms, String) {
  // Quotes inside a text are written as they are, without an escape. Blanks, tabs and carriage
  // returns at the end are dropped, so such a tail does not survive a save.
  const std::pair<const char*, const char*> written[] = {
      {"#5", "\"#5\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \"hi\"\""},
      {"abc  \t\r", "\"abc\""},
      {"Größe °C", "\"Größe °C\""}};
  for (const auto& [v, text] : written) EXPECT_EQ(TFLEString::Format(v), text) << v;

  // Since nothing is escaped, reading strips the first and the last quote and keeps what lies
  // between. Three quotes in a row therefore give a text of one quote, and blanks inside the
  // quotes stay.
  const std::pair<const char*, const char*> accepted[] = {
      {"\"#5\"", "#5"}, {"\"\"", ""}, {"\"a\"b\"", "a\"b"}, {"\"\"\"", "\""}, {"\" x \"", " x "}};
  for (const auto& [text, v] : accepted) {
    std::string out = "unchanged";
    EXPECT_TRUE(TFLEString::Parse(text, out)) << text;
    EXPECT_EQ(out, v) << text;
  }
  // A lone quote cannot be the opening and the closing one at once, so a valid text has at least
  // two characters.
  for (const char* text : {"", "\"", "abc", "\"abc", "abc\"", " \"abc\""}) {
    std::string out = "unchanged";
    EXPECT_FALSE(TFLEString::Parse(text, out)) << text;
    EXPECT_EQ(out, "unchanged") << text;
  }
}

TEST(ProjectValueForms, Font) {
  // The style part is left out when no style is set. Several styles are joined by commas in a
  // fixed order: bold, italic, strikeout, underline.
  const TMXFont arialBold{.Name = "Arial", .Size = 10, .Color = 0, .Bold = true};
  EXPECT_EQ(TFLEFont::Format(arialBold), "name=\"Arial\" size=10 color=$00000000 style=bold");
  EXPECT_EQ(TFLEFont::Format(TMXFont{.Name = "Segoe UI", .Size = 9, .Color = 0x808080}),
            "name=\"Segoe UI\" size=9 color=$00808080");
  EXPECT_EQ(TFLEFont::Format(TMXFont{.Name = "A", .Size = 8, .Color = 0, .Italic = true, .Underline = true}),
            "name=\"A\" size=8 color=$00000000 style=italic,underline");
  EXPECT_EQ(TFLEFont::Format(TMXFont{.Bold = true, .Italic = true, .StrikeOut = true, .Underline = true}),
            "name=\"default\" size=0 color=$20000000 style=bold,italic,strikeout,underline");

  // A default-constructed font stands for "nothing was read". It is the expected result wherever
  // no part of the text is usable.
  const TMXFont platform;
  // Font parsing has no failure result. Parts may come in any order and each is judged alone: an
  // unreadable one keeps its default while the others are still taken. A name without its closing
  // quote is dropped, and "color=255" shows that decimal colours work here too.
  const std::pair<const char*, TMXFont> accepted[] = {
      {"name=\"Arial\" size=10 color=$00000000 style=bold", arialBold},
      {"name=\"Segoe UI\" size=9 color=$00808080", {.Name = "Segoe UI", .Size = 9, .Color = 0x808080}},
      {"style=strikeout,bold name=\"X\"", {.Name = "X", .Bold = true, .StrikeOut = true}},
      {"size=-3", {.Size = -3}},
      {"", platform},
      {"garbage", platform},
      {"name=\"\" size=abc color=blue style=heavy", platform},
      {"name=\"Ari", platform},
      {"color=255", {.Color = 255}}};
  for (const auto& [text, font] : accepted) EXPECT_EQ(TFLEFont::Parse(text), font) << text;
}

// ---- whole projects -----------------------------------------------------------

using ProjectFileTest = ProjectFixture;

// Writing and reading are checked separately against the same stored file, so a mistake made alike
// in both directions cannot hide as it could in a plain round trip.
TEST_F(ProjectFileTest, ReferenceProjectIsWrittenByteForByte) {
  auto* label = TTestLabel::ElemCreate();
  label->SetDenom("Fernanzeige");
  label->SetSource("#5");
  label->SetLeft(200);
  label->SetTop(50);
  label->SetWidth(40);
  label->SetHeight(200);
  label->SetFont(TMXFont{.Name = "Arial", .Size = 10, .Color = 0x00000000, .Bold = true});
  label->SetColBckgrnd(0x00FFFFFF);
  label->SetColFrame(0x00000000);
  label->SetFrameWidth(1);
  const std::string reference = ReadFile(Fixture("reference.mrdx"));
  // ReadFile answers "<missing>" when there is no such file. Stopping here keeps that from showing
  // up as a difference in bytes.
  ASSERT_NE(reference, "<missing>");
  EXPECT_EQ(SaveToBytes(), reference);

  LoadBytes(reference);
  // The count is 1, not 2, because loading removes the label created above before it adds its own.
  ASSERT_EQ(TMXElementBase::MXElementList.Count(), 1);
  auto* loaded = Element<TTestLabel>(0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->MXCDenom, "Fernanzeige");
  EXPECT_EQ(loaded->MXCSource, "#5");
  EXPECT_EQ((TIntXY{loaded->Left, loaded->Top}), (TIntXY{200, 50}));
  EXPECT_EQ((TIntXY{loaded->Width, loaded->Height}), (TIntXY{40, 200}));
  EXPECT_EQ(loaded->Font, (TMXFont{.Name = "Arial", .Size = 10, .Color = 0, .Bold = true}));
  EXPECT_EQ(loaded->ColBckgrnd, 0x00FFFFFFu);
  EXPECT_EQ(loaded->ColFrame, 0x00000000u);
  EXPECT_EQ(loaded->FrameWidth, 1);
}

// After loading, ports and instruments are looked up in separate lists. The element list holds
// gauge, label, gauge in the order of creation, whatever was created between them.
TEST_F(ProjectFileTest, EveryEntryKindRoundTripsInOrder) {
  // Created out of order on purpose: ports are written before instruments.
  auto* g1 = TTestGauge::ElemCreate();
  g1->SetDenom("Kessel \"A\"");  // a quote inside a text
  g1->SetUnit("");
  g1->SetDecimal(-3);  // negative integers and positions come back
  g1->SetMin(-0.25);
  // Numbers with at most 15 significant digits come back as the same double, so the checks below
  // can compare exactly.
  g1->SetMax(1.5e20);
  g1->SetShowName(true);
  g1->SetNeedle(0x20000000);
  g1->SetSpacingX(-10);
  g1->SetSpacingY(kMin);
  g1->SetFont(TMXFont{.Name = "DejaVu Sans", .Size = 11, .Color = 0x123456, .Italic = true, .StrikeOut = true});
  auto* port = TTestPort::ElemCreate();
  port->SetPort("/dev/ttyUSB0");
  port->SetBaud(kMax);
  auto* label = TTestLabel::ElemCreate();
  label->SetDenom("Größe");
  // A source of a single quote is stored as three quotes in a row, the hardest case for the
  // unescaped text form.
  label->SetSource("\"");
  label->SetLeft(-20);
  label->SetTop(-1);
  label->SetFont(TMXFont{.Name = "Liberation Mono", .Size = 14, .Color = 0xFF, .Underline = true});
  TTestGauge::ElemCreate();  // all defaults
  TTestPort::ElemCreate();

  const std::string first = SaveToBytes();
  const size_t portBlock = first.find("MXTESTPORT");
  // npos is the largest size_t, so a missing port block fails here. A missing gauge block would
  // pass, but the counts after loading catch it.
  EXPECT_LT(portBlock, first.find("MXGAUGE"));

  LoadBytes(first);
  ASSERT_EQ(TMXPort::PortList.size(), 2u);
  ASSERT_EQ(TMXElementBase::MXElementList.Count(), 3);
  auto* p = dynamic_cast<TTestPort*>(TMXPort::PortList[0]);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->PortNr, "/dev/ttyUSB0");
  EXPECT_EQ(p->Baud, kMax);

  auto* a = Element<TTestGauge>(0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->MXCDenom, "Kessel \"A\"");
  EXPECT_EQ(a->Unit, "");
  EXPECT_EQ(a->Decimal, -3);
  EXPECT_EQ(a->Min, -0.25);
  EXPECT_EQ(a->Max, 1.5e20);
  EXPECT_TRUE(a->ShowName);
  EXPECT_EQ(a->Needle, 0x20000000u);
  EXPECT_EQ(a->SpacingX, -10);
  EXPECT_EQ(a->SpacingY, kMin);
  EXPECT_EQ(a->Font, (TMXFont{.Name = "DejaVu Sans", .Size = 11, .Color = 0x123456, .Italic = true, .StrikeOut = true}));

  auto* l = Element<TTestLabel>(1);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->MXCDenom, "Größe");
  EXPECT_EQ(l->MXCSource, "\"");
  EXPECT_EQ(l->Left, -20);
  EXPECT_EQ(l->Top, -1);
  EXPECT_EQ(l->Font, (TMXFont{.Name = "Liberation Mono", .Size = 14, .Color = 0xFF, .Underline = true}));
  // The gauge with untouched settings still gets a block of its own and keeps its place behind the
  // label.
  ASSERT_NE(Element<TTestGauge>(2), nullptr);

  // Saving what was loaded gives the same bytes.
  EXPECT_EQ(SaveToBytes("second.mrdx"), first);
}

TEST_F(ProjectFileTest, DecimalCommaFilesLoadOnPointSystemsAndReverse) {
  for (const auto& [writeSep, readSep, text] :
       {std::tuple{',', '.', "real 0,2\r\n"}, std::tuple{'.', ',', "real 0.2\r\n"}}) {
    // The second pass must start empty, or the gauge loaded in the first one would be saved again
    // and still be element 0.
    ClearAll();
    SetDecimalSeparator(writeSep);
    TTestGauge::ElemCreate()->SetMin(0.2);
    const std::string bytes = SaveToBytes();
    // "real" is the key under which Min is stored. The search includes the line end, so extra
    // digits after 0,2 would not match.
    EXPECT_NE(bytes.find(text), std::string::npos) << bytes;
    // The switch has to come between saving and loading, otherwise the file would be read under
    // the separator it was written with.
    SetDecimalSeparator(readSep);
    LoadBytes(bytes);
    ASSERT_NE(Element<TTestGauge>(0), nullptr);
    EXPECT_EQ(Element<TTestGauge>(0)->Min, 0.2);
  }
}

// Four instruments, of which the two labels should reach the file. The attached gauge is left out
// silently, the gauge without a set is left out with a message, and saving goes on to the last
// label after both.
TEST_F(ProjectFileTest, SavingSkipsAttachedAndReportsInstrumentsWithoutSet) {
  std::vector<std::string> messages;
  TFileLoad::OnMessage = [&](const std::string& m) { messages.push_back(m); };
  TTestLabel::ElemCreate()->SetDenom("first");
  auto* attached = TTestGauge::ElemCreate();
  attached->IsAttached = true;
  TTestGauge::ElemCreate()->MXFileLoadSet = nullptr;
  TTestLabel::ElemCreate()->SetDenom("last");
  const std::string bytes = SaveToBytes();
  // Comparing the whole list also proves that the attached gauge causes no message.
  EXPECT_EQ(messages, std::vector<std::string>{"MXFileLoadSet not assigned in Unit uInit!"});
  EXPECT_EQ(bytes.find("MXGAUGE"), std::string::npos);
  EXPECT_LT(bytes.find("denom \"first\""), bytes.find("denom \"last\""));
  // The order check above would pass with npos if the last label were missing, so its presence is
  // checked on its own.
  EXPECT_NE(bytes.find("denom \"last\""), std::string::npos);
}

TEST_F(ProjectFileTest, DeclaredDefaultsMatchNewObjects) {
  auto* label = TTestLabel::ElemCreate();
  auto* gauge = TTestGauge::ElemCreate();
  auto* port = TTestPort::ElemCreate();
  EXPECT_TRUE(TTestLabel::FLSet->DefaultMismatches(label).empty());
  EXPECT_TRUE(TTestGauge::FLSet->DefaultMismatches(gauge).empty());
  EXPECT_TRUE(TTestPort::FLSet->DefaultMismatches(port).empty());
  gauge->SetDecimal(5);
  gauge->SetSpacingY(1);
  // DefaultMismatches names keys, not fields: SpacingX and SpacingY share the entry "spacing",
  // which is reported even though just the y half changed.
  EXPECT_EQ(TTestGauge::FLSet->DefaultMismatches(gauge), (std::vector<std::string>{"decimal", "spacing"}));
}

// ---- forgiving reading ----------------------------------------------------------

TEST_F(ProjectFileTest, ForgivingReading) {
  // The tidy and the messy text describe the same project, and one set of checks serves both.
  // "real1" comes before "real" here, so a reader that matches key prefixes would mix up Max and
  // Min.
  const std::string crlf =
      "MXTESTPORT\r\nbaudrate 9600\r\n"
      "MXGAUGE\r\ndecimal 4\r\nreal1 7\r\nreal 3\r\n"
      "MXREMOTELABEL\r\ndenom \"L\"\r\n";
  const std::string messy =
      "\r\n\n"
      "MXTESTPORT\nbaudrate 9600\n"
      "MXUNKNOWN\ndecimal 99\ndenom \"lost\"\n"   // unknown block: skipped with its lines
      "random text before a block\n"
      "MXGAUGE\n\n"
      "real 3\n"                       // keys in any order
      "reall 5\nreal1 7\n"             // a longer key is not its prefix's
      "colour $00FF0000\n"             // unknown key
      "showName maybe\n"               // value that does not read
      "decimal 4\n\n"
      "MXREMOTELABEL\r\n\r\ndenom \"L\"";  // no line end at the end of the file
  for (const std::string& text : {crlf, messy}) {
    LoadBytes(text);
    ASSERT_EQ(TMXPort::PortList.size(), 1u);
    EXPECT_EQ(dynamic_cast<TTestPort*>(TMXPort::PortList[0])->Baud, 9600);
    ASSERT_EQ(TMXElementBase::MXElementList.Count(), 2);
    auto* g = Element<TTestGauge>(0);
    ASSERT_NE(g, nullptr);
    // 4 and not 99: the lines of the unknown block must not carry over into the gauge that follows
    // it.
    EXPECT_EQ(g->Decimal, 4);
    EXPECT_EQ(g->Min, 3.0);
    EXPECT_EQ(g->Max, 7.0);
    EXPECT_FALSE(g->ShowName);
    // "colour" is no accepted spelling of another key, so the needle keeps its default colour.
    EXPECT_EQ(g->Needle, 0x000000FFu);
    EXPECT_EQ(g->MXCDenom, "");
    ASSERT_NE(Element<TTestLabel>(1), nullptr);
    EXPECT_EQ(Element<TTestLabel>(1)->MXCDenom, "L");
  }
}

TEST_F(ProjectFileTest, BlockHeadsAloneCreateObjectsWithDefaults) {
  // The port stands last here although saving writes ports first: reading does not depend on the
  // order of the blocks.
  LoadBytes("MXGAUGE\r\nMXGAUGE\r\nMXTESTPORT\r\n");
  EXPECT_EQ(TMXPort::PortList.size(), 1u);
  ASSERT_EQ(TMXElementBase::MXElementList.Count(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(TTestGauge::FLSet->DefaultMismatches(Element<TTestGauge>(i)).empty());
}

TEST_F(ProjectFileTest, LeadingByteOrderMarkIsSkipped) {
  // Left in place, the three bytes would become part of the first block head, and the gauge would
  // be skipped as an unknown kind. The \xBF escape ends before the M because M is no hex digit.
  LoadBytes("\xEF\xBB\xBFMXGAUGE\r\ndecimal 9\r\n");
  ASSERT_NE(Element<TTestGauge>(0), nullptr);
  EXPECT_EQ(Element<TTestGauge>(0)->Decimal, 9);
}

TEST_F(ProjectFileTest, TruncatedValuesKeepDefaults) {
  LoadBytes(ReadFile(Fixture("truncated.mrdx")));
  ASSERT_EQ(TMXElementBase::MXElementList.Count(), 2);
  auto* g = Element<TTestGauge>(0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->MXCDenom, "");
  EXPECT_EQ(g->Unit, "V");
  EXPECT_EQ(g->Decimal, 2);
  EXPECT_EQ(g->Max, 100.0);
  EXPECT_FALSE(g->ShowName);
  EXPECT_EQ((TIntXY{g->SpacingX, g->SpacingY}), (TIntXY{5, 4}));
  EXPECT_EQ(g->Font, TMXFont{});
  // A label that loads properly after the damaged gauge shows that bad values do not stop the
  // reading of later blocks.
  auto* l = Element<TTestLabel>(1);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->MXCDenom, "ok");
  EXPECT_EQ((TIntXY{l->Left, l->Top}), (TIntXY{0, 0}));
}

// ---- hostile input ----------------------------------------------------------------

TEST_F(ProjectFileTest, HostileInputNeitherCrashesNorHangs) {
  // The fixed seed gives the same garbage in each run, so a failure can be repeated.
  std::mt19937 rng(20240611);
  std::string garbage(64 * 1024, '\0');
  for (char& c : garbage) c = static_cast<char>(rng());
  const std::string megabyte(1 << 20, 'a');
  std::string manyKeys = "MXGAUGE\r\n";
  // 10000 lines in one block, with a repeated known key and a different unknown key taking turns.
  for (int i = 0; i < 5000; ++i) manyKeys += "decimal " + std::to_string(i) + "\r\nnokey" + std::to_string(i) + " 1\r\n";

  // The oversized values cover closed and unclosed quotes as well as numbers that cannot be read.
  // The last entry needs the s suffix: as a plain C string it would end at its first nul byte.
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"binary garbage", garbage},
      {"garbage inside a block", "MXGAUGE\r\n" + garbage},
      {"1 MB line", megabyte},
      {"1 MB block head", "M" + megabyte},
      {"1 MB text value", "MXREMOTELABEL\r\ndenom \"" + megabyte + "\"\r\nsource \"" + megabyte},
      {"1 MB number", "MXGAUGE\r\ndecimal " + std::string(1 << 20, '9') + "\r\nspacing x=" + megabyte},
      {"1 MB font", "MXGAUGE\r\nfont name=\"" + megabyte + "\" size=" + megabyte + " style=" + megabyte},
      {"many keys", manyKeys},
      {"only line ends", std::string(100000, '\n') + std::string(100000, '\r')},
      {"nul bytes", "MXGAUGE\0\r\ndecimal 1\0\r\n"s},
  };
  for (const auto& [what, bytes] : inputs) {
    SCOPED_TRACE(what);
    LoadBytes(bytes);
    bool ok = false;
    // Saving walks over whatever the input left behind, so objects damaged by loading would show
    // up here. ok starts as false and has to be set by the call.
    TFileLoad::SaveProjectText(ok);
    EXPECT_TRUE(ok);
  }
  // The last "decimal" line of the block wins; names are cut to 32 bytes.
  LoadBytes(manyKeys);
  ASSERT_NE(Element<TTestGauge>(0), nullptr);
  EXPECT_EQ(Element<TTestGauge>(0)->Decimal, 4999);
  LoadBytes("MXREMOTELABEL\r\ndenom \"" + megabyte + "\"\r\n");
  ASSERT_NE(Element<TTestLabel>(0), nullptr);
  EXPECT_EQ(Element<TTestLabel>(0)->MXCDenom, std::string(32, 'a'));
}

TEST_F(ProjectFileTest, UnreadableFileReportsFailureAndCreatesNothing) {
  TFileLoad::ProjectFileName = Path("missing.mrdx");
  // ok starts as true, so the failure must be reported actively and cannot be a leftover value.
  bool ok = true;
  TFileLoad::LoadProject(ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(TMXElementBase::MXElementList.Count(), 0);
  EXPECT_TRUE(TMXPort::PortList.empty());
}

}  // namespace
