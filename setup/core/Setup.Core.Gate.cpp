#include "Setup.Core.Gate.h"

#include "Setup.Core.Destination.h"
#include "Setup.Core.Exceptions.h"
#include "Setup.Core.Files.h"
#include "Setup.Core.Journal.h"
#include "Setup.Core.h"

#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Registry.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include "Boundary.h"
#include "Finally.h"
#include "Format.h"
#include "Handles.h"
#include "Streams.h"

#include <algorithm>
#include <string_view>

namespace {
const wchar_t kOutside[] = L"Setup leaves \"%s\" alone: it lies outside the folders this run may change.";
const wchar_t kIsLink[] = L"Setup leaves \"%s\" alone: it is a link (a symbolic link, a junction or a file link), "
                          L"and what it points to is not this installation's.";
const wchar_t kThroughLink[] = L"Setup leaves \"%s\" alone: it is reached through the link \"%s\", and what that "
                               L"points to is not this installation's.";
const wchar_t kFolderForFile[] = L"Setup leaves \"%s\" alone: it is a folder where Setup must write a file.";
const wchar_t kFileForFolder[] = L"Setup leaves \"%s\" alone: it is a file where Setup needs a folder.";
const wchar_t kNotAName[] = L"Setup leaves \"%s\" alone: the system would read that name otherwise.";
const wchar_t kNothingChanged[] = L" Nothing was changed.";
const wchar_t kOtherKey[] = L"Setup leaves the registry key \"%s\" alone: it is not one this product writes.";
const wchar_t kCannotCreate[] = L"Cannot create file \"%s\". %s";
const wchar_t kNoHeldFolder[] = L"Setup cannot make the folder \"%s\" it keeps replaced files in while it runs. %s "
                                L"Nothing was changed.";
const wchar_t kNotTheRunsFile[] = L"Setup left \"%s\" in place: it is no longer the file this run wrote there.";
const wchar_t kMadeFileStays[] = L"Setup could not remove \"%s\", which this run wrote: another program holds it.";
const wchar_t kHeldWaits[] = L"Setup could not put \"%s\" back: its place is taken or cannot be changed. The file "
                             L"waits in \"%s\".";
const wchar_t kTempPrefix[] = L"QIRO Setup ";
const wchar_t kCopyArrow[] = L" -> ";
// Record kinds: what was made (and goes on a rollback), what was held or moved (and comes
// back), a folder removed (made again), a file's attributes and registry keys as they were.
const wchar_t kMadeFolder[] = L"folder";
const wchar_t kMadeTempFolder[] = L"tempfolder";
const wchar_t kMadeFile[] = L"file";
const wchar_t kHeld[] = L"held";
const wchar_t kMoved[] = L"moved";
const wchar_t kRemovedFolder[] = L"removedfolder";
const wchar_t kAttributesWere[] = L"attributes";
const wchar_t kKeyTreeWas[] = L"keytree";
const wchar_t kKeyWas[] = L"key";

std::function<void()> gAfterChange;

void AfterChange() {
    if (gAfterChange) gAfterChange();
}

std::wstring Long(const std::wstring &path) { return obLongPathName(obExcludeTrailingPathDelimiter(path)); }

DWORD AttributesOf(const std::wstring &path) { return GetFileAttributesW(Long(path).c_str()); }

bool Exists(const std::wstring &path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool IsRealFolder(const std::wstring &path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsFolderPath(const std::wstring &path) { return !path.empty() && path.back() == L'\\'; }

bool Holds(const std::wstring &root, const std::wstring &path) {
    return IsFolderPath(root) ? obStartsWith(obIncludeTrailingPathDelimiter(path), root, true) : obSameText(path, root);
}

std::wstring Hex(const std::vector<uint8_t> &bytes) {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text;
    for (uint8_t b : bytes) text += {digits[b >> 4], digits[b & 15]};
    return text;
}

std::vector<uint8_t> Unhex(const std::wstring &text) {
    std::vector<uint8_t> bytes;
    auto value = [](wchar_t c) { return c <= L'9' ? c - L'0' : c - L'A' + 10; };
    for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(uint8_t(value(text[i]) << 4 | value(text[i + 1])));
    return bytes;
}

const std::pair<HKEY, const wchar_t *> kRootNames[] = {
    {HKEY_LOCAL_MACHINE, L"HKLM"}, {HKEY_CURRENT_USER, L"HKCU"}, {HKEY_CLASSES_ROOT, L"HKCR"}, {HKEY_USERS, L"HKU"}};

std::wstring RootName(HKEY root) {
    for (const auto &[key, name] : kRootNames)
        if (key == root) return name;
    return {};
}

HKEY RootNamed(const std::wstring &name) {
    for (const auto &[key, rootName] : kRootNames)
        if (name == rootName) return key;
    return nullptr;
}

// What identifies a file the run made: its volume and its file index, read through the
// handle it was made with, so that a rollback deletes only that very file.
std::vector<std::wstring> IdentityOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return {};
    return {std::to_wstring(info.dwVolumeSerialNumber), std::to_wstring(info.nFileIndexHigh),
            std::to_wstring(info.nFileIndexLow)};
}

// A file opened without following a link, to be checked and then changed through the handle.
TFileHandle OpenUnfollowed(const std::wstring &path, DWORD access) {
    return TFileHandle(CreateFileW(Long(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
}

// Deletes the file the handle holds (a read-only one too): a link swapped in after the
// handle was checked cannot redirect it.
bool DeleteByHandle(HANDLE file) {
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// A new folder of a run's own: "QIRO Setup {GUID}\" right in the temporary folder, no link.
bool IsRunFolder(const std::wstring &folder) {
    if (folder.empty() || !IsFolderPath(folder)) return false;
    const std::wstring name = obExtractFileName(obExcludeTrailingPathDelimiter(folder));
    std::wstring temp;
    obDropExceptions([&] { temp = obGetTempPath(); });
    return !temp.empty() && obSameText(obExtractFilePath(obExcludeTrailingPathDelimiter(folder)), temp) &&
           obStartsWith(name, std::wstring(kTempPrefix) + L"{", true) && name.back() == L'}' &&
           (!Exists(folder) || IsRealFolder(folder));
}

// The first name from the drive's root down to folder (which may not exist yet) that is a
// link, or through which the system reaches another place; empty when there is none.
std::wstring LinkOnPath(const std::wstring &folder) {
    const std::wstring path = obExcludeTrailingPathDelimiter(folder);
    for (size_t end = path.find(L'\\', 3);; end = path.find(L'\\', end + 1)) {
        const std::wstring part = end == std::wstring::npos ? path : path.substr(0, end);
        const DWORD attributes = AttributesOf(part);
        if (attributes == INVALID_FILE_ATTRIBUTES) break;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return part;
        const std::wstring final = obExcludeTrailingPathDelimiter(SetupFinalPathName(part));
        if (!final.empty() && !obSameText(final, Long(part))) return part;
        if (end == std::wstring::npos) break;
    }
    return {};
}

// ...and, once it is written, its size and last write time: a file the inode of a deleted
// one was given again is not taken for it.
std::vector<std::wstring> StampOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return {};
    return {std::to_wstring(info.dwVolumeSerialNumber),
            std::to_wstring(info.nFileIndexHigh),
            std::to_wstring(info.nFileIndexLow),
            std::to_wstring(info.nFileSizeHigh),
            std::to_wstring(info.nFileSizeLow),
            std::to_wstring(info.ftLastWriteTime.dwHighDateTime),
            std::to_wstring(info.ftLastWriteTime.dwLowDateTime)};
}

// A stream over a file the gate made, owning its handle; onClose sees the handle last.
class TMadeFileStream : public THandleStream {
public:
    TMadeFileStream(TFileHandle handle, std::function<void(HANDLE)> onClose)
        : THandleStream(handle.Get()), FOwned(std::move(handle)), FOnClose(std::move(onClose)) {}
    ~TMadeFileStream() override {
        if (FOnClose) obDropExceptions([this] { FOnClose(FOwned.Get()); });
    }

private:
    TFileHandle FOwned;
    std::function<void(HANDLE)> FOnClose;
};

std::vector<std::wstring> KeyRecord(const TSetupRegistryKey &key) {
    std::vector<std::wstring> fields = {kKeyWas, RootName(key.Root), std::to_wstring(key.View), key.Path};
    for (const TSetupRegistryValue &value : key.Values) {
        fields.push_back(value.Name);
        fields.push_back(std::to_wstring(value.Type));
        fields.push_back(Hex(value.Data));
    }
    return fields;
}

TSetupRegistryKey KeyOfRecord(const std::vector<std::wstring> &fields) {
    TSetupRegistryKey key;
    if (fields.size() < 4) return key;
    key.Root = RootNamed(fields[1]);
    key.View = static_cast<REGSAM>(std::stoul(fields[2]));
    key.Path = fields[3];
    key.Existed = true;
    for (size_t i = 4; i + 2 < fields.size(); i += 3)
        key.Values.push_back({fields[i], static_cast<DWORD>(std::stoul(fields[i + 1])), Unhex(fields[i + 2])});
    return key;
}

void DeleteKeyAt(HKEY root, REGSAM view, const std::wstring &path) {
    const size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos) return;
    TRegistryKey parent(obRegOpen(root, path.substr(0, cut), KEY_READ | KEY_WRITE | view));
    if (parent) obRegDeleteKeyRecursive(parent.Get(), path.substr(cut + 1));
}

// Makes the key (when missing) and sets its values; other values of it stay.
void SetKeyValues(const TSetupRegistryKey &key) {
    HKEY created = nullptr;
    if (RegCreateKeyExW(key.Root, key.Path.c_str(), 0, nullptr, 0, KEY_WRITE | key.View, nullptr, &created, nullptr) !=
        ERROR_SUCCESS)
        return;
    TRegistryKey owner(created);
    for (const TSetupRegistryValue &value : key.Values)
        RegSetValueExW(created, value.Name.c_str(), 0, value.Type, value.Data.data(),
                       static_cast<DWORD>(value.Data.size()));
}

// The key and every key below it, the key first.
void ReadKeyTree(HKEY root, REGSAM view, const std::wstring &path, std::vector<TSetupRegistryKey> &keys) {
    TSetupRegistryKey key = TSetupGate::ReadKey(root, view, path);
    if (!key.Existed) return;
    keys.push_back(std::move(key));
    std::vector<std::wstring> names;
    TRegistryKey opened(obRegOpen(root, path, KEY_READ | view));
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(opened.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    for (const std::wstring &name : names) ReadKeyTree(root, view, path + L"\\" + name, keys);
}
} // namespace

// ---------------------------------------------------------------------------------------
// Roots and checks

TSetupGate::TSetupGate(std::function<std::wstring()> destPath) : FDestPath(std::move(destPath)) {}

TSetupGate::~TSetupGate() = default;

std::function<void()> TSetupGate::SetAfterChange(std::function<void()> hook) {
    std::swap(gAfterChange, hook);
    return hook;
}

void TSetupGate::AddRoot(const std::wstring &place) {
    if (place.empty()) return;
    auto locked = FLock.Lock();
    FRoots.push_back(place);
}

void TSetupGate::AddRegistryRoot(HKEY root, const std::wstring &path) {
    if (path.empty()) return;
    auto locked = FLock.Lock();
    FRegistryRoots.emplace_back(root, obExcludeTrailingPathDelimiter(path));
}

void TSetupGate::SetRootSource(std::function<void(TSetupGate &gate)> source) {
    auto locked = FLock.Lock();
    FRootSource = std::move(source);
    FRootsAsked = false;
}

void TSetupGate::EnsureRoots() {
    std::function<void(TSetupGate &)> source;
    {
        auto locked = FLock.Lock();
        if (FRootsAsked) return;
        FRootsAsked = true;
        source = FRootSource;
    }
    if (source) source(*this);
}

// The destination whose changes are checked: the run's own, or, while the journal of a
// killed run is replayed, that run's.
std::wstring TSetupGate::DestRoot() {
    auto locked = FLock.Lock();
    if (FReplaying) return FReplayDest;
    return FDestPath ? obIncludeTrailingPathDelimiter(FDestPath()) : std::wstring();
}

std::vector<std::wstring> TSetupGate::Roots() {
    EnsureRoots();
    const std::wstring dest = DestRoot();
    auto locked = FLock.Lock();
    std::vector<std::wstring> roots = FRoots;
    roots.insert(roots.end(), FReplayRoots.begin(), FReplayRoots.end());
    if (dest.size() > 1) roots.push_back(dest);
    return roots;
}

// The longest root that holds path: a folder root that path lies below (or is), or a file
// root that path is.
std::wstring TSetupGate::LinkBelow(const std::wstring &folder, const std::wstring &path) {
    const std::wstring top = obIncludeTrailingPathDelimiter(folder);
    const std::wstring name = obExcludeTrailingPathDelimiter(path);
    if (name.size() <= top.size() || !obStartsWith(name, top, true)) return {};
    std::wstring finalTop;
    for (size_t start = top.size(); start < name.size();) {
        size_t end = name.find(L'\\', start);
        if (end == std::wstring::npos) end = name.size();
        const std::wstring part = name.substr(0, end);
        start = end + 1;
        const DWORD attributes = AttributesOf(part);
        if (attributes == INVALID_FILE_ATTRIBUTES) break; // nothing further exists
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return part;
        if (finalTop.empty()) finalTop = obExcludeTrailingPathDelimiter(SetupFinalPathName(top));
        const std::wstring final = obExcludeTrailingPathDelimiter(SetupFinalPathName(part));
        if (!finalTop.empty() && !obSameText(final, finalTop + L"\\" + part.substr(top.size()))) return part;
    }
    return {};
}

std::wstring TSetupGate::RootOf(const std::wstring &path) {
    std::wstring best;
    for (const std::wstring &root : Roots())
        if (!root.empty() && Holds(root, path) && root.size() > best.size()) best = root;
    return best;
}

std::wstring TSetupGate::Refusal(const std::wstring &path, TSetupTarget kind) {
    const std::wstring name = obExcludeTrailingPathDelimiter(path);
    const std::wstring root = RootOf(path);
    if (name.empty() || root.empty()) return Format(kOutside, name);
    // The folder the check starts from: the one that holds the root, so that the root's own
    // name is checked too (a start-menu folder of the product that is a link, say).
    const std::wstring top = obExtractFilePath(obExcludeTrailingPathDelimiter(root));
    const std::wstring below = name.size() > top.size() ? name.substr(top.size()) : std::wstring();
    for (size_t start = 0; start < below.size();) {
        size_t end = below.find(L'\\', start);
        if (end == std::wstring::npos) end = below.size();
        const std::wstring part = below.substr(start, end - start);
        if (part.empty() || part == L"." || part == L".." || part.find(L'/') != std::wstring::npos ||
            SetupIsAlteredName(part))
            return Format(kNotAName, name);
        start = end + 1;
    }
    // The destination is the user's choice: reached through a link anywhere from its drive's
    // root down, it is not the place the user named.
    if (obSameText(root, DestRoot())) {
        const std::wstring link = LinkOnPath(top);
        if (!link.empty()) return Format(kThroughLink, name, link);
    }
    // What the system makes of the root: every name below it must resolve to itself there.
    const std::wstring link = LinkBelow(top, name);
    if (!link.empty()) return obSameText(link, name) ? Format(kIsLink, name) : Format(kThroughLink, name, link);
    for (size_t start = top.size(); start < name.size();) {
        size_t end = name.find(L'\\', start);
        if (end == std::wstring::npos) end = name.size();
        const std::wstring part = name.substr(0, end);
        const bool last = end == name.size();
        start = end + 1;
        const DWORD attributes = AttributesOf(part);
        if (attributes == INVALID_FILE_ATTRIBUTES) break; // nothing further exists
        if (!last && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Format(kFileForFolder, part);
        if (last && kind == TSetupTarget::File && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Format(kFolderForFile, name);
        if (last && kind == TSetupTarget::Folder && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Format(kFileForFolder, name);
    }
    return {};
}

void TSetupGate::Check(const std::wstring &path, TSetupTarget kind) {
    const std::wstring refusal = Refusal(path, kind);
    if (!refusal.empty()) throw EInstallerRefusedError(refusal);
}

void TSetupGate::CheckBeforeAnyChange(const std::wstring &path, TSetupTarget kind) {
    const std::wstring refusal = Refusal(path, kind);
    if (!refusal.empty()) throw EInstallerRefusedError(refusal + kNothingChanged);
}

std::wstring TSetupGate::RegistryRefusal(HKEY root, const std::wstring &path) {
    EnsureRoots();
    auto locked = FLock.Lock();
    for (const auto &[allowedRoot, allowedPath] : FRegistryRoots)
        if (root == allowedRoot && (obSameText(path, allowedPath) || obStartsWith(path, allowedPath + L"\\", true)))
            return {};
    return Format(kOtherKey, RootName(root) + L"\\" + path);
}

// ---------------------------------------------------------------------------------------
// Changes

size_t TSetupGate::Record(const std::vector<std::wstring> &fields) {
    auto locked = FLock.Lock();
    return FJournal ? FJournal->Append(fields) : 0;
}

bool TSetupGate::ForceFolders(const std::wstring &folder) {
    const std::wstring target = obIncludeTrailingPathDelimiter(folder);
    // A folder that stands already is no change: the desktop that holds a file root, say.
    if (IsRealFolder(target) && RootOf(target).empty()) return true;
    Check(target, TSetupTarget::Folder);
    std::vector<std::wstring> missing;
    for (std::wstring level = obExcludeTrailingPathDelimiter(target); !level.empty() && !Exists(level);) {
        missing.push_back(level);
        const std::wstring parent = obExcludeTrailingPathDelimiter(obExtractFilePath(level));
        if (parent == level) break;
        level = parent;
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        Record({kMadeFolder, *level});
        if (!CreateDirectoryW(Long(*level).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        AfterChange();
    }
    return Exists(target);
}

// An existing file at a place about to be written goes first: while a journal runs it is
// held in the run's held folder, to come back on a rollback; it is never simply deleted then.
bool TSetupGate::MoveAway(const std::wstring &fileName) {
    if (!Exists(fileName)) return true;
    std::wstring held;
    {
        auto locked = FLock.Lock();
        if (!FJournal) return RemoveFile(fileName);
        // Each under a name checked free: a file planted in the folder is never replaced.
        do held = FJournal->HeldFolder() + std::to_wstring(++FHeldCount);
        while (Exists(held));
    }
    Record({kHeld, fileName, obExtractFileName(held)});
    if (!MoveFileExW(Long(fileName).c_str(), Long(held).c_str(), MOVEFILE_COPY_ALLOWED)) return false;
    AfterChange();
    // Across drives a file in use can be copied but not removed, and the system may call
    // that a move: the copy goes, and the file counts as not held.
    if (Exists(fileName)) {
        SetFileAttributesW(Long(held).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(Long(held).c_str());
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    return true;
}

// Deletes now, or moves the file (in use) into the run's temporary folder for the next reboot.
bool TSetupGate::RemoveFile(const std::wstring &fileName) {
    const TFileHandle file = OpenUnfollowed(fileName, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    BY_HANDLE_FILE_INFORMATION info{};
    if (file && GetFileInformationByHandle(file.Get(), &info)) {
        if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return false;
        if (DeleteByHandle(file.Get())) {
            AfterChange();
            return true;
        }
    } else if (!Exists(fileName)) {
        return true;
    }
    bool moved = false;
    obDropExceptions([&] {
        std::wstring folder;
        {
            auto locked = FLock.Lock();
            folder = FTempFolder;
        }
        if (folder.empty()) {
            folder = NewTempFolder();
            auto locked = FLock.Lock();
            FTempFolder = folder;
        }
        const std::wstring aside = folder + obCreateGUIDString();
        SetFileAttributesW(Long(fileName).c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!MoveFileExW(Long(fileName).c_str(), Long(aside).c_str(), MOVEFILE_COPY_ALLOWED)) return;
        MoveFileExW(Long(aside).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        MoveFileExW(Long(folder).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        SetupCountLeftForReboot();
        moved = true;
    });
    return moved;
}

TOwned<TStream> TSetupGate::Create(const std::wstring &fileName) {
    Check(fileName, TSetupTarget::File);
    auto cannotCreate = [&fileName](DWORD code) {
        return EFCreateError(Format(kCannotCreate, fileName, SysErrorMessage(code)));
    };
    // While a journal runs, the file there is held to come back on a rollback, and one that
    // cannot be moved (in use) cannot be written either; the new file is made new, so that a
    // name taken again meanwhile (a link planted there) is never opened. Without a journal
    // the file is written over in place (a link itself is never followed).
    const bool journalled = Journalled();
    if (journalled && !MoveAway(fileName)) throw cannotCreate(GetLastError());
    if (!journalled && Exists(fileName)) SetFileAttributesW(Long(fileName).c_str(), FILE_ATTRIBUTE_NORMAL);
    const size_t record = Record({kMadeFile, fileName});
    TFileHandle file(CreateFileW(Long(fileName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 journalled ? CREATE_NEW : CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) throw cannotCreate(GetLastError());
    AfterChange();
    if (!record) return New<TMadeFileStream>(std::move(file), nullptr);
    // Identified as soon as it is made, and again with its stamp once it is written.
    auto identify = [this, record, fileName](const std::vector<std::wstring> &identity) {
        std::vector<std::wstring> identified = {kMadeFile, fileName};
        identified.insert(identified.end(), identity.begin(), identity.end());
        auto locked = FLock.Lock();
        if (FJournal) FJournal->Rewrite(record, identified);
    };
    identify(IdentityOf(file.Get()));
    return New<TMadeFileStream>(std::move(file), [identify](HANDLE handle) { identify(StampOf(handle)); });
}

void TSetupGate::Write(const std::wstring &fileName, TStream *data) {
    TOwned<TStream> file = Create(fileName);
    data->SetPosition(0);
    file->CopyFrom(data, data->Size());
}

bool TSetupGate::Copy(const std::wstring &source, const std::wstring &target) {
    try {
        TFileStream from(source, static_cast<uint16_t>(fmOpenRead | fmShareDenyWrite));
        FILE_BASIC_INFO basic{};
        if (!GetFileInformationByHandleEx(from.Handle(), FileBasicInfo, &basic, sizeof basic)) RaiseLastOSError();
        TOwned<TStream> to = Create(target);
        to->CopyFrom(&from, from.Size());
        // The copy keeps the source's attributes and times, as the system's copy does.
        basic.FileAttributes &= ~FILE_ATTRIBUTE_DIRECTORY;
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(static_cast<THandleStream *>(to.get())->Handle(), FileBasicInfo, &basic,
                                   sizeof basic);
        return true;
    } catch (const Exception &) {
        if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_CANNOT_COPY);
        return false;
    }
}

bool TSetupGate::Move(const std::wstring &from, const std::wstring &to) {
    Check(from, TSetupTarget::Either);
    Check(to, TSetupTarget::Either);
    if (Exists(to)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    Record({kMoved, from, to});
    if (!MoveFileExW(Long(from).c_str(), Long(to).c_str(), 0)) return false;
    AfterChange();
    return true;
}

bool TSetupGate::Delete(const std::wstring &fileName) {
    if (!Exists(fileName)) return true;
    if (!Refusal(fileName, TSetupTarget::File).empty()) return false;
    return MoveAway(fileName);
}

bool TSetupGate::RemoveFolder(const std::wstring &folder) {
    if (!Refusal(folder, TSetupTarget::Folder).empty() || !IsRealFolder(folder)) return false;
    // Made again on a rollback, when the run's journal does not make it anyway.
    Record({kRemovedFolder, obIncludeTrailingPathDelimiter(folder)});
    if (!RemoveDirectoryW(Long(folder).c_str())) return false;
    AfterChange();
    return true;
}

bool TSetupGate::RemoveTree(const std::wstring &folder, const std::function<bool(const std::wstring &file)> &spared) {
    const std::wstring root = obIncludeTrailingPathDelimiter(folder);
    if (!Exists(root)) return true;
    if (!Refusal(root, TSetupTarget::Folder).empty()) return false;
    Walk(root, [this, &spared](const std::wstring &path, bool isFolder, bool isLink) {
        if (isLink) return; // left, and so is the folder that holds it
        if (isFolder)
            RemoveFolder(path);
        else if (!spared || !spared(path))
            Delete(path);
    });
    return RemoveFolder(root) || !Exists(root);
}

bool TSetupGate::Movable(const std::wstring &fileName) {
    const TFileHandle handle = OpenUnfollowed(fileName, DELETE);
    return static_cast<bool>(handle) || GetLastError() != ERROR_SHARING_VIOLATION;
}

bool TSetupGate::SetAttributes(const std::wstring &path, DWORD attributes) {
    if (!Refusal(path, TSetupTarget::Either).empty()) return false;
    const DWORD was = AttributesOf(path);
    if (was == INVALID_FILE_ATTRIBUTES) return false;
    Record({kAttributesWere, path, std::to_wstring(was)});
    if (!SetFileAttributesW(Long(path).c_str(), attributes)) return false;
    AfterChange();
    return true;
}

void TSetupGate::DeleteAtReboot(const std::wstring &fileName) {
    if (Refusal(fileName, TSetupTarget::Either).empty())
        MoveFileExW(Long(fileName).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

bool TSetupGate::CreateShellLink(const std::wstring &link, const std::wstring &target) {
    Check(link, TSetupTarget::File);
    std::vector<uint8_t> bytes;
    if (!obShellLinkBytes(target, bytes)) return false;
    TOwned<TMemoryStream> data = New<TMemoryStream>();
    data->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    try {
        Write(link, data.get());
        return true;
    } catch (const Exception &) { return false; }
}

std::wstring TSetupGate::NewTempFolder() {
    const std::wstring temp = obGetTempPath();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::wstring folder = temp + kTempPrefix + obCreateGUIDString() + L"\\";
        // Recorded first: a killed run's replay removes it again (when it is empty).
        const size_t record = Record({kMadeTempFolder, folder});
        if (CreateDirectoryW(Long(folder).c_str(), nullptr)) {
            AfterChange();
            AddRoot(folder);
            return folder;
        }
        const DWORD error = GetLastError();
        if (record) {
            auto locked = FLock.Lock();
            if (FJournal) FJournal->Done(record);
        }
        if (error != ERROR_ALREADY_EXISTS) SetupRaiseOSError(error, temp);
    }
    SetupRaiseOSError(ERROR_ALREADY_EXISTS, temp);
}

std::wstring TSetupGate::CopyToNewTempFolder(const std::wstring &source, const std::wstring &folder) {
    const std::wstring target = obIncludeTrailingPathDelimiter(folder) + obExtractFileName(source);
    if (!CopyFileW(Long(source).c_str(), Long(target).c_str(), TRUE))
        SetupRaiseOSError(GetLastError(), source + kCopyArrow + target);
    // The file first: the folder can go only once it is empty.
    MoveFileExW(Long(target).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExW(Long(folder).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return target;
}

// ---------------------------------------------------------------------------------------
// Registry keys

TSetupRegistryKey TSetupGate::ReadKey(HKEY root, REGSAM view, const std::wstring &path) {
    TSetupRegistryKey key{root, view, path, false, {}};
    TRegistryKey opened(obRegOpen(root, path, KEY_READ | view));
    if (!opened) return key;
    key.Existed = true;
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        DWORD nameLength = 16384, type = 0, size = 0;
        if (RegEnumValueW(opened.Get(), index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        TSetupRegistryValue value{std::wstring(name, nameLength), type, std::vector<uint8_t>(size)};
        nameLength = 16384;
        if (RegEnumValueW(opened.Get(), index, name, &nameLength, nullptr, &type, value.Data.data(), &size) ==
            ERROR_SUCCESS) {
            value.Data.resize(size);
            key.Values.push_back(std::move(value));
        }
    }
    return key;
}

// The key as it is, with everything below it: a replay deletes what stands there then and
// makes each recorded key again (the records of the keys come first, so that the replay,
// going backward, deletes before it makes).
void TSetupGate::RecordKeyTree(HKEY root, REGSAM view, const std::wstring &path) {
    const std::wstring refusal = RegistryRefusal(root, path);
    if (!refusal.empty()) throw EInstallerRefusedError(refusal);
    std::vector<TSetupRegistryKey> keys;
    ReadKeyTree(root, view, path, keys);
    for (const TSetupRegistryKey &key : keys) Record(KeyRecord(key));
    Record({kKeyTreeWas, RootName(root), std::to_wstring(view), path});
}

void TSetupGate::WriteKey(const TSetupRegistryKey &key) {
    RecordKeyTree(key.Root, key.View, key.Path);
    DeleteKeyAt(key.Root, key.View, key.Path);
    if (key.Existed) SetKeyValues(key);
    AfterChange();
}

void TSetupGate::DeleteKey(HKEY root, REGSAM view, const std::wstring &path) {
    if (!ReadKey(root, view, path).Existed) return;
    RecordKeyTree(root, view, path);
    DeleteKeyAt(root, view, path);
    AfterChange();
}

void TSetupGate::HoldKey(HKEY root, REGSAM view, const std::wstring &path) { RecordKeyTree(root, view, path); }

// ---------------------------------------------------------------------------------------
// The journal

void TSetupGate::BeginRun() {
    if (HasJournal()) Recover();
    TOwned<TSetupJournal> journal = TSetupJournal::Begin(DestRoot());
    // The held folder: new, under a name nobody can guess, recorded before it is made.
    const std::wstring held = obGetTempPath() + kTempPrefix + obCreateGUIDString() + L"\\";
    obWithRollback(
        [&] {
            journal->SetHeldFolder(held);
            if (!CreateDirectoryW(Long(held).c_str(), nullptr) || !IsRealFolder(held))
                throw EInstallerInstallError(Format(kNoHeldFolder, held, SysErrorMessage(GetLastError())));
        },
        [&] { journal->Remove(); });
    auto locked = FLock.Lock();
    FJournal = std::move(journal);
    FHeldCount = 0;
}

bool TSetupGate::Journalled() const {
    auto locked = FLock.Lock();
    return static_cast<bool>(FJournal);
}

void TSetupGate::Rollback() {
    TOwned<TSetupJournal> journal;
    {
        auto locked = FLock.Lock();
        journal = std::move(FJournal);
    }
    if (journal) Replay(*journal);
}

void TSetupGate::Commit() {
    TOwned<TSetupJournal> journal;
    {
        auto locked = FLock.Lock();
        journal = std::move(FJournal);
    }
    if (!journal) return;
    // Marked first: a kill from here on finishes the commit, never undoes the run.
    journal->SetCommitted();
    FinishCommit(*journal);
}

bool TSetupGate::HasJournal() { return TSetupJournal::Exists(); }

void TSetupGate::Recover() {
    TOwned<TSetupJournal> journal = TSetupJournal::Open();
    if (!journal) return;
    if (journal->Committed())
        FinishCommit(*journal);
    else
        Replay(*journal);
}

std::vector<std::wstring> TSetupGate::TakeNotes() {
    auto locked = FLock.Lock();
    return std::exchange(FNotes, {});
}

void TSetupGate::Note(const std::wstring &text) {
    auto locked = FLock.Lock();
    FNotes.push_back(text);
}

// What the run replaced goes; one in use at the next reboot.
void TSetupGate::FinishCommit(TSetupJournal &journal) {
    const std::wstring held = journal.HeldFolder();
    if (!held.empty() && IsRealFolder(held)) {
        Walk(held, [](const std::wstring &path, bool isFolder, bool isLink) {
            if (isFolder || isLink) return;
            SetFileAttributesW(Long(path).c_str(), FILE_ATTRIBUTE_NORMAL);
            if (!DeleteFileW(Long(path).c_str())) {
                MoveFileExW(Long(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
                SetupCountLeftForReboot();
            }
        });
        if (!RemoveDirectoryW(Long(held).c_str()))
            MoveFileExW(Long(held).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    for (const auto &[number, record] : journal.Pending())
        if (record.size() >= 2 && record[0] == kMadeTempFolder) RemoveDirectoryW(Long(record[1]).c_str());
    journal.Remove();
}

// ---------------------------------------------------------------------------------------
// The replay

// Undoes one record, checked as its change was: nothing is removed through a link, nothing
// comes back over what stands in its place now, and a file the run made goes only while it
// is still that file.
struct TSetupUndo {
    TSetupGate &Gate;
    const std::wstring &HeldFolder;

    // True when it changed something.
    bool operator()(const std::vector<std::wstring> &fields) const {
        const std::wstring &kind = fields[0];
        if ((kind == kMadeFolder || kind == kMadeTempFolder) && fields.size() >= 2) return RemoveMadeFolder(fields[1]);
        if (kind == kMadeFile && fields.size() >= 2) return RemoveMadeFile(fields);
        if (kind == kHeld && fields.size() >= 3) return PutBack(fields[1], fields[2]);
        if (kind == kMoved && fields.size() >= 3) return MoveBack(fields[1], fields[2]);
        if (kind == kRemovedFolder && fields.size() >= 2) return MakeAgain(fields[1]);
        if (kind == kAttributesWere && fields.size() >= 3)
            return SetAttributesBack(fields[1], static_cast<DWORD>(std::stoul(fields[2])));
        if (kind == kKeyTreeWas && fields.size() >= 4)
            return DeleteKeyTree(RootNamed(fields[1]), static_cast<REGSAM>(std::stoul(fields[2])), fields[3]);
        if (kind == kKeyWas) return MakeKey(KeyOfRecord(fields));
        return false;
    }

    // The destination's parents the run made on its way are its own too.
    bool RemoveMadeFolder(const std::wstring &folder) const {
        const std::wstring dest = Gate.DestRoot();
        const bool onTheWay = !dest.empty() && obStartsWith(dest, obIncludeTrailingPathDelimiter(folder), true) &&
                              LinkOnPath(folder).empty();
        return IsRealFolder(folder) && (onTheWay || Gate.Refusal(folder, TSetupTarget::Folder).empty()) &&
               RemoveDirectoryW(Long(folder).c_str());
    }

    bool RemoveMadeFile(const std::vector<std::wstring> &fields) const {
        const std::wstring &path = fields[1];
        if (!Exists(path)) return false;
        // A place the run could not have written to (outside its roots, through a link) is
        // none of its own.
        if (!Gate.Refusal(path, TSetupTarget::File).empty()) return false;
        TFileHandle file = OpenUnfollowed(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
        BY_HANDLE_FILE_INFORMATION info{};
        bool ours = file && GetFileInformationByHandle(file.Get(), &info) &&
                    !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
        if (ours && fields.size() >= 9)
            ours = std::vector<std::wstring>(fields.begin() + 2, fields.begin() + 9) == StampOf(file.Get());
        else if (ours && fields.size() >= 5) // killed while it was written
            ours = std::vector<std::wstring>(fields.begin() + 2, fields.begin() + 5) == IdentityOf(file.Get());
        else if (ours) // killed before it was identified: made new and nothing written yet
            ours = info.nFileSizeHigh == 0 && info.nFileSizeLow == 0;
        if (!ours) {
            Gate.Note(Format(kNotTheRunsFile, path));
            return false;
        }
        if (DeleteByHandle(file.Get())) return true;
        // In use (the uninstaller the killed run wrote, running now): moved aside to go at
        // the next restart, so that its place is free.
        file.Reset();
        if (Gate.RemoveFile(path)) return true;
        Gate.Note(Format(kMadeFileStays, path));
        return false;
    }

    bool PutBack(const std::wstring &path, const std::wstring &heldName) const {
        const std::wstring held = HeldFolder + heldName;
        if (HeldFolder.empty() || heldName.find(L'\\') != std::wstring::npos || !IsRealFolder(HeldFolder)) return false;
        const DWORD attributes = AttributesOf(held);
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;           // back already, or never held
        if (!Gate.Refusal(path, TSetupTarget::File).empty()) return false; // never a place of the run's
        if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) || Exists(path) ||
            !MoveFileExW(Long(held).c_str(), Long(path).c_str(), MOVEFILE_COPY_ALLOWED)) {
            Gate.Note(Format(kHeldWaits, path, held));
            return false;
        }
        return true;
    }

    bool MoveBack(const std::wstring &from, const std::wstring &to) const {
        return Exists(to) && !Exists(from) && Gate.Refusal(from, TSetupTarget::Either).empty() &&
               Gate.Refusal(to, TSetupTarget::Either).empty() && MoveFileExW(Long(to).c_str(), Long(from).c_str(), 0);
    }

    bool MakeAgain(const std::wstring &folder) const {
        return !Exists(folder) && Gate.Refusal(folder, TSetupTarget::Folder).empty() &&
               CreateDirectoryW(Long(folder).c_str(), nullptr);
    }

    bool SetAttributesBack(const std::wstring &path, DWORD attributes) const {
        return Exists(path) && Gate.Refusal(path, TSetupTarget::Either).empty() &&
               SetFileAttributesW(Long(path).c_str(), attributes);
    }

    bool DeleteKeyTree(HKEY root, REGSAM view, const std::wstring &path) const {
        if (!root || !Gate.RegistryRefusal(root, path).empty()) return false;
        DeleteKeyAt(root, view, path);
        return true;
    }

    bool MakeKey(const TSetupRegistryKey &key) const {
        if (!key.Root || !Gate.RegistryRefusal(key.Root, key.Path).empty()) return false;
        SetKeyValues(key);
        return true;
    }
};

// Backward, each record marked done on record before the next is undone, so that a replay
// stopped half-way resumes where it stopped; the journal goes only once all is undone.
void TSetupGate::Replay(TSetupJournal &journal) {
    const std::wstring held = journal.HeldFolder();
    std::vector<std::pair<size_t, std::vector<std::wstring>>> records = journal.Pending();
    // The journal's own places, each only where a run could have made it: a destination no
    // install may use, or a held or temporary folder that is not a new folder of the run's
    // kind in the temporary folder, is no place of the replay's.
    const std::wstring dest = obIncludeTrailingPathDelimiter(journal.Dest());
    bool destAllowed = !SetupIsProtectedFolder(dest);
    obDropExceptions([&] { destAllowed = destAllowed && LinkOnPath(dest).empty(); });
    {
        auto locked = FLock.Lock();
        FReplaying = true;
        FReplayDest = destAllowed ? dest : std::wstring();
        FReplayRoots.clear();
        if (IsRunFolder(held)) FReplayRoots.push_back(held);
        for (const auto &[number, record] : records)
            if (record.size() >= 2 && record[0] == kMadeTempFolder && IsRunFolder(record[1]))
                FReplayRoots.push_back(record[1]);
    }
    auto endReplay = obScopeExit([this] {
        auto locked = FLock.Lock();
        FReplaying = false;
        FReplayDest.clear();
        FReplayRoots.clear();
    });
    const TSetupUndo undo{*this, IsRunFolder(held) ? held : std::wstring()};
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        bool changed = false;
        if (!record->second.empty()) obDropExceptions([&] { changed = undo(record->second); });
        if (changed) AfterChange();
        journal.Done(record->first);
        AfterChange();
    }
    // The held folder goes once empty: a file that could not go back waits there.
    if (!held.empty() && IsRealFolder(held)) RemoveDirectoryW(Long(held).c_str());
    journal.Remove();
}

// ---------------------------------------------------------------------------------------
// The walk

void TSetupGate::Walk(const std::wstring &folder, const TWalkProc &proc) {
    const std::wstring root = obIncludeTrailingPathDelimiter(folder);
    const DWORD attributes = AttributesOf(root);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    WIN32_FIND_DATAW data{};
    std::vector<std::wstring> files, folders, links;
    {
        TFindHandle find(
            FindFirstFileExW(Long(root + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
        if (!find) return;
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                links.push_back(root + name);
            else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                folders.push_back(root + name + L"\\");
            else
                files.push_back(root + name);
        } while (FindNextFileW(find.Get(), &data));
    }
    // A folder's files first, then its sub-folders, each in name order whatever order the
    // file system lists them in.
    auto byName = [](const std::wstring &a, const std::wstring &b) { return obUpperCase(a) < obUpperCase(b); };
    std::sort(files.begin(), files.end(), byName);
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(links.begin(), links.end(), byName);
    for (const std::wstring &file : files) proc(file, false, false);
    for (const std::wstring &link : links) proc(link, false, true);
    for (const std::wstring &sub : folders) {
        Walk(sub, proc);
        proc(sub, true, false);
    }
}

// ---------------------------------------------------------------------------------------

TSetupGate *SetupGate() {
    if (TSetup *setup = Setup()) return setup->Gate();
    // Outside a run (the uninstaller's start, a tool) the temporary folder is its place.
    static TSetupGate processGate;
    static const bool rooted = (processGate.AddRoot(obGetTempPath()), true);
    (void)rooted;
    return &processGate;
}
