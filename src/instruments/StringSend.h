#pragma once
// The string sender: the user types a text and sends it to the device as a
// text instruction on the output channel ("#5STest12;"), with its picture
// button or the Enter key.

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <functional>

#include "instruments/Anim.h"
#include "instruments/FramedElement.h"
#include "instruments/PushButton.h"
#include "instruments/TextLabel.h"

class QLabel;
class TFLSet;
class TShape;

// A refusal's reason in a note under `owner` on its panel for a few seconds;
// the note is made on first use (then true is returned) and reused after.
bool ShowNoteBelow(QWidget* owner, QPointer<QLabel>& note, const QString& text);

// The text field: Enter sends rather than reaching the field, and it paints
// itself into edit pictures.
class TSendEdit : public QLineEdit, public TSelfPainting {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;
  void PaintOn(QPainter& p, const QRect& area) const override;
  std::function<void()> OnEnter;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class TMXStringSend : public TMXFramedElement {
  Q_OBJECT
 public:
  explicit TMXStringSend(QWidget* owner);
  ~TMXStringSend() override;

  static TMXStringSend* ElemCreate();
  static void FLInit();
  static void EEInit();
  static TFLSet* FLSetStringSend;

  void DenomUpdate() override;
  void SourceUpdate() override { DenomUpdate(); }
  void PanelResize() override;

  void ButtonClick();
  // Why a text was not sent, under the field; hidden when the text changes.
  void ShowNote(const QString& text);
  void HideNote();

  void GetColBckgrnd(TColor& c) const { c = Background.Brush; }
  void SetColBckgrnd(TColor c);
  void GetColEditBckgrnd(TColor& c) const { c = EditColor; }
  void SetColEditBckgrnd(TColor c);
  void GetFont(TMXFont& f) const { f = Font; }
  void SetFont(const TMXFont& f);
  void GetShowSource(bool& v) const { v = ShowSource; }
  void SetShowSource(bool v);
  void GetShowName(bool& v) const { v = ShowName; }
  void SetShowName(bool v);

  TShape* EditFrame;  // the dark strip behind the field and the button
  TSendEdit* Edit1;
  TPressButton* Button1;
  TTextLabel* Label1;
  bool ShowSource = false;
  bool ShowName = false;
  int32_t Lbl1Height = 0;
  TColor EditColor = clDefault;
  TMXFont Font;
  // The bar started last; it ends and deletes itself.
  QPointer<TAnim> Anim;
  // The note under the field (a child of the panel), made when first needed.
  QPointer<QLabel> Note;
};
