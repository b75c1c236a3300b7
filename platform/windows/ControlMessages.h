// ControlMessages.h — the messages, shift states, mouse buttons and cursors that controls
// exchange. Control messages (CM_*) are sent to a control's WindowProc with Perform; they
// never leave the process and never reach a window that is not a control's.
#pragma once

#include "Set.h"

#include <cstdint>
#include <functional>
#include <windows.h>

// A window message as a window procedure of an object (a control's, a utility window's)
// receives it; the handler stores its answer in Result.
struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};
// A window procedure that is an object's method (or a hook that replaces one).
using TWndMethod = std::function<void(TMessage &message)>;

constexpr UINT CM_BASE = 0xB000;
constexpr UINT CM_ACTIVATE = CM_BASE + 0;
constexpr UINT CM_DEACTIVATE = CM_BASE + 1;
constexpr UINT CM_CANCELMODE = CM_BASE + 4;        // LParam: the control that asks the others to cancel
constexpr UINT CM_DIALOGKEY = CM_BASE + 5;         // WParam: virtual key, LParam: key data; Result 1 = handled
constexpr UINT CM_DIALOGCHAR = CM_BASE + 6;        // WParam: character, LParam: key data; Result 1 = handled
constexpr UINT CM_FOCUSCHANGED = CM_BASE + 7;      // LParam: the newly focused control (to the form and its children)
constexpr UINT CM_PARENTFONTCHANGED = CM_BASE + 8; // WParam non-zero: LParam is the font to take
constexpr UINT CM_PARENTCOLORCHANGED = CM_BASE + 9;
constexpr UINT CM_HITTEST = CM_BASE + 10;        // LParam: client point (MAKELPARAM); Result non-zero = hit
constexpr UINT CM_VISIBLECHANGED = CM_BASE + 11; // WParam: the new Visible
constexpr UINT CM_ENABLEDCHANGED = CM_BASE + 12;
constexpr UINT CM_COLORCHANGED = CM_BASE + 13;
constexpr UINT CM_FONTCHANGED = CM_BASE + 14;
constexpr UINT CM_CURSORCHANGED = CM_BASE + 15;
constexpr UINT CM_PARENTSHOWHINTCHANGED = CM_BASE + 16;
constexpr UINT CM_SHOWHINTCHANGED = CM_BASE + 17;
constexpr UINT CM_TEXTCHANGED = CM_BASE + 18;
constexpr UINT CM_MOUSEENTER = CM_BASE + 19; // LParam: the control the mouse entered
constexpr UINT CM_MOUSELEAVE = CM_BASE + 20;
constexpr UINT CM_ENTER = CM_BASE + 21; // the control became the form's active control
constexpr UINT CM_EXIT = CM_BASE + 22;
constexpr UINT CM_SHOWINGCHANGED = CM_BASE + 23;
constexpr UINT CM_RELEASE = CM_BASE + 24; // posted by Release: the form frees itself
constexpr UINT CM_RECREATEWND = CM_BASE + 25;
constexpr UINT CM_HINTSHOW = CM_BASE + 26;       // LParam: THintInfo*; Result non-zero = no hint
constexpr UINT CM_CHILDKEY = CM_BASE + 27;       // WParam: virtual key, LParam: the control; Result 1 = handled
constexpr UINT CM_WANTSPECIALKEY = CM_BASE + 28; // WParam: virtual key; Result 1 = the control takes it itself
constexpr UINT CM_MOUSEWHEEL = CM_BASE + 29;     // WParam: key flags | delta << 16, LParam: screen point
constexpr UINT CM_PARENTBIDIMODECHANGED = CM_BASE + 30;
constexpr UINT CM_INVOKEHELP = CM_BASE + 31;
constexpr UINT CM_BIDIMODECHANGED = CM_BASE + 32;

enum class TShiftStateItem : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem>;

enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// The shift state from the key flags of a mouse message (MK_*), with Alt from the keyboard.
TShiftState KeysToShiftState(WPARAM keys);
// The shift state from the key data of a keyboard message (Alt from bit 29), Shift and Ctrl
// from the keyboard.
TShiftState KeyDataToShiftState(LPARAM keyData);

// Cursors: the screen's cursor table maps these to cursor handles.
using TCursor = int16_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12; // the arrow unless the screen's cursor table holds another
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;
