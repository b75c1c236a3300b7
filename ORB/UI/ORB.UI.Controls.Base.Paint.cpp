// Painting of the windowed root: the parent's picture under transparent controls, and the
// double-buffered paint.
#include "ORB.UI.Controls.Base.h"

#include "ORB.Graphics.Draw.h"

#include "ApiLookup.h"
#include "Finally.h"
#include "Handles.h"

#include <algorithm>
#include <dwmapi.h>
#include <uxtheme.h>
#include <vector>

namespace {

// The controls whose background is being painted: a control that is reached again while
// its own background is painted (a graphic control its parent paints) is left out, or the
// painting would never end.
std::vector<TControl *> gPaintingBackground;

class TBackgroundScope {
public:
    explicit TBackgroundScope(TControl *control) : FControl(control) { gPaintingBackground.push_back(control); }
    ~TBackgroundScope() { std::erase(gPaintingBackground, FControl); }
    TBackgroundScope(const TBackgroundScope &) = delete;
    TBackgroundScope &operator=(const TBackgroundScope &) = delete;
    static bool Active(TControl *control) {
        return std::find(gPaintingBackground.begin(), gPaintingBackground.end(), control) != gPaintingBackground.end();
    }

private:
    TControl *FControl;
};

// The control that stands under control: its parent, else the control that owns its parent window.
TWinControl *BackgroundParent(TControl *control) {
    if (TWinControl *parent = control->Parent()) return parent;
    auto *win = dynamic_cast<TWinControl *>(control);
    if (!win) return nullptr;
    if (win->ParentWindow()) return TWinControl::FindControl(win->ParentWindow());
    if (win->HandleAllocated()) {
        const HWND parentWindow = GetParent(win->Handle());
        if (parentWindow) return TWinControl::FindControl(parentWindow);
    }
    return nullptr;
}

// Paints target's client area into dc, whose origin is control's client origin, within the
// target's own client area (its erase fills whatever the clip allows).
void PaintInto(TControl *control, TWinControl *target, HDC dc) {
    if (!target->HandleAllocated() || !IsWindowVisible(target->Handle())) return;
    const POINT at = control->ClientOrigin(), targetAt = target->ClientOrigin();
    const int saved = SaveDC(dc);
    POINT origin;
    GetWindowOrgEx(dc, &origin);
    SetWindowOrgEx(dc, origin.x + at.x - targetAt.x, origin.y + at.y - targetAt.y, nullptr);
    const RECT client = target->ClientRect();
    IntersectClipRect(dc, client.left, client.top, client.right, client.bottom);
    const TControlState state = target->ControlState();
    TControlState copying = state;
    copying.Include(TControlStateItem::csPaintCopy);
    target->SetControlState(copying);
    auto alive = target->AliveToken();
    target->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc));
    target->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc));
    if (!alive.expired()) target->SetControlState(state);
    RestoreDC(dc, saved);
}

// A memory DC of a paint rectangle, deleted however the paint ends.
struct TMemoryPicture {
    TMemoryPicture(HDC dc, const RECT &r) : DC(obCreateMemoryDC(dc, r, Bitmap)) {}
    ~TMemoryPicture() { obDeleteMemoryDC(DC, Bitmap); }
    TMemoryPicture(const TMemoryPicture &) = delete;
    TMemoryPicture &operator=(const TMemoryPicture &) = delete;
    HBITMAP Bitmap = nullptr;
    HDC DC;
};

bool IsDwmCompositionEnabled() {
    static const auto isEnabled =
        obGetApi<decltype(&DwmIsCompositionEnabled)>(L"dwmapi.dll", "DwmIsCompositionEnabled");
    BOOL enabled = FALSE;
    return isEnabled && SUCCEEDED(isEnabled(&enabled)) && enabled;
}

} // namespace

void obDrawTransparentControlBackground(TControl *control, HDC dc, const RECT &r, bool drawSiblings) {
    TWinControl *parent = BackgroundParent(control);
    if (!parent || TBackgroundScope::Active(control)) return;
    TBackgroundScope scope(control);
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    if (RectVisible(dc, &r)) {
        PaintInto(control, parent, dc);
        if (drawSiblings) {
            RECT area = r;
            const POINT at = control->ClientOrigin(), parentAt = parent->ClientOrigin();
            OffsetRect(&area, at.x - parentAt.x, at.y - parentAt.y);
            for (int32_t i = 0; i < parent->ControlCount(); ++i) {
                TControl *sibling = parent->Controls(i);
                if (sibling == control) break;
                auto *win = dynamic_cast<TWinControl *>(sibling);
                if (!win || !win->Visible()) continue;
                RECT overlap;
                const RECT bounds = win->BoundsRect();
                if (IntersectRect(&overlap, &bounds, &area)) PaintInto(control, win, dc);
            }
        }
    }
    RestoreDC(dc, saved);
}

void TORBCustomControl::PaintWindow(HDC dc) {
    if (!ControlStyle().Contains(TControlStyleItem::csOpaque))
        obDrawTransparentControlBackground(this, dc, ClientRect(), false);
    TCustomScalableControl::PaintWindow(dc);
}

void TORBCustomControl::PaintDoubleBuffered(TMessage &) {
    TPaintDC dc(Handle());
    const RECT area = dc.Paint().rcPaint;
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return;
    if (ControlState().Contains(TControlStateItem::csGlassPaint) && IsDwmCompositionEnabled()) {
        BP_PAINTPARAMS params{};
        params.cbSize = sizeof(params);
        HDC buffer = nullptr;
        HPAINTBUFFER paintBuffer = BeginBufferedPaint(dc.Get(), &area, BPBF_TOPDOWNDIB, &params, &buffer);
        if (paintBuffer) {
            obWithRollback(
                [&] {
                    Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(buffer));
                    Perform(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(buffer), PRF_CLIENT);
                },
                [paintBuffer] { EndBufferedPaint(paintBuffer, FALSE); });
            if (!ControlStyle().Contains(TControlStyleItem::csPaintBlackOpaqueOnGlass))
                BufferedPaintSetAlpha(paintBuffer, nullptr, 255);
            EndBufferedPaint(paintBuffer, TRUE);
            return;
        }
    }
    TMemoryPicture memory(dc.Get(), area);
    // The window's current picture first, so that whatever the paint leaves alone stays.
    BitBlt(memory.DC, area.left, area.top, width, height, dc.Get(), area.left, area.top, SRCCOPY);
    Perform(WM_PAINT, reinterpret_cast<WPARAM>(memory.DC));
    BitBlt(dc.Get(), area.left, area.top, width, height, memory.DC, area.left, area.top, SRCCOPY);
}
