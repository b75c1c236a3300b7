// The shell tree in a real window over the real shell namespace of the Wine prefix, with
// folders made in a temporary folder: lazy reading of sub-folders and what is filtered out,
// the selected path both ways, new folders, F5 and drive changes, the shared system icons,
// the options and the Quick Access setting. A script test (cmake/QiroTests.cmake)
// compares the children with the host's own listing.
#include "ORB.UI.Controls.ShellTreeView.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.UI.Dialogs.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "ORB.UI.Controls.ShellTreeView.TestSupport.h"
#include "ORB.UI.Dialogs.Tests.Support.h"
#include "ORB.UI.Forms.TestSupport.h"
#include "TestDefaultSkins.h"
#include "TestMouse.h"
#include "platform/ControlTestSupport.h"

#include "Finally.h"
#include "Format.h"
#include "Forms.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_controls::MakeForm;

class ShellTreeView : public ::testing::Test {
protected:
    void SetUp() override {
        Form = MakeForm(420, 480);
        Tree = NewComponent<TORBShellTreeView>(Form.get());
        Tree->SetBounds(8, 8, 380, 420);
        Tree->SetParent(Form.get());
        Form->Show();
        ProcessMessagesFor(20);
    }
    void TearDown() override { Form.reset(); }

    TORBShellTreeViewSubClass *Sub() const { return Tree->ShellSubClass(); }
    TORBTreeListNode *Root() const { return Sub()->GetRootNode(); }
    TORBTreeListNode *Focused() const { return Sub()->FocusedNode(); }
    static std::vector<std::wstring> Names(TORBTreeListNode *node) {
        std::vector<std::wstring> names;
        for (int32_t i = 0; i < node->ChildrenCount(); ++i) names.push_back(node->Children(i)->Values(0));
        return names;
    }
    static std::vector<std::wstring> Sorted(std::vector<std::wstring> names) {
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every loaded node below node, parents first; loads nothing.
    static void Walk(TORBTreeListNode *node, const std::function<void(TORBTreeListNode *)> &visit) {
        TORBTreeListNodeList *children = node->ChildrenList();
        for (int32_t i = 0; children && i < children->Count(); ++i) {
            visit(children->Items(i));
            Walk(children->Items(i), visit);
        }
    }
    // The folder's node, focused through SelectedPath.
    TORBTreeListNode *Select(const std::wstring &path) {
        Tree->SetSelectedPath(path);
        ProcessMessagesFor(10);
        return Focused();
    }

    test_shell::TTempFolder Temp;
    test_skin::TDefaultRootSkins Skins;
    TOwned<TForm> Form;
    TORBShellTreeView *Tree = nullptr;
};

TEST_F(ShellTreeView, TheTopLevelIsTheDesktopExpanded) {
    ASSERT_EQ(Root()->ChildrenCount(), 1);
    TORBTreeListNode *desktop = Root()->Children(0);
    EXPECT_TRUE(desktop->Expanded());
    EXPECT_GT(desktop->ChildrenCount(), 0) << "the desktop's folders are read with it";
    EXPECT_EQ(Sub()->QuickAccessNode(), nullptr);
    EXPECT_FALSE(desktop->Values(0).empty());
    EXPECT_GE(desktop->ImageIndex(), 0) << "every folder has the system's icon";
    // Only folders that are or lead to file-system folders: This PC is among them.
    bool drivesSeen = false;
    for (int32_t i = 0; i < desktop->ChildrenCount(); ++i) {
        TORBShellFolder *folder = TORBShellTreeViewSubClass::FolderOf(desktop->Children(i));
        ASSERT_NE(folder, nullptr);
        EXPECT_TRUE(folder->IsFileSystemFolder()) << WideToUtf8(desktop->Children(i)->Values(0));
        LPITEMIDLIST drives = nullptr;
        ASSERT_TRUE(SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &drives)));
        if (TORBShellFolder::Root()->CompareIDs(folder->AbsoluteID(), drives) == 0) {
            drivesSeen = true;
            // The drives can be opened: the shell tells that they have sub-folders.
            TORBTreeListNode *pc = desktop->Children(i);
            ASSERT_GT(pc->ChildrenCount(), 0);
            bool cSeen = false;
            for (int32_t d = 0; d < pc->ChildrenCount(); ++d)
                if (Sub()->GetFolderPath(pc->Children(d)) == L"C:\\") {
                    cSeen = true;
                    EXPECT_TRUE(pc->Children(d)->HasChildren()) << "drive C: can be expanded";
                }
            EXPECT_TRUE(cSeen);
            EXPECT_EQ(Sub()->GetFolderPath(pc), L"") << "This PC has no file-system path";
        }
        TPIDLHelper::DisposePIDL(drives);
    }
    EXPECT_TRUE(drivesSeen);
}

TEST_F(ShellTreeView, SubFoldersAreReadOnFirstNeedWithoutFilesAndHiddenOnes) {
    Temp.Dir(L"Alpha");
    Temp.Dir(L"beta");
    Temp.Dir(L"Gamma");
    Temp.Dir(L"Gamma\\Inner");
    Temp.Dir(L"Secret", true);
    Temp.File(L"file.txt");
    TORBTreeListNode *node = Select(Temp.Path);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->ChildrenList(), nullptr) << "nothing is read before it is needed";
    EXPECT_TRUE(node->HasChildren());

    Sub()->ShellOptionsView()->SetShowHidden(TORBBoolean::False);
    node = Focused();
    ASSERT_NE(node, nullptr) << "the reload keeps the focused folder";
    EXPECT_EQ(Sorted(Names(node)), (std::vector<std::wstring>{L"Alpha", L"Gamma", L"beta"}));

    // The shell's own order among siblings.
    TORBShellFolder *folder = TORBShellTreeViewSubClass::FolderOf(node);
    for (int32_t i = 1; i < node->ChildrenCount(); ++i)
        EXPECT_LE(folder->CompareIDs(TORBShellTreeViewSubClass::FolderOf(node->Children(i - 1))->ID(),
                                     TORBShellTreeViewSubClass::FolderOf(node->Children(i))->ID()),
                  0);

    TORBTreeListNode *alpha = nullptr, *gamma = nullptr;
    ASSERT_TRUE(node->Find(alpha, L"Alpha", 0, false));
    ASSERT_TRUE(node->Find(gamma, L"Gamma", 0, false));
    EXPECT_EQ(Names(gamma), (std::vector<std::wstring>{L"Inner"}));
    EXPECT_EQ(alpha->ChildrenCount(), 0);
    EXPECT_FALSE(alpha->HasChildren()) << "an empty read leaves no expand button";

    Sub()->ShellOptionsView()->SetShowHidden(TORBBoolean::True);
    node = Focused();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Sorted(Names(node)), (std::vector<std::wstring>{L"Alpha", L"Gamma", L"Secret", L"beta"}));
}

TEST_F(ShellTreeView, SelectedPathRoundTrips) {
    const std::wstring sub = Temp.Dir(L"Sub Folder");
    Temp.Dir(L"Sub Folder\\Deeper");
    Temp.Dir(L"Veiled", true);
    Temp.Dir(L"Veiled\\Below");
    Sub()->ShellOptionsView()->SetShowHidden(TORBBoolean::False);
    struct TCase {
        std::wstring Set;
        std::wstring Expected;
    };
    const TCase cases[] = {
        {sub, sub},
        {Temp.Path + L"\\Sub Folder\\Deeper\\", sub + L"\\Deeper"},
        {Temp.Path, Temp.Path},
        {L"C:\\", L"C:"},
        // The deepest folder the tree shows: a hidden folder is not shown.
        {Temp.Path + L"\\Veiled\\Below", Temp.Path},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Set));
        TORBTreeListNode *node = Select(c.Set);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(obSameText(Tree->SelectedPath(), c.Expected)) << WideToUtf8(Tree->SelectedPath());
        EXPECT_TRUE(obSameText(Sub()->GetFolderPath(node), obIncludeTrailingPathDelimiter(c.Expected)));
    }

    // The same folder in other letters or with a trailing backslash changes nothing.
    Select(sub);
    int32_t changes = 0;
    Tree->SetOnFocusedNodeChanged([&](TObject *) { ++changes; });
    TORBTreeListNode *before = Focused();
    Select(obUpperCase(sub) + L"\\");
    EXPECT_EQ(Focused(), before);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(Tree->SelectedPath(), sub);

    // A path the shell cannot parse focuses nothing new.
    Select(Temp.Path + L"\\Missing\\Folder");
    EXPECT_EQ(Focused(), before);
}

TEST_F(ShellTreeView, NewFolderTakesTheFirstFreeNameAndIsFocused) {
    Temp.Dir(L"New folder");
    Temp.Dir(L"New folder (2)");
    Temp.Dir(L"New folder (4)");
    ASSERT_NE(Select(Temp.Path), nullptr);
    EXPECT_TRUE(Sub()->DoCreateFolder(L"New folder"));
    EXPECT_TRUE(obDirectoryExists(Temp.Path + L"\\New folder (3)"));
    EXPECT_EQ(Tree->SelectedPath(), Temp.Path + L"\\New folder (3)");
    ASSERT_NE(Focused(), nullptr);
    EXPECT_EQ(Focused()->Values(0), L"New folder (3)");

    // A hidden folder is not shown, but its name is taken all the same.
    Temp.Dir(L"Plans", true);
    ASSERT_NE(Select(Temp.Path), nullptr);
    EXPECT_TRUE(Sub()->DoCreateFolder(L"Plans"));
    EXPECT_EQ(Tree->SelectedPath(), Temp.Path + L"\\Plans (2)");
}

TEST_F(ShellTreeView, NewFolderRefusesNamesThatLeadElsewhereAndPlacesWithoutAPath) {
    ASSERT_NE(Select(Temp.Path), nullptr);
    const wchar_t *refused[] = {L"..", L".",     L"a\\b",   L"..\\Escaped", L"x/y",
                                L"C:", L"what?", L"trail.", L"trail ",      L""};
    for (const wchar_t *name : refused) {
        SCOPED_TRACE(WideToUtf8(name));
        EXPECT_FALSE(Sub()->DoCreateFolder(name));
        EXPECT_EQ(Tree->SelectedPath(), Temp.Path);
    }
    EXPECT_FALSE(obDirectoryExists(Temp.Path + L"\\a"));
    EXPECT_FALSE(obDirectoryExists(Temp.Path + L"\\..\\Escaped"));
    EXPECT_EQ(Names(Focused()).size(), 0u) << "nothing was made";

    // This PC has no file-system path: a new folder there would land in the current folder.
    TORBTreeListNode *drive = Select(L"C:\\");
    ASSERT_NE(drive, nullptr);
    Sub()->SetFocusedNode(drive->Parent());
    ASSERT_EQ(Tree->SelectedPath(), L"");
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_FALSE(Sub()->DoCreateFolder(L"Stray folder"));
    EXPECT_FALSE(obDirectoryExists(std::wstring(current) + L"\\Stray folder"));
}

TEST_F(ShellTreeView, NewFolderAsksForTheName) {
    ASSERT_NE(Select(Temp.Path), nullptr);
    std::wstring asked;
    test_dialogs::TModalScript script([&] {
        auto *dialog = dynamic_cast<TORBInputQueryDialog *>(Screen()->ActiveForm());
        if (!dialog || !dialog->Visible()) return false;
        asked = dialog->Editor(0)->Text();
        dialog->Editor(0)->SetText(L"Typed name");
        dialog->SetModalResult(mrOk);
        return true;
    });
    Tree->CreateFolder(L"Proposed");
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(asked, L"Proposed");
    EXPECT_TRUE(obDirectoryExists(Temp.Path + L"\\Typed name"));
    EXPECT_EQ(Tree->SelectedPath(), Temp.Path + L"\\Typed name");
}

// A name no folder can take keeps OK grey and says why below the field, in the dialogs' texts
// (which the application may translate); a name it takes, or none (the default name), clears the
// reason. The box grows to the reason, which never covers the field or the buttons. Pictures
// light and dark.
TEST_F(ShellTreeView, NewFolderSaysBesideTheFieldWhyANameIsRefused) {
    const std::wstring cannotHold = TORBDialogsStrs::FolderNameCannotHold;
    auto restore = obScopeExit([cannotHold] { TORBDialogsStrs::FolderNameCannotHold = cannotHold; });
    TORBDialogsStrs::FolderNameCannotHold = L"Kein \"%s\" in einem Ordnernamen.";
    struct Case {
        const wchar_t *Name;
        const wchar_t *Reason; // empty: taken
    };
    const Case cases[] = {
        {L"a|b", L"Kein \"|\" in einem Ordnernamen."},
        {L"Plans", L""},
        {L"what?", L"Kein \"?\" in einem Ordnernamen."},
        {L"x:y", L"Kein \":\" in einem Ordnernamen."},
        {L"tab\there", L"Kein \"U+0009\" in einem Ordnernamen."},
        {L"trail.", L"A folder name cannot end in a dot or a blank."},
        {L"..", L"A folder name cannot end in a dot or a blank."},
        {L"", L""},
        {L"<>", L"Kein \"<\" in einem Ordnernamen."},
    };
    ASSERT_NE(Select(Temp.Path), nullptr);
    test_forms::TDarkMode mode;
    bool done = false;
    test_dialogs::TModalScript script([&] {
        auto *box = dynamic_cast<TORBInputQueryDialog *>(Screen()->ActiveForm());
        if (!box || !box->Visible()) return false;
        TORBValidationLabel *reason = box->RefusalLabel();
        if (!reason) {
            ADD_FAILURE() << "the box has no place for a reason";
            box->SetModalResult(mrCancel);
            return true;
        }
        const LONG heightAlone = box->ClientHeight();
        for (const Case &c : cases) {
            SCOPED_TRACE(WideToUtf8(c.Name));
            box->Editor(0)->SetText(c.Name);
            ProcessMessagesFor(10);
            const bool refused = *c.Reason != 0;
            EXPECT_EQ(box->ButtonOK()->Enabled(), !refused);
            EXPECT_EQ(reason->Visible(), refused);
            if (!refused) {
                EXPECT_EQ(box->ClientHeight(), heightAlone) << "the box shrinks back";
                continue;
            }
            EXPECT_EQ(reason->Caption(), c.Reason);
            // Between the field and the buttons, whole, inside the box.
            const RECT field = box->Editor(0)->BoundsRect(), said = reason->BoundsRect(),
                       ok = box->ButtonOK()->BoundsRect();
            EXPECT_GE(said.top, field.bottom);
            EXPECT_LE(said.bottom, ok.top);
            EXPECT_LE(said.right, box->ClientWidth());
            EXPECT_GT(box->ClientHeight(), heightAlone) << "the box grows to the reason";
        }
        box->Editor(0)->SetText(L"a|b");
        for (const bool dark : {false, true}) {
            mode.Set(dark);
            ProcessMessagesFor(50);
            test_controls::SavePng(test_controls::CaptureScreen(box->Handle()),
                                   dark ? L"shelltree_new_folder_bad_name_dark" : L"shelltree_new_folder_bad_name");
        }
        box->SetModalResult(mrCancel);
        done = true;
        return true;
    });
    Tree->CreateFolder(L"New folder");
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(done);
    EXPECT_EQ(Names(Focused()).size(), 0u) << "nothing was made";
}

// A folder the system refuses (here a name longer than any file system takes) is said in an
// error box over the new-folder box, with the system's reason after the sentence; the box then
// stays open with the name as typed, so that the person can put it right.
TEST_F(ShellTreeView, NewFolderThatCannotBeMadeSaysWhyAndKeepsTheBoxOpen) {
    ASSERT_NE(Select(Temp.Path), nullptr);
    const std::wstring refused(300, L'x');
    const std::wstring sentence =
        Format(TORBDialogsStrs::FolderBrowserCannotCreate, obIncludeTrailingPathDelimiter(Temp.Path) + refused);
    int32_t step = 0;
    std::wstring said, keptName;
    test_dialogs::TModalScript script([&] {
        auto *box = dynamic_cast<TORBInputQueryDialog *>(Screen()->ActiveForm());
        switch (step) {
        case 0: // the name, then OK
            if (!box || !box->Visible()) return false;
            box->Editor(0)->SetText(refused);
            box->SetModalResult(mrOk);
            ++step;
            return false;
        case 1: // the error box over it
            if (HWND error = test_dialogs::FindSystemDialog()) {
                const test_dialogs::TDialogSeen seen = test_dialogs::ReadDialog(error);
                for (const std::wstring &text : seen.Texts)
                    if (text.find(sentence) != std::wstring::npos) said = text;
                if (seen.Buttons.empty()) return false;
                test_controls::SavePng(test_controls::CaptureScreen(error), L"shelltree_new_folder_refused");
                test_dialogs::Press(error, seen.Buttons[0]);
                ++step;
            }
            return false;
        default: // the box is still open, with the name; another one is made
            if (test_dialogs::FindSystemDialog() || !box || !box->Visible()) return false;
            keptName = box->Editor(0)->Text();
            box->Editor(0)->SetText(L"Made after all");
            box->SetModalResult(mrOk);
            return true;
        }
    });
    Tree->CreateFolder(L"New folder");
    EXPECT_TRUE(script.Finished());
    ASSERT_FALSE(said.empty()) << "no error box said that the folder cannot be made";
    EXPECT_GT(said.size(), sentence.size() + 1) << "the system's reason follows: " << WideToUtf8(said);
    EXPECT_EQ(keptName, refused) << "the box stayed open with the name as typed";
    EXPECT_FALSE(obDirectoryExists(Temp.Path + L"\\" + refused));
    EXPECT_TRUE(obDirectoryExists(Temp.Path + L"\\Made after all"));
    EXPECT_EQ(Tree->SelectedPath(), Temp.Path + L"\\Made after all");
}

TEST_F(ShellTreeView, F5AndDriveChangesReadTheFoldersAgainAndKeepTheFocus) {
    const std::wstring sub = Temp.Dir(L"Kept");
    ASSERT_NE(Select(sub), nullptr);
    TORBTreeListNode *parent = Focused()->Parent();
    ASSERT_EQ(Names(parent), (std::vector<std::wstring>{L"Kept"}));

    Temp.Dir(L"Added by F5");
    Tree->SetFocus();
    uint16_t key = VK_F5;
    Sub()->KeyDown(key, TShiftState{});
    ASSERT_NE(Focused(), nullptr);
    EXPECT_EQ(Tree->SelectedPath(), sub);
    EXPECT_EQ(Sorted(Names(Focused()->Parent())), (std::vector<std::wstring>{L"Added by F5", L"Kept"}));

    Temp.Dir(L"Added by a drive");
    TORBDriveInfo info;
    info.Root = L"Q:\\";
    TORBDriveManager::Changed(L"Q:", true, &info);
    TORBDriveManager::Changed(L"Q:", false, &info);
    ASSERT_NE(Focused(), nullptr);
    EXPECT_EQ(Tree->SelectedPath(), sub);
    EXPECT_EQ(Sorted(Names(Focused()->Parent())),
              (std::vector<std::wstring>{L"Added by F5", L"Added by a drive", L"Kept"}));
}

// The shell's context menu while it shows (menuWnd set), with the texts of its items: the Down
// presses that reach its "Open" item (the first Down reaches the first item); 0 when it has none,
// -1 while no menu shows yet.
int32_t DownsToOpen(HWND &menuWnd, std::vector<std::wstring> &items) {
    menuWnd = FindWindowW(L"#32768", nullptr);
    if (!menuWnd || !IsWindowVisible(menuWnd)) return -1;
    auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWnd, MN_GETHMENU, 0, 0));
    if (!menu) return -1;
    int32_t selectable = 0, downs = 0;
    for (int32_t i = 0; i < GetMenuItemCount(menu); ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_STATE;
        GetMenuItemInfoW(menu, i, TRUE, &info);
        if (info.fType & MFT_SEPARATOR) continue;
        wchar_t text[128] = {};
        GetMenuStringW(menu, i, text, 128, MF_BYPOSITION);
        items.push_back(obRemoveChar(text, L'&'));
        if (downs == 0 && obSameText(items.back(), L"Open")) downs = selectable + 1;
        if (!(info.fState & MFS_DISABLED)) ++selectable;
    }
    return downs;
}

// Chooses "Open" in a showing menu with the keyboard, or closes a menu without one.
void ChooseOpen(HWND menuWnd, int32_t downs) {
    for (int32_t i = 0; i < downs; ++i) PostMessageW(menuWnd, WM_KEYDOWN, VK_DOWN, 1);
    PostMessageW(menuWnd, WM_KEYDOWN, downs > 0 ? VK_RETURN : VK_ESCAPE, 1);
}

// The shell's context menu of a folder, chosen from with the keyboard: "Open" shows the
// folder's sub-folders in the tree instead of opening a window.
TEST_F(ShellTreeView, OpenInTheContextMenuExpandsTheFolder) {
    Temp.Dir(L"Menu");
    Temp.Dir(L"Menu\\Sub");
    TORBTreeListNode *node = Select(Temp.Path + L"\\Menu");
    ASSERT_NE(node, nullptr);
    ASSERT_FALSE(node->Expanded());
    std::vector<std::wstring> items;
    int32_t downs = -1;
    HWND menuWnd = nullptr;
    test_dialogs::TModalScript script([&] {
        if (downs < 0) {
            downs = DownsToOpen(menuWnd, items);
            return false;
        }
        ChooseOpen(menuWnd, downs);
        return true;
    });
    Sub()->ShowSystemMenu(Tree->Handle(), node);
    EXPECT_TRUE(script.Finished());
    ASSERT_GT(downs, 0) << "the folder's menu has no Open item";
    EXPECT_TRUE(node->Expanded());
    EXPECT_EQ(Names(node), (std::vector<std::wstring>{L"Sub"}));
    EXPECT_EQ(Focused(), node) << "the tree was not read again";
}

// Nodes whose memory outlives them: freeing one keeps its block, as it was when it was freed,
// until the test ends, so that a write through a stale pointer shows as a changed block
// whatever the heap would have done with the memory.
class TKeptNode : public TORBTreeListStringNode {
public:
    using TORBTreeListStringNode::TORBTreeListStringNode;

    struct TBlock {
        void *Memory;
        std::vector<uint8_t> AtFree;
        bool Unchanged() const {
            return std::equal(AtFree.begin(), AtFree.end(), static_cast<const uint8_t *>(Memory));
        }
    };
    static inline std::vector<TBlock> Kept;

    // The pair of the delete below, which keeps the memory for the test to look at.
    static void *operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void *memory, std::size_t size) {
        const auto *bytes = static_cast<const uint8_t *>(memory);
        Kept.push_back(TBlock{memory, std::vector<uint8_t>(bytes, bytes + size)});
    }
    static void ReleaseKept() {
        for (const TBlock &block : Kept) ::operator delete(block.Memory);
        Kept.clear();
    }

protected:
    ~TKeptNode() override = default;
};

class TKeptNodesSubClass : public TORBShellTreeViewSubClass {
public:
    using TORBShellTreeViewSubClass::TORBShellTreeViewSubClass;

protected:
    ~TKeptNodesSubClass() override = default;
    void DoGetNodeClass(TORBTreeListNodeClass &nodeClass) override { nodeClass = obCreateTreeListNode<TKeptNode>; }
};

class TKeptNodesShellTree : public TORBShellTreeView {
public:
    using TORBShellTreeView::TORBShellTreeView;

protected:
    ~TKeptNodesShellTree() override = default;
    TORBCompoundControlSubClass *CreateSubClass() override { return NewComponent<TKeptNodesSubClass>(this); }
};

// A drive arriving while the menu shows reads the tree again, which frees the node the menu was
// opened on. The command chosen afterwards must not reach that node: nothing is written to the
// freed nodes, and nothing in the new tree changes.
TEST_F(ShellTreeView, ACommandAfterTheTreeWasReadAgainLeavesTheFreedNodeAlone) {
    FreeObject(Tree);
    Tree = NewComponent<TKeptNodesShellTree>(Form.get());
    auto releaseKept = obScopeExit([this] {
        Form.reset(); // the tree's remaining nodes go to the kept blocks too
        TKeptNode::ReleaseKept();
    });
    Tree->SetBounds(8, 8, 380, 420);
    Tree->SetParent(Form.get());
    ProcessMessagesFor(20);
    Temp.Dir(L"Menu");
    Temp.Dir(L"Menu\\Sub");
    TORBTreeListNode *node = Select(Temp.Path + L"\\Menu");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(dynamic_cast<TKeptNode *>(node), nullptr);
    ASSERT_FALSE(node->Expanded());
    std::vector<std::wstring> items;
    int32_t downs = -1;
    HWND menuWnd = nullptr;
    size_t keptBeforeReading = 0;
    std::vector<std::pair<TORBTreeListNode *, bool>> expandedAfterReading;
    test_dialogs::TModalScript script([&] {
        if (downs < 0) {
            downs = DownsToOpen(menuWnd, items);
            if (downs < 0) return false;
            keptBeforeReading = TKeptNode::Kept.size();
            TORBDriveInfo info;
            info.Root = L"Q:\\";
            TORBDriveManager::Changed(L"Q:", true, &info);
            Walk(Root(), [&](TORBTreeListNode *n) { expandedAfterReading.emplace_back(n, n->Expanded()); });
            return false;
        }
        ChooseOpen(menuWnd, downs);
        return true;
    });
    Sub()->ShowSystemMenu(Tree->Handle(), node);
    EXPECT_TRUE(script.Finished());
    ASSERT_GT(downs, 0) << "the folder's menu has no Open item";
    ASSERT_FALSE(expandedAfterReading.empty());
    const bool menuNodeFreed = std::any_of(TKeptNode::Kept.begin() + keptBeforeReading, TKeptNode::Kept.end(),
                                           [node](const TKeptNode::TBlock &block) { return block.Memory == node; });
    ASSERT_TRUE(menuNodeFreed) << "reading the tree again did not free the menu's node";
    for (const TKeptNode::TBlock &block : TKeptNode::Kept)
        EXPECT_TRUE(block.Unchanged()) << "a freed node was written" << (block.Memory == node ? " (the menu's)" : "");
    std::vector<std::pair<TORBTreeListNode *, bool>> expandedNow;
    Walk(Root(), [&](TORBTreeListNode *n) { expandedNow.emplace_back(n, n->Expanded()); });
    EXPECT_EQ(expandedNow, expandedAfterReading);
    ASSERT_NE(Focused(), nullptr);
    EXPECT_EQ(Tree->SelectedPath(), Temp.Path + L"\\Menu") << "the new tree keeps the focus";
}

// A plain skinned control to drag onto the tree.
class TDragBlock : public TORBCustomControl {
public:
    using TORBCustomControl::TORBCustomControl;

protected:
    ~TDragBlock() override = default;
};

// The folder tree takes part in the control-level drag: a control dragged over it with the
// real mouse is offered through OnDragOver and, when accepted, dropped through OnDragDrop at
// the tree's own client point.
TEST_F(ShellTreeView, AControlDraggedOntoTheTreeIsOfferedThenDropped) {
    Tree->SetBounds(8, 80, 380, 340);
    auto *block = test_controls::MakeChild<TDragBlock>(Form.get(), RECT{8, 8, 108, 60});
    block->SetName(L"Block");
    block->SetColor(clRed);
    block->SetDragMode(TDragMode::dmAutomatic);
    std::vector<std::wstring> log;
    POINT dropPoint{-1, -1};
    const auto note = [&](const std::wstring &entry) {
        if (log.empty() || log.back() != entry) log.push_back(entry);
    };
    Tree->SetOnDragOver([&](TObject *sender, TObject *source, int, int, TDragState state, bool &accept) {
        EXPECT_EQ(sender, Tree);
        note(std::wstring(source == block ? L"block " : L"other ") + (state == TDragState::dsDragEnter   ? L"enter"
                                                                      : state == TDragState::dsDragLeave ? L"leave"
                                                                                                         : L"over"));
        accept = true;
    });
    Tree->SetOnDragDrop([&](TObject *sender, TObject *source, int x, int y) {
        EXPECT_EQ(sender, Tree);
        note(source == block ? L"block drop" : L"other drop");
        dropPoint = POINT{x, y};
    });
    SetForegroundWindow(Form->Handle());
    test_controls::WaitFor([&] { return Form->Active(); });
    ProcessMessagesFor(30);

    const POINT from = block->ClientToScreen(POINT{50, 26});
    const POINT to = Tree->ClientToScreen(POINT{120, 150});
    test_mouse::MoveTo(from);
    test_mouse::LeftDown(from);
    test_mouse::Glide(from, to);
    EXPECT_TRUE(block->Dragging());
    test_mouse::LeftUp(to);

    EXPECT_FALSE(block->Dragging());
    EXPECT_EQ(log, (std::vector<std::wstring>{L"block enter", L"block over", L"block drop"}));
    EXPECT_EQ(dropPoint.x, 120);
    EXPECT_EQ(dropPoint.y, 150);
}

TEST(ShellTreeViewIcons, TheSystemListIsSharedAndOutlivesTheTree) {
    test_shell::TTempFolder temp;
    SHFILEINFOW info{};
    const auto system = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON));
    ASSERT_NE(system, nullptr);
    {
        auto form = MakeForm();
        auto *tree = NewComponent<TORBShellTreeView>(form.get());
        tree->SetParent(form.get());
        TORBShellImageList *images = tree->ShellSubClass()->ShellImageList();
        EXPECT_EQ(images->Handle(), system);
        EXPECT_EQ(images->DrawingStyle(), TDrawingStyle::dsTransparent);
        EXPECT_EQ(tree->ShellSubClass()->OptionsView()->Nodes()->Images(), images);
        const int32_t generic = images->GetIconIndex(nullptr);
        EXPECT_GE(generic, 0);
        EXPECT_LT(generic, images->Count());
    }
    EXPECT_GT(ImageList_GetImageCount(system), 0) << "freeing the tree left the system's list alone";
}

TEST_F(ShellTreeView, OptionsWrapTheTreeListsOwn) {
    EXPECT_FALSE(Sub()->OptionsView()->Columns()->Visible());
    EXPECT_TRUE(Sub()->OptionsView()->Nodes()->GridLines().Empty());
    EXPECT_TRUE(Sub()->OptionsBehavior()->AutoBestFit());
    EXPECT_EQ(Sub()->OptionsBehavior()->IncSearchColumnIndex(), 0);

    Tree->OptionsView()->SetCheckBoxes(true);
    EXPECT_TRUE(Sub()->OptionsView()->CheckBoxes());
    Tree->OptionsBehavior()->SetAutoCheckChildren(true);
    EXPECT_TRUE(Sub()->OptionsBehavior()->AutoCheckChildren());

    auto form = MakeForm();
    auto *other = NewComponent<TORBShellTreeView>(form.get());
    other->SetParent(form.get());
    Tree->OptionsBehavior()->SetAllowLibraryPaths(true);
    Tree->OptionsBehavior()->SetSystemMenu(true);
    Tree->OptionsView()->SetShowHidden(TORBBoolean::True);
    other->SetOptionsBehavior(Tree->OptionsBehavior());
    other->SetOptionsView(Tree->OptionsView());
    EXPECT_TRUE(other->OptionsBehavior()->AllowLibraryPaths());
    EXPECT_TRUE(other->OptionsBehavior()->SystemMenu());
    EXPECT_TRUE(other->OptionsBehavior()->AutoCheckChildren());
    EXPECT_TRUE(other->OptionsView()->CheckBoxes());
    EXPECT_EQ(other->OptionsView()->ShowHidden(), TORBBoolean::True);
    EXPECT_FALSE(other->ShellSubClass()->OptionsView()->Columns()->Visible());
}

TEST_F(ShellTreeView, QuickAccessStateIsKeptInTheConfiguration) {
    auto ini = TORBIniFile::CreateInMemory();
    // Without Quick Access shown the key is neither read nor written.
    ini->WriteBool(L"Tree", L"Folders.QuickAccessExpanded", false);
    Sub()->ConfigLoad(ini.get(), L"Tree", L"Folders");
    EXPECT_TRUE(Sub()->GetQuickAccessExpanded());

    Tree->OptionsView()->SetShowFavorites(true);
    Sub()->ConfigLoad(ini.get(), L"Tree", L"Folders");
    EXPECT_FALSE(Sub()->GetQuickAccessExpanded());
    Sub()->SetQuickAccessExpanded(true);
    Sub()->ConfigSave(ini.get(), L"Tree", L"Folders");
    EXPECT_FALSE(ini->ExistsKey(L"Tree", L"Folders.QuickAccessExpanded")) << "expanded is the default";
    Sub()->SetQuickAccessExpanded(false);
    Sub()->ConfigSave(ini.get(), L"Tree", L"Folders");
    EXPECT_FALSE(ini->ReadBool(L"Tree", L"Folders.QuickAccessExpanded", true));
}

// Wine has no Quick Access: a folder of the test's stands in its place.
TEST_F(ShellTreeView, QuickAccessComesFirstExpandedAsConfigured) {
    const std::wstring favourites = Temp.Dir(L"Favourites");
    Temp.Dir(L"Favourites\\Pinned");
    TORBShellTreeViewSubClass::SetQuickAccessPath(favourites);
    struct TReset {
        ~TReset() { TORBShellTreeViewSubClass::SetQuickAccessPath(L""); }
    } reset;

    Tree->OptionsView()->SetShowFavorites(true);
    ASSERT_EQ(Root()->ChildrenCount(), 2);
    TORBTreeListNode *quick = Root()->Children(0);
    EXPECT_EQ(Sub()->QuickAccessNode(), quick);
    EXPECT_EQ(quick->Values(0), L"Favourites");
    EXPECT_TRUE(quick->Expanded());
    EXPECT_EQ(Names(quick), (std::vector<std::wstring>{L"Pinned"}));
    EXPECT_TRUE(Root()->Children(1)->Expanded()) << "the desktop follows";

    // The configuration collapses it, and the state outlives a reload.
    auto ini = TORBIniFile::CreateInMemory();
    ini->WriteBool(L"Tree", L"Folders.QuickAccessExpanded", false);
    Sub()->ConfigLoad(ini.get(), L"Tree", L"Folders");
    EXPECT_FALSE(quick->Expanded());
    // The state the user leaves outlives a reload.
    for (bool expanded : {true, false}) {
        Sub()->QuickAccessNode()->SetExpanded(expanded);
        Sub()->ReloadData();
        ASSERT_NE(Sub()->QuickAccessNode(), nullptr);
        EXPECT_EQ(Sub()->QuickAccessNode()->Expanded(), expanded);
        EXPECT_EQ(Sub()->GetQuickAccessExpanded(), expanded);
    }

    Tree->OptionsView()->SetShowFavorites(false);
    EXPECT_EQ(Sub()->QuickAccessNode(), nullptr);
    EXPECT_EQ(Root()->ChildrenCount(), 1);
}

// Writes the names of the children of $QIRO_SHELLTREE_DIR, as the tree shows them, one a line
// in UTF-8 to children.txt in that folder; the script compares them with the host's listing.
TEST_F(ShellTreeView, DISABLED_WritesTheChildrenOfAFolder) {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"QIRO_SHELLTREE_DIR", buffer, MAX_PATH);
    const std::wstring folder(buffer, length);
    ASSERT_FALSE(folder.empty()) << "QIRO_SHELLTREE_DIR is not set";
    TORBTreeListNode *node = Select(folder);
    ASSERT_NE(node, nullptr);
    std::wstring trail;
    for (TORBTreeListNode *n = node; n && n != Root(); n = n->Parent()) trail = n->Values(0) + L"/" + trail;
    if (node->Parent())
        for (auto &n : Names(node)) trail += L" [" + n + L"]";
    ASSERT_TRUE(obSameText(Tree->SelectedPath(), obExcludeTrailingPathDelimiter(folder))) << WideToUtf8(trail);
    FILE *out = _wfopen((obIncludeTrailingPathDelimiter(folder) + L"children.txt").c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    for (const std::wstring &name : Names(node)) fprintf(out, "%s\n", WideToUtf8(name).c_str());
    fclose(out);
}

} // namespace
