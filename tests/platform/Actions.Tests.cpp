// Actions and their control links; the platform's string lists and their copies to and from
// the library's list.
#include "ControlTestSupport.h"

#include "Actions.h"
#include "Exceptions.h"
#include "ORB.Classes.StringList.h"
#include "Strings.h"

#include <gtest/gtest.h>

using namespace test_controls;

// Both controls link to one action. ClientCount counts the links, and each change to the action
// reaches every linked control.
TEST(Actions, LinkMirrorsTheActionIntoItsControlsWhileTheyShowItsValues) {
    auto form = MakeForm();
    auto *action = NewComponent<TAction>(form.get());
    action->SetCaption(L"Save");
    action->SetHint(L"Saves");
    auto *first = MakeChild<TColorPanel>(form.get());
    auto *second = MakeChild<TColorPanel>(form.get());
    first->SetAction(action);
    second->SetAction(action);
    EXPECT_EQ(first->Caption(), L"Save");
    EXPECT_EQ(first->Hint(), L"Saves");
    EXPECT_EQ(action->ClientCount(), 2);

    action->SetEnabled(false);
    EXPECT_FALSE(first->Enabled());
    EXPECT_FALSE(second->Enabled());
    action->SetCaption(L"Save all");
    EXPECT_EQ(second->Caption(), L"Save all");
    action->SetVisible(false);
    EXPECT_FALSE(first->Visible());
    // Restored so that the clicks below can reach the action.
    action->SetVisible(true);
    action->SetEnabled(true);

    int executed = 0, updated = 0;
    action->SetOnExecute([&](TObject *) { ++executed; });
    action->SetOnUpdate([&](TObject *) { ++updated; });
    // The first control has no OnClick, so the click runs OnUpdate and then OnExecute.
    first->Click();
    EXPECT_EQ(executed, 1) << "a click without its own handler runs the action";
    EXPECT_GE(updated, 1) << "the action updates itself before it runs";
    action->SetEnabled(false);
    first->Click();
    EXPECT_EQ(executed, 1) << "a disabled action does not run";
    int own = 0;
    // The control's own handler runs even though the action is disabled at this point.
    second->SetOnClick([&](TObject *) { ++own; });
    second->Click();
    EXPECT_EQ(own, 1);

    form->Show(); // the idle pass updates the actions of visible forms
    const int before = updated;
    Application()->Idle();
    EXPECT_GT(updated, before);

    // Freeing the action unlinks it from each of its controls.
    FreeObject(action);
    EXPECT_EQ(first->Action(), nullptr);
    EXPECT_EQ(first->Caption(), L"Save all") << "the control keeps what it showed";
    first->Click(); // nothing left to run
}

TEST(Actions, CheckedStateGoesOnlyToLinksThatAskForIt) {
    // Records only the values that reach the link and only when IsCheckedLinked holds. Setting
    // true twice gives a single entry, so an unchanged value is not passed on.
    class TCheckLink : public TControlActionLink {
    public:
        using TControlActionLink::TControlActionLink;
        std::vector<bool> Checked;
        void SetChecked(bool value) override {
            if (IsCheckedLinked()) Checked.push_back(value);
        }
    };
    auto form = MakeForm();
    auto *action = NewComponent<TAction>(form.get());
    auto *control = MakeChild<TColorPanel>(form.get());
    // This link is separate from the control's own, and ClientCount counts only it.
    TCheckLink link(control);
    link.SetAction(action);
    action->SetChecked(true);
    action->SetChecked(true);
    action->SetChecked(false);
    EXPECT_EQ(link.Checked, (std::vector<bool>{true, false}));
    EXPECT_EQ(action->ClientCount(), 1);
}

TEST(PlatformStrings, ListBasicsAndTheUpdateBracket) {
    auto list = New<TStringList>();
    int changes = 0;
    list->SetOnChange([&](TObject *) { ++changes; });
    list->Add(L"one");
    // CRLF, LF and CR each end a line; Text joins the lines with CRLF and adds one at the end.
    list->SetText(L"a\r\nb\nc\rd");
    EXPECT_EQ(list->Count(), 4);
    EXPECT_EQ(list->Text(), L"a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(changes, 2) << "SetText is one change";
    // The search ignores case: "C" finds "c" at index 2.
    EXPECT_EQ(list->IndexOf(L"C"), 2);
    EXPECT_EQ(list->IndexOf(L"z"), -1);
    try {
        // Valid indexes are 0 to 3, so 4 raises EListError.
        list->Get(4);
        ADD_FAILURE() << "no error for a bad index";
    } catch (const EListError &e) { EXPECT_EQ(e.Message(), L"List index out of bounds (4)"); }
}

TEST(PlatformStrings, AssignToAndFromTheLibraryList) {
    TObject marker;
    auto platform = New<TStringList>();
    platform->AddObject(L"first", &marker);
    platform->Add(L"second");
    auto library = New<TORBStringList>();
    library->Add(L"old");
    // Assign replaces "old" and copies each line's object as well as its string.
    library->Assign(platform.get());
    ASSERT_EQ(library->Count(), 2);
    EXPECT_EQ(library->GetString(0), L"first");
    EXPECT_EQ(library->GetObject(0), &marker);
    EXPECT_EQ(library->GetString(1), L"second");

    library->Add(L"third");
    int changes = 0;
    platform->SetOnChange([&](TObject *) { ++changes; });
    platform->Assign(library.get()); // through the library list's AssignTo
    ASSERT_EQ(platform->Count(), 3);
    EXPECT_EQ(platform->Strings(2), L"third");
    EXPECT_EQ(platform->Objects(0), &marker);
    EXPECT_EQ(changes, 1) << "one change for the whole copy";
    // The copy's update bracket is closed again, giving one change.
    EXPECT_EQ(platform->UpdateCount(), 0);

    auto other = New<TStringList>();
    other->Assign(platform.get());
    EXPECT_EQ(other->Text(), platform->Text());
    auto margins = New<TMargins>();
    // A TMargins is not a string list, so Assign refuses it.
    EXPECT_THROW(platform->Assign(margins.get()), EConvertError);
}
