/*
 * Fills the list from the setting and writes the entry's position back when the user picks one.
 * Add builds the row, sets its caption, entries and access methods, and hands it to the listing.
 */
#include "editing/PropertyChoiceRow.h"

#include <QComboBox>
#include <QLabel>
#include <QEvent>
#include <QSignalBlocker>

#include "editing/PropertyEditor.h"

TEEEAuswahlListe::TEEEAuswahlListe() {
  Text1Label = label(QString(), 10, 10, 130);
  List = new QComboBox(this);
  List->setGeometry(140, 7, 150, 24);
  // The wheel scrolls the editor past the list; it picks only once the
  // list has been clicked into.
  List->setFocusPolicy(Qt::StrongFocus);
  List->installEventFilter(this);
  // activated comes only from the user's choice, not from setCurrentIndex, so loading a value does
  // not write it back.
  connect(List, &QComboBox::activated, this, [this](int index) { written(IntWrite(loaded(), index)); });
}

TEEEAuswahlListe* TEEEAuswahlListe::Add(const QString& caption, const QStringList& entries, TReadMethod<int32_t> r,
                                        TWriteMethod<int32_t> w) {
  auto row = std::make_unique<TEEEAuswahlListe>();
  row->Text1Label->setText(caption);
  row->List->addItems(entries);
  row->IntRead = std::move(r);
  row->IntWrite = std::move(w);
  return TEEListing::Append(std::move(row));
}

void TEEEAuswahlListe::LoadValues(TMXElementBase* e) {
  int32_t v = 0;
  if (!IntRead(TFLItem(e), v)) return;
  const QSignalBlocker quiet(List);
  // With three entries, a stored 7 shows the last one, index 2. The setting itself stays 7 until
  // an entry is picked.
  List->setCurrentIndex(std::clamp(v, 0, List->count() - 1));
}

bool TEEEAuswahlListe::eventFilter(QObject* watched, QEvent* event) {
  if (watched == List && event->type() == QEvent::Wheel && !List->hasFocus()) return true;
  return TEEEintrag::eventFilter(watched, event);
}
