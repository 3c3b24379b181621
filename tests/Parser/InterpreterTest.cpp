/*
 * Checks the calculation of compiled formulas, from source text to the final double. compile()
 * runs the lexer and parser into a reverse Polish list, TInterpreter::Compile turns that list into
 * a program, with or without folding, and Interprete runs it over an array of channels. Fixed
 * tables pin down the expected values, while a simple second evaluator, reference(), is compared
 * with the folded, unfolded and checked runs. The final tests bypass the parser and build lists by
 * hand to reach stack underflow and overflow.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>

#include "Parser/Interpreter.h"
#include "Parser/Lexer.h"
#include "Parser/Parser.h"
#include "link/Terminal.h"

namespace {

// Keeps the tokens together with the reverse Polish list, because the list holds plain pointers
// and can be read only while the tokens exist.
struct Compiled {
  TTokenList tokens;
  TUPNList upn;
  bool ok = false;
};

// On a lexing error the parser is not run and the result comes back with ok false and an empty
// list, so callers look at ok before using upn.
std::unique_ptr<Compiled> compile(std::string_view source) {
  auto c = std::make_unique<Compiled>();
  TIntList deps;
  TLexer lexer;
  lexer.TokenList = &c->tokens;
  lexer.ChannelDepdcs = &deps;
  lexer.Statement = source;
  lexer.Tokenize();
  if (!lexer.LexingSuccess) return c;
  TParser parser;
  parser.TokenList = &c->tokens;
  parser.UPNTokenList = &c->upn;
  parser.Parse();
  c->ok = parser.ParsingSuccess;
  return c;
}

class InterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Channel 6 is set to zero to serve as a divisor; channels not set here read 0 as well, as the
    // "#7" case expects.
    channels[5].Value = 12.3;
    channels[6].Value = 0.0;
  }
  double eval(std::string_view source, bool fold = true) {
    auto c = compile(source);
    // A source that does not compile is reported but does not end the test; the list is
    // interpreted all the same.
    EXPECT_TRUE(c->ok) << source;
    return TInterpreter::Interprete(TInterpreter::Compile(c->upn, fold), channels.data());
  }
  std::array<TKanal, ChannelCount> channels{};
};

// Compares bits, so 0.0 and -0.0 count as different, while two NaNs match whatever their payload,
// since == would call them unequal.
bool sameDouble(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

TEST_F(InterpreterTest, EvaluatesOperatorsAndFunctions) {
  // Powers group from the left: 2^3^2 is (2^3)^2 = 64, not 2^9 = 512. A leading minus is a factor
  // of -1 that binds before the power, so -2^2 is (-1*2)^2 = 4. 2^(-1074) is the smallest positive
  // double and must not be flushed to zero.
  const std::pair<const char*, double> cases[] = {
      {"#5+1", 13.3},
      {"#5*2+1", 25.6},
      {"-#5", -12.3},
      {"2^3^2", 64},
      {"-2^2", 4},
      {"min(#5;3;7)", 3},
      {"min(7)", 7},
      {"max(#5;3;7)", 12.3},
      {"max(-1;-5)", -1},
      {"pi()*2", 6.283185307179586},
      {"#7", 0},
      {"#5", 12.3},
      {"10-4-3", 3},
      {"7/2", 3.5},
      {"(#5+#6)*(#5-#6)/2", (12.3 + 0.0) * (12.3 - 0.0) / 2},
      {"#5 == 12.3", 1}, {"#5 /= 12.3", 0}, {"#5 < 13", 1}, {"#5 <= 12.3", 1}, {"#5 > 12.3", 0}, {"#5 >= 13", 0},
      {"#5>=#6", 1},
      {"1+2>=3", 1},
      {"0^0", 1}, {"0^2", 0}, {"2^(-1)", 0.5}, {"4^0.5", 2}, {"(-2)^3", -8}, {"2^10", 1024}, {"1^2000000000", 1},
      {"(-1)^2000000001", -1}, {"2^(-1074)", 4.9406564584124654e-324},
  };
  for (const auto& [source, expected] : cases) {
    EXPECT_DOUBLE_EQ(eval(source), expected) << source;
    // The expected value allows for rounding in the last places, but folding may not change a
    // single bit against the unfolded program.
    EXPECT_TRUE(sameDouble(eval(source, false), eval(source))) << source;
  }
}

TEST_F(InterpreterTest, DivisionByZeroGivesNaNThatTravelsToTheResult) {
  for (const char* source : {"#5/#6", "1+#5/#6", "#5/(-0.0*1)", "1/0*5", "min(1/0)"}) {
    EXPECT_TRUE(std::isnan(eval(source))) << source;
  }
  // The NaN is an argument like any other: min and max skip it, and no
  // stray operand of the division turns up as a result.
  EXPECT_EQ(eval("min(2;1/0;3)"), 2.0);
  EXPECT_EQ(eval("max(2;1/0;3)"), 3.0);
  // Comparisons follow the IEEE rules for NaN: it equals nothing, itself included, so == gives 0
  // and /= gives 1.
  EXPECT_EQ(eval("1/0 == 1/0"), 0.0);
  EXPECT_EQ(eval("1/0 /= 5"), 1.0);
}

TEST_F(InterpreterTest, OverflowAndInvalidPowersStayNumbers) {
  // 10^400 is beyond the largest double, about 1.8e308, and becomes infinity. A negative base with
  // a fractional exponent has no real result and gives NaN.
  EXPECT_TRUE(std::isinf(eval("10^400")));
  EXPECT_TRUE(std::isnan(eval("(-8)^0.5")));
  EXPECT_TRUE(std::isinf(eval("0^(-1)")));
  EXPECT_TRUE(std::isinf(eval("0^(-0.5)")));
  EXPECT_EQ(eval("2^2147483647"), INFINITY);  // squaring: no 2-billion-step loop
  EXPECT_EQ(eval("0.5^2147483647"), 0.0);
}

// A textbook evaluator over the reverse Polish tokens, independent of the
// folding and the unchecked fast path.
double reference(const TUPNList& upn, const std::array<TKanal, ChannelCount>& ch) {
  std::vector<double> st;
  auto pop = [&] {
    // An empty stack yields 0, the same rule that TUPNStack::Pop follows.
    if (st.empty()) return 0.0;
    double v = st.back();
    st.pop_back();
    return v;
  };
  for (const TToken* t : upn) {
    switch (t->ID) {
      case tkInt: st.push_back(static_cast<const TIntToken*>(t)->Value); break;
      case tkReal: st.push_back(static_cast<const TRealToken*>(t)->Value); break;
      case tkChannel: st.push_back(ch[static_cast<const TChannelToken*>(t)->Value].Value); break;
      case tkFunction: {
        auto* f = static_cast<const TFunctionToken*>(t);
        if (f->Value == fnPi) {
          st.push_back(3.141592653589793);
          break;
        }
        // The last argument comes off first and starts as the result. A NaN popped later loses
        // each comparison and is skipped, but a NaN in last place stays: min(1/0;2) gives 2,
        // min(2;1/0) gives NaN.
        double m = pop();
        for (int i = 1; i < f->ParamQty; ++i) {
          double v = pop();
          if (f->Value == fnMin ? m > v : m < v) m = v;
        }
        st.push_back(m);
        break;
      }
      case tkOperator: {
        // The right operand lies on top, so it is popped first: for "10 4 -" b is 4 and a is 10.
        // Swapping the two would turn 6 into -6.
        double b = pop(), a = pop(), r = 0;
        switch (static_cast<const TOperatorToken*>(t)->Value) {
          case opAdd: r = a + b; break;
          case opSub: r = a - b; break;
          case opMul: r = a * b; break;
          // The test b == 0 also holds for -0.0, and the result is NaN where plain C++ division of
          // a nonzero value would give an infinity.
          case opDiv: r = b == 0 ? NAN : a / b; break;
          // Uses the interpreter's own power function, so this comparison covers how powers are
          // placed and folded; their values are checked by the fixed cases above.
          case opPow: r = TInterpreter::Exponentiate(a, b); break;
          case opEq: r = a == b; break;
          case opNe: r = a != b; break;
          case opLt: r = a < b; break;
          case opLe: r = a <= b; break;
          case opGt: r = a > b; break;
          case opGe: r = a >= b; break;
        }
        st.push_back(r);
        break;
      }
    }
  }
  return pop();
}

// Random formulas over awkward channel values: the folded fast program, the
// unfolded one and the checked path all agree with the reference bit for bit.
TEST_F(InterpreterTest, FoldedProgramsAgreeWithTheReferenceBitForBit) {
  const double values[] = {0.0, -0.0, 1.0, -1.0, 0.1, 3.0, 1e308, -1e-310, INFINITY, NAN, 2.5, 7.0};
  // gen() draws its channels from 0 to 9, so signed zeros, a subnormal, a value near overflow,
  // infinity and NaN all turn up as operands.
  for (int i = 0; i < 10; ++i) channels[i].Value = values[i];
  // The fixed seed repeats the same number sequence on each run. Which operand of a + in gen()
  // draws first is left to the compiler, so the formulas themselves can differ between compilers.
  std::mt19937 rng(1234);
  const char* ops[] = {"+", "-", "*", "/", "^", "==", "/=", "<", "<=", ">", ">="};
  const char* consts[] = {"0", "1", "2", "0.5", "3", "4", "0.25", "10", "1.5", "1024", "3.0"};
  std::function<std::string(int)> gen = [&](int depth) -> std::string {
    // Below depth 3 only channels and constants are produced, which ends the recursion at depth 4.
    const int kind = depth > 3 ? static_cast<int>(rng() % 2) : static_cast<int>(rng() % 6);
    switch (kind) {
      case 0: return "#" + std::to_string(rng() % 10);
      case 1: return consts[rng() % std::size(consts)];
      case 2: return "(" + gen(depth + 1) + ops[rng() % std::size(ops)] + gen(depth + 1) + ")";
      // Without brackets, precedence and left grouping decide the structure, which the bracketed
      // case above would hide.
      case 3: return gen(depth + 1) + ops[rng() % std::size(ops)] + gen(depth + 1);
      case 4: return std::string(rng() % 2 ? "min(" : "max(") + gen(depth + 1) + ";" + gen(depth + 1) + ")";
      default: return "-" + gen(depth + 1);
    }
  };
  int compared = 0;
  for (int n = 0; n < 20000; ++n) {
    const std::string source = gen(0);
    auto c = compile(source);
    if (!c->ok) continue;  // "-" inside an expression is a parse error
    const double expected = reference(c->upn, channels);
    TUPNProgram folded = TInterpreter::Compile(c->upn, true);
    TUPNProgram plain = TInterpreter::Compile(c->upn, false);
    ASSERT_TRUE(sameDouble(TInterpreter::Interprete(folded, channels.data()), expected)) << source;
    ASSERT_TRUE(sameDouble(TInterpreter::Interprete(plain, channels.data()), expected)) << source;
    // Setting the flag by hand sends the same folded program down the checked path, which Compile
    // would not choose for so small a formula.
    folded.Checked = true;
    ASSERT_TRUE(sameDouble(TInterpreter::Interprete(folded, channels.data()), expected)) << source;
    ++compared;
  }
  // Guards against a test that passes because nearly all formulas were skipped as parse errors.
  EXPECT_GT(compared, 5000);
}

// Right-nested formulas hold one value more per level: around the size of
// the small frame and far beyond it, the fast program and the checked path
// agree with the reference.
TEST_F(InterpreterTest, DeepFormulasAgreeAtEveryDepth) {
  channels[1].Value = 2.5;
  channels[2].Value = -7.0;
  for (const int levels : {13, 14, 15, 16, 17, 18, 100, 500}) {
    std::string source;
    // Two levels give "#1-(#2-(#1))", in reverse Polish "#1 #2 #1 - -", which holds three values
    // before the first subtraction. So n levels need n + 1 places, and 500 levels need 501.
    for (int i = 0; i < levels; ++i) source += (i % 2 ? "#2-(" : "#1-(");
    source += "#1";
    source += std::string(static_cast<size_t>(levels), ')');
    auto c = compile(source);
    ASSERT_TRUE(c->ok) << levels;
    TUPNProgram fast = TInterpreter::Compile(c->upn);
    ASSERT_FALSE(fast.Checked) << levels;
    const double expected = reference(c->upn, channels);
    EXPECT_TRUE(sameDouble(TInterpreter::Interprete(fast, channels.data()), expected)) << levels;
    fast.Checked = true;
    EXPECT_TRUE(sameDouble(TInterpreter::Interprete(fast, channels.data()), expected)) << levels;
  }
}

TEST_F(InterpreterTest, FoldingShortensCommonFormulas) {
  auto c = compile("#5*2+1");
  // The list has five tokens, "#5 2 * 1 +", and folds into a single operation; "-#5+1" does too,
  // as its minus is a multiplication by -1.
  EXPECT_EQ(TInterpreter::Compile(c->upn).Ops.size(), 1u);
  c = compile("-#5+1");
  EXPECT_EQ(TInterpreter::Compile(c->upn).Ops.size(), 1u);
  c = compile("#5*2*3");  // (x*2)*3 is not x*6 in floating point: only one factor folds
  EXPECT_EQ(TInterpreter::Compile(c->upn).Ops.size(), 2u);
}

// Hand-made lists that no parser produces: the interpreter stays inside its
// stack and returns a number.
TEST_F(InterpreterTest, CraftedListsNeverLeaveTheStack) {
  TTokenList owned;
  // Hands the new token to owned and returns the plain pointer for the list, so the tokens live
  // until the test ends.
  auto add = [&](TToken* t) {
    owned.emplace_back(t);
    return t;
  };
  TUPNList empty;
  EXPECT_EQ(TInterpreter::Interprete(TInterpreter::Compile(empty), channels.data()), 0.0);

  TUPNList loneOperator{add(new TOperatorToken(opAdd))};
  // Both missing operands count as 0, so the sum is 0.
  EXPECT_EQ(TInterpreter::Interprete(TInterpreter::Compile(loneOperator), channels.data()), 0.0);

  TUPNList pushes;
  for (int i = 0; i < 5000; ++i) pushes.push_back(add(new TIntToken(i)));
  const TUPNProgram many = TInterpreter::Compile(pushes);
  // 5000 pushes exceed the 1000 places, so Compile itself must mark the program as checked.
  EXPECT_TRUE(many.Checked);
  EXPECT_EQ(TInterpreter::Interprete(many, channels.data()), 999.0);  // values beyond the 1000th are dropped

  auto* hugeMin = static_cast<TFunctionToken*>(add(new TFunctionToken(fnMin)));
  // Claims about a billion arguments with one value on the stack; the result is 0 and not the 3
  // that is there.
  hugeMin->ParamQty = 1 << 30;
  TUPNList underflow{add(new TIntToken(3)), hugeMin};
  EXPECT_EQ(TInterpreter::Interprete(TInterpreter::Compile(underflow), channels.data()), 0.0);

  auto* zeroMax = static_cast<TFunctionToken*>(add(new TFunctionToken(fnMax)));
  TUPNList zeroArgs{zeroMax};
  EXPECT_EQ(TInterpreter::Interprete(TInterpreter::Compile(zeroArgs), channels.data()), 0.0);

  TUPNList unknown{add(new TIntToken(4)), add(new TOperatorToken(opBracketL)), add(new TChannelToken(5000)),
                   add(new TStringToken("x")), add(new TDenomToken("name")), add(new TFunctionToken(77))};
  EXPECT_EQ(TInterpreter::Interprete(TInterpreter::Compile(unknown), channels.data()), 0.0);  // #5000 reads 0
}

TEST(UPNStack, ReportsButNeverWritesPastItsEnd) {
  TUPNStack st;
  // Counting from 1 makes each value its own position: the 1000th push is the last one kept, so
  // the first Pop returns 1000 and not 1005.
  for (int i = 1; i <= 1005; ++i) st.Push(i);
  EXPECT_EQ(st.Qty, 1000);
  EXPECT_EQ(st.Pop(), 1000.0);
  st.Clear();
  EXPECT_EQ(st.Pop(), 0.0);
  EXPECT_EQ(st.Qty, 0);
}

}  // namespace
