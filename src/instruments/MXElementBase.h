#pragma once
// The part of every instrument that the engine works with: name, source,
// compiled form, latest result and flags, and the two global lists through
// which compilation, the decoder and the screen timer reach the instruments.
// The widget side (TMXElement) derives from it; tests use a bare subclass.
//
// Results are written by the decoding thread and read by the UI thread's
// screen update, so they cross threads atomically (the text under a mutex).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "Parser/Interpreter.h"
#include "Parser/Tokens.h"
#include "link/Lists.h"

class TFLSet;

enum TSourceType : int32_t {
  stNone = 0,
  stFormula = 1,        // evaluated to a number
  stTextChannel = 2,    // one channel whose text is shown
  stOutputChannel = 3,  // one channel the instrument sends to
};

inline constexpr size_t MaxDenomBytes = 32;
inline constexpr size_t MaxSourceBytes = 255;

// Cuts a UTF-8 text to at most maxBytes without splitting a character.
std::string CutUtf8(std::string_view text, size_t maxBytes);

class TMXElementBase {
 public:
  TMXElementBase();
  virtual ~TMXElementBase();
  TMXElementBase(const TMXElementBase&) = delete;
  TMXElementBase& operator=(const TMXElementBase&) = delete;

  // Leaves MXElementList, ScreenUpdateList and every trigger list (under the
  // decoder lock). DestroyElement calls it before the kind's parts go, so no
  // thread reaches a half-destroyed instrument; the destructor repeats it for
  // instruments that no thread can reach.
  void Detach();
  // Back into MXElementList at `index` (clamped to the list) after Detach:
  // an undone delete keeps the instrument alive and puts it back. Trigger
  // lists follow at the next compilation; ScreenUpdateList is rebuilt by
  // the caller (DefineScreenUpdates).
  void Reattach(int32_t index);
  bool Detached() const { return detached_; }

  virtual void ResultUpdate(double value);
  void ResultStringUpdate(std::string_view text);
  virtual void ScreenUpdate() {}
  virtual void ValueReset() {}
  virtual void StreamStart() {}
  virtual void StreamStop() {}
  virtual void DenomUpdate() {}
  virtual void SourceUpdate() {}
  // Widget side: renew the edit-mode picture; show or hide in run mode.
  virtual void RefreshEditPicture() {}
  virtual void SetShown(bool /*shown*/) {}
  // Widget side: mark the instrument when its source did not compile (run
  // mode) or take the mark away (edit mode).
  virtual void ShowCompileState(bool /*runMode*/) {}
  // Widget side: draw the instrument greyed while every port that feeds it
  // has lost its device or broker, naming them in `why`; normal again with
  // `cutOff` false.
  virtual void ShowCutOff(bool /*cutOff*/, const std::string& /*why*/) {}

  // Every channel the instrument reads comes from a lost port. Set by the
  // UI thread; a chart's sampling thread reads it and leaves a gap.
  std::atomic<bool> InputCutOff{false};

  void EditUpdate();
  void SetMultiChange(bool flag);

  void GetDenom(std::string& out) const { out = MXCDenom; }
  void SetDenom(const std::string& text);
  void GetSource(std::string& out) const { out = MXCSource; }
  void SetSource(const std::string& text);

  double GetResultValue() const { return ResultValue.load(std::memory_order_acquire); }
  std::string GetResultString() const;
  bool GetResultIsNumeric() const { return ResultIsNumeric.load(std::memory_order_acquire); }

  int32_t MXControlType = 0;
  TFLSet* MXFileLoadSet = nullptr;
  std::string MXCDenom;
  std::string MXCSource;
  std::string Description;
  int32_t SourceType = stNone;

  TTokenList RawTokenList;
  TUPNList UPNTokenList;
  TUPNProgram Program;  // UPNTokenList flattened for evaluation
  bool CompileOK = false;
  // Why the source did not compile, in the user's words, and where
  // (counted from 1; past the end when something is missing). Empty when
  // it compiled.
  std::string CompileError;
  int32_t CompileErrorPos = 0;
  TIntList ChannelDependencies;

  bool HasScreenUpdate = false;
  bool IsAttached = false;
  bool HideInRunMode = false;
  bool StartStopNotify = false;
  bool SingelChannelRequired = false;
  bool FMultiChange = false;

  static TPtrList<TMXElementBase> MXElementList;
  static TPtrList<TMXElementBase> ScreenUpdateList;
  static void DefineScreenUpdates();
  // The screen's side of the 400 ms tick, called before the first and after
  // the last ScreenUpdate of a tick: how the widgets repaint what changed.
  // Null without widgets.
  static void (*OnTickBegin)();
  static void (*OnTickEnd)();

 protected:
  std::atomic<double> ResultValue{0.0};
  std::atomic<bool> ResultIsNumeric{false};

 private:
  mutable std::mutex resultStringMutex_;
  std::string ResultString;
  bool detached_ = false;
};

// Takes an instrument out of every list, then deletes it. While receive
// threads decode, this is the only safe way to delete one: a plain delete
// destroys the kind's parts (and its virtual functions) before the base
// destructor could leave the trigger lists.
void DestroyElement(TMXElementBase* element);
