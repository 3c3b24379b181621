#pragma once
// The property editor: one listing of rows per instrument kind, built once
// at start-up, filled from the instrument shown and writing every finished
// edit straight back into it. The row kinds are in PropertyRows.h.

#include <QScrollArea>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "editing/PropertyRows.h"

class TMXElementBase;

// The form in the main window's right-hand panel that carries the listings.
class TPropertyForm : public QWidget {
  Q_OBJECT
 public:
  explicit TPropertyForm(QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

class TEEListing {
 public:
  TEEListing();
  // Registers the listing under a kind number and makes it the one rows are
  // added to.
  static void AddListing(TEEListing* listing, int index);
  // Shows the editor for an instrument, its rows from the top.
  static void Show(TMXElementBase* element);
  // Fills the rows again when the editor shows this instrument (it was
  // moved in the edit mode).
  static void Refresh(TMXElementBase* element);
  template <class Row>
  static Row* Append(std::unique_ptr<Row> row);
  // A row grew or shrank (its note): the rows below it move with it.
  static void RowResized(TEEEintrag* row);
  // Hides the area again after the rows were added.
  void Finish();
  // Forgets every listing (their areas go with the property form).
  static void ClearAll();

  std::vector<TEEEintrag*> EEZeilenListe;
  QScrollArea* Area;
  QWidget* Rows;

  static std::array<TEEListing*, 101> EETable;
  static int LastList;
  static TEEListing* CurrListing;
  static TMXElementBase* LoadedMXElement;
  static int CurrPosY;
  static TPropertyForm* PropertyForm;
  // The main window's panel around the editor: show and hide it; and a
  // message to the user (default: a message box).
  static std::function<void(bool)> SetPanelVisible;
  static std::function<void(const QString&)> ShowMessage;

 private:
  static void keepInView(TMXElementBase* element);
};

void ShowPropertyEditor();
void HidePropertyEditor();

template <class Row>
Row* TEEListing::Append(std::unique_ptr<Row> row) {
  Row* raw = row.release();
  TEEListing* l = CurrListing;
  raw->setParent(l->Rows);
  raw->move(0, CurrPosY);
  CurrPosY += raw->height();
  l->Rows->resize(380, CurrPosY);
  l->EEZeilenListe.push_back(raw);
  raw->show();
  return raw;
}
