// The search over controls on real forms: candidates for captions and hints with their group
// paths, hidden and unknown objects left out, adapters found by ancestry, inner objects
// handed over as one's own, and screen bounds of shown and hidden windows.
#include "ORB.UI.Insight.h"

#include "ORB.UI.Buttons.h"
#include "ORB.UI.Controls.DropDown.h"
#include "ORB.UI.Controls.TextEdit.h"
#include "ORB.UI.Labels.h"

#include "Exceptions.h"
#include "ORB.Utils.RTTI.h"

#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_controls::MakeChild;
using test_controls::MakeForm;
using V = TMemberVisibility;

// A windowed group that publishes its caption (and so names the group of its children).
class TProbeGroup : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
};
// A check box that publishes caption and hint.
class TProbeCheck : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
};
// A windowed panel that publishes nothing.
class TProbePanel : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
};
// A drop-down whose list lives in another object: its adapter hands the list's children over.
class TProbeDropDown : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    TWinControl *Popup = nullptr;
};
// Only GetChildren is overridden, so captions, hints and bounds for a drop-down still come from
// the windowed-control adapter this one derives from.
class TProbeDropDownAdapter : public TORBUIInsightAdapterWinControl {
public:
    void GetChildren(TObject *obj, TORBUIInsightSearchBuilder *builder) const override {
        TORBUIInsight::EnumChildren(builder, static_cast<TProbeDropDown *>(obj)->Popup);
    }
};

// Each test runs on a freshly registered set of probe types and on a registry of adapters rebuilt
// to its start-up state, so registrations made in one test never reach the next.
class UIInsight : public ::testing::Test {
protected:
    // TProbePanel gets no registration and so publishes nothing. TProbeDropDown registers its
    // Caption at public visibility only, which lets a test show that public is not enough to
    // become a candidate.
    void SetUp() override {
        TRTTI::RegisterType<TProbeGroup>({obRttiProperty<&TControl::Caption>(L"Caption", V::mvPublished)});
        TRTTI::RegisterType<TProbeCheck>({obRttiProperty<&TControl::Caption>(L"Caption", V::mvPublished),
                                          obRttiProperty<&TControl::Hint>(L"Hint", V::mvPublished)});
        TRTTI::RegisterType<TProbeDropDown>({obRttiProperty<&TControl::Caption>(L"Caption", V::mvPublic)});
    }
    void TearDown() override {
        // Takes the three probe registrations out again so the RTTI registry does not keep test
        // classes past the test.
        for (TClass cls : {ClassOf<TProbeGroup>(), ClassOf<TProbeCheck>(), ClassOf<TProbeDropDown>()})
            TRTTI::UnregisterType(cls);
        // The registry as the program starts with it: the adapters registered here go, and
        // the units that register adapters at start-up do so again.
        FinalizeORBUIControlsDropDown();
        // Finalisation runs drop-down unit first and insight registry second; initialisation below
        // runs in the reverse order, registry first and then the unit that registers into it.
        FinalizeORBUIInsight();
        InitializeORBUIInsight();
        InitializeORBUIControlsDropDown();
    }

    // Every candidate as "path | text", in the order found.
    static std::vector<std::wstring> Collect(TObject *root) {
        // A new builder for each call, so candidates from an earlier Collect never add up with
        // these.
        auto builder = New<TORBUIInsightSearchBuilder>();
        builder->Add(root);
        std::vector<std::wstring> found;
        // A candidate found directly under the root has an empty path, which is why the expected
        // strings start with " | ".
        for (TORBUIInsightCandidate *c : *builder->Candidates()) found.push_back(c->Path + L" | " + c->Text);
        // Once Add has returned, the stacks the walk pushes onto while descending (group captions
        // and objects) must be back to empty; anything left means a push without its pop.
        EXPECT_TRUE(builder->PathCaptions().empty());
        EXPECT_TRUE(builder->ObjectPath().empty());
        return found;
    }
};

// One caption and one hint on the same check give two candidates with the same path; the path is
// built from the captions of the groups above.
TEST_F(UIInsight, AGroupNamesThePathOfWhatItHoldsAndACaptionAndAHintAreTwoCandidates) {
    auto form = MakeForm();
    auto *outer = MakeChild<TProbeGroup>(form.get(), {0, 0, 300, 200});
    outer->SetCaption(L"Options");
    auto *group = MakeChild<TProbeGroup>(outer, {10, 10, 200, 100});
    group->SetCaption(L"Backup");
    group->SetHint(L"not published by a group");
    auto *check = MakeChild<TProbeCheck>(group, {5, 5, 100, 20});
    check->SetCaption(L"Keep old files");
    check->SetHint(L"Zips the old installation first");

    // Trace: the form has no published caption, so nothing. outer gives "Options" with an empty
    // path. group gives "Backup" under "Options", but its hint is not published. check gives its
    // caption and its hint under "Options » Backup", the segments joined by U+00BB.
    EXPECT_EQ(Collect(form.get()), (std::vector<std::wstring>{
                                       L" | Options",
                                       L"Options | Backup",
                                       L"Options \u00BB Backup | Keep old files",
                                       L"Options \u00BB Backup | Zips the old installation first",
                                   }));

    // A second walk, this time to read the object paths, which Collect does not return.
    auto builder = New<TORBUIInsightSearchBuilder>();
    builder->Add(form.get());
    ASSERT_EQ(builder->Candidates()->Count(), 4);
    // The object path runs from the root down to the candidate's own object: the hint (item 3)
    // ends with check, after form, outer and group.
    EXPECT_EQ(builder->Candidates()->Items(3)->ObjectPath, (std::vector<TObject *>{form.get(), outer, group, check}));
    // The first candidate, outer's caption, is reached through form alone, and outer itself closes
    // the path.
    EXPECT_EQ(builder->Candidates()->Items(0)->ObjectPath, (std::vector<TObject *>{form.get(), outer}));
}

// A hidden control yields no candidate of its own, and none of its children are visited.
TEST_F(UIInsight, HiddenChildrenAreSkippedWithEverythingInside) {
    auto form = MakeForm();
    auto *hidden = MakeChild<TProbeGroup>(form.get(), {0, 0, 200, 100});
    hidden->SetCaption(L"Advanced");
    MakeChild<TProbeCheck>(hidden)->SetCaption(L"inside the hidden group");
    // Hidden only after its child was added: the walk prunes at visit time, whenever Visible was
    // cleared.
    hidden->SetVisible(false);
    auto *shown = MakeChild<TProbeGroup>(form.get(), {0, 100, 200, 100});
    shown->SetCaption(L"Basic");
    auto *hiddenCheck = MakeChild<TProbeCheck>(shown);
    hiddenCheck->SetCaption(L"hidden check");
    hiddenCheck->SetVisible(false);
    MakeChild<TProbeCheck>(shown)->SetCaption(L"shown check");

    EXPECT_EQ(Collect(form.get()), (std::vector<std::wstring>{L" | Basic", L"Basic | shown check"}));
}

// Unpublished or empty captions make neither a candidate nor a segment of the path.
TEST_F(UIInsight, WhatAClassDoesNotPublishOrLeavesEmptyAddsNoCandidateAndNoPathSegment) {
    auto form = MakeForm();
    // TForm is not registered with a published Caption in this fixture, so the form's caption is
    // not found.
    form->SetCaption(L"a form's caption is not published here");
    auto *panel = MakeChild<TProbePanel>(form.get(), {0, 0, 300, 200});
    panel->SetCaption(L"unpublished");
    panel->SetHint(L"unpublished hint");
    // Registered as publishing Caption, but the caption is left empty, so it adds no "" segment to
    // the path below it.
    auto *emptyGroup = MakeChild<TProbeGroup>(panel, {0, 0, 200, 100});
    auto *check = MakeChild<TProbeCheck>(emptyGroup);
    check->SetHint(L"only a hint");
    auto *dropDown = MakeChild<TProbeDropDown>(panel, {0, 100, 100, 20});
    dropDown->SetCaption(L"public, not published");

    // Trace: the panel is unregistered, the empty group adds no segment, and the drop-down's
    // caption is only public. What remains is the check's hint, with an empty path.
    EXPECT_EQ(Collect(form.get()), (std::vector<std::wstring>{L" | only a hint"}));
}

// A plain TComponent has no adapter of its own and none through its ancestors.
TEST_F(UIInsight, AnObjectWithoutAnAdapterAddsNothingAndIsNotEntered) {
    auto component = New<TComponent>(nullptr);
    EXPECT_TRUE(Collect(component.get()).empty());
    TORBUIInsightAdapterClass adapter = nullptr;
    // GetAdapter reports false both for a class with no registered ancestor and for nullptr.
    EXPECT_FALSE(TORBUIInsight::GetAdapter(component.get(), adapter));
    EXPECT_FALSE(TORBUIInsight::GetAdapter(nullptr, adapter));

    // Nor is a control once the registry no longer knows controls.
    auto form = MakeForm();
    MakeChild<TProbeCheck>(form.get())->SetCaption(L"check");
    // Clears every registration, including the start-up ones for controls; TearDown brings them
    // back for the next test.
    FinalizeORBUIInsight();
    EXPECT_TRUE(Collect(form.get()).empty());
    // The windowed adapter is now registered for TProbeGroup alone; the form is not a TProbeGroup,
    // so the walk never reaches the check beneath it.
    TORBUIInsight::Register(ClassOf<TProbeGroup>(), obUIInsightAdapterClass<TORBUIInsightAdapterWinControl>());
    EXPECT_TRUE(Collect(form.get()).empty()) << "a form is no group: its children are not reached";
}

// The adapter comes from the registered class nearest the object's own class in its ancestry.
TEST_F(UIInsight, TheNearestRegisteredAncestorGivesTheAdapter) {
    auto form = MakeForm();
    struct Case {
        TObject *object;
        TORBUIInsightAdapterClass expected;
    };
    auto *dropDown = MakeChild<TProbeDropDown>(form.get());
    // Registered after the drop-down was created: the lookup goes by class when GetAdapter is
    // asked, not when the object is made.
    TORBUIInsight::Register(ClassOf<TProbeDropDown>(), obUIInsightAdapterClass<TProbeDropDownAdapter>());
    // The form and the panel reach the windowed adapter and the graphic check reaches the plain
    // control adapter, both through start-up registrations. The drop-down is also a
    // TCustomControl, but its own entry is nearer and wins.
    const Case cases[] = {
        {form.get(), obUIInsightAdapterClass<TORBUIInsightAdapterWinControl>()},
        {MakeChild<TProbePanel>(form.get()), obUIInsightAdapterClass<TORBUIInsightAdapterWinControl>()},
        {MakeChild<TProbeCheck>(form.get()), obUIInsightAdapterClass<TORBUIInsightAdapterControl>()},
        {dropDown, obUIInsightAdapterClass<TProbeDropDownAdapter>()},
    };
    for (const Case &c : cases) {
        TORBUIInsightAdapterClass adapter = nullptr;
        ASSERT_TRUE(TORBUIInsight::GetAdapter(c.object, adapter)) << c.object->ClassName();
        EXPECT_EQ(adapter, c.expected) << c.object->ClassName();
    }

    // TControl already has an entry in the registry, so this second registration throws EListError
    // with the message checked below.
    try {
        TORBUIInsight::Register(ClassOf<TControl>(), obUIInsightAdapterClass<TORBUIInsightAdapterWinControl>());
        FAIL() << "a class registered twice";
    } catch (const EListError &e) { EXPECT_STREQ(e.what(), "Duplicates not allowed"); }
}

// Through its adapter, a drop-down presents the children of its popup list as its own.
TEST_F(UIInsight, AnAdapterHandsTheChildrenOfAnInnerObjectOverAsItsOwn) {
    TORBUIInsight::Register(ClassOf<TProbeDropDown>(), obUIInsightAdapterClass<TProbeDropDownAdapter>());
    auto form = MakeForm();
    auto *group = MakeChild<TProbeGroup>(form.get(), {0, 0, 300, 200});
    group->SetCaption(L"Language");
    auto *dropDown = MakeChild<TProbeDropDown>(group, {0, 0, 100, 20});
    // The list lives on a form of its own, as a popup does.
    auto popupForm = MakeForm();
    // The list has a published caption, yet it is no candidate: the adapter walks its children,
    // never the list itself.
    auto *list = MakeChild<TProbeGroup>(popupForm.get());
    list->SetCaption(L"the list itself is not a candidate");
    MakeChild<TProbeCheck>(list)->SetCaption(L"English");
    MakeChild<TProbeCheck>(list)->SetCaption(L"Deutsch");
    // Set after the tree is built; the adapter reads Popup only when the walk reaches the
    // drop-down.
    dropDown->Popup = list;

    // English and Deutsch carry "Language" as their path. The drop-down's empty caption adds no
    // segment, and the list's caption adds none because the list is not visited.
    EXPECT_EQ(Collect(form.get()),
              (std::vector<std::wstring>{L" | Language", L"Language | English", L"Language | Deutsch"}));
    auto builder = New<TORBUIInsightSearchBuilder>();
    builder->Add(form.get());
    ASSERT_EQ(builder->Candidates()->Count(), 3);
    // The path ends at the list's child, and the list's popup form is not part of it.
    EXPECT_EQ(builder->Candidates()->Items(1)->ObjectPath.back(), list->Controls(0))
        << "the inner object's children follow the drop-down on the path";
    // Four objects: form, group, dropDown and the child; the list itself is skipped.
    EXPECT_EQ(builder->Candidates()->Items(1)->ObjectPath.size(), 4u);

    // EnumChildren given nullptr finds no adapter and adds nothing.
    TORBUIInsight::EnumChildren(builder.get(), nullptr); // no adapter: nothing
    EXPECT_EQ(builder->Candidates()->Count(), 3);
}

// GetBounds answers only while the control's window exists and shows, and gives screen
// coordinates.
TEST_F(UIInsight, BoundsAreOnTheScreenOnlyWhileTheWindowShows) {
    auto form = MakeForm(400, 300);
    auto *panel = MakeChild<TProbePanel>(form.get(), {20, 30, 220, 130});
    auto *check = MakeChild<TProbeCheck>(panel, {5, 7, 65, 23});
    TORBUIInsightAdapterClass adapter = nullptr;
    // Zeroed, so any value read back below must come from GetBounds.
    RECT r{};

    // No window yet, then a window that is not shown.
    ASSERT_TRUE(TORBUIInsight::GetAdapter(check, adapter));
    // The check is a graphic control, and no parent window has been created yet.
    EXPECT_FALSE(adapter->GetBounds(check, r));
    // Creates the panel's window while the form is still hidden, so a handle now exists but is not
    // visible.
    panel->HandleNeeded();
    EXPECT_FALSE(adapter->GetBounds(check, r));
    ASSERT_TRUE(TORBUIInsight::GetAdapter(panel, adapter));
    // The panel now has a handle but does not show, so its bounds are refused too.
    EXPECT_FALSE(adapter->GetBounds(panel, r));

    form->Show();
    ASSERT_TRUE(IsWindowVisible(panel->Handle()));
    POINT origin{0, 0};
    // Screen position of the panel's client origin, the reference for both controls' rectangles.
    ClientToScreen(panel->Handle(), &origin);
    ASSERT_TRUE(adapter->GetBounds(panel, r));
    EXPECT_EQ(r.left, origin.x);
    EXPECT_EQ(r.top, origin.y);
    // The size comes from the panel's bounds: 220-20 = 200 wide and 130-30 = 100 high.
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 100);
    ASSERT_TRUE(TORBUIInsight::GetAdapter(check, adapter));
    // The check has no window of its own; its rectangle is its bounds (5,7)-(65,23) moved by the
    // parent panel's client origin on the screen.
    ASSERT_TRUE(adapter->GetBounds(check, r));
    EXPECT_EQ(r.left, origin.x + 5);
    EXPECT_EQ(r.top, origin.y + 7);
    EXPECT_EQ(r.right, origin.x + 65);
    EXPECT_EQ(r.bottom, origin.y + 23);
    // The adapter last fetched, the check's, reports itself available while the form shows.
    EXPECT_TRUE(adapter->IsAvailable());

    // The check's own visibility is untouched; hiding its parent window alone makes its bounds
    // unavailable again.
    panel->SetVisible(false);
    EXPECT_FALSE(adapter->GetBounds(check, r));
    form->Hide();
}

} // namespace

// The library's own controls appear in the order they were added; all sit directly on the form, so
// every path is empty.
TEST_F(UIInsight, TheLibrarysControlsShowTheirPublishedCaptionsAndHints) {
    auto form = MakeForm();
    auto *label = MakeChild<TORBLabel>(form.get(), {0, 0, 100, 20});
    label->SetCaption(L"Folder");
    label->SetHint(L"Where it goes");
    auto *button = MakeChild<TORBButton>(form.get(), {0, 30, 100, 55});
    button->SetCaption(L"Browse");
    auto *check = MakeChild<TORBCheckBox>(form.get(), {0, 60, 200, 80});
    check->SetCaption(L"Create a desktop icon");
    check->SetHint(L"One icon for all users");
    MakeChild<TORBRadioBox>(form.get(), {0, 90, 200, 110})->SetCaption(L"Everyone");
    auto *dropDown = MakeChild<TORBDropDown>(form.get(), {0, 120, 100, 145});
    dropDown->SetCaption(L"Options"); // the button's caption, not the window text
    auto *edit = MakeChild<TORBEdit>(form.get(), {0, 150, 100, 171});
    // Only the hint of the edit is expected below; its text never becomes a candidate.
    edit->SetText(L"C:\\QIRO"); // an edit's text is no caption
    edit->SetHint(L"The target folder");

    // Trace: the label gives caption and hint, the button its caption only, the check box both,
    // the radio box its caption, the drop-down its caption, and the edit its hint alone.
    EXPECT_EQ(Collect(form.get()), (std::vector<std::wstring>{L" | Folder", L" | Where it goes", L" | Browse",
                                                              L" | Create a desktop icon", L" | One icon for all users",
                                                              L" | Everyone", L" | Options", L" | The target folder"}));
}
