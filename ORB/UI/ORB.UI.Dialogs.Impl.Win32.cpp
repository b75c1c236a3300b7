#include "ORB.UI.Dialogs.Impl.Win32.h"

#include "ORB.Utils.Common.h"

#include "Application.h"
#include "Boundary.h"
#include "Forms.h"

#include <exception>
#include <vector>

namespace {
using enum TORBMessageButton;

// Warning comes first: its bits hold those of Error and Confirmation.
struct TKindMask {
    uint32_t Mask;
    TORBMessageKind Kind;
    TTaskDialogIcon Icon;
};
constexpr TKindMask kKindMasks[] = {
    {MB_ICONWARNING, TORBMessageKind::mkWarning, TTaskDialogIcon::tdiWarning},
    {MB_ICONERROR, TORBMessageKind::mkError, TTaskDialogIcon::tdiError},
    {MB_ICONINFORMATION, TORBMessageKind::mkInformation, TTaskDialogIcon::tdiInformation},
    {MB_ICONQUESTION, TORBMessageKind::mkConfirmation, TTaskDialogIcon::tdiInformation},
};

// The button sets, tested in this order on the low flag bits; none matching gives OK alone.
struct TButtonSet {
    uint32_t Mask;
    std::vector<TORBMessageButton> Buttons;
};
const TButtonSet kButtonSets[] = {
    {MB_RETRYCANCEL, {mbRetry, mbCancel}},     {MB_YESNO, {mbYes, mbNo}},
    {MB_YESNOCANCEL, {mbYes, mbNo, mbCancel}}, {MB_ABORTRETRYIGNORE, {mbAbort, mbRetry, mbIgnore}},
    {MB_OKCANCEL, {mbOK, mbCancel}},
};

// The button Esc and the close box press, as in the system's message box: Cancel, or OK when
// it stands alone; none in a question without Cancel (Yes/No, Abort/Retry/Ignore), which only
// a button answers.
bool AnswersEscape(TORBMessageButton button, size_t count) {
    return button == mbCancel || (button == mbOK && count == 1);
}

// The default-button masks of the positions 1 to 4.
constexpr uint32_t kDefaultMasks[] = {0, MB_DEFBUTTON2, MB_DEFBUTTON3, MB_DEFBUTTON4};

std::vector<TORBMessageButton> ButtonsOf(uint32_t flags) {
    for (const TButtonSet &set : kButtonSets)
        if ((flags & set.Mask) == set.Mask) return set.Buttons;
    return {mbOK};
}

// The position (0-based) of the default button: from the last position (at most the fourth)
// down to the second, the first whose mask shares a bit with flags; else the first button.
size_t DefaultPosition(uint32_t flags, size_t count) {
    for (size_t position = std::min<size_t>(count, 4); position >= 2; --position)
        if (flags & kDefaultMasks[position - 1]) return position - 1;
    return 0;
}

HWND WindowOf(TCustomForm *form) { return form && form->HandleAllocated() ? form->Handle() : nullptr; }

HWND MainFormWindow() { return Application() ? WindowOf(Application()->MainForm()) : nullptr; }
} // namespace

// ---- TORBMessageTaskDialog

TORBMessageTaskDialog::TORBMessageTaskDialog(const std::wstring &text, const std::wstring &caption, uint32_t flags)
    : FKind(TORBMessageKind::mkCustom) {
    TTaskDialogIcon icon = TTaskDialogIcon::tdiNone;
    for (const TKindMask &entry : kKindMasks)
        if ((flags & entry.Mask) == entry.Mask) {
            FKind = entry.Kind;
            icon = entry.Icon;
            break;
        }
    SetMainIcon(icon);
    SetCommonButtons({});
    SetCaption(caption.empty() ? TORBDialogsStrs::Caption(FKind) : caption);
    SetText(text);
    const std::vector<TORBMessageButton> buttons = ButtonsOf(flags);
    const size_t defaultPosition = DefaultPosition(flags, buttons.size());
    for (size_t i = 0; i < buttons.size(); ++i)
        AddButton(TORBDialogsStrs::Button(buttons[i]), obMessageButtonResult(buttons[i]), i == defaultPosition,
                  AnswersEscape(buttons[i], buttons.size()));
}

// ---- obMessageBox

int32_t obMessageBox(HWND ownerWnd, const std::wstring &text, const std::wstring &caption, uint32_t flags) {
    if (!ownerWnd) ownerWnd = MainFormWindow();
    TApplication *application = Application();
    if (application) application->ModalStarted();
    int32_t result = 0;
    bool shown = false;
    // The modal level must come down again whatever the dialog does.
    TORBExceptionSlot failure;
    failure.Capture([&] {
        if (IsWin7OrLater && UseLatestCommonDialogs) {
            TORBMessageTaskDialog dialog(text, caption, flags);
            if ((shown = dialog.Execute(ownerWnd))) result = dialog.ModalResult();
        }
        if (!shown) result = MessageBoxW(ownerWnd, text.c_str(), caption.c_str(), flags);
    });
    if (application) application->ModalFinished();
    failure.Rethrow();
    return result;
}

// ---- TORBExceptionMessageDialog

std::wstring TORBExceptionMessageDialog::MessageOf(const std::exception_ptr &error) {
    std::wstring text = obExceptionMessage(error);
    std::exception_ptr current = error;
    while (current) {
        current = obNestedException(current);
        if (!current) break;
        const std::wstring message = obExceptionMessage(current);
        if (!message.empty()) text = message;
    }
    return text;
}

void TORBExceptionMessageDialog::Show(const std::exception_ptr &error) {
    HWND owner = Screen() ? WindowOf(Screen()->ActiveForm()) : nullptr;
    if (!owner) owner = MainFormWindow();
    const std::wstring title = Application() ? Application()->Title() : std::wstring();
    obMessageBox(owner, MessageOf(error), title, MB_ICONERROR);
}

void InitializeORBUIDialogsImpl() {
    if (IsWin7OrLater) SetApplicationShowException(&TORBExceptionMessageDialog::Show);
}

void FinalizeORBUIDialogsImpl() {
    if (IsWin7OrLater) SetApplicationShowException(nullptr);
}
