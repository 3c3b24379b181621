#pragma once
// Growable lists shared by the engine: integers (channel dependencies) and
// references that own nothing (trigger lists, element lists).

#include <algorithm>
#include <cstdint>
#include <vector>

class TIntList {
 public:
  explicit TIntList(int32_t count = 0) : Value(count > 0 ? count : 0, 0) {}

  int32_t Count() const { return static_cast<int32_t>(Value.size()); }
  int32_t Add(int32_t v) {
    Value.push_back(v);
    return Count() - 1;
  }
  void Clear() { Value.clear(); }

  std::vector<int32_t> Value;
};

template <class T>
class TPtrList {
 public:
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  int32_t Add(T* item) {
    Items.push_back(item);
    return Count() - 1;
  }
  void Clear() { Items.clear(); }
  bool Contains(const T* item) const { return std::find(Items.begin(), Items.end(), item) != Items.end(); }
  // Removes every occurrence; returns true if there was one.
  bool Remove(const T* item) {
    auto it = std::remove(Items.begin(), Items.end(), item);
    bool found = it != Items.end();
    Items.erase(it, Items.end());
    return found;
  }
  T* operator[](int32_t i) const { return Items[static_cast<size_t>(i)]; }

  std::vector<T*> Items;
};
