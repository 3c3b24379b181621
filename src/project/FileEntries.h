#pragma once
// The seven entry kinds of a project file's settings sets: a key, the way
// its value turns into text and back ("position x=20 y=10", "color
// $00C0C0C0", a quoted string, a font), and the kind's read and write
// operations, applied to TFileLoad::CurrentItem. A value that does not read
// is ignored and the object keeps what it holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "project/FontValue.h"
#include "project/Methods.h"

// Base of the seven entry kinds: a key and the way its value turns into text
// and back, through read and write operations applied to TFileLoad::CurrentItem.
class TFLEintrag {
 public:
  explicit TFLEintrag(std::string key) : FLEintragToken(std::move(key)) {}
  virtual ~TFLEintrag() = default;
  TFLEintrag(TFLEintrag&&) = default;
  TFLEintrag& operator=(TFLEintrag&&) = default;

  // The value text of CurrentItem's setting.
  virtual std::string Save() const { return {}; }
  // Applies a whole setting line ("key value") to CurrentItem; a value that
  // does not read is ignored.
  virtual void Load(std::string_view /*line*/) const {}
  // The declared default as Save would write it; nullopt when none was given.
  virtual std::optional<std::string> DefaultText() const { return std::nullopt; }

  std::string FLEintragToken;

  // The value part of a setting line: the text after the first blank.
  static std::string_view ValueOf(std::string_view line);
};

// Decimal integer. Reads one or more digits, with one leading "-" allowed,
// within the 32-bit signed range.
class TFLEInteger : public TFLEintrag {
 public:
  template <class G, class S>
  TFLEInteger(std::string key, G read, S write, std::optional<int32_t> def = std::nullopt)
      : TFLEintrag(std::move(key)), IntRead(read), IntWrite(write), Default(def) {}
  std::string Save() const override;
  void Load(std::string_view line) const override;
  std::optional<std::string> DefaultText() const override;

  static std::string Format(int32_t v);
  static bool Parse(std::string_view value, int32_t& v);

  TReadMethod<int32_t> IntRead;
  TWriteMethod<int32_t> IntWrite;
  std::optional<int32_t> Default;
};

// General decimal form with the locale's separator; reads "." and ",".
class TFLEReal : public TFLEintrag {
 public:
  template <class G, class S>
  TFLEReal(std::string key, G read, S write, std::optional<double> def = std::nullopt)
      : TFLEintrag(std::move(key)), RealRead(read), RealWrite(write), Default(def) {}
  std::string Save() const override;
  void Load(std::string_view line) const override;
  std::optional<std::string> DefaultText() const override;

  static std::string Format(double v);
  static bool Parse(std::string_view value, double& v);

  TReadMethod<double> RealRead;
  TWriteMethod<double> RealWrite;
  std::optional<double> Default;
};

// "true" or "false"; reads a text beginning with either.
class TFLEBool : public TFLEintrag {
 public:
  template <class G, class S>
  TFLEBool(std::string key, G read, S write, std::optional<bool> def = std::nullopt)
      : TFLEintrag(std::move(key)), BoolRead(read), BoolWrite(write), Default(def) {}
  std::string Save() const override;
  void Load(std::string_view line) const override;
  std::optional<std::string> DefaultText() const override;

  static std::string Format(bool v);
  static bool Parse(std::string_view value, bool& v);

  TReadMethod<bool> BoolRead;
  TWriteMethod<bool> BoolWrite;
  std::optional<bool> Default;
};

// "$" and eight upper-case hexadecimal digits; reads that or plain decimal.
class TFLEColor : public TFLEintrag {
 public:
  template <class G, class S>
  TFLEColor(std::string key, G read, S write, std::optional<TColor> def = std::nullopt)
      : TFLEintrag(std::move(key)), ColorRead(read), ColorWrite(write), Default(def) {}
  std::string Save() const override;
  void Load(std::string_view line) const override;
  std::optional<std::string> DefaultText() const override;

  static std::string Format(TColor v);
  static bool Parse(std::string_view value, TColor& v);

  TReadMethod<TColor> ColorRead;
  TWriteMethod<TColor> ColorWrite;
  std::optional<TColor> Default;
};

struct TIntXY {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TIntXY&) const = default;
};

// A pair such as position or size: "x=50 y=120". X is written (and, on
// loading, applied) before Y.
class TFLEIntXY : public TFLEintrag {
 public:
  template <class GX, class SX, class GY, class SY>
  TFLEIntXY(std::string key, GX readX, SX writeX, GY readY, SY writeY)
      : TFLEintrag(std::move(key)), IntXRead(readX), IntXWrite(writeX), IntYRead(readY), IntYWrite(writeY) {}
  template <class GX, class SX, class GY, class SY>
  TFLEIntXY(std::string key, GX readX, SX writeX, GY readY, SY writeY, TIntXY def)
      : TFLEIntXY(std::move(key), readX, writeX, readY, writeY) {
    Default = def;
  }
  std::string Save() const override;
  void Load(std::string_view line) const override;
  std::optional<std::string> DefaultText() const override;

  static std::string Format(TIntXY v);
  static bool Parse(std::string_view value, TIntXY& v);

  TReadMethod<int32_t> IntXRead;
  TWriteMethod<int32_t> IntXWrite;
  TReadMethod<int32_t> IntYRead;
  TWriteMethod<int32_t> IntYWrite;
  std::optional<TIntXY> Default;
};

// Text between double quotes. Reading takes everything between the first
// and the last double quote, so a text that holds quotes comes back whole.
class TFLEString : public TFLEintrag {
 public:
  template <class G, class S>
  TFLEString(std::string key, G read, S write, std::optional<std::string> def = std::nullopt)
      : TFLEintrag(std::move(key)), StrRead(read), StrWrite(write), Default(std::move(def)) {}
  std::string Save() const override;
  void Load(std::string_view line) const override;
  std::optional<std::string> DefaultText() const override;

  static std::string Format(std::string_view v);
  static bool Parse(std::string_view value, std::string& v);

  TReadMethod<std::string> StrRead;
  TWriteMethod<std::string> StrWrite;
  std::optional<std::string> Default;
};

// name="Arial" size=10 color=$00000000 style=bold,italic
class TFLEFont : public TFLEintrag {
 public:
  template <class G, class S>
  TFLEFont(std::string key, G read, S write, std::optional<TMXFont> def = std::nullopt)
      : TFLEintrag(std::move(key)), FontRead(read), FontWrite(write), Default(std::move(def)) {}
  std::string Save() const override;
  void Load(std::string_view line) const override;
  std::optional<std::string> DefaultText() const override;

  static std::string Format(const TMXFont& v);
  // Always yields a font: parts that are missing or do not read keep the
  // platform default (TMXFont{}).
  static TMXFont Parse(std::string_view value);

  TReadMethod<TMXFont> FontRead;
  TWriteMethod<TMXFont> FontWrite;
  std::optional<TMXFont> Default;
};
