#pragma once
// The switch: a click turns it over and sends 1 (on) or 0 (off) on the
// output channel ("#5F1;"). With a feedback formula it shows the state the
// device reports, not the one asked for: after a click it shows the asked
// state as pending until the report agrees (or, after PendingTimeout,
// gives up and shows the report again).

#include <QPixmap>
#include <functional>

#include "instruments/Control.h"

class TFLSet;

// The face: a track with a knob and the caption of the state. Paints itself
// into edit pictures too.
class TSwitchFace : public QWidget, public TSelfPainting {
  Q_OBJECT
 public:
  enum class Look { Off, On, Pending };
  explicit TSwitchFace(QWidget* parent);
  void PaintOn(QPainter& p, const QRect& area) const override;
  bool PaintsAsShown() const override { return true; }
  bool CoversOpaque() const override { return Ground.alpha() == 255; }
  void SetLook(Look look, const QString& caption);
  Look look() const { return look_; }
  const QString& caption() const { return Caption->text(); }
  void SetGround(const QColor& ground);
  std::function<void()> OnClick;
  // The instrument's background, painted beneath the track.
  QColor Ground = Qt::white;
  // The caption, beside the track; clicks go through it to the face.
  TTextLabel* Caption;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect trackRect() const;
  Look look_ = Look::Off;
  // The track of each look, made when first painted.
  mutable QPixmap pictures_[3];
  mutable QSize pictureSize_;
  mutable QColor pictureGround_;
};

class TMXSwitch : public TMXControl {
  Q_OBJECT
 public:
  explicit TMXSwitch(QWidget* owner);

  static TMXSwitch* ElemCreate();
  static void FLInit();
  static void EEInit();
  static TFLSet* FLSetSwitch;

  // A state asked for and not reported within this many ms is given up.
  static constexpr int64_t PendingTimeout = 3000;

  void PanelResize() override;
  void ScreenUpdate() override;
  bool ReportsTickChange() const override { return true; }
  void ValueReset() override;

  // A click: the other state is asked for.
  void Toggle();
  // What the face shows: on, off or pending.
  TSwitchFace::Look Shown() const { return Face->look(); }

  void GetOnCaption(std::string& v) const { v = OnCaption; }
  void SetOnCaption(const std::string& v);
  void GetOffCaption(std::string& v) const { v = OffCaption; }
  void SetOffCaption(const std::string& v);

  TSwitchFace* Face;
  std::string OnCaption = "Ein";
  std::string OffCaption = "Aus";
  // Without feedback: the state last sent. With feedback: the state
  // reported last.
  bool State = false;
  bool Pending = false;
  bool Requested = false;

 protected:
  void applyFont() override;
  void applyGround(const QColor& ground) override;

 private:
  void showState();
  int64_t pendingSince_ = 0;
};
