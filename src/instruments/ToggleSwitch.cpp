/*
 * Shows an on/off switch and sends 1 or 0 when it is clicked or the space bar is pressed. The face
 * only draws and reports clicks through OnClick; Toggle then sends the number and decides the new
 * state. Without a feedback channel the state changes as soon as the sending succeeds; with one,
 * the request stays pending until the reported value agrees or a timeout passes. showState settles
 * this and hands look and caption to the face, so changes of state have to end there.
 */
#include "instruments/ToggleSwitch.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include "editing/PropertyEditor.h"
#include "instruments/Limits.h"
#include "instruments/TickRepaint.h"
#include "project/FileLoad.h"

// Null until FLInit has run. The constructor copies this pointer, so FLInit has to come before the
// first switch is made.
TFLSet* TMXSwitch::FLSetSwitch = nullptr;

namespace {
// Counted in bytes, not letters: an umlaut takes two in UTF-8.
constexpr size_t kMaxCaptionBytes = 32;
}  // namespace

TSwitchFace::TSwitchFace(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Every pixel is painted here, yet not marked opaque: a tick with many
  // instruments repaints the face through its panel (TickRepaint).
  setCursor(Qt::PointingHandCursor);
  Caption = new TTextLabel(this, Qt::AlignLeft | Qt::AlignVCenter);
  // Clicks on the caption pass through to the face, so the whole face works as the button.
  Caption->setAttribute(Qt::WA_TransparentForMouseEvents);
  Caption->setElideMode(Qt::ElideRight);
  Caption->setBackground(Ground);
}

// The height is kept between 4 and 40 pixels, and the width is twice that, but at most half the
// face to leave room for the caption. A face of 130 by 40 gives a track of 65 by 36.
QRect TSwitchFace::trackRect() const {
  const int h = std::max(std::min(height() - 4, 40), 4);
  const int w = std::min(2 * h, std::max(width() / 2, 8));
  return QRect(2, (height() - h) / 2, w, h);
}

// The track at the left, the caption beside it. Pending: the knob stands in
// the middle on an amber track. Each look is drawn once per size and
// background, then copied.
void TSwitchFace::PaintOn(QPainter& p, const QRect&) const {
  const QRect track = trackRect();
  const int index = static_cast<int>(look_);
  // The ground counts as well as the size, because it fills the corners and blends into the
  // smoothed edges of each picture.
  if (pictureSize_ != track.size() || pictureGround_ != Ground) {
    for (QPixmap& picture : pictures_) picture = QPixmap();
    pictureSize_ = track.size();
    pictureGround_ = Ground;
  }
  QPixmap& picture = pictures_[index];
  if (picture.isNull()) {
    picture = QPixmap(track.size());
    picture.fill(Ground);
    QPainter d(&picture);
    d.setRenderHint(QPainter::Antialiasing);
    const QColor colour = look_ == Look::On ? QColor(0x2E, 0xA0, 0x43)
                          : look_ == Look::Pending ? QColor(0xE8, 0xA3, 0x17)
                                                   : QColor(0xA0, 0xA0, 0xA0);
    const QRectF area(0, 0, track.width(), track.height());
    const double h = area.height();
    d.setPen(Qt::NoPen);
    d.setBrush(colour);
    d.drawRoundedRect(area, h / 2.0, h / 2.0);
    // Two pixels stay free around the knob. In a track of 65 by 36 it measures 32 and stands at 2
    // for off, 16.5 for pending and 31 for on.
    const double knob = h - 4;
    const double left = look_ == Look::On ? area.right() - 2 - knob
                        : look_ == Look::Pending ? area.center().x() - knob / 2
                                                 : 2;
    d.setBrush(Qt::white);
    d.drawEllipse(QRectF(left, 2, knob, knob));
  }
  p.fillRect(rect(), Ground);
  p.drawPixmap(track.topLeft(), picture);
  if (hasFocus()) {
    p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // The ring lies just outside the track, within the margin of two pixels that SetLook adds to
    // its repaint area.
    p.drawRect(track.adjusted(-2, -2, 1, 1));
  }
}

void TSwitchFace::SetLook(Look look, const QString& caption) {
  // Done before the early return, since a caption can change while the look stays the same.
  if (caption != Caption->text()) Caption->setText(caption);
  if (look == look_) return;
  look_ = look;
  // A tick's own repaint takes the track with its focus ring alone. Qt
  // takes the whole face, not the track alone: the repaint areas of
  // switches side by side then lie in one band with their captions', which
  // Qt joins at no cost; bands of differing heights make joining hundreds
  // of them quadratic.
  if (!TickRepaint::Note(this, trackRect().adjusted(-2, -2, 2, 2))) update();
}

void TSwitchFace::SetGround(const QColor& ground) {
  Ground = ground;
  Caption->setBackground(ground);
  // The stored pictures need no clearing here: the next paint sees that the ground differs and
  // drops them.
  TickRepaint::Update(this);
}

void TSwitchFace::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QRect track = trackRect();
  // On a very narrow face the caption's width becomes zero, not negative.
  Caption->setGeometry(track.right() + 8, 0, std::max(width() - track.right() - 10, 0), height());
}

void TSwitchFace::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  PaintOn(p, event->rect());
}

// Taken, so that the release comes here too.
void TSwitchFace::mousePressEvent(QMouseEvent* event) { event->accept(); }

void TSwitchFace::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the face calls the click off.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick();
  QWidget::mouseReleaseEvent(event);
}

void TSwitchFace::keyPressEvent(QKeyEvent* event) {
  // Repeats from a key held down do not toggle again.
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    if (OnClick) OnClick();
    return;
  }
  QWidget::keyPressEvent(event);
}

TMXSwitch::TMXSwitch(QWidget* owner) : TMXControl(owner, 0xFFFFFF, true) {
  MXControlType = 13;
  Description = "MXSwitch";
  MXFileLoadSet = FLSetSwitch;
  // Made before showState and PanelResize are called, as both use it.
  Face = new TSwitchFace(this);
  Face->OnClick = [this] { Toggle(); };
  resize(140, 50);
  showState();
  PanelResize();
  CreateEditOwner();
}

TMXSwitch* TMXSwitch::ElemCreate() { return CreateOnPanel<TMXSwitch>(); }

void TMXSwitch::PanelResize() {
  const QRect in = innerArea().adjusted(2, 1, -2, -1);
  Face->setGeometry(in);
}

void TMXSwitch::Toggle() {
  double reported = 0;
  // With feedback the reported state is the starting point, and a value not yet received counts as
  // off.
  const bool on = HasFeedback() ? (FeedbackValue(reported) && reported != 0) : State;
  // While a request is pending, a click reverses the request, not the reported state: with off
  // reported and on requested, the second click asks for off.
  const bool target = Pending ? !Requested : !on;
  if (!SendNumber(target ? 1 : 0, 0)) return;  // nothing went out: the switch stays
  if (HasFeedback()) {
    Pending = true;
    Requested = target;
    // Each new request starts the waiting time again.
    pendingSince_ = Now();
  } else {
    State = target;
  }
  showState();
}

void TMXSwitch::ScreenUpdate() { showState(); }

// Drops a pending request but leaves a state kept without feedback as it is.
void TMXSwitch::ValueReset() {
  Pending = false;
  showState();
}

void TMXSwitch::showState() {
  double reported = 0;
  if (HasFeedback()) {
    State = FeedbackValue(reported) && reported != 0;
    // A value must really have arrived. Without the second test a request for off would count as
    // confirmed while nothing is reported, because State is then false as well.
    if (Pending && (State == Requested && FeedbackValue(reported))) Pending = false;
    // When the time is up, the switch goes back to showing what is reported.
    if (Pending && Now() - pendingSince_ >= PendingTimeout) Pending = false;
  } else {
    Pending = false;
  }
  // A pending switch carries the caption of the requested state, with dots added.
  const bool on = Pending ? Requested : State;
  QString caption = QString::fromStdString(on ? OnCaption : OffCaption);
  if (Pending) caption += QStringLiteral(" …");
  Face->SetLook(Pending ? TSwitchFace::Look::Pending : on ? TSwitchFace::Look::On : TSwitchFace::Look::Off, caption);
}

void TMXSwitch::SetOnCaption(const std::string& v) {
  OnCaption = CutUtf8(v, kMaxCaptionBytes);
  showState();
  EditUpdate();
}

void TMXSwitch::SetOffCaption(const std::string& v) {
  OffCaption = CutUtf8(v, kMaxCaptionBytes);
  showState();
  EditUpdate();
}

void TMXSwitch::applyGround(const QColor& ground) { Face->SetGround(ground); }

void TMXSwitch::applyFont() {
  ApplyFont(Face->Caption, Font);
  TickRepaint::Update(Face);
}

// Ties each name in the project file to a getter, a setter and a default. Renaming one would break
// the link to files already saved. The default size matches the one set in the constructor.
void TMXSwitch::FLInit() {
  using K = TMXSwitch;
  FLSetSwitch = TFLSet::Create("MXSWITCH", &K::ElemCreate);
  FLSetSwitch->Add(TFLEString("denom", &K::GetDenom, &K::SetDenom, ""))
      .Add(TFLEString("source", &K::GetSource, &K::SetSource, ""))
      .Add(TFLEString("feedback", &K::GetFeedback, &K::SetFeedback, ""))
      .Add(TFLEBool("showName", &K::GetShowName, &K::SetShowName, false))
      .Add(TFLEBool("showSource", &K::GetShowSource, &K::SetShowSource, false))
      .Add(TFLEIntXY("position", &K::GetLeft, &K::SetLeft, &K::GetTop, &K::SetTop, TIntXY{0, 0}))
      .Add(TFLEIntXY("size", &K::GetWidth, &K::SetWidth, &K::GetHeight, &K::SetHeight, TIntXY{140, 50}))
      .Add(TFLEString("onCaption", &K::GetOnCaption, &K::SetOnCaption, "Ein"))
      .Add(TFLEString("offCaption", &K::GetOffCaption, &K::SetOffCaption, "Aus"))
      .Add(TFLEFont("font", &K::GetFont, &K::SetFont, TMXFont{}))
      .Add(TFLEColor("bckGndColor", &K::GetColBckgrnd, &K::SetColBckgrnd, TColor{0x00FFFFFF}))
      .Add(TFLEColor("frameColor", &K::GetColFrame, &K::SetColFrame, TColor{0x00C0C0C0}))
      .Add(TFLEInteger("framewidth", &K::GetFrameWidth, &K::SetFrameWidth, 6));
}

void TMXSwitch::EEInit() {
  using K = TMXSwitch;
  auto* listing = new TEEListing;
  // The same number as MXControlType in the constructor; the two must agree. The Add calls below
  // name no listing, so this call has to come before them and Finish after them. Their order is
  // the order of the rows.
  TEEListing::AddListing(listing, 13);
  TEEETitel::Add(QStringLiteral("Schalter"));
  TEEELinie::Add();
  TEEEZeichenUAuswahl::Add(QStringLiteral("Name"), QStringLiteral("Zeigen"), &K::GetDenom, &K::SetDenom,
                           &K::GetShowName, &K::SetShowName);
  TEEEAusgangUAuswahl::Add(&K::GetSource, &K::SetSource, &K::GetShowSource, &K::SetShowSource);
  TEEEZeichenfeld::Add(QStringLiteral("Rückmeldung"), &K::GetFeedback, &K::SetFeedback);
  TEEELinie::Add();
  AddPlaceRows<K>();
  TEEELinie::Add();
  TEEEZeichenfeld::Add(QStringLiteral("Beschriftung Ein"), &K::GetOnCaption, &K::SetOnCaption);
  TEEEZeichenfeld::Add(QStringLiteral("Beschriftung Aus"), &K::GetOffCaption, &K::SetOffCaption);
  TEEELinie::Add();
  TEEEFont::Add(QStringLiteral("Schriftart"), &K::GetFont, &K::SetFont);
  TEEEFarbe::Add(QStringLiteral("Hintergrundfarbe"), &K::GetColBckgrnd, &K::SetColBckgrnd);
  TEEEFarbe::Add(QStringLiteral("Rahmenfarbe"), &K::GetColFrame, &K::SetColFrame);
  TEEEIntFeld::Add(QStringLiteral("Rahmenbreite"), &K::GetFrameWidth, &K::SetFrameWidth);
  TEEELinie::Add();
  TEEEBeschreibung::Add(160, QStringLiteral(
                                 "Sendet beim Anklicken den Wert 1 (Ein) oder 0 (Aus) als Zahlenwert (\"F\") an den in "
                                 "Signalausgang angegebenen Kanal. Ist eine Rückmeldung angegeben, zeigt der Schalter "
                                 "den vom Gerät gemeldeten Zustand (ungleich 0: Ein) und bis zu dessen Eintreffen den "
                                 "angeforderten Zustand als ausstehend.\r\nBsp: Ausgang \"#5\" erzeugt beim Einschalten "
                                 "den Befehl \"#5F1;\""));
  TEEELinie::Add();
  listing->Finish();
}
