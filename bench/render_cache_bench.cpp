// What the GDI+ render's caches save: the cost of a brush, pen or font taken from its cache
// against making and deleting the same GDI+ object each time, and of a cached font from the
// font cache. Prints nanoseconds per request, best of a few runs. Not a test: it never fails
// on speed.
#include "BenchSupport.h"
#include "ORB.Graphics.Ex.Gdip.h"
#include "ORB.Graphics.FontCache.h"
#include "ORB.Graphics.Modules.h"
#include "ORB.Modules.h"

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {
constexpr int kRuns = 3;
constexpr int kRequests = 20000;

double BestNanoseconds(const std::function<void()> &work) {
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        const double start = BenchSeconds();
        work();
        best = std::min(best, BenchSeconds() - start);
    }
    return best * 1e9 / kRequests;
}

TAlphaColor BenchColor(int i) { return static_cast<TAlphaColor>(0xFF000000u + static_cast<uint32_t>(i % 200)); }

void Row(const char *what, double cached, double fresh) {
    std::printf("%-8s cached %9.1f ns   made each time %9.1f ns   (%.0fx)\n", what, cached, fresh, fresh / cached);
}
} // namespace

int main() {
    obInitializeModules();
    obInitializeGraphicsModules();

    // 200 colours: all stay in the brush cache (256) and thrash the pen cache (64) not at all
    // when the pen widths repeat within 50 colours.
    Row("brush", BestNanoseconds([] {
            for (int i = 0; i < kRequests; ++i) TORBGdiplusResourcesCache::GetSolidBrush(BenchColor(i));
        }),
        BestNanoseconds([] {
            for (int i = 0; i < kRequests; ++i) {
                GpSolidFill *brush = nullptr;
                GdipCreateSolidFill(static_cast<ARGB>(BenchColor(i)), &brush);
                GdipDeleteBrush(brush);
            }
        }));
    Row("pen", BestNanoseconds([] {
            for (int i = 0; i < kRequests; ++i)
                TORBGdiplusResourcesCache::GetPen(BenchColor(i % 50), TORB2DRenderStrokeStyle::ssDot, 1.0f);
        }),
        BestNanoseconds([] {
            for (int i = 0; i < kRequests; ++i) {
                GpPen *pen = nullptr;
                GdipCreatePen1(static_cast<ARGB>(BenchColor(i % 50)), 1.0f, UnitPixel, &pen);
                GdipSetPenDashStyle(pen, DashStyleDot);
                GdipDeletePen(pen);
            }
        }));
    TORBFontData key;
    key.Name = L"Tahoma";
    key.Height = -12;
    key.TargetDpi = 96;
    const LOGFONTW logFont = obFontDataToLogFont(key);
    Row("font", BestNanoseconds([&] {
            for (int i = 0; i < kRequests; ++i) TORBGdiplusResourcesCache::GetFont(key);
        }),
        BestNanoseconds([&] {
            TORBMeasureCanvasLock measure;
            for (int i = 0; i < kRequests; ++i) {
                GpFont *font = nullptr;
                GdipCreateFontFromLogfontW(measure.DC(), &logFont, &font);
                GdipDeleteFont(font);
            }
        }));
    std::printf("font cache GetInfo (hit) %.1f ns\n", BestNanoseconds([&] {
                    for (int i = 0; i < kRequests; ++i) TORBFontCache::GetInfo(key);
                }));

    obFinalizeGraphicsModules();
    obFinalizeModules();
    return 0;
}
