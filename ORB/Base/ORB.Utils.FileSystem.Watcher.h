// ORB.Utils.FileSystem.Watcher.h — the process-wide list of drives that are present, with
// their kind, and listeners told in the main thread when a drive comes or goes. Fixed
// drives are listed at once; other drives once a background check has found media in
// them; the system's volume arrival and removal broadcasts keep the list current.
#pragma once

#include "ORB.Threading.Pool.h"
#include "ORB.Utils.Messaging.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <windows.h>

// Drive kinds, from the system's drive type.
constexpr int32_t kDriveKindUnknown = 0;
constexpr int32_t kDriveKindFixed = 1;
constexpr int32_t kDriveKindRemovable = 2;
constexpr int32_t kDriveKindOther = 3; // remote, CD-ROM or RAM disk

struct TORBDriveInfo {
    int32_t ImageIndex = -1;          // kept for the listeners; the watcher does not use it
    std::wstring DisplayName;         // kept for the listeners; the watcher does not use it
    int32_t Kind = kDriveKindUnknown; // cached by GetKind
    std::wstring Root;                // "C:\"

    // The kind, asked of the system on first use and kept.
    int32_t GetKind();
};

// What the watcher asks the system. The real calls are the default; tests put their own
// drives in place (a media check, for one, is not answered everywhere).
struct TORBDriveSystem {
    std::function<std::vector<std::wstring>()> LogicalDrives; // roots such as "C:\"
    std::function<UINT(const std::wstring &root)> DriveType;  // GetDriveTypeW's answer
    std::function<bool(const std::wstring &root)> HasMedia;   // the storage check-verify request
};
// The system in use; SetDriveSystem(nullptr) restores the real one.
const TORBDriveSystem &obDriveSystem();
void obSetDriveSystem(const TORBDriveSystem *system);

class TORBDriveMonitor;

// The drive list and its listeners (process-wide, from the module's start-up).
class TORBDriveManager {
public:
    using TCallback = std::function<void(const TORBDriveInfo &info, bool present)>;
    using TCallbackID = uintptr_t; // 0 is never given

    TORBDriveManager() = delete;

    // "D" gives "D:\", "D:" gives "D:\", three characters stay, longer texts keep their first three.
    static std::wstring NormalizeRoot(const std::wstring &root);
    // info becomes the listed record of the drive, else a new record of the normalised root.
    static void GetInfo(const std::wstring &root, TORBDriveInfo &info);
    // Lists (present) or unlists the drive, keeping the list sorted by root ignoring case,
    // then tells every callback, newest first, while the lock is held. With info, that
    // record is listed; otherwise GetInfo's. Main thread.
    static void Changed(const std::wstring &root, bool present, const TORBDriveInfo *info = nullptr);

    // A callback may unregister itself or others while it runs.
    static TCallbackID RegisterCallback(TCallback callback);
    static void UnregisterCallback(TCallbackID id); // nothing for an unknown id

    static std::vector<TORBDriveInfo> Drives(); // a copy of the list
    static TORBDriveMonitor *Monitor();         // nullptr outside start-up and shut-down
};

// Lists the drives at its creation and follows the system's volume broadcasts through a
// hidden top-level window (message-only windows hear no broadcasts). Its checks run as a
// task group; its destruction cancels them and waits, then destroys the window.
class TORBDriveMonitor : public TORBTaskGroup {
public:
    // Opens the drive's device and asks whether media is in it; when so, announces the drive
    // in the main thread (unless canceled meanwhile).
    class TCheckTask : public TORBTask {
    public:
        explicit TCheckTask(std::wstring root) : FRoot(std::move(root)) {}
        void Execute() override;
        const std::wstring &Root() const { return FRoot; }

    private:
        std::wstring FRoot;
    };

    // Main thread. Announces the fixed drives at once and checks the others in the background.
    explicit TORBDriveMonitor(TORBTaskDispatcher *dispatcher = nullptr);
    void BeforeDestruction() override;

    HWND Handle() const { return FWindow; }

protected:
    ~TORBDriveMonitor() override = default;

private:
    void WndProc(TMessage &message);
    void DeviceChanged(WPARAM event, LPARAM data);

    HWND FWindow = nullptr;
};

// Module start-up and shut-down, in the main thread after the task pool.
void InitializeORBUtilsFileSystemWatcher();
void FinalizeORBUtilsFileSystemWatcher();
