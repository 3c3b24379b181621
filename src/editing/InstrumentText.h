#pragma once
// Instruments as text, for the edit history and the clipboard: an
// instrument's project-file block, the blocks of instruments in any text
// (the clipboard may hold anything), instruments made from blocks, and a
// snapshot of an instrument's settings that can be put back exactly.

#include <string>
#include <string_view>
#include <vector>

class TMXElement;
class TMXElementBase;

// The instrument's block as the project file holds it: the set's name, then
// one "key value" line per setting, each ending in "\n".
std::string BlockText(TMXElementBase* element);

// The instrument blocks in `text`, each from its head line (a line that
// begins with an instrument set's name, the sets tried in file order) up to
// the next line that begins with "M"; port blocks, unknown blocks and
// stray lines are left out. Lines end in "\n" (a "\r" before it goes).
std::vector<std::string> InstrumentBlocks(std::string_view text);

// Makes one instrument per block on the run panel, as loading a project
// makes them (appended to MXElementList, each with its kind's defaults for
// what its block lacks). Returns the instruments made (not the hidden
// elements they own), in block order. May throw std::bad_alloc.
std::vector<TMXElement*> MakeInstruments(const std::vector<std::string>& blocks);

// Every setting of an instrument, one value per entry of its set: the text
// the project file holds, except for texts, which are kept as they are
// (the file trims their trailing blanks). Equal snapshots: equal settings.
struct TSettings {
  std::vector<std::string> Values;
  bool operator==(const TSettings&) const = default;
};
TSettings TakeSettings(TMXElementBase* element);
// Writes the settings that differ from the instrument's, in file order,
// as one change (one picture refresh). True when anything was written.
bool ApplySettings(TMXElement* element, const TSettings& settings);
