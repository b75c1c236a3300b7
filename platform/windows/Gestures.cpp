// Gestures.cpp — the gesture configuration a control asks for and the translation of the
// system's gesture information.
#include "Gestures.h"

namespace {

// One row per interactive gesture: the enum value, the system's gesture ID and the GC_ flag that a
// GESTURECONFIG wants or blocks for it.
struct TGestureKind {
    TInteractiveGesture Gesture;
    DWORD ID;
    DWORD Want; // the flag that turns the gesture on
};
constexpr TGestureKind kKinds[] = {
    {TInteractiveGesture::igZoom, GID_ZOOM, GC_ZOOM},
    {TInteractiveGesture::igPan, GID_PAN, GC_PAN},
    {TInteractiveGesture::igRotate, GID_ROTATE, GC_ROTATE},
    {TInteractiveGesture::igTwoFingerTap, GID_TWOFINGERTAP, GC_TWOFINGERTAP},
    {TInteractiveGesture::igPressAndTap, GID_PRESSANDTAP, GC_PRESSANDTAP},
};

struct TPanOption {
    TInteractiveGestureOption Option;
    DWORD Flag;
};
// Each pan option goes into the pan entry's dwWant when it is chosen, and into its dwBlock
// otherwise.
constexpr TPanOption kPanOptions[] = {
    {TInteractiveGestureOption::igoPanSingleFingerHorizontal, GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY},
    {TInteractiveGestureOption::igoPanSingleFingerVertical, GC_PAN_WITH_SINGLE_FINGER_VERTICALLY},
    {TInteractiveGestureOption::igoPanInertia, GC_PAN_WITH_INERTIA},
    {TInteractiveGestureOption::igoPanGutter, GC_PAN_WITH_GUTTER},
};

// With a null wnd the screen coordinates are returned unchanged.
POINT ClientPoint(HWND wnd, POINTS screen) {
    POINT p{screen.x, screen.y};
    if (wnd) ScreenToClient(wnd, &p);
    return p;
}

} // namespace

std::vector<GESTURECONFIG> TTouchManager::GestureConfigs() const {
    std::vector<GESTURECONFIG> configs;
    for (const TGestureKind &kind : kKinds) {
        // Starts blocked; for example, with only igPan and igoPanInertia chosen, pan wants GC_PAN
        // plus inertia and blocks the other three pan flags, while zoom blocks GC_ZOOM.
        GESTURECONFIG config{kind.ID, 0, kind.Want};
        if (FGestures.Contains(kind.Gesture)) {
            config.dwWant = kind.Want;
            config.dwBlock = 0;
            if (kind.ID == GID_PAN)
                for (const TPanOption &option : kPanOptions)
                    (FOptions.Contains(option.Option) ? config.dwWant : config.dwBlock) |= option.Flag;
        }
        configs.push_back(config);
    }
    return configs;
}

TGestureEventInfo obGestureEventInfo(HWND wnd, const GESTUREINFO &gesture) {
    TGestureEventInfo info;
    // Raised by 256 to match the igi constants, so GID_PAN becomes igiPan.
    info.GestureID = 256 + static_cast<int32_t>(gesture.dwID);
    info.Location = ClientPoint(wnd, gesture.ptsLocation);
    if (gesture.dwFlags & GF_BEGIN) info.Flags.Include(TInteractiveGestureFlag::gfBegin);
    if (gesture.dwFlags & GF_INERTIA) info.Flags.Include(TInteractiveGestureFlag::gfInertia);
    if (gesture.dwFlags & GF_END) info.Flags.Include(TInteractiveGestureFlag::gfEnd);
    const ULONGLONG arguments = gesture.ullArguments;
    switch (gesture.dwID) {
    case GID_ZOOM:
    case GID_TWOFINGERTAP:
        // The low 32 bits of the arguments hold the distance.
        info.Distance = static_cast<int32_t>(arguments & 0xFFFFFFFF);
        break;
    case GID_ROTATE:
        info.Angle = GID_ROTATE_ANGLE_FROM_ARGUMENT(static_cast<DWORD>(arguments));
        break;
    case GID_PRESSANDTAP: {
        const auto delta = static_cast<DWORD>(arguments);
        // The SHORT casts keep the sign of each offset: a low word of 0xFFF6 gives x = -10.
        info.TapLocation = POINT{static_cast<SHORT>(LOWORD(delta)), static_cast<SHORT>(HIWORD(delta))};
        break;
    }
    case GID_PAN:
        if (gesture.dwFlags & GF_INERTIA) {
            // Only inertia pan messages carry a vector, in the high 32 bits, with signed x in the
            // low word and signed y in the high word.
            const auto vector = static_cast<DWORD>(arguments >> 32);
            info.InertiaVector = POINT{static_cast<SHORT>(LOWORD(vector)), static_cast<SHORT>(HIWORD(vector))};
        }
        break;
    default:
        break;
    }
    return info;
}

bool obReadGestureInfo(HWND wnd, HGESTUREINFO handle, TGestureEventInfo &info) {
    GESTUREINFO gesture{};
    gesture.cbSize = sizeof(gesture);
    // cbSize must be set before GetGestureInfo; a null handle or a failed read returns false and
    // leaves info untouched.
    if (!handle || !GetGestureInfo(handle, &gesture)) return false;
    info = obGestureEventInfo(wnd, gesture);
    return true;
}
