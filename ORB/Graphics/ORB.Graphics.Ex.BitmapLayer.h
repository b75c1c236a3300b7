// ORB.Graphics.Ex.BitmapLayer.h — a premultiplied 32-bit DIB that blends itself onto a canvas
// into a rectangle of any size, scaling smoothly through GDI+ when asked to.
#pragma once

#include "ORB.Graphics.h"

#include <cstdint>
#include <windows.h>

class TCanvas;

class TORBBitmapLayer : public TORBDib {
public:
    using TORBDib::DrawBlend;
    using TORBDib::TORBDib;

    // Blends the whole layer into rect on canvas with the constant alpha. With smooth, a
    // layer whose size differs from rect's is scaled by GDI+ (bilinear, half-pixel offset),
    // rendering only the part of rect inside the canvas's clip box; otherwise AlphaBlend
    // stretches it.
    void DrawBlend(TCanvas *canvas, const RECT &rect, uint8_t alpha, bool smooth);
};
