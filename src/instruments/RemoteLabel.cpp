/*
 * Shows the text received on a channel in a word-wrapped label inside a frame. The base class
 * holds the result, ScreenUpdate copies it into the child label, and ValueReset empties both.
 * FLInit ties the keys of the project file to getters and setters, and EEInit ties the rows of the
 * property editor to the same ones, so loading and editing take one path. FLInit has to run before
 * the first label is made, because the constructor copies the table's pointer.
 */
#include "instruments/RemoteLabel.h"

#include <QPaintEvent>
#include <QPainter>

#include "editing/PropertyEditor.h"
#include "instruments/DrawHelpers.h"
#include "instruments/Limits.h"
#include "project/FileLoad.h"

TFLSet* TMXRemoteLabel::FLSetRemoteLabel = nullptr;

namespace {
// Used by the constructor and as the default of the "font" entry, so the two cannot drift apart.
TMXFont defaultFont() {
  TMXFont f;
  f.Size = 12;
  return f;
}
}  // namespace

TMXRemoteLabel::TMXRemoteLabel(QWidget* owner) : TMXFramedElement(owner, 0xFFFFFF) {
  MXControlType = 5;
  Description = "MXRemoteLabel";
  SourceType = stTextChannel;
  MXFileLoadSet = FLSetRemoteLabel;
  Font = defaultFont();
  // Has to exist before PanelResize and ScreenUpdate run below, as both use it without a check.
  TextLabel = new TTextLabel(this, Qt::AlignHCenter | Qt::AlignVCenter);
  TextLabel->setWordWrap(true);
  TextLabel->setBackground(ToQColor(Background.Brush, Qt::white));
  ApplyFont(TextLabel, Font);
  resize(200, 50);
  PanelResize();
  ResultStringUpdate(Empty);
  HasScreenUpdate = true;
  SingelChannelRequired = true;
  ScreenUpdate();
  CreateEditOwner();
}

TMXRemoteLabel* TMXRemoteLabel::ElemCreate() { return CreateOnPanel<TMXRemoteLabel>(); }

void TMXRemoteLabel::PanelResize() {
  const int fw = FrameWidth;
  // At 200 by 50 with a frame of 6 the label gets 188 by 38. A frame wider than half the panel
  // would give a negative size, which is held at 0.
  TextLabel->setGeometry(fw, fw, std::max(width() - 2 * fw, 0), std::max(height() - 2 * fw, 0));
}

// The text as received, whole (the base hands it over under its lock); a
// number on the channel is not shown.
void TMXRemoteLabel::ScreenUpdate() {
  // Returning here leaves the last text standing; a number does not clear it.
  if (GetResultIsNumeric()) return;
  TextLabel->setText(QString::fromStdString(GetResultString()));
}

void TMXRemoteLabel::ValueReset() {
  // The stored result is emptied first, because ScreenUpdate takes its text from there.
  ResultStringUpdate(Empty);
  ScreenUpdate();
}

void TMXRemoteLabel::SetColBckgrnd(TColor c) {
  Background.Brush = c;
  // The label has a background of its own, so changing the brush alone would leave the old colour
  // behind the text.
  TextLabel->setBackground(ToQColor(c, Qt::white));
  update();
  EditUpdate();
}

void TMXRemoteLabel::SetFont(const TMXFont& f) {
  // The clamped font is both stored and applied, so the two agree even when the given one is out
  // of range.
  Font = ClampFont(f);
  ApplyFont(TextLabel, Font);
  EditUpdate();
}

void TMXRemoteLabel::FLInit() {
  using K = TMXRemoteLabel;
  FLSetRemoteLabel = TFLSet::Create("MXREMOTELABEL", &K::ElemCreate);
  // The last argument of each entry is its default. The size of 200 by 50 repeats the
  // constructor's, so the two should be changed together.
  FLSetRemoteLabel->Add(TFLEString("denom", &K::GetDenom, &K::SetDenom, ""))
      .Add(TFLEString("source", &K::GetSource, &K::SetSource, ""))
      .Add(TFLEIntXY("position", &K::GetLeft, &K::SetLeft, &K::GetTop, &K::SetTop, TIntXY{0, 0}))
      .Add(TFLEIntXY("size", &K::GetWidth, &K::SetWidth, &K::GetHeight, &K::SetHeight, TIntXY{200, 50}))
      .Add(TFLEFont("font", &K::GetFont, &K::SetFont, defaultFont()))
      .Add(TFLEColor("bckGndColor", &K::GetColBckgrnd, &K::SetColBckgrnd, TColor{0x00FFFFFF}))
      .Add(TFLEColor("frameColor", &K::GetColFrame, &K::SetColFrame, TColor{0x00C0C0C0}))
      .Add(TFLEInteger("framewidth", &K::GetFrameWidth, &K::SetFrameWidth, 6));
}

void TMXRemoteLabel::EEInit() {
  using K = TMXRemoteLabel;
  auto* listing = new TEEListing;
  // The Add calls below name no listing, so they have to stand between this call and Finish.
  TEEListing::AddListing(listing, 5);
  TEEETitel::Add(QStringLiteral("Fernanzeige"));
  TEEELinie::Add();
  TEEEZeichenfeld::Add(QStringLiteral("Name"), &K::GetDenom, &K::SetDenom);
  TEEEEingang::Add(&K::GetSource, &K::SetSource);
  TEEELinie::Add();
  AddPlaceRows<K>();
  TEEELinie::Add();
  TEEELinie::Add();
  TEEEFont::Add(QStringLiteral("Schriftart"), &K::GetFont, &K::SetFont);
  TEEEFarbe::Add(QStringLiteral("Hintergrundfarbe"), &K::GetColBckgrnd, &K::SetColBckgrnd);
  TEEEFarbe::Add(QStringLiteral("Rahmenfarbe"), &K::GetColFrame, &K::SetColFrame);
  TEEEIntFeld::Add(QStringLiteral("Rahmenbreite"), &K::GetFrameWidth, &K::SetFrameWidth);
  TEEELinie::Add();
  TEEEBeschreibung::Add(100, QStringLiteral("Zeigt Zeichenfolge (\"S\") an, die über den in Signaleingang definierten "
                                            "Kanal eingeht.\r\nBsp: Mit Eingang \"#5\" erscheint die Anzeige \"Eins\" "
                                            "beim Befehl \"#5SEins;\""));
  TEEELinie::Add();
  listing->Finish();
}
