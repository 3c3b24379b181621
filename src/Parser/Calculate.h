#pragma once
// Joins the formula engine to the channel table and the instruments:
// compiling every instrument's source when run mode starts, and the
// recalculation the decoder triggers for each instrument that reads a channel.

#include "instruments/MXElementBase.h"
#include "link/Terminal.h"
#include "base/DebugTrace.h"

// Compiles every instrument of MXElementList and refills the trigger lists
// and ScreenUpdateList. Holds the decoder lock throughout.
void CompileAndInit(TTerminal& terminal);

// Compiles one instrument's source (no trigger lists); what CompileAndInit
// does per instrument. Returns CompileOK; on failure CompileError and
// CompileErrorPos say why and where.
bool CompileElement(TMXElementBase& element);

// Checks a source as CompileElement would compile it, touching no
// instrument: true when it compiles, otherwise the reason (German) and the
// position.
bool CheckSource(std::string_view source, int32_t sourceType, std::string& message, int32_t& position);

// "Stelle 4: Rechenzeichen erwartet" for an instrument whose source did not
// compile; empty when it did.
std::string CompileErrorText(const TMXElementBase& element);

// The decoder's calls for each instrument of a channel's trigger list, with
// the decoder lock held.
inline void Calculate(TMXElementBase* element, const TTerminal& terminal) {
  CmdLn("Type:", element->Description);
  if (!element->CompileOK || element->SourceType != stFormula) {
    CmdLn("Calculate:Exit");
    return;
  }
  element->ResultUpdate(TInterpreter::Interprete(element->Program, terminal.Channels.data()));
}
void StringProcessing(TMXElementBase* element, const TTerminal& terminal);

void ShowHiddenElements(bool show);
// Every instrument marks a source that did not compile (run mode), or
// shows no mark (edit mode).
void ShowCompileStates(bool runMode);
