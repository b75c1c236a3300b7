// The replaceable global allocation functions of the test executable: malloc and free, with
// a one-shot failure a test arms for its own thread.
#include "FailingAllocation.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool tArmed = false;
thread_local bool tFired = false;
} // namespace

void *operator new(std::size_t size) {
    if (tArmed) {
        tArmed = false;
        tFired = true;
        throw std::bad_alloc();
    }
    for (;;) {
        if (void *p = std::malloc(size ? size : 1)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace test_alloc {

TFailNextAllocation::TFailNextAllocation() {
    tFired = false;
    tArmed = true;
}

TFailNextAllocation::~TFailNextAllocation() { tArmed = false; }

bool TFailNextAllocation::Fired() const { return tFired; }

} // namespace test_alloc
