// A message-only window of a class of this process, destroyed with the object. Wine makes
// no other kind of window without a display; this one it makes anywhere, and it still has
// a position, a placement and a client area.
#pragma once

#include <windows.h>

class THiddenWindow {
public:
    THiddenWindow(int x, int y, int width, int height) {
        static const ATOM windowClass = Register();
        FHandle = CreateWindowExW(0, MAKEINTATOM(windowClass), L"", WS_POPUP, x, y, width, height, HWND_MESSAGE,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~THiddenWindow() {
        if (FHandle) DestroyWindow(FHandle);
    }
    THiddenWindow(const THiddenWindow &) = delete;
    THiddenWindow &operator=(const THiddenWindow &) = delete;

    HWND Handle() const { return FHandle; }

private:
    static ATOM Register() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"ORBHiddenTestWindow";
        return RegisterClassW(&windowClass);
    }

    HWND FHandle = nullptr;
};
