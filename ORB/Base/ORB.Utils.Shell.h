// ORB.Utils.Shell.h — the library's layer over the Windows shell: opening documents and
// links, special folders, shortcut files, shell libraries, and a navigable wrapper of the
// shell namespace with helpers for item-ID lists. No function here raises: failures give
// False or an empty result.
#pragma once

#include "ORB.Classes.StringList.h"
#include "ORB.Utils.FileSystem.Search.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <windows.h>
#include <shlobj.h>
#include <wrl/client.h>

// Opening documents, programs and links.

// A URI or a "mailto:" text goes to obShellOpenInBrowser; anything else is opened with the
// shell's default verb. False for an empty target or when the shell cannot open it.
bool obShellExecute(const std::wstring &target, const std::wstring &params);
bool obShellOpen(const std::wstring &target);
// The shell's default handler for the URL; under Wine the URL is handed to "winebrowser".
bool obShellOpenInBrowser(const std::wstring &url);
// A hyperlink text: without "//" and when it is not an existing folder it gets "https://" in front.
bool obShellOpenLink(const std::wstring &text);

// The platform call every open above ends in (the shell's execute with the default verb, no
// owner window, the default folder, shown normally). Tests replace it to see what would be
// opened without opening it; nullptr restores the platform's. Returns the previous function.
using TORBShellExecuteFunc = bool (*)(const std::wstring &file, const std::wstring &params);
TORBShellExecuteFunc obSetShellExecuteFunc(TORBShellExecuteFunc func);

// Folders, each with a trailing backslash.

// The path of a special folder (CSIDL); the temporary folder when the platform has none.
std::wstring obShellGetSpecialFolder(int csidl);
std::wstring obShellGetAppData(); // CSIDL_APPDATA (26)
std::wstring obShellGetDesktop(); // CSIDL_DESKTOP (0)
std::wstring obShellGetSystemDir();

// Tells the shell that file associations changed and gives it a second to catch up.
void obShellNotifyAssocChanged();

// Shortcut files.

// Creates or overwrites the shortcut LinkFileName pointing at TargetFileName. False when the
// target does not exist or the shortcut cannot be written.
bool obShellCreateLink(const std::wstring &linkFileName, const std::wstring &targetFileName);
// The bytes of a shell link file pointing at targetFileName, for a caller that writes the
// file itself; false as obShellCreateLink.
bool obShellLinkBytes(const std::wstring &targetFileName, std::vector<uint8_t> &bytes);
// The target path of a shortcut file; False when it cannot be read.
bool obShellGetLinkTarget(const std::wstring &linkFileName, std::wstring &target);

// Shell libraries and search folders.

using TORBShellPathProc = std::function<void(const std::wstring &path)>;

// A shell-namespace parsing name (it starts with "::"), as libraries have.
bool obShellIsLibraryPath(const std::wstring &path);
// Calls proc with each folder of the shell library named by path, with trailing backslash.
// False when the library cannot be read (always so where the platform has no libraries).
bool obShellEnumLibraryFolders(const std::wstring &path, const TORBShellPathProc &proc);
// A library path gives its folders, any other non-empty path itself; an empty path nothing.
void obShellExpandPath(const std::wstring &path, const TORBShellPathProc &proc);
// The user's Explorer setting to show hidden files.
bool obShellShowHiddenFiles();

// Search folders whose entries may name shell libraries: the path list holds the libraries'
// folders in their place.
class TORBShellSearchPaths : public TORBSearchPaths {
public:
    TOwned<TORBStringList> CreatePathList() const override;
};

// Item-ID lists: a sequence of items, each starting with its 16-bit size, ended by a size of
// 0. Lists made here come from the shell's allocator and are freed with DisposePIDL.
class TPIDLHelper {
public:
    TPIDLHelper() = delete;

    // A zero-filled copy of the list including its terminator; nullptr for nullptr or when
    // allocation fails.
    static LPITEMIDLIST CopyPIDL(LPCITEMIDLIST p);
    static void DisposePIDL(LPITEMIDLIST &p); // frees and sets nullptr
    // A new list with the items of p1 followed by those of p2 (nullptr counts as empty).
    static LPITEMIDLIST ConcatPIDLs(LPCITEMIDLIST p1, LPCITEMIDLIST p2);
    // A copy without the last item; nullptr for nullptr or an empty list.
    static LPITEMIDLIST GetParentPIDL(LPCITEMIDLIST p);
    // The sum of the item sizes plus the 2-byte terminator; 0 for nullptr.
    static uint32_t GetPIDLSize(LPCITEMIDLIST p);
    // The desktop's parsing of path; a path that is no library path gets a trailing
    // backslash first. nullptr on failure.
    static LPITEMIDLIST GetPIDLFromPath(HWND ownerWnd, const std::wstring &path);
    // The display name of an item of the folder (flags: SHGDN_*). A name such as "?12" (a
    // question mark and a digit first) loses all its question marks.
    static bool GetDisplayName(IShellFolder *shellFolder, LPCITEMIDLIST pidl, DWORD flags, std::wstring &name);
};

// One item of the shell namespace: its ID relative to its parent and from the desktop, and
// its own IShellFolder when it has one (a folder does, a file usually not). A child holds a
// plain pointer to its parent, which must outlive it. Needs COM on the calling thread.
class TORBShellFolder : public TObject {
public:
    using TChildProc = std::function<void(LPCITEMIDLIST id)>; // the ID belongs to the caller of proc

    // The desktop root.
    static TOwned<TORBShellFolder> Create();
    // The item id (relative to parent) of parent; bound by the parent's folder, its UI
    // object for the item, or its view object, whichever gives one first.
    static TOwned<TORBShellFolder> CreateChild(TORBShellFolder *parent, LPCITEMIDLIST id);
    // The item of an absolute ID, bound through the desktop; it has no parent.
    static TOwned<TORBShellFolder> CreateFromID(LPCITEMIDLIST absoluteID);
    // The process-wide desktop root, made on first use and freed when the library shuts down.
    static TORBShellFolder *Root();

    ~TORBShellFolder() override;

    LPCITEMIDLIST AbsoluteID() const { return FAbsoluteID; }
    LPCITEMIDLIST ID() const { return FID; }
    TORBShellFolder *Parent() const { return FParent; }
    IShellFolder *ShellFolder() const { return FShellFolder.Get(); }

    // The storage bits (SFGAO_STORAGECAPMASK) and SFGAO_HASSUBFOLDER; 0 when the shell cannot tell.
    uint32_t GetAttributes() const;
    bool HasSubFolders() const;
    // A file-system item or ancestor that is not also a stream (archives count as files).
    bool IsFileSystemFolder() const;
    std::wstring GetDisplayName() const; // the name in its folder
    std::wstring GetParsingName() const; // the desktop's parsing name of AbsoluteID
    std::wstring GetPath() const;        // the parsing name of a file-system item, else empty
    // The folders of a shell library (built on first use); empty for anything else.
    TORBStringList &LibraryFolders();
    bool HasLibraryFolders();
    // Calls proc with the ID of every sub-folder (hidden ones too when showHidden); a shell
    // error ends the enumeration quietly.
    void EnumChildren(HWND ownerWnd, bool showHidden, const TChildProc &proc) const;
    // The parent folder's UI object of this item (a context menu, say); the caller releases it.
    bool GetUIObjectOf(HWND ownerWnd, REFIID iid, void **obj) const;
    // This folder's order of two of its items: negative, 0 or positive.
    int16_t CompareIDs(LPCITEMIDLIST id1, LPCITEMIDLIST id2) const;

private:
    TORBShellFolder() = default;
    // The folder that holds this item, and the item's ID relative to it.
    Microsoft::WRL::ComPtr<IShellFolder> ParentShellFolder(LPCITEMIDLIST &item) const;
    uint32_t AttributesOf(uint32_t mask) const;

    LPITEMIDLIST FAbsoluteID = nullptr;
    TOwned<TORBStringList> FLibraryFolders;
    TORBShellFolder *FParent = nullptr;
    LPITEMIDLIST FID = nullptr;
    Microsoft::WRL::ComPtr<IShellFolder> FShellFolder;
};

void FinalizeORBUtilsShell();
