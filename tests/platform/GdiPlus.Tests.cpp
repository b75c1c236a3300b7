#include "GdiPlus.h"

#include <algorithm>
#include <objidl.h>
#include <windows.h>
namespace Gdiplus {
using std::max;
using std::min;
} // namespace Gdiplus
#include <gdiplus.h>

#include <gtest/gtest.h>

namespace {
// Whether GDI+ answers: a 1 x 1 bitmap can be made.
bool GdiPlusAnswers() {
    Gdiplus::GpBitmap *bitmap = nullptr;
    if (Gdiplus::DllExports::GdipCreateBitmapFromScan0(1, 1, 0, PixelFormat32bppARGB, nullptr, &bitmap) != Gdiplus::Ok)
        return false;
    Gdiplus::DllExports::GdipDisposeImage(bitmap);
    return true;
}
} // namespace

// The base suite does not start the graphics layer, so this test owns GDI+'s life here.
TEST(GdiPlus, StartsOnceAndStopsWithTheLastShutdown) {
    ASSERT_FALSE(GdiPlusStarted());
    GdiPlusStartup();
    GdiPlusStartup(); // nested: only counted
    EXPECT_TRUE(GdiPlusStarted());
    EXPECT_TRUE(GdiPlusAnswers());
    GdiPlusShutdown();
    EXPECT_TRUE(GdiPlusStarted());
    EXPECT_TRUE(GdiPlusAnswers());
    GdiPlusShutdown();
    EXPECT_FALSE(GdiPlusStarted());
    GdiPlusShutdown(); // one too many: nothing
    EXPECT_FALSE(GdiPlusStarted());
}
