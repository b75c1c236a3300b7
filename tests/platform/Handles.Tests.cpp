/*
 * Tests small owners of Win32 handles. Each owner reads its own API's failure value as empty. It
 * closes what it holds when it is reset, moved from or destroyed, and the thread's last error
 * survives the close. It gives the handle away on Release and puts back a device context's
 * previous object when a selection ends. The checks look at the real kernel objects, through
 * GetHandleInformation and an exclusive file open, instead of relying on the owner's own state.
 */
#include "Handles.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
HANDLE OpenExclusive(const std::wstring &fileName) {
    // Share mode 0 makes the open exclusive, so a second open of the same file fails while this
    // handle lives; OPEN_ALWAYS creates the file if needed.
    return CreateFileW(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
}

// Whether a kernel handle still refers to an object of this process.
bool IsOpen(HANDLE handle) {
    DWORD flags = 0;
    // GetHandleInformation fails for a handle that has been closed.
    return GetHandleInformation(handle, &flags) != FALSE;
}
} // namespace

// A failed CreateFileW or FindFirstFileW gives INVALID_HANDLE_VALUE, a failed CreateEvent
// or RegOpenKeyEx null: each owner reads its own failure as "no handle".
TEST(HandleOwners, EachOwnerKnowsItsOwnNoHandle) {
    TTempFolder folder;
    const std::wstring missing = folder / L"missing\\file.txt";
    WIN32_FIND_DATAW data;
    // key starts as null so the owner sees null after a failed open.
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QIRO-no-such-key", 0, KEY_READ, &key);
    struct Case {
        const char *Name;
        bool Held;
    };
    const Case cases[] = {
        {"failed CreateFileW", static_cast<bool>(TFileHandle(
                                   CreateFileW(missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)))},
        {"failed FindFirstFileW", static_cast<bool>(TFindHandle(FindFirstFileW((folder / L"none*").c_str(), &data)))},
        {"missing registry key", static_cast<bool>(TRegistryKey(key))},
        {"missing module", static_cast<bool>(TModule(LoadLibraryW(L"qiro-no-such-library.dll")))},
        {"empty kernel handle", static_cast<bool>(TKernelHandle())},
        {"opened file", static_cast<bool>(TFileHandle(OpenExclusive(folder / L"real.txt")))},
        {"found entry", static_cast<bool>(TFindHandle(FindFirstFileW((folder / L"real*").c_str(), &data)))},
        {"created event", static_cast<bool>(TKernelHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)))},
    };
    // The first five cases are failures and the last three are real handles, so Held must be true
    // exactly from index 5 on.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].Held, i >= 5) << cases[i].Name;
}

// Closing runs while a failure is being reported: the code the failure left must survive it.
TEST(HandleOwners, ClosingKeepsTheThreadsLastErrorAndReallyCloses) {
    TTempFolder folder;
    const std::wstring name = folder / L"locked.txt";
    TFileHandle file(OpenExclusive(name));
    ASSERT_TRUE(file);
    const HANDLE raw = file.Get();
    SetLastError(ERROR_SHARING_VIOLATION);
    // Reset closes the file, and the last error set just before it must still read
    // ERROR_SHARING_VIOLATION afterwards.
    file.Reset();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(file);
    EXPECT_FALSE(IsOpen(raw));
    const TFileHandle again(OpenExclusive(name)); // the exclusive open is gone
    EXPECT_TRUE(again);

    TKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const HANDLE rawEvent = event.Get();
    {
        TKernelHandle moved(std::move(event));
        // The moved-from owner holds nothing. The handle stays open under its new owner until that
        // scope ends, and the closing destructor keeps ERROR_ACCESS_DENIED.
        EXPECT_FALSE(event);
        EXPECT_TRUE(IsOpen(rawEvent));
        SetLastError(ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(IsOpen(rawEvent));
}

TEST(HandleOwners, ReleaseHandsTheHandleOver) {
    TKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // After Release the owner is empty and no longer closes the handle, so the caller must close
    // it.
    const HANDLE raw = event.Release();
    EXPECT_FALSE(event);
    EXPECT_TRUE(IsOpen(raw));
    CloseHandle(raw);
}

TEST(DeviceContexts, SelectedObjectIsSelectedBackOnScopeExit) {
    const TWindowDC screen(nullptr);
    ASSERT_TRUE(screen);
    const HDC memory = CreateCompatibleDC(screen.Get());
    ASSERT_NE(memory, nullptr);
    const HGDIOBJ before = GetCurrentObject(memory, OBJ_BRUSH);
    {
        const TBrushHandle brush(CreateSolidBrush(RGB(1, 2, 3)));
        ASSERT_TRUE(brush);
        // brush is declared before selected, so it is destroyed last: the old brush is selected
        // back before the new one is deleted.
        const TSelectObject selected(memory, brush.Get());
        EXPECT_EQ(selected.Previous(), before);
        EXPECT_EQ(GetCurrentObject(memory, OBJ_BRUSH), brush.Get());
    }
    EXPECT_EQ(GetCurrentObject(memory, OBJ_BRUSH), before);
    DeleteDC(memory);
}
