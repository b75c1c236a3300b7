#include "ORB.UI.Controls.ShellTreeView.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.ObjectLinks.h"
#include "ORB.UI.Dialogs.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.RTTI.h"
#include "ORB.Utils.Strings.h"

#include "Application.h"
#include "Boundary.h"
#include "Exceptions.h"
#include "Format.h"
#include "Forms.h"
#include "Handles.h"
#include "UpdateBracket.h"

#include <shellapi.h>

#include <utility>
#include <vector>

namespace {

constexpr uint16_t kReloadKey = VK_F5;
std::wstring gQuickAccessPath; // '' for the shell's own
constexpr const wchar_t *kQuickAccessExpandedSuffix = L".QuickAccessExpanded";

// The window the shell may show its own questions over (a network log-on, say): the main
// form's, when the program has one with a window.
HWND ShellOwnerWindow() {
    TCustomForm *form = Application()->MainForm();
    return form && form->HandleAllocated() ? form->Handle() : nullptr;
}

// A name the file system takes as one new folder beside the others, exactly as given:
// nothing that leads elsewhere ("\", "/", "..", a drive), no character Windows forbids, no
// trailing dot or space that Windows would silently drop.
// FolderNameRefusal says why a name is not one, for the person who typed it (empty when it is).
std::wstring FolderNameRefusal(const std::wstring &name) {
    for (wchar_t ch : name) {
        if (ch < 32) return Format(TORBDialogsStrs::FolderNameCannotHold, Format(L"U+%.4x", static_cast<int32_t>(ch)));
        if (std::wstring_view(L"\\/:*?\"<>|").find(ch) != std::wstring_view::npos)
            return Format(TORBDialogsStrs::FolderNameCannotHold, std::wstring(1, ch));
    }
    // "." and ".." end in a dot too.
    if (!name.empty() && (name.back() == L'.' || name.back() == L' ')) return TORBDialogsStrs::FolderNameCannotEnd;
    return {};
}

bool IsPlainFolderName(const std::wstring &name) { return !name.empty() && FolderNameRefusal(name).empty(); }

} // namespace

// ---- TORBShellImageList -----------------------------------------------------------------------

TORBShellImageList::TORBShellImageList(TComponent *owner) : TCustomImageList(owner) {
    SetDrawingStyle(TDrawingStyle::dsTransparent);
    SetShareImages(true);
    SHFILEINFOW info{};
    const auto list = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON));
    if (list) SetHandle(list);
}

int32_t TORBShellImageList::GetIconIndex(TORBShellFolder *folder) {
    SHFILEINFOW info{};
    info.iIcon = -1;
    if (folder) {
        if (!SHGetFileInfoW(reinterpret_cast<LPCWSTR>(folder->AbsoluteID()), 0, &info, sizeof(info),
                            SHGFI_SYSICONINDEX | SHGFI_PIDL | SHGFI_SMALLICON))
            return -1;
    } else if (!SHGetFileInfoW(L"C:\\Folder\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof(info),
                               SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES)) {
        return -1;
    }
    return info.iIcon;
}

// ---- Options ----------------------------------------------------------------------------------

void TORBShellTreeViewCustomOptions::DoAssign(const TPersistent *source) {
    auto *options = dynamic_cast<const TORBShellTreeViewCustomOptions *>(source);
    if (!options) return TORBCustomOptionsPersistent::DoAssign(source);
    FTarget->Assign(options->FTarget);
}

void TORBShellTreeViewCustomOptions::DoChanged(uint8_t changes) {
    // The tree list's own options map their elements the same way: shown rows, sizes, looks.
    uint32_t treeChanges = 0;
    if (changes & tloStruct) treeChanges |= cccnStruct;
    if (changes & tloLayout) treeChanges |= cccnLayout;
    if (changes & tloRedraw) treeChanges |= cccnRedraw;
    IORBTreeListOptionsListener *listener = FTarget->Listener();
    if (!listener) return;
    if (treeChanges) listener->Changed(treeChanges);
    if (changes & kReload) listener->ReloadData();
}

void TORBShellTreeViewOptionsBehavior::DoAssign(const TPersistent *source) {
    TORBShellTreeViewCustomOptions::DoAssign(source);
    if (auto *options = dynamic_cast<const TORBShellTreeViewOptionsBehavior *>(source)) {
        SetAllowLibraryPaths(options->AllowLibraryPaths());
        SetAutoCheckParents(options->AutoCheckParents());
        SetAutoCheckChildren(options->AutoCheckChildren());
        SetSystemMenu(options->SystemMenu());
    }
}

void TORBShellTreeViewOptionsView::AfterConstruction() {
    TORBShellTreeViewCustomOptions::AfterConstruction();
    View()->Columns()->SetVisible(false);
    View()->Nodes()->SetGridLines(TORBTreeListGridLines{});
}

void TORBShellTreeViewOptionsView::SetShowFavorites(bool value) {
    if (value == FShowFavorites) return;
    FShowFavorites = value;
    Changed(kReload);
}

void TORBShellTreeViewOptionsView::SetShowHidden(TORBBoolean value) {
    if (value == FShowHidden) return;
    FShowHidden = value;
    Changed(kReload);
}

void TORBShellTreeViewOptionsView::DoAssign(const TPersistent *source) {
    TORBShellTreeViewCustomOptions::DoAssign(source);
    if (auto *options = dynamic_cast<const TORBShellTreeViewOptionsView *>(source)) {
        SetShowHidden(options->ShowHidden());
        SetShowFavorites(options->ShowFavorites());
    }
}

// ---- TORBShellTreeViewSubClass ------------------------------------------------------------------

void TORBShellTreeViewSubClass::SetQuickAccessPath(const std::wstring &parsingName) { gQuickAccessPath = parsingName; }

TORBShellTreeViewSubClass::TORBShellTreeViewSubClass(TComponent *owner) : TORBTreeListSubClass(owner) {}

void TORBShellTreeViewSubClass::AfterConstruction() {
    TORBTreeListSubClass::AfterConstruction();
    FShellOptionsView = CreateShellOptionsView();
    FShellOptionsBehavior = CreateShellOptionsBehavior();
    FQuickAccessExpanded = true;
    FShellImageList = NewComponent<TORBShellImageList>(this);
    OptionsBehavior()->SetAutoBestFit(true);
    OptionsBehavior()->SetIncSearchColumnIndex(0);
    OptionsView()->Nodes()->SetImages(FShellImageList);
    FDriveCallback = TORBDriveManager::RegisterCallback([this](const TORBDriveInfo &, bool) { ReloadData(); });
    if (FReadAfterConstruction) ReloadData();
}

void TORBShellTreeViewSubClass::BeforeDestruction() {
    TORBDriveManager::UnregisterCallback(std::exchange(FDriveCallback, 0));
    TORBTreeListSubClass::BeforeDestruction();
}

TORBShellTreeViewSubClass::~TORBShellTreeViewSubClass() {
    FShellOptionsBehavior.reset();
    FShellOptionsView.reset();
}

TOwned<TORBShellTreeViewOptionsBehavior> TORBShellTreeViewSubClass::CreateShellOptionsBehavior() {
    return New<TORBShellTreeViewOptionsBehavior>(OptionsBehavior());
}

TOwned<TORBShellTreeViewOptionsView> TORBShellTreeViewSubClass::CreateShellOptionsView() {
    return New<TORBShellTreeViewOptionsView>(OptionsView());
}

TORBShellFolder *TORBShellTreeViewSubClass::FolderOf(TORBTreeListNode *node) {
    return node ? static_cast<TORBShellFolder *>(node->Data()) : nullptr;
}

// ---- Reading the folders ----

void TORBShellTreeViewSubClass::DoGetNodeChildren(TORBTreeListNode *node) {
    if (!FShellImageList) {
        // Asked while the inherited construction lays the tree out, before the shell's parts
        // exist: the construction reads the folders once it is complete.
        FReadAfterConstruction = true;
        return;
    }
    if (node == GetRootNode())
        DoGetRootChildren(node);
    else
        DoGetPathChildren(node);
}

void TORBShellTreeViewSubClass::DoGetRootChildren(TORBTreeListNode *node) {
    if (FShellOptionsView->ShowFavorites()) {
        FQuickAccessNode = AddPathNode(gQuickAccessPath.empty() ? std::wstring(kQuickAccessPath) : gQuickAccessPath);
        if (FQuickAccessNode) FQuickAccessNode->SetExpanded(FQuickAccessExpanded);
    }
    AddFolderNode(TORBShellFolder::Create(), node)->SetExpanded(true);
}

TORBTreeListNode *TORBShellTreeViewSubClass::AddPathNode(const std::wstring &parsingName) {
    const TPidl id(TPIDLHelper::GetPIDLFromPath(ShellOwnerWindow(), parsingName));
    if (!id) return nullptr;
    return AddFolderNode(TORBShellFolder::CreateFromID(id.Get()), GetRootNode());
}

void TORBShellTreeViewSubClass::DoGetPathChildren(TORBTreeListNode *node) {
    TORBShellFolder *folder = FolderOf(node);
    if (!folder) return;
    const bool showHidden = obBooleanActual(FShellOptionsView->ShowHidden(), obShellShowHiddenFiles());
    obWithUpdate(*this, [&] {
        folder->EnumChildren(ShellOwnerWindow(), showHidden, [&](LPCITEMIDLIST id) {
            TOwned<TORBShellFolder> child = TORBShellFolder::CreateChild(folder, id);
            // Virtual items that lead to no folder, and archives the shell shows as folders.
            if (!child->IsFileSystemFolder()) return;
            AddFolderNode(std::move(child), node);
        });
        TORBTreeListNodeList *children = node->ChildrenList();
        if (children && children->Count() > 1) {
            // The parent folder orders its items as Explorer's tree does.
            children->Sort([folder](void *a, void *b) -> int {
                return folder->CompareIDs(FolderOf(static_cast<TORBTreeListNode *>(a))->ID(),
                                          FolderOf(static_cast<TORBTreeListNode *>(b))->ID());
            });
            Changed(cccnStruct);
        }
    });
}

TORBTreeListNode *TORBShellTreeViewSubClass::AddFolderNode(TOwned<TORBShellFolder> folder, TORBTreeListNode *parent) {
    const std::wstring caption = folder->GetDisplayName();
    const bool hasSubFolders = folder->HasSubFolders();
    const int32_t imageIndex = FShellImageList->GetIconIndex(folder.get());
    TORBTreeListNode *node = parent->AddChild({caption});
    node->SetData(folder.release());
    node->SetHasChildren(hasSubFolders);
    node->SetImageIndex(imageIndex);
    return node;
}

void TORBShellTreeViewSubClass::NodeRemoving(TORBTreeListNode *node) {
    if (node == FQuickAccessNode) {
        // The state the user left is the one the next Quick Access node takes.
        FQuickAccessExpanded = node->Expanded();
        FQuickAccessNode = nullptr;
    }
    if (TORBShellFolder *folder = FolderOf(node)) {
        node->SetData(nullptr);
        FreeObject(folder);
    }
    TORBTreeListSubClass::NodeRemoving(node);
}

// ---- Paths ----

void TORBShellTreeViewSubClass::GetFolderPath(TORBTreeListNode *node, std::wstring &path) {
    path.clear();
    TORBShellFolder *folder = FolderOf(node);
    if (!folder) return;
    if (FShellOptionsBehavior->AllowLibraryPaths() && folder->HasLibraryFolders())
        path = folder->GetParsingName();
    else {
        path = folder->GetPath();
        if (!path.empty()) path = obIncludeTrailingPathDelimiter(path);
    }
}

std::wstring TORBShellTreeViewSubClass::GetFolderPath(TORBTreeListNode *node) {
    std::wstring path;
    GetFolderPath(node, path);
    return path;
}

void TORBShellTreeViewSubClass::DoFocusedNodeChanged() {
    FSelectedPath = obExcludeTrailingPathDelimiter(GetFolderPath(FocusedNode()));
    TORBTreeListSubClass::DoFocusedNodeChanged();
}

void TORBShellTreeViewSubClass::SetSelectedPath(const std::wstring &path) {
    const std::wstring s = obExcludeTrailingPathDelimiter(path);
    if (obSameText(s, FSelectedPath)) return;
    const TPidl id(TPIDLHelper::GetPIDLFromPath(ShellOwnerWindow(), s));
    if (!id) {
        FSelectedPath = obExcludeTrailingPathDelimiter(GetFolderPath(FocusedNode()));
        return;
    }
    SelectPIDL(id.Get());
    // The path names the folder that is focused, not the one asked for: when the deepest
    // reachable folder was focused already no focus change follows, and a path the tree cannot
    // reach (a folder not made yet) must not look chosen.
    FSelectedPath = obExcludeTrailingPathDelimiter(GetFolderPath(FocusedNode()));
}

TORBTreeListNode *TORBShellTreeViewSubClass::FindChildByPIDL(LPCITEMIDLIST id, TORBTreeListNode *parent) {
    if (!id || !parent) return nullptr;
    TORBShellFolder *root = TORBShellFolder::Root();
    const int32_t count = parent->ChildrenCount(); // loads them when needed
    for (int32_t i = 0; i < count; ++i) {
        TORBTreeListNode *child = parent->Children(i);
        TORBShellFolder *folder = FolderOf(child);
        if (folder && root->CompareIDs(folder->AbsoluteID(), id) == 0) return child;
    }
    return nullptr;
}

void TORBShellTreeViewSubClass::SelectPIDL(LPCITEMIDLIST id) {
    TORBTreeListNode *root = GetRootNode();
    if (!id || root->ChildrenCount() == 0) return;
    // Each shorter prefix of id is tried against the top level (a top-level node may stand
    // for a folder deep in the namespace, Quick Access's entries say); from one that matches,
    // the longer prefixes are walked down as far as the tree has them.
    TPidl current(TPIDLHelper::CopyPIDL(id));
    std::vector<TPidl> longer;
    TORBTreeListNode *best = nullptr;
    TORBShellFolder *desktop = TORBShellFolder::Root();
    while (current) {
        TORBTreeListNode *node = FindChildByPIDL(current.Get(), root);
        if (node) {
            for (auto it = longer.rbegin(); it != longer.rend(); ++it) {
                TORBTreeListNode *next = FindChildByPIDL(it->Get(), node);
                if (!next) break;
                node = next;
            }
            if (!best || node->Level() > best->Level()) best = node;
            if (desktop->CompareIDs(FolderOf(best)->AbsoluteID(), id) == 0) break;
        }
        TPidl parent(TPIDLHelper::GetParentPIDL(current.Get()));
        longer.push_back(std::move(current));
        current = std::move(parent);
    }
    if (best) {
        SetFocusedNode(best);
        MakeTop(best);
    }
}

// ---- New folder ----

void TORBShellTreeViewSubClass::CreateFolder(const std::wstring &name) {
    std::wstring value = name;
    // Empty stands for the default name; anything else must be one plain folder name.
    auto validate = [](TObject *sender, int32_t, const std::wstring &text, bool &isValid) {
        const std::wstring refusal = FolderNameRefusal(text);
        isValid = refusal.empty();
        if (auto *dialog = dynamic_cast<TORBCustomInputQueryDialog *>(sender)) dialog->SetRefusal(refusal);
    };
    // Made as OK closes the box: a folder that cannot be made keeps the box open, and the
    // person reads why.
    auto make = [this](const std::wstring &text) {
        MakeFolder(text.empty() ? TORBDialogsStrs::FolderBrowserNewFolder : text);
    };
    TORBInputQueryDialog::Execute(TORBDialogsStrs::FolderBrowserNewFolder, L"", value, this, validate, make);
}

bool TORBShellTreeViewSubClass::DoCreateFolder(const std::wstring &name) {
    return obDropExceptions([&] { MakeFolder(name); });
}

void TORBShellTreeViewSubClass::MakeFolder(const std::wstring &name) {
    TORBTreeListNode *focused = FocusedNode();
    // Without a file-system folder the bare name would land in the program's current folder.
    const std::wstring parentPath = focused ? GetFolderPath(focused) : std::wstring();
    if (parentPath.empty() || obShellIsLibraryPath(parentPath) || !IsPlainFolderName(name))
        throw EInvalidOperation(Format(TORBDialogsStrs::FolderBrowserCannotCreate, parentPath + name));
    std::wstring path;
    bool created = false;
    DWORD reason = ERROR_SUCCESS;
    obWithUpdate(*this, [&] {
        // The shown sub-folders and those on disk (a hidden one is not shown) are taken.
        focused->LoadChildren();
        TORBTreeListNode *existing = nullptr;
        std::wstring s = name;
        for (int32_t i = 2;
             focused->Find(existing, s, 0, false) || obFileExists(parentPath + s) || obDirectoryExists(parentPath + s);
             ++i)
            s = name + L" (" + std::to_wstring(i) + L")";
        path = parentPath + s;
        created = obForceDirectories(path);
        if (!created) reason = GetLastError();
        focused->DeleteChildren();
        focused->SetHasChildren(true);
        focused->LoadChildren();
    });
    if (!created)
        throw EOSError(reason,
                       Format(TORBDialogsStrs::FolderBrowserCannotCreate, path) + L" " + SysErrorMessage(reason));
    // Outside the update, so that the tree is laid out when it scrolls to the new folder.
    SetSelectedPath(path);
}

// ---- Input ----

void TORBShellTreeViewSubClass::ProcessKeyDown(uint16_t &key, TShiftState shift) {
    if (key == kReloadKey) {
        ReloadData();
        return;
    }
    TORBTreeListSubClass::ProcessKeyDown(key, shift);
}

void TORBShellTreeViewSubClass::ProcessContextPopup(bool &handled) {
    TORBTreeListSubClass::ProcessContextPopup(handled);
    TORBTreeListHitTest *hitTest = TreeListHitTest();
    if (handled || !hitTest->HitAtNode() || !FShellOptionsBehavior->SystemMenu()) return;
    ShowSystemMenu(Container()->GetControl()->Handle(), hitTest->HitNode());
}

void TORBShellTreeViewSubClass::ShowSystemMenu(HWND wnd, TORBTreeListNode *node) {
    TORBShellFolder *folder = FolderOf(node);
    if (!folder) return;
    Microsoft::WRL::ComPtr<IContextMenu> contextMenu;
    if (!folder->GetUIObjectOf(wnd, IID_IContextMenu, reinterpret_cast<void **>(contextMenu.GetAddressOf()))) return;
    TMenuHandle menu(CreatePopupMenu());
    if (!menu) return;
    POINT p{};
    GetCursorPos(&p);
    if (FAILED(contextMenu->QueryContextMenu(menu.Get(), 0, 1, 32767, CMF_EXPLORE))) return;
    // The menu's loop delivers messages: a drive arriving or leaving reads the tree again and
    // frees the node. A command chosen for a tree that is gone is not carried out.
    const TORBAliveGuard<TORBTreeListNode> alive(node);
    const int cmd =
        static_cast<int>(TrackPopupMenu(menu.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, p.x, p.y, 0, wnd, nullptr));
    if (cmd == 0 || !alive.Alive()) return;
    char verb[256] = {};
    if (SUCCEEDED(
            contextMenu->GetCommandString(static_cast<UINT_PTR>(cmd - 1), GCS_VERBA, nullptr, verb, sizeof(verb))) &&
        obSameText(obAnsiToString(std::string_view(verb, strnlen(verb, sizeof(verb))), CP_ACP), L"open")) {
        // Opening a folder here means showing its sub-folders, not a new Explorer window.
        node->SetExpanded(true);
        return;
    }
    CMINVOKECOMMANDINFO info{};
    info.cbSize = sizeof(info);
    info.hwnd = wnd;
    info.lpVerb = MAKEINTRESOURCEA(cmd - 1);
    info.nShow = SW_SHOWNORMAL;
    contextMenu->InvokeCommand(&info);
    ReloadData();
}

// ---- Quick Access and the configuration ----

bool TORBShellTreeViewSubClass::GetQuickAccessExpanded() const {
    return FQuickAccessNode ? FQuickAccessNode->Expanded() : FQuickAccessExpanded;
}

void TORBShellTreeViewSubClass::SetQuickAccessExpanded(bool value) {
    FQuickAccessExpanded = value;
    if (FQuickAccessNode) FQuickAccessNode->SetExpanded(value);
}

void TORBShellTreeViewSubClass::ConfigLoad(TORBIniFile *ini, const std::wstring &section, const std::wstring &item) {
    TORBTreeListSubClass::ConfigLoad(ini, section, item);
    if (FShellOptionsView->ShowFavorites())
        SetQuickAccessExpanded(ini->ReadBool(section, item + kQuickAccessExpandedSuffix, true));
}

void TORBShellTreeViewSubClass::ConfigSave(TORBIniFile *ini, const std::wstring &section, const std::wstring &item) {
    TORBTreeListSubClass::ConfigSave(ini, section, item);
    if (FShellOptionsView->ShowFavorites())
        ini->WriteBoolDef(section, item + kQuickAccessExpandedSuffix, GetQuickAccessExpanded(), true);
}

// ---- TORBShellTreeView ----------------------------------------------------------------------------

TORBCompoundControlSubClass *TORBShellTreeView::CreateSubClass() {
    return NewComponent<TORBShellTreeViewSubClass>(this);
}

// ---- Start-up ----------------------------------------------------------------------------

void InitializeORBUIControlsShellTreeView() {
    // Only what a folder tree needs: the tree list's columns, sorting and editing stay hidden.
    TRTTI::RegisterType<TORBShellTreeView>({
        obRttiProperty<&TORBShellTreeView::OptionsBehavior>(L"OptionsBehavior", TMemberVisibility::mvPublished),
        obRttiProperty<&TORBShellTreeView::OptionsView>(L"OptionsView", TMemberVisibility::mvPublished),
        obRttiPublished<TORBCustomResourceCollection *>(L"ResourceCollection"),
        obRttiPublished<TORBStyleTreeList *>(L"Style"),
        obRttiPublished<TORBStyleEdit *>(L"StyleInplaceEdit"),
        obRttiPublished<TORBStyleScrollBox *>(L"StyleScrollBox"),
        obRttiPublishedEvent(L"OnCustomDrawNode"),
        obRttiPublishedEvent(L"OnCustomDrawNodeCell"),
        obRttiPublishedEvent(L"OnCalculated"),
        obRttiPublishedEvent(L"OnDrop"),
        obRttiPublishedEvent(L"OnFocusedNodeChanged"),
        obRttiPublishedEvent(L"OnGetCursor"),
        obRttiPublishedEvent(L"OnGetNodeBackground"),
        obRttiPublishedEvent(L"OnGetNodeCellStyle"),
        obRttiPublishedEvent(L"OnNodeChecked"),
        obRttiPublishedEvent(L"OnSelectionChanged"),
        obRttiPublishedEvent(L"OnClick"),
        obRttiPublishedEvent(L"OnDblClick"),
        obRttiPublishedEvent(L"OnDragDrop"),
        obRttiPublishedEvent(L"OnDragOver"),
        obRttiPublishedEvent(L"OnKeyDown"),
        obRttiPublishedEvent(L"OnKeyPress"),
        obRttiPublishedEvent(L"OnKeyUp"),
        obRttiPublishedEvent(L"OnMouseDown"),
        obRttiPublishedEvent(L"OnMouseMove"),
        obRttiPublishedEvent(L"OnMouseUp"),
    });
}

void FinalizeORBUIControlsShellTreeView() { TRTTI::UnregisterType(ClassOf<TORBShellTreeView>()); }
