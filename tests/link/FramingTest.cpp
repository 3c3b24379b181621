/*
 * Checks how received bytes are cut into instructions that run from "#" to ";". TSerialFramer
 * carries an unfinished instruction from one Feed to the next, so chunks given to the same framer
 * form one stream, while FrameDatagram judges each buffer alone. Both accept at most 255
 * characters including the ";".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/Framing.h"

namespace {

std::vector<std::string> frameStream(const std::vector<std::string>& chunks, TSerialFramer& f) {
  std::vector<std::string> out;
  // Copies each view at once, so the results do not depend on how long the framer's bytes stay
  // valid.
  for (const auto& c : chunks) f.Feed(c.data(), c.size(), [&](std::string_view ins) { out.emplace_back(ins); });
  return out;
}

TEST(SerialFramer, SkipsNoiseAndSplitsInstructions) {
  TSerialFramer f;
  EXPECT_EQ(frameStream({"xx#5F1;yy#6F2;"}, f), (std::vector<std::string>{"#5F1;", "#6F2;"}));
}

TEST(SerialFramer, JoinsInstructionsSplitAcrossReads) {
  TSerialFramer f;
  EXPECT_EQ(frameStream({"#5F1", "2,3", ";#6", "S", "a;"}, f), (std::vector<std::string>{"#5F12,3;", "#6Sa;"}));
}

// CR and LF each become one blank, hence two before the first ";". Between instructions they are
// dropped as noise.
TEST(SerialFramer, TurnsControlCharactersIntoBlanks) {
  TSerialFramer f;
  EXPECT_EQ(frameStream({"#0SEins\r\n;\n#1F1;\r\n"}, f), (std::vector<std::string>{"#0SEins  ;", "#1F1;"}));
}

TEST(SerialFramer, HashInsideAnInstructionDoesNotRestartIt) {
  TSerialFramer f;
  EXPECT_EQ(frameStream({"#5S#6F1;"}, f), (std::vector<std::string>{"#5S#6F1;"}));
}

TEST(SerialFramer, DiscardsOverlongInstructionsAndResynchronises) {
  TSerialFramer f;
  const std::string overlong = "#" + std::string(300, 'a');
  // "b;" yields nothing because its "#" went with the discarded text. The same framer then has to
  // accept "#7F1;".
  EXPECT_TRUE(frameStream({overlong, "b;"}, f).empty());
  EXPECT_EQ(frameStream({"#7F1;"}, f), (std::vector<std::string>{"#7F1;"}));

  // 254 characters plus ";" is the longest instruction that passes.
  const std::string longest = "#7S" + std::string(251, 'x') + ";";
  ASSERT_EQ(longest.size(), 255u);
  EXPECT_EQ(frameStream({longest}, f), (std::vector<std::string>{longest}));
  // After discarding at 255, a "#" within the rest starts a new instruction.
  const std::string tooLong = "#7S" + std::string(252, 'x') + "#8F2;";
  EXPECT_EQ(frameStream({tooLong}, f), (std::vector<std::string>{"#8F2;"}));
}

// Unlike the stream, a datagram must begin with "#": "x#5F1;" gives nothing instead of skipping
// the "x".
TEST(FrameDatagram, FollowsTheDatagramRule) {
  struct Case {
    std::string datagram;
    std::string instruction;
  } cases[] = {
      {"#5F1;", "#5F1;"},
      {"#5F1;#6F2;", "#5F1;#6F2;"},  // ends with ";": passed whole
      {"#5F1;junk", "#5F1;"},
      {"#5S a\r\nb;junk", "#5S a  b;"},
      {"#5F1", ""},
      {"x#5F1;", ""},
      {"", ""},
      {"#5S" + std::string(300, 'x') + ";", ""},             // cut to 255: no ";" left
      {"#5S" + std::string(251, 'x') + ";zz", "#5S" + std::string(251, 'x') + ";"},
      {"#5S\n" + std::string(250, 'x') + ";", "#5S\n" + std::string(250, 'x') + ";"},  // whole: no blanking
  };
  for (auto& c : cases) {
    // FrameDatagram gets a writable copy, which leaves the row's own text intact for the failure
    // message.
    std::string buf = c.datagram;
    EXPECT_EQ(std::string(FrameDatagram(buf.data(), buf.size())), c.instruction) << c.datagram;
  }
}

}  // namespace
