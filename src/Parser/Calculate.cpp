#include "Parser/Calculate.h"

#include <string>
#include <vector>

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

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }
// Bytes of a name: ASCII letters, "_" and every byte of a UTF-8 sequence
// (a name may be German: "größe").
bool isLetterChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 0x80;
}

// Where the lexer stopped at a letter: a name directly in front of "(" is a
// function the formula language does not know ("sin(", "Min(", and "minx("
// of which the lexer took "min"). Gives the whole name and where it starts.
bool unknownFunction(std::string_view source, int32_t position, std::string& name, int32_t& start) {
  const size_t at = position > 0 ? static_cast<size_t>(position - 1) : source.size();
  if (at >= source.size() || !isLetterChar(source[at])) return false;
  size_t begin = at;
  while (begin > 0 && isLetterChar(source[begin - 1])) --begin;
  size_t end = at;
  while (end < source.size() && (isLetterChar(source[end]) || isDigitChar(source[end]))) ++end;
  size_t next = end;
  while (next < source.size() && (source[next] == ' ' || source[next] == '\t')) ++next;
  if (next >= source.size() || source[next] != '(') return false;
  name = source.substr(begin, end - begin);
  start = static_cast<int32_t>(begin + 1);
  return true;
}

// A "," between two digits is a decimal comma ("5,5*#1"); gives the number
// written with a point.
bool decimalComma(std::string_view source, int32_t commaPos, std::string& number) {
  const size_t at = static_cast<size_t>(commaPos - 1);
  if (commaPos < 2 || at + 1 >= source.size() || !isDigitChar(source[at - 1]) || !isDigitChar(source[at + 1]))
    return false;
  size_t begin = at;
  while (begin > 0 && (isDigitChar(source[begin - 1]) || source[begin - 1] == '.')) --begin;
  size_t end = at + 1;
  while (end < source.size() && isDigitChar(source[end])) ++end;
  number = std::string(source.substr(begin, at - begin)) + "." + std::string(source.substr(at + 1, end - at - 1));
  return true;
}

// Whether the token at `index` stands inside the brackets of a function call.
bool insideFunctionCall(const TTokenList& raw, size_t index) {
  std::vector<bool> opened;  // per open bracket: whether a function name stands before it
  for (size_t i = 0; i < index && i < raw.size(); ++i) {
    if (raw[i]->ID != tkOperator) continue;
    const int32_t op = static_cast<const TOperatorToken&>(*raw[i]).Value;
    if (op == opBracketL)
      opened.push_back(i > 0 && raw[i - 1]->ID == tkFunction);
    else if (op == opBracketR && !opened.empty())
      opened.pop_back();
  }
  return !opened.empty() && opened.back();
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
    std::string name;
    int32_t start = 0;
    if (lexer.ErrorMessage == "Lexer: Unclassifiable statement, " &&
        unknownFunction(source, lexer.ErrorPosition, name, start)) {
      message = "unbekannte Funktion „" + name + "“";
      position = start;
    }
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
      const TToken* at = inside ? raw[static_cast<size_t>(parser.ErrorToken)].get() : nullptr;
      std::string number;
      if (at && at->ID == tkOperator && static_cast<const TOperatorToken*>(at)->Value == opComma &&
          decimalComma(source, at->Pos, number)) {
        // In a function's brackets the "," may as well have been meant to
        // part two arguments.
        message = "Dezimalpunkt verwenden: " + number;
        if (insideFunctionCall(raw, static_cast<size_t>(parser.ErrorToken))) message += " (Argumente trennt „;“)";
      }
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
