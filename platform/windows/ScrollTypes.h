// ScrollTypes.h — what scroll bars and their owners exchange: the orientation, the scroll
// codes of a scroll (the WM_HSCROLL / WM_VSCROLL request codes, in their order), the scroll
// event, and the control notifications through which a control is handed a scroll request.
#pragma once

#include <cstdint>
#include <functional>
#include <windows.h>

class TObject;

enum class TScrollBarKind : uint8_t { sbHorizontal = 0, sbVertical = 1 };

enum class TScrollCode : uint8_t {
    scLineUp = 0,
    scLineDown = 1,
    scPageUp = 2,
    scPageDown = 3,
    scPosition = 4, // the thumb was let go here
    scTrack = 5,    // the thumb is being dragged
    scTop = 6,
    scBottom = 7,
    scEndScroll = 8,
};

// The owner sees a scroll before it is applied and may change the position it leads to.
using TScrollEvent = std::function<void(TObject *sender, TScrollCode scrollCode, int32_t &scrollPos)>;

// Control notifications: a window message reflected to the control it concerns. CN_HSCROLL
// and CN_VSCROLL carry the scroll code in the low word of WParam, as WM_HSCROLL does.
constexpr UINT CN_BASE = 0xBC00;
constexpr UINT CN_HSCROLL = CN_BASE + WM_HSCROLL;
constexpr UINT CN_VSCROLL = CN_BASE + WM_VSCROLL;
