// Plain lines into channel values, texts and console lines: the reader on
// its own, without a port (the ports' own tests feed it through real links).

#include "link/LineReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "support/EngineFixture.h"

namespace {

class ConsoleLog : public TConsoleSink {
 public:
  void Process(std::string_view text) override { processed.emplace_back(text); }
  void Line(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> processed, lines;
};

class LineReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { terminal.Console = &console; }

  // Feeds whole lines as one stream chunk, through a fresh reader or the
  // given one. The decoder lock is held for the chunk only, as a port does.
  void feed(std::string_view data) {
    TLineReader reader(reading);
    feed(reader, data);
  }
  void feed(TLineReader& reader, std::string_view data) {
    TDecodeSession session(&terminal, this, nullptr);
    reader.FeedStream(data.data(), data.size(), session);
  }
  void message(TLineReader& reader, std::string_view data) {
    TDecodeSession session(&terminal, this, nullptr);
    reader.FeedMessage(data.data(), data.size(), session);
  }
  double value(int channel) { return ChannelValue(terminal, channel); }
  std::string text(int channel) { return ChannelText(terminal, channel); }
  // Channels 1..12 to a marker, so "unchanged" can be seen.
  void mark() {
    TDecoderLockGuard lock(terminal, this);
    for (int c = 1; c <= 12; ++c) terminal.Channels[static_cast<size_t>(c)].Value = -7;
  }

  TTerminal terminal;
  ConsoleLog console;
  TLineReading reading;
};

constexpr double Unchanged = -7;
const double Inf = std::numeric_limits<double>::infinity();

struct TCase {
  const char* line;
  TDecimalMark mark;
  std::map<int, double> values;  // channels 1..12 not named here stay unchanged
};

TEST_F(LineReaderTest, UnnamedFieldsGoToConsecutiveChannels) {
  const TDecimalMark A = TDecimalMark::Auto, P = TDecimalMark::Point, C = TDecimalMark::Comma;
  const std::vector<TCase> cases = {
      {"23.4,51.2,1013", A, {{1, 23.4}, {2, 51.2}, {3, 1013}}},
      {"23.4 51.2   1013", A, {{1, 23.4}, {2, 51.2}, {3, 1013}}},
      {"23.4\t51.2\t1013", A, {{1, 23.4}, {2, 51.2}, {3, 1013}}},
      {"  1, 2 ,3  ", A, {{1, 1}, {2, 2}, {3, 3}}},
      {"1,2,3\r", A, {{1, 1}, {2, 2}, {3, 3}}},
      // German boards: a ";" or a tab makes "," a decimal mark.
      {"23,4;51,2", A, {{1, 23.4}, {2, 51.2}}},
      {"23,4\t51,2", A, {{1, 23.4}, {2, 51.2}}},
      {"23,4 51,2", C, {{1, 23.4}, {2, 51.2}}},
      {"23,4;51,2", P, {{1, 23}, {2, 4}, {3, 51}, {4, 2}}},
      // Exponents, signs; overflow reads as infinity.
      {"-1.5e3,+2E-2,1e999", A, {{1, -1500}, {2, 0.02}, {3, Inf}}},
      // Empty fields and words keep their position and leave the channel.
      {"1,,3", A, {{1, 1}, {3, 3}}},
      {",2", A, {{2, 2}}},
      {"1,x,3", A, {{1, 1}, {3, 3}}},
      {"1,nan,inf,4", A, {{1, 1}, {4, 4}}},
      {"1;;3", A, {{1, 1}, {3, 3}}},
      {"1.2.3,5", A, {{2, 5}}},
      {"12:30:00 5", A, {{2, 5}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.line);
    mark();
    reading.SetDecimal(c.mark);
    feed(std::string(c.line) + "\n");
    for (int ch = 1; ch <= 12; ++ch) {
      const auto want = c.values.find(ch);
      EXPECT_EQ(value(ch), want == c.values.end() ? Unchanged : want->second) << "channel " << ch;
    }
  }
  EXPECT_TRUE(console.lines.empty());
}

TEST_F(LineReaderTest, NulInsideALineSeparatesLikeABlank) {
  mark();
  feed(std::string("1\0" "2\n", 4));
  EXPECT_EQ(value(1), 1);
  EXPECT_EQ(value(2), 2);
}

TEST_F(LineReaderTest, FirstChannelMovesEveryPositionAndChannelsPast999AreDropped) {
  reading.SetFirstChannel(997);
  feed("1,2,3,4,5\n");
  EXPECT_EQ(value(997), 1);
  EXPECT_EQ(value(999), 3);
  EXPECT_EQ(reading.FieldsDropped.load(), 2u);
  reading.SetFirstChannel(0);  // clamped
  EXPECT_EQ(reading.FirstChannel(), 1);
  reading.SetFirstChannel(5000);
  EXPECT_EQ(reading.FirstChannel(), 999);
}

TEST_F(LineReaderTest, NamedFieldsLearnTheirChannelsOnceAndKeepThem) {
  mark();
  feed("temp:23.4 hum=51.2\nstatus:bereit\nhum:50,temp:24\n");
  const std::vector<TChannelName> learned = {{"temp", 1}, {"hum", 2}, {"status", 3}};
  EXPECT_EQ(reading.Names(), learned);
  EXPECT_EQ(value(1), 24);
  EXPECT_EQ(value(2), 50);
  EXPECT_EQ(text(3), "bereit");
  EXPECT_EQ(value(3), Unchanged);  // a text sets no number
  EXPECT_TRUE(reading.TakeLearned());
  EXPECT_FALSE(reading.TakeLearned());

  // "Temp: 23.4" takes the next word when it is a number; a sentence with a
  // colon stays a sentence.
  feed("Druck: 1013 hPa\nFehler: kein Sensor\n");
  EXPECT_EQ(reading.Names().back(), (TChannelName{"Druck", 4}));
  EXPECT_EQ(value(4), 1013);
  EXPECT_EQ(console.lines, std::vector<std::string>{"Fehler: kein Sensor"});
}

TEST_F(LineReaderTest, APinnedNameKeepsItsChannelAndNewNamesSkipTakenOnesAndUnnamedPositions) {
  reading.SetNames({{"temp", 10}, {"b", 2}});
  mark();
  feed("5,6,temp:21,a:1,c:2\n");
  EXPECT_EQ(value(10), 21);
  EXPECT_EQ(value(1), 5);
  EXPECT_EQ(value(2), 6);  // the position wins on its channel; "b" is not in this line
  // The unnamed fields use #1 and #2: new names start above them, on
  // channels no name holds.
  const std::vector<TChannelName> names = reading.Names();
  const std::vector<TChannelName> want = {{"b", 2}, {"a", 3}, {"c", 4}, {"temp", 10}};
  EXPECT_EQ(names, want);
}

TEST_F(LineReaderTest, NameTableRoundTripsThroughTheProjectText) {
  reading.SetNames({{"temp", 10}, {"hum", 11}, {"Füllstand", 12}});
  const std::string text = reading.NamesText();
  EXPECT_EQ(text, "temp=10,hum=11,Füllstand=12");
  TLineReading again;
  again.SetNamesText(text);
  EXPECT_EQ(again.Names(), reading.Names());
  // What does not read is left out; the rest stays.
  again.SetNamesText("a=1,=2,b=x,c=1000,d=0,a=3,e=1,f=4,,g");
  const std::vector<TChannelName> kept = {{"a", 1}, {"f", 4}};
  EXPECT_EQ(again.Names(), kept);
  EXPECT_EQ(CheckChannelName("temp_1.a-b"), "");
  EXPECT_NE(CheckChannelName("12"), "");
  EXPECT_NE(CheckChannelName("a b"), "");
  EXPECT_NE(CheckChannelName(std::string(65, 'a')), "");
  EXPECT_NE(CheckChannelName("\xff\xfe"), "");
}

TEST_F(LineReaderTest, LinesWithoutValuesGoToTheConsoleAndEmptyOnesNowhere) {
  mark();
  feed("Sensor bereit\r\n\n   \r\nok\n");
  EXPECT_EQ(console.lines, (std::vector<std::string>{"Sensor bereit", "ok"}));
  for (int ch = 1; ch <= 3; ++ch) EXPECT_EQ(value(ch), Unchanged);
}

TEST_F(LineReaderTest, LinesSplitAcrossChunksAreJoinedAndOverlongOnesDropped) {
  TLineReader reader(reading);
  const std::string_view stream = "1.5,2" "5,3\n" "4,5\n";
  // Every split point of the stream gives the same values.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    mark();
    feed(reader, stream.substr(0, cut));
    feed(reader, stream.substr(cut));
    EXPECT_EQ(value(1), 4) << cut;
    EXPECT_EQ(value(2), 5) << cut;
    EXPECT_EQ(value(3), 3) << cut;
  }
  // A line of MaxLineLength bytes without an end is dropped up to its LF,
  // however it arrives; the next line is read.
  mark();
  const std::string longLine(MaxLineLength + 10, '7');
  for (size_t at = 0; at < longLine.size(); at += 1000)
    feed(reader, std::string_view(longLine).substr(at, 1000));
  feed(reader, ",9\n8\n");
  EXPECT_EQ(value(1), 8);
  EXPECT_EQ(value(2), Unchanged);
  EXPECT_EQ(reading.LinesTooLong.load(), 1u);
}

TEST_F(LineReaderTest, AMessageIsWholeLinesAndCarriesNothingOver) {
  TLineReader reader(reading);
  mark();
  message(reader, "1,2\n3,4");
  EXPECT_EQ(value(1), 3);
  EXPECT_EQ(value(2), 4);
  message(reader, "5\n");
  EXPECT_EQ(value(1), 5);  // not "45"
}

TEST_F(LineReaderTest, HostileLinesStayBounded) {
  TLineReader reader(reading);
  // 10,000 fields, a 1 MB name, a million names: nothing grows past the
  // channels there are.
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "1,";
  many += "\n";
  feed(reader, many);
  feed(reader, std::string(1 << 20, 'n') + ":1\n");
  std::string names;
  for (int i = 0; i < 3000; ++i) names += "n" + std::to_string(i) + ":1\n";
  feed(reader, names);
  EXPECT_LE(reading.Names().size(), 999u);
  EXPECT_GT(reading.FieldsDropped.load(), 0u);

  // A project's table of 300,000 entries: every channel named once, the
  // rest left out without a walk over what is kept for each.
  std::string table;
  for (int i = 0; i < 300000; ++i) table += "n" + std::to_string(i) + "=" + std::to_string(i % 999 + 1) + ",";
  TLineReading fromFile;
  fromFile.SetNamesText(table);
  EXPECT_EQ(fromFile.Names().size(), 999u);
  EXPECT_EQ(fromFile.Names().front(), (TChannelName{"n0", 1}));
}

TEST_F(LineReaderTest, ValuesRecalculateTheInstrumentsThatReadThem) {
  TestElement twice("#2*2");
  CompileAndInit(terminal);
  feed("1,21\n");
  EXPECT_EQ(twice.GetResultValue(), 42);
}

}  // namespace
