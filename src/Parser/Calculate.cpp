#include "Parser/Calculate.h"

#include "Parser/Lexer.h"
#include "Parser/Parser.h"

bool CompileElement(TMXElementBase& e) {
  TLexer lexer;
  lexer.TokenList = &e.RawTokenList;
  lexer.ClearTokenList();
  e.UPNTokenList.clear();
  e.Program = TUPNProgram{};
  lexer.ChannelDepdcs = &e.ChannelDependencies;
  e.ChannelDependencies.Clear();
  lexer.Statement = e.MXCSource;
  lexer.Tokenize();
  e.CompileOK = lexer.LexingSuccess;

  if (e.SourceType == stFormula) {
    if (e.CompileOK) {
      TParser parser;
      parser.TokenList = &e.RawTokenList;
      parser.UPNTokenList = &e.UPNTokenList;
      parser.Parse();
      e.CompileOK = parser.ParsingSuccess;
    }
    if (e.CompileOK) e.Program = TInterpreter::Compile(e.UPNTokenList);
  } else if (e.SourceType == stTextChannel || e.SourceType == stOutputChannel) {
    // Exactly one channel reference: a source of several tokens that still
    // names one channel passes, as does a lone channel token.
    const int32_t deps = e.ChannelDependencies.Count();
    if (e.CompileOK && e.RawTokenList.size() != 1 && deps != 1) e.CompileOK = false;
    if (deps == 0) e.CompileOK = false;
  }
  return e.CompileOK;
}

void CompileAndInit(TTerminal& terminal) {
  TDecoderLockGuard lock(terminal, &terminal);
  terminal.ClearTriggerLists();
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items) {
    CmdLn("MXElem:", reinterpret_cast<uintptr_t>(e));
    CompileElement(*e);
    if (!e->CompileOK) continue;
    if (e->SourceType == stFormula) {
      Cmd("Channeldependencies: ");
      for (int32_t ch : e->ChannelDependencies.Value) {
        terminal.AddTrigger(ch, e);
        Cmd(ch, " ");
      }
      CmdLn();
    } else if (e->SourceType == stTextChannel || e->SourceType == stOutputChannel) {
      const int32_t ch = e->ChannelDependencies.Value[0];
      CmdLn("Channeldependency: ", ch, " ");
      terminal.AddTrigger(ch, e);
    }
  }
  TMXElementBase::DefineScreenUpdates();
  if constexpr (ConsoleActive) {
    Cmd("Triggerlist #3:");
    for (TMXElementBase* e : terminal.Channels[3].TriggerListMXElems.Items) Cmd(reinterpret_cast<uintptr_t>(e), " ");
    CmdLn();
  }
}

void StringProcessing(TMXElementBase* element, const TTerminal& terminal) {
  if (!element->CompileOK || element->SourceType != stTextChannel) return;
  if (element->ChannelDependencies.Count() < 1) return;
  const int32_t ch = element->ChannelDependencies.Value[0];
  element->ResultStringUpdate(terminal.Channels[static_cast<size_t>(ch)].StringValue);
}

void ShowHiddenElements(bool show) {
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
    if (!e->IsAttached && e->HideInRunMode) e->SetShown(show);
}
