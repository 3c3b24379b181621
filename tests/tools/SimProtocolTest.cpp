/*
 * Checks the simulator's protocol functions directly, without a child process, socket or terminal:
 * writing and parsing instructions, cutting a byte stream into frames, answering, board settings,
 * options, MQTT messages and noise. Many of the tests are tables of inputs with expected results.
 * Time and the random generator are handed in as arguments, so nothing depends on the clock and a
 * failure can be repeated. ParseInstruction has a table of its own and also serves the other tests
 * as the measure of what counts as an instruction.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "SimProtocol.h"

namespace {

using sim::ParseInstruction;

// Every text the simulator sends must be an instruction the application
// takes: at most 255 bytes, "#", channel, type letter, payload, ";".
void expectWellFormed(const std::string& text) {
  // An ASSERT in here leaves only this helper, not the calling test; the trace adds the offending
  // text to each failure.
  SCOPED_TRACE(text);
  EXPECT_LE(text.size(), sim::MaxInstruction);
  const auto parsed = ParseInstruction(text);
  ASSERT_TRUE(parsed.has_value());
  // The first ";" has to be the last byte, because the framer ends an instruction there and a
  // second one inside the payload would cut it short.
  EXPECT_EQ(text.find(';'), text.size() - 1);
}

TEST(SimProtocol, NumbersAreWrittenWithADecimalComma) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // -0.001 rounds to zero at two decimals and must then lose its sign, so "-0,00" is never
  // expected. With no decimals the comma goes as well.
  for (const Case& c : std::vector<Case>{{12.3, 2, "12,30"},
                                         {-5.5, 2, "-5,50"},
                                         {100.0, 2, "100,00"},
                                         {-0.001, 2, "0,00"},
                                         {0.0, 2, "0,00"},
                                         {7.0, 0, "7"}}) {
    EXPECT_EQ(sim::FormatNumber(c.value, c.decimals), c.text) << c.value;
  }
}

TEST(SimProtocol, EveryTickCarriesTheWavesTheCounterAndTheText) {
  const std::vector<std::string> start = sim::StreamTick(0.0, 0);
  // Six texts, with channel 6 left out; the console line on channel 0 is made separately by
  // ConsoleLine and is not part of a tick.
  ASSERT_EQ(start.size(), 6u);
  const std::vector<int> channels{1, 2, 3, 4, 5, 7};
  for (size_t i = 0; i < start.size(); ++i) {
    expectWellFormed(start[i]);
    EXPECT_EQ(ParseInstruction(start[i])->channel, channels[i]);
  }
  EXPECT_EQ(start[0], "#1F0,00;");
  EXPECT_EQ(start[4], "#5F0;");
  // A quarter period of the 0.2 Hz wave: its peak of 100.
  const std::vector<std::string> peak = sim::StreamTick(1.25, 41);
  // The period is 5 s, so at 1.25 s the sine is 1 and the wave stands at its full 100. The second
  // argument, 41, is the counter and goes out unchanged on channel 5.
  EXPECT_EQ(peak[0], "#1F100,00;");
  EXPECT_EQ(peak[4], "#5F41;");
  EXPECT_EQ(ParseInstruction(peak[5])->type, 'S');
  // The text changes as time goes on.
  EXPECT_NE(sim::StreamTick(0.0, 0)[5], sim::StreamTick(3.0, 0)[5]);
  // A second board on the same panel: every channel moved, the payloads not.
  const std::vector<std::string> moved = sim::StreamTick(1.25, 41, 20);
  for (size_t i = 0; i < moved.size(); ++i) EXPECT_EQ(ParseInstruction(moved[i])->channel, channels[i] + 20);
  EXPECT_EQ(moved[4], "#25F41;");
  // Channel 7 lands on 998, which makes the largest offset 991. A button's answer on channel 8
  // then lands on 999, the highest channel the parser takes; the command line refuses 992.
  EXPECT_EQ(sim::StreamTick(1.25, 41, sim::MaxOffset)[5].substr(0, 5), "#998S");

  const std::string console = sim::ConsoleLine(12, 240);
  expectWellFormed(console);
  EXPECT_EQ(ParseInstruction(console)->channel, 0);
  EXPECT_TRUE(console.ends_with("\\n;")) << console;  // backslash and n: the console's line end
}

TEST(SimProtocol, FramerCutsTheByteStreamIntoInstructions) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> expected;
  };
  // 304 bytes in all, so the limit is passed long before the ";". The rest of the x's and that ";"
  // then count as noise, as no "#" opens a frame, and "#3F3;" comes out whole.
  const std::string longJunk = "#1S" + std::string(300, 'x') + ";";
  const std::vector<Case> cases{
      {"one", {"#5F1;"}, {"#5F1;"}},
      {"noise before and between", {"\r\nxx#1F1;\r\n#2SA;"}, {"#1F1;", "#2SA;"}},
      {"split over reads", {"#25ST", "es", "t;#1", "F2;"}, {"#25STest;", "#1F2;"}},
      {"control characters become blanks", {"#7SA\tB;"}, {"#7SA B;"}},
      {"a # inside does not restart", {"#7S#1;"}, {"#7S#1;"}},
      {"255 bytes without ; are dropped", {longJunk, "#3F3;"}, {"#3F3;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh framer for each case, because it keeps unfinished text between calls. In the split
    // case the third chunk completes "#25STest;" and leaves "#1" waiting for "F2;".
    sim::TFramer framer;
    std::vector<std::string> got;
    for (const std::string& chunk : c.chunks)
      for (std::string& text : framer.Feed(chunk)) got.push_back(std::move(text));
    EXPECT_EQ(got, c.expected);
  }
}

TEST(SimProtocol, ReadsInstructionsAndRejectsEverythingElse) {
  struct Case {
    const char* text;
    bool ok;
    int channel;
    char type;
    const char* payload;
    double number;
  };
  // The channel has one to three digits, so "007" is 7 and "1000" is refused. A number may use a
  // comma or a point but only one of them, and "nan" is refused although common number readers
  // accept it. Text may be empty, a number may not, and the payload is kept exactly as written.
  const std::vector<Case> cases{
      {"#5F12,3;", true, 5, 'F', "12,3", 12.3},
      {"#5F12.3;", true, 5, 'F', "12.3", 12.3},
      {"#999F-1e3;", true, 999, 'F', "-1e3", -1000},
      {"#007F+2;", true, 7, 'F', "+2", 2},
      {"#25STest;", true, 25, 'S', "Test", 0},
      {"#25S;", true, 25, 'S', "", 0},
      {"#0SEins\\n;", true, 0, 'S', "Eins\\n", 0},
      {"#5F;", false, 0, 0, "", 0},
      {"#5Fabc;", false, 0, 0, "", 0},
      {"#5F1,2,3;", false, 0, 0, "", 0},
      {"#5Fnan;", false, 0, 0, "", 0},
      {"#1000F1;", false, 0, 0, "", 0},
      {"#F1;", false, 0, 0, "", 0},
      {"#5f1;", false, 0, 0, "", 0},
      {"#5X1;", false, 0, 0, "", 0},
      {"5F1;", false, 0, 0, "", 0},
      {"#5F1", false, 0, 0, "", 0},
      {"", false, 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseInstruction(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok);
    // A refused text leaves parsed empty, so the fields below must not be touched.
    if (!c.ok) continue;
    EXPECT_EQ(parsed->channel, c.channel);
    EXPECT_EQ(parsed->type, c.type);
    EXPECT_EQ(parsed->payload, c.payload);
    // The number has a meaning only for type F; for text the table's 0 is just a filler.
    if (c.type == 'F') {
      EXPECT_DOUBLE_EQ(parsed->number, c.number);
    }
  }
}

TEST(SimProtocol, AnswersFollowTheEchoScheme) {
  struct Case {
    std::string received;
    std::vector<std::string> replies;
  };
  // Text is echoed on the next channel, except from 999, which has no next one, and from 0, the
  // console. A number on channel 13 is a button: 1 gives the pressed text and 0,0 the released one
  // on channel 8. Each case also expects a console line quoting the instruction without its ";".
  const std::vector<Case> cases{
      {"#25STest;", {"#26STest;", "#0SEmpfangen: #25STest\\n;"}},
      {"#13F1;", {"#8SGedrückt;", "#0SEmpfangen: #13F1\\n;"}},
      {"#13F0,0;", {"#8SLosgelassen;", "#0SEmpfangen: #13F0,0\\n;"}},
      {"#999SX;", {"#0SEmpfangen: #999SX\\n;"}},
      {"#0SHallo;", {"#0SEmpfangen: #0SHallo\\n;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received);
    EXPECT_EQ(sim::Replies(c.received, *ParseInstruction(c.received)), c.replies);
  }
  // A moved board answers a button on its own channel; an echo stays next
  // to what was received.
  EXPECT_EQ(sim::Replies("#13F1;", *ParseInstruction("#13F1;"), 20)[0], "#28SGedrückt;");
  EXPECT_EQ(sim::Replies("#25STest;", *ParseInstruction("#25STest;"), 20)[0], "#26STest;");

  // The longest texts still give well-formed answers: the echo on the next
  // channel (one digit longer) and the console line are cut to fit, never
  // inside a UTF-8 character, and the console line keeps its line end.
  std::string umlauts;
  for (int i = 0; i < 125; ++i) umlauts += "\xC3\xBC";  // 125 times "ü", 250 bytes
  for (const std::string& payload : {std::string(250, 'x'), umlauts}) {
    const std::string received = "#99S" + payload + ";";
    // 4 bytes of head, 250 of payload and the ";" make exactly the limit. The echo's head "#100S"
    // is one byte longer, so the whole would come to 256 and the payload has to give way.
    ASSERT_EQ(received.size(), 255u);
    const auto replies = sim::Replies(received, *ParseInstruction(received));
    ASSERT_EQ(replies.size(), 2u);
    for (const std::string& r : replies) {
      expectWellFormed(r);
      // The last byte before the closing ";".
      const auto lead = static_cast<unsigned char>(r[r.size() - 2]);
      if (payload == umlauts && r.starts_with("#100S")) {
        // 0xBC is the second byte of "ü". With 249 bytes of room the text must stop at 248, after
        // 124 whole characters; filling the room would leave a lone 0xC3 at the end.
        EXPECT_EQ(lead, 0xBCu) << "cut inside a character";
      }
    }
    // 248 bytes fit both payloads: the x's may fill all 249, the umlauts may not.
    EXPECT_TRUE(replies[0].starts_with("#100S" + payload.substr(0, 248)));
    EXPECT_TRUE(replies[1].ends_with("\\n;"));
  }
}

// The board's settings: a set-point read back at once with the actual
// value running towards it, a switch whose state follows a little later,
// a value read back; numbers with a decimal point are taken too. They are
// answered by their reports, not by "Gedrückt".
TEST(SimProtocol, SettingsAreTakenAndReportedOnChannelsOfTheirOwn) {
  sim::TBoardSettings board;
  // The time is passed in by hand, so ramp and delay are tested without waiting.
  auto take = [&](const std::string& text, double t) { return board.Take(*ParseInstruction(text), t); };
  // One tick reports all settings: 40 is read back on 41 with its actual value on 42, switch 43 on
  // 44, and value 45 on 46 with three decimals.
  EXPECT_EQ(board.Tick(0.0), (std::vector<std::string>{"#41F0,00;", "#42F0,00;", "#44F0;", "#46F0,000;"}));
  EXPECT_TRUE(take("#40F80.5;", 0.0));
  EXPECT_TRUE(take("#43F1;", 0.0));
  EXPECT_TRUE(take("#45F-2.125;", 0.0));
  // Channel 13 is the button and no setting, and a setting's channel takes numbers only; false
  // tells the caller that the instruction was not used.
  EXPECT_FALSE(take("#13F1;", 0.0));
  EXPECT_FALSE(take("#40SText;", 0.0));
  // 0.25 s later: the ramp made 10 of 80.5, the switch waits for its 0.3 s.
  EXPECT_EQ(board.Tick(0.25), (std::vector<std::string>{"#41F80,50;", "#42F10,00;", "#44F0;", "#46F-2,125;"}));
  // The delay counts as over at exactly 0.3 s.
  EXPECT_EQ(board.Tick(0.3)[2], "#44F1;");
  // At 10 per quarter second, that is 40 per second, 80.5 is reached after about 2.01 s, so by 5 s
  // the value has long been standing still.
  EXPECT_EQ(board.Tick(5.0)[1], "#42F80,50;") << "the ramp stops at the set-point";
  EXPECT_TRUE(take("#40F0;", 5.0));
  // Half a second at the same 40 per second takes 20 off the 80.5.
  EXPECT_EQ(board.Tick(5.5)[1], "#42F60,50;") << "and runs down as well";
  for (const std::string& report : board.Tick(6.0)) expectWellFormed(report);

  EXPECT_EQ(sim::Replies("#40F12.5;", *ParseInstruction("#40F12.5;")),
            (std::vector<std::string>{"#0SEmpfangen: #40F12.5\\n;"}));
  // A moved board takes its settings on moved channels.
  sim::TBoardSettings moved(100);
  // With offset 100 the set-point sits on 140, so plain 40 is no longer a setting of this board.
  EXPECT_FALSE(moved.Take(*ParseInstruction("#40F1;"), 0.0));
  EXPECT_TRUE(moved.Take(*ParseInstruction("#143F1;"), 0.0));
  // A full second after the switch was set, well past its delay.
  EXPECT_EQ(moved.Tick(1.0)[2], "#144F1;");
}

TEST(SimProtocol, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    const char* errorPart;
  };
  // A target port runs from 1 to 65535, while --listen may also be 0. Host names other than
  // localhost are refused, and a numeric address outside loopback needs --allow-remote. An IPv6
  // address needs brackets, as its own colons would hide where the port begins. --noise takes
  // plain digits up to 1073741824 (2^30); the twenty-digit case does not even fit 64 bits.
  const std::vector<Case> cases{
      {{"--udp", "15005"}, true, ""},
      {{"--udp", ":15005", "--listen", "0", "--rate", "2,5"}, true, ""},
      {{"--udp", "localhost:15005"}, true, ""},
      {{"--udp", "127.0.0.2:15005"}, true, ""},
      {{"--udp", "[::1]:15005"}, true, ""},
      {{"--pty"}, true, ""},
      {{"--help"}, true, ""},
      {{"--udp", "192.168.2.7:15005", "--allow-remote"}, true, ""},
      {{"--udp", "192.168.2.7:15005"}, false, "not a loopback address"},
      {{"--udp", "[fe80::1]:15005"}, false, "not a loopback address"},
      {{"--udp", "example.com:15005"}, false, "not a numeric address"},
      {{"--udp", "::1:15005"}, false, "brackets"},
      {{"--udp", "127.0.0.1:0"}, false, "not a port number"},
      {{"--udp", "127.0.0.1:65536"}, false, "not a port number"},
      {{"--udp"}, false, "needs a value"},
      {{"--listen", "-1"}, false, "--listen"},
      {{"--pty", "--rate", "0"}, false, "--rate"},
      {{"--pty", "--rate", "5000"}, false, "--rate"},
      {{"--pty", "--rate", "fast"}, false, "--rate"},
      {{"--pty", "--offset", "20"}, true, ""},
      {{"--pty", "--flow"}, true, ""},
      {{"--udp", "15005", "--flow"}, false, "--pty"},
      {{"--pty", "--offset", "992"}, false, "--offset"},
      {{"--pty", "--offset", "-1"}, false, "--offset"},
      {{"--pty", "--noise", "1048576"}, true, ""},
      {{"--pty", "--noise", "0"}, true, ""},
      {{"--pty", "--noise", "1073741825"}, false, "--noise"},
      {{"--pty", "--noise", "99999999999999999999"}, false, "--noise"},
      {{"--pty", "--noise", "-5"}, false, "--noise"},
      {{"--pty", "--noise", "1e6"}, false, "--noise"},
      {{"--pty", "--noise"}, false, "needs a value"},
      {{"--pty", "--bogus"}, false, "unknown option"},
      {{}, false, "nothing to do"},
      {{"--mqtt", "1883"}, true, ""},
      {{"--mqtt", "[::1]:1883", "--mqtt-mode", "kanal", "--mqtt-qos", "1"}, true, ""},
      {{"--mqtt", "localhost:1883", "--mqtt-topic", "lab/board 1", "--mqtt-listen", "lab/+/cmd/#"}, true, ""},
      {{"--mqtt", "1883", "--mqtt-listen", "#"}, true, ""},
      {{"--mqtt", "192.168.2.7:1883"}, false, "not a loopback address"},
      {{"--mqtt", "192.168.2.7:1883", "--allow-remote"}, true, ""},
      {{"--udp", "15005", "--mqtt", "10.0.0.1:1883"}, false, "broker at 10.0.0.1"},
      {{"--mqtt", "broker.example:1883"}, false, "not a numeric address"},
      {{"--mqtt", "127.0.0.1:0"}, false, "not a port number"},
      {{"--mqtt"}, false, "needs a value"},
      {{"--mqtt", "1883", "--mqtt-mode", "Kanal"}, false, "befehle or kanal"},
      {{"--mqtt", "1883", "--mqtt-qos", "2"}, false, "0 or 1"},
      {{"--mqtt", "1883", "--mqtt-topic", "lab/#"}, false, "no wildcards"},
      {{"--mqtt", "1883", "--mqtt-topic", "lab/+/x"}, false, "no wildcards"},
      {{"--mqtt", "1883", "--mqtt-topic", ""}, false, "1 to 65535"},
      {{"--mqtt", "1883", "--mqtt-topic", "lab\tx"}, false, "control character"},
      {{"--mqtt", "1883", "--mqtt-listen", "lab/#/x"}, false, "whole last level"},
      {{"--mqtt", "1883", "--mqtt-listen", "lab/a#"}, false, "whole last level"},
      {{"--mqtt", "1883", "--mqtt-listen", "lab/+x"}, false, "whole level"},
      {{"--mqtt", "1883", "--mqtt-listen", ""}, false, "1 to 65535"},
      {{"--pty", "--mqtt-mode", "kanal"}, false, "--mqtt-mode sets up the MQTT link"},
      {{"--udp", "15005", "--mqtt-topic", "x"}, false, "give --mqtt"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    sim::TOptions options;
    std::string error;
    EXPECT_EQ(sim::ParseOptions(c.args, options, error), c.ok) << error;
    if (!c.ok) {
      // Only a part of the message is compared, so its wording can change as long as the telling
      // words stay.
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
  }
  sim::TOptions options;
  std::string error;
  ASSERT_TRUE(sim::ParseOptions({"--udp", "4000", "--listen", "4001", "--rate", "2,5", "--pty"}, options, error));
  // A bare port stands for this computer, so the host is filled in.
  EXPECT_EQ(options.udp->host, "127.0.0.1");
  EXPECT_EQ(options.udp->port, 4000);
  EXPECT_EQ(options.listen, 4001);
  EXPECT_DOUBLE_EQ(options.rate, 2.5);
  EXPECT_TRUE(options.pty);
  EXPECT_EQ(options.noise, 0u);
  ASSERT_TRUE(sim::ParseOptions({"--pty", "--noise", "1048576"}, options, error));
  EXPECT_EQ(options.noise, 1048576u);

  struct MqttCase {
    std::vector<std::string> args;
    std::string host;
    uint16_t port;
    sim::TMqttMode mode;
    std::string topic, listen;
    int qos;
  };
  // The first row gives only the port and so pins down the defaults; the second sets every MQTT
  // option and shows that the brackets are removed from the host.
  for (const MqttCase& c : std::vector<MqttCase>{
           {{"--mqtt", "1883"}, "127.0.0.1", 1883, sim::TMqttMode::Befehle, "meridax/device", "meridax/panel/#", 0},
           {{"--mqtt", "[::1]:1884", "--mqtt-mode", "kanal", "--mqtt-topic", "a/b", "--mqtt-listen", "c/+",
             "--mqtt-qos", "1"},
            "::1", 1884, sim::TMqttMode::Kanal, "a/b", "c/+", 1}}) {
    SCOPED_TRACE(c.args[1]);
    ASSERT_TRUE(sim::ParseOptions(c.args, options, error)) << error;
    EXPECT_EQ(options.mqtt->host, c.host);
    EXPECT_EQ(options.mqtt->port, c.port);
    EXPECT_EQ(options.mqttMode, c.mode);
    EXPECT_EQ(options.mqttTopic, c.topic);
    EXPECT_EQ(options.mqttListen, c.listen);
    EXPECT_EQ(options.mqttQos, c.qos);
  }
}

// Over MQTT a tick is one message of instructions (befehle) or one message
// per value to topic/<channel> (kanal), which MQTT tools and the
// application's MQTT port read without knowing the serial framing.
TEST(SimProtocol, MqttMessagesInBothModes) {
  using sim::TMqttMessage;
  using sim::TMqttMode;
  const std::vector<std::string> tick{"#1F-12,30;", "#5F41;", "#7SMessung läuft (3 s);", "#0SZeile\\n;"};
  // All instructions joined without a separator into one message on the topic itself.
  EXPECT_EQ(sim::MqttMessages(TMqttMode::Befehle, "lab/b1", tick),
            (std::vector<TMqttMessage>{{"lab/b1", "#1F-12,30;#5F41;#7SMessung läuft (3 s);#0SZeile\\n;"}}));
  // Head and ";" are stripped, the channel moves into the topic, and a number's decimal comma
  // becomes a point. Text stays as it is, including the backslash and n of the console line.
  EXPECT_EQ(sim::MqttMessages(TMqttMode::Kanal, "lab/b1", tick),
            (std::vector<TMqttMessage>{{"lab/b1/1", "-12.30"},
                                       {"lab/b1/5", "41"},
                                       {"lab/b1/7", "Messung läuft (3 s)"},
                                       {"lab/b1/0", "Zeile\\n"}}));
  // Noise travels inside a befehle message; kanal has no place for it.
  const std::vector<std::string> noisy{"#5F1;\x01junk", "#5F2;"};
  EXPECT_EQ(sim::MqttMessages(TMqttMode::Befehle, "t", noisy)[0].payload, "#5F1;\x01junk#5F2;");
  // With noise behind its ";" the first entry is no single instruction, so kanal leaves it out
  // altogether, value 1 included, and only the 2 is published.
  EXPECT_EQ(sim::MqttMessages(TMqttMode::Kanal, "t", noisy), (std::vector<TMqttMessage>{{"t/5", "2"}}));
  EXPECT_TRUE(sim::MqttMessages(TMqttMode::Befehle, "t", {}).empty());
  // Every message of a real tick holds something the application takes.
  for (const TMqttMessage& m : sim::MqttMessages(TMqttMode::Kanal, "d", sim::StreamTick(1.25, 7, 20))) {
    SCOPED_TRACE(m.topic);
    // The way back need not give the same text: 100,00 on channel 21 is published as 100.00 and
    // returns with the point.
    const auto back = sim::InstructionFromChannelMessage(m.topic, m.payload);
    ASSERT_TRUE(back.has_value());
    expectWellFormed(*back);
  }
}

TEST(SimProtocol, ChannelMessagesReadAsInstructions) {
  struct Case {
    const char* topic;
    std::string payload;
    std::optional<std::string> instruction;
  };
  // The last topic level is the channel, and the payload decides the type: a number gives F with
  // the blanks around it removed, anything else S, even "1 2" or nothing at all. A text one byte
  // too long, 3 + 252 + 1 = 256, is refused rather than cut.
  const std::vector<Case> cases{
      {"meridax/panel/25", "Test", "#25STest;"},
      {"meridax/panel/13", "1", "#13F1;"},
      {"p/13", "-2.5e1", "#13F-2.5e1;"},
      {"p/13", "12,3", "#13F12,3;"},
      {"p/13", " 12.3\r\n", "#13F12.3;"},  // padded as sensors send it
      {"p/20", "", "#20S;"},
      {"p/20", "1 2", "#20S1 2;"},
      {"p/20", "A\tB", "#20SA B;"},
      {"p/0", "Hallo\\n", "#0SHallo\\n;"},
      {"p/007", "x", "#007Sx;"},
      {"p/999", "x", "#999Sx;"},
      {"25", "x", "#25Sx;"},
      {"p/1000", "x", std::nullopt},
      {"p/x5", "x", std::nullopt},
      {"p/-5", "1", std::nullopt},
      {"p/", "1", std::nullopt},
      {"p/5/", "1", std::nullopt},
      {"p/5", std::string(252, 'x'), std::nullopt},
      {"p/5", std::string(251, 'x'), "#5S" + std::string(251, 'x') + ";"},  // 255 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.topic) + " " + c.payload);
    EXPECT_EQ(sim::InstructionFromChannelMessage(c.topic, c.payload), c.instruction);
  }
}

// The noise must never cost an instruction: whatever a chunk holds, the
// framing (the board's, which the application's follows) hands on the
// instruction after it whole. Checked over a whole --noise budget of
// chunks, with the ways a frame may end counted, so each kind is seen.
TEST(SimProtocol, NoiseNeverSwallowsTheNextInstruction) {
  // A fixed seed gives the same chunks in every run, so a reported chunk and byte can be found
  // again.
  std::mt19937 random(sim::NoiseSeed);
  // 1048576 bytes, used up chunk by chunk.
  uint64_t left = 1 << 20;
  size_t chunks = 0, closed = 0, overlong = 0, nul = 0, semicolons = 0, high = 0, control = 0;
  while (left > 0) {
    const std::string noise = sim::NoiseChunk(random, left);
    // An empty chunk would keep this loop from ending, and one larger than the budget would make
    // the unsigned rest wrap round.
    ASSERT_GE(noise.size(), 1u);
    ASSERT_LE(noise.size(), std::min<uint64_t>(sim::MaxNoiseChunk, left));
    left -= noise.size();
    ++chunks;
    for (size_t i = 0; i < noise.size(); ++i) {
      // Plain char may be signed, and bytes from 0x80 up would then compare as negative.
      const auto c = static_cast<unsigned char>(noise[i]);
      nul += c == 0;
      semicolons += c == ';';
      high += c >= 0x80;
      control += c > 0 && c < 32;
      if (c != '#') continue;
      SCOPED_TRACE("chunk " + std::to_string(chunks) + ", byte " + std::to_string(i));
      // The framer does not restart at a "#" inside a frame, so a trailing one would run into the
      // next instruction and make "##5F42;" of it.
      ASSERT_LT(i + 1, noise.size()) << "a chunk ends on \"#\"";
      ASSERT_FALSE(noise[i + 1] >= '0' && noise[i + 1] <= '9') << "\"#\" and a digit: the start of an instruction";
      const size_t end = noise.find(';', i);
      const size_t next = noise.find('#', i + 1);
      // The frame closes in time when a ";" comes within the limit and before another "#". If
      // there is no further "#", next is npos, the largest value, and the comparison still holds.
      if (end != std::string::npos && end - i < sim::MaxInstruction && end < next) {
        ++closed;
        ASSERT_FALSE(sim::ParseInstruction(noise.substr(i, end - i + 1)).has_value());
      } else {
        ++overlong;
        // A frame that does not close must pass the limit within the chunk, so that the framer
        // drops it before the real instruction begins. Taking the smaller of position and size
        // turns a ";" that was not found into the chunk's end.
        ASSERT_GT(std::min(end, noise.size()), i + sim::MaxInstruction) << "a frame neither closed nor too long";
        ASSERT_GT(std::min(next, noise.size()), i + sim::MaxInstruction);
      }
    }
    sim::TFramer framer;
    // A new framer each time, so a chunk is judged by itself, with a real instruction right behind
    // it.
    std::vector<std::string> frames = framer.Feed(noise + "#5F42;");
    ASSERT_FALSE(frames.empty());
    ASSERT_EQ(frames.back(), "#5F42;");
    // What remains are frames made of noise alone, and none of them may read as an instruction.
    frames.pop_back();
    for (const std::string& frame : frames) ASSERT_FALSE(sim::ParseInstruction(frame).has_value()) << frame;
  }
  EXPECT_GT(chunks, 200u);
  // Without these counts the test could pass on noise that hardly ever holds the awkward bytes and
  // frames.
  for (const size_t seen : {closed, overlong, nul, semicolons, high, control}) EXPECT_GT(seen, 20u);
  // With nothing left of the budget the chunk is empty; the minimum of one byte holds only while
  // some is left.
  EXPECT_EQ(sim::NoiseChunk(random, 0), "");
}

}  // namespace
