// Every published row the controls describe, checked both ways against the table below: a row
// that goes missing, one that is not in the table, a changed kind, default or place in the list
// all fail here. The table holds each class's own rows in the order the class lists them; what a
// class shows is its ancestors' rows, the farthest first, with a row a descendant publishes again
// taking its ancestor's place, then its own new rows.
#include "ORB.UI.Buttons.h"
#include "ORB.UI.Controls.Base.h"
#include "ORB.UI.Controls.BaseEditors.h"
#include "ORB.UI.Controls.ComboBox.h"
#include "ORB.UI.Controls.DropDown.h"
#include "ORB.UI.Controls.FormattedLabel.h"
#include "ORB.UI.Controls.ImageComboBox.h"
#include "ORB.UI.Controls.Memo.h"
#include "ORB.UI.Controls.ProgressBar.h"
#include "ORB.UI.Controls.ScrollBar.h"
#include "ORB.UI.Controls.ScrollBox.h"
#include "ORB.UI.Controls.ShellTreeView.h"
#include "ORB.UI.Controls.TextEdit.h"
#include "ORB.UI.Controls.TreeList.Options.h"
#include "ORB.UI.Controls.TreeList.h"
#include "ORB.UI.Labels.h"
#include "ORB.UI.Resources.h"
#include "ORB.Utils.RTTI.h"

#include "ClassInfo.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using enum TTypeKind;

// One expected published property of a class: the name it is listed under, the type kind the
// property's Kind() must report, and the ordinal default, if any, that HasDefault() and Default()
// must report.
struct TRow {
    // Compared with the listed property's Name() as a wide string; within one class's rows the
    // name is also the key by which a descendant's row replaces an ancestor's.
    const wchar_t *Name;
    // Checked with EXPECT_EQ against Kind(), so a property whose type changes kind fails even when
    // its name and place in the list stay the same.
    TTypeKind Kind;
    std::optional<int64_t> Default = std::nullopt; // empty: the row carries no default
};

// The rows one class adds or publishes again; ExpectedRows joins the entries of a class and its
// described ancestors into the full list that class must show.
struct TClassRows {
    // Used only as the SCOPED_TRACE label, so a failure names the class that produced it.
    const char *Name;
    // The key FindClassRows compares against each class met on the ClassParent walk, so it must be
    // exactly the class the type information reports for that ancestor.
    TClass Class;
    // Only this class's own rows, in the order it lists them; rows it merely inherits come from
    // its ancestors' entries instead.
    std::vector<TRow> Own;
};

// An ordinal default as the type information keeps it.
template <typename V> std::optional<int64_t> D(V value) { return static_cast<int64_t>(value); }

// Built once, on the first call, as a function-local static, and returned by reference so every
// lookup scans the same vector. The order of the entries is only the order the test checks classes
// in; the order rows are merged in comes from ClassParent, not from where an entry stands here.
// D() turns each ordinal default, whether an enumeration, a bool or a number, into the int64_t the
// type information is compared with, so D(true) is 1 and D(-1) is -1.
const std::vector<TClassRows> &PublishedTable() {
    // clang-format off
    static const std::vector<TClassRows> table = {
    {"TORBCustomButton", ClassOf<TORBCustomButton>(), {
        {L"Alignment", tkEnumeration, D(TAlignment::taCenter)},
        {L"Action", tkClass},
        {L"Caption", tkUString},
        {L"Cursor", tkInteger, D(crHandPoint)},
        {L"DoubleBuffered", tkEnumeration, D(true)},
        {L"FocusOnClick", tkEnumeration, D(true)},
        {L"ResourceCollection", tkClass},
        {L"ShowCaption", tkEnumeration, D(true)},
        {L"Style", tkClass},
        {L"TabStop", tkEnumeration, D(true)},
        {L"ParentBiDiMode", tkEnumeration, D(true)},
        {L"OnMouseEnter", tkMethod},
        {L"OnMouseLeave", tkMethod},
    }},
    {"TORBSimpleButton", ClassOf<TORBSimpleButton>(), {
        {L"Cancel", tkEnumeration},
        {L"Default", tkEnumeration},
        {L"Down", tkEnumeration},
        {L"Glyph", tkClass},
        {L"ImageIndex", tkInteger, D(-1)},
        {L"Images", tkClass},
        {L"ModalResult", tkInteger, D(0)},
        {L"Color", tkEnumeration, D(clWindow)},
        {L"ParentColor", tkEnumeration, D(true)},
    }},
    {"TORBButton", ClassOf<TORBButton>(), {
        {L"DropDownMenu", tkClass},
        {L"Kind", tkEnumeration, D(TORBButtonKind::sbkNormal)},
        {L"OnDropDownClick", tkMethod},
    }},
    {"TORBCustomCheckBox", ClassOf<TORBCustomCheckBox>(), {
        {L"Alignment", tkEnumeration, D(TAlignment::taLeftJustify)},
        {L"AutoSize", tkEnumeration, D(true)},
        {L"Cursor", tkInteger},
        {L"ShowCheckMark", tkEnumeration, D(true)},
        {L"ShowLine", tkEnumeration, D(false)},
        {L"Transparent", tkEnumeration, D(false)},
        {L"WordWrap", tkEnumeration, D(false)},
    }},
    {"TORBCheckBox", ClassOf<TORBCheckBox>(), {
        {L"AllowGrayed", tkEnumeration, D(false)},
        {L"Checked", tkEnumeration},
        {L"SubControl", tkClass},
        {L"State", tkEnumeration, D(TCheckBoxState::cbUnchecked)},
    }},
    {"TORBRadioBox", ClassOf<TORBRadioBox>(), {
        {L"Checked", tkEnumeration},
        {L"GroupIndex", tkInteger, D(0)},
        {L"SubControl", tkClass},
    }},
    {"TORBGraphicControl", ClassOf<TORBGraphicControl>(), {
        {L"Align", tkEnumeration, D(TAlign::alNone)},
        {L"Anchors", tkSet},
        {L"Enabled", tkEnumeration, D(true)},
        {L"Hint", tkUString},
        {L"Margins", tkClass},
        {L"Visible", tkEnumeration, D(true)},
        {L"OnBoundsChanged", tkMethod},
        {L"OnGetHint", tkMethod},
    }},
    {"TORBCustomControl", ClassOf<TORBCustomControl>(), {
        {L"Align", tkEnumeration, D(TAlign::alNone)},
        {L"Anchors", tkSet},
        {L"Constraints", tkClass},
        {L"DoubleBuffered", tkEnumeration, D(false)},
        {L"DragCursor", tkInteger, D(crDrag)},
        {L"DragKind", tkEnumeration, D(TDragKind::dkDrag)},
        {L"DragMode", tkEnumeration, D(TDragMode::dmManual)},
        {L"Enabled", tkEnumeration, D(true)},
        {L"Font", tkClass},
        {L"Hint", tkUString}, // every control's hint is published, for the search over hints
        {L"Margins", tkClass},
        {L"Padding", tkClass}, // every windowed control's padding, as the formatted label's
        {L"ParentColor", tkEnumeration},
        {L"ParentFont", tkEnumeration},
        {L"ParentShowHint", tkEnumeration},
        {L"PopupMenu", tkClass},
        {L"ShowHint", tkEnumeration},
        {L"TabOrder", tkInteger},
        {L"Visible", tkEnumeration, D(true)},
        {L"OnClick", tkMethod},
        {L"OnContextPopup", tkMethod},
        {L"OnDragDrop", tkMethod},
        {L"OnDragOver", tkMethod},
        {L"OnEndDock", tkMethod},
        {L"OnEndDrag", tkMethod},
        {L"OnEnter", tkMethod},
        {L"OnExit", tkMethod},
        {L"OnGetHint", tkMethod},
        {L"OnKeyDown", tkMethod},
        {L"OnKeyPress", tkMethod},
        {L"OnKeyUp", tkMethod},
        {L"OnMouseDown", tkMethod},
        {L"OnMouseLeave", tkMethod},
        {L"OnMouseMove", tkMethod},
        {L"OnMouseUp", tkMethod},
        {L"OnMouseWheel", tkMethod},
        {L"OnResize", tkMethod},
        {L"OnStartDock", tkMethod},
        {L"OnStartDrag", tkMethod},
    }},
    {"TORBCustomEdit", ClassOf<TORBCustomEdit>(), {
        {L"AutoSize", tkEnumeration, D(true)},
        {L"FocusOnClick", tkEnumeration, D(false)},
        {L"Style", tkClass},
        {L"StyleButton", tkClass},
    }},
    {"TORBComboBox", ClassOf<TORBComboBox>(), {
        {L"AutoComplete", tkEnumeration, D(true)},
        {L"AutoSize", tkEnumeration, D(true)},
        {L"Borders", tkEnumeration, D(true)},
        {L"Buttons", tkClass},
        {L"ButtonsImages", tkClass},
        {L"DropDownListSize", tkInteger, D(8)},
        {L"InputMask", tkEnumeration, D(TORBEditInputMask::eimText)},
        {L"Items", tkClass},
        {L"ItemIndex", tkInteger, D(-1)},
        {L"MaxLength", tkInteger, D(0)},
        {L"Mode", tkEnumeration, D(TORBComboBoxMode::cbmEdit)},
        {L"ReadOnly", tkEnumeration, D(false)},
        {L"ResourceCollection", tkClass},
        {L"StyleDropDownList", tkClass},
        {L"StyleDropDownListScrollBox", tkClass},
        {L"Text", tkUString},
        {L"OnChange", tkMethod},
        {L"OnCustomDraw", tkMethod},
        {L"OnCustomDrawItem", tkMethod},
        {L"OnDeleteItemObject", tkMethod},
        {L"OnDropDown", tkMethod},
        {L"OnGetDisplayItemGroupName", tkMethod},
        {L"OnGetDisplayItemName", tkMethod},
        {L"OnPrepareDropDownList", tkMethod},
        {L"OnSelect", tkMethod},
    }},
    {"TORBCustomDropDownEdit", ClassOf<TORBCustomDropDownEdit>(), {
        {L"DoubleBuffered", tkEnumeration, D(true)},
        {L"FocusOnClick", tkEnumeration, D(true)},
        {L"OnDropDown", tkMethod},
    }},
    {"TORBCustomDropDown", ClassOf<TORBCustomDropDown>(), {
        {L"Caption", tkUString},
        {L"Cursor", tkInteger, D(crHandPoint)},
        {L"Glyph", tkClass},
        {L"ImageIndex", tkInteger, D(-1)},
        {L"Images", tkClass},
        {L"ResourceCollection", tkClass},
        {L"Style", tkClass},
    }},
    {"TORBDropDown", ClassOf<TORBDropDown>(), {
        {L"Control", tkClass},
        {L"DropDownAlignment", tkEnumeration, D(TAlignment::taLeftJustify)},
    }},
    {"TORBFormattedLabel", ClassOf<TORBFormattedLabel>(), {
        {L"Alignment", tkEnumeration, D(TAlignment::taLeftJustify)},
        {L"AutoScroll", tkEnumeration, D(true)},
        {L"Borders", tkSet},
        {L"Caption", tkUString},
        {L"FocusOnClick", tkEnumeration, D(true)},
        {L"ResourceCollection", tkClass},
        {L"Options", tkSet},
        {L"Style", tkClass},
        {L"StyleScrollBox", tkClass},
        {L"Transparent", tkEnumeration, D(false)},
        {L"WordWrap", tkEnumeration, D(true)},
        {L"OnCalculated", tkMethod},
        {L"OnLinkExecute", tkMethod},
        {L"OnUpdateState", tkMethod},
    }},
    {"TORBImageComboBox", ClassOf<TORBImageComboBox>(), {
        {L"Borders", tkEnumeration, D(true)},
        {L"Buttons", tkClass},
        {L"ButtonsImages", tkClass},
        {L"DropDownListSize", tkInteger, D(8)},
        {L"Images", tkClass},
        {L"Items", tkClass},
        {L"ItemIndex", tkInteger, D(-1)},
        {L"ResourceCollection", tkClass},
        {L"StyleDropDownList", tkClass},
        {L"StyleDropDownListScrollBox", tkClass},
        {L"OnChange", tkMethod},
        {L"OnCustomDrawItem", tkMethod},
        {L"OnDeleteItemObject", tkMethod},
        {L"OnDropDown", tkMethod},
        {L"OnGetDisplayItemGroupName", tkMethod},
        {L"OnGetDisplayItemName", tkMethod},
        {L"OnSelect", tkMethod},
    }},
    {"TORBCustomMemoContainer", ClassOf<TORBCustomMemoContainer>(), {
        {L"Style", tkClass},
        {L"StyleScrollBox", tkClass},
    }},
    {"TORBMemo", ClassOf<TORBMemo>(), {
        {L"Borders", tkEnumeration, D(TBorderStyle::bsSingle)},
        {L"Lines", tkClass},
        {L"HideSelection", tkEnumeration, D(true)},
        {L"MaxLength", tkInteger, D(0)},
        {L"ReadOnly", tkEnumeration, D(false)},
        {L"ScrollBars", tkEnumeration, D(TScrollStyle::ssNone)},
        {L"ResourceCollection", tkClass},
        {L"OnChange", tkMethod},
    }},
    {"TORBProgressBar", ClassOf<TORBProgressBar>(), {
        {L"Max", tkFloat},
        {L"Min", tkFloat},
        {L"Progress", tkFloat},
        {L"WaitingMode", tkEnumeration, D(false)},
        {L"ResourceCollection", tkClass},
        {L"Style", tkClass},
        {L"OnClick", tkMethod},
        {L"OnDblClick", tkMethod},
        {L"OnMouseDown", tkMethod},
        {L"OnMouseMove", tkMethod},
        {L"OnMouseUp", tkMethod},
    }},
    {"TORBScrollBar", ClassOf<TORBScrollBar>(), {
        {L"Kind", tkEnumeration, D(TScrollBarKind::sbHorizontal)},
        {L"PopupMenu", tkClass},
        {L"SmallChange", tkInteger, D(1)},
        {L"ResourceCollection", tkClass},
        {L"Style", tkClass},
        {L"OnScroll", tkMethod},
    }},
    {"TORBCustomScrollingControl", ClassOf<TORBCustomScrollingControl>(), {
        {L"Style", tkClass},
    }},
    {"TORBShellTreeView", ClassOf<TORBShellTreeView>(), {
        {L"OptionsBehavior", tkClass},
        {L"OptionsView", tkClass},
        {L"ResourceCollection", tkClass},
        {L"Style", tkClass},
        {L"StyleInplaceEdit", tkClass},
        {L"StyleScrollBox", tkClass},
        {L"OnCustomDrawNode", tkMethod},
        {L"OnCustomDrawNodeCell", tkMethod},
        {L"OnCalculated", tkMethod},
        {L"OnDrop", tkMethod},
        {L"OnFocusedNodeChanged", tkMethod},
        {L"OnGetCursor", tkMethod},
        {L"OnGetNodeBackground", tkMethod},
        {L"OnGetNodeCellStyle", tkMethod},
        {L"OnNodeChecked", tkMethod},
        {L"OnSelectionChanged", tkMethod},
        {L"OnClick", tkMethod},
        {L"OnDblClick", tkMethod},
        {L"OnDragDrop", tkMethod},
        {L"OnDragOver", tkMethod},
        {L"OnKeyDown", tkMethod},
        {L"OnKeyPress", tkMethod},
        {L"OnKeyUp", tkMethod},
        {L"OnMouseDown", tkMethod},
        {L"OnMouseMove", tkMethod},
        {L"OnMouseUp", tkMethod},
    }},
    {"TORBCustomTextEdit", ClassOf<TORBCustomTextEdit>(), {
        {L"Color", tkEnumeration, D(clWindow)},
        {L"OnChange", tkMethod},
    }},
    {"TORBEdit", ClassOf<TORBEdit>(), {
        {L"AutoSize", tkEnumeration, D(true)},
        {L"Borders", tkEnumeration, D(true)},
        {L"Buttons", tkClass},
        {L"ButtonsImages", tkClass},
        {L"InputMask", tkEnumeration, D(TORBEditInputMask::eimText)},
        {L"MaxLength", tkInteger, D(0)},
        {L"PasswordChar", tkEnumeration, D(false)},
        {L"ReadOnly", tkEnumeration, D(false)},
        {L"ResourceCollection", tkClass},
        {L"Text", tkUString},
        {L"TextHint", tkUString},
    }},
    {"TORBTreeListCustomOptionsImage", ClassOf<TORBTreeListCustomOptionsImage>(), {
        {L"Images", tkClass},
    }},
    {"TORBTreeListOptionsBehavior", ClassOf<TORBTreeListOptionsBehavior>(), {
        {L"AllowDefocus", tkEnumeration, D(true)},
        {L"AutoBestFit", tkEnumeration, D(false)},
        {L"AutoCheckChildren", tkEnumeration, D(false)},
        {L"AutoCheckParents", tkEnumeration, D(false)},
        {L"CellHints", tkEnumeration, D(true)},
        {L"Deleting", tkEnumeration, D(false)},
        {L"DragSorting", tkEnumeration, D(false)},
        {L"DragSortingAllowChangeLevel", tkEnumeration, D(false)},
        {L"DropSource", tkEnumeration, D(false)},
        {L"DropTarget", tkEnumeration, D(false)},
        {L"DropTargetAllowCreateLevel", tkEnumeration, D(false)},
        {L"Editing", tkEnumeration, D(false)},
        {L"EditingStartingMode", tkEnumeration, D(TORBTreeListEditingStartingMode::esmOnDoubleClick)},
        {L"Groups", tkEnumeration, D(false)},
        {L"GroupsAllowCollapse", tkEnumeration, D(false)},
        {L"GroupsFocus", tkEnumeration, D(true)},
        {L"GroupsFocusOnClick", tkEnumeration, D(false)},
        {L"HotTrack", tkEnumeration, D(false)},
        {L"IncSearchColumnIndex", tkInteger, D(-1)},
        {L"IncSearchMode", tkEnumeration, D(TORBIncrementalSearchMode::ismSearch)},
        {L"MouseWheelScrollLines", tkInteger, D(0)},
        {L"SortingMode", tkEnumeration, D(TORBTreeListSortingMode::tlsmMulti)},
        {L"SortingUseMultithreading", tkEnumeration, D(true)},
    }},
    {"TORBTreeListOptionsCustomizing", ClassOf<TORBTreeListOptionsCustomizing>(), {
        {L"ColumnOrder", tkEnumeration, D(false)},
        {L"ColumnVisibility", tkEnumeration, D(false)},
        {L"ColumnWidth", tkEnumeration, D(true)},
    }},
    {"TORBTreeListOptionsSelection", ClassOf<TORBTreeListOptionsSelection>(), {
        {L"FocusCell", tkEnumeration, D(false)},
        {L"MultiSelect", tkEnumeration, D(false)},
    }},
    {"TORBTreeListOptionsViewColumns", ClassOf<TORBTreeListOptionsViewColumns>(), {
        {L"AutoWidth", tkEnumeration, D(false)},
        {L"Height", tkInteger, D(0)},
        {L"Visible", tkEnumeration, D(true)},
    }},
    {"TORBTreeListOptionsViewNodes", ClassOf<TORBTreeListOptionsViewNodes>(), {
        {L"GridLines", tkSet},
        {L"Height", tkInteger, D(0)},
        {L"ImageAlignment", tkEnumeration, D(TAlignment::taLeftJustify)},
    }},
    {"TORBTreeListOptionsView", ClassOf<TORBTreeListOptionsView>(), {
        {L"Borders", tkSet},
        {L"CheckBoxes", tkEnumeration, D(false)},
        {L"Columns", tkClass},
        {L"Nodes", tkClass},
        {L"GroupHeight", tkInteger, D(0)},
    }},
    {"TORBTreeList", ClassOf<TORBTreeList>(), {
        {L"Columns", tkClass},
        {L"FocusOnClick", tkEnumeration, D(true)},
        {L"OptionsBehavior", tkClass},
        {L"OptionsCustomizing", tkClass},
        {L"OptionsSelection", tkClass},
        {L"OptionsView", tkClass},
        {L"ResourceCollection", tkClass},
        {L"Style", tkClass},
        {L"StyleHint", tkClass},
        {L"StyleScrollBox", tkClass},
        {L"StyleInplaceEdit", tkClass},
        {L"StyleInplaceEditButton", tkClass},
        {L"OnGetNodeClass", tkMethod},
        {L"OnCalculated", tkMethod},
        {L"OnDragSorting", tkMethod},
        {L"OnFocusedColumnChanged", tkMethod},
        {L"OnFocusedNodeChanged", tkMethod},
        {L"OnSelectionChanged", tkMethod},
        {L"OnSorted", tkMethod},
        {L"OnSorting", tkMethod},
        {L"OnSortReset", tkMethod},
        {L"OnUpdateState", tkMethod},
        {L"OnCanDeleteSelected", tkMethod},
        {L"OnColumnClick", tkMethod},
        {L"OnCompare", tkMethod},
        {L"OnCustomDrawColumnBar", tkMethod},
        {L"OnCustomDrawNode", tkMethod},
        {L"OnCustomDrawNodeCell", tkMethod},
        {L"OnCustomDrawNodeCellValue", tkMethod},
        {L"OnDragSortingNodeDrop", tkMethod},
        {L"OnDragSortingNodeOver", tkMethod},
        {L"OnDrop", tkMethod},
        {L"OnDropOver", tkMethod},
        {L"OnDropSourceData", tkMethod},
        {L"OnDropSourceFinish", tkMethod},
        {L"OnDropSourceStart", tkMethod},
        {L"OnEditApply", tkMethod},
        {L"OnEditing", tkMethod},
        {L"OnEditCreate", tkMethod},
        {L"OnEdited", tkMethod},
        {L"OnEditInitialize", tkMethod},
        {L"OnEditKeyDown", tkMethod},
        {L"OnGetCursor", tkMethod},
        {L"OnGetNodeBackground", tkMethod},
        {L"OnGetNodeCellDisplayText", tkMethod},
        {L"OnGetNodeCellStyle", tkMethod},
        {L"OnGetNodeChildren", tkMethod},
        {L"OnNodeChecked", tkMethod},
        {L"OnNodeDblClicked", tkMethod},
        {L"OnNodeDeleted", tkMethod},
        {L"OnGetNodeGroup", tkMethod},
        {L"OnGetNodeHeight", tkMethod},
        {L"OnClick", tkMethod},
        {L"OnDblClick", tkMethod},
        {L"OnKeyDown", tkMethod},
        {L"OnKeyPress", tkMethod},
        {L"OnKeyUp", tkMethod},
        {L"OnMouseDown", tkMethod},
        {L"OnMouseMove", tkMethod},
        {L"OnMouseUp", tkMethod},
    }},
    {"TORBLabel", ClassOf<TORBLabel>(), {
        {L"Alignment", tkEnumeration},
        {L"AlignmentVert", tkEnumeration},
        {L"ResourceCollection", tkClass},
        {L"Style", tkClass},
        {L"SubControl", tkClass},
        {L"Transparent", tkEnumeration},
        {L"URL", tkUString},
        {L"Align", tkEnumeration},
        {L"Anchors", tkSet},
        {L"AutoSize", tkEnumeration, D(false)},
        {L"Caption", tkUString},
        {L"Cursor", tkInteger},
        {L"Enabled", tkEnumeration},
        {L"Font", tkClass},
        {L"Height", tkInteger},
        {L"ParentFont", tkEnumeration},
        {L"Visible", tkEnumeration},
        {L"Width", tkInteger},
        {L"OnClick", tkMethod},
        {L"OnDblClick", tkMethod},
        {L"OnMouseDown", tkMethod},
        {L"OnMouseMove", tkMethod},
        {L"OnMouseUp", tkMethod},
    }},
    {"TORBValidationLabel", ClassOf<TORBValidationLabel>(), {
        {L"Icon", tkEnumeration, D(TORBValidationLabelIcon::vliWarning)},
        {L"AutoSize", tkEnumeration, D(true)},
    }},
    {"TORBStyle", ClassOf<TORBStyle>(), {
        {L"Collection", tkClass},
    }},
    };
    // clang-format on
    return table;
}

// Linear scan of the table that returns the first entry whose Class matches, or nullptr for a
// class without an entry of its own, such as an undescribed ancestor, which ExpectedRows then
// skips.
const TClassRows *FindClassRows(TClass cls) {
    for (const TClassRows &entry : PublishedTable())
        if (entry.Class == cls) return &entry;
    // No entry: the class adds nothing to the rows.
    return nullptr;
}

// The rows cls shows: its described ancestors' rows, the farthest first, each row published
// again by a descendant in its ancestor's place.
std::vector<TRow> ExpectedRows(TClass cls) {
    // Filled from cls up to the root, each found entry inserted at the front, so the farthest
    // described ancestor comes first. For a class C whose parent B has no entry and whose
    // grandparent A has one, the walk meets C, B, A and chain ends as A, C.
    std::vector<const TClassRows *> chain;
    // Stops when ClassParent yields a null class, which ends the walk at the root.
    for (TClass c = cls; c; c = ClassParent(c))
        if (const TClassRows *entry = FindClassRows(c)) chain.insert(chain.begin(), entry);
    // Grows as the chain is walked; a row's position is fixed the first time its name appears.
    std::vector<TRow> rows;
    for (const TClassRows *entry : chain)
        for (const TRow &row : entry->Own) {
            // Linear search by name over the rows gathered so far; comparing as wstring makes
            // names with equal text match even when their pointers differ.
            auto same =
                std::find_if(rows.begin(), rows.end(), [&](const TRow &r) { return std::wstring(r.Name) == row.Name; });
            // A row published again replaces the earlier one in place: it keeps the ancestor's
            // position but takes the descendant's kind and default. If A lists Alignment first
            // with default taCenter and C lists Alignment with taLeftJustify, row 0 of C's list is
            // Alignment with taLeftJustify. A name not seen before is appended after every row
            // already gathered.
            if (same != rows.end())
                *same = row;
            else
                rows.push_back(row);
        }
    // Empty only when neither cls nor any ancestor has an entry; the test calls this only for
    // classes taken from the table, so that does not arise there.
    return rows;
}

// Joins the names as UTF-8 with commas, so the test compares the whole list, order included, in
// one assertion whose failure message prints both lists side by side.
std::string Names(const std::vector<std::wstring> &names) {
    std::string text;
    // The comma goes in only once text holds something, so {"A", "B"} gives "A,B" and an empty
    // list gives an empty string.
    for (const std::wstring &name : names) text += (text.empty() ? "" : ",") + WideToUtf8(name);
    return text;
}

} // namespace

// For every class in the table, the type information's published list must match ExpectedRows
// first in names and order, then row by row in visibility, kind and default.
TEST(PublishedProperties, EveryDescribedClassListsExactlyItsPublishedRows) {
    // Each entry is checked as a class in its own right, so a base class and every described
    // descendant are each checked against their own expected lists.
    for (const TClassRows &entry : PublishedTable()) {
        // Stays in force for the whole loop body, so each failure below names the class it came
        // from.
        SCOPED_TRACE(entry.Name);
        const std::vector<TRow> expected = ExpectedRows(entry.Class);
        // Filled by GetPropList with the class's properties in the order they are listed,
        // inherited ones included.
        TRTTI::TPropList list;
        // Set by GetPropList to the number of entries it put in list.
        int32_t count = 0;
        // GetPropList fills list and count and returns whether anything was listed; every class in
        // the table shows rows, so false is a failure.
        const bool any = TRTTI::GetPropList(entry.Class, list, count);
        ASSERT_TRUE(any);
        // count must agree with the list it describes, since the checks below index list directly.
        ASSERT_EQ(count, static_cast<int32_t>(list.size()));
        std::vector<std::wstring> expectedNames, actualNames;
        // In ExpectedRows' order, which is the order the type information must list the properties
        // in.
        for (const TRow &row : expected) expectedNames.emplace_back(row.Name);
        // In the order GetPropList returned them, compared with expectedNames by position.
        for (const TRttiProperty *property : list) actualNames.push_back(property->Name());
        // An ASSERT, so a class whose names or order differ stops the test here; only past this
        // point is list[i] known to be the property expected[i] describes.
        ASSERT_EQ(Names(actualNames), Names(expectedNames));
        // The same index into both lists, which the names check above makes valid.
        for (size_t i = 0; i < expected.size(); ++i) {
            // Names the row as well as the class, so a kind or default failure points at one
            // property.
            SCOPED_TRACE(WideToUtf8(expected[i].Name));
            const TRttiProperty *property = list[i];
            // Every listed property must be published; one listed under any other visibility fails
            // here.
            EXPECT_EQ(property->Visibility(), TMemberVisibility::mvPublished);
            EXPECT_EQ(property->Kind(), expected[i].Kind);
            // Compared both ways: a default present where the row has none fails, as does one
            // missing where the row has one.
            EXPECT_EQ(property->HasDefault(), expected[i].Default.has_value());
            // Only when the row carries a default; Default() is then compared as an int64 with the
            // D() value.
            if (expected[i].Default) { EXPECT_EQ(property->Default(), *expected[i].Default); }
        }
    }
}
