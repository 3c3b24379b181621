#pragma once
// The remote label: shows the text the device sends on one channel
// ("#5SEins;" shows "Eins"), as plain text, centred and wrapped at word
// boundaries; "leer" until the first text arrives. The text reaches the
// label at the screen tick; the decoding thread only stores it.

#include "instruments/FramedElement.h"
#include "instruments/TextLabel.h"

class TFLSet;

class TMXRemoteLabel : public TMXFramedElement {
  Q_OBJECT
 public:
  static inline const std::string Empty = "leer";

  explicit TMXRemoteLabel(QWidget* owner);

  static TMXRemoteLabel* ElemCreate();
  static void FLInit();
  static void EEInit();
  static TFLSet* FLSetRemoteLabel;

  void ScreenUpdate() override;
  bool ReportsTickChange() const override { return true; }
  void ValueReset() override;
  void DenomUpdate() override {}  // the name is not shown on the instrument
  void PanelResize() override;

  void GetColBckgrnd(TColor& c) const { c = Background.Brush; }
  void SetColBckgrnd(TColor c);
  void GetFont(TMXFont& f) const { f = Font; }
  void SetFont(const TMXFont& f);

  TTextLabel* TextLabel;
  TMXFont Font;
};
