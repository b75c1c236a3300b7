// The tree list's option objects: what each change tells the tree list, the clamped
// values, copying, and the image lists they watch.
#include "ORB.UI.Controls.TreeList.Options.h"

#include "ImageList.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Records each listener call as a string, with Changed carrying its mask, so a test can compare
// the exact sequence of calls.
class TListenerProbe : public IORBTreeListOptionsListener {
public:
    std::vector<std::string> Calls;

    void BeginUpdate() override { Calls.push_back("BeginUpdate"); }
    void EndUpdate() override { Calls.push_back("EndUpdate"); }
    void Changed(uint32_t changes) override { Calls.push_back("Changed " + std::to_string(changes)); }
    void FullRefresh() override { Calls.push_back("FullRefresh"); }
    void ReloadData() override { Calls.push_back("ReloadData"); }
    void ClearSelection() override { Calls.push_back("ClearSelection"); }

    // Returns the calls so far and clears them, so each check sees only the calls since the
    // previous Take.
    std::vector<std::string> Take() { return std::exchange(Calls, {}); }
};

using TCalls = std::vector<std::string>;

} // namespace

TEST(TreeListOptions, EachChangeTellsTheTreeListWhatToRedo) {
    TListenerProbe listener;
    // All four option objects report to the same probe, so each case's calls land in one record.
    auto behavior = New<TORBTreeListOptionsBehavior>(&listener);
    auto selection = New<TORBTreeListOptionsSelection>(&listener);
    auto view = New<TORBTreeListOptionsView>(&listener);
    auto customizing = New<TORBTreeListOptionsCustomizing>(&listener);
    struct Case {
        const char *name;
        std::function<void()> change;
        TCalls expected;
    };
    // The mode is built from its numeric value; the case only needs a value that differs from the
    // starting one.
    const auto ismFilter = static_cast<TORBIncrementalSearchMode>(1);
    // An empty list marks a plain setting that stores its value without telling the list.
    // GroupsFocus is set to false because only a change of value produces a call, so its starting
    // value must be true.
    const Case cases[] = {
        {"AutoBestFit", [&] { behavior->SetAutoBestFit(true); }, {"Changed 4"}},
        {"AutoCheckChildren", [&] { behavior->SetAutoCheckChildren(true); }, {"Changed 1"}},
        {"AutoCheckParents", [&] { behavior->SetAutoCheckParents(true); }, {"Changed 1"}},
        {"DropTarget", [&] { behavior->SetDropTarget(true); }, {"Changed 32768"}},
        {"Groups", [&] { behavior->SetGroups(true); }, {"Changed 128"}},
        {"GroupsAllowCollapse", [&] { behavior->SetGroupsAllowCollapse(true); }, {"FullRefresh"}},
        {"GroupsFocus", [&] { behavior->SetGroupsFocus(false); }, {"Changed 65536"}},
        {"GroupsFocusOnClick", [&] { behavior->SetGroupsFocusOnClick(true); }, {"Changed 65536"}},
        {"HotTrack", [&] { behavior->SetHotTrack(true); }, {"Changed 1"}},
        {"IncSearchColumnIndex", [&] { behavior->SetIncSearchColumnIndex(2); }, {"Changed 16384"}},
        {"IncSearchMode", [&] { behavior->SetIncSearchMode(ismFilter); }, {"Changed 16384"}},
        {"SortingMode", [&] { behavior->SetSortingMode(TORBTreeListSortingMode::tlsmSingle); }, {"Changed 131072"}},
        {"Editing (plain)", [&] { behavior->SetEditing(true); }, {}},
        {"ColumnOrder (plain)", [&] { customizing->SetColumnOrder(true); }, {}},
        {"FocusCell", [&] { selection->SetFocusCell(true); }, {"Changed 8"}},
        {"MultiSelect", [&] { selection->SetMultiSelect(true); }, {"ClearSelection"}},
        {"Borders", [&] { view->SetBorders({TORBBorder::mTop}); }, {"Changed 4"}},
        {"CheckBoxes", [&] { view->SetCheckBoxes(true); }, {"Changed 4"}},
        {"GroupHeight (plain)", [&] { view->SetGroupHeight(30); }, {}},
        {"Columns.AutoWidth", [&] { view->Columns()->SetAutoWidth(true); }, {"Changed 4"}},
        {"Columns.Visible", [&] { view->Columns()->SetVisible(false); }, {"Changed 8"}},
        {"Nodes.GridLines", [&] { view->Nodes()->SetGridLines({}); }, {"Changed 4"}},
        {"Nodes.ImageAlignment", [&] { view->Nodes()->SetImageAlignment(TAlignment::taCenter); }, {"Changed 4"}},
    };
    // Each case runs twice; the second call sets the same value again and must produce no call at
    // all.
    for (const Case &c : cases) {
        // Discards anything left over, so the case starts from an empty record.
        listener.Take();
        c.change();
        EXPECT_EQ(listener.Take(), c.expected) << c.name;
        c.change();
        EXPECT_EQ(listener.Take(), TCalls{}) << c.name << " again";
    }
    // Plain settings still store their values: GroupHeight keeps 30, and ColumnWidth reads true
    // without ever being set.
    EXPECT_EQ(view->GroupHeight(), 30);
    EXPECT_TRUE(customizing->ColumnWidth());
}

TEST(TreeListOptions, OutOfRangeValuesAreClamped) {
    TListenerProbe listener;
    auto behavior = New<TORBTreeListOptionsBehavior>(&listener);
    auto view = New<TORBTreeListOptionsView>(&listener);
    // -5 is clamped to -1, which is already the value, so nothing is reported.
    behavior->SetIncSearchColumnIndex(-5);
    EXPECT_EQ(behavior->IncSearchColumnIndex(), -1);
    EXPECT_EQ(listener.Take(), TCalls{}); // -1 was the value already
    behavior->SetIncSearchColumnIndex(3);
    // Going from 3 to the clamped -1 is a real change, which gives the second Changed 16384.
    behavior->SetIncSearchColumnIndex(-5);
    EXPECT_EQ(behavior->IncSearchColumnIndex(), -1);
    EXPECT_EQ(listener.Take(), (TCalls{"Changed 16384", "Changed 16384"}));
    EXPECT_EQ(view->Columns()->Height(), 0);
    // A header height of 3 is raised to 5, while the starting 0 remains a valid value.
    view->Columns()->SetHeight(3);
    EXPECT_EQ(view->Columns()->Height(), 5);
    // -1 is raised to 0; the single Changed 4 below means only the header height reported, so the
    // nodes' height was already 0.
    view->Nodes()->SetHeight(-1);
    EXPECT_EQ(view->Nodes()->Height(), 0);
    EXPECT_EQ(listener.Take(), TCalls{"Changed 4"});
}

TEST(TreeListOptions, AssignCopiesEverythingUnderOneLock) {
    TListenerProbe listener, other;
    // The source reports to a second probe, so the calls from its own setup stay out of the
    // target's record.
    auto source = New<TORBTreeListOptionsView>(&other);
    source->SetCheckBoxes(true);
    source->SetBorders({TORBBorder::mLeft});
    source->SetGroupHeight(21);
    source->Columns()->SetAutoWidth(true);
    source->Nodes()->SetHeight(18);
    source->Nodes()->SetGridLines({TORBTreeListGridLine::tlglVertical});
    auto target = New<TORBTreeListOptionsView>(&listener);
    target->Assign(source.get());
    EXPECT_TRUE(target->CheckBoxes());
    EXPECT_EQ(target->Borders(), TORBBorders{TORBBorder::mLeft});
    EXPECT_EQ(target->GroupHeight(), 21);
    EXPECT_TRUE(target->Columns()->AutoWidth());
    // The header height from the content stays that, not the smallest set height.
    EXPECT_EQ(target->Columns()->Height(), 0);
    EXPECT_EQ(target->Nodes()->Height(), 18);
    EXPECT_EQ(target->Nodes()->GridLines(), TORBTreeListGridLines{TORBTreeListGridLine::tlglVertical});
    // The view's own changes come as one; each sub-option copies under its own lock.
    EXPECT_EQ(listener.Take(), (TCalls{"Changed 4", "Changed 4", "Changed 4"}));

    auto behaviorSource = New<TORBTreeListOptionsBehavior>(&other);
    behaviorSource->SetGroups(true);
    behaviorSource->SetDeleting(true);
    behaviorSource->SetMouseWheelScrollLines(7);
    behaviorSource->SetHotTrack(true);
    auto behavior = New<TORBTreeListOptionsBehavior>(&listener);
    // Only two calls come: 128 and 1 are the masks Groups and HotTrack report when set alone,
    // while Deleting and MouseWheelScrollLines add no call.
    behavior->Assign(behaviorSource.get());
    EXPECT_TRUE(behavior->Groups());
    EXPECT_TRUE(behavior->Deleting());
    EXPECT_EQ(behavior->MouseWheelScrollLines(), 7);
    EXPECT_EQ(listener.Take(), (TCalls{"Changed 128", "Changed 1"}));
}

TEST(TreeListOptions, ImagesAreWatchedAndForgottenWhenTheListGoes) {
    TListenerProbe listener;
    auto view = New<TORBTreeListOptionsView>(&listener);
    auto images = New<TImageList>(nullptr);
    // Setting the image list reports 5, which is 1 + 4.
    view->Nodes()->SetImages(images.get());
    EXPECT_EQ(view->Nodes()->Images(), images.get());
    EXPECT_EQ(listener.Take(), TCalls{"Changed 5"});
    images->SetWidth(24); // a change of the list repaints and lays out again
    EXPECT_EQ(listener.Take(), TCalls{"Changed 5"});
    // Destroying the image list clears Images by itself and reports once more.
    images.reset();
    EXPECT_EQ(view->Nodes()->Images(), nullptr);
    EXPECT_EQ(listener.Take(), TCalls{"Changed 5"});

    auto second = New<TImageList>(nullptr);
    view->Columns()->SetImages(second.get());
    auto copy = New<TORBTreeListOptionsView>(&listener);
    // Assign carries the image list over, so the copy points at the same list as view.
    copy->Assign(view.get());
    EXPECT_EQ(copy->Columns()->Images(), second.get());
    copy.reset(); // lets go of the list it watched
    // Once both option objects are gone, the width change below must reach neither of them.
    view.reset();
    second->SetWidth(32); // nobody listens any more
}
