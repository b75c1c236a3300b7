// ORB.UI.Controls.ProgressBar.h — the skinned progress bar: a control without a window that
// fills a share of its track between Min and Max, or, in waiting mode, runs a block along
// the track that wraps around its ends. Its height is fixed (18 pixels at 96 dpi). Main
// thread only.
#pragma once

#include "ORB.Timers.h"
#include "ORB.UI.Controls.Base.h"
#include "ORB.UI.Resources.h"

#include <cstdint>
#include <windows.h>

// One texture, three frames: the track, the fill, the track of a disabled bar.
class TORBStyleProgress : public TORBStyle {
public:
    explicit TORBStyleProgress(TPersistent *owner = nullptr) : TORBStyle(owner) {}

    TORBResourceTexture *Texture() { return GetTexture(0); }
    void SetTexture(const TORBResourceTexture *value) { TORBStyle::SetTexture(0, value); }

protected:
    ~TORBStyleProgress() override = default;
    void InitializeResources() override;
};

class TORBProgressBar : public TORBGraphicControl {
public:
    // The waiting timer (30 ms, idle) and the style; the root's default size.
    explicit TORBProgressBar(TComponent *owner);
    void AfterConstruction() override;

    // Setting any of the three does nothing while the bar is disabled. Max below Min pulls
    // Min down to it, Min above Max pushes Max up; Progress above 0 ends the waiting mode.
    float Max() const { return FMax; }
    float Min() const { return FMin; }
    float Progress() const { return FProgress; }
    void SetMax(float value) { SetValue(0, value); }
    void SetMin(float value) { SetValue(1, value); }
    void SetProgress(float value) { SetValue(2, value); }
    bool IsMaxStored() const { return FMax != 0.0f; }
    bool IsMinStored() const { return FMin != 0.0f; }
    bool IsProgressStored() const { return FProgress != 0.0f; }
    // Max - Min; 100 when both are 0.
    float Range() const;

    bool WaitingMode() const { return FWaitingMode; }
    // The timer runs exactly while the bar waits; the bar repaints at once.
    void SetWaitingMode(bool value);
    int32_t WaitPosition() const { return FWaitPosition; }
    TORBTimer *WaitTimer() const { return FWaitTimer.get(); }

    TORBStyleProgress *Style() const { return FStyle.get(); }
    void SetStyle(const TORBStyleProgress *value) { FStyle->Assign(value); }

    // The height is always 18 pixels scaled to the current DPI.
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

    // The rectangles painted with the fill frame, before clipping to the track: none, one
    // (the share of the progress, or the waiting block) or two (the block wrapping around).
    int32_t FillRects(RECT (&rects)[2]);

protected:
    ~TORBProgressBar() override = default;

    // Each tick of the waiting timer moves the block 5 pixels on, back to 0 past the width.
    virtual void WaitTick();

    void Paint() override;
    void SetTargetDPI(int32_t value) override;
    // Opaque unless the texture has pixels that are not.
    void UpdateTransparency() override;

private:
    // 0 Max, 1 Min, 2 Progress.
    void SetValue(int32_t index, float value);
    RECT BarRect();

    int32_t FWaitPosition = 0;
    float FMax = 0.0f;
    float FMin = 0.0f;
    float FProgress = 0.0f;
    TOwned<TORBStyleProgress> FStyle;
    TOwned<TORBTimer> FWaitTimer;
    bool FWaitingMode = false;
};

// Unit start-up describes the bar's published style; shut-down withdraws it.
void InitializeORBUIControlsProgressBar();
void FinalizeORBUIControlsProgressBar();
