/*
 * Tests that TStackTrace::Capture starts at the function that called it, that skipping more frames
 * than exist gives an empty trace, and that this program's Exception carries the trace of its
 * raise, even through copies. CaptureHere and RaiseOwn are kept out of line so their return
 * addresses fall inside their own code. Inside then checks those addresses against a 256-byte
 * window from each function's start.
 */
#include "StackTrace.h"

#include "Exceptions.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>

namespace {
__attribute__((noinline)) TStackTrace CaptureHere() {
    TStackTrace trace = TStackTrace::Capture();
    asm volatile(""); // keeps the call from becoming a jump
    return trace;
}

__attribute__((noinline)) void RaiseOwn() { throw EConvertError(L"bad number"); }

bool Inside(const void *address, const void *function, size_t size) {
    const auto a = reinterpret_cast<uintptr_t>(address), f = reinterpret_cast<uintptr_t>(function);
    return a > f && a < f + size;
}
} // namespace

TEST(TStackTrace, StartsAtTheCaller) {
    const TStackTrace trace = CaptureHere();
    ASSERT_GE(trace.Count(), 2);
    EXPECT_TRUE(Inside(trace.Frame(0), reinterpret_cast<const void *>(&CaptureHere), 256));
    // An index one past the last frame yields null rather than raising.
    EXPECT_EQ(trace.Frame(trace.Count()), nullptr);

    const TStackTrace skipped = TStackTrace::Capture(1000);
    // Skipping more frames than the stack holds leaves no frames and an empty text.
    EXPECT_EQ(skipped.Count(), 0);
    EXPECT_EQ(skipped.ToString(), L"");
}

TEST(TStackTrace, OurExceptionsCarryTheTraceOfTheirRaise) {
    try {
        RaiseOwn();
        FAIL() << "no exception";
    } catch (const Exception &e) {
        const Exception copy = e; // the trace travels with copies
        ASSERT_GE(copy.StackTrace().Count(), 2);
        bool foundRaiser = false;
        for (uint16_t i = 0; i < copy.StackTrace().Count(); ++i)
            foundRaiser =
                foundRaiser || Inside(copy.StackTrace().Frame(i), reinterpret_cast<const void *>(&RaiseOwn), 256);
        EXPECT_TRUE(foundRaiser);
        const std::string text = WideToUtf8(StackTraceText(std::current_exception()));
        // The text has one line per frame, each a module name and eight hex digits of offset,
        // joined by CRLF, and the first frame lies in base_tests.exe.
        EXPECT_TRUE(
            std::regex_match(text, std::regex("(base_tests\\.exe\\+[0-9A-F]{8})(\r\n[^\r\n+]+\\+[0-9A-F]{8})*")))
            << text;
    }
}

TEST(TStackTrace, ForeignExceptionsHaveNone) {
    // Only exceptions of this program's own types carry a trace: a null pointer, a standard
    // library exception and a thrown int all give empty text.
    EXPECT_EQ(StackTraceText(nullptr), L"");
    EXPECT_EQ(StackTraceText(std::make_exception_ptr(std::runtime_error("x"))), L"");
    EXPECT_EQ(StackTraceText(std::make_exception_ptr(7)), L"");
}
