#include "TaskDialog.h"

#include "ApiLookup.h"
#include "Handles.h"

#include <algorithm>

bool UseLatestCommonDialogs = true;

namespace {
// Custom buttons get identifiers from here on, clear of the system's IDOK..IDCONTINUE. The
// Cancel button is the exception: the dialog answers Esc and its close box only with IDCANCEL.
constexpr int kFirstButtonId = 100;

int ButtonId(const TTaskDialogButtonItem &button, size_t index) {
    return button.Cancel ? IDCANCEL : kFirstButtonId + static_cast<int>(index);
}

TTaskDialogIndirectFunc SystemLookup() {
    return obGetApi<TTaskDialogIndirectFunc>(L"comctl32.dll", "TaskDialogIndirect");
}

TTaskDialogLookup gLookup = &SystemLookup;

// Widens the window by delta pixels, its left edge kept.
void GrowWindow(HWND wnd, LONG delta) {
    RECT bounds{};
    GetWindowRect(wnd, &bounds);
    SetWindowPos(wnd, nullptr, 0, 0, bounds.right - bounds.left + delta, bounds.bottom - bounds.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The system sizes each text of the dialog to the extent its font measures. Under Wine the
// glyphs of a line can reach a few pixels past that extent, and the widest line lost the ink
// of its last character ("...its own fo", "stop it" with half a "?", "itself" without its
// full stop: a line of 286 measured pixels took 296). Each text control gets an average
// character's width and a sixteenth of its width more room to its right; where that passes
// the dialog's edge, the dialog grows by as much.
BOOL CALLBACK WidenText(HWND control, LPARAM) noexcept {
    wchar_t className[16] = {};
    GetClassNameW(control, className, 16);
    if (lstrcmpiW(className, L"Static") != 0 || GetWindowTextLengthW(control) == 0) return TRUE;
    TEXTMETRICW metrics{};
    {
        TWindowDC dc(control);
        TSelectObject font(dc.Get(), reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
        GetTextMetricsW(dc.Get(), &metrics);
    }
    RECT bounds{};
    GetWindowRect(control, &bounds);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT *>(&bounds), 2);
    RECT parent{};
    GetClientRect(GetParent(control), &parent);
    const LONG right = bounds.right + metrics.tmAveCharWidth + (bounds.right - bounds.left) / 16;
    if (right > parent.right) GrowWindow(GetParent(control), right - parent.right);
    SetWindowPos(control, nullptr, 0, 0, right - bounds.left, bounds.bottom - bounds.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

// Stands the dialog in the middle of its owner (of the work area when it has none), inside the
// work area. The system does so itself; Wine places only the first task dialog of a process,
// and every later one stood at its owner's top-left corner.
void CentreOnOwner(HWND dialog) {
    HWND owner = GetWindow(dialog, GW_OWNER);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(owner ? owner : dialog, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
    const RECT &area = monitor.rcWork;
    RECT around = area;
    if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);
    RECT box{};
    GetWindowRect(dialog, &box);
    const LONG width = box.right - box.left;
    const LONG height = box.bottom - box.top;
    const LONG x = around.left + (around.right - around.left - width) / 2;
    const LONG y = around.top + (around.bottom - around.top - height) / 2;
    SetWindowPos(dialog, nullptr, std::clamp(x, area.left, std::max(area.left, area.right - width)),
                 std::clamp(y, area.top, std::max(area.top, area.bottom - height)), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HRESULT CALLBACK DialogCallback(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR) noexcept {
    if (notification != TDN_CREATED) return S_OK;
    EnumChildWindows(dialog, &WidenText, 0);
    CentreOnOwner(dialog);
    return S_OK;
}

PCWSTR IconResource(TTaskDialogIcon icon) {
    switch (icon) {
    case TTaskDialogIcon::tdiWarning:
        return TD_WARNING_ICON;
    case TTaskDialogIcon::tdiError:
        return TD_ERROR_ICON;
    case TTaskDialogIcon::tdiInformation:
        return TD_INFORMATION_ICON;
    case TTaskDialogIcon::tdiShield:
        return TD_SHIELD_ICON;
    default:
        return nullptr;
    }
}

TASKDIALOG_COMMON_BUTTON_FLAGS CommonButtonFlags(TTaskDialogCommonButtons buttons) {
    struct TMap {
        TTaskDialogCommonButton Button;
        TASKDIALOG_COMMON_BUTTON_FLAGS Flag;
    };
    static const TMap kMap[] = {
        {TTaskDialogCommonButton::tcbOk, TDCBF_OK_BUTTON},
        {TTaskDialogCommonButton::tcbYes, TDCBF_YES_BUTTON},
        {TTaskDialogCommonButton::tcbNo, TDCBF_NO_BUTTON},
        {TTaskDialogCommonButton::tcbCancel, TDCBF_CANCEL_BUTTON},
        {TTaskDialogCommonButton::tcbRetry, TDCBF_RETRY_BUTTON},
        {TTaskDialogCommonButton::tcbClose, TDCBF_CLOSE_BUTTON},
    };
    TASKDIALOG_COMMON_BUTTON_FLAGS flags = 0;
    for (const TMap &m : kMap)
        if (buttons.Contains(m.Button)) flags |= m.Flag;
    return flags;
}
} // namespace

TTaskDialogLookup obSetTaskDialogLookup(TTaskDialogLookup lookup) {
    TTaskDialogLookup previous = gLookup;
    gLookup = lookup ? lookup : &SystemLookup;
    return previous;
}

void TTaskDialog::AddButton(const std::wstring &caption, int32_t modalResult, bool isDefault, bool isCancel) {
    FButtons.push_back({caption, modalResult, isDefault, isCancel});
}

bool TTaskDialog::Execute(HWND parentWnd) {
    FModalResult = 0;
    const TTaskDialogIndirectFunc taskDialogIndirect = gLookup();
    if (!taskDialogIndirect) return false;

    std::vector<TASKDIALOG_BUTTON> buttons;
    int defaultButton = 0;
    bool cancellable = FButtons.empty(); // common buttons only: Esc cancels, as before
    for (size_t i = 0; i < FButtons.size(); ++i) {
        const int id = ButtonId(FButtons[i], i);
        buttons.push_back({id, FButtons[i].Caption.c_str()});
        if (FButtons[i].Default) defaultButton = id;
        cancellable = cancellable || FButtons[i].Cancel;
    }
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hwndParent = parentWnd;
    // Esc and the close box answer as the Cancel button, as in a message box; without one the
    // dialog has no close box and Esc does nothing.
    config.dwFlags =
        (cancellable ? TDF_ALLOW_DIALOG_CANCELLATION : 0) | (parentWnd ? TDF_POSITION_RELATIVE_TO_WINDOW : 0);
    config.dwCommonButtons = CommonButtonFlags(FCommonButtons);
    config.pszWindowTitle = FCaption.c_str();
    config.pszMainIcon = IconResource(FMainIcon);
    config.pszContent = FText.c_str();
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.empty() ? nullptr : buttons.data();
    config.nDefaultButton = defaultButton;
    config.pfCallback = &DialogCallback;

    int pressed = 0;
    if (FAILED(taskDialogIndirect(&config, &pressed, nullptr, nullptr))) return false;
    FModalResult = pressed;
    for (size_t i = 0; i < FButtons.size(); ++i)
        if (ButtonId(FButtons[i], i) == pressed) FModalResult = FButtons[i].ModalResult;
    return true;
}
