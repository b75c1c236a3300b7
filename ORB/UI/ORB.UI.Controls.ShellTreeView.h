// ORB.UI.Controls.ShellTreeView.h — the tree list as a folder tree of the Windows shell
// namespace: the desktop and everything below it that is a file-system folder or leads to
// one, optionally Quick Access first, each folder with the system's small icon. A node's
// sub-folders are read from the shell when it is first opened. The tree offers the focused
// folder's path (read and write), a new folder under the focused one, the shell's context
// menu, and reads itself again on F5 and whenever a drive arrives or leaves. The folder
// browser dialog is its one user. Main thread only; the shell needs COM on that thread.
#pragma once

#include "ORB.UI.Controls.TreeList.h"
#include "ORB.UI.Controls.TreeList.SubClass.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.Watcher.h"
#include "ORB.Utils.Shell.h"

#include "ImageList.h"

#include <cstdint>
#include <string>
#include <windows.h>

class TORBIniFile;

// The system's image list of small icons, shared: freeing this list never destroys it.
class TORBShellImageList : public TCustomImageList {
public:
    explicit TORBShellImageList(TComponent *owner);

    // The folder's icon in the list; nullptr gives the generic folder icon, which asks
    // nothing of the disk. -1 when the shell has none.
    int32_t GetIconIndex(TORBShellFolder *folder);

protected:
    ~TORBShellImageList() override = default;
};

// The shell tree's view of one option object of the tree list: updates, copies and changes go
// to that object; the shell's own element 1 (what the tree shows) reads the tree again.
class TORBShellTreeViewCustomOptions : public TORBCustomOptionsPersistent {
public:
    explicit TORBShellTreeViewCustomOptions(TORBTreeListCustomOptions *target) : FTarget(target) {}

    TORBTreeListCustomOptions *Target() const { return FTarget; }
    void BeginUpdate() override { FTarget->BeginUpdate(); }
    void EndUpdate() override { FTarget->EndUpdate(); }

protected:
    ~TORBShellTreeViewCustomOptions() override = default;
    void DoAssign(const TPersistent *source) override;
    void DoChanged(uint8_t changes) override;
    // The change element that makes the tree read its folders again.
    static constexpr uint8_t kReload = 1;

private:
    TORBTreeListCustomOptions *FTarget; // not owned
};

class TORBShellTreeViewOptionsBehavior : public TORBShellTreeViewCustomOptions {
public:
    explicit TORBShellTreeViewOptionsBehavior(TORBTreeListOptionsBehavior *target)
        : TORBShellTreeViewCustomOptions(target) {}

    // A library's path is its shell parsing name instead of empty.
    bool AllowLibraryPaths() const { return FAllowLibraryPaths; }
    void SetAllowLibraryPaths(bool value) { FAllowLibraryPaths = value; }
    bool AutoCheckChildren() const { return Behavior()->AutoCheckChildren(); }
    void SetAutoCheckChildren(bool value) { Behavior()->SetAutoCheckChildren(value); }
    bool AutoCheckParents() const { return Behavior()->AutoCheckParents(); }
    void SetAutoCheckParents(bool value) { Behavior()->SetAutoCheckParents(value); }
    // A right click on a folder shows the shell's context menu.
    bool SystemMenu() const { return FSystemMenu; }
    void SetSystemMenu(bool value) { FSystemMenu = value; }

protected:
    ~TORBShellTreeViewOptionsBehavior() override = default;
    void DoAssign(const TPersistent *source) override;

private:
    TORBTreeListOptionsBehavior *Behavior() const { return static_cast<TORBTreeListOptionsBehavior *>(Target()); }

    bool FAllowLibraryPaths = false;
    bool FSystemMenu = false;
};

class TORBShellTreeViewOptionsView : public TORBShellTreeViewCustomOptions {
public:
    explicit TORBShellTreeViewOptionsView(TORBTreeListOptionsView *target) : TORBShellTreeViewCustomOptions(target) {}
    // A plain tree: no column bar, no grid lines.
    void AfterConstruction() override;

    TORBBorders Borders() const { return View()->Borders(); }
    void SetBorders(TORBBorders value) { View()->SetBorders(value); }
    bool CheckBoxes() const { return View()->CheckBoxes(); }
    void SetCheckBoxes(bool value) { View()->SetCheckBoxes(value); }
    // Quick Access above the desktop.
    bool ShowFavorites() const { return FShowFavorites; }
    void SetShowFavorites(bool value);
    // Default follows the Explorer setting for hidden files.
    TORBBoolean ShowHidden() const { return FShowHidden; }
    void SetShowHidden(TORBBoolean value);

protected:
    ~TORBShellTreeViewOptionsView() override = default;
    void DoAssign(const TPersistent *source) override;

private:
    TORBTreeListOptionsView *View() const { return static_cast<TORBTreeListOptionsView *>(Target()); }

    bool FShowFavorites = false;
    TORBBoolean FShowHidden = TORBBoolean::Default;
};

// The engine of the shell tree. Each node is a string node whose value 0 is the folder's
// name in its parent and whose Data is the node's TORBShellFolder, owned by the node.
class TORBShellTreeViewSubClass : public TORBTreeListSubClass {
public:
    // The parsing name of the shell's Quick Access folder.
    static constexpr const wchar_t *kQuickAccessPath = L"shell:::{679F85CB-0220-4080-B29B-5540CC05AAB6}";
    // What the tree shows as Quick Access (kQuickAccessPath). Where the shell has no Quick
    // Access (Wine), tests put a folder of their own in its place; "" restores the shell's.
    static void SetQuickAccessPath(const std::wstring &parsingName);

    explicit TORBShellTreeViewSubClass(TComponent *owner);
    void AfterConstruction() override;
    // The drive callback goes before anything it could reach.
    void BeforeDestruction() override;

    TORBShellImageList *ShellImageList() const { return FShellImageList; }
    TORBShellTreeViewOptionsBehavior *ShellOptionsBehavior() const { return FShellOptionsBehavior.get(); }
    TORBShellTreeViewOptionsView *ShellOptionsView() const { return FShellOptionsView.get(); }
    TORBTreeListNode *QuickAccessNode() const { return FQuickAccessNode; }
    // The file-system path of the focused folder without trailing backslash ('' when none).
    const std::wstring &SelectedPath() const { return FSelectedPath; }
    // Focuses the deepest folder of path that the tree can reach; nothing when the path is
    // the current one (ignoring case and a trailing backslash).
    void SetSelectedPath(const std::wstring &path);

    // The folder a node stands for; nil for nil and for the root.
    static TORBShellFolder *FolderOf(TORBTreeListNode *node);
    TORBTreeListNode *AddFolderNode(TOwned<TORBShellFolder> folder, TORBTreeListNode *parent);
    // A top-level node for a shell parsing name; nil when the shell cannot parse it.
    TORBTreeListNode *AddPathNode(const std::wstring &parsingName);
    // With trailing backslash; a library's parsing name with AllowLibraryPaths; '' for an
    // item without a file-system path.
    void GetFolderPath(TORBTreeListNode *node, std::wstring &path);
    std::wstring GetFolderPath(TORBTreeListNode *node);
    void SelectPIDL(LPCITEMIDLIST id);
    // The first loaded (or now loaded) child of parent whose absolute ID is id; nil when none.
    TORBTreeListNode *FindChildByPIDL(LPCITEMIDLIST id, TORBTreeListNode *parent);

    // Asks for the new folder's name (name proposed) and makes the folder as the box closes
    // with OK; a folder that cannot be made keeps the box open, with the reason shown.
    void CreateFolder(const std::wstring &name);
    // Creates the first free one of name, "name (2)", "name (3)"… under the focused folder and
    // focuses it. With nothing created, raises EInvalidOperation when no file-system folder is
    // focused or the name is not one plain folder name (empty, ".", "..", a path or a forbidden
    // character), and EOSError when the system refuses the folder; each message is
    // TORBDialogsStrs::FolderBrowserCannotCreate, the latter's followed by the system's reason.
    void MakeFolder(const std::wstring &name);
    // MakeFolder; false instead of raising.
    bool DoCreateFolder(const std::wstring &name);
    // The shell's context menu of node's folder at the cursor. Nothing is carried out when
    // the node went while the menu showed (the tree was read again).
    void ShowSystemMenu(HWND wnd, TORBTreeListNode *node);

    bool GetQuickAccessExpanded() const;
    void SetQuickAccessExpanded(bool value);

    // The key item + ".QuickAccessExpanded" besides the column settings, only while
    // ShowFavorites.
    void ConfigLoad(TORBIniFile *ini, const std::wstring &section, const std::wstring &item) override;
    void ConfigSave(TORBIniFile *ini, const std::wstring &section, const std::wstring &item) override;

    void NodeRemoving(TORBTreeListNode *node) override;
    void DoFocusedNodeChanged() override;
    void DoGetNodeChildren(TORBTreeListNode *node) override;

protected:
    ~TORBShellTreeViewSubClass() override;

    virtual TOwned<TORBShellTreeViewOptionsBehavior> CreateShellOptionsBehavior();
    virtual TOwned<TORBShellTreeViewOptionsView> CreateShellOptionsView();
    virtual void DoGetPathChildren(TORBTreeListNode *node);
    virtual void DoGetRootChildren(TORBTreeListNode *node);

    void ProcessKeyDown(uint16_t &key, TShiftState shift) override;
    void ProcessContextPopup(bool &handled) override;

private:
    TORBShellImageList *FShellImageList = nullptr; // owned as a component
    TOwned<TORBShellTreeViewOptionsBehavior> FShellOptionsBehavior;
    TOwned<TORBShellTreeViewOptionsView> FShellOptionsView;
    TORBTreeListNode *FQuickAccessNode = nullptr;
    bool FQuickAccessExpanded = true;
    std::wstring FSelectedPath;
    TORBDriveManager::TCallbackID FDriveCallback = 0;
    bool FReadAfterConstruction = false;
};

class TORBShellTreeView : public TORBCustomTreeList {
public:
    using TORBCustomTreeList::TORBCustomTreeList;

    TORBShellTreeViewSubClass *ShellSubClass() const { return static_cast<TORBShellTreeViewSubClass *>(SubClass()); }

    TORBShellTreeViewOptionsBehavior *OptionsBehavior() const { return ShellSubClass()->ShellOptionsBehavior(); }
    void SetOptionsBehavior(const TORBShellTreeViewOptionsBehavior *value) { OptionsBehavior()->Assign(value); }
    TORBShellTreeViewOptionsView *OptionsView() const { return ShellSubClass()->ShellOptionsView(); }
    void SetOptionsView(const TORBShellTreeViewOptionsView *value) { OptionsView()->Assign(value); }

    const std::wstring &SelectedPath() const { return ShellSubClass()->SelectedPath(); }
    void SetSelectedPath(const std::wstring &value) { ShellSubClass()->SetSelectedPath(value); }
    void CreateFolder(const std::wstring &name) { ShellSubClass()->CreateFolder(name); }
    void GetFolderPath(TORBTreeListNode *node, std::wstring &path) { ShellSubClass()->GetFolderPath(node, path); }

protected:
    ~TORBShellTreeView() override = default;
    TORBCompoundControlSubClass *CreateSubClass() override;
};

// Module start-up and shut-down: the control's published properties.
void InitializeORBUIControlsShellTreeView();
void FinalizeORBUIControlsShellTreeView();
