#pragma once
// Whether the project differs from the file it was last saved to or loaded
// from (or from the empty project after "Neu"). Two witnesses: the edit
// history (a change made in the edit mode is a step on it, and undoing back
// to the saved step is no change), and the project's text for whatever
// changes outside it (ports on the interface page, setters called directly).
// Whatever may change the project calls Touched(); Modified() then compares
// the project's text with the text of the last save or load, so a change
// that is undone again leaves the project unmodified. The comparison runs
// only after a touch. UI thread only.

#include <functional>
#include <string>

class TProjectState {
 public:
  TProjectState() = delete;

  // Something may have changed the project (a setting, an instrument or a
  // port made or removed). Cheap: it only notes the fact and calls
  // OnTouched, which the shell uses to refresh the caption once per turn.
  static void Touched();
  // The project as it is now is what the file holds (after a save or a
  // load, or the empty project after "Neu"); the edit history's current
  // step becomes its clean one (OnMarkSaved).
  static void MarkSaved();
  static bool Modified();

  static std::function<void()> OnTouched;
  // Set by the edit mode: whether its history stands at the saved step,
  // and marking the current step as the saved one. Unset: text alone.
  static std::function<bool()> HistoryClean;
  static std::function<void()> OnMarkSaved;

 private:
  static std::string savedText_;
  static bool touched_;
  static bool modified_;
};
