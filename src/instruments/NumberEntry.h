#pragma once
// The number entry: the user types a number and sends it to the device on
// the output channel with Enter or its button ("#5F12.5;"). A text that is
// no number, or a number outside the range, is refused: the field gets a
// red frame, the reason shows under it, and nothing is sent.

#include <QPointer>

#include "instruments/Control.h"

class QLabel;
class TFLSet;
class TPressButton;
class TSendEdit;
class TShape;

class TMXNumberEntry : public TMXControl {
  Q_OBJECT
 public:
  explicit TMXNumberEntry(QWidget* owner);
  ~TMXNumberEntry() override;

  static TMXNumberEntry* ElemCreate();
  static void FLInit();
  static void EEInit();
  static TFLSet* FLSetNumberEntry;

  void PanelResize() override;

  // Enter or the button: checks the field and sends its number.
  void SendClick();
  // Why the text was refused, empty when it was taken; the value to send.
  QString Check(const QString& text, double& value) const;
  bool Refused() const { return refused_; }

  void GetMinimum(double& v) const { v = Minimum; }
  void SetMinimum(double v);
  void GetMaximum(double& v) const { v = Maximum; }
  void SetMaximum(double v);
  void GetDecimal(int32_t& v) const { v = Decimal; }
  void SetDecimal(int32_t v);
  void GetUnit(std::string& v) const { v = Einheit; }
  void SetUnit(const std::string& v);

  TShape* EditFrame;  // behind the field: grey, red while a text is refused
  TSendEdit* Edit1;
  TPressButton* Button1;
  TTextLabel* LblUnit;
  double Minimum = 0.0;
  double Maximum = 100.0;
  int32_t Decimal = 2;
  std::string Einheit;
  // The reason under the field (a child of the panel), made when first needed.
  QPointer<QLabel> Note;

 protected:
  void applyFont() override;
  void applyGround(const QColor& ground) override { LblUnit->setBackground(ground); }

 private:
  void refuse(const QString& why);
  void accept();
  bool refused_ = false;
};
