/*
 * Each kind registers a settings set in FLInit, made of a token, a create function and keyed
 * entries that name a getter, a setter and a default; its constructor then hangs that set on every
 * new object. Saving and loading go through these entries, so a setting travels from member to
 * getter to file text, and back through the setter. The fixture drives this round trip with real
 * files in a temporary folder. The sets, port list, element list and project name are static and
 * shared by all tests in the process, which is why they are reset around each one. FLInit has to
 * run before the first object of a kind is created.
 */
#pragma once
// Small port and instrument kinds that declare settings sets the way the real
// kinds do, and a fixture that builds their sets and clears the project after
// each test.

#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <string>

#include "instruments/MXElementBase.h"
#include "link/Convert.h"
#include "link/Port.h"
#include "project/FileLoad.h"

// An instrument with the remote label's settings.
class TTestLabel : public TMXElementBase {
 public:
  TTestLabel() {
    // Copies the pointer as it stands now: a label made before FLInit would keep a null set even
    // after the set is built.
    MXFileLoadSet = FLSet;
    Description = "TestLabel";
  }
  static TTestLabel* ElemCreate() { return new TTestLabel(); }
  static void FLInit() {
    using K = TTestLabel;
    FLSet = TFLSet::Create("MXREMOTELABEL", &K::ElemCreate);
    // The last argument of each entry is the setting's default. It repeats the member's
    // initialiser below, so change both together or a new label no longer matches its own set.
    FLSet->Add(TFLEString("denom", &K::GetDenom, &K::SetDenom, ""))
        .Add(TFLEString("source", &K::GetSource, &K::SetSource, ""))
        .Add(TFLEIntXY("position", &K::GetLeft, &K::SetLeft, &K::GetTop, &K::SetTop, {0, 0}))
        .Add(TFLEIntXY("size", &K::GetWidth, &K::SetWidth, &K::GetHeight, &K::SetHeight, {200, 50}))
        .Add(TFLEFont("font", &K::GetFont, &K::SetFont, TMXFont{.Size = 12}))
        .Add(TFLEColor("bckGndColor", &K::GetColBckgrnd, &K::SetColBckgrnd, 0x00FFFFFF))
        .Add(TFLEColor("frameColor", &K::GetColFrame, &K::SetColFrame, 0x00C0C0C0))
        .Add(TFLEInteger("framewidth", &K::GetFrameWidth, &K::SetFrameWidth, 6));
  }

  // Getters return through a reference parameter because the entries take pointers to members of
  // this shape.
  void GetLeft(int32_t& v) const { v = Left; }
  void SetLeft(int32_t v) { Left = v; }
  void GetTop(int32_t& v) const { v = Top; }
  void SetTop(int32_t v) { Top = v; }
  void GetWidth(int32_t& v) const { v = Width; }
  void SetWidth(int32_t v) { Width = v; }
  void GetHeight(int32_t& v) const { v = Height; }
  void SetHeight(int32_t v) { Height = v; }
  void GetFont(TMXFont& f) const { f = Font; }
  void SetFont(const TMXFont& f) { Font = f; }
  // Non-const getters are accepted as well.
  void GetColBckgrnd(TColor& c) { c = ColBckgrnd; }
  void SetColBckgrnd(TColor c) { ColBckgrnd = c; }
  void GetColFrame(TColor& c) const { c = ColFrame; }
  void SetColFrame(TColor c) { ColFrame = c; }
  void GetFrameWidth(int32_t& v) const { v = FrameWidth; }
  void SetFrameWidth(int32_t v) { FrameWidth = v; }

  int32_t Left = 0, Top = 0, Width = 200, Height = 50;
  TMXFont Font{.Size = 12};
  TColor ColBckgrnd = 0x00FFFFFF;
  TColor ColFrame = 0x00C0C0C0;
  int32_t FrameWidth = 6;

  // Declared inline so that every test source including this header shares one pointer; null until
  // FLInit has run.
  static inline TFLSet* FLSet = nullptr;
};

// An instrument with one entry of every kind, and a key ("real1") that
// begins with another key ("real").
class TTestGauge : public TMXElementBase {
 public:
  TTestGauge() { MXFileLoadSet = FLSet; }
  static TTestGauge* ElemCreate() { return new TTestGauge(); }
  static void FLInit() {
    using K = TTestGauge;
    FLSet = TFLSet::Create("MXGAUGE", &K::ElemCreate);
    // One key can carry two members: "spacing" with {5, 4} stands for SpacingX 5 and SpacingY 4.
    // The keys "real" and "real1" map to Min and Max.
    FLSet->Add(TFLEString("denom", &K::GetDenom, &K::SetDenom, ""))
        .Add(TFLEString("unit", &K::GetUnit, &K::SetUnit, "V"))
        .Add(TFLEInteger("decimal", &K::GetDecimal, &K::SetDecimal, 2))
        .Add(TFLEReal("real", &K::GetMin, &K::SetMin, 0.0))
        .Add(TFLEReal("real1", &K::GetMax, &K::SetMax, 100.0))
        .Add(TFLEBool("showName", &K::GetShowName, &K::SetShowName, false))
        .Add(TFLEColor("needleColor", &K::GetNeedle, &K::SetNeedle, 0x000000FF))
        .Add(TFLEIntXY("spacing", &K::GetSpacingX, &K::SetSpacingX, &K::GetSpacingY, &K::SetSpacingY, {5, 4}))
        .Add(TFLEFont("font", &K::GetFont, &K::SetFont, TMXFont{}));
  }

  void GetUnit(std::string& v) const { v = Unit; }
  void SetUnit(const std::string& v) { Unit = v; }
  void GetDecimal(int32_t& v) const { v = Decimal; }
  void SetDecimal(int32_t v) { Decimal = v; }
  void GetMin(double& v) const { v = Min; }
  void SetMin(double v) { Min = v; }
  void GetMax(double& v) const { v = Max; }
  void SetMax(double v) { Max = v; }
  void GetShowName(bool& v) const { v = ShowName; }
  void SetShowName(bool v) { ShowName = v; }
  void GetNeedle(TColor& v) const { v = Needle; }
  void SetNeedle(TColor v) { Needle = v; }
  void GetSpacingX(int32_t& v) const { v = SpacingX; }
  void SetSpacingX(int32_t v) { SpacingX = v; }
  void GetSpacingY(int32_t& v) const { v = SpacingY; }
  void SetSpacingY(int32_t v) { SpacingY = v; }
  void GetFont(TMXFont& f) const { f = Font; }
  void SetFont(const TMXFont& f) { Font = f; }

  std::string Unit = "V";
  int32_t Decimal = 2;
  double Min = 0.0, Max = 100.0;
  bool ShowName = false;
  TColor Needle = 0x000000FF;
  int32_t SpacingX = 5, SpacingY = 4;
  TMXFont Font;

  static inline TFLSet* FLSet = nullptr;
};

// A port kind with a text and an integer setting.
class TTestPort : public TMXPort {
 public:
  // Ports keep their set in FLSetPort, where instruments use MXFileLoadSet.
  TTestPort() { FLSetPort = FLSet; }
  static TTestPort* ElemCreate() { return new TTestPort(); }
  static void FLInit() {
    using K = TTestPort;
    FLSet = TFLSet::Create("MXTESTPORT", &K::ElemCreate);
    FLSet->Add(TFLEString("port", &K::GetPort, &K::SetPort, "COM5"))
        .Add(TFLEInteger("baudrate", &K::GetBaud, &K::SetBaud, 115200));
  }
  void GetPort(std::string& v) const { v = PortNr; }
  void SetPort(const std::string& v) { PortNr = v; }
  void GetBaud(int32_t& v) const { v = Baud; }
  void SetBaud(int32_t v) { Baud = v; }

  std::string PortNr = "COM5";
  int32_t Baud = 115200;

  static inline TFLSet* FLSet = nullptr;
};

// Builds the test kinds' sets; after each test no port, instrument or set is
// left and the decimal separator is back to ".".
class ProjectFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Init empties the list of sets, so it has to come before the FLInit calls. A derived fixture
    // may call it again to drop these test kinds and register others.
    TFileLoad::Init();
    TTestPort::FLInit();
    TTestLabel::FLInit();
    TTestGauge::FLInit();
    TFileLoad::ProjectFileName.clear();
    TFileLoad::ProjectPath.clear();
    SetDecimalSeparator('.');
  }
  void TearDown() override {
    // Objects go before the sets, since each still points to its own.
    ClearAll();
    TFileLoad::Init();
    // A handler set by a test may capture that test's locals, so it must not outlive the test.
    TFileLoad::OnMessage = nullptr;
    TFileLoad::OnHidePropertyEditor = nullptr;
    SetDecimalSeparator('.');
  }

  // Owners first: they delete their attached sub-elements themselves.
  static void ClearAll() {
    TMXPort::ClearPorts();
    auto& items = TMXElementBase::MXElementList.Items;
    // The loop ends only because deleting an element also takes it out of Items. The search
    // restarts each round, as one delete may remove several entries. With A, its attached a1, and
    // B in the list, B goes first, then A together with a1. If only attached elements remain, the
    // last one is deleted directly.
    while (!items.empty()) {
      auto owner = std::find_if(items.rbegin(), items.rend(), [](TMXElementBase* e) { return !e->IsAttached; });
      delete (owner != items.rend() ? *owner : items.back());
    }
  }

  std::string Path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

  static std::string ReadFile(const std::string& path) {
    // Opened without text translation, so "\r\n" arrives unchanged and comparisons are byte for
    // byte. The marker returned on failure tells a missing file from an empty one.
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
  }
  static void WriteFile(const std::string& path, std::string_view bytes) {
    QFile f(QString::fromStdString(path));
    // A failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
  }
  static std::string Fixture(const std::string& name) {
    // Found relative to this header's path at compile time, so the source tree must still be there
    // when the tests run.
    return (std::filesystem::path(__FILE__).parent_path() / "fixtures" / name).string();
  }

  // Saves to a file and reads the bytes back.
  std::string SaveToBytes(const std::string& name = "p.mrdx") {
    TFileLoad::ProjectFileName = Path(name);
    bool ok = false;
    TFileLoad::SaveProject(ok);
    // Does not stop on failure: the caller then gets whatever is at that path, or "<missing>".
    EXPECT_TRUE(ok);
    return ReadFile(TFileLoad::ProjectFileName);
  }
  // Loads a file's text into an empty project (or has it refused as no project).
  void LoadBytes(std::string_view bytes, const std::string& name = "in.mrdx") {
    // Deletes every port and element, so pointers a test took earlier are dead after this call;
    // fetch them again from the lists.
    ClearAll();
    WriteFile(Path(name), bytes);
    TFileLoad::ProjectFileName = Path(name);
    bool ok = false;
    TFileLoad::LoadProject(ok);
    // Refused only when the text holds no project at all.
    EXPECT_EQ(ok, TFileLoad::HoldsProject(bytes));
    if (!ok) {
      EXPECT_EQ(TFileLoad::LastFailure, TFileFailure::NotAProject);
    }
  }

  template <class K>
  static K* Element(int32_t i) {
    // Null means either no element at this index or one of another kind, so check the result
    // before using it.
    if (i >= TMXElementBase::MXElementList.Count()) return nullptr;
    return dynamic_cast<K*>(TMXElementBase::MXElementList[i]);
  }

  // Removes the folder and its files when the fixture object is destroyed, which is after
  // TearDown.
  QTemporaryDir dir;
};
