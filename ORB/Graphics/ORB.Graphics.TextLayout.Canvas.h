// ORB.Graphics.TextLayout.Canvas.h — the text layout's render on a platform canvas (GDI text
// output with the measured advances), and the one-call drawing of a formatted text.
#pragma once

#include "ORB.Graphics.TextLayout.h"

class TCanvas;

// Measures and draws text blocks on a canvas it does not own.
class TORBTextLayoutCanvasRender : public TORBTextLayoutRender {
public:
    explicit TORBTextLayoutCanvasRender(TCanvas *canvas) : FCanvas(canvas) {}
    TCanvas *Canvas() const { return FCanvas; }

    void DrawText(TORBTextLayoutBlockText &block, int32_t x, int32_t y) override;
    void DrawSpace(const RECT &rect) override;
    void GetMetrics(int32_t &ascent, int32_t &lineHeight, int32_t &spaceWidth) override;
    // One GetTextExtentExPointW for the size and every character's advance.
    void Measure(TORBTextLayoutBlockText &block) override;
    // A colour paints an opaque background behind text and spaces; clNone and clDefault leave it clear.
    void SetFillColor(TColor color) override;
    void SetFont(TFont &font) override;
    void Shrink(TORBTextLayoutBlockText &block, int32_t maxWidth) override;

private:
    TCanvas *FCanvas;
};

// Draws a text with markup in a rectangle with the canvas's font; nothing for an empty text or
// a rectangle the canvas does not show. The canvas's font is as it was afterwards.
void obDrawFormattedText(TCanvas *canvas, const std::wstring &text, const RECT &rect, TAlignment horzAlignment,
                         TVerticalAlignment vertAlignment, bool wordWrap);
