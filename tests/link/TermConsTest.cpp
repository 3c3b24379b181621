#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QString>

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

// Updates appended to the screen give what the whole screen would be, at
// every turn: through wraps of the ring, Clear and a sheet shown again.
TEST(TTermTest, AppendedUpdatesRebuildTheScreen) {
  TTerm term;
  std::mt19937 rng(11);
  std::string screen, text, full;
  bool replace = false;
  for (int turn = 0; turn < 400; ++turn) {
    const size_t n = turn % 40 == 3 ? 9000 : rng() % 300;
    std::string chunk(n, ' ');
    for (char& c : chunk) c = static_cast<char>('a' + rng() % 26);
    term.Add(chunk);
    if (turn % 101 == 50) term.Clear();
    if (turn % 77 == 20) term.ForceReplace();
    if (term.TakeScreenUpdate(text, replace)) {
      screen = replace ? text : screen + text;
      EXPECT_LE(text.size(), 8000u + 99u);
    }
    term.ForceReplace();  // the whole screen, for comparison
    ASSERT_TRUE(term.TakeScreenUpdate(full, replace));
    ASSERT_TRUE(replace);
    ASSERT_EQ(screen, full) << "turn " << turn;
  }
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
      {{"SA\nB\rC"}, {"A", "B", "C"}},  // the line feed left inside the line part ends a line too
      {{"SA\rB\\nC"}, {"A", "B", "C"}},
      {{"SA\\n\r\nB"}, {"A", "", "B"}},
      {{"S\n\r"}, {"", ""}},  // the line feed before the CR lies outside the empty line part
      {{"S\r\n"}, {"", ""}},
      // Many marks of one kind in one instruction, and marks of the other
      // kinds before and after the first backslash-n.
      {{"SA\rB\rC\rD"}, {"A", "B", "C", "D"}},
      {{"SA\n\rB\n\rC"}, {"A", "B", "C"}},
      {{"SA\rB\rC\\nD\rE\nF"}, {"A", "B", "C", "D", "E", "F"}},
      {{"SA\\nB\\n\\n"}, {"A", "B", "", ""}},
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

// The program's own lines (a broker lost or back) stand on lines of their
// own, between the device's, and reach the screen as appended text even
// while the console is switched off.
TEST_F(TConsTest, NoteStandsOnALineOfItsOwn) {
  struct Case {
    const char* what;
    const char* before;  // from the device, nullptr for nothing
    bool active;
    std::vector<std::string> lines;
    std::string appended;  // what the screen gets after the note and "drei"
  } cases[] = {
      {"after an unfinished line", "SEins\\nZwei", true, {"Eins", "Zwei", "MQTT: verloren", "drei"},
       "\nMQTT: verloren\ndrei"},
      {"after a finished line", "SEins\\n", true, {"Eins", "MQTT: verloren", "drei"}, "MQTT: verloren\ndrei"},
      {"into an empty console", nullptr, true, {"MQTT: verloren", "drei"}, "MQTT: verloren\ndrei"},
      {"while switched off", "SEins", false, {"Eins", "MQTT: verloren", ""}, "\nMQTT: verloren\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cons.Clear();
    cons.Active = true;
    if (c.before) cons.Process(c.before);
    cons.Active = c.active;
    std::string text;
    bool replace = false;
    cons.TakeUpdate(text, replace);
    cons.Note("MQTT: verloren");
    cons.Process("Sdrei");  // the device goes on below the note
    EXPECT_EQ(cons.Lines(), c.lines);
    // The screen appends what came; a note never makes it take the whole text.
    ASSERT_TRUE(cons.TakeUpdate(text, replace));
    EXPECT_FALSE(replace);
    EXPECT_EQ(text, c.appended);
  }
  cons.Active = true;
  // A note is bounded like any line: it goes on in the next line.
  cons.Clear();
  cons.Note(std::string(TCons::MaxLineBytes + 10, 'n'));
  EXPECT_EQ(cons.Lines(), (std::vector<std::string>{std::string(TCons::MaxLineBytes, 'n'), "nnnnnnnnnn", ""}));
}

// A device that never ends its line cannot grow the console: long lines go
// on in new lines, and the console keeps the latest MaxLines of them, split
// only between UTF-8 characters.
TEST_F(TConsTest, IsBoundedByCharactersAsWellAsLines) {
  std::string stream;
  for (int i = 0; i < 20000; ++i) stream += i % 3 ? "ä" : "x";  // 2- and 1-byte characters
  for (int round = 0; round < 40; ++round) cons.Process("S" + stream);
  const std::vector<std::string> lines = cons.Lines();
  ASSERT_EQ(lines.size(), TCons::MaxLines);
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_LE(line.size(), TCons::MaxLineBytes);
    if (i + 1 < lines.size()) {
      EXPECT_GE(line.size(), TCons::MaxLineBytes - 1);  // full, but for a character that did not fit
    }
    EXPECT_TRUE(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).toUtf8().toStdString() == line);
    joined += line;
  }
  std::string all;
  for (int round = 0; round < 40; ++round) all += stream;
  EXPECT_EQ(joined, all.substr(all.size() - joined.size()));  // the latest characters, none lost between lines
}

// The screen is built by appending what TakeUpdate gives (and dropping its
// first lines beyond MaxLines, as the sheet's text area does): it always
// equals the console, whatever the size and shape of the input.
TEST_F(TConsTest, AppendedUpdatesRebuildTheText) {
  std::mt19937 rng(7);
  std::deque<std::string> screen{""};
  auto apply = [&](const std::string& text, bool replace) {
    if (replace) screen.assign(1, std::string());
    for (char c : text) {
      if (c != '\n') {
        screen.back().push_back(c);
        continue;
      }
      screen.emplace_back();
      if (screen.size() > TCons::MaxLines) screen.pop_front();
    }
  };
  std::string text;
  bool replace = false;
  const char* pieces[] = {"x", "\\n", "\r\n", "abcdefghij"};
  for (int turn = 0; turn < 300; ++turn) {
    const int count = turn % 50 == 7 ? 20000 : static_cast<int>(rng() % 40);
    std::string payload = "S";
    for (int i = 0; i < count; ++i) payload += pieces[rng() % 4];
    if (turn % 97 == 13) cons.Clear();
    cons.Process(payload);
    if (turn % 61 == 5) cons.ForceReplace();
    if (cons.TakeUpdate(text, replace)) apply(text, replace);
    std::vector<std::string> expected = cons.Lines();
    ASSERT_EQ(std::vector<std::string>(screen.begin(), screen.end()), expected) << "turn " << turn;
    EXPECT_LE(text.size(), TCons::MaxLines * (TCons::MaxLineBytes + 1));
  }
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
