/*
 * Checks how source text is split into tokens, which channels are collected on the way and what is
 * reported when the text does not fit the language. lex() runs a fresh TLexer over one source and
 * flattens the outcome into a string, so that a case is one readable table row. The lexer writes
 * into a token list and a channel list owned by the caller, and both must be set before Tokenize.
 * The other tests look at the error position and at arbitrary bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "Parser/Lexer.h"

namespace {

struct LexResult {
  std::string tokens;  // "kind:value" separated by blanks
  std::vector<int32_t> deps;
  bool ok;
  std::string error;
};

// The lists are local, so everything a test compares is copied into the result before they go.
LexResult lex(std::string_view source) {
  TTokenList tokens;
  TIntList deps;
  TLexer lexer;
  lexer.TokenList = &tokens;
  lexer.ChannelDepdcs = &deps;
  lexer.Statement = source;
  lexer.Tokenize();
  LexResult r{"", deps.Value, lexer.LexingSuccess, lexer.ErrorMessage};
  for (const auto& t : tokens) {
    if (!r.tokens.empty()) r.tokens += ' ';
    switch (t->ID) {
      case tkInt: r.tokens += "int:"; break;
      case tkReal: r.tokens += "real:"; break;
      case tkString: r.tokens += "text:"; break;
      // Operators show their number and their text: "op:14=*" is number 14, written *, and
      // "op:2==" is number 2, written =.
      case tkOperator: r.tokens += "op:" + std::to_string(static_cast<TOperatorToken&>(*t).Value) + "="; break;
      case tkFunction: r.tokens += "fn:"; break;
      case tkChannel: r.tokens += "ch:"; break;
    }
    // Functions are shown by their table name, because TokenText would add the argument count,
    // which is not known before parsing.
    r.tokens += t->ID == tkFunction ? std::string(Functions[static_cast<TFunctionToken&>(*t).Value].Token)
                                    : TokenText(*t);
  }
  return r;
}

struct Case {
  const char* source;
  const char* tokens;
  std::vector<int32_t> deps;
  bool ok;
  const char* error;
};

TEST(Lexer, TokenizesTheFormulaLanguage) {
  // Tokens read before an error stay in the list, so "2*PI" leaves 2 and * behind. "#1000" leaves
  // its token but adds no dependency. Within quotes "/'" stands for a quote, and "/" before
  // another character is kept. Leading zeros vanish: "#005" is channel 5. "3=<4" gives two
  // operators, since only "<=" is one. Blank or empty text fails without a message.
  const Case cases[] = {
      {"#5*2+1", "ch:#5 op:14=* int:2 op:12=+ int:1", {5}, true, ""},
      {"#5 + 1.5", "ch:#5 op:12=+ real:1.5", {5}, true, ""},
      {"min(#1;#2)", "fn:min op:3=( ch:#1 op:6=; ch:#2 op:4=)", {1, 2}, true, ""},
      {"3<=4", "int:3 op:8=<= int:4", {}, true, ""},
      {"3=<4", "int:3 op:2== op:9=< int:4", {}, true, ""},
      {"1==2/=3>=4>5", "int:1 op:1=== int:2 op:7=/= int:3 op:10=>= int:4 op:11=> int:5", {}, true, ""},
      {"#5+#5", "ch:#5 op:12=+ ch:#5", {5, 5}, true, ""},
      {"#0", "ch:#0", {0}, true, ""},
      {"#999", "ch:#999", {999}, true, ""},
      {"#005", "ch:#5", {5}, true, ""},
      {"007", "int:7", {}, true, ""},
      {"#5  \t\r\n", "ch:#5", {5}, true, ""},
      {"\t#5", "ch:#5", {5}, true, ""},
      {"'ab/'c'", "text:ab'c", {}, true, ""},
      {"''", "text:", {}, true, ""},
      {"'a/b'", "text:a/b", {}, true, ""},
      {"pi()*2", "fn:pi op:3=( op:4=) op:14=* int:2", {}, true, ""},
      {"max(1;2)", "fn:max op:3=( int:1 op:6=; int:2 op:4=)", {}, true, ""},
      {"", "", {}, false, ""},
      {" \r\n", "", {}, false, ""},
      {"#1000", "ch:#1000", {}, false, "Lexer: Highest allowed Channel number #999"},
      {"#2+#1000", "ch:#2 op:12=+ ch:#1000", {2}, false, "Lexer: Highest allowed Channel number #999"},
      {"# 5", "", {}, false, "Lexer: Unclassifiable statement, Incomplete Source identifier, "},
      {"#", "", {}, false, "Lexer: Unclassifiable statement, Incomplete Source identifier, "},
      {"'abc", "", {}, false, "Lexer: Character string started but not ended, "},
      {"'a\"b", "text:a", {}, false, "Lexer: Unclassifiable statement, "},
      {"2*PI", "int:2 op:14=*", {}, false, "Lexer: Unclassifiable statement, "},
      {"Min(1)", "", {}, false, "Lexer: Unclassifiable statement, "},
      {"minx", "fn:min", {}, false, "Lexer: Unclassifiable statement, "},
      {".5", "", {}, false, "Lexer: Unclassifiable statement, "},
      {"1e3", "int:1", {}, false, "Lexer: Unclassifiable statement, "},
      {"1!", "int:1", {}, false, "Lexer: Unclassifiable statement, "},
      {"1\x01" "2", "int:1", {}, false, "Lexer: Unclassifiable statement, "},
      {"1.5.2", "", {}, false, "Lexer: Number does not convert, "},
      {"99999999999", "", {}, false, "Lexer: Number does not convert, "},
      {"#99999999999", "", {}, false, "Lexer: Number does not convert, "},
  };
  for (const auto& c : cases) {
    const LexResult r = lex(c.source);
    EXPECT_EQ(r.tokens, c.tokens) << c.source;
    EXPECT_EQ(r.deps, c.deps) << c.source;
    EXPECT_EQ(r.ok, c.ok) << c.source;
    EXPECT_EQ(r.error, c.error) << c.source;
  }
}

TEST(Lexer, ReportsWhereTheErrorBegins) {
  TTokenList tokens;
  TIntList deps;
  TLexer lexer;
  lexer.TokenList = &tokens;
  lexer.ChannelDepdcs = &deps;
  lexer.Statement = "1 + x";
  lexer.Tokenize();
  // Counted from 1: the x in "1 + x" is the fifth character.
  EXPECT_EQ(lexer.ErrorPosition, 5);
  // Empties the list the caller supplied, not a copy inside the lexer.
  lexer.ClearTokenList();
  EXPECT_TRUE(tokens.empty());
}

TEST(Lexer, ToleratesAnyBytes) {
  // Arbitrary bytes never crash the lexer and never yield a channel >= 1000.
  std::string source;
  // 7919 is odd, so the first 256 steps produce each byte value once. The source grows by one byte
  // per round, which also tries every prefix of the sequence as a text of its own.
  for (int i = 0; i < 2000; ++i) {
    source.push_back(static_cast<char>((i * 7919) % 256));
    TTokenList tokens;
    TIntList deps;
    TLexer lexer;
    lexer.TokenList = &tokens;
    lexer.ChannelDepdcs = &deps;
    lexer.Statement = source;
    lexer.Tokenize();
    for (int32_t ch : deps.Value) EXPECT_TRUE(ch >= 0 && ch < 1000);
  }
}

}  // namespace
