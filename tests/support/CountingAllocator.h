#pragma once
// Replaces the global allocator with one that counts while armed, for a
// check that a path allocates nothing. Include it in exactly one file of
// an executable (it defines the replacement operators).

#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<bool> gArmed{false};
inline std::atomic<long> gAllocations{0};

void* operator new(std::size_t size) {
  if (gArmed.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
