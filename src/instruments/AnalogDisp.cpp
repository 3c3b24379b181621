/*
 * Turns a formula's numeric result into a needle position on a horizontal scale and lays out the
 * title, scale and value labels around it. ScreenUpdate hands the result to the scale, which
 * stores it and asks for a repaint only when the needle's pixel column changes; XOf maps values to
 * columns for the needle and the limit bands alike. The scale object holds range, divisions, pens
 * and most colours, and the instrument's setters write them there before repainting. Layout runs
 * in one direction: LabelChange fixes the title and label heights, PanelResize divides the height
 * by them, and ScaleChange then places the labels.
 */
#include "instruments/AnalogDisp.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

#include "editing/PropertyEditor.h"
#include "instruments/DrawHelpers.h"
#include "instruments/Limits.h"
#include "instruments/TickRepaint.h"
#include "link/Convert.h"
#include "project/FileLoad.h"

TFLSet* TMXAnalogDisp::FLSetAnalogDisp = nullptr;

namespace {
constexpr size_t kMaxUnitBytes = 10;
constexpr int kMaxPenWidth = 100;

// Rounded half to even; a width that is not finite draws the thinnest line.
int penWidth(double thickness) {
  // Casting a NaN or an infinity to int is undefined, so such widths leave before the clamp.
  // Halves go to the even side: 2.5 gives 2 and 3.5 gives 4.
  if (!std::isfinite(thickness)) return 0;
  return static_cast<int>(std::clamp(std::nearbyint(thickness), 0.0, double(kMaxPenWidth)));
}

}  // namespace

// ---- the scale ----

TAnalogDisp::TAnalogDisp(QWidget* parent) : QWidget(parent) {
  // Not marked opaque although every pixel is painted here: a tick with
  // many instruments repaints it through its panel (TickRepaint).
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The value is stored even when the needle keeps its column. Both columns are computed with the
// current range and width, so a change of those is not noticed here and needs Repaint.
void TAnalogDisp::SetShowValue(double v) {
  if (std::isnan(v)) v = MinValue;
  const int before = NeedleX();
  ShowValue = v;
  const int after = NeedleX();
  if (after == before) return;
  // The old columns must be in the region too, or the needle would stay visible where it was.
  TickRepaint::Update(this, needleColumns(before) | needleColumns(after));
}

QRect TAnalogDisp::needleColumns(int x) const {
  // The needle's pen with its square caps, and a pixel to spare.
  const int half = (penWidth(Thickness) + 2) / 2 + 2;
  return QRect(x - half, 0, 2 * half + 1, height());
}

// On a scale 188 pixels wide the ends are 23 and 164, so 25 of 0..100 gives 23 + 35 = 58. A range
// with MaxValue below MinValue works as well: both differences turn negative and the scale runs
// backwards.
int TAnalogDisp::XOf(double value) const {
  const int posL = PosL();
  const double range = MaxValue - MinValue;
  // An empty range has no inside: the needle stands at the end the value
  // lies beyond, or at the left.
  double fraction = range == 0.0 ? (value > MinValue ? 1.0 : 0.0) : (value - MinValue) / range;
  // MaxValue - MinValue can overflow although both ends are finite, as with -1e308 and 1e308.
  // Halving each term first keeps the differences finite, and 0 then lands in the middle.
  if (std::isinf(range) && std::isfinite(MinValue) && std::isfinite(MaxValue))
    fraction = (value / 2 - MinValue / 2) / (MaxValue / 2 - MinValue / 2);  // ends near the double's limit
  // This must come before the clamp, which passes NaN through to the cast to int.
  if (std::isnan(fraction)) fraction = 0.0;  // a range or value that is not finite
  fraction = std::clamp(fraction, 0.0, 1.0);
  return posL + static_cast<int>(std::nearbyint((PosR() - posL) * fraction));
}

int TAnalogDisp::MainTickX(int i) const {
  const int spacing = std::max(Spacing, 1);
  // Multiplying before dividing keeps rounding errors from adding up, and tick Spacing falls
  // exactly on PosR. With 141 pixels and 4 divisions the offsets are 0, 35, 70, 105 and 141. The
  // product is 64 bits wide so that many divisions cannot overflow it.
  return PosL() + static_cast<int>((int64_t(i) * (PosR() - PosL())) / spacing);
}

void TAnalogDisp::Repaint() { TickRepaint::Update(this); }

void TAnalogDisp::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  PaintOn(p, event->rect());
}

// A vertical line of pen width w with square ends from (x, y1) to (x, y2),
// drawn as the rectangle the pen would cover: a thousand scales repaint
// their needles on every tick, and stroking wide lines costs many times
// more than filling rectangles.
void TAnalogDisp::verticalLine(QPainter& p, const QRect& area, int x, int y1, int y2, int w, const QColor& c) {
  // A pen width of 0 still draws one pixel column.
  w = std::max(w, 1);
  // For w = 3 and x = 58 this covers columns 57 to 59. The caps add w to the height, half of it
  // above y1.
  const QRect line(x - w / 2, y1 - w / 2, w, y2 - y1 + w);
  if (line.intersects(area)) p.fillRect(line, c);
}

// Later steps paint over earlier ones: ground, limit bands, needle, ticks. Every step is confined
// to area or skipped when outside it, which keeps a needle move cheap.
void TAnalogDisp::PaintOn(QPainter& p, const QRect& area) const {
  const int h = height();
  p.fillRect(area, ToQColor(ColBckGrnd, Qt::white));
  if (Limits && Limits->HasLimits()) paintBands(p, area);
  const int mainWidth = penWidth(Thickness);
  const int fineWidth = penWidth(SubThickness);
  const QColor needle = ToQColor(ColZeiger, Qt::red);
  const QColor ticks = ToQColor(ColScale, Qt::black);
  verticalLine(p, area, NeedleX(), 0, h, mainWidth + 2, needle);

  const int spacing = std::max(Spacing, 1);
  const int posL = PosL(), posR = PosR();
  const int dist = posR - posL;
  // Half the widest tick pen plus a pixel: a tick centred just outside the area can still reach
  // into it.
  const int reach = std::max(mainWidth, fineWidth) / 2 + 1;
  for (int i = 0; i < spacing; ++i) {
    const int xi = MainTickX(i);
    const int next = MainTickX(i + 1);
    if (next + reach < area.left() || xi - reach > area.right()) continue;  // nothing of this division to paint
    verticalLine(p, area, xi, 4, h - 4, mainWidth, ticks);
    // The offsets of the first division, repeated in every one.
    int last = xi;
    for (int j = 1; j < SubSpacing; ++j) {
      // The division's width is worked out from the whole distance before it is split. With 141
      // pixels, 4 divisions and 5 subdivisions the offsets are 7, 14, 21 and 28.
      const int xf = xi + static_cast<int>((int64_t(j) * dist) / spacing) / SubSpacing;
      if (xf == last) continue;  // more fine ticks than pixels: each column once
      last = xf;
      verticalLine(p, area, xf, 6, h - 6, fineWidth, ticks);
    }
  }
  // The loop draws the left end of each division, so the scale's right end is still missing.
  verticalLine(p, area, posR, 4, h - 4, mainWidth, ticks);
}

void TAnalogDisp::paintBands(QPainter& p, const QRect& area) const {
  using Z = TMXLimitedElement::TZone;
  const int h = height();
  // A fifth of the height but at least 3 pixels: a height of 28 gives a strip of 5.
  const int strip = std::max(3, h / 5);
  const Z now = Limits->Zone();
  auto band = [&](double from, double to, TColor colour, bool full) {
    // Beyond the scale's ends the band is held at them, as the needle is.
    const int x1 = XOf(from), x2 = XOf(to);
    const QRect r(QPoint(std::min(x1, x2), full ? 0 : h - strip), QPoint(std::max(x1, x2), h - 1));
    // A band wholly beyond one end has both edges held at the same column. It is then one pixel
    // wide and is left out.
    if (r.width() > 1 && r.intersects(area)) p.fillRect(r & area, ToQColor(colour, Qt::red));
  };
  const double lo = Limits->Low(), hi = Limits->High(), bandWidth = Limits->WarnBand;
  if (Limits->LowerOn) {
    // Twice MaxLimit serves as the open outer edge; XOf holds it at the scale's end when it lies
    // beyond.
    band(-TMXLimitedElement::MaxLimit * 2, lo, Limits->ColAlarm, now == Z::BelowLower);
    // The warning band stops at the opposite limit. Both warning bands share one zone, so
    // ShowValue decides which is drawn at full height: with Low 20 and WarnBand 5, a warning at 23
    // fills the band from 20 to 25.
    if (bandWidth > 0)
      band(lo, std::min(lo + bandWidth, hi), Limits->ColWarn, now == Z::Warning && ShowValue <= lo + bandWidth);
  }
  if (Limits->UpperOn) {
    band(hi, TMXLimitedElement::MaxLimit * 2, Limits->ColAlarm, now == Z::AboveUpper);
    if (bandWidth > 0)
      band(std::max(hi - bandWidth, lo), hi, Limits->ColWarn, now == Z::Warning && ShowValue >= hi - bandWidth);
  }
}

// ---- the instrument ----

TMXAnalogDisp::TMXAnalogDisp(QWidget* owner) : TMXLimitedElement(owner, 0xFFFFFF) {
  MXControlType = 1;
  Description = "MXAnalogDisp";
  SourceType = stFormula;
  // Takes the pointer as it is now, so FLInit has to run before the first instrument is made.
  MXFileLoadSet = FLSetAnalogDisp;

  // The scale must exist before PanelResize, the label layout and the property accessors, which
  // all go through Graph.
  Graph = new TAnalogDisp(this);
  Graph->Limits = this;
  resize(200, 40);
  LblName = new TTextLabel(this, Qt::AlignLeft | Qt::AlignVCenter);
  LblName->setGeometry(8, 8, width() - 16, height() - 16);
  LblName->setText(QStringLiteral("name"));
  LblName->hide();

  auto* first = new TTextLabel(this, Qt::AlignLeft | Qt::AlignVCenter);
  first->hide();
  // Label 0 has to be there before any layout: its font sets the size of all value labels, and
  // SpacingChange keeps it while replacing the others.
  MarkLbl.push_back(first);
  MarkQty = 1;

  PanelResize();
  ResultValue.store(0.0);
  ResultIsNumeric.store(true);
  HasScreenUpdate = true;
  CreateEditOwner();
  // Adds the labels for the default divisions. LabelChange follows because it ends in a complete
  // layout.
  SpacingChange();
  LabelChange();
}

TMXAnalogDisp* TMXAnalogDisp::ElemCreate() { return CreateOnPanel<TMXAnalogDisp>(); }

void TMXAnalogDisp::ScreenUpdate() {
  // A result that is not numeric leaves the needle and the zone as they were.
  if (!GetResultIsNumeric()) return;
  const double v = GetResultValue();
  Graph->SetShowValue(v);
  // Without limits the value is still judged while the zone is not Inside, so a zone left from
  // earlier limits is looked at again.
  if (HasLimits() || Zone() != TZone::Inside) judge(v);
}

void TMXAnalogDisp::ValueReset() {
  ResultValue.store(0.0);
  // The reset's 0 is no value of the device: its zone shows, unlogged.
  quiet_ = true;
  ScreenUpdate();
  quiet_ = false;
  rejudge(0.0);
}

// Splits the height inside the frame from top to bottom into title, a gap of 5, scale and value
// labels. A height of 80 with frame 6 and both text heights 16 puts the scale at 27 with 31 pixels
// and MarkTop at 58, and the labels end at 74, where the frame begins.
void TMXAnalogDisp::PanelResize() {
  const int f = FrameWidth;
  const int w = width(), h = height();
  const int inner = std::max(w - 2 * f, 0);
  LblName->setGeometry(f + 6, f + 3, std::max(w - 2 * f - 6, 0), LblNameHeight);
  int available = h - 2 * f;
  int top = f;
  if (LblNameHeight != 0) {
    top = f + LblNameHeight + 5;
    available -= LblNameHeight + 5;
  }
  if (MarkHeight > 0) {
    available -= MarkHeight;
    MarkTop = top + available;  // directly under the scale
  }
  Graph->setGeometry(f, top, inner, std::max(available, 0));  // Qt repaints it if it moved or changed size
  // Needs the new MarkTop, and runs on every resize because the label columns depend on the width.
  ScaleChange();
  MarkTopUpdate();
}

QString TMXAnalogDisp::markText(double value) const {
  bool ok = false;
  const std::string text = GetFromDouble(value, ok);
  // A value that cannot be converted gives an empty label.
  if (!ok) return {};
  return QString::fromStdString(CutDecimal(text, Decimal, false));
}

void TMXAnalogDisp::ScaleChange() {
  // Starting from all hidden, the loop below shows just those that fit.
  for (TTextLabel* label : MarkLbl) label->hide();
  // Hidden labels need no text: turning them on lays them out (SetShowMarks).
  if (!ShowMarks) return;
  const int f = FrameWidth;
  const int inner = width() - 2 * f;
  // The same ends as the scale's PosL and PosR, shifted by the frame because the labels are
  // children of the instrument and not of the scale.
  const int posL = inner / 8 + f;
  const int posR = (inner * 7) / 8 + f;
  const int dist = posR - posL;
  const int spacing = std::max(Graph->Spacing, 1);
  const QFont font = MarkLbl[0]->font();
  const int height = LabelHeight(font);

  auto place = [&](TTextLabel* label, const QString& text, int left, int width) {
    label->setText(text);
    label->setGeometry(left, MarkTop, width, height);
    label->show();
  };

  QString text = markText(Graph->MinValue);
  int lastWidth = LabelWidth(text, font);
  place(MarkLbl[0], text, posL - lastWidth / 2, lastWidth);
  int lastPixPos = posL;
  int lastMark = 0;

  const double interval = (Graph->MaxValue - Graph->MinValue) / spacing;
  double value = Graph->MinValue;
  QString endText;
  int endLeft = 0, endWidth = 0;
  for (int i = 1; i < MarkQty; ++i) {
    value += interval;  // accumulated, as the labels always have been
    // What adding leaves over is no value of the scale: a label reads 0
    // rather than "-1,42E-14", and the right end reads MaxValue.
    double shown = i == MarkQty - 1 ? Graph->MaxValue : value;
    if (std::abs(shown) < std::abs(interval) * 1e-9) shown = 0.0;
    // The same division as in MainTickX, so a label is centred under its tick.
    const int pixPos = static_cast<int>((int64_t(dist) * i) / spacing) + posL;
    text = markText(shown);
    const int labelWidth = LabelWidth(text, font);
    // Remembered even if the label does not fit, for the exchange after the loop.
    if (i == MarkQty - 1) {
      endText = text;
      endLeft = pixPos - labelWidth / 2;
      endWidth = labelWidth;
    }
    // 5 pixels or less to the last label shown: this one stays hidden.
    if ((labelWidth + lastWidth + 10) / 2 >= pixPos - lastPixPos) continue;
    place(MarkLbl[i], text, pixPos - labelWidth / 2, labelWidth);
    lastPixPos = pixPos;
    lastWidth = labelWidth;
    lastMark = i;
  }
  // The right end is labelled rather than the last middle label that fitted.
  if (lastMark != MarkQty - 1 && lastMark != 0) {
    MarkLbl[lastMark]->hide();
    place(MarkLbl[MarkQty - 1], endText, endLeft, endWidth);
  }
}

void TMXAnalogDisp::MarkTopUpdate() {
  for (TTextLabel* label : MarkLbl) label->move(label->x(), MarkTop);
}

// The new labels are hidden and have no text, so a caller must let ScaleChange run afterwards,
// directly or through LabelChange.
void TMXAnalogDisp::SpacingChange() {
  for (size_t i = 1; i < MarkLbl.size(); ++i) delete MarkLbl[i];
  // Drops the pointers just deleted before anything walks the list again.
  MarkLbl.resize(1);
  // Four divisions have five main ticks. ScaleChange indexes MarkLbl up to MarkQty - 1, so list
  // and count must change together.
  MarkQty = std::max(Graph->Spacing, 1) + 1;
  for (int i = 1; i < MarkQty; ++i) {
    auto* label = new TTextLabel(this, Qt::AlignLeft | Qt::AlignVCenter);
    label->move(0, MarkTop);
    label->hide();
    MarkLbl.push_back(label);
  }
}

void TMXAnalogDisp::LabelChange() {
  if (!ShowName && !ShowUnit && !ShowSource) {
    // Height 0 makes PanelResize leave out the title line and its gap.
    LblNameHeight = 0;
    LblName->hide();
  } else {
    std::string title;
    if (ShowName) title = MXCDenom;
    // With all parts on, name U, unit V and source #5 read "U in V =#5".
    if (ShowUnit && !Einheit.empty()) title += " in " + Einheit;
    if (ShowSource) title += " =" + MXCSource;
    LblName->setText(QString::fromStdString(title));
    LblNameHeight = LabelHeight(LblName->font());
    LblName->show();
  }
  MarkHeight = ShowMarks ? LabelHeight(MarkLbl[0]->font()) : 0;
  // Comes last because it reads both heights set above.
  PanelResize();
}

void TMXAnalogDisp::SetSpacing(int32_t v) {
  Graph->Spacing = ClampDivisions(v);
  // The labels must match the new count before ScaleChange walks them.
  SpacingChange();
  ScaleChange();
  Graph->Repaint();
  EditUpdate();
}

void TMXAnalogDisp::SetSubSpacing(int32_t v) {
  // Fine ticks carry no labels, so a repaint is enough.
  Graph->SubSpacing = ClampSubDivisions(v);
  Graph->Repaint();
  EditUpdate();
}

void TMXAnalogDisp::SetThickness(double v) {
  // Kept as given; penWidth rounds and limits it at paint time, so the getter returns the value
  // that was set.
  Graph->Thickness = v;
  Graph->Repaint();
  EditUpdate();
}

void TMXAnalogDisp::SetSubThickness(double v) {
  Graph->SubThickness = v;
  Graph->Repaint();
  EditUpdate();
}

void TMXAnalogDisp::SetMinValue(double v) {
  Graph->MinValue = v;
  // The label texts depend on the range. The full repaint below also moves the needle, since
  // ShowValue itself has not changed.
  ScaleChange();
  Graph->Repaint();
  EditUpdate();
}

void TMXAnalogDisp::SetMaxValue(double v) {
  // Not compared with MinValue: the two are set one after the other and may be equal or reversed
  // in between, which XOf handles.
  Graph->MaxValue = v;
  ScaleChange();
  Graph->Repaint();
  EditUpdate();
}

void TMXAnalogDisp::SetColBckGrnd(TColor c) {
  // The ground around the scale, painted by the instrument itself, hence update() and not
  // Graph->Repaint().
  Background.Brush = c;
  update();
  EditUpdate();
}

void TMXAnalogDisp::SetColScaleBack(TColor c) {
  Graph->ColBckGrnd = c;
  Graph->Repaint();
  EditUpdate();
}

void TMXAnalogDisp::SetColScale(TColor c) {
  Graph->ColScale = c;
  Graph->Repaint();
  EditUpdate();
}

void TMXAnalogDisp::SetColZeiger(TColor c) {
  Graph->ColZeiger = c;
  Graph->Repaint();
  EditUpdate();
}

void TMXAnalogDisp::SetUnit(const std::string& v) {
  // The limit counts bytes, so a unit with characters outside ASCII holds fewer than ten of them.
  Einheit = CutUtf8(v, kMaxUnitBytes);
  LabelChange();
  EditUpdate();
}

void TMXAnalogDisp::SetShowName(bool v) {
  ShowName = v;
  LabelChange();
  EditUpdate();
}

void TMXAnalogDisp::SetShowSource(bool v) {
  ShowSource = v;
  LabelChange();
  EditUpdate();
}

void TMXAnalogDisp::SetShowUnit(bool v) {
  ShowUnit = v;
  LabelChange();
  EditUpdate();
}

void TMXAnalogDisp::SetShowMarks(bool v) {
  ShowMarks = v;
  SpacingChange();
  // Reserves or frees the label line and, through PanelResize, has ScaleChange fill the labels.
  LabelChange();
  EditUpdate();
}

void TMXAnalogDisp::SetDecimal(int32_t v) {
  Decimal = ClampDecimals(v);
  // Reaches ScaleChange through PanelResize, which writes the label texts again with the new
  // number of decimals.
  LabelChange();
  EditUpdate();
}

void TMXAnalogDisp::FLInit() {
  using K = TMXAnalogDisp;
  FLSetAnalogDisp = TFLSet::Create("MXANALOGDISP", &K::ElemCreate);
  // Each key pairs a getter and a setter with a default. The defaults for range, divisions, pens
  // and decimals repeat the initial values in the class, so the two have to be changed together.
  FLSetAnalogDisp->Add(TFLEString("denom", &K::GetDenom, &K::SetDenom, ""))
      .Add(TFLEString("source", &K::GetSource, &K::SetSource, ""))
      .Add(TFLEString("unit", &K::GetUnit, &K::SetUnit, ""))
      .Add(TFLEBool("showName", &K::GetShowName, &K::SetShowName, false))
      .Add(TFLEBool("showSource", &K::GetShowSource, &K::SetShowSource, false))
      .Add(TFLEBool("showUnit", &K::GetShowUnit, &K::SetShowUnit, false))
      .Add(TFLEIntXY("position", &K::GetLeft, &K::SetLeft, &K::GetTop, &K::SetTop, TIntXY{0, 0}))
      .Add(TFLEIntXY("size", &K::GetWidth, &K::SetWidth, &K::GetHeight, &K::SetHeight, TIntXY{200, 40}))
      .Add(TFLEBool("scaleLabeling", &K::GetShowMarks, &K::SetShowMarks, false))
      .Add(TFLEInteger("decimal", &K::GetDecimal, &K::SetDecimal, 2))
      .Add(TFLEReal("minScale", &K::GetMinValue, &K::SetMinValue, 0.0))
      .Add(TFLEReal("maxScale", &K::GetMaxValue, &K::SetMaxValue, 100.0))
      .Add(TFLEInteger("spacing", &K::GetSpacing, &K::SetSpacing, 4))
      .Add(TFLEInteger("subspacing", &K::GetSubSpacing, &K::SetSubSpacing, 5))
      .Add(TFLEReal("thickness", &K::GetThickness, &K::SetThickness, 3.0))
      .Add(TFLEReal("subThickness", &K::GetSubThickness, &K::SetSubThickness, 2.0))
      .Add(TFLEColor("bckGndColor", &K::GetColBckGrnd, &K::SetColBckGrnd, TColor{0x00FFFFFF}))
      .Add(TFLEColor("scaleBckGndColor", &K::GetColScaleBack, &K::SetColScaleBack, TColor{0x00FFFFFF}))
      .Add(TFLEColor("needleColor", &K::GetColZeiger, &K::SetColZeiger, TColor{0x000000FF}))
      .Add(TFLEColor("scaleColor", &K::GetColScale, &K::SetColScale, TColor{0x00000000}))
      .Add(TFLEColor("frameColor", &K::GetColFrame, &K::SetColFrame, TColor{0x00C0C0C0}))
      .Add(TFLEInteger("framewidth", &K::GetFrameWidth, &K::SetFrameWidth, 6));
  AddLimitKeys(*FLSetAnalogDisp);
}

void TMXAnalogDisp::EEInit() {
  using K = TMXAnalogDisp;
  auto* listing = new TEEListing;
  // The rows below do not name the listing, so they stay between this call and Finish.
  TEEListing::AddListing(listing, 1);
  TEEETitel::Add(QStringLiteral("Analoganzeige horizontal"));
  TEEELinie::Add();
  TEEEZeichenUAuswahl::Add(QStringLiteral("Name"), QStringLiteral("Zeigen"), &K::GetDenom, &K::SetDenom,
                           &K::GetShowName, &K::SetShowName);
  TEEEEingangUAuswahl::Add(&K::GetSource, &K::SetSource, &K::GetShowSource, &K::SetShowSource);
  TEEEZeichenUAuswahl::Add(QStringLiteral("Einheit"), QStringLiteral("Zeigen"), &K::GetUnit, &K::SetUnit,
                           &K::GetShowUnit, &K::SetShowUnit);
  TEEELinie::Add();
  TEEEAuswahlFeld::Add(QStringLiteral("Skalenbeschriftung"), QStringLiteral("Zeigen"), &K::GetShowMarks,
                       &K::SetShowMarks);
  TEEEIntFeld::Add(QStringLiteral("Nachkommastellen"), &K::GetDecimal, &K::SetDecimal);
  TEEELinie::Add();
  AddPlaceRows<K>();
  TEEELinie::Add();
  TEEERealPaar::Add(QStringLiteral("Skalenbereich"), QStringLiteral("Min"), QStringLiteral("Max"), &K::GetMinValue,
                    &K::SetMinValue, &K::GetMaxValue, &K::SetMaxValue);
  TEEELinie::Add();
  TEEEIntDoppel::Add(QStringLiteral("Teilung"), QStringLiteral("Feinteilung"), &K::GetSpacing, &K::SetSpacing,
                     &K::GetSubSpacing, &K::SetSubSpacing);
  TEEERealDoppel::Add(QStringLiteral("Skalenstärke"), QStringLiteral("Fein"), &K::GetThickness, &K::SetThickness,
                      &K::GetSubThickness, &K::SetSubThickness);
  TEEELinie::Add();
  TEEEFarbe::Add(QStringLiteral("Zeigerfarbe"), &K::GetColZeiger, &K::SetColZeiger);
  TEEEFarbe::Add(QStringLiteral("Skalenfarbe"), &K::GetColScale, &K::SetColScale);
  TEEEFarbe::Add(QStringLiteral("Hintergrundfarbe"), &K::GetColBckGrnd, &K::SetColBckGrnd);
  TEEEFarbe::Add(QStringLiteral("Skalenhintergrund"), &K::GetColScaleBack, &K::SetColScaleBack);
  TEEEFarbe::Add(QStringLiteral("Rahmenfarbe"), &K::GetColFrame, &K::SetColFrame);
  TEEEIntFeld::Add(QStringLiteral("Rahmenbreite"), &K::GetFrameWidth, &K::SetFrameWidth);
  TEEELinie::Add();
  AddLimitRows();
  TEEELinie::Add();
  TEEEBeschreibung::Add(140, QStringLiteral("Zeigt Zahlenwert, der sich aus der in Eingang definierten "
                                            "Berechnungsvorschrift bestimmt, auf einer Analogskala an. "
                                            "Eingangswerte müssen als Zahlenwert (\"F\") formatiert sein \r\n"
                                            "Bsp: Eingang \"#5\" führt mit Befehl \"#5F12;\" zur Darstellung des "
                                            "Wertes \"12\" auf der Skala."));
  TEEELinie::Add();
  listing->Finish();
}
