// Any bytes as a project file: loading, saving what was loaded and loading
// that again must neither crash, hang nor read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "instruments/MXElementBase.h"
#include "link/Port.h"
#include "project/FileLoad.h"
#include "project/PortSets.h"

namespace {
// An instrument with one setting of every entry kind.
class FuzzGauge : public TMXElementBase {
 public:
  // Copies the static pointer as it is at this moment, so FLInit must have run before the first
  // instance is built; earlier, the element would hold a null set.
  FuzzGauge() { MXFileLoadSet = FLSet; }
  static FuzzGauge* ElemCreate() { return new FuzzGauge(); }
  static void FLInit() {
    using K = FuzzGauge;
    FLSet = TFLSet::Create("MXANALOGDISP", &K::ElemCreate);
    // The denom and source accessors come from the base class; the others are the plain ones
    // below.
    FLSet->Add(TFLEString("denom", &K::GetDenom, &K::SetDenom))
        .Add(TFLEString("source", &K::GetSource, &K::SetSource))
        .Add(TFLEString("unit", &K::GetUnit, &K::SetUnit))
        .Add(TFLEIntXY("position", &K::GetX, &K::SetX, &K::GetY, &K::SetY))
        .Add(TFLEInteger("decimal", &K::GetInt, &K::SetInt))
        .Add(TFLEReal("minScale", &K::GetReal, &K::SetReal))
        .Add(TFLEBool("showName", &K::GetBool, &K::SetBool))
        .Add(TFLEColor("bckGndColor", &K::GetColor, &K::SetColor))
        .Add(TFLEFont("font", &K::GetFont, &K::SetFont));
  }
  // The setters from here on store what they get without a range check, so an extreme number from
  // the file comes back unchanged from its getter.
  void GetUnit(std::string& v) const { v = unit; }
  void SetUnit(const std::string& v) { unit = v; }
  void GetX(int32_t& v) const { v = x; }
  void SetX(int32_t v) { x = v; }
  void GetY(int32_t& v) const { v = y; }
  void SetY(int32_t v) { y = v; }
  void GetInt(int32_t& v) const { v = i; }
  void SetInt(int32_t v) { i = v; }
  void GetReal(double& v) const { v = r; }
  void SetReal(double v) { r = v; }
  void GetBool(bool& v) const { v = b; }
  void SetBool(bool v) { b = v; }
  void GetColor(TColor& v) const { v = c; }
  void SetColor(TColor v) { c = v; }
  void GetFont(TMXFont& v) const { v = font; }
  void SetFont(const TMXFont& v) { font = v; }

  std::string unit;
  int32_t x = 0, y = 0, i = 0;
  double r = 0;
  bool b = false;
  TColor c = 0;
  TMXFont font;
  static inline TFLSet* FLSet = nullptr;
};

// A second kind whose name begins like the first one's.
class FuzzChart : public FuzzGauge {
 public:
  // The base constructor has already stored the gauge's set; this replaces it with the chart's
  // own, which hides the inherited static of the same name.
  FuzzChart() { MXFileLoadSet = FLSet; }
  static FuzzChart* ElemCreate() { return new FuzzChart(); }
  static void FLInit() {
    FLSet = TFLSet::Create("MXANALOGDISPX", &FuzzChart::ElemCreate);
    // Writes to the inherited r, the same field that minScale uses in a gauge.
    FLSet->Add(TFLEReal("dutycycle", &FuzzChart::GetReal, &FuzzChart::SetReal));
  }
  static inline TFLSet* FLSet = nullptr;
};

void clearProject() {
  TMXPort::ClearPorts();
  // The loop ends only because deleting an element also takes it out of this list.
  auto& items = TMXElementBase::MXElementList.Items;
  while (!items.empty()) delete items.back();
}

bool init() {
  TFileLoad::Init();
  InitPortSets();
  FuzzGauge::FLInit();
  FuzzChart::FLInit();
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static local, so the kinds are registered once per process, before the first load.
  static const bool ready = init();
  (void)ready;
  TFileLoad::LoadProjectText(std::string_view(reinterpret_cast<const char*>(data), size));
  bool ok = false;
  const std::string saved = TFileLoad::SaveProjectText(ok);
  // Emptied first, so that the second load builds only from the saved text.
  clearProject();
  TFileLoad::LoadProjectText(saved);
  // Leaves no ports or elements behind for the next input, which runs in the same process.
  clearProject();
  return 0;
}
