#pragma once
// Recursive-descent parser with precedence climbing: checks one token list
// against the formula grammar and writes its tokens in reverse Polish order.
// A leading "-" becomes a multiplication by -1, so the evaluator only sees
// binary operators.

#include <cstdint>
#include <string>

#include "Parser/Tokens.h"

class TParser {
 public:
  // Input (owns the tokens; a leading minus inserts a -1 token) and output.
  TTokenList* TokenList = nullptr;
  TUPNList* UPNTokenList = nullptr;

  int32_t CurrTok = 0;
  bool ParsingSuccess = false;
  std::string ErrorMessage;  // the first error; empty when none
  int32_t ErrorToken = -1;   // the token being parsed at the first error (past the end: incomplete)

  void Parse();

 private:
  void Expression();
  void ParseOperator();
  void ParseOperand();
  void ParseBracket();
  void ParseFunction();
  void ReplaceUnaryMinus();
  int32_t GetTokenType(int32_t index);
  int32_t GetOperatorType() const;
  const TOperators& currentOperator() const;
  void fail(std::string_view message);
  bool atEnd() const { return static_cast<size_t>(CurrTok) >= TokenList->size(); }
  TToken* token(int32_t i) const { return (*TokenList)[static_cast<size_t>(i)].get(); }

  int32_t depth_ = 0;
};
