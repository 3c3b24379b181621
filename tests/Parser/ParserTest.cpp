/*
 * Checks the order in which the parser writes tokens and the message it gives for a malformed
 * formula. parse() lexes the source first, then lets TParser write a reverse Polish list, which is
 * joined into one string for comparison. Its sources must pass the lexer, so a failure in these
 * tables belongs to the grammar. The last test feeds extreme nesting to show that depth ends in an
 * error, not a crash.
 */
#include <gtest/gtest.h>

#include <string>

#include "Parser/Lexer.h"
#include "Parser/Parser.h"

namespace {

struct ParseResult {
  bool ok;
  std::string upn;
  std::string error;
};

ParseResult parse(std::string_view source) {
  TTokenList tokens;
  TIntList deps;
  TLexer lexer;
  lexer.TokenList = &tokens;
  lexer.ChannelDepdcs = &deps;
  lexer.Statement = source;
  lexer.Tokenize();
  // Reports a source that stops in the lexer, which would otherwise look like a parser result.
  EXPECT_TRUE(lexer.LexingSuccess) << source;
  TUPNList upn;
  TParser parser;
  parser.TokenList = &tokens;
  parser.UPNTokenList = &upn;
  parser.Parse();
  ParseResult r{parser.ParsingSuccess, "", parser.ErrorMessage};
  // Must run while tokens is still alive, since the list only points to its tokens.
  for (const TToken* t : upn) {
    if (!r.upn.empty()) r.upn += ' ';
    r.upn += TokenText(*t);
  }
  return r;
}

TEST(Parser, WritesReversePolishOrder) {
  // A leading minus becomes "-1 ... *" around the first operand, so "-2^2" multiplies before it
  // raises. Functions follow their arguments and carry the count, as in "min(3)". At the top level
  // a complete expression ends at ")" or ";", so "5)" and "5;6" both succeed as "5".
  const std::pair<const char*, const char*> cases[] = {
      {"#5*2+1", "#5 2 * 1 +"},
      {"1+2*3", "1 2 3 * +"},
      {"(1+2)*3", "1 2 + 3 *"},
      {"2^3^2", "2 3 ^ 2 ^"},
      {"10-4-3", "10 4 - 3 -"},
      {"-#5+1", "-1 #5 * 1 +"},
      {"-(#1+#2)", "-1 #1 #2 + *"},
      {"-(-5)", "-1 -1 5 * *"},
      {"-2^2", "-1 2 * 2 ^"},
      {"min(#1;#2+1;3)", "#1 #2 1 + 3 min(3)"},
      {"#1*pi()", "#1 pi(0) *"},
      {"#1>=#2", "#1 #2 >="},
      {"1+2>=3", "1 2 + 3 >="},
      {"1+2^3*4", "1 2 3 ^ 4 * +"},
      {"1<2+3", "1 2 3 + <"},
      {"2*(-3)", "2 -1 3 * *"},
      {"min(5)", "5 min(1)"},
      {"max(1;2;3;4;5;6)", "1 2 3 4 5 6 max(6)"},
      {"min(-1;2)", "-1 1 * 2 min(2)"},
      {"((5))", "5"},
      {"5)", "5"},
      {"5;6", "5"},
      {"1.5/#3", "1.5 #3 /"},
  };
  for (const auto& [source, upn] : cases) {
    const ParseResult r = parse(source);
    EXPECT_TRUE(r.ok) << source << ": " << r.error;
    EXPECT_EQ(r.upn, upn) << source;
  }
}

TEST(Parser, RejectsMalformedFormulas) {
  // A minus is accepted only where an expression starts: "2*-3" fails, while "2*(-3)" is valid. An
  // open bracket at the end asks for the closing one, but an open argument list, as in "min(1",
  // counts as an incomplete statement.
  const std::pair<const char*, const char*> cases[] = {
      {"1+", "Parser: Statement incomplete"},
      {"-", "Parser: Statement incomplete"},
      {"1 2", "Unclassifiable statement, expected operator"},
      {"#1 #2", "Unclassifiable statement, expected operator"},
      {"1=2", "Unclassifiable statement, missing or wrong operator"},
      {"1,2", "Unclassifiable statement, missing or wrong operator"},
      {"2(3)", "Unclassifiable statement, missing or wrong operator"},
      {"min(1,2)", "Unclassifiable statement, missing or wrong operator"},
      {"2*-3", "Unclassifiable statement, expected operand"},
      {"+1", "Unclassifiable statement, expected operand"},
      {"--5", "Unclassifiable statement, expected operand"},
      {"'a'", "Unclassifiable statement, expected operand"},
      {"1+'a'", "Unclassifiable statement, expected operand"},
      {"()", "Unclassifiable statement, expected operand"},
      {")", "Unclassifiable statement, expected operand"},
      {"(1+2", "Closing bracket expected"},
      {"((5)", "Closing bracket expected"},
      {"pi+1", "Parser: Expected '(' "},
      {"pi", "Parser: Statement incomplete"},
      {"min(1;", "Parser: Statement incomplete"},
      {"min(", "Parser: Statement incomplete"},
      {"min(1", "Parser: Statement incomplete"},
      {"pi(1)", "Parser: Wrong number of arguments!"},
      {"min()", "Parser: Wrong number of arguments!"},
      {"max()", "Parser: Wrong number of arguments!"},
  };
  for (const auto& [source, error] : cases) {
    const ParseResult r = parse(source);
    EXPECT_FALSE(r.ok) << source;
    EXPECT_EQ(r.error, error) << source;
  }
}

TEST(Parser, DeepNestingFailsInsteadOfExhaustingTheStack) {
  const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_FALSE(parse(deep).ok);
  // A run of minus signs has no brackets to count, so it checks that this kind of input is refused
  // as well.
  const std::string minus(100000, '-');
  EXPECT_FALSE(parse(minus + "1").ok);
  // The lower bound for any depth limit: 100 nested brackets must still parse.
  const std::string fine = std::string(100, '(') + "1" + std::string(100, ')');
  EXPECT_TRUE(parse(fine).ok);
}

}  // namespace
