// FailingAllocation.h — the test executable's operator new can be told to fail once: the
// next allocation of the arming thread raises std::bad_alloc, as an exhausted heap would.
#pragma once

namespace test_alloc {

// Arms the failure for the calling thread while it lives; it fires at most once.
class TFailNextAllocation {
public:
    TFailNextAllocation();
    ~TFailNextAllocation();
    TFailNextAllocation(const TFailNextAllocation &) = delete;
    TFailNextAllocation &operator=(const TFailNextAllocation &) = delete;
    // The allocation failed since the object was made.
    bool Fired() const;
};

} // namespace test_alloc
