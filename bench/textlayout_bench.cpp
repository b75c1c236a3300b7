// Timing of the text layout on a real canvas: the first calculation of a paragraph (every
// word measured once), a recalculation at a new width (the measurements are reused, so no
// text is measured again), and drawing into a DIB. Prints microseconds per run, best of a
// few runs each. Not a test: it never fails on speed.
#include "BenchSupport.h"
#include "ORB.Graphics.Modules.h"
#include "ORB.Graphics.TextLayout.h"
#include "ORB.Graphics.h"
#include "ORB.Modules.h"

#include <cstdio>
#include <functional>
#include <string>

namespace {
constexpr int kRuns = 7;

// Best time over kRuns runs of work (after prepare), in microseconds.
double BestMicroseconds(const std::function<void()> &prepare, const std::function<void()> &work) {
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        prepare();
        const double start = BenchSeconds();
        work();
        best = std::min(best, (BenchSeconds() - start) * 1e6);
    }
    return best;
}

// The words and spaces of text as blocks of the layout.
void LoadWords(TORBTextLayout &layout, const std::wstring &text) {
    const wchar_t *p = layout.AssignText(text);
    while (*p) {
        const wchar_t *start = p;
        TOwned<TORBTextLayoutBlock> block;
        if (*p == L' ') {
            ++p;
            block = New<TORBTextLayoutBlockSpace>();
        } else {
            while (*p && *p != L' ') ++p;
            block = New<TORBTextLayoutBlockText>();
        }
        block->SetTextStart(start);
        block->SetTextLength(static_cast<int32_t>(p - start));
        layout.Blocks().Add(block.release());
    }
}
} // namespace

int main() {
    obInitializeModules();
    obInitializeGraphicsModules();
    {
        std::wstring text;
        for (int i = 0; i < 100; ++i) text += L"Formatted text wraps at the edge of its box and is drawn word by word ";
        TORBDib dib(600, 2000);
        TCanvas *canvas = dib.GetCanvas();
        canvas->Font()->SetName(L"Arial");
        canvas->Font()->SetHeight(-13);
        TORBTextLayout layout(canvas->Font());
        LoadWords(layout, text);
        layout.SetOptions(tloWordWrap);
        layout.SetBounds(RECT{0, 0, 580, 2000});
        const int32_t blocks = layout.Blocks().Count();

        const double first = BestMicroseconds([&] { layout.Refresh(); }, [&] { layout.Calculate(canvas); });
        int32_t width = 580;
        const double again = BestMicroseconds(
            [&] {
                layout.SetBounds(RECT{0, 0, width ^= 1, 2000});
            },
            [&] { layout.Calculate(canvas); });
        const double draw = BestMicroseconds([] {}, [&] { layout.Draw(canvas); });
        std::printf("text layout, %d blocks in %d rows\n", blocks, layout.Rows().Count());
        std::printf("  first calculation (measuring): %10.1f us\n", first);
        std::printf("  recalculation (no measuring):  %10.1f us\n", again);
        std::printf("  drawing:                       %10.1f us\n", draw);
    }
    obFinalizeGraphicsModules();
    obFinalizeModules();
    return 0;
}
