// ORB.UI.Controls.TreeList.Styles.cpp — see the header.
#include "ORB.UI.Controls.TreeList.Styles.h"

#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Graphics.Draw.h"

#include <algorithm>

namespace {

// Frames of a check mark texture per check state: one per button state.
constexpr int32_t kCheckMarkFramesPerState = 5;
// Margins of 4 on every side, passed as the default to both the row and the group header content
// offsets.
constexpr RECT kDefaultContentOffsets{4, 4, 4, 4};

} // namespace

// Binds each resource slot to its skin entry by name; the getters map to fixed indexes, and each
// slot is set once here. InitializeLink's second argument is true for most fill and line colours,
// and false for the text colours and the incremental search pair.
void TORBStyleTreeList::InitializeResources() {
    CheckMark()->Initialize(L"Buttons.Textures.CheckBox");
    BorderColor()->InitializeLink(L"EditBox.Colors.Border", true);
    BackgroundColor()->InitializeLink(L"EditBox.Colors.Content", true);
    BackgroundColorDisabled()->InitializeLink(L"EditBox.Colors.ContentDisabled", true);
    // The focus rectangle colour is given clDefault directly instead of a link to a skin colour.
    FocusRectColor()->InitializeColor(L"", clDefault);
    GridColor()->InitializeLink(L"TreeList.Colors.Grid", true);
    IncSearchColor()->InitializeLink(L"TreeList.Colors.IncSearch", false);
    IncSearchColorText()->InitializeLink(L"TreeList.Colors.IncSearchText", false);
    SelectionRectColor()->InitializeLink(L"TreeList.Colors.SelectionRect", true);
    ColumnHeader()->Initialize(L"TreeList.Textures.ColumnHeader");
    ColumnHeaderFont()->Initialize(L"TreeList.Fonts.ColumnHeader");
    ColumnHeaderSortingArrow()->Initialize(L"TreeList.Textures.ColumnHeaderSortingArrow");
    GroupHeaderColor()->InitializeLink(L"TreeList.Colors.GroupHeader", true);
    GroupHeaderColorBorder()->InitializeLink(L"TreeList.Colors.GroupHeaderBorder", true);
    GroupHeaderContentOffsets()->Initialize(L"TreeList.Margins.GroupHeaderContentOffsets", kDefaultContentOffsets);
    GroupHeaderExpandButton()->Initialize(L"TreeList.Textures.GroupHeaderExpandButton");
    GroupHeaderFont()->Initialize(L"TreeList.Fonts.GroupHeader");
    RowColor1()->InitializeLink(L"TreeList.Colors.Row1", true);
    RowColor2()->InitializeLink(L"TreeList.Colors.Row2", true);
    RowColorFocused()->InitializeLink(L"TreeList.Colors.RowFocused", true);
    RowColorFocusedText()->InitializeLink(L"TreeList.Colors.RowFocusedText", false);
    RowColorHovered()->InitializeLink(L"TreeList.Colors.RowHovered", true);
    RowColorHoveredText()->InitializeLink(L"TreeList.Colors.RowHoveredText", false);
    RowColorSelected()->InitializeLink(L"TreeList.Colors.RowSelected", true);
    RowColorSelectedInactive()->InitializeLink(L"TreeList.Colors.RowSelectedInactive", true);
    RowColorSelectedText()->InitializeLink(L"TreeList.Colors.RowSelectedText", false);
    RowColorSelectedTextInactive()->InitializeLink(L"TreeList.Colors.RowSelectedTextInactive", false);
    RowColorDisabledText()->InitializeLink(L"EditBox.Colors.TextDisabled", false);
    RowColorText()->InitializeLink(L"EditBox.Colors.Text", false);
    RowContentOffsets()->Initialize(L"TreeList.Margins.RowContentOffsets", kDefaultContentOffsets);
    // The row corner radius defaults to 0.
    RowCornerRadius()->Initialize(L"TreeList.Margins.RowCornerRadius", 0);
    RowExpandButton()->Initialize(L"TreeList.Textures.RowExpandButton");
}

void TORBStyleTreeList::DrawBackground(TCanvas *canvas, const RECT &r, bool enabled, TORBBorders borders) {
    // The fill covers all of r, and the frame is drawn over it afterwards, so the border stays
    // visible on the sides in borders.
    obFillRectAlpha(canvas, r, (enabled ? BackgroundColor() : BackgroundColorDisabled())->GetValue());
    obDrawFrameExAlpha(canvas, r, BorderColor()->GetValue(), 1, borders);
}

void TORBStyleTreeList::DrawCheckMark(TCanvas *canvas, const RECT &r, TCheckBoxState state, uint8_t buttonState) {
    // As an example of the frame index, a state whose integer value is 2 with buttonState 3 draws
    // frame 2 × 5 + 3 = 13.
    if (IsRectEmpty(&r)) return;
    CheckMark()->Draw(canvas, r, static_cast<int32_t>(state) * kCheckMarkFramesPerState + buttonState);
}

void TORBStyleTreeList::DrawGridline(TCanvas *canvas, const RECT &r, TORBBorder side) {
    // The borders set holds only side, so only that edge is drawn.
    obDrawFrameExAlpha(canvas, r, GridColor()->GetValue(), 1, TORBBorders{side});
}

void TORBStyleTreeList::DrawGroupExpandButton(TCanvas *canvas, const RECT &r, bool expanded) {
    // Frame 0 is collapsed and frame 1 is expanded.
    GroupHeaderExpandButton()->Draw(canvas, r, expanded ? 1 : 0);
}

void TORBStyleTreeList::DrawGroupHeader(TCanvas *canvas, const RECT &r, TORBBorders borders) {
    obFillRectAlpha(canvas, r, GroupHeaderColor()->GetValue());
    obDrawFrameExAlpha(canvas, r, GroupHeaderColorBorder()->GetValue(), 1, borders);
}

void TORBStyleTreeList::DrawHeader(TCanvas *canvas, const RECT &r, TORBBorders borders) {
    // The header texture is drawn clipped to the given borders, always from frame 0.
    ColumnHeader()->DrawClipped(canvas, r, borders, 0);
}

void TORBStyleTreeList::DrawHeaderSortingArrow(TCanvas *canvas, const RECT &r, bool ascending, bool enabled) {
    // The frames are 0 disabled descending, 1 disabled ascending, 2 enabled descending and 3
    // enabled ascending.
    ColumnHeaderSortingArrow()->Draw(canvas, r, (enabled ? 2 : 0) + (ascending ? 1 : 0));
}

void TORBStyleTreeList::DrawRowExpandButton(TCanvas *canvas, const RECT &r, bool expanded, bool selected) {
    int32_t frame = expanded ? 1 : 0;
    // A selected row adds 2 only when the texture has at least four frames, so a two-frame texture
    // draws frames 0 and 1 for selected rows too.
    if (selected && RowExpandButton()->FrameCount() >= 4) frame += 2;
    RowExpandButton()->Draw(canvas, r, frame);
}

// Odd rows take RowColor2 and even rows take RowColor1.
TAlphaColor TORBStyleTreeList::GetRowColor(bool odd) { return (odd ? RowColor2() : RowColor1())->GetValue(); }

TAlphaColor TORBStyleTreeList::GetRowColorSelected(bool focused) {
    if (focused) return RowColorSelected()->GetValue();
    const TAlphaColor inactive = RowColorSelectedInactive()->GetValue();
    // Falls back to RowColorSelected when the inactive colour is left at the default.
    return obAlphaColorIsDefault(inactive) ? RowColorSelected()->GetValue() : inactive;
}
