/*
 * Keeps a process-wide, lock-guarded list of present drives and a list of listeners. A monitor
 * feeds the list: it announces fixed drives at start, checks the other drives for media on
 * background tasks and follows volume broadcasts through its window. Every change goes through
 * TORBDriveManager::Changed, which edits the list and calls the listeners while holding the lock.
 * While gState is null, before InitializeORBUtilsFileSystemWatcher and after
 * FinalizeORBUtilsFileSystemWatcher, every manager call does nothing. Questions to the system go
 * through gSystem, which tests may replace.
 */
#include "ORB.Utils.FileSystem.Watcher.h"

#include "ORB.Utils.Strings.h"

#include <algorithm>
#include <dbt.h>
#include <memory>
#include <winioctl.h>

namespace {
const wchar_t kMonitorClassName[] = L"TORBDriveMonitor";
const wchar_t kDevicePrefix[] = L"\\\\.\\";
const wchar_t kColon[] = L":";
const wchar_t kRootSuffix[] = L":\\";
const wchar_t kBackslash[] = L"\\";

// Roots are compared ignoring case, so "d:\" and "D:\" name the same drive.
bool SameRoot(const std::wstring &a, const std::wstring &b) { return obCompareStrings(a, b, true) == 0; }

// A failed comparison (-2) puts nothing before anything.
bool RootBefore(const TORBDriveInfo &a, const TORBDriveInfo &b) { return obCompareStrings(a.Root, b.Root, true) == -1; }

// ---- The real system --------------------------------------------------------------------

std::vector<std::wstring> RealLogicalDrives() {
    std::vector<std::wstring> roots;
    // The first call gives the size needed, terminator included; 0 means the query failed and no
    // roots are returned.
    DWORD length = GetLogicalDriveStringsW(0, nullptr);
    if (length == 0) return roots;
    std::wstring buffer(length, L'\0');
    length = GetLogicalDriveStringsW(length, buffer.data());
    // The buffer holds the roots one after another, each ended by a null, with an empty string at
    // the end; the walk stops at that empty string or at the length the second call wrote.
    for (const wchar_t *root = buffer.c_str(); *root && root < buffer.c_str() + length; root += wcslen(root) + 1)
        roots.emplace_back(root);
    return roots;
}

UINT RealDriveType(const std::wstring &root) { return GetDriveTypeW(root.c_str()); }

bool RealHasMedia(const std::wstring &root) {
    // The root's letter becomes a device name such as "\\.\D:"; the open asks for no access
    // rights, and the query that follows needs none.
    std::wstring device = kDevicePrefix + root.substr(0, 1) + kColon;
    const TFileHandle handle(CreateFileW(device.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle) return false;
    DWORD returned = 0;
    // The check-verify request succeeds only when the device reports media; any failure, the
    // open's included, counts as no media.
    return DeviceIoControl(handle.Get(), IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, nullptr, 0, &returned, nullptr);
}

const TORBDriveSystem kRealSystem{&RealLogicalDrives, &RealDriveType, &RealHasMedia};
// Not owned: a system set through obSetDriveSystem must stay alive while it is in use.
const TORBDriveSystem *gSystem = &kRealSystem;

// DRIVE_UNKNOWN, DRIVE_NO_ROOT_DIR and any other value give kDriveKindUnknown, which GetKind does
// not keep, so the system is asked again on the next call.
int32_t DriveKindOf(UINT driveType) {
    switch (driveType) {
    case DRIVE_FIXED:
        return kDriveKindFixed;
    case DRIVE_REMOVABLE:
        return kDriveKindRemovable;
    case DRIVE_REMOTE:
    case DRIVE_CDROM:
    case DRIVE_RAMDISK:
        return kDriveKindOther;
    default:
        return kDriveKindUnknown;
    }
}

// ---- The manager's state ------------------------------------------------------------------

struct TCallbackEntry {
    TORBDriveManager::TCallbackID ID;
    TORBDriveManager::TCallback Callback;
};

struct TManagerState {
    // Guards Drives, Callbacks and LastID. The same thread takes it again when Changed calls
    // GetInfo and when a callback run by Changed registers or unregisters.
    TORBCriticalSection Lock;
    std::vector<TORBDriveInfo> Drives; // sorted by root ignoring case
    std::vector<TCallbackEntry> Callbacks;
    TORBDriveManager::TCallbackID LastID = 0;
    // Created after the rest of the state, because its constructor already announces drives
    // through Changed.
    TOwned<TORBDriveMonitor> Monitor;
};
std::unique_ptr<TManagerState> gState;

// The caller holds the lock, and gState must be set.
std::vector<TORBDriveInfo>::iterator FindDrive(const std::wstring &root) {
    return std::find_if(gState->Drives.begin(), gState->Drives.end(),
                        [&root](const TORBDriveInfo &drive) { return SameRoot(drive.Root, root); });
}

// Newest first; the list is read again at every step, so that a callback may unregister
// itself or others, and the callback is copied so that it outlives its own unregistering.
void CallCallbacks(const TORBDriveInfo &info, bool present) {
    auto &callbacks = gState->Callbacks;
    for (size_t i = callbacks.size(); i-- > 0;) {
        // A callback that removed entries may have shortened the list below i; positions past its
        // new end are skipped.
        if (i >= callbacks.size()) continue;
        TORBDriveManager::TCallback callback = callbacks[i].Callback;
        if (callback) callback(info, present);
    }
}
} // namespace

const TORBDriveSystem &obDriveSystem() { return *gSystem; }

// nullptr restores the real calls.
void obSetDriveSystem(const TORBDriveSystem *system) { gSystem = system ? system : &kRealSystem; }

int32_t TORBDriveInfo::GetKind() {
    if (Kind == kDriveKindUnknown) Kind = DriveKindOf(obDriveSystem().DriveType(Root));
    return Kind;
}

// ---------------------------------------------------------------------------------------
// TORBDriveManager

std::wstring TORBDriveManager::NormalizeRoot(const std::wstring &root) {
    // An empty text falls to the default case and stays empty; nothing checks that the text starts
    // with a letter.
    switch (root.size()) {
    case 1:
        return root + kRootSuffix;
    case 2:
        return root + kBackslash;
    default:
        return root.substr(0, 3);
    }
}

void TORBDriveManager::GetInfo(const std::wstring &root, TORBDriveInfo &info) {
    // The record is reset first, so an unlisted drive comes back with only Root set and every
    // other field at its default, and so does any drive when there is no state.
    info = TORBDriveInfo();
    info.Root = NormalizeRoot(root);
    if (!gState) return;
    auto guard = gState->Lock.Lock();
    auto listed = FindDrive(info.Root);
    if (listed != gState->Drives.end()) info = *listed;
}

void TORBDriveManager::Changed(const std::wstring &root, bool present, const TORBDriveInfo *info) {
    if (!gState) return;
    auto guard = gState->Lock.Lock();
    TORBDriveInfo record;
    // A given record is listed with its own Root as it stands, and root is then not used.
    if (info)
        record = *info;
    else
        GetInfo(root, record);
    auto listed = FindDrive(record.Root);
    // A listed record of the same root is removed first, so an arrival replaces the record instead
    // of adding a second one, and a removal of an unlisted drive still reaches the callbacks.
    if (listed != gState->Drives.end()) gState->Drives.erase(listed);
    if (present) {
        gState->Drives.push_back(record);
        // Example: with "C:\" and "F:\" listed, adding "D:\" gives C, D, F.
        std::stable_sort(gState->Drives.begin(), gState->Drives.end(), &RootBefore);
    }
    CallCallbacks(record, present);
}

TORBDriveManager::TCallbackID TORBDriveManager::RegisterCallback(TCallback callback) {
    if (!gState) return 0;
    auto guard = gState->Lock.Lock();
    // 0 is skipped when the counter wraps, so it stays the answer for a missing state.
    if (++gState->LastID == 0) ++gState->LastID;
    gState->Callbacks.push_back({gState->LastID, std::move(callback)});
    return gState->LastID;
}

void TORBDriveManager::UnregisterCallback(TCallbackID id) {
    if (!gState) return;
    auto guard = gState->Lock.Lock();
    auto &callbacks = gState->Callbacks;
    auto found = std::find_if(callbacks.begin(), callbacks.end(), [id](const TCallbackEntry &e) { return e.ID == id; });
    // Only the first entry with the id is removed; ids are never handed out twice before the
    // counter wraps.
    if (found != callbacks.end()) callbacks.erase(found);
}

std::vector<TORBDriveInfo> TORBDriveManager::Drives() {
    if (!gState) return {};
    auto guard = gState->Lock.Lock();
    // Copied under the lock, so the caller can read it while drives change.
    return gState->Drives;
}

TORBDriveMonitor *TORBDriveManager::Monitor() { return gState ? gState->Monitor.get() : nullptr; }

// ---------------------------------------------------------------------------------------
// TORBDriveMonitor

void TORBDriveMonitor::TCheckTask::Execute() {
    // Runs on a task-pool thread; cancellation is checked after the media check, so a group
    // canceled during the check announces nothing.
    if (!obDriveSystem().HasMedia(FRoot) || IsCanceled()) return;
    std::wstring root = FRoot;
    // The lambda holds its own copy of the root, so the announcement in the main thread does not
    // depend on the task object.
    TORBMainThread::RunProc([root] { TORBDriveManager::Changed(root, true); });
}

TORBDriveMonitor::TORBDriveMonitor(TORBTaskDispatcher *dispatcher) : TORBTaskGroup(dispatcher) {
    // Without a desktop (a service, a headless session) no top-level window can be made, and
    // no broadcast would come: a message-only window still answers what is sent to it.
    auto method = [this](TMessage &message) { WndProc(message); };
    FWindow = obAllocateWindow(kMonitorClassName, false, L"", method);
    if (!FWindow) FWindow = obAllocateWindow(kMonitorClassName, true, L"", method);
    Initialize();
    for (const std::wstring &root : obDriveSystem().LogicalDrives()) {
        TORBDriveInfo info;
        TORBDriveManager::GetInfo(root, info);
        // Fixed drives are listed at once with the record GetInfo made, its kind already kept;
        // every other drive, including one of unknown kind, is listed only if its check finds
        // media.
        if (info.GetKind() == kDriveKindFixed)
            TORBDriveManager::Changed(info.Root, true, &info);
        else
            RunTask(New<TCheckTask>(info.Root));
    }
    Run(false);
}

void TORBDriveMonitor::BeforeDestruction() {
    // The base call comes first, cancelling and waiting for the checks, and only then is the
    // window destroyed.
    TORBTaskGroup::BeforeDestruction();
    obDeallocateWindow(FWindow);
    FWindow = nullptr;
}

void TORBDriveMonitor::WndProc(TMessage &message) {
    if (message.Msg == WM_DEVICECHANGE) DeviceChanged(message.WParam, message.LParam);
    // Every message, device changes included, is passed on to the default handling.
    obDefaultWindowProc(FWindow, message);
}

// Every drive that a volume broadcast names is announced, lowest letter first; network
// volumes are left to the shell.
void TORBDriveMonitor::DeviceChanged(WPARAM event, LPARAM data) {
    // Only arrivals and completed removals are followed; removal queries and other device events
    // are ignored.
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(data);
    // A null data or a header of another device type ends the handling; only volume headers are
    // read as DEV_BROADCAST_VOLUME.
    if (!header || header->dbch_devicetype != DBT_DEVTYP_VOLUME) return;
    const auto *volume = reinterpret_cast<const DEV_BROADCAST_VOLUME *>(header);
    if (volume->dbcv_flags & DBTF_NET) return;
    // Bit n of the unit mask stands for the letter 'A' + n: a mask of 0x14 sets bits 2 and 4, so
    // "C:\" and then "E:\" are announced, as present on arrival and absent on removal.
    for (int letter = 0; letter < 26; ++letter)
        if (volume->dbcv_unitmask & (1u << letter))
            TORBDriveManager::Changed(std::wstring(1, static_cast<wchar_t>(L'A' + letter)) + kRootSuffix,
                                      event == DBT_DEVICEARRIVAL);
}

void InitializeORBUtilsFileSystemWatcher() {
    // The state exists before the monitor is made, because the monitor's constructor calls
    // Changed, which does nothing without state.
    gState = std::make_unique<TManagerState>();
    gState->Monitor = New<TORBDriveMonitor>();
}

void FinalizeORBUtilsFileSystemWatcher() {
    if (!gState) return;
    gState->Monitor.reset(); // cancels and waits for its checks, which may still announce
    gState.reset();
}
