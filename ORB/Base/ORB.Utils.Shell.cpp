#include "ORB.Utils.Shell.h"

#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Registry.h"
#include "ORB.Utils.Strings.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <shellapi.h>
#include <shobjidl.h>

using Microsoft::WRL::ComPtr;

namespace {
const wchar_t kMailtoPrefix[] = L"mailto:";
const wchar_t kWineBrowser[] = L"winebrowser";
const wchar_t kDoubleSlash[] = L"//";
const wchar_t kSecureWebScheme[] = L"https://";
const wchar_t kLibraryPrefix[] = L"::";
const wchar_t kExplorerAdvancedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
const wchar_t kHiddenValue[] = L"Hidden";

constexpr int kSpecialFolderChars = 261;
constexpr DWORD kLinkTargetChars = 65535;
constexpr DWORD kAssocChangedSettleMs = 1000;
constexpr LONG kEventAssocChanged = 0x08000000; // SHCNE_ASSOCCHANGED
constexpr UINT kNotifyFlush = 0x1000;           // SHCNF_FLUSH

// Attribute bits of shell items.
constexpr uint32_t kAttributeMask = 0x70C50008;
constexpr uint32_t kHasSubFolder = 0x80000000;    // SFGAO_HASSUBFOLDER
constexpr uint32_t kFileSystem = 0x40000000;      // SFGAO_FILESYSTEM
constexpr uint32_t kFolder = 0x20000000;          // SFGAO_FOLDER
constexpr uint32_t kFileSysAncestor = 0x10000000; // SFGAO_FILESYSANCESTOR
constexpr uint32_t kStream = 0x00400000;          // SFGAO_STREAM

constexpr DWORD kNameInFolder = 0x0001;   // SHGDN_INFOLDER
constexpr DWORD kNameForParsing = 0x8000; // SHGDN_FORPARSING
constexpr SHCONTF kEnumFolders = 0x20;    // SHCONTF_FOLDERS
constexpr SHCONTF kEnumHidden = 0x80;     // SHCONTF_INCLUDEHIDDEN

bool PlatformShellExecute(const std::wstring &file, const std::wstring &params) {
    HINSTANCE result = ShellExecuteW(nullptr, nullptr, file.c_str(), params.empty() ? nullptr : params.c_str(), nullptr,
                                     SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32; // larger than 32 means success
}

std::atomic<TORBShellExecuteFunc> gShellExecute = &PlatformShellExecute;

bool RunShellExecute(const std::wstring &file, const std::wstring &params) {
    try {
        return gShellExecute.load()(file, params);
    } catch (...) { return false; }
}

// COM for the calling thread for the length of one call; a thread that already has another
// apartment keeps it.
class TComScope {
public:
    TComScope() : FResult(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~TComScope() {
        if (obSucceeded(FResult)) CoUninitialize();
    }
    TComScope(const TComScope &) = delete;
    TComScope &operator=(const TComScope &) = delete;

private:
    HRESULT FResult;
};

struct TTaskMemFree {
    void operator()(void *p) const { CoTaskMemFree(p); }
};
using TTaskMemString = std::unique_ptr<wchar_t, TTaskMemFree>;
using TTaskMemPIDL = std::unique_ptr<ITEMIDLIST, TTaskMemFree>;

ComPtr<IShellFolder> DesktopFolder() {
    ComPtr<IShellFolder> desktop;
    if (!obSucceeded(SHGetDesktopFolder(&desktop))) desktop.Reset();
    return desktop;
}

uint16_t ItemSize(const BYTE *item) {
    uint16_t size;
    memcpy(&size, item, sizeof(size));
    return size;
}

bool IsEmptyPIDL(LPCITEMIDLIST p) { return !p || ItemSize(reinterpret_cast<const BYTE *>(p)) == 0; }

// The item after the first one of a non-empty list.
LPCITEMIDLIST NextItem(LPCITEMIDLIST p) {
    return reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const BYTE *>(p) +
                                           ItemSize(reinterpret_cast<const BYTE *>(p)));
}

LPITEMIDLIST AllocPIDL(uint32_t size) {
    void *p = CoTaskMemAlloc(size);
    if (p) memset(p, 0, size);
    return static_cast<LPITEMIDLIST>(p);
}

std::mutex gRootLock;
TOwned<TORBShellFolder> gRoot;
} // namespace

// ---- Opening ---------------------------------------------------------------------------

TORBShellExecuteFunc obSetShellExecuteFunc(TORBShellExecuteFunc func) {
    return gShellExecute.exchange(func ? func : &PlatformShellExecute);
}

bool obShellExecute(const std::wstring &target, const std::wstring &params) {
    if (target.empty()) return false;
    if (obIsURI(target) || obStartsWith(target, kMailtoPrefix, true)) return obShellOpenInBrowser(target);
    return RunShellExecute(target, params);
}

bool obShellOpen(const std::wstring &target) { return obShellExecute(target, L""); }

bool obShellOpenInBrowser(const std::wstring &url) {
    if (url.empty()) return false;
    // Wine's shell does not hand URLs to the desktop's browser; its own helper does.
    if (IsWine) return RunShellExecute(kWineBrowser, url);
    return RunShellExecute(url, L"");
}

bool obShellOpenLink(const std::wstring &text) {
    std::wstring link = text;
    if (!obContains(kDoubleSlash, link) && !obDirectoryExists(link)) link = kSecureWebScheme + link;
    return obShellOpenInBrowser(link);
}

// ---- Folders -------------------------------------------------------------------------------

std::wstring obShellGetSpecialFolder(int csidl) {
    wchar_t buffer[kSpecialFolderChars] = {};
    if (SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE)) return obIncludeTrailingPathDelimiter(buffer);
    try {
        return obGetTempPath();
    } catch (...) { return {}; }
}

std::wstring obShellGetAppData() { return obShellGetSpecialFolder(CSIDL_APPDATA); }

std::wstring obShellGetDesktop() { return obShellGetSpecialFolder(CSIDL_DESKTOP); }

std::wstring obShellGetSystemDir() {
    wchar_t buffer[MAX_PATH + 1] = {};
    UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return {};
    return obIncludeTrailingPathDelimiter(buffer);
}

void obShellNotifyAssocChanged() {
    SHChangeNotify(kEventAssocChanged, kNotifyFlush, nullptr, nullptr);
    Sleep(kAssocChangedSettleMs);
}

// ---- Shortcut files ----------------------------------------------------------------------

bool obShellCreateLink(const std::wstring &linkFileName, const std::wstring &targetFileName) {
    try {
        if (!obFileExists(targetFileName) && !obDirectoryExists(targetFileName)) return false;
        TComScope com;
        ComPtr<IShellLinkW> link;
        if (!obSucceeded(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))))
            return false;
        if (!obSucceeded(link->SetPath(targetFileName.c_str()))) return false;
        ComPtr<IPersistFile> file;
        if (!obSucceeded(link.As(&file))) return false;
        return obSucceeded(file->Save(linkFileName.c_str(), TRUE));
    } catch (...) { return false; }
}

bool obShellGetLinkTarget(const std::wstring &linkFileName, std::wstring &target) {
    target.clear();
    try {
        TComScope com;
        ComPtr<IShellLinkW> link;
        if (!obSucceeded(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))))
            return false;
        ComPtr<IPersistFile> file;
        if (!obSucceeded(link.As(&file))) return false;
        if (!obSucceeded(file->Load(obLongPathName(linkFileName).c_str(), STGM_READ))) return false;
        std::wstring buffer(kLinkTargetChars, L'\0');
        if (!obSucceeded(link->GetPath(buffer.data(), kLinkTargetChars, nullptr, 0))) return false;
        target = buffer.c_str();
        return true;
    } catch (...) {
        target.clear();
        return false;
    }
}

// ---- Libraries and search folders ------------------------------------------------------------

bool obShellIsLibraryPath(const std::wstring &path) { return obStartsWith(path, kLibraryPrefix, false); }

bool obShellEnumLibraryFolders(const std::wstring &path, const TORBShellPathProc &proc) {
    ComPtr<IShellLibrary> library;
    if (!obSucceeded(CoCreateInstance(CLSID_ShellLibrary, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&library))))
        return false;
    ComPtr<IShellItem> item;
    if (!obSucceeded(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_PPV_ARGS(&item)))) return false;
    if (!obSucceeded(library->LoadLibraryFromItem(item.Get(), STGM_READ))) return false;
    ComPtr<IShellItemArray> folders;
    if (!obSucceeded(library->GetFolders(LFF_FORCEFILESYSTEM, IID_PPV_ARGS(&folders)))) return false;
    DWORD count = 0;
    if (!obSucceeded(folders->GetCount(&count))) return false;
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IShellItem> folder;
        wchar_t *name = nullptr;
        if (!obSucceeded(folders->GetItemAt(i, &folder)) ||
            !obSucceeded(folder->GetDisplayName(SIGDN_FILESYSPATH, &name)))
            continue;
        TTaskMemString owned(name);
        if (proc) proc(obIncludeTrailingPathDelimiter(name));
    }
    return true;
}

void obShellExpandPath(const std::wstring &path, const TORBShellPathProc &proc) {
    if (path.empty()) return;
    if (obShellIsLibraryPath(path)) {
        obShellEnumLibraryFolders(path, proc);
        return;
    }
    if (proc) proc(path);
}

bool obShellShowHiddenFiles() {
    TORBRegKeyGuard key(obRegOpenRead(HKEY_CURRENT_USER, kExplorerAdvancedKey));
    return obRegReadInt(key.Get(), kHiddenValue, 0) == 1;
}

TOwned<TORBStringList> TORBShellSearchPaths::CreatePathList() const {
    TOwned<TORBStringList> stored = TORBSearchPaths::CreatePathList();
    TOwned<TORBStringList> expanded = New<TORBStringList>();
    for (int32_t i = 0; i < stored->Count(); ++i)
        obShellExpandPath(stored->GetString(i), [&](const std::wstring &path) { expanded->Add(path); });
    return expanded;
}

// ---- Item-ID lists -----------------------------------------------------------------------------

uint32_t TPIDLHelper::GetPIDLSize(LPCITEMIDLIST p) {
    if (!p) return 0;
    const BYTE *item = reinterpret_cast<const BYTE *>(p);
    uint32_t size = sizeof(uint16_t);
    for (uint16_t cb = ItemSize(item); cb != 0; cb = ItemSize(item)) {
        size += cb;
        item += cb;
    }
    return size;
}

LPITEMIDLIST TPIDLHelper::CopyPIDL(LPCITEMIDLIST p) {
    if (!p) return nullptr;
    uint32_t size = GetPIDLSize(p);
    LPITEMIDLIST copy = AllocPIDL(size);
    if (copy) memcpy(copy, p, size);
    return copy;
}

void TPIDLHelper::DisposePIDL(LPITEMIDLIST &p) {
    CoTaskMemFree(p);
    p = nullptr;
}

LPITEMIDLIST TPIDLHelper::ConcatPIDLs(LPCITEMIDLIST p1, LPCITEMIDLIST p2) {
    uint32_t size1 = p1 ? GetPIDLSize(p1) - sizeof(uint16_t) : 0;
    uint32_t size2 = p2 ? GetPIDLSize(p2) : sizeof(uint16_t);
    LPITEMIDLIST result = AllocPIDL(size1 + size2);
    if (!result) return nullptr;
    if (p1) memcpy(result, p1, size1);
    if (p2) memcpy(reinterpret_cast<BYTE *>(result) + size1, p2, size2);
    return result;
}

LPITEMIDLIST TPIDLHelper::GetParentPIDL(LPCITEMIDLIST p) {
    if (IsEmptyPIDL(p)) return nullptr;
    const BYTE *start = reinterpret_cast<const BYTE *>(p);
    const BYTE *item = start;
    const BYTE *last = start;
    for (uint16_t cb = ItemSize(item); cb != 0; cb = ItemSize(item)) {
        last = item;
        item += cb;
    }
    uint32_t size = static_cast<uint32_t>(last - start);
    LPITEMIDLIST result = AllocPIDL(size + sizeof(uint16_t));
    if (result) memcpy(result, start, size); // the terminator is already zero
    return result;
}

LPITEMIDLIST TPIDLHelper::GetPIDLFromPath(HWND ownerWnd, const std::wstring &path) {
    ComPtr<IShellFolder> desktop = DesktopFolder();
    if (!desktop) return nullptr;
    std::wstring name = obShellIsLibraryPath(path) ? path : obIncludeTrailingPathDelimiter(path);
    LPITEMIDLIST pidl = nullptr;
    ULONG eaten = 0;
    if (!obSucceeded(desktop->ParseDisplayName(ownerWnd, nullptr, name.data(), &eaten, &pidl, nullptr))) {
        CoTaskMemFree(pidl);
        return nullptr;
    }
    return pidl;
}

bool TPIDLHelper::GetDisplayName(IShellFolder *shellFolder, LPCITEMIDLIST pidl, DWORD flags, std::wstring &name) {
    name.clear();
    if (!shellFolder) return false;
    STRRET value{};
    if (!obSucceeded(shellFolder->GetDisplayNameOf(pidl, flags, &value))) return false;
    switch (value.uType) {
    case STRRET_WSTR: {
        TTaskMemString owned(value.pOleStr);
        if (owned) name = owned.get();
        break;
    }
    case STRRET_OFFSET: // ANSI text inside the item itself
        name = obAnsiToString(reinterpret_cast<const char *>(pidl) + value.uOffset, CP_ACP);
        break;
    case STRRET_CSTR:
        name = obAnsiToString(std::string_view(value.cStr, strnlen(value.cStr, sizeof(value.cStr))), CP_ACP);
        break;
    default:
        return false;
    }
    // Some namespace extensions return numbers as "?12"; the question marks carry no meaning.
    if (name.size() >= 2 && name[0] == L'?' && obIsDigit(name[1])) name = obRemoveChar(name, L'?');
    return true;
}

// ---- Shell folders ---------------------------------------------------------------------------

namespace {
// Binds an item's own folder through the folder that holds it: the folder itself, its UI
// object for the item, or its view object, whichever gives one first.
ComPtr<IShellFolder> BindShellFolder(IShellFolder *holder, LPCITEMIDLIST id) {
    ComPtr<IShellFolder> result;
    if (!holder) return result;
    if (IsEmptyPIDL(id)) return ComPtr<IShellFolder>(holder); // the holder's own item
    if (obSucceeded(holder->BindToObject(id, nullptr, IID_PPV_ARGS(&result))) && result) return result;
    result.Reset();
    LPCITEMIDLIST ids[] = {id};
    if (obSucceeded(holder->GetUIObjectOf(nullptr, 1, ids, IID_IShellFolder, nullptr,
                                          reinterpret_cast<void **>(result.ReleaseAndGetAddressOf()))) &&
        result)
        return result;
    result.Reset();
    if (!obSucceeded(holder->CreateViewObject(nullptr, IID_PPV_ARGS(&result)))) result.Reset();
    return result;
}
} // namespace

TOwned<TORBShellFolder> TORBShellFolder::Create() {
    TOwned<TORBShellFolder> folder(new TORBShellFolder());
    if (!obSucceeded(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &folder->FID))) folder->FID = nullptr;
    folder->FAbsoluteID = TPIDLHelper::CopyPIDL(folder->FID);
    folder->FShellFolder = DesktopFolder();
    folder->AfterConstruction();
    return folder;
}

TOwned<TORBShellFolder> TORBShellFolder::CreateChild(TORBShellFolder *parent, LPCITEMIDLIST id) {
    TOwned<TORBShellFolder> folder(new TORBShellFolder());
    folder->FParent = parent;
    folder->FID = TPIDLHelper::CopyPIDL(id);
    folder->FAbsoluteID = TPIDLHelper::ConcatPIDLs(parent ? parent->FAbsoluteID : nullptr, id);
    folder->FShellFolder = BindShellFolder(parent ? parent->FShellFolder.Get() : DesktopFolder().Get(), id);
    folder->AfterConstruction();
    return folder;
}

TOwned<TORBShellFolder> TORBShellFolder::CreateFromID(LPCITEMIDLIST absoluteID) {
    return CreateChild(nullptr, absoluteID);
}

TORBShellFolder *TORBShellFolder::Root() {
    std::lock_guard<std::mutex> lock(gRootLock);
    if (!gRoot) gRoot = Create();
    return gRoot.get();
}

TORBShellFolder::~TORBShellFolder() {
    TPIDLHelper::DisposePIDL(FID);
    TPIDLHelper::DisposePIDL(FAbsoluteID);
}

// An item without a parent object asks the folder that holds it in the namespace: the
// desktop for an item directly on it, else the folder its ID leads to (the desktop would
// answer for the ID's first item only).
ComPtr<IShellFolder> TORBShellFolder::ParentShellFolder(LPCITEMIDLIST &item) const {
    item = FID;
    if (FParent) return ComPtr<IShellFolder>(FParent->FShellFolder);
    if (IsEmptyPIDL(FID) || IsEmptyPIDL(NextItem(FID))) return DesktopFolder();
    ComPtr<IShellFolder> holder;
    PCUITEMID_CHILD last = nullptr;
    if (!obSucceeded(SHBindToParent(FID, IID_PPV_ARGS(&holder), &last))) return nullptr;
    item = last;
    return holder;
}

uint32_t TORBShellFolder::AttributesOf(uint32_t mask) const {
    LPCITEMIDLIST item = nullptr;
    ComPtr<IShellFolder> holder = ParentShellFolder(item);
    if (!holder || !item) return 0;
    SFGAOF attributes = mask;
    LPCITEMIDLIST ids[] = {item};
    if (!obSucceeded(holder->GetAttributesOf(1, ids, &attributes))) return 0;
    return attributes;
}

uint32_t TORBShellFolder::GetAttributes() const { return AttributesOf(kAttributeMask); }

bool TORBShellFolder::HasSubFolders() const { return (AttributesOf(kHasSubFolder) & kHasSubFolder) != 0; }

bool TORBShellFolder::IsFileSystemFolder() const {
    uint32_t attributes = GetAttributes();
    if ((attributes & (kFileSystem | kFileSysAncestor)) == 0) return false;
    return (attributes & (kFolder | kStream)) != (kFolder | kStream);
}

std::wstring TORBShellFolder::GetDisplayName() const {
    std::wstring name;
    LPCITEMIDLIST item = nullptr;
    ComPtr<IShellFolder> holder = ParentShellFolder(item);
    TPIDLHelper::GetDisplayName(holder.Get(), item, kNameInFolder, name);
    return name;
}

std::wstring TORBShellFolder::GetParsingName() const {
    std::wstring name;
    TPIDLHelper::GetDisplayName(DesktopFolder().Get(), FAbsoluteID, kNameForParsing, name);
    return name;
}

std::wstring TORBShellFolder::GetPath() const {
    if ((GetAttributes() & kFileSystem) == 0) return {};
    return GetParsingName();
}

TORBStringList &TORBShellFolder::LibraryFolders() {
    if (FLibraryFolders) return *FLibraryFolders;
    FLibraryFolders = New<TORBStringList>();
    if (!FParent) return *FLibraryFolders;
    uint32_t attributes = GetAttributes();
    if ((attributes & kFileSysAncestor) != 0 && (attributes & kFileSystem) == 0)
        obShellEnumLibraryFolders(GetParsingName(), [this](const std::wstring &path) { FLibraryFolders->Add(path); });
    return *FLibraryFolders;
}

bool TORBShellFolder::HasLibraryFolders() { return LibraryFolders().Count() > 0; }

void TORBShellFolder::EnumChildren(HWND ownerWnd, bool showHidden, const TChildProc &proc) const {
    if (!FShellFolder) return;
    ComPtr<IEnumIDList> children;
    SHCONTF flags = kEnumFolders | (showHidden ? kEnumHidden : 0);
    if (FShellFolder->EnumObjects(ownerWnd, flags, &children) != S_OK || !children) return;
    for (;;) {
        LPITEMIDLIST child = nullptr;
        ULONG fetched = 0;
        HRESULT result = children->Next(1, &child, &fetched);
        TTaskMemPIDL owned(child);
        if (result != S_OK || fetched != 1 || !child) return;
        if (proc) proc(child);
    }
}

bool TORBShellFolder::GetUIObjectOf(HWND ownerWnd, REFIID iid, void **obj) const {
    if (!obj) return false;
    *obj = nullptr;
    LPCITEMIDLIST item = nullptr;
    ComPtr<IShellFolder> holder = ParentShellFolder(item);
    if (!holder || !item) return false;
    LPCITEMIDLIST ids[] = {item};
    return obSucceeded(holder->GetUIObjectOf(ownerWnd, 1, ids, iid, nullptr, obj)) && *obj;
}

int16_t TORBShellFolder::CompareIDs(LPCITEMIDLIST id1, LPCITEMIDLIST id2) const {
    if (!FShellFolder) return 0;
    HRESULT result = FShellFolder->CompareIDs(0, id1, id2);
    if (!obSucceeded(result)) return 0;
    return static_cast<int16_t>(static_cast<uint32_t>(result) & 0xFFFF);
}

void FinalizeORBUtilsShell() {
    std::lock_guard<std::mutex> lock(gRootLock);
    gRoot.reset();
}
