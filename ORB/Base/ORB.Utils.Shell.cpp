/*
 * Sends files, URLs and mail links to one replaceable ShellExecute function. It answers folder,
 * shortcut and library questions through shell COM objects, and builds item-ID lists byte by byte.
 * Most entry points report by their result, turning failures into false, null or empty text; where
 * obDropExceptions wraps a call, a raised exception also becomes a failure. The shortcut helpers
 * start COM for each call with TComScope. TORBShellFolder objects form a tree: each keeps its
 * relative and absolute item-ID lists and a bound IShellFolder, and asks its holder about its own
 * attributes and name. A lazily created desktop root is shared under a lock and released by
 * FinalizeORBUtilsShell.
 */
#include "ORB.Utils.Shell.h"

#include "Handles.h"
#include "Lock.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Registry.h"
#include "ORB.Utils.Strings.h"
#include "Boundary.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <utility>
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

constexpr int kSpecialFolderChars = MAX_PATH + 1;
constexpr DWORD kLinkTargetChars = 65535;
constexpr DWORD kAssocChangedSettleMs = 1000;

bool PlatformShellExecute(const std::wstring &file, const std::wstring &params) {
    HINSTANCE result = ShellExecuteW(nullptr, nullptr, file.c_str(), params.empty() ? nullptr : params.c_str(), nullptr,
                                     SW_SHOWNORMAL);
    // ShellExecuteW returns a code disguised as an HINSTANCE; values up to 32 are errors.
    return reinterpret_cast<INT_PTR>(result) > 32; // larger than 32 means success
}

// Atomic, so obSetShellExecuteFunc can swap the function while another thread loads it for a call.
std::atomic<TORBShellExecuteFunc> gShellExecute = &PlatformShellExecute;

bool RunShellExecute(const std::wstring &file, const std::wstring &params) {
    bool started = false;
    // A replacement function that raises gives false instead of passing the exception on.
    obDropExceptions([&] { started = gShellExecute.load()(file, params); });
    return started;
}

// COM for the calling thread for the length of one call; a thread that already has another
// apartment keeps it.
class TComScope {
public:
    // CoInitializeEx succeeds also on a thread already in this apartment, and each such success
    // must be balanced by CoUninitialize. A thread in another apartment gets a failure code, so
    // its COM state is left alone.
    TComScope() : FResult(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~TComScope() {
        if (obSucceeded(FResult)) CoUninitialize();
    }
    TComScope(const TComScope &) = delete;
    TComScope &operator=(const TComScope &) = delete;

private:
    HRESULT FResult;
};

ComPtr<IShellFolder> DesktopFolder() {
    ComPtr<IShellFolder> desktop;
    // On failure the pointer is reset, and callers test it for null.
    if (!obSucceeded(SHGetDesktopFolder(&desktop))) desktop.Reset();
    return desktop;
}

// Each item starts with its own byte size as a 16-bit value, read with memcpy because an item need
// not be aligned.
uint16_t ItemSize(const BYTE *item) {
    uint16_t size;
    memcpy(&size, item, sizeof(size));
    return size;
}

// Null, or a list whose first size is zero (only the terminator), counts as empty.
bool IsEmptyPIDL(LPCITEMIDLIST p) { return !p || ItemSize(reinterpret_cast<const BYTE *>(p)) == 0; }

// The item after the first one of a non-empty list.
LPCITEMIDLIST NextItem(LPCITEMIDLIST p) {
    return reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const BYTE *>(p) +
                                           ItemSize(reinterpret_cast<const BYTE *>(p)));
}

LPITEMIDLIST AllocPIDL(uint32_t size) {
    void *p = CoTaskMemAlloc(size);
    // Zero-filling means the two bytes at the end of a list built here already form its
    // terminator.
    if (p) memset(p, 0, size);
    return static_cast<LPITEMIDLIST>(p);
}

TLock gRootLock;
TOwned<TORBShellFolder> gRoot;
} // namespace

// ---- Opening ---------------------------------------------------------------------------

TORBShellExecuteFunc obSetShellExecuteFunc(TORBShellExecuteFunc func) {
    // A null function restores ShellExecuteW; the previous function is returned.
    return gShellExecute.exchange(func ? func : &PlatformShellExecute);
}

bool obShellExecute(const std::wstring &target, const std::wstring &params) {
    if (target.empty()) return false;
    // URIs and mailto links go to the browser path, which drops params.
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
    // When the shell cannot give the folder, the temporary path is used instead, or an empty
    // string if reading that raises.
    if (SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE)) return obIncludeTrailingPathDelimiter(buffer);
    std::wstring temp;
    obDropExceptions([&] { temp = obGetTempPath(); });
    return temp;
}

std::wstring obShellGetAppData() { return obShellGetSpecialFolder(CSIDL_APPDATA); }

std::wstring obShellGetDesktop() { return obShellGetSpecialFolder(CSIDL_DESKTOP); }

std::wstring obShellGetSystemDir() {
    wchar_t buffer[MAX_PATH + 1] = {};
    UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    // Zero means failure, and a length above MAX_PATH is the size the buffer would need, so both
    // give an empty string.
    if (length == 0 || length > MAX_PATH) return {};
    return obIncludeTrailingPathDelimiter(buffer);
}

void obShellNotifyAssocChanged() {
    // SHCNF_FLUSH waits for the notification to be handled; the sleep then blocks the caller for a
    // further second.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
    Sleep(kAssocChangedSettleMs);
}

// ---- Shortcut files ----------------------------------------------------------------------

namespace {
// A shell link object pointing at an existing target; null otherwise (COM must be up).
ComPtr<IShellLinkW> LinkTo(const std::wstring &targetFileName) {
    ComPtr<IShellLinkW> link;
    // The target must exist as a file or a directory before a link object is made.
    if (!obFileExists(targetFileName) && !obDirectoryExists(targetFileName)) return nullptr;
    if (!obSucceeded(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) ||
        !obSucceeded(link->SetPath(targetFileName.c_str())))
        return nullptr;
    return link;
}

bool CreateLink(const std::wstring &linkFileName, const std::wstring &targetFileName) {
    TComScope com;
    const ComPtr<IShellLinkW> link = LinkTo(targetFileName);
    if (!link) return false;
    ComPtr<IPersistFile> file;
    if (!obSucceeded(link.As(&file))) return false;
    return obSucceeded(file->Save(linkFileName.c_str(), TRUE));
}

bool LinkBytes(const std::wstring &targetFileName, std::vector<uint8_t> &bytes) {
    TComScope com;
    const ComPtr<IShellLinkW> link = LinkTo(targetFileName);
    if (!link) return false;
    ComPtr<IPersistStream> persist;
    ComPtr<IStream> stream;
    if (!obSucceeded(link.As(&persist)) || !obSucceeded(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) ||
        !obSucceeded(persist->Save(stream.Get(), TRUE)))
        return false;
    ULARGE_INTEGER size{};
    // Seeking zero bytes from the current position reports the position after Save, which is the
    // number of bytes written.
    if (!obSucceeded(stream->Seek({}, STREAM_SEEK_CUR, &size))) return false;
    HGLOBAL memory = nullptr;
    if (!obSucceeded(GetHGlobalFromStream(stream.Get(), &memory))) return false;
    // The bytes are copied out while the memory is locked. The TRUE passed to
    // CreateStreamOnHGlobal makes the stream free that memory when it is released.
    const auto *data = static_cast<const uint8_t *>(GlobalLock(memory));
    if (!data) return false;
    bytes.assign(data, data + size.QuadPart);
    GlobalUnlock(memory);
    return true;
}

bool ReadLinkTarget(const std::wstring &linkFileName, std::wstring &target) {
    TComScope com;
    ComPtr<IShellLinkW> link;
    if (!obSucceeded(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))))
        return false;
    ComPtr<IPersistFile> file;
    if (!obSucceeded(link.As(&file))) return false;
    // The shortcut is loaded under its long path name.
    if (!obSucceeded(file->Load(obLongPathName(linkFileName).c_str(), STGM_READ))) return false;
    std::wstring buffer(kLinkTargetChars, L'\0');
    if (!obSucceeded(link->GetPath(buffer.data(), kLinkTargetChars, nullptr, 0))) return false;
    // Taking c_str() cuts the fixed-size buffer at the first null, so target gets only the path.
    target = buffer.c_str();
    return true;
}
} // namespace

// Both report by result: a failure of any kind, a raised one included, is false.
bool obShellCreateLink(const std::wstring &linkFileName, const std::wstring &targetFileName) {
    bool created = false;
    obDropExceptions([&] { created = CreateLink(linkFileName, targetFileName); });
    return created;
}

bool obShellLinkBytes(const std::wstring &targetFileName, std::vector<uint8_t> &bytes) {
    bool made = false;
    obDropExceptions([&] { made = LinkBytes(targetFileName, bytes); });
    return made;
}

bool obShellGetLinkTarget(const std::wstring &linkFileName, std::wstring &target) {
    target.clear();
    bool read = false;
    obDropExceptions([&] { read = ReadLinkTarget(linkFileName, target); });
    // target is empty after any failure, including one that raised partway through.
    if (!read) target.clear();
    return read;
}

// ---- Libraries and search folders ------------------------------------------------------------

bool obShellIsLibraryPath(const std::wstring &path) { return obStartsWith(path, kLibraryPrefix, false); }

// Starts no COM of its own, unlike the shortcut helpers, so the calling thread must already have
// COM.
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
    // A folder whose item or file-system path cannot be read is skipped, and the rest are still
    // reported.
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IShellItem> folder;
        wchar_t *name = nullptr;
        if (!obSucceeded(folders->GetItemAt(i, &folder)) ||
            !obSucceeded(folder->GetDisplayName(SIGDN_FILESYSPATH, &name)))
            continue;
        // Frees the shell-allocated name when this pass of the loop ends.
        const TTaskMemory<wchar_t> owned(name);
        if (proc) proc(obIncludeTrailingPathDelimiter(name));
    }
    return true;
}

void obShellExpandPath(const std::wstring &path, const TORBShellPathProc &proc) {
    if (path.empty()) return;
    // A library path is replaced by its folders, each with a trailing delimiter; any other path is
    // passed through unchanged.
    if (obShellIsLibraryPath(path)) {
        obShellEnumLibraryFolders(path, proc);
        return;
    }
    if (proc) proc(path);
}

bool obShellShowHiddenFiles() {
    TRegistryKey key(obRegOpenRead(HKEY_CURRENT_USER, kExplorerAdvancedKey));
    // Only a stored Hidden of 1 means true; a missing key or value reads as the default 0.
    return obRegReadInt(key.Get(), kHiddenValue, 0) == 1;
}

// A library entry that yields no folders adds nothing, so the expanded list can be shorter than
// the stored one.
TOwned<TORBStringList> TORBShellSearchPaths::CreatePathList() const {
    TOwned<TORBStringList> stored = TORBSearchPaths::CreatePathList();
    TOwned<TORBStringList> expanded = New<TORBStringList>();
    for (int32_t i = 0; i < stored->Count(); ++i)
        obShellExpandPath(stored->GetString(i), [&](const std::wstring &path) { expanded->Add(path); });
    return expanded;
}

// ---- Item-ID lists -----------------------------------------------------------------------------

uint32_t TPIDLHelper::GetPIDLSize(LPCITEMIDLIST p) {
    // The size includes the 2-byte terminator: items of 20 and 14 bytes give 36.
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

void TPIDLHelper::DisposePIDL(LPITEMIDLIST &p) { TPidl(std::exchange(p, nullptr)).Reset(); }

LPITEMIDLIST TPIDLHelper::ConcatPIDLs(LPCITEMIDLIST p1, LPCITEMIDLIST p2) {
    // The first list's terminator is dropped and the second's kept. With 36 and 16 bytes the
    // result is 34 + 16 = 50; with a null p2, the zeroed allocation supplies the terminator.
    uint32_t size1 = p1 ? GetPIDLSize(p1) - sizeof(uint16_t) : 0;
    uint32_t size2 = p2 ? GetPIDLSize(p2) : sizeof(uint16_t);
    LPITEMIDLIST result = AllocPIDL(size1 + size2);
    if (!result) return nullptr;
    if (p1) memcpy(result, p1, size1);
    if (p2) memcpy(reinterpret_cast<BYTE *>(result) + size1, p2, size2);
    return result;
}

LPITEMIDLIST TPIDLHelper::GetParentPIDL(LPCITEMIDLIST p) {
    // An empty list has no parent, so the result is null rather than another empty list.
    if (IsEmptyPIDL(p)) return nullptr;
    const BYTE *start = reinterpret_cast<const BYTE *>(p);
    const BYTE *item = start;
    const BYTE *last = start;
    // last ends at the start of the final item. Everything before it is copied, so a one-item list
    // gives just a terminator.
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
    // Non-library paths get a trailing delimiter before parsing; library paths are parsed as
    // given.
    std::wstring name = obShellIsLibraryPath(path) ? path : obIncludeTrailingPathDelimiter(path);
    LPITEMIDLIST pidl = nullptr;
    ULONG eaten = 0;
    const HRESULT result = desktop->ParseDisplayName(ownerWnd, nullptr, name.data(), &eaten, &pidl, nullptr);
    TPidl owned(pidl); // a failed parse may still have handed out a list
    return obSucceeded(result) ? owned.Release() : nullptr;
}

bool TPIDLHelper::GetDisplayName(IShellFolder *shellFolder, LPCITEMIDLIST pidl, DWORD flags, std::wstring &name) {
    name.clear();
    if (!shellFolder) return false;
    STRRET value{};
    if (!obSucceeded(shellFolder->GetDisplayNameOf(pidl, flags, &value))) return false;
    // A STRRET_WSTR string was allocated by the shell, and TTaskMemory frees it.
    switch (value.uType) {
    case STRRET_WSTR: {
        const TTaskMemory<wchar_t> owned(value.pOleStr);
        if (owned) name = owned.Get();
        break;
    }
    case STRRET_OFFSET: // ANSI text inside the item itself
        // The offset counts from the start of the item-ID list passed in.
        name = obAnsiToString(reinterpret_cast<const char *>(pidl) + value.uOffset, CP_ACP);
        break;
    case STRRET_CSTR:
        // strnlen stops at the end of the fixed cStr array if no terminator is found.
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
    // An empty ID means the holder itself, returned with a reference of its own.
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
    // If the desktop location cannot be got, FID and FAbsoluteID both stay null; the root has no
    // parent.
    if (!obSucceeded(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &folder->FID))) folder->FID = nullptr;
    folder->FAbsoluteID = TPIDLHelper::CopyPIDL(folder->FID);
    folder->FShellFolder = DesktopFolder();
    // AfterConstruction runs only once all fields are set.
    folder->AfterConstruction();
    return folder;
}

TOwned<TORBShellFolder> TORBShellFolder::CreateChild(TORBShellFolder *parent, LPCITEMIDLIST id) {
    TOwned<TORBShellFolder> folder(new TORBShellFolder());
    folder->FParent = parent;
    folder->FID = TPIDLHelper::CopyPIDL(id);
    // The absolute ID is the parent's absolute ID followed by id; without a parent it is a copy of
    // id.
    folder->FAbsoluteID = TPIDLHelper::ConcatPIDLs(parent ? parent->FAbsoluteID : nullptr, id);
    // Without a parent, the folder is bound through the desktop.
    folder->FShellFolder = BindShellFolder(parent ? parent->FShellFolder.Get() : DesktopFolder().Get(), id);
    folder->AfterConstruction();
    return folder;
}

TOwned<TORBShellFolder> TORBShellFolder::CreateFromID(LPCITEMIDLIST absoluteID) {
    // With no parent, the absolute ID also serves as the folder's own relative ID.
    return CreateChild(nullptr, absoluteID);
}

TORBShellFolder *TORBShellFolder::Root() {
    auto locked = gRootLock.Lock();
    // Created on first use under the lock. The same pointer is returned until
    // FinalizeORBUtilsShell destroys it.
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
    // item starts as FID. For a multi-item ID without a parent, it is replaced by the last item,
    // which points into FID.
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
    // The mask goes in as the attributes to query, and the shell writes back those that hold.
    SFGAOF attributes = mask;
    LPCITEMIDLIST ids[] = {item};
    if (!obSucceeded(holder->GetAttributesOf(1, ids, &attributes))) return 0;
    return attributes;
}

// The shell fills in only the bits it is asked for; the has-sub-folders bit must be among
// them, or no drive or folder would ever show that it can be expanded.
uint32_t TORBShellFolder::GetAttributes() const { return AttributesOf(SFGAO_STORAGECAPMASK | SFGAO_HASSUBFOLDER); }

bool TORBShellFolder::HasSubFolders() const { return (GetAttributes() & SFGAO_HASSUBFOLDER) != 0; }

bool TORBShellFolder::IsFileSystemFolder() const {
    uint32_t attributes = GetAttributes();
    if ((attributes & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR)) == 0) return false;
    // An item flagged as both folder and stream is not counted as a file-system folder.
    return (attributes & (SFGAO_FOLDER | SFGAO_STREAM)) != (SFGAO_FOLDER | SFGAO_STREAM);
}

std::wstring TORBShellFolder::GetDisplayName() const {
    std::wstring name;
    LPCITEMIDLIST item = nullptr;
    ComPtr<IShellFolder> holder = ParentShellFolder(item);
    TPIDLHelper::GetDisplayName(holder.Get(), item, SHGDN_INFOLDER, name);
    return name;
}

std::wstring TORBShellFolder::GetParsingName() const {
    std::wstring name;
    TPIDLHelper::GetDisplayName(DesktopFolder().Get(), FAbsoluteID, SHGDN_FORPARSING, name);
    return name;
}

std::wstring TORBShellFolder::GetPath() const {
    // Items outside the file system have no path, only a parsing name.
    if ((GetAttributes() & SFGAO_FILESYSTEM) == 0) return {};
    return GetParsingName();
}

TORBStringList &TORBShellFolder::LibraryFolders() {
    // The list is filled only on the first call. A folder without a parent object always gets an
    // empty list, and library folders are read only for a file-system ancestor that is not itself
    // in the file system.
    if (FLibraryFolders) return *FLibraryFolders;
    FLibraryFolders = New<TORBStringList>();
    if (!FParent) return *FLibraryFolders;
    uint32_t attributes = GetAttributes();
    if ((attributes & SFGAO_FILESYSANCESTOR) != 0 && (attributes & SFGAO_FILESYSTEM) == 0)
        obShellEnumLibraryFolders(GetParsingName(), [this](const std::wstring &path) { FLibraryFolders->Add(path); });
    return *FLibraryFolders;
}

bool TORBShellFolder::HasLibraryFolders() { return LibraryFolders().Count() > 0; }

void TORBShellFolder::EnumChildren(HWND ownerWnd, bool showHidden, const TChildProc &proc) const {
    if (!FShellFolder) return;
    ComPtr<IEnumIDList> children;
    SHCONTF flags = SHCONTF_FOLDERS | (showHidden ? SHCONTF_INCLUDEHIDDEN : 0);
    // Only S_OK counts; S_FALSE, which also passes the success test, means there is nothing to
    // enumerate.
    if (FShellFolder->EnumObjects(ownerWnd, flags, &children) != S_OK || !children) return;
    for (;;) {
        LPITEMIDLIST child = nullptr;
        ULONG fetched = 0;
        HRESULT result = children->Next(1, &child, &fetched);
        // Each child ID is freed once proc returns, so proc must copy any ID it keeps.
        const TPidl owned(child);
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
    // The shell returns the comparison in the low 16 bits; read as a signed short, it is negative,
    // zero or positive.
    return static_cast<int16_t>(static_cast<uint32_t>(result) & 0xFFFF);
}

void FinalizeORBUtilsShell() {
    // Taken under the same lock as Root(), so a concurrent first call cannot race the release.
    auto locked = gRootLock.Lock();
    gRoot.reset();
}
