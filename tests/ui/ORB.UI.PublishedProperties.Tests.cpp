// The published rows of the library's controls as the type information lists them: a row
// that goes missing, changes its kind or loses its default is found here, before a walk over
// the published properties (the insight search, the image-list replacer) silently skips it.
#include "ORB.UI.Buttons.h"
#include "ORB.UI.Controls.Base.h"
#include "ORB.UI.Controls.ScrollBar.h"
#include "ORB.UI.Controls.ShellTreeView.h"
#include "ORB.Utils.RTTI.h"

#include "Exceptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// One spot-checked property: ClassName labels failures, Class is where it is looked up, and Kind
// and Default are compared as in the table test, an empty Default requiring HasDefault() false.
struct TPublishedRow {
    const char *ClassName;
    TClass Class;
    const wchar_t *Name;
    TTypeKind Kind;
    std::optional<int64_t> Default; // empty: the row carries no default
};

// Returns the first listed property named name, or nullptr both when the class lists nothing and
// when the name is absent. The list includes inherited rows, so a row an ancestor publishes is
// found on its descendant too.
const TRttiProperty *FindPublished(TClass cls, const std::wstring &name) {
    TRTTI::TPropList list;
    int32_t count = 0;
    // With no properties listed there is nothing to search.
    if (!TRTTI::GetPropList(cls, list, count)) return nullptr;
    for (const TRttiProperty *property : list)
        if (property->Name() == name) return property;
    return nullptr;
}

} // namespace

// Some rows are checked on the class that declares them and some, marked inherited, on a
// descendant, where they must appear as well.
TEST(PublishedProperties, TheControlsListTheirDragPopupAndMouseRowsWithTheirDefaults) {
    const TClass control = ClassOf<TORBCustomControl>();
    const TClass button = ClassOf<TORBCustomButton>();
    const TClass bar = ClassOf<TORBScrollBar>();
    const TClass shellTree = ClassOf<TORBShellTreeView>();
    // Defaults are written as int64 values; ParentBiDiMode's 1 is the ordinal of true.
    const TPublishedRow rows[] = {
        {"TORBCustomControl", control, L"DragCursor", TTypeKind::tkInteger, crDrag},
        {"TORBCustomControl", control, L"DragKind", TTypeKind::tkEnumeration, int64_t(TDragKind::dkDrag)},
        {"TORBCustomControl", control, L"DragMode", TTypeKind::tkEnumeration, int64_t(TDragMode::dmManual)},
        {"TORBCustomControl", control, L"PopupMenu", TTypeKind::tkClass, std::nullopt},
        {"TORBCustomControl", control, L"OnContextPopup", TTypeKind::tkMethod, std::nullopt},
        {"TORBCustomControl", control, L"OnDragDrop", TTypeKind::tkMethod, std::nullopt},
        {"TORBCustomControl", control, L"OnDragOver", TTypeKind::tkMethod, std::nullopt},
        {"TORBCustomControl", control, L"OnEndDock", TTypeKind::tkMethod, std::nullopt},
        {"TORBCustomControl", control, L"OnEndDrag", TTypeKind::tkMethod, std::nullopt},
        {"TORBCustomControl", control, L"OnMouseLeave", TTypeKind::tkMethod, std::nullopt},
        {"TORBCustomControl", control, L"OnStartDock", TTypeKind::tkMethod, std::nullopt},
        {"TORBCustomControl", control, L"OnStartDrag", TTypeKind::tkMethod, std::nullopt},
        {"TORBCustomButton", button, L"ParentBiDiMode", TTypeKind::tkEnumeration, 1},
        {"TORBCustomButton", button, L"OnMouseEnter", TTypeKind::tkMethod, std::nullopt},
        {"TORBCustomButton", button, L"OnMouseLeave", TTypeKind::tkMethod, std::nullopt},
        {"TORBCustomButton", button, L"DragMode", TTypeKind::tkEnumeration, int64_t(TDragMode::dmManual)}, // inherited
        {"TORBScrollBar", bar, L"PopupMenu", TTypeKind::tkClass, std::nullopt},
        {"TORBScrollBar", bar, L"OnDragDrop", TTypeKind::tkMethod, std::nullopt}, // inherited
        {"TORBShellTreeView", shellTree, L"OnDragDrop", TTypeKind::tkMethod, std::nullopt},
        {"TORBShellTreeView", shellTree, L"OnDragOver", TTypeKind::tkMethod, std::nullopt},
        {"TORBShellTreeView", shellTree, L"OptionsView", TTypeKind::tkClass, std::nullopt},
        {"TORBShellTreeView", shellTree, L"OnFocusedNodeChanged", TTypeKind::tkMethod, std::nullopt},
    };
    for (const TPublishedRow &row : rows) {
        SCOPED_TRACE(std::string(row.ClassName) + "." + WideToUtf8(row.Name));
        const TRttiProperty *property = FindPublished(row.Class, row.Name);
        // An ASSERT inside the loop ends the whole test, so the rows after a missing one go
        // unchecked until it is back.
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->Visibility(), TMemberVisibility::mvPublished);
        EXPECT_EQ(property->Kind(), row.Kind);
        EXPECT_EQ(property->HasDefault(), row.Default.has_value());
        // Compared only when the row carries a default.
        if (row.Default) { EXPECT_EQ(property->Default(), *row.Default); }
    }
}

// Each name must be absent from the shell tree view and present on the tree list; the second check
// keeps the first meaningful, since a name the tree list itself lost would be absent from both.
TEST(PublishedProperties, TheShellTreeKeepsTheTreeListsOtherRowsHidden) {
    for (const wchar_t *name : {L"Columns", L"OptionsSelection", L"OnEditing", L"OnCompare"}) {
        SCOPED_TRACE(WideToUtf8(name));
        EXPECT_EQ(FindPublished(ClassOf<TORBShellTreeView>(), name), nullptr);
        EXPECT_NE(FindPublished(ClassOf<TORBTreeList>(), name), nullptr) << "the tree list itself publishes it";
    }
}
