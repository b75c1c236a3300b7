/*
 * Runs a modal folder-picking dialog and returns the folders the user chose. The static
 * TORBFolderBrowser::Execute overloads narrow down to one that builds a TORBFolderBrowserDialog,
 * seeds it with a path or a list of TORBShellTreePaths, shows it, and copies the result back only
 * when something was chosen. The dialog keeps its shell tree and optional path edit in step
 * through the FUpdating guard. FTypedPathStands decides whether the edit's text or the tree's
 * checks and focus become the answer. Module state allows one open dialog, and between the counted
 * start-up and shut-down it holds an in-memory INI for the placement and a map from caller
 * identifiers to the last folder chosen.
 */
#include "ORB.UI.Dialogs.FolderBrowser.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.Parsers.h"
#include "ORB.UI.Dialogs.h"
#include "ORB.Utils.DPIAware.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "ControlMessages.h"
#include "Finally.h"
#include "UpdateBracket.h"

namespace {

// Lengths are in 96-DPI pixels and are passed through Scale before use.
constexpr int32_t kDialogWidth = 360;
constexpr int32_t kDialogHeight = 450;
constexpr int32_t kContentMargin = 7;
constexpr int32_t kBrowserButtonWidth = 90;
constexpr int32_t kBrowserButtonHeight = 23;
constexpr int32_t kButtonRowMargin = 3;

// Set by the constructor and cleared in BeforeDestruction. While it is set, Execute refuses to
// open a second dialog.
bool gOpen = false;
// Nesting count of start-up calls. Only the first start-up creates the globals, and only the
// matching last shut-down frees them.
int32_t gInitCount = 0;
// Null before start-up and after shut-down. Settings() then returns null, and the placement is
// neither loaded nor saved.
TOwned<TORBIniFile> gSettings;
// Null outside start-up and shut-down. RememberedFolder then gives an empty string, and a chosen
// folder is not remembered.
TOwned<TORBStringList> gRemembered; // name=value: identifier=folder

} // namespace

// ---- TORBShellTreePaths -------------------------------------------------------------------------

void TORBShellTreePaths::LoadToTree(TORBShellTreeView *tree) {
    TORBShellTreeViewSubClass *subClass = tree->ShellSubClass();
    TORBTreeListOptionsBehavior *behavior = subClass->OptionsBehavior();
    // All entries are applied inside one update bracket of the sub-class, not redrawn path by
    // path.
    obWithUpdate(*subClass, [&] {
        for (int32_t i = 0; i < Count(); ++i) {
            // Selecting a path is how the node is found: the node focused afterwards is the one
            // that gets checked.
            tree->SetSelectedPath(GetPath(i));
            TORBTreeListNode *node = subClass->FocusedNode();
            // If no node is focused after selecting the path, the entry is skipped.
            if (!node) continue;
            if (!GetRecursive(i) && behavior->AutoCheckChildren()) {
                // The sub-folders are read while the children do not follow, so that they stay
                // unchecked beside their checked parent.
                behavior->SetAutoCheckChildren(false);
                // The finally step turns auto-check back on even if expanding or checking throws,
                // so the tree is never left with children not following their parent.
                obWithFinally(
                    [&] {
                        node->SetExpanded(true);
                        node->SetChecked(true);
                    },
                    [&] { behavior->SetAutoCheckChildren(true); });
            } else
                node->SetChecked(true);
        }
    });
}

// A node for which GetFolderPath gives an empty path adds nothing to the list.
void TORBShellTreePaths::AddNode(TORBShellTreeView *tree, TORBTreeListNode *node, bool recursive) {
    std::wstring path;
    tree->GetFolderPath(node, path);
    if (!path.empty()) Add(path, recursive);
}

// Walks the subtree depth first and returns how many checked nodes it met, including ones whose
// path was empty. A checked node whose children were never read is recorded as recursive, because
// it stands for everything below it. A checked folder with read children is recorded as itself
// only, and its children are reported one by one. For example, if A is checked and its read
// children are B (checked, unread below) and D (unchecked), the result is A non-recursive and B
// recursive, with a count of 2.
int32_t TORBShellTreePaths::Collect(TORBShellTreeView *tree, TORBTreeListNode *node) {
    TORBTreeListNodeList *children = node->ChildrenList();
    const bool hasReadChildren = children && children->Count() > 0;
    int32_t count = 0;
    if (node->CheckBoxState() == TCheckBoxState::cbChecked) {
        count = 1;
        AddNode(tree, node, !hasReadChildren);
    }
    if (hasReadChildren)
        for (int32_t i = 0; i < children->Count(); ++i) count += Collect(tree, children->Items(i));
    return count;
}

void TORBShellTreePaths::ReadFromTree(TORBShellTreeView *tree) {
    Clear();
    TORBShellTreeViewSubClass *subClass = tree->ShellSubClass();
    const int32_t count = Collect(tree, subClass->GetRootNode());
    // With no checked node at all, the focused folder becomes the single answer and counts as
    // recursive.
    if (count == 0 && subClass->FocusedNode()) AddNode(tree, subClass->FocusedNode(), true);
}

// ---- TORBFolderBrowserDialog ----------------------------------------------------------------------

TORBFolderBrowserDialog::TORBFolderBrowserDialog(HWND ownerWnd, TORBFolderBrowserOptions options)
    : TORBForm(TORBDialogOwner{ownerWnd}), FOwnerWnd(ownerWnd), FOptions(options) {
    gOpen = true;
}

// The size and the minimum size are set before the controls are made. A stored placement is loaded
// after them and can override the default bounds. UpdateButtons comes last, so the buttons start
// in step with the tree.
void TORBFolderBrowserDialog::AfterConstruction() {
    TORBForm::AfterConstruction();
    SetDoubleBuffered(true);
    // Keeps the current Left and Top, since poOwnerFormCenter positions the form when it is shown.
    SetBounds(Left(), Top(), Scale(kDialogWidth), Scale(kDialogHeight));
    Constraints()->SetMinHeight(Scale(kDialogHeight));
    Constraints()->SetMinWidth(Scale(kDialogWidth));
    SetCaption(TORBDialogsStrs::FolderBrowserCaption);
    SetBorderIcons(TBorderIcons{TBorderIcon::biSystemMenu});
    SetPosition(TPosition::poOwnerFormCenter);
    CreateControls();
    if (TORBIniFile *settings = Settings()) LoadPosition(settings);
    UpdateButtons();
}

// Clearing the flag here lets the next Execute open a new dialog.
void TORBFolderBrowserDialog::BeforeDestruction() {
    gOpen = false;
    TORBForm::BeforeDestruction();
}

bool TORBFolderBrowserDialog::IsOpen() { return gOpen; }

TORBIniFile *TORBFolderBrowserDialog::Settings() { return gSettings.get(); }

// Converts a 96-DPI length to the form's current PPI.
int32_t TORBFolderBrowserDialog::Scale(int32_t value) const { return obDpiApply(value, CurrentPPI()); }

// Shrinks the area given to aligned children by the margin on every side. At 96 DPI a client area
// 300 pixels wide leaves 286 for the children.
void TORBFolderBrowserDialog::AdjustClientRect(RECT &rect) {
    TORBForm::AdjustClientRect(rect);
    const int32_t margin = Scale(kContentMargin);
    InflateRect(&rect, -margin, -margin);
}

void TORBFolderBrowserDialog::CreateControls() {
    // Without fboRecursive the check box is never made. Recursive() and SetRecursive test for the
    // null pointer.
    if (FOptions.Contains(TORBFolderBrowserOption::fboRecursive)) {
        FCheckBoxRecursive = NewComponent<TORBCheckBox>(this);
        FCheckBoxRecursive->SetAlignWithMargins(true);
        FCheckBoxRecursive->SetAlign(TAlign::alTop);
        FCheckBoxRecursive->SetCaption(TORBDialogsStrs::FolderBrowserIncludeSubFolders);
        FCheckBoxRecursive->SetOnClick([this](TObject *sender) { CheckBoxRecursiveClick(sender); });
        FCheckBoxRecursive->SetParent(this);
    }

    FShellTree = NewComponent<TORBShellTreeView>(this);
    FShellTree->SetAlignWithMargins(true);
    FShellTree->SetAlign(TAlign::alClient);
    FShellTree->OptionsBehavior()->SetAllowLibraryPaths(FOptions.Contains(TORBFolderBrowserOption::fboLibraryPaths));
    // Check boxes appear only with multi-select. They also make CanAccept true whatever is
    // focused.
    FShellTree->OptionsView()->SetCheckBoxes(FOptions.Contains(TORBFolderBrowserOption::fboMultiSelect));
    FShellTree->SetOnFocusedNodeChanged([this](TObject *sender) { ShellTreeFocusedNodeChanged(sender); });
    FShellTree->SetParent(this);
    SetActiveControl(FShellTree);

    // The row first: of the controls aligned to the bottom, the first made lies lowest, and
    // the path edit belongs between the tree it follows and the buttons.
    FButtonRow = NewComponent<TORBCustomControl>(this);
    FButtonRow->SetAlign(TAlign::alBottom);
    FButtonRow->SetAlignWithMargins(false);
    FButtonRow->SetParent(this);

    auto makeButton = [&](TAlign align, const std::wstring &caption) {
        auto *button = NewComponent<TORBButton>(this);
        button->SetAlignWithMargins(true);
        button->SetAlign(align);
        button->SetCaption(caption);
        button->SetParent(FButtonRow);
        return button;
    };
    FButtonCreateNew = makeButton(TAlign::alLeft, TORBDialogsStrs::FolderBrowserNewFolder);
    FButtonCreateNew->SetOnClick([this](TObject *sender) { ButtonCreateNewClick(sender); });
    // Shown only in the plain single-folder mode. The button is still created in the other modes,
    // so UpdateButtons and PlaceButtons always find it.
    FButtonCreateNew->SetVisible(!FOptions.Contains(TORBFolderBrowserOption::fboRecursive) &&
                                 !FOptions.Contains(TORBFolderBrowserOption::fboMultiSelect));
    // Starts disabled. UpdateButtons enables it once a real folder is focused.
    FButtonCreateNew->SetEnabled(false);
    FButtonOK = makeButton(TAlign::alRight, TORBDialogsStrs::Button(TORBMessageButton::mbOK));
    // OK and Cancel close the modal dialog through their modal results, not through click
    // handlers.
    FButtonOK->SetModalResult(mrOk);
    FButtonCancel = makeButton(TAlign::alRight, TORBDialogsStrs::Button(TORBMessageButton::mbCancel));
    FButtonCancel->SetModalResult(mrCancel);
    // Tab goes as the eye reads: Cancel stands left of OK.
    FButtonCancel->SetTabOrder(FButtonOK->TabOrder());
    PlaceButtons();

    CreatePathEdit();
    // The edit takes the row's tab slot, so it comes before the buttons when tabbing even though
    // it was made after them.
    if (FEditPath) FEditPath->SetTabOrder(FButtonRow->TabOrder());
}

// The row's and the buttons' sizes at the form's DPI, set again whenever it changes: a control
// is born at the screen's DPI, and lengths given before it joins the form (at 96 DPI until it
// shows) would be taken at the wrong one.
void TORBFolderBrowserDialog::PlaceButtons() {
    // The guard covers a DPI change that arrives before CreateControls has made the row. At 96 DPI
    // the row is 23 + 2 × 3 = 29 pixels high.
    if (!FButtonRow) return;
    FButtonRow->SetHeight(Scale(kBrowserButtonHeight) + 2 * Scale(kButtonRowMargin));
    for (TORBButton *button : {FButtonCreateNew, FButtonOK, FButtonCancel})
        if (button) button->SetWidth(Scale(kBrowserButtonWidth));
}

void TORBFolderBrowserDialog::DpiChanged() {
    TORBForm::DpiChanged();
    // After the form's own DPI handling, the row and button sizes are set again at the new PPI.
    PlaceButtons();
}

void TORBFolderBrowserDialog::CreatePathEdit() {
    // Without fboPathEdit, FEditPath stays null, and every edit-related step checks for that.
    if (!FOptions.Contains(TORBFolderBrowserOption::fboPathEdit)) return;
    FEditPath = NewComponent<TORBEdit>(this);
    FEditPath->SetAlignWithMargins(true);
    FEditPath->SetAlign(TAlign::alBottom);
    FEditPath->SetOnChange([this](TObject *sender) { EditPathChange(sender); });
    FEditPath->SetParent(this);
}

// ---- Handlers ----

void TORBFolderBrowserDialog::CheckBoxRecursiveClick(TObject *) {
    // While the box is ticked, checking a folder also checks its children in the tree.
    FShellTree->OptionsBehavior()->SetAutoCheckChildren(FCheckBoxRecursive->Checked());
}

void TORBFolderBrowserDialog::ButtonCreateNewClick(TObject *) {
    // The button is enabled only when a file-system folder that is not a library is focused.
    FShellTree->CreateFolder(TORBDialogsStrs::FolderBrowserNewFolder);
}

void TORBFolderBrowserDialog::ShellTreeFocusedNodeChanged(TObject *) {
    // A change made by the user in the tree, not by the edit or by SetPath, means the typed path
    // no longer stands.
    if (!FUpdating) FTypedPathStands = false;
    if (FEditPath && !FUpdating) {
        FUpdating = true;
        // The edit's own change handler sees FUpdating and returns at once. The finally step
        // clears the flag even if SetText throws.
        obWithFinally([&] { FEditPath->SetText(FShellTree->SelectedPath()); }, [&] { FUpdating = false; });
    }
    UpdateButtons();
}

void TORBFolderBrowserDialog::EditPathChange(TObject *) {
    if (FUpdating) return;
    FTypedPathStands = false;
    FUpdating = true;
    // Typing unfocuses the tree so that the two never show different folders. The focus-change
    // handler then sees FUpdating and leaves the text alone.
    obWithFinally([&] { FShellTree->ShellSubClass()->SetFocusedNode(nullptr); }, [&] { FUpdating = false; });
    UpdateButtons();
}

// The edit's text is trimmed and then passed through obUnquote. With no edit the result is empty.
std::wstring TORBFolderBrowserDialog::TypedPath() const {
    if (!FEditPath) return {};
    std::wstring s = obTrim(FEditPath->Text());
    obUnquote(s);
    return s;
}

// With check boxes, OK is always allowed; GetPaths and Execute then decide whether anything was
// chosen.
bool TORBFolderBrowserDialog::CanAccept() const {
    return FShellTree->OptionsView()->CheckBoxes() || !FShellTree->SelectedPath().empty() || !TypedPath().empty();
}

void TORBFolderBrowserDialog::UpdateButtons() {
    // A new folder needs a file-system folder to go into: not This PC, Network or a library.
    if (FButtonCreateNew)
        FButtonCreateNew->SetEnabled(FShellTree->ShellSubClass()->FocusedNode() &&
                                     !FShellTree->SelectedPath().empty() &&
                                     !obShellIsLibraryPath(FShellTree->SelectedPath()));
    // Called after each tree or edit change, so OK follows CanAccept.
    if (FButtonOK) FButtonOK->SetEnabled(CanAccept());
}

bool TORBFolderBrowserDialog::DialogKey(TMessage &message) {
    switch (message.WParam) {
    case VK_RETURN:
        // Enter is OK, and like OK it gives nothing while there is nothing to give.
        if (CanAccept()) SetModalResult(mrOk);
        // Enter is always reported as handled, even when nothing can be accepted, so it reaches no
        // other control.
        return true;
    case VK_ESCAPE:
        SetModalResult(mrCancel);
        return true;
    default:
        return false;
    }
}

void TORBFolderBrowserDialog::WndProc(TMessage &message) {
    // The base handles the message first. On the visibility change the form has already been
    // placed by then.
    TORBForm::WndProc(message);
    // Shown where the platform chose (no stored placement): remember where that was, so that
    // a dialog that is neither moved nor sized leaves no placement behind.
    if (message.Msg == CM_VISIBLECHANGED && Visible() && Position() != TPosition::poDesigned)
        FShownBounds = BoundsRect();
}

bool TORBFolderBrowserDialog::Execute() {
    const TModalResult result = ShowModal();
    if (TORBIniFile *settings = Settings()) {
        const RECT bounds = BoundsRect();
        // Bounds unchanged since showing means the user neither moved nor sized the dialog. The
        // stored section is dropped, so the next dialog is placed by the platform again.
        if (EqualRect(&FShownBounds, &bounds))
            settings->DeleteSection(GetConfigSection());
        else
            SavePosition(settings);
    }
    // True only for mrOk, given by the OK button or by Enter when CanAccept holds.
    return result == mrOk;
}

void TORBFolderBrowserDialog::SetPath(const std::wstring &path) {
    // The tree's window is made before a path is selected in it.
    FShellTree->HandleNeeded();
    FShellTree->SetSelectedPath(path);
    FTypedPathStands = false;
    // Stops when there is no edit, the path is blank, or the tree reached exactly that folder
    // (compared ignoring case and any trailing delimiter).
    if (!FEditPath || obTrim(path).empty() ||
        obSameText(FShellTree->SelectedPath(), obExcludeTrailingPathDelimiter(path)))
        return;
    // A folder that does not exist yet (an install folder, say) cannot be focused: the tree
    // opens at its nearest existing parent, and the edit keeps showing it, so that OK gives it
    // back.
    FUpdating = true;
    obWithFinally(
        [&] {
            if (!FShellTree->ShellSubClass()->FocusedNode()) {
                std::wstring parent = obExcludeTrailingPathDelimiter(path);
                // Walks up one level at a time until an existing folder is found. For
                // C:\Data\New\Sub where only C:\Data exists, it tries C:\Data\New and then stops
                // at C:\Data.
                do {
                    const std::wstring shorter = obExcludeTrailingPathDelimiter(obExtractFileDir(parent));
                    // Once taking the directory no longer shortens the path, the loop stops
                    // instead of repeating forever.
                    if (shorter == parent) break;
                    parent = shorter;
                } while (!parent.empty() && !obDirectoryExists(parent));
                // If no parent was found, the tree keeps whatever selection it had.
                if (!parent.empty()) FShellTree->SetSelectedPath(parent);
            }
            FEditPath->SetText(obExcludeTrailingPathDelimiter(path));
        },
        [&] { FUpdating = false; });
    // From here, GetPaths returns the edit's text instead of the parent folder that the tree
    // shows.
    FTypedPathStands = true;
    UpdateButtons();
}

// The list is checked and expanded in the tree through TORBShellTreePaths::LoadToTree.
void TORBFolderBrowserDialog::SetPaths(TORBShellTreePaths *paths) { paths->LoadToTree(FShellTree); }

void TORBFolderBrowserDialog::GetPaths(TORBShellTreePaths *paths) {
    // First case: a path given by SetPath that the user has not overridden is returned alone.
    if (FTypedPathStands && !TypedPath().empty()) {
        paths->Clear();
        paths->Add(TypedPath(), Recursive());
        return;
    }
    // Second case: the tree's checked nodes, or failing those its focused folder.
    paths->ReadFromTree(FShellTree);
    if (!FEditPath || paths->Count() > 0) return;
    // An empty edit names no folder: it must not come back as a chosen, empty path.
    const std::wstring s = TypedPath();
    // Last case: with nothing from the tree, the typed text is used if it is not already in the
    // list.
    if (!s.empty() && !paths->Contains(s)) paths->Add(s, Recursive());
}

// Always false when the dialog was made without fboRecursive.
bool TORBFolderBrowserDialog::Recursive() const { return FCheckBoxRecursive && FCheckBoxRecursive->Checked(); }

void TORBFolderBrowserDialog::SetRecursive(bool value) {
    if (FCheckBoxRecursive) FCheckBoxRecursive->ChangeChecked(value);
}

// ---- TORBFolderBrowser ------------------------------------------------------------------------------

bool TORBFolderBrowser::Execute(std::wstring &path, HWND ownerWnd, const std::wstring &caption) {
    // Passes an empty identifier, so no folder is looked up or remembered.
    return Execute(path, std::wstring(), caption, ownerWnd);
}

bool TORBFolderBrowser::Execute(std::wstring &path, const std::wstring &id, const std::wstring &caption,
                                HWND ownerWnd) {
    TOwned<TORBShellTreePaths> paths = New<TORBShellTreePaths>();
    bool recursive = false;
    // A single-folder dialog with the path edit. On success the caller's path becomes the first
    // chosen folder.
    if (!Execute(path, id, caption, ownerWnd, TORBFolderBrowserOptions{TORBFolderBrowserOption::fboPathEdit}, recursive,
                 paths.get()))
        return false;
    path = paths->GetPath(0);
    return true;
}

bool TORBFolderBrowser::Execute(const std::wstring &path, const std::wstring &id, const std::wstring &caption,
                                HWND ownerWnd, TORBFolderBrowserOptions options, bool &recursive,
                                TORBShellTreePaths *paths) {
    // The remembered folder is used only when the caller gives no path.
    const std::wstring initial = path.empty() && !id.empty() ? RememberedFolder(id) : path;
    if (!Execute(initial, paths, recursive, options, ownerWnd, caption)) return false;
    const std::wstring first = paths->GetPath(0);
    // Stores the first chosen folder under the identifier for the next call with the same
    // identifier.
    if (!id.empty() && !first.empty() && gRemembered) gRemembered->SetValue(id, first);
    return true;
}

bool TORBFolderBrowser::Execute(const std::wstring &initialPath, TORBShellTreePaths *paths, bool &recursive,
                                TORBFolderBrowserOptions options, HWND ownerWnd, const std::wstring &caption) {
    // Fails at once while another folder browser is open or when there is no list to fill.
    if (TORBFolderBrowserDialog::IsOpen() || !paths) return false;
    TOwned<TORBFolderBrowserDialog> dialog = New<TORBFolderBrowserDialog>(ownerWnd, options);
    dialog->SetRecursive(recursive);
    dialog->SetPath(initialPath);
    if (!caption.empty()) dialog->SetCaption(caption);
    // The caller's list seeds the tree only when no initial path is given.
    if (initialPath.empty()) dialog->SetPaths(paths);
    if (!dialog->Execute()) return false;
    // Read into a copy: a dialog that gives nothing leaves the caller's list as it was.
    TOwned<TORBShellTreePaths> chosen = New<TORBShellTreePaths>();
    dialog->GetPaths(chosen.get());
    if (chosen->Count() == 0) return false;
    paths->Assign(chosen.get());
    // The caller's recursive flag is updated only on success, together with the list.
    recursive = dialog->Recursive();
    return true;
}

std::wstring TORBFolderBrowser::RememberedFolder(const std::wstring &id) {
    return gRemembered && !id.empty() ? gRemembered->GetValue(id) : std::wstring();
}

// ---- Unit start-up and shut-down ----------------------------------------------------------------------

void InitializeORBUIDialogsFolderBrowser() {
    // Only the first of nested start-up calls creates the globals.
    if (gInitCount++ > 0) return;
    gSettings = TORBIniFile::CreateInMemory();
    gRemembered = New<TORBStringList>();
}

void FinalizeORBUIDialogsFolderBrowser() {
    // A shut-down without a matching start-up is ignored. Only the last matching call frees the
    // remembered folders and the placement store.
    if (gInitCount == 0 || --gInitCount > 0) return;
    gRemembered.reset();
    gSettings.reset();
}
