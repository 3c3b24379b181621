#pragma once
// A row that offers a setting's few values by name ("Sekunden", "Uhrzeit"):
// a caption and a drop-down list. The setting is the chosen entry's
// position, 0 first; the choice is written as soon as it is made.

#include "editing/PropertyRows.h"

class QComboBox;

class TEEEAuswahlListe : public TEEEintrag {
  Q_OBJECT
 public:
  TEEEAuswahlListe();
  static TEEEAuswahlListe* Add(const QString& caption, const QStringList& entries, TReadMethod<int32_t> r,
                               TWriteMethod<int32_t> w);
  void LoadValues(TMXElementBase* element) override;
  QLabel* Text1Label;
  QComboBox* List;
  TReadMethod<int32_t> IntRead;
  TWriteMethod<int32_t> IntWrite;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
