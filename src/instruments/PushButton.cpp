/*
 * Puts a push button inside a frame and turns its presses into values on the output channel.
 * TPressButton reports mouse down and up through callbacks, and Qt's clicked signal reports the
 * full click; TMXButton listens to all three, and DownUpActive decides which of them send. The
 * press button also paints its own face, on screen and into pictures, through one routine that
 * bounds the memory used for large sizes.
 */
#include "instruments/PushButton.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>
#include <algorithm>

#include "editing/PropertyEditor.h"
#include "instruments/Anim.h"
#include "instruments/DrawHelpers.h"
#include "instruments/Limits.h"
#include "link/Terminal.h"
#include "project/FileLoad.h"
#include "base/DebugTrace.h"

TFLSet* TMXButton::FLSetButton = nullptr;

namespace {
// Styles draw a button's bevel into a cached picture of the button's whole
// size: 400 MB for a button of 10000 x 10000 pixels, on every paint. Beyond
// this side the bevel is drawn at a bounded size and stretched, its edges
// kept, and only the face's text and picture are drawn at full size.
constexpr int kBevelSide = 256;
// The border that paintFace keeps unstretched, at most a third of each side: a button of 300 x 30
// has a bevel of 256 x 30 and an edge of 10.
constexpr int kBevelEdge = 12;
}  // namespace

void TPressButton::paintFace(QPainter& p, const QStyleOptionButton& option) const {
  if (option.rect.width() <= kBevelSide && option.rect.height() <= kBevelSide) {
    style()->drawControl(QStyle::CE_PushButton, &option, &p, this);
    return;
  }
  QStyleOptionButton bevel = option;
  // Each side is bounded on its own, so 1000 x 40 needs a picture of just 256 x 40.
  bevel.rect = QRect(0, 0, std::min(option.rect.width(), kBevelSide), std::min(option.rect.height(), kBevelSide));
  QPixmap small(bevel.rect.size());
  // A new pixmap's content is undefined, and a style may leave corners of the bevel unpainted.
  small.fill(Qt::transparent);
  {
    // The block ends this painter before the pixmap is drawn from.
    QPainter bp(&small);
    style()->drawControl(QStyle::CE_PushButtonBevel, &bevel, &bp, this);
  }
  const int edge = std::min({kBevelEdge, bevel.rect.width() / 3, bevel.rect.height() / 3});
  qDrawBorderPixmap(&p, option.rect, QMargins(edge, edge, edge, edge), small);
  style()->drawControl(QStyle::CE_PushButtonLabel, &option, &p, this);
  // CE_PushButton would draw the focus frame too; bevel and label drawn separately do not, so it
  // is added here.
  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
  }
}

void TPressButton::paintEvent(QPaintEvent* event) {
  // Within the bound Qt's own painting is used; paintFace is needed only for larger buttons.
  if (width() <= kBevelSide && height() <= kBevelSide) return QPushButton::paintEvent(event);
  QStyleOptionButton option;
  initStyleOption(&option);
  QPainter p(this);
  paintFace(p, option);
}

void TPressButton::PaintOn(QPainter& p, const QRect&) const {
  QStyleOptionButton option;
  // initFrom fills in only what all widgets share, so text, icon and the pressed or raised look
  // are added by hand.
  option.initFrom(this);
  option.text = text();
  option.icon = icon();
  option.iconSize = iconSize();
  option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
  // The painter comes from the caller and does not carry this button's font by itself.
  p.setFont(font());
  paintFace(p, option);
}

void TPressButton::mousePressEvent(QMouseEvent* event) {
  if (OnMouseDown) OnMouseDown();
  QPushButton::mousePressEvent(event);
}

void TPressButton::mouseReleaseEvent(QMouseEvent* event) {
  // Called before the base class, which emits clicked: on a click ButtonMouseUp therefore runs
  // before ButtonClick.
  if (OnMouseUp) OnMouseUp();
  QPushButton::mouseReleaseEvent(event);
}

TMXButton::TMXButton(QWidget* owner) : TMXFramedElement(owner, 0x707070) {
  MXControlType = 8;
  Description = "MXButton";
  SourceType = stOutputChannel;
  MXFileLoadSet = FLSetButton;
  Button1 = new TPressButton(QStringLiteral("Start"), this);
  // Reached with the Tab key; a mouse click does not move the focus here.
  Button1->setFocusPolicy(Qt::TabFocus);
  connect(Button1, &QPushButton::clicked, this, [this] { ButtonClick(); });
  Button1->OnMouseDown = [this] { ButtonMouseDown(); };
  Button1->OnMouseUp = [this] { ButtonMouseUp(); };
  resize(100, 50);
  PanelResize();
  HasScreenUpdate = false;
  CreateEditOwner();
}

TMXButton* TMXButton::ElemCreate() { return CreateOnPanel<TMXButton>(); }

void TMXButton::PanelResize() {
  const int fw = FrameWidth;
  // One pixel larger than the inner area on each side, so it overlaps the frame's inner edge: 100
  // x 50 with frame width 6 puts it at 5, 5 with 90 x 40.
  Button1->setGeometry(fw - 1, fw - 1, std::max(width() - 2 * fw + 2, 0), std::max(height() - 2 * fw + 2, 0));
}

void TMXButton::ButtonClick() {
  CmdLn("B1MouseClick");
  // The opposite condition to the one in ButtonMouseDown and ButtonMouseUp, so one click does not
  // send its 1 twice.
  if (!DownUpActive) send(1);
}

void TMXButton::ButtonMouseDown() {
  CmdLn("B1MouseDown");
  if (DownUpActive) send(1);
}

void TMXButton::ButtonMouseUp() {
  CmdLn("B1MouseUp");
  if (DownUpActive) send(0);
}

void TMXButton::send(int v) {
  // The bar starts whether or not the value can be sent. An earlier bar may still be running; Anim
  // then simply points to the new one.
  Anim = new TAnim(this, width(), 6);
  SendOnOutput('F', std::to_string(v));
}

void TMXButton::DenomUpdate() {
  std::string caption;
  if (ShowName) caption = MXCDenom;
  // Name "Pumpe" and source "#5" give "Pumpe =#5", the source alone "=#5". With both off the
  // caption is empty, which also replaces the constructor's "Start".
  if (ShowSource) caption += (ShowName ? " =" : "=") + MXCSource;
  Button1->setText(QString::fromStdString(caption));
}

void TMXButton::SetFont(const TMXFont& f) {
  Font = ClampFont(f);
  // The button's size follows from panel and frame alone, so a new font needs no PanelResize.
  ApplyFont(Button1, Font);
  EditUpdate();
}

void TMXButton::SetShowSource(bool v) {
  ShowSource = v;
  DenomUpdate();
  EditUpdate();
}

void TMXButton::SetShowName(bool v) {
  ShowName = v;
  DenomUpdate();
  EditUpdate();
}

void TMXButton::SetDownUpActive(bool v) {
  DownUpActive = v;
  EditUpdate();
}

// Has to run before the first button is made, whose constructor copies FLSetButton.
void TMXButton::FLInit() {
  using K = TMXButton;
  FLSetButton = TFLSet::Create("MXBUTTON", &K::ElemCreate);
  // Two keys differ from their members: "showDenom" sets ShowName and "doubleNotify" sets
  // DownUpActive.
  FLSetButton->Add(TFLEString("denom", &K::GetDenom, &K::SetDenom, ""))
      .Add(TFLEString("source", &K::GetSource, &K::SetSource, ""))
      .Add(TFLEBool("showDenom", &K::GetShowName, &K::SetShowName, false))
      .Add(TFLEBool("showSource", &K::GetShowSource, &K::SetShowSource, false))
      .Add(TFLEIntXY("position", &K::GetLeft, &K::SetLeft, &K::GetTop, &K::SetTop, TIntXY{0, 0}))
      .Add(TFLEIntXY("size", &K::GetWidth, &K::SetWidth, &K::GetHeight, &K::SetHeight, TIntXY{100, 50}))
      .Add(TFLEBool("doubleNotify", &K::GetDownUpActive, &K::SetDownUpActive, false))
      .Add(TFLEFont("font", &K::GetFont, &K::SetFont, TMXFont{}))
      .Add(TFLEColor("frameColor", &K::GetColFrame, &K::SetColFrame, TColor{0x00C0C0C0}))
      .Add(TFLEInteger("framewidth", &K::GetFrameWidth, &K::SetFrameWidth, 6));
}

void TMXButton::EEInit() {
  using K = TMXButton;
  auto* listing = new TEEListing;
  // 8 is this control's MXControlType. The rows that follow belong to this listing until Finish,
  // in the order of their calls.
  TEEListing::AddListing(listing, 8);
  TEEETitel::Add(QStringLiteral("Taster"));
  TEEELinie::Add();
  TEEEZeichenUAuswahl::Add(QStringLiteral("Name"), QStringLiteral("Zeigen"), &K::GetDenom, &K::SetDenom,
                           &K::GetShowName, &K::SetShowName);
  TEEEAusgangUAuswahl::Add(&K::GetSource, &K::SetSource, &K::GetShowSource, &K::SetShowSource);
  TEEELinie::Add();
  AddPlaceRows<K>();
  TEEELinie::Add();
  TEEEAuswahlFeld::Add(QStringLiteral("Ein-Aus-Signal"), QStringLiteral("Aktiv"), &K::GetDownUpActive,
                       &K::SetDownUpActive);
  TEEELinie::Add();
  TEEEFont::Add(QStringLiteral("Schriftart"), &K::GetFont, &K::SetFont);
  TEEEFarbe::Add(QStringLiteral("Rahmenfarbe"), &K::GetColFrame, &K::SetColFrame);
  TEEEIntFeld::Add(QStringLiteral("Rahmenbreite"), &K::GetFrameWidth, &K::SetFrameWidth);
  TEEELinie::Add();
  TEEEBeschreibung::Add(140, QStringLiteral("Sendet beim Drücken des Tasters den Wert 1 als Zahlenwert (\"F\"). Im "
                                            "Modus \"Ein-Aus-Signal\" wird beim Durchdrücken des Tasters der Wert 1 "
                                            "und beim Loslassen der Wert 0 gesendet.\r\nBsp: Mit Ausgang \"#5\" "
                                            "erzeugt ein Drücken den Befehl \"#5F1;\""));
  TEEELinie::Add();
  listing->Finish();
}
