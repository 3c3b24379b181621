/*
 * Converts instruments to project-file text and back through the entries of their load set.
 * Copying goes from BlockText to InstrumentBlocks and MakeInstruments, which hands the joined
 * blocks to the project loader. The undo history uses TakeSettings and ApplySettings instead,
 * which work on an existing element. All of this shares TFileLoad::CurrentItem, which must point
 * to the element while its entries are read or written.
 */
#include "editing/InstrumentText.h"

#include "instruments/MXElement.h"
#include "project/FileEntries.h"
#include "project/FileLoad.h"
#include "project/LineText.h"

namespace {
using namespace filetext;

// The entries read and write TFileLoad::CurrentItem: it is set for the
// span of one snapshot or change and put back afterwards.
class CurrentItemScope {
 public:
  // Saves the previous item and restores it on leaving, so scopes may nest and early returns are
  // covered.
  explicit CurrentItemScope(TMXElementBase* element) : saved_(TFileLoad::CurrentItem) {
    TFileLoad::CurrentItem = TFLItem(element);
  }
  ~CurrentItemScope() { TFileLoad::CurrentItem = saved_; }
  CurrentItemScope(const CurrentItemScope&) = delete;
  CurrentItemScope& operator=(const CurrentItemScope&) = delete;

 private:
  TFLItem saved_;
};

// The set whose name the line begins with, the sets tried in the order the
// loader tries them; null when none.
const TFLSet* setOfHead(std::string_view line) {
  if (line.empty() || line.front() != 'M') return nullptr;
  for (const auto& set : TFileLoad::FLSetList) {
    // Trimmed as BlockText trims the head it writes; otherwise a token with trailing junk would
    // not match its own block. An empty token is skipped because every line begins with it.
    const std::string_view token = trimTrailJunk(set->FLSetToken);
    if (!token.empty() && line.starts_with(token)) return set.get();
  }
  return nullptr;
}
}  // namespace

std::string BlockText(TMXElementBase* element) {
  std::string out;
  if (!element || !element->MXFileLoadSet) return out;
  const TFLSet& set = *element->MXFileLoadSet;
  CurrentItemScope scope(element);
  // Line by line as the project file writes them.
  out.append(trimTrailJunk(set.FLSetToken)).push_back('\n');
  for (const auto& entry : set.FLEintragListe) {
    std::string line = entry->FLEintragToken;
    line.push_back(' ');
    line += entry->Save();
    out.append(trimTrailJunk(line)).push_back('\n');
  }
  return out;
}

std::vector<std::string> InstrumentBlocks(std::string_view text) {
  // Drops a UTF-8 byte order mark, which would keep the first line from beginning with "M".
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string> blocks;
  std::string* open = nullptr;  // the instrument block being read
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t lf = text.find('\n', pos);
    const size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == 'M') {
      // Every "M" line ends the block before it; only an instrument
      // set's head starts a new one.
      const TFLSet* set = setOfHead(line);
      open = nullptr;
      if (set && !set->MakesPort) {
        blocks.emplace_back(line).push_back('\n');
        // Taken afresh after each emplace_back, as a growing vector moves its strings and leaves
        // older pointers dangling.
        open = &blocks.back();
      }
      continue;
    }
    if (open && !line.empty()) open->append(line).push_back('\n');
  }
  return blocks;
}

std::vector<TMXElement*> MakeInstruments(const std::vector<std::string>& blocks) {
  std::string text;
  for (const std::string& b : blocks) text += b;
  // The loader appends, so the elements from this index on are the new ones.
  const int32_t before = TMXElementBase::MXElementList.Count();
  TFileLoad::LoadProjectText(text);
  std::vector<TMXElement*> made;
  const auto& items = TMXElementBase::MXElementList.Items;
  for (size_t i = static_cast<size_t>(before); i < items.size(); ++i)
    if (auto* e = dynamic_cast<TMXElement*>(items[i]); e && !e->IsAttached) made.push_back(e);
  return made;
}

TSettings TakeSettings(TMXElementBase* element) {
  TSettings s;
  if (!element || !element->MXFileLoadSet) return s;
  CurrentItemScope scope(element);
  const TFLItem item(element);
  for (const auto& entry : element->MXFileLoadSet->FLEintragListe) {
    // Texts are read directly, because Save gives the form for the file, where trailing blanks are
    // lost.
    if (const auto* text = dynamic_cast<const TFLEString*>(entry.get())) {
      std::string value;
      text->StrRead(item, value);
      s.Values.push_back(std::move(value));
    } else {
      s.Values.push_back(entry->Save());
    }
  }
  return s;
}

bool ApplySettings(TMXElement* element, const TSettings& settings) {
  if (!element || !element->MXFileLoadSet) return false;
  const TSettings now = TakeSettings(element);
  const auto& entries = element->MXFileLoadSet->FLEintragListe;
  // Values are matched to entries by position, so a snapshot with another number of values is
  // refused.
  if (now == settings || settings.Values.size() != entries.size()) return false;
  bool wrote = false;
  CurrentItemScope scope(element);
  const TFLItem item(element);
  element->SetMultiChange(true);
  for (size_t i = 0; i < entries.size(); ++i) {
    // Unchanged entries are not written, which spares the element their side effects.
    if (now.Values[i] == settings.Values[i]) continue;
    const TFLEintrag& entry = *entries[i];
    if (const auto* text = dynamic_cast<const TFLEString*>(&entry))
      text->StrWrite(item, settings.Values[i]);
    else
      entry.Load(entry.FLEintragToken + ' ' + settings.Values[i]);
    wrote = true;
  }
  element->SetMultiChange(false);
  return wrote;
}
