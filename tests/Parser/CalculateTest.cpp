/*
 * Checks how formula elements compile, which channels they are registered on and when they
 * recalculate. A test creates TestElement objects, calls CompileAndInit and then sends
 * instructions such as "#5F2;" through Receive, which sets channel 5 to 2 and runs the elements in
 * that channel's trigger list. CompileAndInit is handed only the terminal: the elements are found
 * through state they share, so constructing one is enough to include it, and creation order shows
 * in the lists. The last tests need no terminal and check the element's own setters and results.
 */
#include <gtest/gtest.h>

#include "support/EngineFixture.h"

namespace {

class CompileTest : public ::testing::Test {
 protected:
  TTerminal terminal;
  // Number of elements that a new value on this channel would run; the tests use it to see
  // registration without sending anything.
  int triggers(int channel) const { return terminal.Channels[channel].TriggerListMXElems.Count(); }
};

TEST_F(CompileTest, RegistersEachFormulaOnTheChannelsItReads) {
  TestElement constant("5");
  TestElement piOnly("pi()");
  // Channel 5 is read twice: the dependency list keeps both mentions (5, 5, 6), yet the trigger
  // list of channel 5 gets the element once, so one "#5F2;" causes one calculation and not two.
  TestElement sum("#5+#5+#6");
  CompileAndInit(terminal);
  EXPECT_TRUE(constant.CompileOK);
  EXPECT_TRUE(piOnly.CompileOK);
  EXPECT_EQ(sum.ChannelDependencies.Value, (std::vector<int32_t>{5, 5, 6}));
  EXPECT_EQ(triggers(5), 1);
  EXPECT_EQ(triggers(6), 1);
  int registered = 0;
  for (const TKanal& k : terminal.Channels) registered += k.TriggerListMXElems.Count();
  EXPECT_EQ(registered, 2);  // the constant formulas are registered nowhere

  Receive(terminal, "#5F2;");
  EXPECT_EQ(sum.calculations, 1);
  EXPECT_EQ(constant.calculations, 0);
  EXPECT_EQ(constant.GetResultValue(), 0.0);  // never evaluated, keeps its initial result
}

// A source that does not compile says why, in German, and where: the
// position of the offending character or token, or just past the end when
// something is missing.
TEST_F(CompileTest, FailedSourcesSayWhyAndWhere) {
  // Positions count from 1. "#5 +" has four characters, so its missing operand is reported at 5;
  // in "#5 #6" the second channel starts at 4.
  struct Case {
    const char* source;
    int32_t type;
    const char* message;
    int32_t position;
  } cases[] = {
      {"#5 +", stFormula, "Formel unvollständig", 5},
      {"#5 #6", stFormula, "Rechenzeichen erwartet", 4},
      {"(#5+1", stFormula, "schließende Klammer fehlt", 6},
      {"#5 + $", stFormula, "unbekanntes Zeichen", 6},
      {"#1000*2", stFormula, "Kanalnummer zu hoch, höchstens #999", 1},
      {"2*#", stFormula, "nach \"#\" fehlt die Kanalnummer", 3},
      {"max()", stFormula, "falsche Anzahl von Argumenten", 6},
      {"5", stTextChannel, "genau ein Kanal erwartet, z. B. #5", 1},
      // A name before "(" is a function the language lacks, named whole and
      // where it starts; a name without "(" stays an unknown character.
      {"sin(#1)", stFormula, "unbekannte Funktion „sin“", 1},
      {"#5 + sqrt (#1)", stFormula, "unbekannte Funktion „sqrt“", 6},
      {"minx(#1)", stFormula, "unbekannte Funktion „minx“", 1},
      {"Max(#1;2)", stFormula, "unbekannte Funktion „Max“", 1},
      {"2*größe(#1)", stFormula, "unbekannte Funktion „größe“", 3},
      {"2*PI", stFormula, "unbekanntes Zeichen", 3},
      // A comma between digits is a decimal comma; with a blank beside it,
      // or between other operands, it stays a wrong operator.
      {"5,5*#1", stFormula, "Dezimalpunkt verwenden: 5.5", 2},
      {"#1*12,75", stFormula, "Dezimalpunkt verwenden: 12.75", 6},
      {"max(1,5;#2)", stFormula, "Dezimalpunkt verwenden: 1.5 (Argumente trennt „;“)", 6},
      {"(1,5)*2", stFormula, "Dezimalpunkt verwenden: 1.5", 3},
      {"5, 5", stFormula, "Rechenzeichen fehlt oder ist falsch", 2},
      {"#1,#2", stFormula, "Rechenzeichen fehlt oder ist falsch", 3},
  };
  // Each source goes two ways, through CheckSource and through an element compiled with the
  // others, and both must report the same text and place. The element's text puts "Stelle", the
  // position and a colon before the message.
  for (const Case& c : cases) {
    std::string message;
    int32_t position = -1;
    EXPECT_FALSE(CheckSource(c.source, c.type, message, position)) << c.source;
    EXPECT_EQ(message, c.message) << c.source;
    EXPECT_EQ(position, c.position) << c.source;
    TestElement e(c.source, c.type);
    CompileAndInit(terminal);
    EXPECT_FALSE(e.CompileOK);
    EXPECT_EQ(CompileErrorText(e), "Stelle " + std::to_string(c.position) + ": " + c.message);
  }
  // Starts with leftover text, so the test fails if a successful check leaves the caller's old
  // message in place.
  std::string message = "stale";
  int32_t position = 7;
  EXPECT_TRUE(CheckSource("min(#1;#2)*2", stFormula, message, position));
  EXPECT_TRUE(message.empty());
  TestElement good("#5*2");
  CompileAndInit(terminal);
  EXPECT_EQ(CompileErrorText(good), "");
}

TEST_F(CompileTest, TextAndOutputSourcesMustNameOneChannel) {
  // Mentions are counted, not distinct channels: "#5+#5" is refused although it names only channel
  // 5, and "#5+1" passes because the constant adds no mention.
  const std::pair<const char*, bool> cases[] = {
      {"#5", true}, {"#005", true}, {"#5+1", true},  // one channel among several tokens still passes
      {"5", false}, {"", false},    {"#5+#6", false}, {"#5+#5", false}, {"'a'", false}, {"#1000", false},
  };
  for (const auto& [source, ok] : cases) {
    TestElement label(source, stTextChannel);
    TestElement button(source, stOutputChannel, false);
    CompileAndInit(terminal);
    EXPECT_EQ(label.CompileOK, ok) << source;
    EXPECT_EQ(button.CompileOK, ok) << source;
  }
}

TEST_F(CompileTest, OutputInstrumentsAreRegisteredButNeverReact) {
  // An output element sits in the trigger list like any other, so the count of 1 alone does not
  // show that it reacts. The calculation counter and the empty result string do, for a numeric (F)
  // and a text (S) instruction.
  TestElement button("#7", stOutputChannel, false);
  CompileAndInit(terminal);
  EXPECT_EQ(triggers(7), 1);
  Receive(terminal, "#7F1;");
  Receive(terminal, "#7SA;");
  EXPECT_EQ(button.calculations, 0);
  EXPECT_EQ(button.GetResultString(), "");
}

TEST_F(CompileTest, FailedSourceKeepsItsLastResultUntilCorrected) {
  TestElement e("#5*2");
  CompileAndInit(terminal);
  Receive(terminal, "#5F2;");
  EXPECT_EQ(e.GetResultValue(), 4.0);

  e.SetSource("#5*");
  CompileAndInit(terminal);
  EXPECT_FALSE(e.CompileOK);
  // The failed compile took the element off channel 5, so "#5F3;" no longer reaches it and the 4.0
  // from 2*2 stays.
  EXPECT_EQ(triggers(5), 0);
  Receive(terminal, "#5F3;");
  EXPECT_EQ(e.GetResultValue(), 4.0);

  e.SetSource("#5*3");
  CompileAndInit(terminal);
  EXPECT_EQ(e.GetResultValue(), 4.0);  // compiling does not recalculate
  // Channel 5 already holds 3, but only a received instruction starts a calculation; it now gives
  // 3*3 = 9.
  Receive(terminal, "#5F3;");
  EXPECT_EQ(e.GetResultValue(), 9.0);
}

TEST_F(CompileTest, InstrumentsInATriggerListRunInCreationOrder) {
  std::vector<const TMXElementBase*> order;
  struct Ordered : TestElement {
    Ordered(std::vector<const TMXElementBase*>& o) : TestElement("#3"), order(o) {}
    // Records the element after the base class has stored the value, so the vector shows the order
    // in which the trigger list is walked.
    void ResultUpdate(double v) override {
      TestElement::ResultUpdate(v);
      order.push_back(this);
    }
    std::vector<const TMXElementBase*>& order;
  };
  // The vector is declared before the elements because they keep a reference to it and it must
  // outlive them.
  Ordered a(order), b(order), c(order);
  CompileAndInit(terminal);
  Receive(terminal, "#3F1;");
  EXPECT_EQ(order, (std::vector<const TMXElementBase*>{&a, &b, &c}));
}

TEST_F(CompileTest, ScreenUpdateListFollowsCreationOrderAndFlags) {
  TestElement display("#1");
  // With false as third argument an element stays off the screen update list, although it compiles
  // and reads a channel like the others.
  TestElement led("#1", stFormula, false);
  TestElement label("#2", stTextChannel);
  CompileAndInit(terminal);
  EXPECT_EQ(TMXElementBase::ScreenUpdateList.Items, (std::vector<TMXElementBase*>{&display, &label}));
}

TEST_F(CompileTest, ShowHiddenElementsTouchesOnlyEditModeInstruments) {
  struct Shown : TestElement {
    Shown() : TestElement("#1") {}
    void SetShown(bool s) override { shown = s; }
    // -1 means SetShown was not called, which 0 (hidden) and 1 (shown) could not tell apart.
    int shown = -1;
  };
  Shown recorder, display, attached;
  recorder.HideInRunMode = true;
  attached.HideInRunMode = true;
  attached.IsAttached = true;
  // Only recorder is switched: display lacks HideInRunMode, and attached is passed over in spite
  // of having it, because IsAttached takes precedence.
  ShowHiddenElements(false);
  EXPECT_EQ(recorder.shown, 0);
  EXPECT_EQ(display.shown, -1);
  EXPECT_EQ(attached.shown, -1);
  ShowHiddenElements(true);
  EXPECT_EQ(recorder.shown, 1);
}

TEST(ElementBase, NamesAndSourcesAreCutWithoutSplittingCharacters) {
  TestElement e("");
  // The limits are 32 bytes for the name and 255 bytes for the source, and longer input is cut
  // without an error.
  e.SetDenom(std::string(40, 'n'));
  EXPECT_EQ(e.MXCDenom, std::string(32, 'n'));
  e.SetSource(std::string(300, 's'));
  EXPECT_EQ(e.MXCSource.size(), 255u);
  // "ä" is two bytes: 31 ASCII bytes plus "ä" would split it at 32.
  e.SetDenom(std::string(31, 'a') + "ää");
  EXPECT_EQ(e.MXCDenom, std::string(31, 'a'));
  std::string out;
  e.GetDenom(out);
  EXPECT_EQ(out, e.MXCDenom);
}

TEST(ElementBase, MultiChangeDefersTheEditPictureToOneRefresh) {
  TestElement e("");
  e.SetDenom("a");
  EXPECT_EQ(e.editRefreshes, 1);
  // While multi-change is on, both setters leave the refresh count at 1; switching it off adds the
  // single refresh that makes it 2.
  e.SetMultiChange(true);
  e.SetDenom("b");
  e.SetSource("#1");
  EXPECT_EQ(e.editRefreshes, 1);
  e.SetMultiChange(false);
  EXPECT_EQ(e.editRefreshes, 2);
}

TEST(ElementBase, ResultsCarryTheirKind) {
  TestElement e("");
  e.ResultUpdate(2.5);
  EXPECT_TRUE(e.GetResultIsNumeric());
  EXPECT_EQ(e.GetResultValue(), 2.5);
  e.ResultStringUpdate("abc");
  EXPECT_FALSE(e.GetResultIsNumeric());
  EXPECT_EQ(e.GetResultString(), "abc");
  // A text result changes the kind but leaves the last number readable, so a caller must ask
  // GetResultIsNumeric to know which one is current.
  EXPECT_EQ(e.GetResultValue(), 2.5);
}

}  // namespace
