#include "editing/PropertyEditor.h"

#include <QMessageBox>
#include <QScrollBar>

#include "instruments/DrawHelpers.h"
#include "instruments/MXElementBase.h"

std::array<TEEListing*, 101> TEEListing::EETable{};
int TEEListing::LastList = 0;
TEEListing* TEEListing::CurrListing = nullptr;
TMXElementBase* TEEListing::LoadedMXElement = nullptr;
int TEEListing::CurrPosY = 0;
TPropertyForm* TEEListing::PropertyForm = nullptr;
std::function<void(bool)> TEEListing::SetPanelVisible;
std::function<void(const QString&)> TEEListing::ShowMessage;

// ---- the form and the listings ----

TPropertyForm::TPropertyForm(QWidget* parent) : QWidget(parent) {
  resize(400, 240);
  // The rows' fixed geometry is laid out for the smaller dialog font.
  QFont f = font();
  f.setPixelSize(13);
  setFont(f);
  // A light ground of its own: on the window's grey the grey separator
  // lines vanished and the greyed description could not be read.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ToQColor(PropertyGround));
  setPalette(pal);
}

void TPropertyForm::resizeEvent(QResizeEvent*) {
  for (TEEListing* l : TEEListing::EETable)
    if (l) l->Area->setGeometry(rect());
}

TEEListing::TEEListing() {
  Area = new QScrollArea(PropertyForm);
  Area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Area->setFrameShape(QFrame::NoFrame);
  Area->setWidgetResizable(false);
  Rows = new QWidget;
  Rows->resize(380, 0);
  Area->setWidget(Rows);
  Area->viewport()->setAutoFillBackground(true);
  Rows->setAutoFillBackground(true);
  if (PropertyForm) Area->setGeometry(PropertyForm->rect());
  Area->hide();
  CurrListing = this;
  CurrPosY = 0;
}

void TEEListing::AddListing(TEEListing* listing, int index) {
  if (index < 0 || index > 100) return;
  EETable[static_cast<size_t>(index)] = listing;
  CurrListing = listing;
  LastList = index;
}

void TEEListing::Finish() { Area->hide(); }

void TEEListing::ClearAll() {
  for (TEEListing*& l : EETable) {
    delete l;
    l = nullptr;
  }
  CurrListing = nullptr;
  LoadedMXElement = nullptr;
  LastList = 0;
}

void ShowPropertyEditor() {
  if (TEEListing::SetPanelVisible) TEEListing::SetPanelVisible(true);
}
void HidePropertyEditor() {
  if (TEEListing::SetPanelVisible) TEEListing::SetPanelVisible(false);
}

void TEEListing::Show(TMXElementBase* element) {
  ShowPropertyEditor();
  LoadedMXElement = element;
  if (TEEListing* last = EETable[static_cast<size_t>(LastList)]) last->Area->hide();
  const int kind = element ? element->MXControlType : 0;
  LastList = kind >= 0 && kind <= 100 ? kind : 0;
  TEEListing* listing = EETable[static_cast<size_t>(LastList)];
  if (!listing) {
    const QString text = QStringLiteral("EEInit in Unit uInit nicht aufgerufen!");
    if (ShowMessage)
      ShowMessage(text);
    else
      QMessageBox::warning(PropertyForm, QStringLiteral("Meridax"), text);
    return;
  }
  for (TEEEintrag* row : listing->EEZeilenListe) row->LoadValues(element);
  // Each instrument's rows start at the top: a position kept from the one
  // shown before would put the next click into the wrong row.
  listing->Area->verticalScrollBar()->setValue(0);
  listing->Area->show();
  listing->Area->raise();
}

void TEEListing::Refresh(TMXElementBase* element) {
  if (!element || element != LoadedMXElement || !PropertyForm || !PropertyForm->isVisible()) return;
  TEEListing* listing = EETable[static_cast<size_t>(LastList)];
  if (!listing || !listing->Area->isVisible()) return;
  for (TEEEintrag* row : listing->EEZeilenListe) row->LoadValues(element);
}
