#pragma once

#include <cstdint>

namespace kelo::test {

// Number of calls to any form of global operator new in this test program so far. The
// program replaces the global allocation functions to count them.
uint64_t AllocationCount();

}  // namespace kelo::test
