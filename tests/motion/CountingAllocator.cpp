// Replaces the global allocation functions of the motion test program with ones that count
// every allocation, so a test can show that a stretch of code allocates nothing.
#include "tests/motion/CountingAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialized, so it already holds zero when constructors of static objects in other
// files allocate. Atomic because allocations may come from several threads at once.
std::atomic<uint64_t> allocations{0};

void* Allocate(std::size_t size) {
  // Counted before the attempt, so a request that fails is counted too. Relaxed order is enough
  // because no other data is published through the counter.
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like exhaustion here, while operator new must
  // return a non-null pointer even for size 0.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (size + align - 1) / align * align;
  // For example, 100 bytes at alignment 64 become 163 / 64 * 64 = 128. Size 0 rounds to 0, so one
  // full alignment unit is requested instead.
  if (void* memory = std::aligned_alloc(align, rounded == 0 ? align : rounded)) return memory;
  throw std::bad_alloc();
}

}  // namespace

namespace kelo::test {
// The count is not reset, so callers subtract two readings taken around the code they measure.
uint64_t AllocationCount() { return allocations.load(std::memory_order_relaxed); }
}  // namespace kelo::test

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }

// Goes through Allocate so the request is counted once. The exception must be caught here, since
// letting it leave a noexcept function would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// These forms must be replaced together with operator new: its memory comes from malloc or
// aligned_alloc, and free releases both, so size and alignment can be ignored. Releases leave the
// count unchanged.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
// The nothrow forms are called by a nothrow new expression when the object's constructor throws.
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
