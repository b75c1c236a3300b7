// ORB.UI.Controls.TreeList.Styles.h — the skin style of the tree list: frame, column headers,
// group headers, rows (alternating, selected, focused, hovered), check marks, expand buttons,
// grid lines and the incremental search highlight, with the drawing operations the tree
// list's view infos use. Main thread only.
#pragma once

#include "ORB.UI.Resources.h"

#include "CheckBoxState.h"
#include "Graphics.h"

#include <cstdint>
#include <windows.h>

class TORBStyleTreeList : public TORBStyle {
public:
    using TORBStyle::TORBStyle;

    // Colours, by index.
    enum : int32_t {
        kBorderColor,
        kBackgroundColor,
        kBackgroundColorDisabled,
        kFocusRectColor,
        kGridColor,
        kIncSearchColor,
        kIncSearchColorText,
        kSelectionRectColor,
        kGroupHeaderColor,
        kGroupHeaderColorBorder,
        kRowColor1,
        kRowColor2,
        kRowColorFocused,
        kRowColorFocusedText,
        kRowColorHovered,
        kRowColorHoveredText,
        kRowColorSelected,
        kRowColorSelectedInactive,
        kRowColorSelectedText,
        kRowColorSelectedTextInactive,
        kRowColorDisabledText,
        kRowColorText
    };
    // Fonts, textures, margins and integers, by index.
    enum : int32_t { kColumnHeaderFont = 0, kGroupHeaderFont = 1 };
    enum : int32_t {
        kCheckMark = 0,
        kColumnHeader,
        kColumnHeaderSortingArrow,
        kGroupHeaderExpandButton,
        kRowExpandButton
    };
    enum : int32_t { kGroupHeaderContentOffsets = 0, kRowContentOffsets = 1 };
    enum : int32_t { kRowCornerRadius = 0 };

    TORBResourceColor *BorderColor() { return GetColor(kBorderColor); }
    TORBResourceColor *BackgroundColor() { return GetColor(kBackgroundColor); }
    TORBResourceColor *BackgroundColorDisabled() { return GetColor(kBackgroundColorDisabled); }
    TORBResourceColor *FocusRectColor() { return GetColor(kFocusRectColor); }
    TORBResourceColor *GridColor() { return GetColor(kGridColor); }
    TORBResourceColor *IncSearchColor() { return GetColor(kIncSearchColor); }
    TORBResourceColor *IncSearchColorText() { return GetColor(kIncSearchColorText); }
    TORBResourceColor *SelectionRectColor() { return GetColor(kSelectionRectColor); }
    TORBResourceColor *GroupHeaderColor() { return GetColor(kGroupHeaderColor); }
    TORBResourceColor *GroupHeaderColorBorder() { return GetColor(kGroupHeaderColorBorder); }
    TORBResourceColor *RowColor1() { return GetColor(kRowColor1); }
    TORBResourceColor *RowColor2() { return GetColor(kRowColor2); }
    TORBResourceColor *RowColorFocused() { return GetColor(kRowColorFocused); }
    TORBResourceColor *RowColorFocusedText() { return GetColor(kRowColorFocusedText); }
    TORBResourceColor *RowColorHovered() { return GetColor(kRowColorHovered); }
    TORBResourceColor *RowColorHoveredText() { return GetColor(kRowColorHoveredText); }
    TORBResourceColor *RowColorSelected() { return GetColor(kRowColorSelected); }
    TORBResourceColor *RowColorSelectedInactive() { return GetColor(kRowColorSelectedInactive); }
    TORBResourceColor *RowColorSelectedText() { return GetColor(kRowColorSelectedText); }
    TORBResourceColor *RowColorSelectedTextInactive() { return GetColor(kRowColorSelectedTextInactive); }
    TORBResourceColor *RowColorDisabledText() { return GetColor(kRowColorDisabledText); }
    TORBResourceColor *RowColorText() { return GetColor(kRowColorText); }
    TORBResourceFont *ColumnHeaderFont() { return GetFont(kColumnHeaderFont); }
    TORBResourceFont *GroupHeaderFont() { return GetFont(kGroupHeaderFont); }
    TORBResourceTexture *CheckMark() { return GetTexture(kCheckMark); }
    TORBResourceTexture *ColumnHeader() { return GetTexture(kColumnHeader); }
    TORBResourceTexture *ColumnHeaderSortingArrow() { return GetTexture(kColumnHeaderSortingArrow); }
    TORBResourceTexture *GroupHeaderExpandButton() { return GetTexture(kGroupHeaderExpandButton); }
    TORBResourceTexture *RowExpandButton() { return GetTexture(kRowExpandButton); }
    TORBResourceMargins *GroupHeaderContentOffsets() { return GetMargins(kGroupHeaderContentOffsets); }
    TORBResourceMargins *RowContentOffsets() { return GetMargins(kRowContentOffsets); }
    TORBResourceInteger *RowCornerRadius() { return GetInteger(kRowCornerRadius); }

    // BackgroundColor (BackgroundColorDisabled when disabled), then a one-pixel frame in
    // BorderColor on the sides in borders.
    void DrawBackground(TCanvas *canvas, const RECT &r, bool enabled, TORBBorders borders);
    // CheckMark frame state × 5 + buttonState (kButtonState...); nothing for an empty r.
    void DrawCheckMark(TCanvas *canvas, const RECT &r, TCheckBoxState state, uint8_t buttonState);
    // A one-pixel line of GridColor along that side of r.
    void DrawGridline(TCanvas *canvas, const RECT &r, TORBBorder side);
    void DrawGroupExpandButton(TCanvas *canvas, const RECT &r, bool expanded);
    void DrawGroupHeader(TCanvas *canvas, const RECT &r, TORBBorders borders);
    void DrawHeader(TCanvas *canvas, const RECT &r, TORBBorders borders);
    void DrawHeaderSortingArrow(TCanvas *canvas, const RECT &r, bool ascending, bool enabled);
    // The selected frames (2 and 3) only when the texture has them.
    void DrawRowExpandButton(TCanvas *canvas, const RECT &r, bool expanded, bool selected);
    TAlphaColor GetRowColor(bool odd);
    // RowColorSelectedInactive when not focused, unless it is left at the default colour.
    TAlphaColor GetRowColorSelected(bool focused);

protected:
    ~TORBStyleTreeList() override = default;
    void InitializeResources() override;
};
