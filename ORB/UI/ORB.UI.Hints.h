// ORB.UI.Hints.h — the skinned hint window and the hint controller.
//
//   TORBStyleHint        the hint's colours (border, a vertical gradient, text) and its corner
//                        radius: rounded corners before Windows 8, a plain rectangle after.
//   TORBHintWindow       the window every hint of the user interface shows in: formatted text
//                        (the text layout's tags), painted from its style, at the DPI of the
//                        monitor it shows on, kept inside that monitor; the pointer passes
//                        through it and a wheel turn over it hides it.
//   TORBHintController   shows the hints of controls that manage their hints themselves: once
//                        the pointer has rested on the same owner with the same data for the
//                        data's delay, the hint shows at the pointer or against an area, and
//                        goes after the application's hide pause, on the next move, or when the
//                        owner's form stops being active.
//
// Main thread only.
#pragma once

#include "ORB.Graphics.TextLayout.h"
#include "ORB.Timers.h"
#include "ORB.UI.Resources.h"

#include "HintWindow.h"

#include <cstdint>
#include <memory>
#include <string>
#include <windows.h>

class TORBStyleHint : public TORBStyle {
public:
    explicit TORBStyleHint(TPersistent *owner);
    // The radius follows the system: 0 from Windows 8 on, 3 before.
    void AfterConstruction() override;

    TORBResourceColor *ColorBorder() { return GetColor(kBorder); }
    TORBResourceColor *ColorContent1() { return GetColor(kContent1); }
    TORBResourceColor *ColorContent2() { return GetColor(kContent2); }
    TORBResourceColor *ColorText() { return GetColor(kText); }
    void SetColorBorder(const TORBResourceColor *value) { SetColor(kBorder, value); }
    void SetColorContent1(const TORBResourceColor *value) { SetColor(kContent1, value); }
    void SetColorContent2(const TORBResourceColor *value) { SetColor(kContent2, value); }
    void SetColorText(const TORBResourceColor *value) { SetColor(kText, value); }

    int32_t Radius() const { return FRadius; }
    void SetRadius(int32_t value) { FRadius = value; }

    // A vertical gradient from ColorContent1 (top) to ColorContent2 over r, outlined in
    // ColorBorder: with rounded corners when Radius > 0, else a one-pixel frame.
    void Draw(TCanvas *canvas, const RECT &r);
    // The window region that cuts the rounded corners; none (empty owner) when Radius < 1.
    TRegionHandle CreateRegion(const RECT &r) const;

protected:
    ~TORBStyleHint() override = default;
    void InitializeResources() override;

private:
    static constexpr int32_t kBorder = 0;
    static constexpr int32_t kContent1 = 1;
    static constexpr int32_t kContent2 = 2;
    static constexpr int32_t kText = 3;
    int32_t FRadius = 0;
};

class TORBHintWindow : public THintWindow {
public:
    explicit TORBHintWindow(TComponent *owner);
    // Takes the screen's DPI, then the screen's hint font.
    void AfterConstruction() override;

    TORBStyleHint *Style() const { return FStyle.get(); }
    void SetStyle(const TORBStyleHint *value) { FStyle->Assign(value); }
    TORBTextLayout *TextLayout() const { return FTextLayout.get(); }

    // Rescales the window to value (a DPI change), with its layout and style.
    virtual void SetTargetDPI(int32_t value);
    // Parses the hint's formatting tags into the layout.
    virtual void SetHintText(const std::wstring &hint, void *data);

    void ActivateHint(const RECT &rect, const std::wstring &hint) override;
    // Shows the hint at rect, re-measured at the DPI of the monitor at rect's top-left when
    // that differs, moved (never resized) inside that monitor's bounds. Nothing when the same
    // text already shows.
    void ActivateHintData(const RECT &rect, const std::wstring &hint, void *data) override;
    RECT CalcHintRect(int32_t maxWidth, const std::wstring &hint, void *data) override;

    // The hint with its top-left corner at p (screen).
    void ShowHintAt(const std::wstring &hint, POINT p);
    // The hint placed against area (screen), so that its text lines up with the area's text:
    // alignHorz 0 text starts together, 1 centred, 2 right edges together; alignVert 0 above,
    // 1 centred on, 2 below the area, any other value text tops together.
    void ShowFloatHint(const std::wstring &hint, const RECT &area, uint8_t alignHorz, uint8_t alignVert);

protected:
    ~TORBHintWindow() override;
    void CreateParams(TCreateParams &params) override;
    void WndProc(TMessage &message) override;
    void Paint() override;
    void NCPaint(HDC dc) override;

private:
    // The canvas takes the window's font at the window's DPI.
    void TakeWindowFont();
    int32_t Scale(int32_t value) const { return MulDiv(value, CurrentPPI(), 96); }

    TOwned<TORBTextLayout> FTextLayout;
    TOwned<TORBStyleHint> FStyle;
};

// The data a control hands to the controller for one hint.
struct TORBHintData {
    uint8_t AlignHorz = 0;
    uint8_t AlignVert = 1;
    int32_t Delay = 0;   // milliseconds the pointer must rest
    RECT ScreenBounds{}; // the area the hint belongs to; empty: the hint shows at the pointer
    std::wstring Text;   // formatting tags allowed

    // Centred vertically, the application's hint pause, no area, no text.
    void Reset();
    bool Equals(const TORBHintData &other) const;
};

// Whether a hint may be centred over its area: from Vista on, not under Wine, and on
// Windows 7 only while desktop composition is on.
bool obCenteredAreaHintsAvailable();

class TORBHintController : public TObject {
public:
    TORBHintController();
    // Cancels the hint, then frees the timers.
    void BeforeDestruction() override;

    // Called by the user on every pointer move (p on the screen): a new owner, new data or a
    // new point cancels the hint and waits the data's delay again.
    void Update(TObject *hintOwner, POINT p, const TORBHintData &hintData);
    // Hides the hint and forgets its owner.
    void Cancel();
    // Stops waiting and frees the hint window and the tracking timer.
    void Hide();

    virtual bool CanShowHint(TObject *hintOwner, const TORBHintData &hintData);
    virtual TOwned<TORBHintWindow> CreateHintWindow();
    // The control whose form decides whether hints may show; none here.
    virtual TWinControl *GetOwnerControl() { return nullptr; }

    TORBTimer *TrackingTimer() const { return FTrackingTimer.get(); }
    const TORBHintData &HintData() const { return FHintData; }
    TObject *HintOwner() const { return FHintOwner; }
    POINT HintPoint() const { return FHintPoint; }
    TORBHintWindow *HintWindow() const { return FHintWindowAlive.expired() ? nullptr : FHintWindow.get(); }
    uint8_t State() const { return FState; } // 0 waiting, 1 shown
    TORBTimer *Timer() const { return FTimer.get(); }

protected:
    ~TORBHintController() override = default;
    // The show timer's step: waiting → shown, shown → hidden.
    void TimerStep();
    // The tracking timer's step: hides the hint once its window went or its form deactivated.
    void TrackingStep();

private:
    // The owner control's form is active or stands in a foreign parent window; true when
    // there is no owner control.
    bool OwnerFormAllowsHint(bool required);
    void ForgetFreedWindow();

    TOwned<TORBTimer> FTrackingTimer;
    TORBHintData FHintData;
    TObject *FHintOwner = nullptr;
    POINT FHintPoint{};
    TOwned<TORBHintWindow> FHintWindow;
    std::weak_ptr<void> FHintWindowAlive;
    uint8_t FState = 0;
    TOwned<TORBTimer> FTimer;
};

// Unit start-up makes TORBHintWindow known to the platform's hint machinery; shut-down forgets it.
void InitializeORBUIHints();
void FinalizeORBUIHints();
