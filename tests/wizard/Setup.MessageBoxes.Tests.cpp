// The setup program's message boxes as the program shows them: under the activation context of
// setup.exe's own manifest (the common controls it binds), the buttons of the licence notice,
// the stop question and the file-in-use question stand side by side at their own size, right
// aligned on one row, as the system lays out a task dialog's buttons.
#include "ORB.UI.Dialogs.Impl.Win32.h"
#include "ORB.UI.Dialogs.Tests.Support.h"
#include "Setup.UI.Pages.h"

#include "Handles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <windows.h>

using namespace test_dialogs;

namespace {

std::wstring SetupProgram() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.resize(folder.find_last_of(L'\\') + 1);
    return folder + L"setup.exe";
}

// The activation context of setup.exe's manifest, active while the object lives.
class TSetupManifestScope {
public:
    TSetupManifestScope() {
        const std::wstring program = SetupProgram();
        ACTCTXW context{};
        context.cbSize = sizeof(context);
        context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        context.lpSource = program.c_str();
        context.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
        FContext = CreateActCtxW(&context);
        if (FContext != INVALID_HANDLE_VALUE) FActive = ActivateActCtx(FContext, &FCookie) != FALSE;
    }
    ~TSetupManifestScope() {
        if (FActive) DeactivateActCtx(0, FCookie);
        if (FContext != INVALID_HANDLE_VALUE) ReleaseActCtx(FContext);
    }
    TSetupManifestScope(const TSetupManifestScope &) = delete;
    TSetupManifestScope &operator=(const TSetupManifestScope &) = delete;
    bool Active() const { return FActive; }

private:
    HANDLE FContext = INVALID_HANDLE_VALUE;
    ULONG_PTR FCookie = 0;
    bool FActive = false;
};

RECT ClientRectOf(HWND control, HWND dialog) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

} // namespace

TEST(SetupMessageBoxes, ButtonsStandSideBySideAtTheirOwnSize) {
    TSetupManifestScope manifest;
    ASSERT_TRUE(manifest.Active()) << "setup.exe's manifest gives no activation context";
    struct TCase {
        const wchar_t *Name;
        uint32_t Flags;
        size_t Buttons;
    };
    const TCase cases[] = {
        {L"notice", MB_OK | MB_ICONWARNING, 1},
        {L"stop", MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, 2},
        {L"file-in-use", MB_ABORTRETRYIGNORE | MB_ICONWARNING, 3},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << WideToUtf8(c.Name));
        RECT client{};
        std::vector<RECT> buttons;
        int32_t ticks = 0;
        TModalScript script([&](HWND dialog) {
            TDialogSeen seen = ReadDialog(dialog);
            if (seen.Buttons.empty() || ++ticks < 4) return false; // painted by now, for the picture
            GetClientRect(dialog, &client);
            for (const TSeenButton &b : seen.Buttons) buttons.push_back(ClientRectOf(b.Wnd, dialog));
            test_controls::SavePng(test_controls::CaptureScreen(dialog), std::wstring(L"Wizard.MessageBox.") + c.Name);
            Press(dialog, seen.Buttons.front());
            return true;
        });
        obMessageBox(nullptr, L"Setup is not finished yet. Do you want to stop it?", L"QIRO Setup", c.Flags);
        ASSERT_TRUE(script.Finished());
        ASSERT_EQ(buttons.size(), c.Buttons);
        const LONG width = client.right - client.left;
        for (size_t i = 0; i < buttons.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "button " << i);
            EXPECT_EQ(buttons[i].top, buttons.front().top) << "on one row";
            EXPECT_EQ(buttons[i].right - buttons[i].left, buttons.front().right - buttons.front().left);
            EXPECT_LT(buttons[i].right - buttons[i].left, width / 3) << "at a button's own size, not the box's";
            if (i > 0) { EXPECT_GT(buttons[i].left, buttons[i - 1].right) << "side by side"; }
        }
        EXPECT_GT(buttons.back().right, client.right - width / 10) << "right-aligned";
    }
}
