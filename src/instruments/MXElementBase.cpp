/*
 * Keeps the global instrument list and the state each instrument shares with the engine.
 * Construction enters an instrument in MXElementList; Detach takes it out of both lists and the
 * trigger lists. Results arrive through the two update methods and are read back through the
 * getters, while the setters for name and source cut the text, call the kind's hook and end in
 * EditUpdate.
 */
#include "instruments/MXElementBase.h"

#include <algorithm>

#include "link/Terminal.h"
#include "project/ProjectState.h"
#include "base/DebugTrace.h"

TPtrList<TMXElementBase> TMXElementBase::MXElementList;
TPtrList<TMXElementBase> TMXElementBase::ScreenUpdateList;
void (*TMXElementBase::OnTickBegin)() = nullptr;
void (*TMXElementBase::OnTickEnd)() = nullptr;

// Cutting "aäb" (bytes 61 C3 A4 62) to 2 bytes starts at A4, a continuation byte, steps back to C3
// and yields "a".
std::string CutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  size_t cut = maxBytes;
  // Step back over continuation bytes (10xxxxxx) to the start of a character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

TMXElementBase::TMXElementBase() {
  MXElementList.Add(this);
  TProjectState::Touched();
}

TMXElementBase::~TMXElementBase() {
  Detach();
  CmdLn("TMXElement.Destroy");
}

void TMXElementBase::Detach() {
  if (detached_) return;
  detached_ = true;
  TProjectState::Touched();
  MXElementList.Remove(this);
  ScreenUpdateList.Remove(this);
  if (Terminal) {
    TDecoderLockGuard lock(*Terminal, this);
    Terminal->RemoveFromTriggerLists(this);
  }
}

void TMXElementBase::Reattach(int32_t index) {
  if (!detached_) return;
  detached_ = false;
  auto& items = MXElementList.Items;
  // With three instruments listed, index 7 becomes 3 and appends, while -1 becomes 0.
  const auto at = static_cast<size_t>(std::clamp<int32_t>(index, 0, MXElementList.Count()));
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), this);
  TProjectState::Touched();
}

void TMXElementBase::ResultUpdate(double value) {
  ResultValue.store(value, std::memory_order_relaxed);
  // Stored after the value with release order, so a reader that sees true also sees this number or
  // a newer one.
  ResultIsNumeric.store(true, std::memory_order_release);
}

void TMXElementBase::ResultStringUpdate(std::string_view text) {
  {
    std::lock_guard lock(resultStringMutex_);
    ResultString.assign(text);
  }
  ResultIsNumeric.store(false, std::memory_order_release);
}

std::string TMXElementBase::GetResultString() const {
  std::lock_guard lock(resultStringMutex_);
  return ResultString;
}

// Every setting's write operation ends here.
void TMXElementBase::EditUpdate() {
  TProjectState::Touched();
  // During a multi-change the picture is left alone; SetMultiChange(false) then renews it once.
  if (!FMultiChange) RefreshEditPicture();
}

void TMXElementBase::SetMultiChange(bool flag) {
  FMultiChange = flag;
  if (!flag) EditUpdate();
}

void TMXElementBase::SetDenom(const std::string& text) {
  MXCDenom = CutUtf8(text, MaxDenomBytes);
  DenomUpdate();
  EditUpdate();
}

void TMXElementBase::SetSource(const std::string& text) {
  MXCSource = CutUtf8(text, MaxSourceBytes);
  SourceUpdate();
  EditUpdate();
}

void TMXElementBase::DefineScreenUpdates() {
  // Rebuilt from empty, so repeated calls add no duplicates and the order follows MXElementList.
  ScreenUpdateList.Clear();
  for (TMXElementBase* e : MXElementList.Items)
    if (e->HasScreenUpdate) ScreenUpdateList.Add(e);
}

void DestroyElement(TMXElementBase* element) {
  if (!element) return;
  element->Detach();
  delete element;
}
