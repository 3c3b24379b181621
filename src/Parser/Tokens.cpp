/*
 * Gives one token a short text by casting it to the class its ID names, so ID and class must
 * agree.
 */
#include "Parser/Tokens.h"

#include <charconv>

std::string TokenText(const TToken& t) {
  switch (t.ID) {
    case tkInt:
      return std::to_string(static_cast<const TIntToken&>(t).Value);
    case tkReal: {
      char buf[64];
      // Fifteen significant digits hide binary rounding: the sum of 0.1 and 0.2 shows as 0.3.
      auto r = std::to_chars(buf, buf + sizeof buf, static_cast<const TRealToken&>(t).Value,
                             std::chars_format::general, 15);
      return std::string(buf, r.ptr);
    }
    case tkString:
      return static_cast<const TStringToken&>(t).Value;
    case tkOperator: {
      const int32_t id = static_cast<const TOperatorToken&>(t).Value;
      // An ID outside the table must not index the array, so it shows as a question mark.
      return id >= 1 && id <= TableSize ? std::string(Operators[static_cast<size_t>(id)].Token) : "?";
    }
    case tkFunction: {
      const auto& f = static_cast<const TFunctionToken&>(t);
      std::string name =
          f.Value >= 1 && f.Value <= TableSize ? std::string(Functions[static_cast<size_t>(f.Value)].Token) : "?";
      // ParamQty is 0 until the parser has counted the arguments, so an unparsed min shows as
      // "min(0)".
      return name + "(" + std::to_string(f.ParamQty) + ")";
    }
    case tkDenom:
      return static_cast<const TDenomToken&>(t).Value;
    case tkChannel:
      return "#" + std::to_string(static_cast<const TChannelToken&>(t).Value);
  }
  return "?";
}
