// ORB.UI.Controls.ScrollBox.h — the scrolling container: a skinned double border drawn in
// the window's frame, two skinned scroll bars along the right and bottom edges of the client
// area and a size grip in the corner between them, around content that descendants scroll
// (ScrollContent) or an inner platform control that keeps its own scroll state (the memo).
//
// The bars' positions are the container's; what a scroll moves is left to descendants,
// which hear each applied step as a delta in ScrollContent. Main thread only.
#pragma once

#include "ORB.UI.Controls.BaseEditors.h"
#include "ORB.UI.Controls.ScrollBar.h"

#include "Edits.h"

#include "ScrollTypes.h"

#include <cstdint>
#include <functional>
#include <windows.h>

// The scroll box look: the scroll bar textures, a double border and a vertical gradient.
class TORBScrollBoxStyle : public TORBStyleScrollBox {
public:
    explicit TORBScrollBoxStyle(TPersistent *owner = nullptr) : TORBStyleScrollBox(owner) {}

    TORBResourceColor *ColorBorder1() { return GetColor(0); }
    TORBResourceColor *ColorBorder2() { return GetColor(1); }
    TORBResourceColor *ColorContent1() { return GetColor(2); }
    TORBResourceColor *ColorContent2() { return GetColor(3); }
    void SetColorBorder1(const TORBResourceColor *value) { SetColor(0, value); }
    void SetColorBorder2(const TORBResourceColor *value) { SetColor(1, value); }
    void SetColorContent1(const TORBResourceColor *value) { SetColor(2, value); }
    void SetColorContent2(const TORBResourceColor *value) { SetColor(3, value); }

    // The double frame on the given borders: ColorBorder1 outside, ColorBorder2 inside.
    virtual void DrawBorder(TCanvas *canvas, const RECT &r, TORBBorders borders);
    // A vertical gradient ColorContent1 to ColorContent2.
    void DrawContent(TCanvas *canvas, const RECT &r);
    // Either content colour is translucent.
    bool IsTransparentContent();

protected:
    ~TORBScrollBoxStyle() override = default;
    void InitializeResources() override;
};

// The corner between the two bars, painted with the style's size-grip area.
class TORBSizeGrip : public TORBCustomControl {
public:
    explicit TORBSizeGrip(TComponent *owner);
    // The style it paints with (not owned); nothing is painted without one.
    void SetStyle(TORBStyleScrollBox *value) { FStyle = value; }

protected:
    ~TORBSizeGrip() override = default;
    void Paint() override;

private:
    TORBStyleScrollBox *FStyle = nullptr;
};

using TORBCustomDrawEvent = std::function<void(TObject *sender, TCanvas *canvas, const RECT &r, bool &handled)>;

class TORBCustomScrollingControl : public TORBCustomInplaceContainer {
public:
    // Accepts child controls; a single border.
    explicit TORBCustomScrollingControl(TComponent *owner);
    // The size grip (hidden), the style (CreateStyle), then the horizontal and the vertical
    // bar, both painted with the style.
    void AfterConstruction() override;

    TBorderStyle Borders() const { return FBorders; }
    // The frame is computed again at once when the window exists; the children realign.
    void SetBorders(TBorderStyle value);
    TORBScrollBar *HorzScrollBar() const { return FHorzScrollBar; }
    TORBScrollBar *VertScrollBar() const { return FVertScrollBar; }
    TORBSizeGrip *SizeGrip() const { return FSizeGrip; }
    TORBScrollBoxStyle *Style() const { return FStyle.get(); }
    void SetStyle(const TORBScrollBoxStyle *value) { FStyle->Assign(value); }
    const TORBCustomDrawEvent &OnCustomDraw() const { return FOnCustomDraw; }
    void SetOnCustomDraw(TORBCustomDrawEvent handler) { FOnCustomDraw = std::move(handler); }

    // The client rectangle less the visible bars.
    void AdjustClientRect(RECT &rect) override;

protected:
    ~TORBCustomScrollingControl() override = default;

    // Places the bars along the bottom and right edges of r (the area left for the content)
    // and the size grip in the corner; each bar's position becomes its previous position.
    virtual void UpdateScrollBars(const RECT &r);
    virtual TOwned<TORBScrollBoxStyle> CreateStyle();
    // The bars' OnScroll: the step from the previous position to scrollPos is applied to the
    // bar (clamped by it), scrollPos is set to where the bar stands, and ScrollContent hears
    // the step actually taken.
    virtual void Scroll(TObject *sender, TScrollCode scrollCode, int32_t &scrollPos);
    // Content moved by (deltaX, deltaY): a positive delta scrolls back towards the start.
    virtual void ScrollContent(int32_t, int32_t) {}

    // The frame is recalculated (SetWindowPos with SWP_FRAMECHANGED) when the window exists.
    void RecalculateFrame();

    void AlignControls(TControl *control, RECT &rect) override;
    void Paint() override;
    void PaintWindow(HDC dc) override;
    void SetTargetDPI(int32_t value) override;
    void UpdateTransparency() override;
    void WndProc(TMessage &message) override;

private:
    TBorderStyle FBorders = TBorderStyle::bsSingle;
    TORBScrollBar *FHorzScrollBar = nullptr;
    TORBScrollBar *FVertScrollBar = nullptr;
    TORBSizeGrip *FSizeGrip = nullptr;
    TOwned<TORBScrollBoxStyle> FStyle;
    TORBCustomDrawEvent FOnCustomDraw;
    int32_t FHorzPrevPos = 0;
    int32_t FVertPrevPos = 0;
};

// Unit start-up describes the published style; shut-down withdraws it.
void InitializeORBUIControlsScrollBox();
void FinalizeORBUIControlsScrollBox();
