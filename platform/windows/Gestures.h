// Gestures.h — touch gestures as controls see them: the interactive gestures a control wants
// (its Touch settings), the configuration it asks Windows for when a touch begins, and one
// gesture message turned into event information.
#pragma once

#include "Set.h"

#include <cstdint>
#include <vector>
#include <windows.h>

enum class TInteractiveGesture : uint8_t { igZoom, igPan, igRotate, igTwoFingerTap, igPressAndTap };
using TInteractiveGestures = TSet<TInteractiveGesture>;

enum class TInteractiveGestureOption : uint8_t {
    igoPanSingleFingerHorizontal,
    igoPanSingleFingerVertical,
    igoPanInertia,
    igoPanGutter,
    igoParentPassthrough,
};
using TInteractiveGestureOptions = TSet<TInteractiveGestureOption>;

enum class TInteractiveGestureFlag : uint8_t { gfBegin, gfInertia, gfEnd };
using TInteractiveGestureFlags = TSet<TInteractiveGestureFlag>;

// The identifiers of the interactive gestures: the system's GID_ values above 256.
constexpr int32_t igiZoom = 256 + GID_ZOOM;
constexpr int32_t igiPan = 256 + GID_PAN;
constexpr int32_t igiRotate = 256 + GID_ROTATE;
constexpr int32_t igiTwoFingerTap = 256 + GID_TWOFINGERTAP;
constexpr int32_t igiPressAndTap = 256 + GID_PRESSANDTAP;

struct TGestureEventInfo {
    int32_t GestureID = 0;
    POINT Location{}; // in the control's client coordinates
    TInteractiveGestureFlags Flags;
    int32_t Distance = 0;  // zoom, two-finger tap: between the two touch points
    double Angle = 0;      // rotate: radians
    POINT TapLocation{};   // press and tap: the tap, relative to Location
    POINT InertiaVector{}; // pan with inertia: the direction of the inertia
};

// What a control wants of touch input.
class TTouchManager {
public:
    TInteractiveGestures InteractiveGestures() const { return FGestures; }
    void SetInteractiveGestures(TInteractiveGestures value) { FGestures = value; }
    TInteractiveGestureOptions InteractiveGestureOptions() const { return FOptions; }
    void SetInteractiveGestureOptions(TInteractiveGestureOptions value) { FOptions = value; }

    // The configuration for SetGestureConfig: one entry per interactive gesture, wanted or
    // blocked; a wanted pan wants the chosen pan options and blocks the others.
    std::vector<GESTURECONFIG> GestureConfigs() const;

private:
    TInteractiveGestures FGestures;
    TInteractiveGestureOptions FOptions;
};

// The event information of a WM_GESTURE's handle, the location in wnd's client coordinates;
// false when Windows gives none for it.
bool obReadGestureInfo(HWND wnd, HGESTUREINFO handle, TGestureEventInfo &info);
// The event information of a gesture as Windows describes it.
TGestureEventInfo obGestureEventInfo(HWND wnd, const GESTUREINFO &gesture);
