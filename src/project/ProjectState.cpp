#include "project/ProjectState.h"

#include "project/FileLoad.h"

std::function<void()> TProjectState::OnTouched;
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
}

bool TProjectState::Modified() {
  if (!touched_) return modified_;
  touched_ = false;
  bool ok = false;
  const std::string now = TFileLoad::SaveProjectText(ok, /*quiet=*/true);
  modified_ = !ok || now != savedText_;
  return modified_;
}
