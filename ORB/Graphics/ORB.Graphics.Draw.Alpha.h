// ORB.Graphics.Draw.Alpha.h — the drawing helpers that take alpha colours: fills, rounded
// fills, frames, gradients, selection and focus rectangles, a translucent box and a colour
// swatch. They draw through the process's GDI+ paint canvas, one paint stage per call, on the
// canvas's DC (its clip region and window origin apply). A colour that is not valid (None,
// Default) draws nothing and leaves the clip region as it was.
#pragma once

#include "ORB.Graphics.Draw.h"

#include <cstdint>

void obFillRectAlpha(TCanvas *canvas, const RECT &r, TAlphaColor color);
// As obFillRectAlpha for a radius below 1; else corners of that radius, smoothed.
void obFillRoundRectAlpha(TCanvas *canvas, const RECT &r, TAlphaColor color, int32_t radius);
// Fills the part of r within thickness of the chosen borders.
void obDrawFrameExAlpha(TCanvas *canvas, const RECT &r, TAlphaColor color, int32_t thickness, TORBBorders borders);
void obDrawFrameAlpha(TCanvas *canvas, const RECT &r, TAlphaColor color, int32_t thickness = 1);
// A one-pixel frame in outerColor on r and one in innerColor just inside it, on the borders.
void obDrawDoubleFrameAlpha(TCanvas *canvas, const RECT &r, TAlphaColor outerColor, TAlphaColor innerColor,
                            TORBBorders borders = kAllBorders);
// color1 equal to color2 or not valid: solid color2; color2 not valid: solid color1; else a
// linear gradient from color1 to color2 (top to bottom when vertical).
void obDrawGradientAlpha(TCanvas *canvas, const RECT &r, TAlphaColor color1, TAlphaColor color2, bool vertical);
// The colour's RGB at alpha 100 with a one-pixel opaque frame; nothing for an empty rect.
void obDrawSelectionRect(TCanvas *canvas, const RECT &r, TAlphaColor color);
// A dotted one-pixel rectangle; clDefault means the canvas font's colour.
void obDrawFocusRect(TCanvas *canvas, const RECT &r, TColor color);
// A dark blue fill (0x8F2929) at alpha with a black frame at alpha, one pixel at 96 DPI thick.
void obDrawTranslucentBox(TCanvas *canvas, const RECT &r, uint8_t alpha);
// A framed swatch of the colour over a checkerboard ("?" on white for Default). Afterwards r
// inflated by 2 is excluded from the clip region, so later drawing leaves the swatch alone.
void obDrawColorPreview(TCanvas *canvas, const RECT &r, TAlphaColor color);
