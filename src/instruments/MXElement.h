#pragma once
// The widget side of every instrument: a panel on the run sheet that carries
// the instrument's child controls, its position and size operations, and its
// edit-mode picture. The engine side (source, compiled form, results) is
// TMXElementBase.

#include <QFont>
#include <QFrame>
#include <functional>

#include "instruments/MXElementBase.h"
#include "instruments/TickRepaint.h"
#include "project/FontValue.h"

class QLabel;
class TEditComp;

class TMXElement : public QFrame, public TMXElementBase {
  Q_OBJECT
 public:
  explicit TMXElement(QWidget* owner);
  ~TMXElement() override;

  void GetLeft(int32_t& v) const { v = x(); }
  void GetTop(int32_t& v) const { v = y(); }
  void GetWidth(int32_t& v) const { v = width(); }
  void GetHeight(int32_t& v) const { v = height(); }
  void SetLeft(int32_t v);
  void SetTop(int32_t v);
  void SetWidth(int32_t v);
  void SetHeight(int32_t v);

  void SetShown(bool shown) override { setVisible(shown); }
  void ShowCompileState(bool runMode) override;
  void ShowCutOff(bool cutOff, const std::string& why) override;
  // The veil of a cut-off input is shown.
  bool ShowsCutOff() const;
  void RefreshEditPicture() override;

  // Lays the child controls out from the current size.
  virtual void PanelResize() {}
  // Whether a tick that changes many instruments may repaint this one
  // through its panel (TickRepaint); charts repaint on their own.
  virtual bool RepaintsWithPanel() const { return true; }
  // Whether every repaint the kind's screen update asks for goes through
  // TickRepaint::Update (or Note): a tick that holds the instrument then
  // repaints only those parts; otherwise all of it.
  virtual bool ReportsTickChange() const { return false; }
  // Held by the tick now, and the parts its widgets asked to repaint since
  // the tick began.
  bool TickHeld = false;
  TTickParts TickChange;

  // The picture that stands for the instrument in edit mode; owned. Null
  // where no edit surface exists.
  TEditComp* EditOwner = nullptr;
  // The red ring over an instrument whose source did not compile; made
  // when first needed.
  QWidget* ErrorMarker = nullptr;
  // The veil over an instrument whose ports were all lost; made when first
  // needed.
  QWidget* CutOffMarker = nullptr;

  // Where new instruments are placed: the run sheet's scroll box (set at
  // start-up; tests set their own).
  static QWidget* ElementParent;
  // Called before an instrument is destroyed, so that nothing (the property
  // editor) keeps a reference to it.
  static std::function<void(TMXElement*)> OnDestroying;

 protected:
  // The kind's constructor ends with this: the edit picture, once the
  // instrument's controls exist.
  void CreateEditOwner();
  // A sender's instruction "#<output channel><type><payload>;" through the
  // link. Nothing goes out while the link is down or when the output did
  // not compile; the latter is said in the trace.
  void SendOnOutput(char type, const std::string& payload);
  // The red ring and its reason (escaped: sources are the user's text), or
  // neither.
  void MarkError(bool failed, const QString& text);
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  void geometryEdited();
  // The ground (the palette's window colour) is painted before the kind's
  // own picture, unless the kind paints every pixel itself. Painted here
  // rather than by Qt's background fill, which would make the instrument
  // opaque to Qt and keep its panel from repainting it (TickRepaint).
  bool PaintsGround = true;
};

// Takes an instrument out of every list (under the decoder lock) before its
// widgets go, then deletes it.
void DestroyElement(TMXElement* element);

// Every instrument, the last made first; elements attached to an owner go
// with it. `destroy` defaults to DestroyElement.
void DestroyAllElements(const std::function<void(TMXElementBase*)>& destroy = {});

// A new instrument of kind K on the run sheet's instrument area, shown: what
// every kind's ElemCreate does.
template <class K>
K* CreateOnPanel() {
  auto* element = new K(TMXElement::ElementParent);
  element->show();
  return element;
}

// The engine's font value on a widget: family "default" and size 0 stand for
// the application's font.
QFont ToQFont(const TMXFont& f);
// Sets a label's font and text colour from a font value.
void ApplyFont(QWidget* label, const TMXFont& f);
