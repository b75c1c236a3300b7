// TaskDialog.h — the system's task dialog (Windows Vista and later, common controls 6) as an
// object: caption, text, main icon, the common buttons and custom buttons that each carry
// the modal result they give. The system function is looked up when the dialog runs, so a
// system without it (or a process bound to the older common controls) reports failure and
// the caller can fall back to a message box. Main thread only.
#pragma once

#include "Set.h"

#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

#include <commctrl.h>

// Whether the program wants the newest common dialogs (task dialogs) where the system has them.
extern bool UseLatestCommonDialogs;

enum class TTaskDialogIcon : uint8_t { tdiNone, tdiWarning, tdiError, tdiInformation, tdiShield };
enum class TTaskDialogCommonButton : uint8_t { tcbOk, tcbYes, tcbNo, tcbCancel, tcbRetry, tcbClose };
using TTaskDialogCommonButtons = TSet<TTaskDialogCommonButton>;

struct TTaskDialogButtonItem {
    std::wstring Caption;
    int32_t ModalResult = 0;
    bool Default = false;
    // Esc and the close box press it. A dialog whose custom buttons have none of these can
    // only be answered by a button, as a message box without a Cancel button.
    bool Cancel = false;
};

class TTaskDialog {
public:
    TTaskDialog() = default;
    virtual ~TTaskDialog() = default;
    TTaskDialog(const TTaskDialog &) = delete;
    TTaskDialog &operator=(const TTaskDialog &) = delete;

    const std::wstring &Caption() const { return FCaption; }
    void SetCaption(const std::wstring &value) { FCaption = value; }
    const std::wstring &Text() const { return FText; }
    void SetText(const std::wstring &value) { FText = value; }
    TTaskDialogIcon MainIcon() const { return FMainIcon; }
    void SetMainIcon(TTaskDialogIcon value) { FMainIcon = value; }
    // OK alone unless changed.
    TTaskDialogCommonButtons CommonButtons() const { return FCommonButtons; }
    void SetCommonButtons(TTaskDialogCommonButtons value) { FCommonButtons = value; }
    const std::vector<TTaskDialogButtonItem> &Buttons() const { return FButtons; }
    void AddButton(const std::wstring &caption, int32_t modalResult, bool isDefault = false, bool isCancel = false);

    // Shows the dialog modally over parentWnd. True when it was shown; ModalResult is then
    // the pressed custom button's result (Esc and the close box press the Cancel one), or
    // the system's identifier of a common button (IDCANCEL when a dialog with common buttons
    // only was cancelled). False when the system has no task dialogs or could not show this
    // one; ModalResult is then 0.
    bool Execute(HWND parentWnd);
    int32_t ModalResult() const { return FModalResult; }

private:
    std::wstring FCaption;
    std::wstring FText;
    TTaskDialogIcon FMainIcon = TTaskDialogIcon::tdiNone;
    TTaskDialogCommonButtons FCommonButtons{TTaskDialogCommonButton::tcbOk};
    std::vector<TTaskDialogButtonItem> FButtons;
    int32_t FModalResult = 0;
};

// Where Execute finds the system function: the common controls loaded by the process (the
// version its manifest or the active activation context binds), else the system folder's.
// Tests give another finder to reach a system without task dialogs or one that fails to show
// them; nullptr restores the system's. Returns the previous finder.
using TTaskDialogIndirectFunc = decltype(&TaskDialogIndirect);
using TTaskDialogLookup = TTaskDialogIndirectFunc (*)();
TTaskDialogLookup obSetTaskDialogLookup(TTaskDialogLookup lookup);
