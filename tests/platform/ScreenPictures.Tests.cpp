// The picture tests' view of the screen (test_controls::CaptureScreen): it shows what this
// program's windows drew, even where a window of another program stands in front of them, as one
// of an end-to-end run on the same display may.
#include "ControlTestSupport.h"

#include "Handles.h"

#include <gtest/gtest.h>

#include <string>

using namespace test_controls;

namespace {
// A visible top-level window of the process; nullptr when it has none.
struct TWindowSearch {
    DWORD Process;
    HWND Found;
};
BOOL CALLBACK VisitWindowOf(HWND wnd, LPARAM param) {
    auto *search = reinterpret_cast<TWindowSearch *>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(wnd, &process);
    if (process != search->Process || !IsWindowVisible(wnd)) return TRUE;
    search->Found = wnd;
    return FALSE;
}

// Another program with a window of its own (the system's text editor), ended with the object.
class TOtherProgram {
public:
    TOtherProgram() {
        wchar_t folder[MAX_PATH] = {};
        GetWindowsDirectoryW(folder, MAX_PATH);
        std::wstring commandLine = std::wstring(L"\"") + folder + L"\\notepad.exe\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            return;
        FProcess.Reset(info.hProcess);
        FThread.Reset(info.hThread);
        FProcessId = info.dwProcessId;
    }
    ~TOtherProgram() {
        if (!FProcess) return;
        TerminateProcess(FProcess.Get(), 0);
        WaitForSingleObject(FProcess.Get(), 10000);
    }
    TOtherProgram(const TOtherProgram &) = delete;
    TOtherProgram &operator=(const TOtherProgram &) = delete;

    // Waits up to a minute for its window.
    HWND Window() const {
        TWindowSearch search{FProcessId, nullptr};
        for (int waited = 0; FProcess && waited < 60000 && !search.Found; waited += 100) {
            ProcessMessagesFor(100);
            EnumWindows(&VisitWindowOf, reinterpret_cast<LPARAM>(&search));
        }
        return search.Found;
    }

private:
    TKernelHandle FProcess, FThread;
    DWORD FProcessId = 0;
};

bool AllOf(const test_controls::TPicture &picture, COLORREF colour) {
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x)
            if (picture.At(x, y) != colour) return false;
    return true;
}
} // namespace

TEST(ScreenPictures, AWindowOfAnotherProgramInFrontChangesNoPictureOfOurs) {
    auto form = MakeForm(300, 200);
    auto *panel = MakeChild<TColorPanel>(form.get(), RECT{0, 0, 300, 200});
    panel->SetAlign(TAlign::alClient);
    panel->SetColor(clRed);
    form->Show();
    ProcessMessagesFor(150);
    RECT area{};
    GetWindowRect(panel->Handle(), &area);
    ASSERT_TRUE(AllOf(CaptureScreen(area), RGB(255, 0, 0))) << "the panel was not drawn";

    TOtherProgram other;
    HWND front = other.Window();
    ASSERT_NE(front, nullptr) << "the other program showed no window";
    SetWindowPos(front, HWND_TOPMOST, area.left - 20, area.top - 20, 400, 300, SWP_SHOWWINDOW);
    // Waits until the display shows the other window over the panel.
    bool covered = false;
    for (int waited = 0; waited < 20000 && !covered; waited += 100) {
        ProcessMessagesFor(100);
        covered = !AllOf(PictureOf(area.right - area.left, area.bottom - area.top,
                                   [&area](HDC dc) { detail::CopyDisplay(dc, area); }),
                         RGB(255, 0, 0));
    }
    ASSERT_TRUE(covered) << "the other window never stood in front of the panel";
    EXPECT_TRUE(AllOf(CaptureScreen(area), RGB(255, 0, 0))) << "the picture shows the other program's window";
    EXPECT_TRUE(AllOf(CaptureScreen(panel->Handle()), RGB(255, 0, 0)));
}
