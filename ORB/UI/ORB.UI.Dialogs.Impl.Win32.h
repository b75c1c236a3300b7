// ORB.UI.Dialogs.Impl.Win32.h — the program's one modal message box: a task dialog with the
// library's own button captions where the system has task dialogs, the system's message box
// otherwise; and the hook that shows unhandled exceptions through it. Main thread only.
#pragma once

#include "ORB.UI.Dialogs.h"

#include "TaskDialog.h"

#include <cstdint>
#include <string>
#include <windows.h>

// A task dialog built from message-box flags (MB_*): the kind and its icon from the icon
// flags, the buttons from the button flags with their captions from TORBDialogsStrs and
// their results from obMessageButtonResult, the default from the default-button flags. An
// empty caption becomes the kind's caption.
class TORBMessageTaskDialog : public TTaskDialog {
public:
    TORBMessageTaskDialog(const std::wstring &text, const std::wstring &caption, uint32_t flags);
    TORBMessageKind Kind() const { return FKind; }

private:
    TORBMessageKind FKind;
};

// Shows text modally over ownerWnd (the main form's window when null) and returns the
// pressed button's result: IDOK, IDCANCEL, IDYES, ... as MessageBoxW would. flags are MB_
// flags. On Windows 7 and later with UseLatestCommonDialogs a task dialog shows; when it
// cannot, or on older systems, MessageBoxW with the same text, caption and flags.
int32_t obMessageBox(HWND ownerWnd, const std::wstring &text, const std::wstring &caption, uint32_t flags);

// Shows an exception the application could not handle: the innermost non-empty message of its
// chain of nested exceptions, captioned with the application's title, as an error message box
// owned by the active form (else the main form).
class TORBExceptionMessageDialog {
public:
    TORBExceptionMessageDialog() = delete;
    static void Show(const std::exception_ptr &error);
    // The text shown for error.
    static std::wstring MessageOf(const std::exception_ptr &error);
};

// Unit start-up and shut-down: on Windows 7 and later the exception hook is installed as the
// application's way to show errors, and removed again.
void InitializeORBUIDialogsImpl();
void FinalizeORBUIDialogsImpl();
