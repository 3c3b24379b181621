#include "Parser/Interpreter.h"

#include <bit>
#include <cmath>

#include "Parser/Lexer.h"
#include "link/Terminal.h"
#include "base/DebugTrace.h"

namespace {

// The quiet NaN a zero divisor yields.
const double kDivNaN = std::bit_cast<double>(uint64_t{0xFFF8000000000000});

constexpr int kBinaryCount = 11;  // Add .. Ge

int binaryIndex(int32_t operatorId) {
  switch (operatorId) {
    case opAdd: return 0;
    case opSub: return 1;
    case opMul: return 2;
    case opDiv: return 3;
    case opPow: return 4;
    case opEq: return 5;
    case opNe: return 6;
    case opLt: return 7;
    case opLe: return 8;
    case opGt: return 9;
    case opGe: return 10;
    default: return -1;
  }
}

TOpCode generic(int k) { return static_cast<TOpCode>(static_cast<int>(TOpCode::Add) + k); }
TOpCode withConst(int k) { return static_cast<TOpCode>(static_cast<int>(TOpCode::AddC) + k); }
TOpCode withChannel(int k) { return static_cast<TOpCode>(static_cast<int>(TOpCode::AddCh) + k); }

// Applies binary operator k (0 = Add .. 10 = Ge) to a (left) and b (right).
inline double applyBinary(int k, double a, double b) {
  switch (k) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    case 3: return TInterpreter::Divide(a, b);
    case 4: return b == 2.0 ? a * a : TInterpreter::Exponentiate(a, b);  // squares are common: skip the call
    case 5: return a == b ? 1.0 : 0.0;
    case 6: return a != b ? 1.0 : 0.0;
    case 7: return a < b ? 1.0 : 0.0;
    case 8: return a <= b ? 1.0 : 0.0;
    case 9: return a > b ? 1.0 : 0.0;
    default: return a >= b ? 1.0 : 0.0;
  }
}

constexpr const char* kBinaryTrace[kBinaryCount] = {"Add ... ", "Sub ... ", "Mul ... ", "Div ... ",
                                                    "Power ... ", "Eq ... ", "Ne ... ", "Lt ... ",
                                                    "Le ... ", "Gt ... ", "Ge ... "};

// x / c equals x * (1 / c) bit for bit when c is a power of two whose
// reciprocal is a normal number.
bool exactReciprocal(double c) {
  if (!std::isnormal(c)) return false;
  int exp = 0;
  if (std::frexp(c, &exp) != 0.5 && std::frexp(c, &exp) != -0.5) return false;
  return std::isnormal(1.0 / c);
}

// Folds the operator-with-constant just appended into a preceding channel
// push, giving channel * A + B. Only one multiplication followed by one
// addition is folded: that is the order the unfolded evaluation rounds in.
void foldLinear(std::vector<TUPNOp>& ops) {
  if (ops.size() < 2) return;
  TUPNOp& last = ops.back();
  TUPNOp& prev = ops[ops.size() - 2];
  const bool mul = last.Code == TOpCode::MulC;
  const bool add = last.Code == TOpCode::AddC || last.Code == TOpCode::SubC;
  if (!mul && !add) return;
  const double addend = last.Code == TOpCode::SubC ? -last.A : last.A;  // x - c == x + (-c)
  if (prev.Code == TOpCode::PushChan) {
    prev.Code = TOpCode::PushLin;
    prev.A = mul ? last.A : 1.0;
    prev.B = mul ? -0.0 : addend;  // -0.0 is the exact neutral element of +
    prev.Folded = mul ? 1 : 3;
    ops.pop_back();
  } else if (prev.Code == TOpCode::PushLin && prev.Folded == 1 && add) {
    prev.B = addend;
    prev.Folded = 3;
    ops.pop_back();
  }
}

void emitBinary(std::vector<TUPNOp>& ops, int k, bool fold) {
  if (fold && !ops.empty()) {
    TUPNOp& last = ops.back();
    if (last.Code == TOpCode::PushConst) {
      if (k == 3 && exactReciprocal(last.A)) {
        last.Code = TOpCode::MulC;
        last.A = 1.0 / last.A;
      } else {
        last.Code = withConst(k);
      }
      foldLinear(ops);
      return;
    }
    if (last.Code == TOpCode::PushChan) {
      const bool commutative = k == 0 || k == 2;
      if (commutative && ops.size() >= 2 && ops[ops.size() - 2].Code == TOpCode::PushConst) {
        const double c = ops[ops.size() - 2].A;
        TUPNOp lin{TOpCode::PushLin, static_cast<uint8_t>(k == 2 ? 1 : 3), last.N, k == 2 ? c : 1.0,
                   k == 2 ? -0.0 : c};
        ops.pop_back();
        ops.back() = lin;
        return;
      }
      last.Code = withChannel(k);
      return;
    }
  }
  ops.push_back(TUPNOp{generic(k)});
}

// Proves the program never pops an empty stack, stays below the 1000th
// slot and leaves a result; only such programs run unchecked. `deepest`:
// the most values it ever holds.
bool stackUseIsSafe(const std::vector<TUPNOp>& ops, int32_t& deepest) {
  int64_t depth = 0;
  deepest = 0;
  for (const TUPNOp& op : ops) {
    int64_t need, delta;
    switch (op.Code) {
      case TOpCode::PushConst:
      case TOpCode::PushChan:
      case TOpCode::PushLin:
      case TOpCode::Pi:
        need = 0, delta = 1;
        break;
      case TOpCode::Min:
      case TOpCode::Max:
        need = std::max<int64_t>(op.N, 1), delta = 1 - need;
        break;
      default:
        if (op.Code >= TOpCode::AddC)
          need = 1, delta = 0;
        else
          need = 2, delta = -1;
        break;
    }
    if (depth < need) return false;
    depth += delta;
    if (depth >= TUPNStack::Capacity) return false;
    deepest = std::max(deepest, static_cast<int32_t>(depth));
  }
  return depth >= 1;
}

double runChecked(const TUPNProgram& p, const TKanal* ch) {
  CmdLn("## Interpreting");
  TUPNStack st;
  for (const TUPNOp& op : p.Ops) {
    const int code = static_cast<int>(op.Code);
    switch (op.Code) {
      case TOpCode::PushConst:
        CmdLn("PUSH_Real...", op.A);
        st.Push(op.A);
        break;
      case TOpCode::PushChan:
        CmdLn("Channel(", op.N, ")...");
        st.Push(channelValue(ch, op.N));
        break;
      case TOpCode::PushLin:
        CmdLn("Channel(", op.N, ")...");
        st.Push(channelValue(ch, op.N) * op.A + op.B);
        break;
      case TOpCode::Min:
      case TOpCode::Max: {
        const bool isMin = op.Code == TOpCode::Min;
        CmdLn("Function...");
        CmdLn(isMin ? "Min ... " : "Max ... ");
        double m = st.Pop();
        // Pops beyond the stack's content each yield 0.0: compare with it
        // once instead of looping over a crafted count of a billion.
        const int64_t wanted = int64_t{op.N} - 1;
        const int64_t available = std::min<int64_t>(wanted, st.Qty);
        for (int64_t i = 0; i < available; ++i) {
          const double v = st.Pop();
          if (isMin ? m > v : m < v) m = v;
        }
        if (wanted > available) {
          const double v = st.Pop();
          if (isMin ? m > v : m < v) m = v;
        }
        st.Push(m);
        CmdLn("Done");
        break;
      }
      case TOpCode::Pi:
        CmdLn("Function...");
        CmdLn("Pi ... ");
        st.Push(3.141592653589793);
        CmdLn("Done");
        break;
      default: {
        CmdLn("Operator...");
        int k;
        double b;
        if (code >= static_cast<int>(TOpCode::AddCh)) {
          k = code - static_cast<int>(TOpCode::AddCh);
          b = channelValue(ch, op.N);
        } else if (code >= static_cast<int>(TOpCode::AddC)) {
          k = code - static_cast<int>(TOpCode::AddC);
          b = op.A;
        } else {
          k = code - static_cast<int>(TOpCode::Add);
          b = st.Pop();
        }
        CmdLn(kBinaryTrace[k]);
        const double a = st.Pop();
        st.Push(applyBinary(k, a, b));
        CmdLn("Done");
        break;
      }
    }
  }
  const double result = st.Pop();
  CmdLn();
  CmdLn("Result = ", result);
  CmdLn();
  CmdLn("## End Interpreting");
  return result;
}

}  // namespace

void TUPNStack::Push(double v) {
  if (Qty >= Capacity) {
    // Full: the value is dropped rather than written past the last slot.
    Error("-", "Overflow of UPNStack, max 1000 Items", 1);
    return;
  }
  ++Qty;
  if (Qty == Capacity) Error("-", "Overflow of UPNStack, max 1000 Items", 1);
  Value[static_cast<size_t>(Qty)] = v;
}

double TUPNStack::Pop() {
  if (Qty < 1) {
    Error("-", "Cant perform pop operation from empty UPNstack!", 1);
    return 0.0;
  }
  return Value[static_cast<size_t>(Qty--)];
}

double TInterpreter::Divide(double a, double b) {
  if (b == 0.0) {  // -0.0 too
    CmdLn();
    CmdLn("Runtime error: Divide by zero");
    return kDivNaN;
  }
  return a / b;
}

double TInterpreter::Exponentiate(double a, double b) {
  if (b == 0.0) return 1.0;
  if (a == 0.0 && b > 0.0) return 0.0;
  if (b == std::trunc(b) && std::fabs(b) <= 2147483647.0) {
    auto e = static_cast<uint32_t>(std::fabs(b));
    double product;
    if (e <= 64) {
      // Repeated multiplication, left to right.
      product = a;
      for (uint32_t i = 1; i < e; ++i) product *= a;
    } else {
      // Squaring keeps huge exponents from taking seconds on a receive thread.
      product = 1.0;
      double base = a;
      while (e != 0) {
        if (e & 1U) product *= base;
        e >>= 1;
        if (e != 0) base *= base;
      }
    }
    return b < 0.0 ? 1.0 / product : product;
  }
  if (a > 0.0) return std::exp(b * std::log(a));
  // A negative base with a fractional exponent gives NaN, zero to a negative
  // power +Inf, as pow defines them.
  return std::pow(a, b);
}

TUPNProgram TInterpreter::Compile(const TUPNList& upn, bool fold) {
  TUPNProgram p;
  p.Ops.reserve(upn.size());
  fold = fold && !ConsoleActive;  // with the trace on, evaluate step by step
  for (const TToken* t : upn) {
    switch (t->ID) {
      case tkInt:
        p.Ops.push_back({TOpCode::PushConst, 0, 0, static_cast<double>(static_cast<const TIntToken*>(t)->Value)});
        break;
      case tkReal:
        p.Ops.push_back({TOpCode::PushConst, 0, 0, static_cast<const TRealToken*>(t)->Value});
        break;
      case tkChannel: {
        const int32_t n = static_cast<const TChannelToken*>(t)->Value;
        if (n >= 0 && n < ChannelCount)
          p.Ops.push_back({TOpCode::PushChan, 0, n});
        else
          p.Ops.push_back({TOpCode::PushConst, 0, 0, 0.0});
        break;
      }
      case tkOperator: {
        const int32_t id = static_cast<const TOperatorToken*>(t)->Value;
        const int k = binaryIndex(id);
        if (k < 0) {
          if constexpr (ConsoleActive) Error("-", "Unknown Operator " + TokenText(*t), 1);
          break;
        }
        emitBinary(p.Ops, k, fold);
        break;
      }
      case tkFunction: {
        const auto* f = static_cast<const TFunctionToken*>(t);
        if (f->Value == fnMin || f->Value == fnMax)
          p.Ops.push_back({f->Value == fnMin ? TOpCode::Min : TOpCode::Max, 0, f->ParamQty});
        else if (f->Value == fnPi)
          p.Ops.push_back({TOpCode::Pi});
        else if constexpr (ConsoleActive)
          Error("-", "Unknown Function " + TokenText(*t), 1);
        break;
      }
      default:
        break;  // text literals and name references are skipped
    }
  }
  p.Checked = ConsoleActive || !stackUseIsSafe(p.Ops, p.Depth);
  if (!p.Checked && p.Ops.size() == 1) {
    const TUPNOp& op = p.Ops[0];
    if (op.Code == TOpCode::PushLin) {
      p.Linear = true;
      p.N = op.N;
      p.A = op.A;
      p.B = op.B;
    } else if (op.Code == TOpCode::PushChan) {
      p.Linear = true;  // x * 1 + (-0) is x, bit for bit
      p.N = op.N;
    }
  }
  return p;
}

// Checked programs go to the checked stack; proven ones run here, in the
// one call a formula costs.
double TInterpreter::InterpreteProgram(const TUPNProgram& p, const TKanal* ch) {
  if (p.Checked) return runChecked(p, ch);
  // Most formulas hold a handful of values: a small frame stays in the
  // cache. Deep ones get a buffer of their thread's own.
  double small[16];
  thread_local std::array<double, TUPNStack::Capacity + 1> deep;
  double* const stack = p.Depth < 16 ? small : deep.data();
  // The top value lives in a register: most operators then touch memory
  // once or not at all.
  double* sp = stack;  // the values below the top; slot 0 is never used
  double top = 0.0;
  const TUPNOp* op = p.Ops.data();
  const TUPNOp* const end = op + p.Ops.size();
#if defined(__GNUC__)
  // Threaded dispatch: each operator jumps to the next one itself, so the
  // processor predicts every jump on its own instead of one shared switch.
#define MX_GROUP(S) &&L_Add##S, &&L_Sub##S, &&L_Mul##S, &&L_Div##S, &&L_Pow##S, &&L_Eq##S, &&L_Ne##S, \
                     &&L_Lt##S, &&L_Le##S, &&L_Gt##S, &&L_Ge##S
  // In the order of TOpCode.
  static const void* const kJump[] = {&&L_PushConst, &&L_PushChan, &&L_PushLin, MX_GROUP(), MX_GROUP(C),
                                      MX_GROUP(Ch), &&L_Min, &&L_Max, &&L_Pi};
#undef MX_GROUP
  static_assert(sizeof kJump / sizeof kJump[0] == static_cast<size_t>(TOpCode::Pi) + 1);
#define MX_NEXT()                                 \
  do {                                            \
    if (++op == end) return top;                  \
    goto* kJump[static_cast<uint8_t>(op->Code)]; \
  } while (0)
  goto* kJump[static_cast<uint8_t>(op->Code)];
L_PushConst:
  *++sp = top;
  top = op->A;
  MX_NEXT();
L_PushChan:
  *++sp = top;
  top = channelValue(ch, op->N);
  MX_NEXT();
L_PushLin:
  *++sp = top;
  top = channelValue(ch, op->N) * op->A + op->B;
  MX_NEXT();
#define MX_BINARY(NAME, K)                             \
  L_##NAME : top = applyBinary(K, *sp--, top);         \
  MX_NEXT();                                           \
  L_##NAME##C : top = applyBinary(K, top, op->A);      \
  MX_NEXT();                                           \
  L_##NAME##Ch : top = applyBinary(K, top, channelValue(ch, op->N)); \
  MX_NEXT();
  MX_BINARY(Add, 0)
  MX_BINARY(Sub, 1)
  MX_BINARY(Mul, 2)
  MX_BINARY(Div, 3)
  MX_BINARY(Pow, 4)
  MX_BINARY(Eq, 5)
  MX_BINARY(Ne, 6)
  MX_BINARY(Lt, 7)
  MX_BINARY(Le, 8)
  MX_BINARY(Gt, 9)
  MX_BINARY(Ge, 10)
#undef MX_BINARY
L_Min:
  for (int32_t i = 1; i < op->N; ++i, --sp)
    if (top > *sp) top = *sp;
  MX_NEXT();
L_Max:
  for (int32_t i = 1; i < op->N; ++i, --sp)
    if (top < *sp) top = *sp;
  MX_NEXT();
L_Pi:
  *++sp = top;
  top = 3.141592653589793;
  MX_NEXT();
#undef MX_NEXT
#else
  for (; op != end; ++op) {
    switch (op->Code) {
      case TOpCode::PushConst: *++sp = top; top = op->A; break;
      case TOpCode::PushChan: *++sp = top; top = channelValue(ch, op->N); break;
      case TOpCode::PushLin: *++sp = top; top = channelValue(ch, op->N) * op->A + op->B; break;
#define MX_BINARY(NAME, K)                                               \
  case TOpCode::NAME: top = applyBinary(K, *sp--, top); break;          \
  case TOpCode::NAME##C: top = applyBinary(K, top, op->A); break;        \
  case TOpCode::NAME##Ch: top = applyBinary(K, top, channelValue(ch, op->N)); break;
      MX_BINARY(Add, 0)
      MX_BINARY(Sub, 1)
      MX_BINARY(Mul, 2)
      MX_BINARY(Div, 3)
      MX_BINARY(Pow, 4)
      MX_BINARY(Eq, 5)
      MX_BINARY(Ne, 6)
      MX_BINARY(Lt, 7)
      MX_BINARY(Le, 8)
      MX_BINARY(Gt, 9)
      MX_BINARY(Ge, 10)
#undef MX_BINARY
      case TOpCode::Min:
        for (int32_t i = 1; i < op->N; ++i, --sp)
          if (top > *sp) top = *sp;
        break;
      case TOpCode::Max:
        for (int32_t i = 1; i < op->N; ++i, --sp)
          if (top < *sp) top = *sp;
        break;
      case TOpCode::Pi: *++sp = top; top = 3.141592653589793; break;
    }
  }
  return top;
#endif
}

