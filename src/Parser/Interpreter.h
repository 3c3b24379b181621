#pragma once
// Evaluates a formula's reverse Polish list over the channel table.
//
// Compile() turns the list into a flat program once per compilation; the
// receive threads then run it for every instruction without allocating.
// Constant and channel operands are folded into the operator that consumes
// them (only where IEEE arithmetic gives bit-identical results), and a
// program whose stack use is proven safe runs without bounds checks. Any
// other list runs on the checked stack, so no input can write past it.

#include <array>
#include <cstdint>
#include <vector>

#include "Parser/Tokens.h"
#include "link/Kanal.h"


inline double channelValue(const TKanal* channels, int32_t n) { return channels[n].Value; }

enum class TOpCode : uint8_t {
  PushConst,  // push A
  PushChan,   // push channel N
  PushLin,    // push channel N * A + B
  // binary operators on the two top values
  Add, Sub, Mul, Div, Pow, Eq, Ne, Lt, Le, Gt, Ge,
  // the same with the right operand A
  AddC, SubC, MulC, DivC, PowC, EqC, NeC, LtC, LeC, GtC, GeC,
  // the same with the right operand channel N
  AddCh, SubCh, MulCh, DivCh, PowCh, EqCh, NeCh, LtCh, LeCh, GtCh, GeCh,
  Min,  // N arguments
  Max,  // N arguments
  Pi,
};

struct TUPNOp {
  TOpCode Code;
  uint8_t Folded = 0;  // PushLin: 1 once A is set, 2 once B is set
  int32_t N = 0;
  double A = 0.0;
  double B = 0.0;
};

struct TUPNProgram {
  std::vector<TUPNOp> Ops;
  bool Checked = true;  // run with bounds checks (unproven stack use)
  int32_t Depth = 0;    // proven programs: the most values they hold
  // The whole program is channel N * A + B ("#5", "#5*2+1", "-#5+1"): the
  // most common formulas skip the stack machine entirely.
  bool Linear = false;
  int32_t N = 0;
  double A = 1.0;
  double B = -0.0;
};

// The value stack of the checked evaluation: at most 1000 values at 1..1000.
class TUPNStack {
 public:
  static constexpr int32_t Capacity = 1000;
  void Push(double v);
  double Pop();
  void Clear() { Qty = 0; }
  int32_t Qty = 0;
  std::array<double, Capacity + 1> Value{};
};

class TInterpreter {
 public:
  // fold: merge operands into operators (off only to compare in tests).
  static TUPNProgram Compile(const TUPNList& upn, bool fold = true);
  // Never fails and never throws: every program yields a number.
  static double Interprete(const TUPNProgram& program, const TKanal* channels) {
    if (program.Linear) return channelValue(channels, program.N) * program.A + program.B;
    return InterpreteProgram(program, channels);
  }
  static double InterpreteProgram(const TUPNProgram& program, const TKanal* channels);

  // The operators' arithmetic, shared by every evaluation path.
  static double Divide(double a, double b);
  static double Exponentiate(double a, double b);
};
