// treelist_bench.exe — the tree list with 100,000 nodes: milliseconds to build them, to sort
// them by a text column (natural order, on the thread pool and in the main thread), and for
// one full repaint of the shown rows. A figure, not a test.
#include "BenchSupport.h"

#include "ORB.Graphics.Modules.h"
#include "ORB.Modules.h"
#include "ORB.UI.Controls.TreeList.h"
#include "ORB.UI.Modules.h"

#include "Exceptions.h"
#include "Forms.h"
#include "MessageLoop.h"

#include <cstdio>
#include <string>

namespace {

constexpr int32_t kNodes = 100000;

double Milliseconds(double since) { return (BenchSeconds() - since) * 1000.0; }

// One paint of the whole client area into a bitmap, as WM_PRINTCLIENT asks for it.
double Repaint(TWinControl *control) {
    const RECT client = control->ClientRect();
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const double start = BenchSeconds();
    SendMessageW(control->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    GdiFlush();
    const double ms = Milliseconds(start);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return ms;
}

} // namespace

int main() {
    obInitializeModules();
    obInitializeGraphicsModules();
    obInitializeUIModules();
    try {
        TOwned<TForm> form = New<TForm>(nullptr);
        form->SetBounds(0, 0, 640, 520);
        TORBTreeList *list = NewComponent<TORBTreeList>(form.get());
        list->SetBounds(10, 10, 600, 460);
        list->SetParent(form.get());
        form->Show();
        ProcessMessagesFor(50);
        TORBTreeListSubClass *sub = list->TreeListSubClass();
        TORBTreeListColumn *name = sub->Columns()->Add();
        name->SetCaption(L"Name");
        name->SetWidth(300);
        TORBTreeListColumn *size = sub->Columns()->Add();
        size->SetCaption(L"Size");
        size->SetWidth(120);
        size->SetCompareMode(TORBTreeListCompareMode::tlcmInteger);

        double start = BenchSeconds();
        sub->BeginUpdate();
        TORBTreeListNode *root = sub->GetRootNode();
        // Names in a scrambled order, so that the sort has work to do.
        for (int32_t i = 0; i < kNodes; ++i) {
            const int32_t n = static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % kNodes);
            root->AddChild({L"file " + std::to_wstring(n) + L".txt", std::to_wstring((n * 37) % 100000)});
        }
        sub->EndUpdate();
        const double build = Milliseconds(start);

        sub->OptionsBehavior()->SetSortingUseMultithreading(true);
        start = BenchSeconds();
        sub->SetSortBy(name, TORBSortDirection::sdAscending, true);
        const double sortThreads = Milliseconds(start);

        sub->OptionsBehavior()->SetSortingUseMultithreading(false);
        start = BenchSeconds();
        sub->SetSortBy(name, TORBSortDirection::sdDescending, true);
        const double sortMain = Milliseconds(start);

        start = BenchSeconds();
        sub->SetSortBy(size, TORBSortDirection::sdAscending, true);
        const double sortInteger = Milliseconds(start);

        Repaint(list); // the first paint measures fonts and skins once
        const double repaint = Repaint(list);

        std::printf("treelist nodes=%d\n", kNodes);
        std::printf("build_ms=%.1f\n", build);
        std::printf("sort_smart_threads_ms=%.1f\n", sortThreads);
        std::printf("sort_smart_main_ms=%.1f\n", sortMain);
        std::printf("sort_integer_threads_ms=%.1f\n", sortInteger);
        std::printf("repaint_ms=%.2f\n", repaint);
        std::printf("first=%ls last=%ls\n", root->Children(0)->Values(0).c_str(),
                    root->Children(kNodes - 1)->Values(0).c_str());
    } catch (const Exception &e) {
        std::fprintf(stderr, "failed: %ls\n", e.Message().c_str());
        return 1;
    }
    obFinalizeUIModules();
    obFinalizeGraphicsModules();
    obFinalizeModules();
    return 0;
}
