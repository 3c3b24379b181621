#pragma once
// A font as the engine keeps it: a plain value that the project file and the
// property editor pass around. The widget side maps it to QFont; the engine
// never needs a font object of the GUI library.

#include <cstdint>
#include <string>

#include "link/Convert.h"

struct TMXFont {
  // "default" and size 0 stand for the platform's font and size, clDefault
  // for its text colour; the widget side resolves them.
  std::string Name = "default";
  int32_t Size = 0;  // points
  TColor Color = clDefault;
  bool Bold = false;
  bool Italic = false;
  bool StrikeOut = false;
  bool Underline = false;

  bool operator==(const TMXFont&) const = default;
};
