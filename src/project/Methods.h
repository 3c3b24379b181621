#pragma once
// Read and write operations of a kind's settings, bound to no object. An
// entry of a settings set (and a row of the property editor) holds member
// operations of the kind's class and applies them to whichever object is
// current. The object is a port or an instrument (TFLItem); an operation
// whose class the object is not of does nothing.

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "instruments/MXElementBase.h"
#include "link/Convert.h"
#include "link/Port.h"
#include "project/FontValue.h"

// A port or an instrument: the two families of objects that have settings.
struct TFLItem {
  TFLItem() = default;
  TFLItem(TMXPort* port) : Port(port) {}
  TFLItem(TMXElementBase* element) : Element(element) {}

  // The object as the kind K, or nullptr when it is not one.
  template <class K>
  K* As() const {
    if constexpr (std::is_base_of_v<TMXPort, K>) {
      return dynamic_cast<K*>(Port);
    } else {
      static_assert(std::is_base_of_v<TMXElementBase, K>, "settings belong to ports and instruments");
      return dynamic_cast<K*>(Element);
    }
  }
  explicit operator bool() const { return Port != nullptr || Element != nullptr; }

  TMXPort* Port = nullptr;
  TMXElementBase* Element = nullptr;
};

namespace fl_detail {
template <class M>
struct MemberClass;
template <class R, class K>
struct MemberClass<R K::*> {
  using type = K;
};
}  // namespace fl_detail

// `void GetX(V& out)`, const or not.
template <class V>
class TReadMethod {
 public:
  TReadMethod() = default;
  template <class M>
    requires std::is_member_function_pointer_v<M>
  TReadMethod(M method) {
    using K = typename fl_detail::MemberClass<M>::type;
    static_assert(std::is_invocable_v<M, K&, V&>, "a read operation has the shape void GetX(V& out)");
    fn_ = [method](const TFLItem& item, V& out) {
      K* object = item.template As<K>();
      if (!object) return false;
      (object->*method)(out);
      return true;
    };
  }
  // False when the item is not of the operation's class (out unchanged).
  bool operator()(const TFLItem& item, V& out) const { return fn_ && fn_(item, out); }
  explicit operator bool() const { return static_cast<bool>(fn_); }

 private:
  std::function<bool(const TFLItem&, V&)> fn_;
};

// `void SetX(V v)` or `void SetX(const V& v)`.
template <class V>
class TWriteMethod {
 public:
  TWriteMethod() = default;
  template <class M>
    requires std::is_member_function_pointer_v<M>
  TWriteMethod(M method) {
    using K = typename fl_detail::MemberClass<M>::type;
    static_assert(std::is_invocable_v<M, K&, const V&>, "a write operation has the shape void SetX(V v)");
    fn_ = [method](const TFLItem& item, const V& v) {
      K* object = item.template As<K>();
      if (!object) return false;
      (object->*method)(v);
      return true;
    };
  }
  bool operator()(const TFLItem& item, const V& v) const { return fn_ && fn_(item, v); }
  explicit operator bool() const { return static_cast<bool>(fn_); }

 private:
  std::function<bool(const TFLItem&, const V&)> fn_;
};

// One setting's read and write operations together, by value type: the
// operation types that the project file and the property editor share.
template <class V>
struct TMethod {
  TReadMethod<V> Read;
  TWriteMethod<V> Write;
};
using TIntMethod = TMethod<int32_t>;
using TRealMethod = TMethod<double>;
using TBoolMethod = TMethod<bool>;
using TStringMethod = TMethod<std::string>;
using TColorMethod = TMethod<TColor>;
using TFontMethod = TMethod<TMXFont>;
