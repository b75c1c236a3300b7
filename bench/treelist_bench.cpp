// treelist_bench.exe — the tree list with 100,000 nodes: milliseconds to build them, to sort
// them by a text column (natural order, on the thread pool and in the main thread) and by an
// integer column, for one full repaint of the shown rows and to delete them all (select all,
// delete; of that, select all alone), then once more on a list built anew and not sorted, as
// Ctrl+A and Delete right after loading find it. The three sorts run twice, the second time
// ("_again") on warm threads and memory. Beside each sort: a plain std::stable_sort of the same
// keys with the same comparison, made from the same order of the nodes, and the ratio sort /
// plain sort. A figure, not a test.
#include "BenchSupport.h"

#include "ORB.Graphics.Modules.h"
#include "ORB.Modules.h"
#include "ORB.UI.Controls.TreeList.SortKeys.h"
#include "ORB.UI.Controls.TreeList.h"
#include "ORB.UI.Modules.h"

#include "Exceptions.h"
#include "Forms.h"
#include "Handles.h"
#include "MessageLoop.h"
#include "UpdateBracket.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr int32_t kNodes = 100000;

double Milliseconds(double since) { return (BenchSeconds() - since) * 1000.0; }

// One paint of the whole client area into a bitmap, as WM_PRINTCLIENT asks for it.
double Repaint(TWinControl *control) {
    const RECT client = control->ClientRect();
    const TWindowDC screen(nullptr);
    const TMemoryDC dc(CreateCompatibleDC(screen.Get()));
    const TBitmapHandle bitmap(CreateCompatibleBitmap(screen.Get(), client.right, client.bottom));
    const TSelectObject selected(dc.Get(), bitmap.Get());
    const double start = BenchSeconds();
    SendMessageW(control->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Get()), PRF_CLIENT | PRF_ERASEBKGND);
    GdiFlush();
    return Milliseconds(start);
}

// The plain sort of the list's order now by column: the keys made beforehand (not timed), then
// std::stable_sort of the places with the comparison the tree list's sort uses.
double PlainSort(TORBTreeListNodeList *list, TORBTreeListColumn *column, TORBSortDirection direction) {
    TORBTreeListSortKeys keys;
    keys.AddColumn(list, column->Index(), column->CompareMode(), direction);
    std::vector<int32_t> places(list->Count());
    std::iota(places.begin(), places.end(), 0);
    const double start = BenchSeconds();
    std::stable_sort(places.begin(), places.end(), [&keys](int32_t a, int32_t b) { return keys.Compare(a, b) < 0; });
    return Milliseconds(start);
}

// The tree list's sort by column, with the plain sort of the same order beside it.
struct TSortFigures {
    double Sort;
    double Plain;
};
TSortFigures SortBy(TORBTreeListSubClass *sub, TORBTreeListColumn *column, TORBSortDirection direction) {
    const double plain = PlainSort(sub->GetRootNode()->ChildrenList(), column, direction);
    const double start = BenchSeconds();
    sub->SetSortBy(column, direction, true);
    return {Milliseconds(start), plain};
}

// 100,000 top-level nodes of two values, names in a scrambled order so that a sort has work to do.
void Fill(TORBTreeListSubClass *sub) {
    obWithUpdate(*sub, [sub] {
        TORBTreeListNode *root = sub->GetRootNode();
        for (int32_t i = 0; i < kNodes; ++i) {
            const int32_t n = static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % kNodes);
            root->AddChild({L"file " + std::to_wstring(n) + L".txt", std::to_wstring((n * 37) % 100000)});
        }
    });
}

// Ctrl+A, then Delete: the milliseconds of both, and of select all alone.
struct TDeleteFigures {
    double SelectAll;
    double All;
};
TDeleteFigures DeleteAll(TORBTreeListSubClass *sub) {
    const double start = BenchSeconds();
    sub->SelectAll();
    const double selectAll = Milliseconds(start);
    sub->DeleteSelected();
    return {selectAll, Milliseconds(start)};
}

// By the text column on pool threads, then descending on the main thread, then by the
// integer column on pool threads.
struct TThreeSorts {
    TSortFigures SmartThreads;
    TSortFigures SmartMain;
    TSortFigures Integer;
};
TThreeSorts SortThree(TORBTreeListSubClass *sub, TORBTreeListColumn *text, TORBTreeListColumn *integer) {
    TThreeSorts figures;
    sub->OptionsBehavior()->SetSortingUseMultithreading(true);
    figures.SmartThreads = SortBy(sub, text, TORBSortDirection::sdAscending);
    sub->OptionsBehavior()->SetSortingUseMultithreading(false);
    figures.SmartMain = SortBy(sub, text, TORBSortDirection::sdDescending);
    sub->OptionsBehavior()->SetSortingUseMultithreading(true);
    figures.Integer = SortBy(sub, integer, TORBSortDirection::sdAscending);
    return figures;
}

void PrintSort(const char *name, const char *suffix, const TSortFigures &figures) {
    std::printf("%s%s_ms=%.1f plain_stable_sort_ms=%.1f ratio=%.2f\n", name, suffix, figures.Sort, figures.Plain,
                figures.Sort / figures.Plain);
}

void PrintSorts(const char *suffix, const TThreeSorts &figures) {
    PrintSort("sort_smart_threads", suffix, figures.SmartThreads);
    PrintSort("sort_smart_main", suffix, figures.SmartMain);
    PrintSort("sort_integer_threads", suffix, figures.Integer);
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

        const double start = BenchSeconds();
        Fill(sub);
        const double build = Milliseconds(start);
        TORBTreeListNode *root = sub->GetRootNode();

        const TThreeSorts first = SortThree(sub, name, size);
        // The same again: the first sorts also pay for the pool's threads starting and for the
        // first touches of the memory that the keys take, which the sorts after them reuse.
        const TThreeSorts again = SortThree(sub, name, size);
        const std::wstring firstName = root->Children(0)->Values(0), lastName = root->Children(kNodes - 1)->Values(0);

        Repaint(list); // the first paint measures fonts and skins once
        const double repaint = Repaint(list);

        sub->OptionsSelection()->SetMultiSelect(true);
        const TDeleteFigures deleteSorted = DeleteAll(sub);
        const int32_t leftSorted = root->ChildrenCount();
        Fill(sub);
        const TDeleteFigures deleteUnsorted = DeleteAll(sub);

        std::printf("treelist nodes=%d\n", kNodes);
        std::printf("build_ms=%.1f\n", build);
        PrintSorts("", first);
        PrintSorts("_again", again);
        std::printf("repaint_ms=%.2f\n", repaint);
        std::printf("select_all_ms=%.1f\n", deleteSorted.SelectAll);
        std::printf("delete_all_ms=%.1f (%d nodes left)\n", deleteSorted.All, leftSorted);
        std::printf("unsorted: select_all_ms=%.1f delete_all_ms=%.1f (%d nodes left)\n", deleteUnsorted.SelectAll,
                    deleteUnsorted.All, root->ChildrenCount());
        std::printf("first=%ls last=%ls\n", firstName.c_str(), lastName.c_str());
    } catch (const Exception &e) {
        std::fprintf(stderr, "failed: %ls\n", e.Message().c_str());
        return 1;
    }
    obFinalizeUIModules();
    obFinalizeGraphicsModules();
    obFinalizeModules();
    return 0;
}
