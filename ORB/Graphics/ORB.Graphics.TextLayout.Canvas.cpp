/*
 * Implements the layout's render interface with GDI calls on a canvas it does not own, plus the
 * layout's canvas entry points. Measure fills a block's advance array from one extent query,
 * Shrink trims that array from the end, and DrawText passes the same advances to ExtTextOutW, so
 * text lands where measurement placed it. Each layout entry point creates a render for that call
 * only and draws directly, inside a narrowed clip region, or with the window origin moved.
 */
#include "ORB.Graphics.TextLayout.Canvas.h"

#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.TextLayout.Importer.h"

#include <climits>

void TORBTextLayoutCanvasRender::DrawText(TORBTextLayoutBlockText &block, int32_t x, int32_t y) {
    FCanvas->RequireFont();
    FCanvas->RequireBrush();
    // Slot 0 of CharWidths holds the fit count from Measure, so the per-character advances start
    // at index 1; only VisibleLength characters are drawn, which Shrink may have reduced.
    ExtTextOutW(FCanvas->Handle(), x, y, 0, nullptr, block.TextStart(), static_cast<UINT>(block.VisibleLength()),
                block.CharWidths().data() + 1);
}

void TORBTextLayoutCanvasRender::DrawSpace(const RECT &rect) {
    FCanvas->RequireFont();
    FCanvas->RequireBrush();
    // The single space gets the whole rectangle width as its advance, and ETO_CLIPPED keeps its
    // output inside rect.
    INT advance = rect.right - rect.left;
    ExtTextOutW(FCanvas->Handle(), rect.left, rect.top, ETO_CLIPPED, &rect, L" ", 1, &advance);
}

void TORBTextLayoutCanvasRender::GetMetrics(int32_t &ascent, int32_t &lineHeight, int32_t &spaceWidth) {
    FCanvas->RequireFont();
    TEXTMETRICW metrics{};
    GetTextMetricsW(FCanvas->Handle(), &metrics);
    // Example: tmHeight 16 with tmDescent 4 gives ascent 12, and tmExternalLeading 2 makes
    // lineHeight 18.
    ascent = metrics.tmHeight - metrics.tmDescent;
    lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
    spaceWidth = FCanvas->TextWidth(L" ");
}

void TORBTextLayoutCanvasRender::Measure(TORBTextLayoutBlockText &block) {
    std::vector<int32_t> &widths = block.AllocateCharWidths();
    const int32_t length = block.TextLength();
    FCanvas->RequireFont();
    SIZE size{};
    INT fit = 0;
    // INT_MAX as the limit lets every character fit; alpDx receives cumulative extents from slot 1
    // on, so widths must hold length + 1 entries.
    GetTextExtentExPointW(FCanvas->Handle(), block.TextStart(), length, INT_MAX, &fit,
                          length > 0 ? widths.data() + 1 : nullptr, &size);
    widths[0] = fit;
    // Runs backwards so each subtraction still reads a cumulative value: 5, 12, 18 become 5, 7, 6.
    for (int32_t i = length; i > 1; --i) widths[static_cast<size_t>(i)] -= widths[static_cast<size_t>(i - 1)];
    block.SetVisibleLength(length);
    block.SetWidth(size.cx);
    block.SetHeight(size.cy);
}

void TORBTextLayoutCanvasRender::SetFillColor(TColor color) {
    if (color == clNone || color == clDefault) {
        FCanvas->Brush()->SetStyle(bsClear);
        return;
    }
    FCanvas->Brush()->SetStyle(bsSolid);
    FCanvas->Brush()->SetColor(color);
}

void TORBTextLayoutCanvasRender::SetFont(TFont &font) { obSetCanvasFont(FCanvas, &font); }

void TORBTextLayoutCanvasRender::Shrink(TORBTextLayoutBlockText &block, int32_t maxWidth) {
    const std::vector<int32_t> &widths = block.CharWidths();
    int32_t count = block.VisibleLength();
    int32_t width = block.Width();
    while (count > 0) {
        // The check follows the removal, so at least one character goes whenever any is visible,
        // even if the block already fits; advances 5, 7, 6 at width 18 with maxWidth 15 drop the
        // 6, leaving 2 characters and width 12.
        width -= widths[static_cast<size_t>(count)];
        --count;
        if (width <= maxWidth) break;
    }
    block.SetVisibleLength(count);
    block.SetWidth(width);
}

// ---- TORBTextLayout on a canvas --------------------------------------------------------

namespace {
// Puts a DC's window origin back when the drawing ends.
class TWindowOrgRestore {
public:
    // The origin read here is what the destructor writes back, on any exit from the enclosing
    // scope.
    explicit TWindowOrgRestore(HDC dc) : FDC(dc) { GetWindowOrgEx(dc, &FOrigin); }
    ~TWindowOrgRestore() { SetWindowOrgEx(FDC, FOrigin.x, FOrigin.y, nullptr); }
    TWindowOrgRestore(const TWindowOrgRestore &) = delete;
    TWindowOrgRestore &operator=(const TWindowOrgRestore &) = delete;

private:
    HDC FDC;
    POINT FOrigin{};
};
} // namespace

void TORBTextLayout::Calculate(TCanvas *canvas) {
    if (!FDirty) return;
    TOwned<TORBTextLayoutCanvasRender> render = New<TORBTextLayoutCanvasRender>(canvas);
    Calculate(*render);
}

void TORBTextLayout::Draw(TCanvas *canvas) {
    // With tloNoClipping the DC's clip region is left untouched; otherwise drawing is clipped to
    // FBounds.
    if (FOptions & tloNoClipping) {
        TOwned<TORBTextLayoutCanvasRender> render = New<TORBTextLayoutCanvasRender>(canvas);
        DrawCore(*render);
        return;
    }
    DrawClipped(canvas, FBounds);
}

void TORBTextLayout::DrawClipped(TCanvas *canvas, const RECT &clipRect) {
    if (!obRectVisible(canvas, clipRect)) return;
    const HDC dc = canvas->Handle();
    TORBClipRegionGuard clip(dc);
    obIntersectClipRect(dc, clipRect);
    TOwned<TORBTextLayoutCanvasRender> render = New<TORBTextLayoutCanvasRender>(canvas);
    DrawCore(*render);
}

void TORBTextLayout::DrawTo(TCanvas *canvas, const RECT &clipRect, POINT origin) {
    if (origin.x == 0 && origin.y == 0) return DrawClipped(canvas, clipRect);
    const HDC dc = canvas->Handle();
    TWindowOrgRestore restore(dc);
    obMoveWindowOrg(dc, origin);
    RECT moved = clipRect;
    // Shifted by minus the origin: origin (10, 5) turns clip (100, 100, 200, 150) into (90, 95,
    // 190, 145).
    OffsetRect(&moved, -origin.x, -origin.y);
    DrawClipped(canvas, moved);
}

void obDrawFormattedText(TCanvas *canvas, const std::wstring &text, const RECT &rect, TAlignment horzAlignment,
                         TVerticalAlignment vertAlignment, bool wordWrap) {
    if (text.empty() || !obRectVisible(canvas, rect)) return;
    TOwned<TFont> font = obCloneFont(canvas->Font());
    {
        // The layout uses the clone and ends with the braces, before the canvas font is reset from
        // that clone.
        TORBTextLayout layout(font.get());
        layout.SetOption(tloWordWrap, wordWrap);
        layout.SetText(text, TORBTextImporterSettings::Default());
        layout.SetVertAlignment(vertAlignment);
        layout.SetHorzAlignment(horzAlignment);
        layout.SetBounds(rect);
        layout.Draw(canvas);
    }
    canvas->Font()->Assign(font.get());
}
