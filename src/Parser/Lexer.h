#pragma once
// Turns an instrument's source text into tokens and collects the channels it
// reads. One lexer object compiles one source at a time; the caller points it
// at the instrument's lists before each Tokenize.

#include <cstdint>
#include <string>
#include <string_view>

#include "Parser/Tokens.h"
#include "link/Lists.h"

// Reports a formula error to the debug trace (message, the statement before
// and from the position, an empty line). It never stops anything.
void Error(std::string_view statement, std::string_view message, int32_t position);

class TLexer {
 public:
  // Input and output, set by the caller.
  std::string_view Statement;
  TTokenList* TokenList = nullptr;
  TIntList* ChannelDepdcs = nullptr;

  bool LexingSuccess = false;
  // The first error's message and 1-based position; empty when none.
  std::string ErrorMessage;
  int32_t ErrorPosition = 0;

  void Tokenize();
  void ClearTokenList();

 private:
  bool fail(std::string_view message, size_t position0);
};
