// ORB.UI.Controls.CompoundControl.TestSupport.h — what the compound control tests share.
#pragma once

#include <windows.h>

namespace test_compound {

// Holds the keyboard state's left button down (the track repeat reads it) while it lives.
class TLeftButtonHeld {
public:
    TLeftButtonHeld() { Set(true); }
    ~TLeftButtonHeld() { Set(false); }
    TLeftButtonHeld(const TLeftButtonHeld &) = delete;
    TLeftButtonHeld &operator=(const TLeftButtonHeld &) = delete;
    static void Set(bool down) {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_LBUTTON] = down ? 0x80 : 0;
        SetKeyboardState(keys);
    }
};

} // namespace test_compound
