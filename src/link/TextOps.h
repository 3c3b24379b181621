#pragma once
// Position-based text operations. Positions count from 1; 0 means "not found".
// A range is from..to inclusive; `to` defaults to the text's length. Positions
// outside the text never match and nothing is read beyond its end.
// "Blank" is a space or a tab.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int32_t ToEnd = INT32_MAX;

int32_t Index(std::string_view s, std::string_view sub, int32_t from, int32_t to = ToEnd);
int32_t Scan(std::string_view s, std::string_view chars, int32_t from = 1, int32_t to = ToEnd);
int32_t Verify(std::string_view s, std::string_view chars, int32_t from = 1, int32_t to = ToEnd);
int32_t LTrim(std::string_view s, int32_t from, int32_t to = ToEnd);
int32_t RTrim(std::string_view s, int32_t from, int32_t to = ToEnd);
std::string CopyUntil(std::string_view s, int32_t from, int32_t to);
std::string CopyFrom(std::string_view s, int32_t from);
bool Equal(std::string_view s, std::string_view sub, int32_t from, int32_t to = ToEnd);
