/*
 * Walks the token list with one shared cursor, CurrTok, writing numbers and channels to the
 * reverse Polish list as they come and each operator only after its right operand. Expression
 * alternates between ParseOperand and ParseOperator, and brackets and function arguments lead back
 * into it. Nothing throws: the first error clears ParsingSuccess, and the methods test that flag
 * and unwind. Parse only appends to UPNTokenList, so the caller must hand it over empty.
 */
#include "Parser/Parser.h"

#include "Parser/Lexer.h"
#include "base/DebugTrace.h"

namespace {
// Sources are at most 255 bytes, so real formulas nest far less; the limit
// only keeps a crafted token list from exhausting the thread's stack.
constexpr int32_t kMaxNesting = 512;
}  // namespace

// Errors reported while the callers unwind are ignored, so the message and token of the first one
// survive.
void TParser::fail(std::string_view message) {
  if (!ParsingSuccess) return;
  ParsingSuccess = false;
  ErrorMessage = std::string(message);
  ErrorToken = CurrTok;
  Error("-", message, 1);
}

// The 0 returned past the end matches no TokenKind, so callers that compare kinds turn to their
// error branch without touching a missing token.
int32_t TParser::GetTokenType(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= TokenList->size()) {
    CmdLn();
    CmdLn("Token:", index);
    fail("Parser: Statement incomplete");
    return 0;
  }
  return token(index)->ID;
}

int32_t TParser::GetOperatorType() const { return static_cast<const TOperatorToken*>(token(CurrTok))->Value; }

// An ID outside the table gives the blank record 0, whose BinOperator is false, so ParseOperator
// rejects it.
const TOperators& TParser::currentOperator() const {
  const int32_t id = GetOperatorType();
  return Operators[id >= 1 && id <= TableSize ? static_cast<size_t>(id) : 0];
}

void TParser::Parse() {
  CmdLn();
  CmdLn("## Parsing");
  ParsingSuccess = true;
  ErrorMessage.clear();
  ErrorToken = -1;
  CurrTok = 0;
  depth_ = 0;
  if (!TokenList || !UPNTokenList) {
    ParsingSuccess = false;
    return;
  }
  Expression();
  if constexpr (ConsoleActive) {
    CmdLn();
    for (const TToken* t : *UPNTokenList) Cmd(TokenText(*t), " ");
    CmdLn();
    CmdLn("## End Parsing");
  }
}

void TParser::Expression() {
  CmdLn("Expression ");
  // Brackets and arguments all recurse through here, so this count bounds them. ParseOperator
  // needs none of its own: it calls itself directly only for a higher Prio.
  if (++depth_ > kMaxNesting) {
    fail("Parser: Statement nested too deeply");
    --depth_;
    return;
  }
  const int32_t kind = GetTokenType(CurrTok);
  if (ParsingSuccess) {
    // A minus is a sign only as the first token of an expression: "(-2)" passes, but "2*-2" fails
    // in ParseOperand.
    if (kind == tkOperator && GetOperatorType() == opSub)
      ReplaceUnaryMinus();
    else
      ParseOperand();
  }
  while (ParsingSuccess && !atEnd()) {
    if (GetTokenType(CurrTok) != tkOperator) {
      fail("Unclassifiable statement, expected operator");
      break;
    }
    const int32_t op = GetOperatorType();
    if (op == opBracketR || op == opSemicolon) break;
    ParseOperator();
  }
  --depth_;
}

// For "2+3*4" the plus waits while 3 is written; the star has Prio 9 against 8, so the nested call
// writes 4 and * before the plus, giving 2 3 4 * +. Equal Prio ends the loop, so "8-3-2" groups
// from the left as 8 3 - 2 -.
void TParser::ParseOperator() {
  CmdLn("Operator ");
  // An index stays right even if a nested leading minus inserts a token, because that happens
  // further on in the list.
  const int32_t opIndex = CurrTok;
  const TOperators& op = currentOperator();
  if (!op.BinOperator) {
    fail("Unclassifiable statement, missing or wrong operator");
    return;
  }
  ++CurrTok;
  ParseOperand();
  while (ParsingSuccess && !atEnd()) {
    if (GetTokenType(CurrTok) != tkOperator) {
      fail("Unclassifiable statement, expected operator");
      return;
    }
    if (currentOperator().Prio > op.Prio)
      ParseOperator();
    else
      break;
  }
  if (ParsingSuccess) UPNTokenList->push_back(token(opIndex));
}

void TParser::ParseOperand() {
  CmdLn("Operand ");
  const int32_t kind = GetTokenType(CurrTok);
  if (!ParsingSuccess) return;
  switch (kind) {
    case tkInt:
    case tkReal:
    case tkChannel:
    case tkDenom:
      UPNTokenList->push_back(token(CurrTok));
      ++CurrTok;
      return;
    case tkOperator:
      if (GetOperatorType() == opBracketL)
        ParseBracket();
      else
        fail("Unclassifiable statement, expected operand");
      return;
    case tkFunction:
      ParseFunction();
      return;
    default:
      fail("Unclassifiable statement, expected operand");
      return;
  }
}

void TParser::ParseBracket() {
  CmdLn("BracketL ");
  ++CurrTok;
  Expression();
  if (!ParsingSuccess) return;
  if (atEnd() || token(CurrTok)->ID != tkOperator || GetOperatorType() != opBracketR) {
    fail("Closing bracket expected");
    return;
  }
  CmdLn("BraR ");
  ++CurrTok;
}

void TParser::ParseFunction() {
  CmdLn("Function ");
  const int32_t fnIndex = CurrTok;
  auto* fnToken = static_cast<TFunctionToken*>(token(fnIndex));
  ++CurrTok;
  int32_t count = 0;
  if (GetTokenType(CurrTok) != tkOperator || GetOperatorType() != opBracketL) {
    fail("Parser: Expected '(' ");
    return;
  }
  ++CurrTok;
  if (GetTokenType(CurrTok) == tkOperator && GetOperatorType() == opBracketR) {
    // no arguments
  } else {
    // An error is already set here when the statement ends right after the opening bracket.
    if (!ParsingSuccess) return;
    Expression();
    count = 1;
    for (;;) {
      if (!ParsingSuccess) return;
      if (GetTokenType(CurrTok) != tkOperator) {
        fail("Unclassifiable statement, expected operator");
        return;
      }
      const int32_t op = GetOperatorType();
      if (op == opBracketR) break;
      // Expression stops only at ")" or ";".
      ++CurrTok;
      Expression();
      ++count;
    }
  }
  if (!ParsingSuccess) return;
  ++CurrTok;  // past ")"
  const int32_t id = fnToken->Value;
  const TFunctions& f = Functions[id >= 1 && id <= TableSize ? static_cast<size_t>(id) : 0];
  const bool countOk = f.DynamicParam ? count >= f.ParamQty && (f.ParamMaxQty == 0 || count <= f.ParamMaxQty)
                                      : count == f.ParamQty;
  if (!countOk) {
    fail("Parser: Wrong number of arguments!");
    return;
  }
  fnToken->ParamQty = count;
  UPNTokenList->push_back(fnToken);
}

// Writes "-5+1" as -1 5 * 1 +. Only the next operand belongs to the sign, so "-2^2" is (-1*2)^2.
// The token list stays changed, and parsing it a second time would read -1*(2^2), so each list is
// good for one Parse.
void TParser::ReplaceUnaryMinus() {
  auto* minus = static_cast<TOperatorToken*>(token(CurrTok));
  minus->Value = opMul;
  TokenList->insert(TokenList->begin() + CurrTok, std::make_unique<TIntToken>(-1));
  token(CurrTok)->Pos = minus->Pos;
  UPNTokenList->push_back(token(CurrTok));
  // Steps over the new -1 and the rewritten minus. The minus pointer survives the insertion, which
  // moves the owning pointers and not the tokens.
  CurrTok += 2;
  ParseOperand();
  if (ParsingSuccess) UPNTokenList->push_back(minus);
}
