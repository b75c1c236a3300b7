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
struct TFreeTaskMemory {
    void operator()(void *p) const noexcept { CoTaskMemFree(p); }
};

struct TFileHandleTraits {
    using THandle = HANDLE;
    static THandle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(THandle handle) noexcept { CloseHandle(handle); }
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

// A window's device context from GetDC (the screen's for a null window), released on scope exit.
class TWindowDC {
public:
    explicit TWindowDC(HWND window) noexcept : FWindow(window), FDC(GetDC(window)) {}
    ~TWindowDC();
    TWindowDC(const TWindowDC &) = delete;
    TWindowDC &operator=(const TWindowDC &) = delete;

    explicit operator bool() const noexcept { return FDC != nullptr; }
    HDC Get() const noexcept { return FDC; }

private:
    HWND FWindow;
    HDC FDC;
};

// The whole window's device context from GetWindowDC (frame included, for painting the
// non-client area), released on scope exit.
class TWholeWindowDC {
public:
    explicit TWholeWindowDC(HWND window) noexcept : FWindow(window), FDC(GetWindowDC(window)) {}
    ~TWholeWindowDC();
    TWholeWindowDC(const TWholeWindowDC &) = delete;
    TWholeWindowDC &operator=(const TWholeWindowDC &) = delete;

    explicit operator bool() const noexcept { return FDC != nullptr; }
    HDC Get() const noexcept { return FDC; }

private:
    HWND FWindow;
    HDC FDC;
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

// Selects an object into a device context and selects the previous one back on scope exit.
class TSelectObject {
public:
    TSelectObject(HDC dc, HGDIOBJ object) noexcept : FDC(dc), FPrevious(SelectObject(dc, object)) {}
    ~TSelectObject();
    TSelectObject(const TSelectObject &) = delete;
    TSelectObject &operator=(const TSelectObject &) = delete;

    HGDIOBJ Previous() const noexcept { return FPrevious; }

private:
    HDC FDC;
    HGDIOBJ FPrevious;
};
