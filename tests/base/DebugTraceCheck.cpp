// The trace switched on (this executable is built with ConsoleActive true).
#include <gtest/gtest.h>

#include "base/DebugTrace.h"

namespace {

TEST(DebugTrace, WritesWholeLinesJoiningItsParts) {
  static_assert(ConsoleActive);
  ConsoleInit();
  testing::internal::CaptureStderr();
  CmdLn("Filename:", "a.mrdx");
  CmdLn("Kanal=", 5, " Wert=", 12.3);
  Cmd("no end ");
  CmdLn();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Filename:a.mrdx\nKanal=5 Wert=12.3\nno end \n");
}

}  // namespace
