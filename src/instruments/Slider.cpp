/*
 * Paints a slider bar from cached pictures and turns its positions into numbers sent to a channel.
 * The bar counts whole positions from 0; valueAt and positionOf translate between these and the
 * instrument's values, using one step and one number of decimals. User actions arrive through the
 * bar's signals and end in sendPosition, with drags slowed by a timer; reported values come in
 * through ScreenUpdate, which holds back while the user is at work. When painting, the bar
 * composes groove and handle from pictures shared between equal bars, or lets the style paint
 * where these do not match it.
 */
#include "instruments/Slider.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "editing/PropertyEditor.h"
#include "instruments/Limits.h"
#include "instruments/TickRepaint.h"
#include "project/FileLoad.h"

// Null until FLInit has run. The constructor copies this pointer, so FLInit has to come before the
// first slider.
TFLSet* TMXSlider::FLSetSlider = nullptr;

namespace {
// Places after the point that `v` needs, up to 10.
int decimalsOf(double v) {
  v = std::fabs(v);
  for (int d = 0; d < 10; ++d) {
    const double scaled = v * std::pow(10.0, d);
    // The tolerance absorbs binary rounding and grows with the number. For 0.25 the scaled values
    // are 0.25, 2.5 and 25, so the answer is 2.
    if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * std::max(scaled, 1.0)) return d;
  }
  return 10;
}

// Both limits pass through here, so their distance is at most twice MaxControlMagnitude; SetStep
// caps the step at the same figure.
double clampMagnitude(double v) { return std::clamp(v, -MaxControlMagnitude, MaxControlMagnitude); }

// A value as the user reads it: the locale's decimal separator.
QString shown(double v, int decimals) {
  // The separator is exchanged in this copy, for display; sendPosition hands over the number
  // itself.
  std::string text = FormatSendNumber(v, decimals);
  for (char& c : text)
    if (c == '.') c = DecimalSeparator();
  return QString::fromStdString(text);
}
}  // namespace

// Three images from which a bar can be composed with its handle at any position, together with the
// key they were made for. The position is left out of the key, so moving the handle needs no new
// pictures.
struct TSliderBar::TPictures {
  // What they were painted for: everything of the option but the position.
  const QStyle* style = nullptr;
  QRect rect;
  qreal ratio = 0;
  QStyle::State state;
  QStyle::SubControls active;
  // QPalette's cacheKey, which changes when the palette is altered; it spares comparing the
  // colours one by one.
  qint64 palette = 0;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  Qt::Orientation orientation = Qt::Horizontal;
  bool upsideDown = false;
  int minimum = 0, maximum = 0, tickInterval = 0;
  QSlider::TickPosition ticks = QSlider::NoTicks;
  QColor ground;
  // False when they do not give what the style paints: the style paints.
  bool usable = false;
  QImage empty, filled;  // the ground and the groove, the handle at either end
  QImage handle;         // the handle at the start, on nothing
  QRect handlePlace;     // the handle picture's place on the bar
  QRect handleAtStart;

  bool fits(const QStyleOptionSlider& o, const QStyle* s, qreal r, const QColor& g) const {
    return style == s && rect == o.rect && ratio == r && state == o.state && active == o.activeSubControls &&
           palette == o.palette.cacheKey() && direction == o.direction && orientation == o.orientation &&
           upsideDown == o.upsideDown && minimum == o.minimum && maximum == o.maximum &&
           tickInterval == o.tickInterval && ticks == o.tickPosition && ground == g;
  }
};

// The plain way to paint the bar, and also the reference that sharedPictures checks its pictures
// against.
void TSliderBar::paintByStyle(QPainter& p, const QStyleOptionSlider& option) const {
  p.fillRect(option.rect, Ground);
  style()->drawComplexControl(QStyle::CC_Slider, &option, &p, this);
}

QRect TSliderBar::filledPart(const QStyleOptionSlider& option, const QRect& handle) const {
  // Up to the handle's middle: the handle covers its own columns.
  const QRect r = option.rect;
  // With a bar 200 wide from 0 and the handle's middle at 50, the filled part is columns 0 to 49,
  // or 50 to 199 when upside down. QSlider sets upsideDown for an ordinary vertical bar, whose
  // minimum is at the bottom, so there the part below the handle is filled.
  const QPoint c = handle.center();
  if (option.orientation == Qt::Horizontal)
    return option.upsideDown ? QRect(QPoint(c.x(), r.top()), r.bottomRight())
                             : QRect(r.topLeft(), QPoint(c.x() - 1, r.bottom()));
  return option.upsideDown ? QRect(QPoint(r.left(), c.y()), r.bottomRight())
                           : QRect(r.topLeft(), QPoint(r.right(), c.y() - 1));
}

// The order matters: the empty groove covers the whole bar, the filled groove replaces its part,
// and the handle goes on top and hides the seam. The source rectangle is in image pixels: at a
// ratio of 2, a filled part of 50 by 20 reads 100 by 40.
void TSliderBar::paintFromPictures(QPainter& p, const TPictures& pictures, const QStyleOptionSlider& option) const {
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  p.drawImage(option.rect.topLeft(), pictures.empty);
  const QRect filled = filledPart(option, handle) & option.rect;
  if (!filled.isEmpty())
    p.drawImage(filled, pictures.filled,
                QRectF(filled.translated(-option.rect.topLeft()).topLeft() * pictures.ratio,
                       QSizeF(filled.size()) * pictures.ratio));
  // The picture moves by as much as the handle has moved from its start, so the margin cut around
  // it keeps its place relative to the handle.
  p.drawImage(pictures.handlePlace.topLeft() + (handle.topLeft() - pictures.handleAtStart.topLeft()),
              pictures.handle);
}

// Returns null when the style has to paint. A range below two positions is left to the style
// because both trial positions in sharedPictures would then fall on the minimum and prove nothing
// about a moved handle.
const TSliderBar::TPictures* TSliderBar::picturesFor(const QStyleOptionSlider& option, qreal ratio) const {
  // Only Fusion's bar is known to be its groove, the filled groove up to the
  // handle and the handle, with no animation; a style sheet wraps the style.
  if (style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0 ||
      option.maximum - option.minimum < 2 || option.rect.isEmpty())
    return nullptr;
  // A set found unusable is kept too, so the costly trial is not repeated at each paint while the
  // key stays the same.
  if (!pictures_ || !pictures_->fits(option, style(), ratio, Ground)) pictures_ = sharedPictures(option, ratio);
  return pictures_->usable ? pictures_.get() : nullptr;
}

std::shared_ptr<const TSliderBar::TPictures> TSliderBar::sharedPictures(const QStyleOptionSlider& option,
                                                                        qreal ratio) const {
  // The pictures last used, the latest first; a bar keeps its own alive.
  static std::vector<std::shared_ptr<const TPictures>> recent;
  constexpr size_t kKept = 16;
  for (auto it = recent.begin(); it != recent.end(); ++it)
    if ((*it)->fits(option, style(), ratio, Ground)) {
      // Moves the hit to the front and keeps the order of the others: A, B, C with a hit on C
      // becomes C, A, B. The last entry is thus the one unused for longest.
      std::rotate(recent.begin(), it, it + 1);
      return recent.front();
    }
  auto made = std::make_shared<TPictures>();
  TPictures& t = *made;
  t.style = style();
  t.rect = option.rect;
  t.ratio = ratio;
  t.state = option.state;
  t.active = option.activeSubControls;
  t.palette = option.palette.cacheKey();
  t.direction = option.direction;
  t.orientation = option.orientation;
  t.upsideDown = option.upsideDown;
  t.minimum = option.minimum;
  t.maximum = option.maximum;
  t.tickInterval = option.tickInterval;
  t.ticks = option.tickPosition;
  t.ground = Ground;
  t.usable = false;
  const QSize size = option.rect.size();
  // The bar painted on its own picture, its top left at the origin.
  const auto picture = [&](QStyle::SubControls parts, int position, const QColor& under) {
    // The image is sized in device pixels, 300 by 45 for a bar of 200 by 30 at a ratio of 1.5.
    // Setting the ratio before the painter starts lets the style go on drawing in the bar's own
    // units.
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(under);
    QPainter q(&image);
    QStyleOptionSlider o = option;
    o.rect = QRect(QPoint(0, 0), size);
    o.subControls = parts;
    o.sliderPosition = o.sliderValue = position;
    style()->drawComplexControl(QStyle::CC_Slider, &o, &q, this);
    return image;
  };
  // The groove fills from the minimum's end to the handle.
  t.empty = picture(QStyle::SC_SliderGroove, option.minimum, Ground);
  // At the maximum the groove is drawn filled over its length; paintFromPictures takes from it the
  // part up to the handle.
  t.filled = picture(QStyle::SC_SliderGroove, option.maximum, Ground);
  QStyleOptionSlider atStart = option;
  // The handle's place is worked out with the bar at the origin, as in the pictures, because it is
  // used below to cut the handle out.
  atStart.rect.moveTopLeft(QPoint(0, 0));
  atStart.sliderPosition = atStart.sliderValue = option.minimum;
  t.handleAtStart = style()->subControlRect(QStyle::CC_Slider, &atStart, QStyle::SC_SliderHandle, this);
  // The handle with a margin for its shade, cut from a picture of it alone.
  t.handlePlace = t.handleAtStart.adjusted(-3, -3, 3, 3) & atStart.rect;
  // Painted on a transparent ground so that the margin around the handle lets the groove show
  // through.
  const QImage handleAlone = picture(QStyle::SC_SliderHandle, option.minimum, Qt::transparent);
  // copy() counts in image pixels, so the place is scaled first; toAlignedRect rounds outwards,
  // which keeps partly covered pixels at a fractional ratio.
  t.handle = handleAlone.copy(QRectF(QPointF(t.handlePlace.topLeft()) * ratio, QSizeF(t.handlePlace.size()) * ratio)
                                  .toAlignedRect());
  t.handle.setDevicePixelRatio(ratio);
  // From here on the places are in the bar's coordinates, as paintFromPictures expects. Moving
  // them before the cut would take the wrong part of the image when the bar does not start at the
  // origin.
  t.handlePlace.translate(option.rect.topLeft());
  t.handleAtStart.translate(option.rect.topLeft());
  // Tried at a third and two thirds of the range against the style's own
  // painting: only a perfect match is used.
  t.usable = true;
  // For a range of 0 to 100 the trial positions are 33 and 66.
  for (const int position : {option.minimum + (option.maximum - option.minimum) / 3,
                             option.minimum + 2 * (option.maximum - option.minimum) / 3}) {
    QStyleOptionSlider o = option;
    o.sliderPosition = o.sliderValue = position;
    QImage byStyle((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    byStyle.setDevicePixelRatio(ratio);
    byStyle.fill(Qt::transparent);
    // Both images start out identical, so a difference found later comes from the painting.
    QImage composed = byStyle.copy();
    {
      // The inner blocks end each painter before the images are compared. The translation puts the
      // bar's top left on the image's origin.
      QPainter q(&byStyle);
      q.translate(-option.rect.topLeft());
      paintByStyle(q, o);
    }
    {
      QPainter q(&composed);
      q.translate(-option.rect.topLeft());
      paintFromPictures(q, t, o);
    }
    // One differing pixel rules the set out, and picturesFor then returns null for it.
    if (byStyle != composed) {
      t.usable = false;
      break;
    }
  }
  // Stored even when unusable, so that other bars with the same key do not run the trial again.
  recent.insert(recent.begin(), made);
  if (recent.size() > kKept) recent.pop_back();
  return made;
}

// Paints the whole bar whatever area is asked for, and works on any painter: paintEvent uses it
// for the widget itself.
void TSliderBar::PaintOn(QPainter& p, const QRect&) const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  // As QSlider's own paint event asks: groove and handle, sunken while held.
  option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
  if (isSliderDown()) {
    option.activeSubControls = QStyle::SC_SliderHandle;
    option.state |= QStyle::State_Sunken;
  }
  // The ratio comes from the device painted on, which need not be this widget.
  const qreal ratio = p.device() ? p.device()->devicePixelRatio() : 1.0;
  // The pictures contain the ground and are laid over one another, so a translucent ground would
  // be blended twice under the filled part.
  const TPictures* pictures = Ground.alpha() == 255 ? picturesFor(option, ratio) : nullptr;
  fromPictures_ = pictures != nullptr;
  if (pictures)
    paintFromPictures(p, *pictures, option);
  else
    paintByStyle(p, option);
}

// Every pixel painted here, so a moved handle repaints the bar alone.
void TSliderBar::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  PaintOn(p, event->rect());
}

void TSliderBar::sliderChange(SliderChange change) {
  TickRepaint::Note(this, rect());  // QSlider's own request is lost while the tick holds the bar
  QSlider::sliderChange(change);
}

// Asks the style, with the bar's present position, so the result follows the handle and is in the
// bar's coordinates.
QRect TSliderBar::HandleRect() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

TMXSlider::TMXSlider(QWidget* owner) : TMXControl(owner, 0xFFFFFF, true) {
  MXControlType = 11;
  Description = "MXSlider";
  MXFileLoadSet = FLSetSlider;
  Bar = new TSliderBar(Qt::Horizontal, this);
  Bar->setFocusPolicy(Qt::StrongFocus);
  LblValue = new TTextLabel(this, Qt::AlignCenter);
  LblMin = new TTextLabel(this, Qt::AlignLeft | Qt::AlignVCenter);
  LblMax = new TTextLabel(this, Qt::AlignRight | Qt::AlignVCenter);
  for (TTextLabel* l : {LblValue, LblMin, LblMax}) l->setBackground(ToQColor(Background.Brush));
  pendingTimer_ = new QTimer(this);
  pendingTimer_->setSingleShot(true);
  connect(pendingTimer_, &QTimer::timeout, this, [this] { flushPending(); });
  connect(Bar, &QAbstractSlider::actionTriggered, this, [this](int action) { onAction(action); });
  // Letting go sends the final position without waiting for the interval. The waiting position is
  // dropped first, or the timer would send an older one afterwards; -1 stands for nothing waiting.
  connect(Bar, &QAbstractSlider::sliderReleased, this, [this] {
    pendingTimer_->stop();
    pendingPosition_ = -1;
    sendPosition(Bar->sliderPosition());
  });
  // Keeps the number shown in step with the bar, whether the user or a reported value moved it.
  // rebuildRange blocks this signal and calls showValue itself.
  connect(Bar, &QAbstractSlider::valueChanged, this, [this] { showValue(); });
  rebuildRange(Minimum);
  resize(250, 70);
  PanelResize();
  CreateEditOwner();
}

TMXSlider* TMXSlider::ElemCreate() { return CreateOnPanel<TMXSlider>(); }

// A Step too fine for the range is raised so that the range needs no more than MaxSliderPositions
// steps. Conversions in both directions use this value rather than Step.
double TMXSlider::stepUsed() const {
  const double span = high() - low();
  return std::max(Step, span / MaxSliderPositions);
}

int TMXSlider::Decimals() const {
  // Asked for every value shown and sent: worked out again only when the
  // range or step changed.
  if (Minimum != decimalsFor_[0] || Maximum != decimalsFor_[1] || Step != decimalsFor_[2]) {
    // The limits count as well as the step: from 0.5 to 10 in steps of 1, the values 0.5, 1.5 and
    // so on need one decimal.
    decimals_ = std::max({decimalsOf(stepUsed()), decimalsOf(Minimum), decimalsOf(Maximum)});
    decimalsFor_ = {Minimum, Maximum, Step};
  }
  return decimals_;
}

// The last step may be shorter than the others: from 0 to 10 in steps of 3, position 4 gives 12,
// cut to 10. Rounding then removes binary residue, so three steps of 0.1 give 0.3 and not
// 0.30000000000000004.
double TMXSlider::valueAt(int position) const {
  const double v = std::min(low() + position * stepUsed(), high());
  const double scale = std::pow(10.0, Decimals());
  return std::round(v * scale) / scale;
}

// Picks the nearest position: with 0 to 100 in steps of 5, the value 52 gives 10.4 and so position
// 10. Values outside the range go to its ends, and one that is not finite leaves the bar where it
// is.
int TMXSlider::positionOf(double value) const {
  if (!std::isfinite(value)) return Bar->value();
  const double k = std::round((std::clamp(value, low(), high()) - low()) / stepUsed());
  return std::clamp(static_cast<int>(k), Bar->minimum(), Bar->maximum());
}

// A position stands for another value once the limits or the step change. The setters therefore
// read the value before their change and pass it here, and the bar is put at the nearest position
// in the new range.
void TMXSlider::rebuildRange(double keep) {
  const double span = high() - low();
  // Rounded up so that a remainder gets its own position: a span of 10 in steps of 3 makes 4. The
  // small deduction keeps a quotient such as 100.0000000001 from adding a position. With equal
  // limits the bar has just position 0.
  const int positions = span > 0 ? static_cast<int>(std::ceil(span / stepUsed() - 1e-9)) : 0;
  // Without this, setRange and setValue could report values while the range is half rebuilt.
  const QSignalBlocker quiet(Bar);
  Bar->setRange(0, std::clamp(positions, 0, MaxSliderPositions));
  Bar->setSingleStep(1);
  // A tenth of the range, but at least 1: with 5 positions the integer division gives 0.
  Bar->setPageStep(std::max(1, Bar->maximum() / 10));
  Bar->setValue(positionOf(keep));
  LblMin->setText(shown(low(), Decimals()));
  LblMax->setText(shown(high(), Decimals()));
  showValue();
}

void TMXSlider::showValue() {
  LblValue->setText(shown(Value(), Decimals()));
}

void TMXSlider::PanelResize() {
  const QRect in = innerArea().adjusted(4, 2, -4, -2);
  // Hidden labels get no height, which leaves their room to the bar.
  const int lh = ShowValues ? LabelHeight(LblValue->font()) : 0;
  for (TTextLabel* l : {LblValue, LblMin, LblMax}) l->setVisible(ShowValues);
  if (!Vertical) {
    LblMin->setGeometry(in.left(), in.top(), in.width() / 3, lh);
    // The middle label takes what the division leaves over: of a width of 100 the outer ones get
    // 33 each and this one 34.
    LblValue->setGeometry(in.left() + in.width() / 3, in.top(), in.width() - 2 * (in.width() / 3), lh);
    LblMax->setGeometry(in.right() + 1 - in.width() / 3, in.top(), in.width() / 3, lh);
    Bar->setGeometry(in.left(), in.top() + lh, in.width(), std::max(in.height() - lh, 0));
  } else {
    // From top to bottom: value, maximum, bar, minimum. Two label heights lie above the bar and
    // one below, hence the 2 and the 3 in its geometry.
    LblValue->setGeometry(in.left(), in.top(), in.width(), lh);
    LblMax->setGeometry(in.left(), in.top() + lh, in.width(), lh);
    LblMin->setGeometry(in.left(), in.bottom() + 1 - lh, in.width(), lh);
    for (TTextLabel* l : {LblMin, LblMax}) l->setAlignment(Qt::AlignCenter);
    Bar->setGeometry(in.left(), in.top() + 2 * lh, in.width(), std::max(in.height() - 3 * lh, 0));
  }
  // Undoes the centring when the slider is turned back from vertical.
  if (!Vertical) {
    LblMin->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    LblMax->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
}

// The keys and clicks on the groove send at once; the handle dragged (or
// the wheel turned) sends at most every DragInterval.
void TMXSlider::onAction(int action) {
  if (action == QAbstractSlider::SliderNoAction) return;
  // QAbstractSlider emits actionTriggered after moving sliderPosition but before value follows, so
  // value() would still be the old one here.
  const int position = Bar->sliderPosition();
  if (action == QAbstractSlider::SliderMove) {
    dragTo(position);
    return;
  }
  // A key or click overrides a drag value still waiting; left in place, that older position would
  // go out after this one.
  pendingTimer_->stop();
  pendingPosition_ = -1;
  sendPosition(position);
}

void TMXSlider::dragTo(int position) {
  lastUser_ = Now();
  // If the interval is 50 ms and the last send was 20 ms ago, 30 ms remain; at zero or below the
  // position goes out at once.
  const int64_t wait = DragInterval - (Now() - lastSent_);
  if (wait <= 0) {
    pendingTimer_->stop();
    pendingPosition_ = -1;
    sendPosition(position);
    return;
  }
  // Later moves replace the waiting position but do not restart the timer. Restarting it would put
  // off sending for as long as the handle keeps moving.
  pendingPosition_ = position;
  if (!pendingTimer_->isActive()) pendingTimer_->start(static_cast<int>(wait));
}

// The value a drag or the wheel left waiting goes out once its turn came.
void TMXSlider::flushPending() {
  if (pendingPosition_ < 0) return;
  // Checked again in case the timer fires early or another send came in between. The cap keeps the
  // wait to one interval should the clock be behind lastSent_.
  const int64_t wait = DragInterval - (Now() - lastSent_);
  if (wait > 0) {
    pendingTimer_->start(static_cast<int>(std::min<int64_t>(wait, DragInterval)));
    return;
  }
  // Cleared before sending, so the same position cannot go out a second time and ScreenUpdate is
  // no longer held back by it.
  const int position = std::exchange(pendingPosition_, -1);
  sendPosition(position);
}

// Each way of sending ends here. lastUser_ starts the pause during which reports are ignored,
// while lastSent_ moves on just when SendNumber succeeds, so a failed attempt does not delay the
// next one.
void TMXSlider::sendPosition(int position) {
  lastUser_ = Now();
  if (SendNumber(valueAt(position), Decimals())) lastSent_ = Now();
}

void TMXSlider::ScreenUpdate() {
  double reported = 0;
  // A report may still carry the value from before the user's last move; following it now would
  // pull the handle back.
  if (Bar->isSliderDown() || pendingPosition_ >= 0 || Now() - lastUser_ < FollowPause) return;
  if (!FeedbackValue(reported)) return;
  const int position = positionOf(reported);
  // setValue emits valueChanged, which refreshes the label, but not actionTriggered, so a reported
  // value is not sent back to the device.
  if (position != Bar->value()) Bar->setValue(position);
}

// A limit that is not finite is ignored and the old one stays. The value is read before the limit
// changes, as rebuildRange requires.
void TMXSlider::SetMinimum(double v) {
  if (!std::isfinite(v)) return;
  const double keep = Value();
  Minimum = clampMagnitude(v);
  rebuildRange(keep);
  EditUpdate();
}

void TMXSlider::SetMaximum(double v) {
  if (!std::isfinite(v)) return;
  const double keep = Value();
  Maximum = clampMagnitude(v);
  rebuildRange(keep);
  EditUpdate();
}

void TMXSlider::SetStep(double v) {
  // stepUsed is a divisor in positionOf and rebuildRange, so a step of zero or less is refused
  // here.
  if (!std::isfinite(v) || v <= 0) return;
  const double keep = Value();
  Step = std::min(v, 2 * MaxControlMagnitude);
  rebuildRange(keep);
  EditUpdate();
}

void TMXSlider::SetVertical(bool v) {
  Vertical = v;
  Bar->setOrientation(v ? Qt::Vertical : Qt::Horizontal);
  // The labels have other places and alignments in each direction, so turning the bar alone is not
  // enough.
  PanelResize();
  EditUpdate();
}

void TMXSlider::SetShowValues(bool v) {
  ShowValues = v;
  PanelResize();
  EditUpdate();
}

void TMXSlider::applyGround(const QColor& ground) {
  // The ground is part of the pictures' key: a new colour makes the next paint look for or make
  // another set.
  Bar->Ground = ground;
  TickRepaint::Update(Bar);
  for (TTextLabel* l : {LblValue, LblMin, LblMax}) l->setBackground(ground);
}

void TMXSlider::applyFont() {
  // The label height follows from the font, so the layout is worked out again afterwards.
  for (TTextLabel* l : {LblValue, LblMin, LblMax}) ApplyFont(l, Font);
  PanelResize();
}

void TMXSlider::FLInit() {
  using K = TMXSlider;
  // Ties each property name to its getter, setter and default. The default size of 250 by 70 is
  // the one the constructor sets; keep the two in agreement.
  FLSetSlider = TFLSet::Create("MXSLIDER", &K::ElemCreate);
  FLSetSlider->Add(TFLEString("denom", &K::GetDenom, &K::SetDenom, ""))
      .Add(TFLEString("source", &K::GetSource, &K::SetSource, ""))
      .Add(TFLEString("feedback", &K::GetFeedback, &K::SetFeedback, ""))
      .Add(TFLEBool("showName", &K::GetShowName, &K::SetShowName, false))
      .Add(TFLEBool("showSource", &K::GetShowSource, &K::SetShowSource, false))
      .Add(TFLEIntXY("position", &K::GetLeft, &K::SetLeft, &K::GetTop, &K::SetTop, TIntXY{0, 0}))
      .Add(TFLEIntXY("size", &K::GetWidth, &K::SetWidth, &K::GetHeight, &K::SetHeight, TIntXY{250, 70}))
      .Add(TFLEReal("minimum", &K::GetMinimum, &K::SetMinimum, 0.0))
      .Add(TFLEReal("maximum", &K::GetMaximum, &K::SetMaximum, 100.0))
      .Add(TFLEReal("step", &K::GetStep, &K::SetStep, 1.0))
      .Add(TFLEBool("vertical", &K::GetVertical, &K::SetVertical, false))
      .Add(TFLEBool("showValues", &K::GetShowValues, &K::SetShowValues, true))
      .Add(TFLEFont("font", &K::GetFont, &K::SetFont, TMXFont{}))
      .Add(TFLEColor("bckGndColor", &K::GetColBckgrnd, &K::SetColBckgrnd, TColor{0x00FFFFFF}))
      .Add(TFLEColor("frameColor", &K::GetColFrame, &K::SetColFrame, TColor{0x00C0C0C0}))
      .Add(TFLEInteger("framewidth", &K::GetFrameWidth, &K::SetFrameWidth, 6));
}

void TMXSlider::EEInit() {
  using K = TMXSlider;
  auto* listing = new TEEListing;
  // The 11 is the MXControlType set in the constructor. The rows added below do not name their
  // listing, so they belong between this call and Finish, in the order in which they are to
  // appear.
  TEEListing::AddListing(listing, 11);
  TEEETitel::Add(QStringLiteral("Schieberegler"));
  TEEELinie::Add();
  TEEEZeichenUAuswahl::Add(QStringLiteral("Name"), QStringLiteral("Zeigen"), &K::GetDenom, &K::SetDenom,
                           &K::GetShowName, &K::SetShowName);
  TEEEAusgangUAuswahl::Add(&K::GetSource, &K::SetSource, &K::GetShowSource, &K::SetShowSource);
  TEEEZeichenfeld::Add(QStringLiteral("Rückmeldung"), &K::GetFeedback, &K::SetFeedback);
  TEEELinie::Add();
  AddPlaceRows<K>();
  TEEELinie::Add();
  TEEERealPaar::Add(QStringLiteral("Bereich"), QStringLiteral("Min"), QStringLiteral("Max"), &K::GetMinimum,
                    &K::SetMinimum, &K::GetMaximum, &K::SetMaximum);
  TEEERealFeld::Add(QStringLiteral("Schrittweite"), &K::GetStep, &K::SetStep);
  TEEEAuswahlFeld::Add(QStringLiteral("Senkrecht"), QStringLiteral("Aktiv"), &K::GetVertical, &K::SetVertical);
  TEEEAuswahlFeld::Add(QStringLiteral("Werte"), QStringLiteral("Zeigen"), &K::GetShowValues, &K::SetShowValues);
  TEEELinie::Add();
  TEEEFont::Add(QStringLiteral("Schriftart"), &K::GetFont, &K::SetFont);
  TEEEFarbe::Add(QStringLiteral("Hintergrundfarbe"), &K::GetColBckgrnd, &K::SetColBckgrnd);
  TEEEFarbe::Add(QStringLiteral("Rahmenfarbe"), &K::GetColFrame, &K::SetColFrame);
  TEEEIntFeld::Add(QStringLiteral("Rahmenbreite"), &K::GetFrameWidth, &K::SetFrameWidth);
  TEEELinie::Add();
  // The text promises the user at most one value every 50 ms while dragging, and shows 12,5 being
  // sent as 12.5. It has to be changed along with DragInterval or the number format.
  TEEEBeschreibung::Add(160, QStringLiteral(
                                 "Sendet den eingestellten Wert als Zahlenwert (\"F\") an den in Signalausgang "
                                 "angegebenen Kanal: beim Ziehen höchstens alle 50 ms, beim Loslassen immer, und bei "
                                 "jedem Schritt mit Pfeil- oder Bildtasten. Ist eine Rückmeldung angegeben, folgt der "
                                 "Regler dem Wert, den das Gerät meldet.\r\nBsp: Ausgang \"#5\" und Wert 12,5 "
                                 "ergeben den Befehl \"#5F12.5;\""));
  TEEELinie::Add();
  listing->Finish();
}
