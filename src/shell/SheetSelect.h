#pragma once
// Switches sheets, modes and the command page when the tab changes: run
// mode compiles every formula, edit mode closes the link.

#include <functional>

class QStackedWidget;
class QWidget;
class TRunSheet;
class TTabBar;

class TSheetSelect {
 public:
  void MenuTabChange(TTabBar* bar);
  void StartRunMode();
  void StartEditMode();
  void StartConsoleSheet();
  void StartTerminalSheet();
  void StartInterfaceSheet();

  QStackedWidget* Notebook = nullptr;
  TRunSheet* RunSheet = nullptr;
  QWidget* InterfaceSheet = nullptr;
  QWidget* TerminalSheet = nullptr;
  QWidget* ConsoleSheet = nullptr;

  // The edit surface and the property editor plug in here.
  std::function<void()> HidePropertyEditor;
  std::function<void(bool)> SetEditActive;
  std::function<void()> RefreshPanel;
  std::function<void()> RefreshPortBoxes;  // the interface sheet's values and port list

 private:
  void showOnly(QWidget* sheet);
  void hidePropertyEditor();
};
