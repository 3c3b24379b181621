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
  for (TEEEintrag* row : listing->EEZeilenListe) row->Fill(element);
  // Each instrument's rows start at the top: a position kept from the one
  // shown before would put the next click into the wrong row.
  listing->Area->verticalScrollBar()->setValue(0);
  listing->Area->show();
  listing->Area->raise();
  keepInView(element);
}

// The editor narrows the panel beside it: an instrument whose right part
// now lies beyond the panel's visible edge is scrolled to, as far as its
// width allows; nothing moves while it is in view.
void TEEListing::keepInView(TMXElementBase* element) {
  auto* w = dynamic_cast<QWidget*>(element);
  if (!w) return;
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(p);
    if (!area || !area->widget() || !area->widget()->isAncestorOf(w)) continue;
    constexpr int margin = 8;
    const int left = area->widget()->mapFrom(w->parentWidget(), w->pos()).x();
    const int seen = area->viewport()->width();
    QScrollBar* bar = area->horizontalScrollBar();
    const int right = left + std::min(w->width() + margin, seen);
    if (right > bar->value() + seen) bar->setValue(right - seen);
    return;
  }
}

void TEEListing::Refresh(TMXElementBase* element) {
  if (!element || element != LoadedMXElement || !PropertyForm || !PropertyForm->isVisible()) return;
  TEEListing* listing = EETable[static_cast<size_t>(LastList)];
  if (!listing || !listing->Area->isVisible()) return;
  for (TEEEintrag* row : listing->EEZeilenListe) row->Fill(element, true);
}

void TEEListing::RowResized(TEEEintrag* row) {
  for (TEEListing* l : EETable) {
    if (!l || l->Rows != row->parentWidget()) continue;
    int y = 0;
    for (TEEEintrag* r : l->EEZeilenListe) {
      r->move(0, y);
      y += r->height();
    }
    l->Rows->resize(l->Rows->width(), y);
    return;
  }
}
