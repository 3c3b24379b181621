#pragma once
// Tokens of the formula language and its operator and function tables.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum TokenKind : int32_t {
  tkInt = 1,
  tkReal = 2,
  tkString = 3,
  tkOperator = 4,
  tkFunction = 5,
  tkDenom = 6,  // reference by instrument name: accepted as an operand, never produced by the lexer
  tkChannel = 7,
};

class TToken {
 public:
  explicit TToken(int32_t id) : ID(id) {}
  virtual ~TToken() = default;
  int32_t ID;
  int32_t Pos = 0;  // where the token starts in the source, counted from 1 (for error messages)
};

class TIntToken : public TToken {
 public:
  explicit TIntToken(int32_t v) : TToken(tkInt), Value(v) {}
  int32_t Value;
};

class TRealToken : public TToken {
 public:
  explicit TRealToken(double v) : TToken(tkReal), Value(v) {}
  double Value;
};

class TStringToken : public TToken {
 public:
  explicit TStringToken(std::string v) : TToken(tkString), Value(std::move(v)) {}
  std::string Value;
};

class TOperatorToken : public TToken {
 public:
  explicit TOperatorToken(int32_t op) : TToken(tkOperator), Value(op) {}
  int32_t Value;  // ID in Operators
};

class TFunctionToken : public TToken {
 public:
  explicit TFunctionToken(int32_t fn) : TToken(tkFunction), Value(fn) {}
  int32_t Value;         // ID in Functions
  int32_t ParamQty = 0;  // argument count, set by the parser
};

class TDenomToken : public TToken {
 public:
  explicit TDenomToken(std::string v) : TToken(tkDenom), Value(std::move(v)) {}
  std::string Value;
  int32_t ListNumber = 0;
};

class TChannelToken : public TToken {
 public:
  explicit TChannelToken(int32_t ch) : TToken(tkChannel), Value(ch) {}
  int32_t Value;  // channel number
};

// The token list owns its tokens; the reverse Polish list refers to them.
using TTokenList = std::vector<std::unique_ptr<TToken>>;
using TUPNList = std::vector<TToken*>;

struct TOperators {
  int32_t ID;
  std::string_view Token;
  int32_t Prio;
  bool BinOperator;
};

struct TFunctions {
  int32_t ID;
  std::string_view Token;
  bool DynamicParam;
  int32_t ParamQty;     // fixed count, or the least count when dynamic
  int32_t ParamMaxQty;  // dynamic only; 0 means no limit
};

enum OperatorId : int32_t {
  opEq = 1, opAssign = 2, opBracketL = 3, opBracketR = 4, opComma = 5, opSemicolon = 6,
  opNe = 7, opLe = 8, opLt = 9, opGe = 10, opGt = 11,
  opAdd = 12, opSub = 13, opMul = 14, opDiv = 15, opPow = 16,
};
enum FunctionId : int32_t { fnMin = 1, fnMax = 2, fnPi = 3 };

inline constexpr int32_t TableSize = 100;

// Records 1..100; a record with ID 0 ends the table. The order matters: the
// lexer takes the first match, so "==" must precede "=", "<=" precede "<".
// Both tables are constant: nothing fills them at start-up.
inline constexpr std::array<TOperators, TableSize + 1> Operators = [] {
  std::array<TOperators, TableSize + 1> t{};
  const TOperators filled[] = {
      {opEq, "==", 6, true},       {opAssign, "=", 4, false},    {opBracketL, "(", 3, false},
      {opBracketR, ")", 3, false}, {opComma, ",", 3, false},     {opSemicolon, ";", 3, false},
      {opNe, "/=", 6, true},       {opLe, "<=", 6, true},        {opLt, "<", 6, true},
      {opGe, ">=", 6, true},       {opGt, ">", 6, true},         {opAdd, "+", 8, true},
      {opSub, "-", 8, true},       {opMul, "*", 9, true},        {opDiv, "/", 9, true},
      {opPow, "^", 10, true},
  };
  for (const auto& r : filled) t[static_cast<size_t>(r.ID)] = r;
  return t;
}();

inline constexpr std::array<TFunctions, TableSize + 1> Functions = [] {
  std::array<TFunctions, TableSize + 1> t{};
  t[fnMin] = {fnMin, "min", true, 1, 0};
  t[fnMax] = {fnMax, "max", true, 1, 0};
  t[fnPi] = {fnPi, "pi", false, 0, 0};
  return t;
}();

// A token as the trace and the tests show it: "#5", "2", "1.5", "+", "min(3)".
std::string TokenText(const TToken& t);
