/*
 * Scans a statement once from left to right and appends one token for each number, channel,
 * string, operator or function name found. The character at the scan position selects the branch;
 * the operator table and then the function table are tried only when no number, channel or string
 * begins there. The first failure ends the scan through fail and leaves the tokens and channels
 * gathered so far in their lists. Tokenize does not empty those lists, so a caller that reuses one
 * must clear it first.
 */
#include "Parser/Lexer.h"

#include <charconv>
#include <limits>

#include "base/DebugTrace.h"

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isQuote(char c) { return c == '\'' || c == '"'; }

constexpr std::string_view kIncompleteChannel = "Lexer: Unclassifiable statement, Incomplete Source identifier, ";
constexpr std::string_view kChannelTooHigh = "Lexer: Highest allowed Channel number #999";
constexpr std::string_view kStringNotEnded = "Lexer: Character string started but not ended, ";
constexpr std::string_view kUnclassifiable = "Lexer: Unclassifiable statement, ";
constexpr std::string_view kNumberConversion = "Lexer: Number does not convert, ";
}  // namespace

// With position 4 the first three bytes go on one line and the rest on the next. The cut is
// limited to the statement's size, because substr throws when it starts past the end.
void Error(std::string_view statement, std::string_view message, int32_t position) {
  if constexpr (ConsoleActive) {
    const size_t cut = position > 1 ? std::min(statement.size(), static_cast<size_t>(position - 1)) : 0;
    CmdLn(message);
    CmdLn(statement.substr(0, cut));
    CmdLn(statement.substr(cut));
    CmdLn();
  } else {
    (void)statement, (void)message, (void)position;
  }
}

// Destroys the tokens, so a reverse Polish list made from them must not be used afterwards: it
// holds plain pointers to them.
void TLexer::ClearTokenList() {
  if (!TokenList) return;
  while (!TokenList->empty()) TokenList->pop_back();  // last to first
}

// Takes an index counted from 0 and stores it counted from 1, which leaves ErrorPosition 0 free to
// mean no error.
bool TLexer::fail(std::string_view message, size_t position0) {
  CmdLn();
  CmdLn("Fehler");
  Error(Statement, message, static_cast<int32_t>(position0 + 1));
  ErrorMessage = std::string(message);
  ErrorPosition = static_cast<int32_t>(position0 + 1);
  LexingSuccess = false;
  return false;
}

void TLexer::Tokenize() {
  CmdLn("## Tokenise ", Statement);
  // Stays false on the early returns below, so a missing list or a blank statement ends without
  // success and without a message.
  LexingSuccess = false;
  ErrorMessage.clear();
  ErrorPosition = 0;
  if (!TokenList || !ChannelDepdcs) return;

  std::string_view s = Statement;
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  if (s.empty()) return;

  const size_t n = s.size();
  size_t pos = 0;  // 0-based here; reported positions are 1-based
  for (;;) {
    while (pos < n && isBlank(s[pos])) ++pos;
    if (pos >= n) {
      LexingSuccess = true;
      CmdLn();
      CmdLn("## End Tokenise");
      return;
    }
    const size_t start = pos;
    const char c = s[pos];

    if (isDigit(c)) {
      size_t end = pos;
      int points = 0;
      // Digits and points are taken as one run, so "1.2.3" is rejected whole instead of being
      // split into two numbers.
      while (end < n && (isDigit(s[end]) || s[end] == '.')) {
        if (s[end] == '.') ++points;
        ++end;
      }
      const std::string_view run = s.substr(pos, end - pos);
      if (points == 0) {
        int32_t v = 0;
        const auto r = std::from_chars(run.data(), run.data() + run.size(), v);
        // A run without a point must fit int32_t: 2147483647 passes, while 2147483648 fails and
        // does not become a real number.
        if (r.ec != std::errc() || r.ptr != run.data() + run.size()) return (void)fail(kNumberConversion, start);
        CmdLn("Integer ");
        TokenList->push_back(std::make_unique<TIntToken>(v));
        TokenList->back()->Pos = static_cast<int32_t>(start + 1);
      } else {
        double v = 0;
        const auto r = std::from_chars(run.data(), run.data() + run.size(), v, std::chars_format::fixed);
        if (points > 1 || r.ec != std::errc() || r.ptr != run.data() + run.size())
          return (void)fail(kNumberConversion, start);
        CmdLn("Float ");
        TokenList->push_back(std::make_unique<TRealToken>(v));
        TokenList->back()->Pos = static_cast<int32_t>(start + 1);
      }
      pos = end;
      continue;
    }

    if (c == '#') {
      size_t end = pos + 1;
      if (end >= n || !isDigit(s[end])) return (void)fail(kIncompleteChannel, start);
      while (end < n && isDigit(s[end])) ++end;
      const std::string_view run = s.substr(pos + 1, end - pos - 1);
      int32_t ch = 0;
      const auto r = std::from_chars(run.data(), run.data() + run.size(), ch);
      // The run holds digits only, so overflow is the one way this conversion can fail.
      if (r.ec != std::errc()) return (void)fail(kNumberConversion, start);
      CmdLn("Channel ");
      TokenList->push_back(std::make_unique<TChannelToken>(ch));
      TokenList->back()->Pos = static_cast<int32_t>(start + 1);
      if (ch >= 1000) return (void)fail(kChannelTooHigh, start);
      ChannelDepdcs->Add(ch);
      pos = end;
      continue;
    }

    if (isQuote(c)) {
      std::string text;
      // A slash directly before a quote puts that quote into the text and drops the slash: 'a/'b'
      // yields a'b.
      size_t examined = pos + 1;  // first character not yet taken into text
      for (;;) {
        size_t q = examined;
        while (q < n && !isQuote(s[q])) ++q;
        if (q >= n) return (void)fail(kStringNotEnded, start);
        if (q > examined && s[q - 1] == '/') {
          text.append(s.substr(examined, q - 1 - examined));
          text.push_back(s[q]);
          examined = q + 1;
          continue;
        }
        text.append(s.substr(examined, q - examined));
        pos = q + 1;
        break;
      }
      CmdLn("String ");
      TokenList->push_back(std::make_unique<TStringToken>(std::move(text)));
      TokenList->back()->Pos = static_cast<int32_t>(start + 1);
      continue;
    }

    bool matched = false;
    // The blank records behind the last entry have an empty Token, which would match anywhere, so
    // the ID test has to end the loop before them. A gap in the table would hide the entries after
    // it.
    for (int32_t i = 1; i <= TableSize && Operators[static_cast<size_t>(i)].ID != 0; ++i) {
      const auto& op = Operators[static_cast<size_t>(i)];
      if (s.substr(pos).starts_with(op.Token)) {
        CmdLn("Operator ");
        TokenList->push_back(std::make_unique<TOperatorToken>(op.ID));
        TokenList->back()->Pos = static_cast<int32_t>(start + 1);
        pos += op.Token.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    // Names match as prefixes, whatever follows them: "pi2" becomes the function pi and the
    // integer 2, and the parser has to reject it.
    for (int32_t i = 1; i <= TableSize && Functions[static_cast<size_t>(i)].ID != 0; ++i) {
      const auto& fn = Functions[static_cast<size_t>(i)];
      if (s.substr(pos).starts_with(fn.Token)) {
        CmdLn("Function ");
        TokenList->push_back(std::make_unique<TFunctionToken>(fn.ID));
        TokenList->back()->Pos = static_cast<int32_t>(start + 1);
        pos += fn.Token.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    return (void)fail(kUnclassifiable, start);
  }
}
