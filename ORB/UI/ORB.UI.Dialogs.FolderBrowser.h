// ORB.UI.Dialogs.FolderBrowser.h — the program's own dialog for choosing a folder: a skinned
// modal form around a shell tree, with an optional path edit, an optional "Include
// sub-folders" check box, optional check boxes for several folders, a New folder button, OK
// and Cancel. TORBFolderBrowser is the front the program calls. One folder browser is open in
// the process at a time; its placement is remembered for the life of the process, in memory
// only. Main thread only.
#pragma once

#include "ORB.UI.Buttons.h"
#include "ORB.UI.Controls.ShellTreeView.h"
#include "ORB.UI.Controls.TextEdit.h"
#include "ORB.UI.Forms.h"
#include "ORB.Utils.Shell.h"

#include "Set.h"

#include <cstdint>
#include <string>
#include <windows.h>

enum class TORBFolderBrowserOption : uint8_t {
    fboRecursive,   // an "Include sub-folders" check box; drives AutoCheckChildren and Recursive
    fboMultiSelect, // check boxes in the tree: every checked folder is a result
    fboPathEdit,    // an edit under the tree with the focused folder's path; accepts a typed path
    fboLibraryPaths // a library counts as a folder (its parsing name is the result)
};
using TORBFolderBrowserOptions = TSet<TORBFolderBrowserOption>;

class TORBShellTreeView;

// Search folders that go into a shell tree as checked folders and come back out of it.
class TORBShellTreePaths : public TORBShellSearchPaths {
public:
    // Focuses and checks each stored folder in order; a non-recursive one leaves its
    // sub-folders unchecked even while the tree checks children along.
    virtual void LoadToTree(TORBShellTreeView *tree);
    // The checked folders (a checked folder whose sub-folders were read comes without
    // recursion, each checked sub-folder on its own); none checked: the focused folder,
    // recursive.
    virtual void ReadFromTree(TORBShellTreeView *tree);

protected:
    ~TORBShellTreePaths() override = default;

private:
    int32_t Collect(TORBShellTreeView *tree, TORBTreeListNode *node);
    void AddNode(TORBShellTreeView *tree, TORBTreeListNode *node, bool recursive);
};

class TORBFolderBrowserDialog : public TORBForm {
public:
    TORBFolderBrowserDialog(HWND ownerWnd, TORBFolderBrowserOptions options);
    void AfterConstruction() override;
    // Lets the next folder browser of the process open.
    void BeforeDestruction() override;

    // Shows the dialog modally; true for OK. The placement is kept for the next dialog unless
    // the dialog stayed where the platform put it.
    bool Execute();
    void SetPath(const std::wstring &path);
    void SetPaths(TORBShellTreePaths *paths);
    void GetPaths(TORBShellTreePaths *paths);
    // The check box exists and is checked.
    bool Recursive() const;
    void SetRecursive(bool value);

    TORBButton *ButtonOK() const { return FButtonOK; }
    TORBButton *ButtonCancel() const { return FButtonCancel; }
    TORBButton *ButtonCreateNew() const { return FButtonCreateNew; }
    TORBEdit *EditPath() const { return FEditPath; }
    TORBCheckBox *CheckBoxRecursive() const { return FCheckBoxRecursive; }
    TORBShellTreeView *ShellTree() const { return FShellTree; }
    TORBFolderBrowserOptions Options() const { return FOptions; }

    // Whether a folder browser is open in the process.
    static bool IsOpen();
    // The placements the dialogs of this process leave, in the section "Dialog".
    static TORBIniFile *Settings();

    void AdjustClientRect(RECT &rect) override;
    std::wstring GetConfigSection() override { return L"Dialog"; }

protected:
    ~TORBFolderBrowserDialog() override = default;

    virtual void CreatePathEdit();
    virtual void CreateControls();

    bool DialogKey(TMessage &message) override;
    void WndProc(TMessage &message) override;
    void DpiChanged() override;

    void CheckBoxRecursiveClick(TObject *sender);
    void ButtonCreateNewClick(TObject *sender);
    void EditPathChange(TObject *sender);
    void ShellTreeFocusedNodeChanged(TObject *sender);
    void UpdateButtons();

private:
    int32_t Scale(int32_t value) const;
    // The button row's height and the buttons' widths at the form's DPI.
    void PlaceButtons();
    // The edit's text as the path it names: trimmed, one pair of quotes removed.
    std::wstring TypedPath() const;
    // What OK would give is not empty: a focused folder with a path, a typed path, or check
    // boxes to choose with.
    bool CanAccept() const;

    TORBButton *FButtonOK = nullptr;
    TORBButton *FButtonCancel = nullptr;
    TORBButton *FButtonCreateNew = nullptr;
    TORBCustomControl *FButtonRow = nullptr;
    TORBEdit *FEditPath = nullptr;
    TORBCheckBox *FCheckBoxRecursive = nullptr;
    TORBShellTreeView *FShellTree = nullptr;
    bool FUpdating = false;
    // The edit shows a folder that does not exist yet while the tree shows its nearest
    // existing parent: until the user picks another folder, OK gives the typed one.
    bool FTypedPathStands = false;
    RECT FShownBounds{};
    HWND FOwnerWnd = nullptr;
    TORBFolderBrowserOptions FOptions;
};

// The front the program calls. Each Execute is true when the dialog was closed with OK and
// gave at least one folder; otherwise the caller's values stay as they were. A second
// Execute while a folder browser is open returns false at once.
class TORBFolderBrowser {
public:
    TORBFolderBrowser() = delete;

    // One folder, with the path edit; path gets the chosen folder with trailing backslash.
    static bool Execute(std::wstring &path, HWND ownerWnd, const std::wstring &caption = L"");
    // As above; an empty path starts at the folder last chosen under id.
    static bool Execute(std::wstring &path, const std::wstring &id, const std::wstring &caption, HWND ownerWnd);
    // The initial folder is path, or the one remembered under id when path is empty; the
    // first chosen folder is remembered under id.
    static bool Execute(const std::wstring &path, const std::wstring &id, const std::wstring &caption, HWND ownerWnd,
                        TORBFolderBrowserOptions options, bool &recursive, TORBShellTreePaths *paths);
    // The core: without an initial path the folders of paths go into the tree.
    static bool Execute(const std::wstring &initialPath, TORBShellTreePaths *paths, bool &recursive,
                        TORBFolderBrowserOptions options, HWND ownerWnd, const std::wstring &caption);

    // The folder last chosen under id ('' when none).
    static std::wstring RememberedFolder(const std::wstring &id);
};

// Unit start-up and shut-down (reference-counted): the in-memory placement settings and the
// remembered folders.
void InitializeORBUIDialogsFolderBrowser();
void FinalizeORBUIDialogsFolderBrowser();
