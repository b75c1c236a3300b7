// TestMouse.h — the mouse through the system's input queue, as a user's mouse moves and
// clicks: the messages reach whichever window is under the pointer or holds the capture.
#pragma once

#include "MessageLoop.h"

#include <windows.h>

namespace test_mouse {

// One input event at a screen point (the pointer moves there first).
inline void Send(DWORD flags, POINT at) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    SendInput(1, &input, sizeof input);
    ProcessMessagesFor(30);
}

inline void MoveTo(POINT at) { Send(0, at); }

// Moves in steps from the pointer's place to at, so that every control on the way sees it.
inline void Glide(POINT from, POINT at, int steps = 8) {
    for (int i = 1; i <= steps; ++i)
        MoveTo(POINT{from.x + (at.x - from.x) * i / steps, from.y + (at.y - from.y) * i / steps});
}

inline void LeftDown(POINT at) { Send(MOUSEEVENTF_LEFTDOWN, at); }
inline void LeftUp(POINT at) { Send(MOUSEEVENTF_LEFTUP, at); }
inline void RightClick(POINT at) {
    Send(MOUSEEVENTF_RIGHTDOWN, at);
    Send(MOUSEEVENTF_RIGHTUP, at);
}

} // namespace test_mouse
