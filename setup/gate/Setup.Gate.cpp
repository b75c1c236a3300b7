// The gate's roots and checks, and its changes of files and folders.
#include "Setup.Gate.Internal.h"

#include "Setup.Errors.h"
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
// The empty folder that tells whether a folder may be written into.
const wchar_t kProbePrefix[] = L"~QIRO write test ";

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

void TSetupGate::SetProtectedFolderRule(std::function<bool(const std::wstring &folder)> isProtected) {
    auto locked = FLock.Lock();
    FIsProtectedFolder = std::move(isProtected);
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

// The longest root that holds path: a folder root that path lies below (or is), or a file
// root that path is.
std::wstring TSetupGate::RootOf(const std::wstring &path) {
    std::wstring best;
    for (const std::wstring &root : Roots())
        if (!root.empty() && Holds(root, path) && root.size() > best.size()) best = root;
    return best;
}

std::wstring TSetupGate::Refusal(const std::wstring &path, TSetupTarget kind) {
    const std::wstring name = obExcludeTrailingPathDelimiter(path);
    const std::wstring root = RootOf(path);
    if (name.empty() || root.empty()) return Say(kOutside, name);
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
// whence it goes at the next restart with the folder.
bool TSetupGate::RemoveFile(const std::wstring &fileName) {
    const TFileHandle file = OpenUnfollowed(fileName, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    BY_HANDLE_FILE_INFORMATION info{};
    if (file && GetFileInformationByHandle(file.Get(), &info)) {
        if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return false;
        // Opened through a link swapped in on the path since the check: neither deleted nor moved.
        const std::wstring checked = CheckedFinalPath(fileName, RootOf(fileName));
        if (!IsAt(file.Get(), checked)) return false;
        if (DeleteByHandle(file.Get(), checked)) {
            AfterChange();
            return true;
        }
    } else if (!Exists(fileName)) {
        return true;
    }
    const std::wstring folder = HeldFolderFor(fileName, false);
    if (folder.empty()) return false;
    const std::wstring aside = folder + obCreateGUIDString();
    const DWORD attributes = AttributesOf(fileName);
    SetFileAttributesW(Long(fileName).c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!MoveFileExW(Long(fileName).c_str(), Long(aside).c_str(), 0)) {
        const DWORD error = GetLastError();
        if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(Long(fileName).c_str(), attributes);
        SetLastError(error);
        return false;
    }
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
    const std::wstring probe = obIncludeTrailingPathDelimiter(folder) + kProbePrefix + obCreateGUIDString();
    if (!CreateDirectoryW(Long(probe).c_str(), nullptr)) return GetLastError();
    RemoveDirectoryW(Long(probe).c_str());
    return ERROR_SUCCESS;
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
