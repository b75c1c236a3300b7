// The folder browser shown modally for real over the shell namespace of the Wine prefix, with
// folders made in a temporary folder: the chosen folder coming back through Execute, a typed
// path, Enter with nothing chosen, one dialog at a time, the size at 96 and 144 dpi, the
// remembered placement and folder, several checked folders, and pictures light and dark.
#include "ORB.UI.Dialogs.FolderBrowser.h"

#include "ORB.UI.Dialogs.h"
#include "ORB.Utils.Common.h"
#include "OSVersion.h"
#include "ORB.Utils.DPIAware.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "ORB.UI.Controls.ShellTreeView.TestSupport.h"
#include "ORB.UI.Dialogs.Tests.Support.h"
#include "ORB.UI.Forms.TestSupport.h"
#include "TestDefaultSkins.h"

#include "Forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace test_dialogs;

namespace {

// The folder browser while it shows and is ready for input.
TORBFolderBrowserDialog *Shown() {
    // Returns null until the active form is a folder browser whose Visible flag is set and whose
    // window is visible on screen, so each script below returns false and waits while it is null.
    auto *dialog = dynamic_cast<TORBFolderBrowserDialog *>(Screen()->ActiveForm());
    return dialog && dialog->Visible() && IsWindowVisible(dialog->Handle()) ? dialog : nullptr;
}

// Each test gets a temporary folder for the folders it makes and the default skins while it runs.
class FolderBrowser : public ::testing::Test {
protected:
    // The stored placement lives in the "Dialog" section; clearing it before each test keeps a
    // placement saved by an earlier test (see the moved-dialog test) from moving this one.
    void SetUp() override {
        // Every test starts where the platform places the dialog.
        TORBFolderBrowserDialog::Settings()->DeleteSection(L"Dialog");
    }
    test_shell::TTempFolder Temp;
    test_skin::TDefaultRootSkins Skins;
};

// With no id, no options and an existing folder as the start path, Enter accepts the focused
// folder. Execute adds a trailing backslash to the result, while the edit shows the path without
// one. The caption is the default "Browse Folder", and there is neither a recursive box nor tree
// check boxes.
TEST_F(FolderBrowser, EnterGivesTheFocusedFolderWithTrailingBackslash) {
    const std::wstring target = Temp.Dir(L"Install here");
    std::wstring path = target, edit, caption;
    bool okEnabled = false, newEnabled = false, newVisible = false;
    TModalScript script([&] {
        TORBFolderBrowserDialog *dialog = Shown();
        if (!dialog) return false;
        // The edit is read through a guard, so a dialog built without an edit still ends the
        // script, with a text that fails the comparison.
        edit = dialog->EditPath() ? dialog->EditPath()->Text() : L"<no edit>";
        caption = dialog->Caption();
        okEnabled = dialog->ButtonOK()->Enabled();
        newEnabled = dialog->ButtonCreateNew()->Enabled();
        newVisible = dialog->ButtonCreateNew()->Visible();
        EXPECT_EQ(dialog->CheckBoxRecursive(), nullptr);
        EXPECT_FALSE(dialog->ShellTree()->OptionsView()->CheckBoxes());
        // Every value is read before the key is posted, because the Enter closes the dialog and
        // Execute returns.
        PostKey(VK_RETURN);
        return true;
    });
    EXPECT_TRUE(TORBFolderBrowser::Execute(path, nullptr));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(path, target + L"\\");
    EXPECT_EQ(edit, target) << "the edit shows the path without trailing backslash";
    EXPECT_EQ(caption, L"Browse Folder");
    EXPECT_TRUE(okEnabled);
    EXPECT_TRUE(newEnabled);
    EXPECT_TRUE(newVisible);
    // Once Execute has returned, no dialog counts as open.
    EXPECT_FALSE(TORBFolderBrowserDialog::IsOpen());
}

// Only one folder browser may show at a time. The second Execute is called from inside the script,
// while the first dialog's modal loop is running.
TEST_F(FolderBrowser, ASecondExecuteWhileOneIsOpenReturnsFalse) {
    const std::wstring first = Temp.Dir(L"First");
    std::wstring path = first, second = L"C:\\Untouched\\";
    bool secondResult = true;
    TModalScript script([&] {
        if (!Shown()) return false;
        EXPECT_TRUE(TORBFolderBrowserDialog::IsOpen());
        // The nested call must return false at once and leave `second` as it was; it must not open
        // a dialog of its own.
        secondResult = TORBFolderBrowser::Execute(second, nullptr, L"Second");
        PostKey(VK_ESCAPE);
        return true;
    });
    EXPECT_FALSE(TORBFolderBrowser::Execute(path, nullptr, L"First"));
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(secondResult);
    EXPECT_EQ(second, L"C:\\Untouched\\");
    // After Esc, Execute returns false and `path` keeps its original text: no trailing backslash
    // is added to "First".
    EXPECT_EQ(path, first) << "Esc leaves the caller's path";
}

// A typed path is trimmed and unquoted: the first case, padded with spaces and quotes, comes back
// as target plus one backslash. A typed trailing backslash is not doubled. Empty or blank text
// gives no result.
TEST_F(FolderBrowser, TypedPathsAndEnterWithNothingChosen) {
    const std::wstring target = Temp.Dir(L"Typed");
    struct TCase {
        std::wstring Typed;
        bool Result;
        std::wstring Path;
    };
    const TCase cases[] = {
        {L"  \"" + target + L"\"  ", true, target + L"\\"},
        {target + L"\\", true, target + L"\\"},
        // Nothing focused and nothing typed: Enter and OK give nothing, the dialog stays open.
        {L"", false, L"C:\\Before\\"},
        {L"   ", false, L"C:\\Before\\"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Typed));
        std::wstring path = L"C:\\Before\\";
        // The step counter spreads the work over three calls. Step 0 types and posts Enter, step 1
        // only gives the Enter time to be handled, and step 2 checks whether the dialog is still
        // open.
        int32_t step = 0;
        bool focusCleared = false, okEnabled = true, newEnabled = true, openAfterEnter = false;
        TModalScript script([&] {
            TORBFolderBrowserDialog *dialog = Shown();
            if (!dialog) return false;
            switch (step++) {
            case 0:
                dialog->EditPath()->SetText(c.Typed);
                focusCleared = dialog->ShellTree()->ShellSubClass()->FocusedNode() == nullptr;
                okEnabled = dialog->ButtonOK()->Enabled();
                newEnabled = dialog->ButtonCreateNew()->Enabled();
                PostKey(VK_RETURN);
                return false;
            // Step 2 runs only if Enter left the dialog open. Shown() is null once it closes, so
            // in the two true cases the script never finishes and openAfterEnter stays false,
            // which matches !c.Result.
            case 2:
                openAfterEnter = dialog->ModalResult() == mrNone;
                // Esc is needed only when Enter did nothing; otherwise Execute would never return.
                if (openAfterEnter) PostKey(VK_ESCAPE);
                return true;
            default:
                return false;
            }
        });
        EXPECT_EQ(TORBFolderBrowser::Execute(path, nullptr), c.Result);
        EXPECT_EQ(path, c.Path);
        // Typing in the edit drops the tree's focused node, so from then on the edit alone decides
        // the result.
        EXPECT_TRUE(focusCleared) << "typing takes the focus from the tree";
        // With no focused node, New folder has no folder to make one in. It is disabled in every
        // case, even when the typed path exists.
        EXPECT_FALSE(newEnabled);
        EXPECT_EQ(okEnabled, c.Result);
        EXPECT_EQ(openAfterEnter, !c.Result);
    }
}

// The install folder usually does not exist yet: it shows in the edit and OK gives it back,
// while the tree opens at the nearest folder of its path that exists. Picking a folder in the
// tree then gives that one.
TEST_F(FolderBrowser, AFolderThatDoesNotExistYetComesBackFromTheEdit) {
    // This folder does not exist; Temp.Path does and is the nearest existing folder on its path.
    const std::wstring target = Temp.Path + L"\\Not yet\\QIRO";
    const std::wstring other = Temp.Dir(L"Other");
    for (const bool pick : {false, true}) {
        SCOPED_TRACE(pick ? "another folder picked" : "as opened");
        std::wstring path = target, edit, focused;
        bool okEnabled = false;
        TModalScript script([&] {
            TORBFolderBrowserDialog *dialog = Shown();
            if (!dialog) return false;
            edit = dialog->EditPath()->Text();
            focused = dialog->ShellTree()->SelectedPath();
            okEnabled = dialog->ButtonOK()->Enabled();
            // Choosing a folder in the tree after the dialog opens makes the tree's folder the
            // result, in place of the text the edit opened with.
            if (pick) dialog->ShellTree()->SetSelectedPath(other);
            PostKey(VK_RETURN);
            return true;
        });
        EXPECT_TRUE(TORBFolderBrowser::Execute(path, nullptr));
        EXPECT_EQ(edit, target);
        // The tree gives its path without a trailing delimiter, and the letter case may differ, so
        // the comparison strips the delimiter and ignores case.
        EXPECT_TRUE(obSameText(focused, obExcludeTrailingPathDelimiter(Temp.Path)))
            << WideToUtf8(focused) << ": the tree opens at the nearest existing folder";
        EXPECT_TRUE(okEnabled);
        EXPECT_EQ(path, pick ? other + L"\\" : target + L"\\");
    }
}

TEST_F(FolderBrowser, NewFolderNeedsAFileSystemFolder) {
    std::wstring path = L"C:\\";
    bool onDrive = false, onThisPC = true, okOnThisPC = true;
    TModalScript script([&] {
        TORBFolderBrowserDialog *dialog = Shown();
        if (!dialog) return false;
        TORBShellTreeViewSubClass *sub = dialog->ShellTree()->ShellSubClass();
        onDrive = dialog->ButtonCreateNew()->Enabled();
        sub->SetFocusedNode(sub->FocusedNode()->Parent()); // This PC
        onThisPC = dialog->ButtonCreateNew()->Enabled();
        okOnThisPC = dialog->ButtonOK()->Enabled();
        PostKey(VK_ESCAPE);
        return true;
    });
    EXPECT_FALSE(TORBFolderBrowser::Execute(path, nullptr));
    EXPECT_TRUE(onDrive);
    EXPECT_FALSE(onThisPC);
    EXPECT_FALSE(okOnThisPC);
}

// The dialog's size follows the DPI of its monitor; where the work area is smaller than the
// dialog at that DPI, it takes the largest smaller scale at which it fits, whole and on the
// work area, its buttons included.
TEST_F(FolderBrowser, SizeFollowsTheDpiAndTheDialogFitsTheWorkArea) {
    // The third case: 450 at 144 dpi is 675, taller than the 672-pixel work area, so the dialog
    // must take a smaller scale.
    struct TCase {
        int32_t Dpi;
        RECT WorkArea;
        int32_t Width, Height; // 0: smaller than at the DPI, as far as the work area asks
    };
    const TCase cases[] = {
        {96, {0, 0, 1280, 984}, 360, 450},
        {144, {0, 0, 1280, 984}, 540, 675},
        {144, {0, 0, 1280, 672}, 0, 0}, // 1280 x 720 at 150 % above a 48-pixel taskbar
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Dpi << " dpi on " << c.WorkArea.right << " x " << c.WorkArea.bottom);
        // The monitor is 48 pixels taller than its work area, which leaves room for a taskbar
        // below it; the work area starts at the origin.
        test_forms::TOneMonitor monitor(RECT{0, 0, c.WorkArea.right, c.WorkArea.bottom + 48}, c.WorkArea, c.Dpi);
        std::wstring path = Temp.Path;
        int32_t width = 0, height = 0, minWidth = 0, minHeight = 0, dpi = 0;
        RECT window{};
        std::vector<RECT> buttons;
        TModalScript script([&] {
            TORBFolderBrowserDialog *dialog = Shown();
            if (!dialog) return false;
            width = dialog->Width();
            height = dialog->Height();
            minWidth = dialog->Constraints()->MinWidth();
            minHeight = dialog->Constraints()->MinHeight();
            // CurrentPPI is the scale the dialog settled at, not necessarily the monitor's DPI.
            dpi = dialog->CurrentPPI();
            GetWindowRect(dialog->Handle(), &window);
            for (TORBButton *button : {dialog->ButtonCreateNew(), dialog->ButtonCancel(), dialog->ButtonOK()}) {
                RECT r{};
                GetWindowRect(button->Handle(), &r);
                buttons.push_back(r);
            }
            PostKey(VK_ESCAPE);
            return true;
        });
        EXPECT_FALSE(TORBFolderBrowser::Execute(path, nullptr));
        if (c.Width) {
            EXPECT_EQ(dpi, c.Dpi);
            EXPECT_EQ(width, c.Width);
            EXPECT_EQ(height, c.Height);
            // The least size equals the size at opening: 360 x 450 at 96 dpi, or exactly 1.5 times
            // that (540 x 675) at 144.
            EXPECT_EQ(minWidth, c.Width);
            EXPECT_EQ(minHeight, c.Height);
        } else {
            EXPECT_LT(dpi, c.Dpi);
            EXPECT_GE(dpi, 96);
            // The least height must be 450 scaled to the chosen DPI. One DPI step more must exceed
            // the work-area height, so the dialog takes the largest scale that still fits.
            EXPECT_EQ(minHeight, obDpiApply(450, dpi)) << "the least size at the dialog's scale";
            EXPECT_GT(obDpiApply(450, dpi + 1), c.WorkArea.bottom) << "the largest scale that fits";
        }
        // Whatever the scale, the window and each of its three buttons must lie wholly inside the
        // work area, and the buttons inside the window.
        EXPECT_TRUE(test_forms::Inside(window, c.WorkArea)) << WideToUtf8(test_forms::Text(window));
        ASSERT_EQ(buttons.size(), 3u);
        for (const RECT &r : buttons) {
            EXPECT_TRUE(test_forms::Inside(r, c.WorkArea)) << WideToUtf8(test_forms::Text(r));
            EXPECT_TRUE(test_forms::Inside(r, window)) << WideToUtf8(test_forms::Text(r));
        }
    }
}

// Tab goes through the dialog as the eye reads it: the tree, the path under it, then the
// buttons from left to right (New folder, Cancel, OK), and back to the tree.
TEST_F(FolderBrowser, TabFollowsTheOrderOnTheScreen) {
    const std::wstring target = Temp.Dir(L"Tabbing");
    std::wstring path = target;
    std::vector<std::wstring> visited;
    std::vector<RECT> places;
    int32_t ticks = 0;
    TModalScript script([&] {
        TORBFolderBrowserDialog *dialog = Shown();
        // The first two calls after the dialog shows are skipped so the initial focus can settle.
        if (!dialog || ++ticks < 3) return false;
        const std::pair<TWinControl *, const wchar_t *> controls[] = {{dialog->ShellTree(), L"tree"},
                                                                      {dialog->EditPath(), L"path"},
                                                                      {dialog->ButtonCreateNew(), L"New folder"},
                                                                      {dialog->ButtonCancel(), L"Cancel"},
                                                                      {dialog->ButtonOK(), L"OK"}};
        const HWND focus = GetFocus();
        for (const auto &[control, name] : controls)
            if (control->HandleAllocated() && (control->Handle() == focus || IsChild(control->Handle(), focus))) {
                // The focus has not moved since the last Tab: wait without posting another Tab, or
                // one Tab would be skipped in the record.
                if (!visited.empty() && visited.back() == name) return false; // the Tab is on its way
                visited.push_back(name);
                RECT r{};
                GetWindowRect(control->Handle(), &r);
                places.push_back(r);
            }
        // Six visits cover the five controls and the return to the tree, which closes the cycle.
        if (visited.size() > 5) {
            PostKey(VK_ESCAPE);
            return true;
        }
        PostKey(VK_TAB);
        return false;
    });
    // The result is not checked; the script always closes the dialog with Esc.
    TORBFolderBrowser::Execute(path, nullptr);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(visited, (std::vector<std::wstring>{L"tree", L"path", L"New folder", L"Cancel", L"OK", L"tree"}));
    ASSERT_EQ(places.size(), 6u);
    // The order in `places` follows `visited`: 0 tree, 1 path, 2 New folder, 3 Cancel, 4 OK.
    EXPECT_LE(places[0].bottom, places[1].top) << "the path stands under the tree";
    EXPECT_LE(places[1].bottom, places[3].top) << "the buttons stand under the path";
    EXPECT_LT(places[2].left, places[3].left);
    EXPECT_LT(places[3].left, places[4].left) << "Cancel stands left of OK";
}

TEST_F(FolderBrowser, AMovedDialogIsPlacedThereNextTimeAnUnmovedOneLeavesNothing) {
    TORBIniFile *settings = TORBFolderBrowserDialog::Settings();
    // Opens and closes the dialog once and returns its bounds as shown. A non-zero moveBy then
    // shifts the dialog and makes it that much taller, keeping its width, before Esc closes it.
    auto run = [&](int32_t moveBy) {
        RECT shown{};
        std::wstring path = Temp.Path;
        TModalScript script([&] {
            TORBFolderBrowserDialog *dialog = Shown();
            if (!dialog) return false;
            shown = dialog->BoundsRect();
            if (moveBy)
                dialog->SetBounds(dialog->Left() + moveBy, dialog->Top() + moveBy, dialog->Width(),
                                  dialog->Height() + moveBy);
            PostKey(VK_ESCAPE);
            return true;
        });
        TORBFolderBrowser::Execute(path, nullptr);
        EXPECT_TRUE(script.Finished());
        return shown;
    };
    const RECT first = run(0);
    // A dialog left where the platform put it writes no placement.
    EXPECT_FALSE(settings->ExistsSection(L"Dialog"));
    const RECT second = run(0);
    EXPECT_TRUE(EqualRect(&first, &second)) << "both at the platform's place";
    // Only this run moves the dialog, and it stores the new bounds even though it was closed with
    // Esc.
    run(40);
    EXPECT_TRUE(settings->ExistsSection(L"Dialog"));
    const RECT third = run(0);
    // The stored placement is applied in full: position moved by 40 and height grown by 40, both
    // taken from the first run.
    EXPECT_EQ(third.left, first.left + 40);
    EXPECT_EQ(third.top, first.top + 40);
    EXPECT_EQ(third.bottom - third.top, first.bottom - first.top + 40);
    // The placement is stored again after this unmoved run, because it opened at a stored
    // placement and not at the platform's place.
    EXPECT_TRUE(settings->ExistsSection(L"Dialog")) << "opened at a stored placement, it stores it again";
}

// A folder accepted under an id is remembered for that id. The lookup uses the id in lower case,
// so ids are matched without regard to case.
TEST_F(FolderBrowser, TheFolderChosenUnderAnIdIsTheNextStart) {
    const std::wstring chosen = Temp.Dir(L"Remembered");
    std::wstring path = chosen;
    TModalScript first([&] {
        if (!Shown()) return false;
        PostKey(VK_RETURN);
        return true;
    });
    // This overload takes the id and the caption; the call passes nullptr as its fourth argument.
    ASSERT_TRUE(TORBFolderBrowser::Execute(path, L"Install.Folder", L"Choose", nullptr));
    EXPECT_EQ(TORBFolderBrowser::RememberedFolder(L"install.folder"), chosen + L"\\");

    std::wstring empty, shownPath, caption;
    TModalScript second([&] {
        TORBFolderBrowserDialog *dialog = Shown();
        if (!dialog) return false;
        shownPath = dialog->ShellTree()->SelectedPath();
        caption = dialog->Caption();
        PostKey(VK_ESCAPE);
        return true;
    });
    // With an empty start path the tree opens at the remembered folder. Esc returns false and
    // leaves the caller's empty string empty.
    EXPECT_FALSE(TORBFolderBrowser::Execute(empty, L"Install.Folder", L"Choose", nullptr));
    EXPECT_EQ(shownPath, chosen);
    EXPECT_EQ(caption, L"Choose");
    EXPECT_EQ(empty, L"");
}

// With fboMultiSelect, checked folders come back as (path, recursive) pairs with a trailing
// backslash. A folder checked while collapsed comes back recursive. One expanded before it is
// checked comes back non-recursive. With nothing checked, the focused folder comes back,
// recursive.
TEST_F(FolderBrowser, CheckedFoldersComeBackAndNoneGivesTheFocusedOne) {
    const std::wstring a = Temp.Dir(L"A"), b = Temp.Dir(L"B");
    // B gets a sub-folder so that expanding B has children to show.
    Temp.Dir(L"B\\Inside");
    struct TCase {
        bool Check;
        std::vector<std::pair<std::wstring, bool>> Expected;
    };
    const TCase cases[] = {
        // B was opened: it comes without recursion, A (never opened) with it.
        {true, {{a + L"\\", true}, {b + L"\\", false}}},
        {false, {{b + L"\\", true}}},
    };
    for (const TCase &c : cases) {
        auto paths = New<TORBShellTreePaths>();
        bool recursive = false, okEnabled = false, newVisible = true;
        TModalScript script([&] {
            TORBFolderBrowserDialog *dialog = Shown();
            if (!dialog) return false;
            TORBShellTreeView *tree = dialog->ShellTree();
            okEnabled = dialog->ButtonOK()->Enabled();
            // In multi-select, New folder is expected hidden.
            newVisible = dialog->ButtonCreateNew()->Visible();
            tree->SetSelectedPath(a);
            if (c.Check) tree->ShellSubClass()->FocusedNode()->SetChecked(true);
            tree->SetSelectedPath(b);
            tree->ShellSubClass()->FocusedNode()->SetExpanded(true);
            if (c.Check) tree->ShellSubClass()->FocusedNode()->SetChecked(true);
            PostKey(VK_RETURN);
            return true;
        });
        // Empty path, id and caption; `recursive` and `paths` are passed for the dialog's result.
        EXPECT_TRUE(TORBFolderBrowser::Execute(L"", L"", L"", nullptr,
                                               TORBFolderBrowserOptions{TORBFolderBrowserOption::fboMultiSelect},
                                               recursive, paths.get()));
        EXPECT_TRUE(okEnabled);
        EXPECT_FALSE(newVisible);
        std::vector<std::pair<std::wstring, bool>> got;
        for (int32_t i = 0; i < paths->Count(); ++i) got.emplace_back(paths->GetPath(i), paths->GetRecursive(i));
        EXPECT_EQ(got, c.Expected);
    }
}

// Folders passed in come back checked, each keeping its recursive flag. With fboRecursive the
// dialog shows a recursive box, checked here because `recursive` starts true. Clearing it through
// SetRecursive ends as `recursive` false.
TEST_F(FolderBrowser, StoredFoldersGoInCheckedAndTheRecursiveBoxRoundTrips) {
    const std::wstring a = Temp.Dir(L"A");
    Temp.Dir(L"A\\Child");
    const std::wstring b = Temp.Dir(L"B");
    auto paths = New<TORBShellTreePaths>();
    // A is stored without recursion and B with it; both are added without a trailing backslash.
    paths->Add(a, false);
    paths->Add(b, true);
    bool recursive = true, boxChecked = false, autoChildren = false, childChecked = true, aChecked = false;
    TModalScript script([&] {
        TORBFolderBrowserDialog *dialog = Shown();
        if (!dialog) return false;
        boxChecked = dialog->CheckBoxRecursive() && dialog->CheckBoxRecursive()->Checked();
        TORBShellTreeView *tree = dialog->ShellTree();
        autoChildren = tree->OptionsBehavior()->AutoCheckChildren();
        tree->SetSelectedPath(a);
        TORBTreeListNode *node = tree->ShellSubClass()->FocusedNode();
        aChecked = node->Checked();
        // The child counts as checked only if A has a child node and that child is checked, so a
        // missing child reads as unchecked.
        childChecked = node->ChildrenCount() > 0 && node->Children(0)->Checked();
        dialog->SetRecursive(false);
        PostKey(VK_RETURN);
        return true;
    });
    EXPECT_TRUE(TORBFolderBrowser::Execute(
        L"", L"", L"", nullptr,
        TORBFolderBrowserOptions{TORBFolderBrowserOption::fboMultiSelect, TORBFolderBrowserOption::fboRecursive},
        recursive, paths.get()));
    EXPECT_TRUE(boxChecked);
    EXPECT_TRUE(autoChildren);
    EXPECT_TRUE(aChecked);
    // AutoCheckChildren is on, yet A's stored non-recursive flag must keep its sub-folder
    // unchecked.
    EXPECT_FALSE(childChecked) << "a folder stored without recursion leaves its sub-folders unchecked";
    EXPECT_FALSE(recursive);
    std::vector<std::pair<std::wstring, bool>> got;
    for (int32_t i = 0; i < paths->Count(); ++i) got.emplace_back(paths->GetPath(i), paths->GetRecursive(i));
    // The stored folders come back with a trailing backslash, in the order they were added, and
    // each keeps its own flag.
    EXPECT_EQ(got, (std::vector<std::pair<std::wstring, bool>>{{a + L"\\", false}, {b + L"\\", true}}));
}

// Extra folders fill the tree. The same dialog is captured in the light and dark skins, and each
// picture is saved as PNG.
TEST_F(FolderBrowser, ScreenshotsLightAndDark) {
    test_forms::TDarkMode mode;
    Temp.Dir(L"Documents");
    Temp.Dir(L"Pictures");
    const std::wstring target = Temp.Dir(L"Program Files");
    Temp.Dir(L"Program Files\\QIRO");
    COLORREF backgrounds[2] = {};
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        mode.Set(dark);
        std::wstring path = target, saved;
        int32_t ticks = 0;
        test_controls::TPicture window, targetChosen, parentChosen;
        POINT corner{};
        TModalScript script([&] {
            TORBFolderBrowserDialog *dialog = Shown();
            // Five calls are skipped after the dialog shows so the painting can settle before the
            // capture.
            if (!dialog || ++ticks < 6) return false;
            window = test_forms::CaptureScreen(dialog->Handle());
            saved = test_controls::SavePng(window, dark ? L"FolderBrowser.Dark" : L"FolderBrowser.Light");
            // The dialog's own background: left of the buttons, below the tree.
            RECT frame{};
            GetWindowRect(dialog->Handle(), &frame);
            // ClientHeight - 2 is two pixels above the client area's bottom. The point is
            // converted to screen coordinates, then made relative to the window rectangle, because
            // the capture covers the whole window.
            corner = dialog->ClientToScreen(POINT{2, dialog->ClientHeight() - 2});
            corner = {corner.x - frame.left, corner.y - frame.top};
            // The picture shows the target chosen; the tree with its parent chosen instead looks otherwise.
            TORBShellTreeView *tree = dialog->ShellTree();
            // Painted into a picture of its own: a picture of the screen may not show the
            // tree's last paint yet.
            targetChosen = test_controls::Capture(tree);
            TORBShellTreeViewSubClass *sub = tree->ShellSubClass();
            // Moves the focus to the parent of the target, so a second capture of the tree can be
            // compared with the first.
            sub->SetFocusedNode(sub->FocusedNode()->Parent());
            parentChosen = test_controls::Capture(tree);
            PostKey(VK_ESCAPE);
            return true;
        });
        EXPECT_FALSE(TORBFolderBrowser::Execute(path, nullptr, L"Select the installation folder"));
        ASSERT_TRUE(script.Finished());
        EXPECT_FALSE(saved.empty()) << "the picture was not written";
        // The bool indexes the array: 0 for light, 1 for dark.
        backgrounds[dark] = window.At(corner.x, corner.y);
        // Brightness is the sum of the three channels, 0 to 765. A dark background must sum below
        // 288 (96 per channel) and a light one above 480 (160 per channel).
        const int brightness =
            GetRValue(backgrounds[dark]) + GetGValue(backgrounds[dark]) + GetBValue(backgrounds[dark]);
        if (dark)
            EXPECT_LT(brightness, 3 * 96) << "the dark skin's background";
        else
            EXPECT_GT(brightness, 3 * 160) << "the light skin's background";
        // If the two tree captures were equal, the chosen folder would not change how the tree is
        // drawn.
        EXPECT_NE(targetChosen.Pixels, parentChosen.Pixels) << "the chosen folder is not drawn";
    }
    // The light and dark skins must give different background colors.
    EXPECT_NE(backgrounds[0], backgrounds[1]);
}

} // namespace
