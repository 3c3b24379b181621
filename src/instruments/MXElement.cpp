#include "instruments/MXElement.h"

#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

#include "editing/EditPanel.h"
#include "Parser/Calculate.h"
#include "instruments/DrawHelpers.h"
#include "instruments/Limits.h"
#include "instruments/TickRepaint.h"
#include "link/Terminal.h"
#include "base/DebugTrace.h"

QWidget* TMXElement::ElementParent = nullptr;

namespace {
// A 2-pixel red ring over the whole instrument; clicks go through it.
class TErrorMarker : public QWidget, public TSelfPainting {
 public:
  explicit TErrorMarker(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

  void PaintOn(QPainter& p, const QRect&) const override {
    const QColor red(0xD0, 0x20, 0x20);
    p.fillRect(0, 0, width(), 2, red);
    p.fillRect(0, height() - 2, width(), 2, red);
    p.fillRect(0, 0, 2, height(), red);
    p.fillRect(width() - 2, 0, 2, height(), red);
  }
  bool PaintsAsShown() const override { return true; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    PaintOn(p, event->rect());
  }
};

// A pale veil with a dashed grey edge over an instrument whose port was
// lost: its value is the last that came, not a live one. A veil of its own
// rather than a graphics effect, which left stale patches of a chart's
// view behind as the chart kept drawing.
class TCutOffMarker : public QWidget, public TSelfPainting {
 public:
  explicit TCutOffMarker(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

  void PaintOn(QPainter& p, const QRect&) const override {
    p.fillRect(rect(), QColor(0xE0, 0xE0, 0xE0, 0x9C));
    QPen pen(QColor(0x70, 0x70, 0x70), 2, Qt::DashLine);
    p.setPen(pen);
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
  bool PaintsAsShown() const override { return true; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    PaintOn(p, event->rect());
  }
};
}  // namespace
std::function<void(TMXElement*)> TMXElement::OnDestroying;

namespace {
// The engine's tick reaches the widgets' repaint through these.
const bool tickHooked = [] {
  TMXElementBase::OnTickBegin = &TickRepaint::Begin;
  TMXElementBase::OnTickEnd = &TickRepaint::End;
  return true;
}();
}  // namespace

TMXElement::TMXElement(QWidget* owner) : QFrame(owner) {
  setFrameShape(QFrame::NoFrame);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ToQColor(0x008000));
  setPalette(pal);
  setGeometry(0, 0, 0, 0);
}

TMXElement::~TMXElement() {
  Detach();
  delete EditOwner;
}

void TMXElement::CreateEditOwner() {
  if (EditPanel && !EditOwner && !IsAttached) EditOwner = new TEditComp(EditPanel, this);
}

void TMXElement::SendOnOutput(char type, const std::string& payload) {
  if (!CompileOK || ChannelDependencies.Count() == 0) {
    CmdLn("nothing sent, output does not compile: ", MXCSource);
    return;
  }
  if (!::Terminal || !::Terminal->Connected) return;
  std::string instruction = "#";
  instruction += std::to_string(ChannelDependencies.Value[0]);
  instruction += type;
  instruction += payload;
  instruction += ';';
  ::Terminal->Transmitter(instruction);
}

void TMXElement::geometryEdited() {
  EditUpdate();
  if (EditPanel) EditPanel->UpdateMarkRect();
}

void TMXElement::SetLeft(int32_t v) {
  move(ClampPosition(v), y());
  geometryEdited();
}
void TMXElement::SetTop(int32_t v) {
  move(x(), ClampPosition(v));
  geometryEdited();
}
// A hidden widget gets its resize event only when shown: lay out at once.
void TMXElement::SetWidth(int32_t v) {
  resize(ClampInstrumentSize(v), height());
  PanelResize();
  geometryEdited();
}
void TMXElement::SetHeight(int32_t v) {
  resize(width(), ClampInstrumentSize(v));
  PanelResize();
  geometryEdited();
}

void TMXElement::RefreshEditPicture() {
  if (EditOwner) EditOwner->BmpUpdate();
}

bool TMXElement::event(QEvent* event) {
  if (event->type() == QEvent::Paint && PaintsGround) {
    QPainter p(this);
    p.fillRect(static_cast<QPaintEvent*>(event)->rect(), palette().brush(backgroundRole()));
  }
  return QFrame::event(event);
}

void TMXElement::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  PanelResize();
  if (ErrorMarker) ErrorMarker->setGeometry(rect());
  if (CutOffMarker) CutOffMarker->setGeometry(rect());
}

// The reason shows as the instrument's tooltip, escaped: the source is the
// user's text, never markup.
void TMXElement::ShowCompileState(bool runMode) {
  const bool failed = runMode && !CompileOK && !CompileError.empty();
  MarkError(failed, failed ? QStringLiteral("Fehler im Eingang \"") + QString::fromStdString(MXCSource) +
                                 QStringLiteral("\", ") + QString::fromStdString(CompileErrorText(*this))
                           : QString());
}

void TMXElement::MarkError(bool failed, const QString& text) {
  if (failed && !ErrorMarker) ErrorMarker = new TErrorMarker(this);
  if (ErrorMarker) {
    ErrorMarker->setGeometry(rect());
    ErrorMarker->setVisible(failed);
    if (failed) ErrorMarker->raise();
  }
  if (!failed) {
    setToolTip(QString());
    return;
  }
  setToolTip(QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>"));
}

void TMXElement::ShowCutOff(bool cutOff, const std::string& why) {
  if (cutOff && !CutOffMarker) CutOffMarker = new TCutOffMarker(this);
  if (CutOffMarker) {
    CutOffMarker->setGeometry(rect());
    CutOffMarker->setVisible(cutOff);
    if (cutOff) CutOffMarker->raise();
  }
  // The compile error's tooltip goes first: that instrument shows nothing anyway.
  if (ErrorMarker && ErrorMarker->isVisible()) return;
  if (!cutOff) {
    setToolTip(QString());
    return;
  }
  setToolTip(QStringLiteral("<p style='white-space:pre'>") +
             (QStringLiteral("Keine neuen Werte: ") + QString::fromStdString(why)).toHtmlEscaped() +
             QStringLiteral("</p>"));
}

bool TMXElement::ShowsCutOff() const { return CutOffMarker && !CutOffMarker->isHidden(); }

void DestroyElement(TMXElement* element) {
  if (!element) return;
  if (TMXElement::OnDestroying) TMXElement::OnDestroying(element);
  DestroyElement(static_cast<TMXElementBase*>(element));
}

void DestroyAllElements(const std::function<void(TMXElementBase*)>& destroy) {
  const std::vector<TMXElementBase*> elements = TMXElementBase::MXElementList.Items;
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    TMXElementBase* element = *it;
    // An owner destroyed before may have taken this one with it.
    if (!TMXElementBase::MXElementList.Contains(element) || element->IsAttached) continue;
    if (destroy)
      destroy(element);
    else if (auto* widget = dynamic_cast<TMXElement*>(element))
      DestroyElement(widget);
    else
      DestroyElement(element);
  }
}

QFont ToQFont(const TMXFont& value) {
  const TMXFont f = ClampFont(value);  // setters clamp already; a font never reaches Qt unchecked
  QFont font = QApplication::font();
  if (!f.Name.empty() && f.Name != "default") font.setFamily(QString::fromStdString(f.Name));
  if (f.Size > 0) font.setPointSize(f.Size);
  font.setBold(f.Bold);
  font.setItalic(f.Italic);
  font.setStrikeOut(f.StrikeOut);
  font.setUnderline(f.Underline);
  return font;
}

void ApplyFont(QWidget* label, const TMXFont& f) {
  label->setFont(ToQFont(f));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, ToQColor(f.Color, QApplication::palette().color(QPalette::WindowText)));
  label->setPalette(pal);
}
