// Handles.h — owners of Windows handles: each closes its handle the way its kind asks and
// knows its own "no handle" (null, or INVALID_HANDLE_VALUE for files and find handles), so
// `if (!owner)` is the one test of a failed open. Closing never raises and keeps the
// thread's last error, so an owner that goes while a failure is being reported does not
// change the error code read afterwards. Owners move, never copy.
#pragma once

#include <objbase.h>
#include <shtypes.h>
#include <utility>
#include <windows.h>

#include <commctrl.h>
#include <wincrypt.h>

// An owner of one handle. TTraits gives THandle, Invalid() and Close(handle).
template <typename TTraits> class THandleOwner {
public:
    using THandle = typename TTraits::THandle;

    THandleOwner() noexcept = default;
    explicit THandleOwner(THandle handle) noexcept : FHandle(handle) {}
    THandleOwner(THandleOwner &&other) noexcept : FHandle(other.Release()) {}
    THandleOwner &operator=(THandleOwner &&other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~THandleOwner() { Reset(); }

    explicit operator bool() const noexcept { return FHandle != TTraits::Invalid(); }
    THandle Get() const noexcept { return FHandle; }
    // Closes the handle held (keeping the thread's last error) and holds handle instead.
    void Reset(THandle handle = TTraits::Invalid()) noexcept {
        const THandle old = std::exchange(FHandle, handle);
        if (old == TTraits::Invalid()) return;
        const DWORD lastError = GetLastError();
        TTraits::Close(old);
        SetLastError(lastError);
    }
    // Hands the handle over to the caller, who closes it.
    [[nodiscard]] THandle Release() noexcept { return std::exchange(FHandle, TTraits::Invalid()); }

private:
    THandle FHandle = TTraits::Invalid();
};

// Traits for the handles whose invalid value is null; TClose is a function object type.
template <typename H, typename TClose> struct TNullHandleTraits {
    using THandle = H;
    static constexpr THandle Invalid() noexcept { return nullptr; }
    static void Close(THandle handle) noexcept { TClose{}(handle); }
};

struct TCloseKernelHandle {
    void operator()(HANDLE h) const noexcept { CloseHandle(h); }
};
struct TCloseRegistryKey {
    void operator()(HKEY h) const noexcept { RegCloseKey(h); }
};
struct TFreeModule {
    void operator()(HMODULE h) const noexcept { FreeLibrary(h); }
};
struct TDestroyIcon {
    void operator()(HICON h) const noexcept { DestroyIcon(h); }
};
struct TDeleteGdiObject {
    void operator()(HGDIOBJ h) const noexcept { DeleteObject(h); }
};
struct TDeleteDC {
    void operator()(HDC h) const noexcept { DeleteDC(h); }
};
struct TDestroyImageList {
    void operator()(HIMAGELIST h) const noexcept { ImageList_Destroy(h); }
};
struct TDestroyMenu {
    void operator()(HMENU h) const noexcept { DestroyMenu(h); }
};
struct TFreeTaskMemory {
    void operator()(void *p) const noexcept { CoTaskMemFree(p); }
};

struct TFileHandleTraits {
    using THandle = HANDLE;
    static THandle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(THandle handle) noexcept { CloseHandle(handle); }
};

// CryptoAPI handles are numbers, 0 when missing.
struct TCryptProviderTraits {
    using THandle = HCRYPTPROV;
    static constexpr THandle Invalid() noexcept { return 0; }
    static void Close(THandle handle) noexcept { CryptReleaseContext(handle, 0); }
};
struct TCryptHashTraits {
    using THandle = HCRYPTHASH;
    static constexpr THandle Invalid() noexcept { return 0; }
    static void Close(THandle handle) noexcept { CryptDestroyHash(handle); }
};

struct TFindHandleTraits {
    using THandle = HANDLE;
    static THandle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(THandle handle) noexcept { FindClose(handle); }
};

// Kernel objects: threads, processes, events, mutexes, file mappings (null when missing).
using TKernelHandle = THandleOwner<TNullHandleTraits<HANDLE, TCloseKernelHandle>>;
// CreateFileW's results (INVALID_HANDLE_VALUE when the open failed).
using TFileHandle = THandleOwner<TFileHandleTraits>;
// FindFirstFileW's results.
using TFindHandle = THandleOwner<TFindHandleTraits>;
using TRegistryKey = THandleOwner<TNullHandleTraits<HKEY, TCloseRegistryKey>>;
// A module loaded with LoadLibrary (FreeLibrary on scope exit).
using TModule = THandleOwner<TNullHandleTraits<HMODULE, TFreeModule>>;
using TIconHandle = THandleOwner<TNullHandleTraits<HICON, TDestroyIcon>>;
// A comctl32 image list (ImageList_Destroy on scope exit).
using TImageListHandle = THandleOwner<TNullHandleTraits<HIMAGELIST, TDestroyImageList>>;
// A menu made by the program and not attached to a window (DestroyMenu on scope exit).
using TMenuHandle = THandleOwner<TNullHandleTraits<HMENU, TDestroyMenu>>;

// A CryptoAPI provider context and a hash object made in one.
using TCryptProvider = THandleOwner<TCryptProviderTraits>;
using TCryptHash = THandleOwner<TCryptHashTraits>;

// GDI objects made by the program: bitmaps, brushes, pens, fonts, regions.
template <typename H> using TGdiObject = THandleOwner<TNullHandleTraits<H, TDeleteGdiObject>>;
using TBitmapHandle = TGdiObject<HBITMAP>;
using TBrushHandle = TGdiObject<HBRUSH>;
using TPenHandle = TGdiObject<HPEN>;
using TFontHandle = TGdiObject<HFONT>;
using TRegionHandle = TGdiObject<HRGN>;
// A device context made by the program (CreateCompatibleDC): DeleteDC on scope exit.
using TMemoryDC = THandleOwner<TNullHandleTraits<HDC, TDeleteDC>>;

// Memory the shell or COM hands out (CoTaskMemFree on scope exit).
template <typename T> using TTaskMemory = THandleOwner<TNullHandleTraits<T *, TFreeTaskMemory>>;
// An item identifier list from the shell.
using TPidl = TTaskMemory<ITEMIDLIST>;

// A window's device context from GetDC (the screen's for a null window), or one got
// elsewhere for a window (GetWindowDC, GetDCEx), released with ReleaseDC on scope exit or
// Reset. Moves, so a canvas can hold one between its GetDC and its ReleaseDC.
class TWindowDC {
public:
    TWindowDC() noexcept = default;
    explicit TWindowDC(HWND window) noexcept : FWindow(window), FDC(GetDC(window)) {}
    TWindowDC(HWND window, HDC dc) noexcept : FWindow(window), FDC(dc) {}
    TWindowDC(TWindowDC &&other) noexcept : FWindow(other.FWindow), FDC(std::exchange(other.FDC, nullptr)) {}
    TWindowDC &operator=(TWindowDC &&other) noexcept;
    TWindowDC(const TWindowDC &) = delete;
    TWindowDC &operator=(const TWindowDC &) = delete;
    ~TWindowDC() { Reset(); }

    explicit operator bool() const noexcept { return FDC != nullptr; }
    HDC Get() const noexcept { return FDC; }
    HWND Window() const noexcept { return FWindow; }
    // Releases the device context now (keeping the thread's last error); nothing when none.
    void Reset() noexcept;

private:
    HWND FWindow = nullptr;
    HDC FDC = nullptr;
};

// The whole window's device context from GetWindowDC (frame included, for painting the
// non-client area), released on scope exit.
class TWholeWindowDC : public TWindowDC {
public:
    explicit TWholeWindowDC(HWND window) noexcept : TWindowDC(window, GetWindowDC(window)) {}
};

// BeginPaint ... EndPaint for one WM_PAINT.
class TPaintDC {
public:
    explicit TPaintDC(HWND window) noexcept : FWindow(window), FDC(BeginPaint(window, &FPaint)) {}
    ~TPaintDC();
    TPaintDC(const TPaintDC &) = delete;
    TPaintDC &operator=(const TPaintDC &) = delete;

    explicit operator bool() const noexcept { return FDC != nullptr; }
    HDC Get() const noexcept { return FDC; }
    const PAINTSTRUCT &Paint() const noexcept { return FPaint; }

private:
    HWND FWindow;
    PAINTSTRUCT FPaint{};
    HDC FDC;
};

// Selects an object into a device context and selects the previous one back on scope exit
// or Reset. Moves, so a selection can outlive the block that made it.
class TSelectObject {
public:
    TSelectObject() noexcept = default;
    TSelectObject(HDC dc, HGDIOBJ object) noexcept : FDC(dc), FPrevious(SelectObject(dc, object)) {}
    TSelectObject(TSelectObject &&other) noexcept
        : FDC(other.FDC), FPrevious(std::exchange(other.FPrevious, nullptr)) {}
    TSelectObject &operator=(TSelectObject &&other) noexcept;
    TSelectObject(const TSelectObject &) = delete;
    TSelectObject &operator=(const TSelectObject &) = delete;
    ~TSelectObject() { Reset(); }

    HGDIOBJ Previous() const noexcept { return FPrevious; }
    // Selects the previous object back now; nothing when the selection failed or was undone.
    void Reset() noexcept;

private:
    HDC FDC = nullptr;
    HGDIOBJ FPrevious = nullptr;
};
