#pragma once
// The push button: sends 1 on its output channel when clicked ("#5F1;"), or
// in the mode "Ein-Aus-Signal" 1 when pressed and 0 when released, so the
// device sees how long it is held. Every press runs the green bar.

#include <QPointer>
#include <QPushButton>

class QStyleOptionButton;

#include "instruments/Anim.h"
#include <functional>

#include "instruments/FramedElement.h"

class TFLSet;

// The button the user presses; it paints itself into edit pictures too.
class TPressButton : public QPushButton, public TSelfPainting {
  Q_OBJECT
 public:
  using QPushButton::QPushButton;
  void PaintOn(QPainter& p, const QRect& area) const override;
  // Any mouse button going down and up on it.
  std::function<void()> OnMouseDown;
  std::function<void()> OnMouseUp;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The face as the style draws it, in bounded memory at any size.
  void paintFace(QPainter& p, const QStyleOptionButton& option) const;
};

class TMXButton : public TMXFramedElement {
  Q_OBJECT
 public:
  explicit TMXButton(QWidget* owner);

  static TMXButton* ElemCreate();
  static void FLInit();
  static void EEInit();
  static TFLSet* FLSetButton;

  void DenomUpdate() override;
  void SourceUpdate() override { DenomUpdate(); }
  void PanelResize() override;

  void ButtonClick();
  void ButtonMouseDown();
  void ButtonMouseUp();

  void GetFont(TMXFont& f) const { f = Font; }
  void SetFont(const TMXFont& f);
  void GetShowSource(bool& v) const { v = ShowSource; }
  void SetShowSource(bool v);
  void GetShowName(bool& v) const { v = ShowName; }
  void SetShowName(bool v);
  void GetDownUpActive(bool& v) const { v = DownUpActive; }
  void SetDownUpActive(bool v);

  TPressButton* Button1;
  bool ShowSource = false;
  bool ShowName = false;
  bool DownUpActive = false;
  TMXFont Font;
  // The bar started last; it ends and deletes itself, and the pointer
  // becomes null then.
  QPointer<TAnim> Anim;

 private:
  // Runs the bar; sends "#<channel>F<v>;" while the link is up and the
  // output compiled.
  void send(int v);
};
