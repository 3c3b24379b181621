/*
 * Gives the sending controls their caption, their optional feedback element and their way out to
 * the device. A gesture goes through SendNumber, which turns the value into text with
 * FormatSendNumber, asks CanSend and only then calls SendOnOutput. The way back runs through a
 * hidden element whose result FeedbackValue reads. Setters that affect the caption go through
 * DenomUpdate, which lays it out again before the kind arranges its own parts.
 */
#include "instruments/Control.h"

#include <QApplication>
#include <QElapsedTimer>
#include <charconv>
#include <cmath>

#include "Parser/Calculate.h"
#include "instruments/Limits.h"
#include "link/Terminal.h"

std::string FormatSendNumber(double value, int decimals) {
  if (!std::isfinite(value)) return {};
  decimals = std::clamp(decimals, 0, 15);
  // The largest double has 309 digits before the point; with sign, point and 15 places that makes
  // 326 characters, so 400 hold any finite value.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return {};
  std::string s(buf, r.ptr);
  // Zeros are cut only behind a point: "12.50" becomes "12.5" and "3.00" becomes "3", while "100"
  // with no decimals keeps its zeros.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A value that rounds to zero is "0", not "-0".
  if (s == "-0") s = "0";
  return s;
}

std::function<int64_t()> TMXControl::Clock = [] {
  // Started by the first call, so a reading means something only as a difference from another.
  static QElapsedTimer clock = [] {
    QElapsedTimer c;
    c.start();
    return c;
  }();
  return static_cast<int64_t>(clock.elapsed());
};

TMXControl::TMXControl(QWidget* owner, TColor fill, bool withFeedback) : TMXFramedElement(owner, fill) {
  SourceType = stOutputChannel;
  HasScreenUpdate = withFeedback;  // to follow the feedback
  Caption = new TTextLabel(this, Qt::AlignLeft | Qt::AlignVCenter);
  Caption->setBackground(ToQColor(fill));
  Caption->hide();
  if (!withFeedback) return;
  // Never seen and never saved as a block of its own: the control saves
  // the formula, and new-project and show-hidden pass over it.
  auto* e = new TMXElement(this);
  e->IsAttached = true;
  e->HasScreenUpdate = false;
  e->SourceType = stFormula;
  e->Description = "MXFeedback";
  e->setGeometry(0, 0, 0, 0);
  e->hide();
  Feedback = e;
}

TMXControl::~TMXControl() {
  if (Feedback) DestroyElement(Feedback);
  Feedback = nullptr;
}

void TMXControl::GetFeedback(std::string& v) const {
  if (Feedback)
    Feedback->GetSource(v);
  else
    v.clear();
}

QRect TMXControl::innerArea() const {
  const int fw = FrameWidth;
  // isHidden tells whether the caption itself was hidden; isVisible would also be false while the
  // window is not yet shown, and the area would come out too tall.
  const int top = Caption->isHidden() ? fw : fw + Caption->height() + 2;
  return QRect(fw, top, std::max(width() - 2 * fw, 0), std::max(height() - top - fw, 0));
}

void TMXControl::DenomUpdate() {
  std::string text;
  if (ShowName && !MXCDenom.empty()) text = MXCDenom + " ";
  if (ShowSource && !MXCSource.empty()) text += "=> " + MXCSource;
  Caption->setText(QString::fromStdString(text));
  Caption->setVisible(!text.empty());
  const int fw = FrameWidth;
  Caption->setGeometry(fw + 4, fw + 1, std::max(width() - 2 * fw - 8, 0), LabelHeight(Caption->font()));
  // Comes last because innerArea depends on the caption's visibility and height, both settled
  // above.
  PanelResize();
}

// A feedback formula that did not compile shows as the output's would:
// the red ring and the reason.
void TMXControl::ShowCompileState(bool runMode) {
  // An error in the output formula goes first: the feedback is blamed only when the output itself
  // compiled.
  const bool feedbackFailed = runMode && CompileOK && HasFeedback() && !Feedback->CompileOK;
  if (!feedbackFailed) {
    TMXElement::ShowCompileState(runMode);
    return;
  }
  MarkError(true, QStringLiteral("Fehler in der Rückmeldung \"") + QString::fromStdString(Feedback->MXCSource) +
                      QStringLiteral("\", ") + QString::fromStdString(CompileErrorText(*Feedback)));
}

void TMXControl::SetFeedback(const std::string& v) {
  if (!Feedback) return;
  Feedback->SetSource(v);  // cut to 255 bytes there
  EditUpdate();
}

void TMXControl::SetShowSource(bool v) {
  ShowSource = v;
  DenomUpdate();
  EditUpdate();
}

void TMXControl::SetShowName(bool v) {
  ShowName = v;
  DenomUpdate();
  EditUpdate();
}

void TMXControl::SetColBckgrnd(TColor c) {
  Background.Brush = c;
  const QColor ground = ToQColor(c, palette().color(QPalette::Window));
  Caption->setBackground(ground);
  applyGround(ground);
  update();
  EditUpdate();
}

void TMXControl::SetFont(const TMXFont& f) {
  Font = ClampFont(f);
  ApplyFont(Caption, Font);
  applyFont();
  // The caption's height is measured from its font, so this has to follow ApplyFont.
  DenomUpdate();
  EditUpdate();
}

bool TMXControl::FeedbackValue(double& v) const {
  if (!HasFeedback() || !Feedback->CompileOK || !Feedback->GetResultIsNumeric()) return false;
  // v is overwritten even when the result is not finite, so callers must go by the return value.
  v = Feedback->GetResultValue();
  return std::isfinite(v);
}

bool TMXControl::CanSend() const {
  return CompileOK && ChannelDependencies.Count() > 0 && ::Terminal && ::Terminal->Connected;
}

bool TMXControl::SendNumber(double value, int decimals) {
  const std::string text = FormatSendNumber(value, decimals);
  if (text.empty() || !CanSend()) return false;
  SendOnOutput('F', text);
  return true;
}
