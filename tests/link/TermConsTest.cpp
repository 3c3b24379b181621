#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "link/TermCons.h"
#include "support/EngineFixture.h"

namespace {

std::string screenOf(TTerm& term) {
  std::string text;
  EXPECT_TRUE(term.TakeScreenText(text));
  return text;
}

TEST(TTermTest, FillsLinesOf80AndShowsThemOnlyWhenChanged) {
  TTerm term;
  std::string text = "untouched";
  EXPECT_FALSE(term.TakeScreenText(text));
  EXPECT_EQ(text, "untouched");

  term.Add(std::string(80, 'a'));
  term.Add('b');
  EXPECT_EQ(screenOf(term), std::string(80, 'a') + "\nb");
  EXPECT_FALSE(term.TakeScreenText(text));  // nothing new since

  term.Add('c');
  EXPECT_EQ(screenOf(term), std::string(80, 'a') + "\nbc");
}

TEST(TTermTest, WrapsAfter100LinesAndRestartsTheScreen) {
  TTerm term;
  std::string stream;
  for (int i = 0; i < 8000; ++i) stream.push_back(static_cast<char>('0' + i % 10));
  term.Add(stream);
  const std::string full = screenOf(term);
  EXPECT_EQ(full.size(), 8000u + 99u);  // 100 full lines joined by 99 line ends
  EXPECT_EQ(full.substr(full.size() - 80), stream.substr(7920));

  term.Add('x');  // the 8001st character starts line 0 again
  EXPECT_EQ(screenOf(term), "x");
  term.Add('y');
  EXPECT_EQ(screenOf(term), "xy");  // a restarted line lost its old content
}

TEST(TTermTest, ClearEmptiesTheScreen) {
  TTerm term;
  term.Add(std::string(100, 'a'));
  std::string text;
  term.TakeScreenText(text);
  term.Clear();
  EXPECT_EQ(screenOf(term), "");
  term.Add('z');
  EXPECT_EQ(screenOf(term), "z");
}

// A receive thread adds while the UI thread takes the screen: every screen
// it takes is a consistent prefix of rows, and nothing is lost.
TEST(TTermTest, HandsOverBetweenThreads) {
  TTerm term;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 7999; ++i) term.Add(static_cast<char>('a' + i % 26));
    done = true;
  });
  std::string text;
  while (!done) {
    if (term.TakeScreenText(text)) {
      for (size_t row = 80; row < text.size(); row += 81) ASSERT_EQ(text[row], '\n');
    }
  }
  writer.join();
  term.Add('!');
  text = screenOf(term);
  EXPECT_EQ(text.size(), 8000u + 99u);
  EXPECT_EQ(text.back(), '!');
}

TEST(TTermTest, StatusFrameFollowsSwitchAndLink) {
  TTerminal terminal;
  TTerm term;
  TCons cons;
  EXPECT_EQ(term.StatusColour(), SheetFrameOff);
  term.Active = true;
  cons.Active = true;
  EXPECT_EQ(term.StatusColour(), SheetFrameLinkDown);
  terminal.Connected = true;
  EXPECT_EQ(term.StatusColour(), SheetFrameLinkUp);
  EXPECT_EQ(cons.StatusColour(), SheetFrameLinkUp);
  cons.Active = false;
  EXPECT_EQ(cons.StatusColour(), SheetFrameOff);
}

class TConsTest : public ::testing::Test {
 protected:
  void SetUp() override { cons.Active = true; }
  TCons cons;
};

TEST_F(TConsTest, BreaksLinesAtEscapesCarriageReturnsAndLineFeeds) {
  struct Case {
    std::vector<const char*> texts;
    std::vector<std::string> lines;
  } cases[] = {
      {{"SEins\\n", "SZwei", "F12,3"}, {"Eins", "Zwei12,3"}},
      {{"SA\\nB\\nC"}, {"A", "B", "C"}},
      {{"SA\r\nB"}, {"A", "B"}},
      {{"SA\n\rB"}, {"A", "B"}},
      {{"SA\nB\rC"}, {"A\nB", "C"}},  // a carriage return is looked for before a line feed
      {{"SA\\n\r\nB"}, {"A", "", "B"}},
      {{"S\n\r"}, {"", ""}},  // the line feed before the CR lies outside the empty line part
      {{"S\r\n"}, {"", ""}},
      {{"sa", "fb"}, {"ab"}},
      {{"S", "F"}, {""}},              // empty payloads add nothing
      {{"XA", "1\\n", ""}, {""}},      // not a text or number: ignored
  };
  for (const Case& c : cases) {
    cons.Clear();
    for (const char* t : c.texts) cons.Process(t);
    EXPECT_EQ(cons.Lines(), c.lines) << c.texts[0];
  }
}

TEST_F(TConsTest, PrintsNothingWhileSwitchedOffButTheDecoderGoesOn) {
  TTerminal terminal;
  terminal.Console = &cons;
  cons.Active = false;
  Receive(terminal, "#0SEins\\n;");
  Receive(terminal, "#5F1;");
  EXPECT_EQ(cons.Lines(), std::vector<std::string>{""});
  EXPECT_EQ(terminal.Channels[5].Value, 1.0);
  cons.Active = true;
  Receive(terminal, "#0SA\\nB\\nC;");
  EXPECT_EQ(cons.Lines(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(TConsTest, KeepsTheLatest201Lines) {
  for (int i = 0; i < 250; ++i) cons.Process("S" + std::to_string(i) + "\\n");
  cons.Process("Snow");
  const std::vector<std::string> lines = cons.Lines();
  ASSERT_EQ(lines.size(), 201u);
  EXPECT_EQ(lines.front(), "50");
  EXPECT_EQ(lines[199], "249");
  EXPECT_EQ(lines.back(), "now");
}

TEST_F(TConsTest, TakeTextGivesTheWholeTextOncePerChange) {
  std::string text;
  EXPECT_FALSE(cons.TakeText(text));
  cons.Process("SA\\nB");
  ASSERT_TRUE(cons.TakeText(text));
  EXPECT_EQ(text, "A\nB");
  EXPECT_FALSE(cons.TakeText(text));
  cons.Clear();
  ASSERT_TRUE(cons.TakeText(text));
  EXPECT_EQ(text, "");
}

// Two decoding threads print while the UI thread takes the text: each
// thread's lines arrive complete and in its own order.
TEST_F(TConsTest, KeepsOrderAcrossThreads) {
  TTerminal terminal;
  terminal.Console = &cons;
  auto decoder = [&](char tag) {
    int token = 0;
    for (int i = 0; i < 90; ++i) {
      const std::string ins = std::string("#0S") + tag + std::to_string(i) + "\\n;";
      terminal.WaitLockDecoder(&token);
      terminal.Decoder(ins);
      terminal.ReleaseDecoder();
    }
  };
  std::thread a(decoder, 'a'), b(decoder, 'b');
  std::string text;
  for (int i = 0; i < 200; ++i) cons.TakeText(text);
  a.join();
  b.join();
  const std::vector<std::string> lines = cons.Lines();
  ASSERT_EQ(lines.size(), 181u);
  int next[2] = {0, 0};
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const int who = lines[i][0] == 'a' ? 0 : 1;
    EXPECT_EQ(lines[i].substr(1), std::to_string(next[who]++));
  }
  EXPECT_EQ(next[0], 90);
  EXPECT_EQ(next[1], 90);
}

}  // namespace
