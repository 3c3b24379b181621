#include "Parser/Calculate.h"

#include "Parser/Lexer.h"
#include "Parser/Parser.h"

namespace {

// The user's words for the lexer's and the parser's messages (those stay
// as they are for the trace). The first entry that the message begins with
// counts.
std::string germanMessage(std::string_view english) {
  static const std::pair<std::string_view, std::string_view> table[] = {
      {"Lexer: Unclassifiable statement, Incomplete Source identifier", "nach \"#\" fehlt die Kanalnummer"},
      {"Lexer: Highest allowed Channel number", "Kanalnummer zu hoch, höchstens #999"},
      {"Lexer: Character string started but not ended", "Zeichenkette nicht abgeschlossen"},
      {"Lexer: Unclassifiable statement", "unbekanntes Zeichen"},
      {"Lexer: Number does not convert", "Zahl nicht lesbar"},
      {"Parser: Statement incomplete", "Formel unvollständig"},
      {"Parser: Statement nested too deeply", "Formel zu tief verschachtelt"},
      {"Unclassifiable statement, expected operator", "Rechenzeichen erwartet"},
      {"Unclassifiable statement, missing or wrong operator", "Rechenzeichen fehlt oder ist falsch"},
      {"Unclassifiable statement, expected operand", "Zahl, Kanal oder Klammer erwartet"},
      {"Closing bracket expected", "schließende Klammer fehlt"},
      {"Parser: Expected '('", "\"(\" erwartet"},
      {"Parser: Wrong number of arguments", "falsche Anzahl von Argumenten"},
  };
  for (const auto& [en, de] : table)
    if (english.starts_with(en)) return std::string(de);
  return std::string(english);
}

// Lexes (and for a formula parses) `source` into the given lists.
bool compileInto(std::string_view source, int32_t sourceType, TTokenList& raw, TUPNList& upn, TUPNProgram& program,
                 TIntList& deps, std::string& message, int32_t& position) {
  message.clear();
  position = 0;
  TLexer lexer;
  lexer.TokenList = &raw;
  lexer.ClearTokenList();
  upn.clear();
  program = TUPNProgram{};
  lexer.ChannelDepdcs = &deps;
  deps.Clear();
  lexer.Statement = source;  // a view: `source` outlives the lexer
  lexer.Tokenize();
  if (!lexer.LexingSuccess) {
    message = germanMessage(lexer.ErrorMessage);
    position = lexer.ErrorPosition;
    return false;
  }
  const int32_t end = static_cast<int32_t>(source.size()) + 1;
  if (sourceType == stFormula) {
    TParser parser;
    parser.TokenList = &raw;
    parser.UPNTokenList = &upn;
    parser.Parse();
    if (!parser.ParsingSuccess) {
      message = germanMessage(parser.ErrorMessage);
      const bool inside = parser.ErrorToken >= 0 && static_cast<size_t>(parser.ErrorToken) < raw.size();
      position = inside ? raw[static_cast<size_t>(parser.ErrorToken)]->Pos : end;
      return false;
    }
    program = TInterpreter::Compile(upn);
    return true;
  }
  if (sourceType == stTextChannel || sourceType == stOutputChannel) {
    // Exactly one channel reference: a source of several tokens that still
    // names one channel passes, as does a lone channel token.
    const int32_t count = deps.Count();
    if ((raw.size() != 1 && count != 1) || count == 0) {
      message = "genau ein Kanal erwartet, z. B. #5";
      position = 1;
      return false;
    }
  }
  return true;
}

}  // namespace

bool CompileElement(TMXElementBase& e) {
  e.CompileOK = compileInto(e.MXCSource, e.SourceType, e.RawTokenList, e.UPNTokenList, e.Program,
                            e.ChannelDependencies, e.CompileError, e.CompileErrorPos);
  return e.CompileOK;
}

bool CheckSource(std::string_view source, int32_t sourceType, std::string& message, int32_t& position) {
  TTokenList raw;
  TUPNList upn;
  TUPNProgram program;
  TIntList deps;
  return compileInto(source, sourceType, raw, upn, program, deps, message, position);
}

std::string CompileErrorText(const TMXElementBase& e) {
  if (e.CompileOK || e.CompileError.empty()) return {};
  return "Stelle " + std::to_string(e.CompileErrorPos) + ": " + e.CompileError;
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

void ShowCompileStates(bool runMode) {
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
    if (!e->IsAttached) e->ShowCompileState(runMode);
}
