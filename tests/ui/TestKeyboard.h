// TestKeyboard.h — keys through the system's input queue, as a user's keyboard sends them:
// they reach whichever window has the focus, with the key state and WM_CHAR the system makes.
#pragma once

#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <windows.h>

namespace test_keys {

inline void SendKey(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof(input));
}

// Presses the keys in order and releases them in reverse (a chord such as Ctrl+V).
inline void Chord(std::initializer_list<WORD> keys) {
    for (WORD key : keys) SendKey(key, false);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) SendKey(*it, true);
    ProcessMessagesFor(30);
}

// Types text as the keyboard would: each character from its key (with Shift where the layout
// needs it); "\r" is Enter, "\x1b" Escape, "\b" Backspace.
inline void Type(const std::wstring &text) {
    for (wchar_t ch : text) {
        if (ch == L'\r') {
            Chord({VK_RETURN});
            continue;
        }
        if (ch == 0x1B) {
            Chord({VK_ESCAPE});
            continue;
        }
        if (ch == L'\b') {
            Chord({VK_BACK});
            continue;
        }
        const SHORT scan = VkKeyScanW(ch);
        ASSERT_NE(scan, -1) << "no key for the character";
        const WORD vk = LOBYTE(scan);
        if (HIBYTE(scan) & 1)
            Chord({VK_SHIFT, vk});
        else
            Chord({vk});
    }
}

// A key posted to the window that has the focus, with Shift, Ctrl or Alt (modifier, 0 for none)
// held, then the loop runs: the program's own translation (the parents' keys, the form's
// dialog keys) sees it as it sees a typed key, whether or not the window is in front. The key
// and the modifier are down in the thread's key state meanwhile, as the keyboard has them.
inline void PressKey(WPARAM vk, BYTE modifier = 0) {
    BYTE keys[256];
    GetKeyboardState(keys);
    BYTE held[256];
    std::copy(std::begin(keys), std::end(keys), std::begin(held));
    held[vk & 0xFF] = 0x80;
    if (modifier) held[modifier] = 0x80;
    SetKeyboardState(held);
    PostMessageW(GetFocus(), modifier == VK_MENU ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, modifier == VK_MENU ? 1 << 29 : 1);
    ProcessMessagesFor(30);
    SetKeyboardState(keys);
}

} // namespace test_keys
