#pragma once
// The slider: the user sets a value between a minimum and a maximum in
// steps, and it goes to the device on the output channel ("#5F12.5;").
// While the handle is dragged at most one value goes out per 50 ms, and the
// value where it is let go always goes out; arrow and page keys send each
// step. With a feedback formula the handle follows what the device
// reports, except while the user moves it.

#include <QSlider>
#include <array>
#include <cmath>
#include <memory>

#include "instruments/Control.h"

class QStyleOptionSlider;
class QTimer;
class TFLSet;

// The bar itself; it paints itself into edit pictures too.
//
// A panel of sliders following their devices repaints every bar on each
// tick, and the style's painting of one costs many times its pixels. With
// the Fusion style the bar is put together from three pictures the style
// painted once (the groove empty and filled, the handle), painted again only
// when anything but the position changes, and shared by the bars they fit;
// and only after they were found to give, pixel for pixel, what the style
// itself paints.
class TSliderBar : public QSlider, public TSelfPainting {
  Q_OBJECT
 public:
  using QSlider::QSlider;
  void PaintOn(QPainter& p, const QRect& area) const override;
  // Whether the last PaintOn put the bar together from its pictures.
  bool PaintedFromPictures() const { return fromPictures_; }
  bool PaintsAsShown() const override { return true; }
  bool CoversOpaque() const override { return Ground.alpha() == 255; }
  // Where the handle stands, in the bar's coordinates.
  QRect HandleRect() const;
  // The instrument's background, painted beneath the groove.
  QColor Ground = Qt::white;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A new value or range repaints the whole bar (the groove shows the value).
  void sliderChange(SliderChange change) override;

 private:
  struct TPictures;
  // The style's own painting of the bar as the option says.
  void paintByStyle(QPainter& p, const QStyleOptionSlider& option) const;
  // The pictures for the option, made (and tried) when it changed in
  // anything but the position; null where they cannot stand in.
  const TPictures* picturesFor(const QStyleOptionSlider& option, qreal ratio) const;
  // The pictures for the option from those lately made, or made now.
  std::shared_ptr<const TPictures> sharedPictures(const QStyleOptionSlider& option, qreal ratio) const;
  // Where the filled groove shows with the handle at `handle`.
  QRect filledPart(const QStyleOptionSlider& option, const QRect& handle) const;
  void paintFromPictures(QPainter& p, const TPictures& pictures, const QStyleOptionSlider& option) const;
  // Shared by the bars they fit (a panel's sliders are mostly alike).
  mutable std::shared_ptr<const TPictures> pictures_;
  mutable bool fromPictures_ = false;
};

class TMXSlider : public TMXControl {
  Q_OBJECT
 public:
  explicit TMXSlider(QWidget* owner);

  static TMXSlider* ElemCreate();
  static void FLInit();
  static void EEInit();
  static TFLSet* FLSetSlider;

  // Values go out at most this often while the handle is dragged.
  static constexpr int64_t DragInterval = 50;
  // After the user's last move the device's report is not followed for so
  // long: its answer to that move is still on the way.
  static constexpr int64_t FollowPause = 1000;

  void PanelResize() override;
  void ScreenUpdate() override;
  bool ReportsTickChange() const override { return true; }

  void GetMinimum(double& v) const { v = Minimum; }
  void SetMinimum(double v);
  void GetMaximum(double& v) const { v = Maximum; }
  void SetMaximum(double v);
  void GetStep(double& v) const { v = Step; }
  void SetStep(double v);
  void GetVertical(bool& v) const { v = Vertical; }
  void SetVertical(bool v);
  void GetShowValues(bool& v) const { v = ShowValues; }
  void SetShowValues(bool v);

  // The value the handle stands for.
  double Value() const { return valueAt(Bar->sliderPosition()); }
  // Decimals of the values: as many as the minimum, the maximum and the
  // step need (at most 10).
  int Decimals() const;

  TSliderBar* Bar;
  TTextLabel* LblValue;
  TTextLabel* LblMin;
  TTextLabel* LblMax;
  double Minimum = 0.0;
  double Maximum = 100.0;
  double Step = 1.0;
  bool Vertical = false;
  bool ShowValues = true;

 protected:
  void applyFont() override;
  void applyGround(const QColor& ground) override;

 private:
  double low() const { return std::min(Minimum, Maximum); }
  double high() const { return std::max(Minimum, Maximum); }
  double stepUsed() const;
  double valueAt(int position) const;
  int positionOf(double value) const;
  // New range and step: the handle keeps its value as near as it can.
  void rebuildRange(double keep);
  void showValue();
  void onAction(int action);
  void dragTo(int position);
  void flushPending();
  void sendPosition(int position);

  mutable int decimals_ = 0;
  mutable std::array<double, 3> decimalsFor_{NAN, NAN, NAN};  // minimum, maximum, step
  QTimer* pendingTimer_;
  int pendingPosition_ = -1;
  int64_t lastSent_ = -1000000;
  int64_t lastUser_ = -1000000;
};
