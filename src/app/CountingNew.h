// Global operator new/delete that count every heap allocation of C++ code (ours, Box2D's) into
// qe::DebugOverlay::Allocations(); C libraries (SDL) allocate past it. Box2D's own allocator
// (b2Alloc: its block allocator's chunks, its broad-phase buffers) counts too, through the same
// kind of replacement as the engine's b2Timer. Include this header in exactly one source file of
// a program (its main), since a program replaces these once. A program that keeps its own count
// (the tests, whose overlay must still say it counts nothing) defines QUILLO_COUNT_ALLOCATION()
// before the include.
//
// Every form is replaced, so no block is made by one allocator and freed by another: a library's
// nothrow or aligned new (std::stable_sort's temporary buffer uses nothrow new) freed by our
// delete would otherwise be a mismatch that the sanitizer build reports.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#include <box2d/b2_settings.h>

#include "engine/DebugOverlay.h"

#ifndef QUILLO_COUNT_ALLOCATION
#define QUILLO_COUNT_ALLOCATION() qe::DebugOverlay::CountAllocation()
#endif

namespace quillo_counting_new {
inline void* Allocate(std::size_t n, std::size_t align) noexcept {
  QUILLO_COUNT_ALLOCATION();
  if (n == 0) n = 1;
  if (align <= alignof(std::max_align_t)) return std::malloc(n);
  return std::aligned_alloc(align, (n + align - 1) / align * align);  // size: a multiple of align
}
inline void* AllocateOrThrow(std::size_t n, std::size_t align) {
  if (void* p = Allocate(n, align)) return p;
  throw std::bad_alloc();
}
}  // namespace quillo_counting_new

void* operator new(std::size_t n) { return quillo_counting_new::AllocateOrThrow(n, 0); }
void* operator new[](std::size_t n) { return quillo_counting_new::AllocateOrThrow(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return quillo_counting_new::Allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return quillo_counting_new::Allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
  return quillo_counting_new::AllocateOrThrow(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return quillo_counting_new::AllocateOrThrow(n, std::size_t(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return quillo_counting_new::Allocate(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return quillo_counting_new::Allocate(n, std::size_t(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void* b2Alloc_Default(int32 size) { return quillo_counting_new::Allocate(static_cast<std::size_t>(size), 0); }
void b2Free_Default(void* mem) { std::free(mem); }
