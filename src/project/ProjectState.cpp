/*
 * Keeps the text of the last save and a cached answer: Touched() only marks that answer stale, and
 * the next Modified() writes the project to text again to renew it.
 */
#include "project/ProjectState.h"

#include "project/FileLoad.h"

std::function<void()> TProjectState::OnTouched;
std::function<bool()> TProjectState::HistoryClean;
std::function<void()> TProjectState::OnMarkSaved;
std::string TProjectState::savedText_;
bool TProjectState::touched_ = false;
bool TProjectState::modified_ = false;

void TProjectState::Touched() {
  touched_ = true;
  if (OnTouched) OnTouched();
}

void TProjectState::MarkSaved() {
  bool ok = false;
  savedText_ = TFileLoad::SaveProjectText(ok, /*quiet=*/true);
  touched_ = false;
  modified_ = false;
  if (OnMarkSaved) OnMarkSaved();
}

bool TProjectState::Modified() {
  if (touched_) {
    touched_ = false;
    bool ok = false;
    const std::string now = TFileLoad::SaveProjectText(ok, /*quiet=*/true);
    // Text that could not be built counts as modified, so changes are not taken for saved.
    modified_ = !ok || now != savedText_;
  }
  return modified_ || (HistoryClean && !HistoryClean());
}
