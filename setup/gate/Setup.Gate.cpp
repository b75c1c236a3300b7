// The gate's roots and checks, and its changes of files and folders.
#include "Setup.Gate.Internal.h"

#include "Setup.Gate.Errors.h"
#include "Setup.Gate.Paths.h"
#include "Setup.Gate.Journal.h"

#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include "Boundary.h"
#include "Format.h"
#include "Streams.h"

#include <algorithm>
#include <atomic>

using namespace GateDetail;

namespace {
const TSetupGateText kOutside{L"G1", L"Setup leaves \"%s\" alone: it lies outside the folders this run may change."};
const TSetupGateText kIsLink{L"G2",
                             L"Setup leaves \"%s\" alone: it is a link (a symbolic link, a junction or a file link), "
                             L"and what it points to is not this installation's."};
const TSetupGateText kThroughLink{L"G3",
                                  L"Setup leaves \"%s\" alone: it is reached through the link \"%s\", and what that "
                                  L"points to is not this installation's."};
const TSetupGateText kFolderForFile{L"G4", L"Setup leaves \"%s\" alone: it is a folder where Setup must write a file."};
const TSetupGateText kFileForFolder{L"G5", L"Setup leaves \"%s\" alone: it is a file where Setup needs a folder."};
const TSetupGateText kNotAName{L"G6", L"Setup leaves \"%s\" alone: the system would read that name otherwise."};
const TSetupGateText kOtherKey{L"G8",
                               L"Setup leaves the registry key \"%s\" alone: it is not one this product writes."};
const TSetupGateText kCannotCreate{L"G9", L"Cannot create file \"%s\". %s."};
const wchar_t kCopyArrow[] = L" -> ";

bool Holds(const std::wstring &root, const std::wstring &path) {
    return IsFolderPath(root) ? obStartsWith(obIncludeTrailingPathDelimiter(path), root, true) : obSameText(path, root);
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
} // namespace

// ---------------------------------------------------------------------------------------
// Roots and checks

TSetupGate::TSetupGate(std::function<std::wstring()> destPath) : FDestPath(std::move(destPath)) {}

TSetupGate::~TSetupGate() { Unset(this); }

void TSetupGate::AddRoot(const std::wstring &place, const std::wstring &anchor) {
    if (place.empty()) return;
    const std::wstring from = anchor.empty() ? std::wstring() : obIncludeTrailingPathDelimiter(anchor);
    // A place that does not lie below its anchor, by its text, can never be checked from there.
    if (!from.empty() &&
        (obExcludeTrailingPathDelimiter(place).size() <= from.size() || !obStartsWith(place, from, true)))
        return;
    auto locked = FLock.Lock();
    FRoots.push_back({place, from});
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

void TSetupGate::SetProtectedFolderRule(std::function<bool(const std::wstring &folder)> isProtected) {
    auto locked = FLock.Lock();
    FIsProtectedFolder = std::move(isProtected);
}

void TSetupGate::EnsureRoots() {
    // A check on another thread (the backup's estimate) waits until every root is given: with
    // some missing, it would take a user's settings for a place the run may not change.
    auto asking = FAskingRoots.Lock();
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

std::wstring TSetupGate::LinkBelow(const std::wstring &folder, const std::wstring &path) {
    const std::wstring top = obIncludeTrailingPathDelimiter(folder);
    const std::wstring name = obExcludeTrailingPathDelimiter(path);
    if (name.size() <= top.size() || !obStartsWith(name, top, true)) return {};
    // The final path of the folder above the name asked: each name must resolve right below it.
    std::wstring finalAbove;
    bool asked = false;
    for (size_t start = top.size(); start < name.size();) {
        size_t end = name.find(L'\\', start);
        if (end == std::wstring::npos) end = name.size();
        const std::wstring part = name.substr(0, end);
        start = end + 1;
        const DWORD attributes = AttributesOf(part);
        if (attributes == INVALID_FILE_ATTRIBUTES) break; // nothing further exists
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return part;
        if (!asked) {
            finalAbove = obExcludeTrailingPathDelimiter(SetupFinalPathName(top));
            asked = true;
        }
        if (finalAbove.empty()) continue; // the system cannot tell: the attribute alone decides
        // A short (8.3) name is the same folder spelled otherwise: compared by its long name.
        const std::wstring final = obExcludeTrailingPathDelimiter(SetupFinalPathName(part));
        if (!obSameText(final, finalAbove + L"\\" + obExtractFileName(SetupLongPathName(part)))) return part;
        finalAbove = final;
    }
    return {};
}

// The longest root that holds path: a folder root that path lies below (or is), or a file
// root that path is.
TSetupGate::TRoot TSetupGate::FindRoot(const std::wstring &path) {
    EnsureRoots();
    const std::wstring dest = DestRoot();
    auto locked = FLock.Lock();
    TRoot best;
    auto consider = [&](const TRoot &root) {
        if (!root.Place.empty() && Holds(root.Place, path) && root.Place.size() > best.Place.size()) best = root;
    };
    for (const TRoot &root : FRoots) consider(root);
    for (const std::wstring &place : FReplayRoots) consider({place, {}});
    if (dest.size() > 1) consider({dest, {}});
    if (best.Anchor.empty()) best.Anchor = obExtractFilePath(obExcludeTrailingPathDelimiter(best.Place));
    return best;
}

std::wstring TSetupGate::RootOf(const std::wstring &path) { return FindRoot(path).Place; }

std::wstring TSetupGate::CheckedFinalPathOf(const std::wstring &path) {
    const TRoot root = FindRoot(path);
    return root.Place.empty() ? std::wstring() : CheckedFinalPathBelow(path, root.Anchor);
}

std::wstring TSetupGate::Refusal(const std::wstring &path, TSetupTarget kind) {
    const std::wstring name = obExcludeTrailingPathDelimiter(path);
    const TRoot found = FindRoot(path);
    const std::wstring &root = found.Place;
    if (name.empty() || root.empty()) return Say(kOutside, name);
    // The folder the check starts from: the root's anchor, by default the folder that holds the
    // root, so that the root's own name is checked too (a start-menu folder of the product that
    // is a link, say). Every name from there down is asked at every change.
    const std::wstring &top = found.Anchor;
    const std::wstring below = name.size() > top.size() ? name.substr(top.size()) : std::wstring();
    for (size_t start = 0; start < below.size();) {
        size_t end = below.find(L'\\', start);
        if (end == std::wstring::npos) end = below.size();
        const std::wstring part = below.substr(start, end - start);
        if (part.empty() || part == L"." || part == L".." || part.find(L'/') != std::wstring::npos ||
            SetupIsAlteredName(part))
            return Say(kNotAName, name);
        start = end + 1;
    }
    // The destination is the user's choice: reached through a link anywhere from its drive's
    // root down, it is not the place the user named.
    if (obSameText(root, DestRoot())) {
        const std::wstring link = LinkOnPath(top);
        if (!link.empty()) return Say(kThroughLink, name, link);
    }
    // What the system makes of the root: every name below it must resolve to itself there.
    const std::wstring link = LinkBelow(top, name);
    if (!link.empty()) return obSameText(link, name) ? Say(kIsLink, name) : Say(kThroughLink, name, link);
    for (size_t start = top.size(); start < name.size();) {
        size_t end = name.find(L'\\', start);
        if (end == std::wstring::npos) end = name.size();
        const std::wstring part = name.substr(0, end);
        const bool last = end == name.size();
        start = end + 1;
        const DWORD attributes = AttributesOf(part);
        if (attributes == INVALID_FILE_ATTRIBUTES) break; // nothing further exists
        if (!last && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Say(kFileForFolder, part);
        if (last && kind == TSetupTarget::File && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Say(kFolderForFile, name);
        if (last && kind == TSetupTarget::Folder && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Say(kFileForFolder, name);
    }
    return {};
}

void TSetupGate::Check(const std::wstring &path, TSetupTarget kind) {
    const std::wstring refusal = Refusal(path, kind);
    if (!refusal.empty()) throw EInstallerRefusedError(refusal);
}

void TSetupGate::CheckBeforeAnyChange(const std::wstring &path, TSetupTarget kind) {
    const std::wstring refusal = Refusal(path, kind);
    if (!refusal.empty()) throw EInstallerRefusedError(refusal + L" " + Say(kSetupNothingChanged));
}

std::wstring TSetupGate::RegistryRefusal(HKEY root, const std::wstring &path) {
    EnsureRoots();
    auto locked = FLock.Lock();
    for (const auto &[allowedRoot, allowedPath] : FRegistryRoots)
        if (root == allowedRoot && (obSameText(path, allowedPath) || obStartsWith(path, allowedPath + L"\\", true)))
            return {};
    return Say(kOtherKey, RootName(root) + L"\\" + path);
}

// ---------------------------------------------------------------------------------------
// Changes

size_t TSetupGate::Record(const std::vector<std::wstring> &fields) {
    auto locked = FLock.Lock();
    if (!FJournal) return 0;
    // Each volume before the first record of a path on it: a replay undoes a record only on
    // the volume it was made on, whatever disk the path's letter names by then.
    for (const std::wstring &path : PathsOfRecord(fields)) {
        const std::wstring root = VolumeRootOf(path);
        if (root.empty() || std::any_of(FBoundVolumes.begin(), FBoundVolumes.end(),
                                        [&root](const std::wstring &each) { return obSameText(each, root); }))
            continue;
        std::vector<std::wstring> volume = {kVolume, root};
        const std::vector<std::wstring> identity = VolumeIdentityAt(root);
        volume.insert(volume.end(), identity.begin(), identity.end());
        FJournal->Append(volume);
        FBoundVolumes.push_back(root);
    }
    return FJournal->Append(fields);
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

std::wstring TSetupGate::HeldFolderFor(const std::wstring &path, bool journalled) {
    const std::wstring root = VolumeRootOf(path);
    if (root.empty()) {
        SetLastError(ERROR_INVALID_DRIVE);
        return {};
    }
    {
        auto locked = FLock.Lock();
        for (const auto &[volume, folder] : journalled ? FHeldFolders : FRebootFolders)
            if (obSameText(volume, root)) return folder;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::wstring folder = NewHeldFolderName(root);
        // Recorded before it is made: a killed run's replay finds it, and trusts it only as
        // it was made.
        const size_t record = journalled ? Record({kHeldFolder, folder}) : 0;
        if (MakeHeldFolder(folder)) {
            AfterChange();
            auto locked = FLock.Lock();
            (journalled ? FHeldFolders : FRebootFolders).emplace_back(root, folder);
            return folder;
        }
        const DWORD error = GetLastError();
        if (record) {
            auto locked = FLock.Lock();
            if (FJournal) FJournal->Done(record);
        }
        if (error != ERROR_ALREADY_EXISTS) {
            SetLastError(error);
            return {};
        }
    }
    SetLastError(ERROR_ALREADY_EXISTS);
    return {};
}

// An existing file at a place about to be written goes first: while a journal runs it is
// renamed into the run's held folder on its volume, to come back on a rollback; it is never
// simply deleted then, and never copied: a rename on one volume moves a running program too,
// and a put-back cannot leave a cut file.
bool TSetupGate::MoveAway(const std::wstring &fileName) {
    if (!Exists(fileName)) return true;
    if (!Journalled()) return RemoveFile(fileName);
    const std::wstring folder = HeldFolderFor(fileName, true);
    if (folder.empty()) return false;
    std::wstring held;
    {
        auto locked = FLock.Lock();
        // Each under a name checked free.
        do held = folder + std::to_wstring(++FHeldCount);
        while (Exists(held));
    }
    Record({kHeld, fileName, held});
    if (!MoveFileExW(Long(fileName).c_str(), Long(held).c_str(), 0)) return false;
    AfterChange();
    return true;
}

namespace {
// Files left for the next restart by this process; the worker counts, the finish page reads.
std::atomic<int32_t> gLeftForReboot{0};
} // namespace

void GateDetail::CountLeftForReboot() { ++gLeftForReboot; }

int32_t TSetupGate::LeftForReboot() { return gLeftForReboot.load(); }

// Deletes now, or renames the file (in use) into a folder of the run's own on its volume,
// whence it goes at the next restart with the folder. Both through the one handle the check
// looked at, and only while no link stands on the path: one swapped in meanwhile leads no
// name of the user's there, and only the run's own folder is ever named for the restart.
bool TSetupGate::RemoveFile(const std::wstring &fileName) {
    const TFileHandle file = OpenUnfollowed(fileName, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.Get(), &info)) {
        // Held by another program without delete sharing: no rename could move it either.
        const DWORD error = GetLastError();
        if (!Exists(fileName)) return true;
        SetLastError(error);
        return false;
    }
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return false;
    // Opened through a link swapped in on the path since the check: neither deleted nor moved.
    const std::wstring checked = CheckedFinalPathOf(fileName);
    if (!IsAt(file.Get(), checked)) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return false;
    }
    if (DeleteByHandle(file.Get(), checked)) {
        AfterChange();
        return true;
    }
    const std::wstring folder = HeldFolderFor(fileName, false);
    if (folder.empty()) return false;
    // Asked again once that folder is made: a system that renames an open file by the name it
    // was opened with (Wine) would follow a link swapped in on the path meanwhile.
    if (!Refusal(fileName, TSetupTarget::File).empty() || !IsAt(file.Get(), checked)) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return false;
    }
    const std::wstring aside = folder + obCreateGUIDString();
    if (!RenameByHandle(file.Get(), aside)) return false;
    AfterChange();
    // The file first: the folder can go only once it is empty.
    MoveFileExW(Long(aside).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExW(Long(folder).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    CountLeftForReboot();
    return true;
}

TOwned<TStream> TSetupGate::Create(const std::wstring &fileName) {
    Check(fileName, TSetupTarget::File);
    auto cannotCreate = [this, &fileName](DWORD code) {
        return EFCreateError(Say(kCannotCreate, fileName, SysErrorMessage(code)));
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

// The file a copy reads, opened without following its own name and only where a check looked:
// inside the run's places, where its check as a target lets it pass and at the final path that
// check vouches for; outside them (the program's own file), where its folder's final path says.
// A link there, or one swapped in on the path, leads the copy to nothing else. Null with the
// last error when it may not be read.
TFileHandle TSetupGate::OpenSource(const std::wstring &source) {
    const std::wstring root = RootOf(source);
    if (!root.empty() && !Refusal(source, TSetupTarget::File).empty()) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return TFileHandle();
    }
    TFileHandle file(CreateFileW(Long(source).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return file;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        !IsAt(file.Get(), root.empty() ? CheckedFinalPath(source, source) : CheckedFinalPathOf(source))) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return TFileHandle();
    }
    return file;
}

namespace {
// The whole of from into to, which then keeps from's attributes and times, as the system's
// copy does.
void CopyContents(HANDLE from, HANDLE to) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(from, FileBasicInfo, &basic, sizeof basic)) RaiseLastOSError();
    THandleStream source(from), target(to);
    target.CopyFrom(&source, source.Size());
    basic.FileAttributes &= ~FILE_ATTRIBUTE_DIRECTORY;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(to, FileBasicInfo, &basic, sizeof basic);
}
} // namespace

bool TSetupGate::Copy(const std::wstring &source, const std::wstring &target) {
    try {
        const TFileHandle from = OpenSource(source);
        if (!from) return false;
        TOwned<TStream> to = Create(target);
        CopyContents(from.Get(), static_cast<THandleStream *>(to.get())->Handle());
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
    // Across volumes no rename can be had: a file is copied and the original deleted (held
    // on its own volume while a journal runs), each a change of its own that a rollback undoes.
    if (!IsRealFolder(from) &&
        !obSameText(VolumeRootOf(from), VolumeRootOf(obExtractFilePath(obExcludeTrailingPathDelimiter(to)))))
        return Copy(from, to) && Delete(from);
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
    LetGoOfTempFolder(folder);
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

uint32_t TSetupGate::ProbeWrite(const std::wstring &folder) {
    const std::wstring probe = NewProbeFolderName(folder);
    if (!CreateDirectoryW(Long(probe).c_str(), nullptr)) return GetLastError();
    RemoveDirectoryW(Long(probe).c_str());
    return ERROR_SUCCESS;
}

// Made as a held folder is (owned by the administrators, a DACL of its own that lets only them
// and the system in): the elevated run starts programs from it, and a user who could write
// there could swap what it starts.
std::wstring TSetupGate::NewTempFolder() {
    const std::wstring temp = obGetTempPath();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::wstring folder = temp + kTempPrefix + obCreateGUIDString() + L"\\";
        // Recorded first: a killed run's replay removes it again (when it is empty).
        const size_t record = Record({kMadeTempFolder, folder});
        if (TFileHandle handle = MakeAdministratorsFolder(folder)) {
            // Held until the folder goes: the user who owns the temporary folder could
            // otherwise rename it away between the write and the start, and put a program of
            // theirs under the same name for the elevated run to start.
            {
                auto locked = FLock.Lock();
                FTempFolderHandles.emplace_back(folder, std::move(handle));
            }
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

void TSetupGate::RemoveTempFoldersLeft() {
    const std::wstring temp = obGetTempPath();
    const std::wstring own = obExtractFilePath(obGetModuleFileName());
    std::vector<std::wstring> left;
    WIN32_FIND_DATAW entry{};
    const TFindHandle find(FindFirstFileW(Long(temp + kTempPrefix + L"{*}").c_str(), &entry));
    if (find) do {
            const std::wstring folder = temp + entry.cFileName + L"\\";
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !obSameText(folder, own) &&
                IsTempFolderOfARun(folder))
                left.push_back(folder);
        } while (FindNextFileW(find.Get(), &entry));
    TSetupGate sweep;
    sweep.AddRoot(temp);
    for (const std::wstring &folder : left) {
        // The run that made it holds it without delete sharing while it lives: this open fails.
        if (!OpenUnfollowed(folder, DELETE)) continue;
        sweep.RemoveTree(folder);
    }
}

void TSetupGate::RemoveProbeFoldersLeft() {
    std::vector<wchar_t> drives(GetLogicalDriveStringsW(0, nullptr) + 1);
    const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(drives.size()), drives.data());
    if (length == 0 || length >= drives.size()) return;
    for (const wchar_t *root = drives.data(); *root; root += wcslen(root) + 1) {
        // A network drive may keep the start waiting for its server; its probes are the
        // destination's, made and removed at once, seldom left.
        const UINT type = GetDriveTypeW(root);
        if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
        std::vector<WIN32_FIND_DATAW> found;
        WIN32_FIND_DATAW entry{};
        const TFindHandle find(FindFirstFileW(Long(std::wstring(root) + kProbePrefix + L"{*}").c_str(), &entry));
        if (find) do
                found.push_back(entry);
            while (FindNextFileW(find.Get(), &entry));
        for (const WIN32_FIND_DATAW &each : found) RemoveProbeFolderLeft(root, each);
    }
}

void TSetupGate::LetGoOfTempFolder(const std::wstring &folder) {
    const std::wstring name = obIncludeTrailingPathDelimiter(folder);
    auto locked = FLock.Lock();
    std::erase_if(FTempFolderHandles, [&name](const auto &held) { return obSameText(held.first, name); });
}

std::wstring TSetupGate::CopyToNewTempFolder(const std::wstring &source, const std::wstring &folder) {
    const std::wstring target = obIncludeTrailingPathDelimiter(folder) + obExtractFileName(source);
    const TFileHandle from = OpenSource(source);
    // New, never over an existing file or through a link planted under its name.
    const TFileHandle to(from ? CreateFileW(Long(target).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)
                              : INVALID_HANDLE_VALUE);
    if (!to) SetupRaiseOSError(GetLastError(), source + kCopyArrow + target);
    // A full disk: the part written goes, and the system's reason names both files.
    DWORD error = ERROR_SUCCESS;
    if (!obCatchInto([&] { CopyContents(from.Get(), to.Get()); },
                     [&error](const std::exception_ptr &) { error = GetLastError(); })) {
        FILE_DISPOSITION_INFO gone{TRUE};
        SetFileInformationByHandle(to.Get(), FileDispositionInfo, &gone, sizeof gone);
        SetupRaiseOSError(error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT, source + kCopyArrow + target);
    }
    // Never scheduled for the restart: the temporary folder is the user's, and so is whatever
    // stands under that name by then.
    return target;
}

// ---------------------------------------------------------------------------------------

namespace {
std::atomic<TSetupGate *> gCurrentGate{nullptr};
} // namespace

void TSetupGate::SetCurrent(TSetupGate *gate) { gCurrentGate = gate; }

void TSetupGate::Unset(TSetupGate *gate) {
    TSetupGate *expected = gate;
    gCurrentGate.compare_exchange_strong(expected, nullptr);
}

TSetupGate *SetupGate() {
    if (TSetupGate *current = gCurrentGate) return current;
    // Outside a run (the uninstaller's start, a tool) the temporary folder is its place.
    static TSetupGate processGate;
    static const bool rooted = (processGate.AddRoot(obGetTempPath()), true);
    (void)rooted;
    return &processGate;
}
