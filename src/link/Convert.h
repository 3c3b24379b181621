#pragma once
// Conversions between texts and numbers, booleans and colours. None of them
// throws: each reports success in `ok` and yields 0, false or "" on failure.
// Numbers are written with the locale's decimal separator; on reading both
// "." and "," are the decimal point.

#include <cstdint>
#include <string>
#include <string_view>

// Colours are 0x00BBGGRR.
using TColor = uint32_t;
inline constexpr TColor clDefault = 0x20000000;

// The decimal separator used for every number the system writes. Set once at
// start-up from the user's locale (tests set it directly).
char DecimalSeparator();
void SetDecimalSeparator(char sep);

int32_t GetInt(std::string_view s, bool& ok);
double GetDouble(std::string_view s, bool& ok);
inline double GetReal(std::string_view s, bool& ok) { return GetDouble(s, ok); }
std::string GetFromDouble(double v, bool& ok);
// GetFromDouble's text appended to `out` (no allocation once `out` has
// room); false, and nothing appended, when the number cannot be written.
bool AppendFromDouble(std::string& out, double v);
std::string CutDecimal(std::string_view t, int32_t decimals, bool fill);
std::string AddZeros(int32_t count);
TColor GetHexColor(std::string_view s, bool& ok);
std::string ColorToHex(TColor c);
bool GetBool(std::string_view s, bool& ok);
std::string GetFromBool(bool b);
