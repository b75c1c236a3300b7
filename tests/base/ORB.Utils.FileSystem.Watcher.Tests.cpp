/*
 * Tests the drive manager's shared drive list and callback registry, the monitor window that turns
 * volume broadcasts into list changes, and the media-check task. The tests use fake drives and, in
 * the last test, the real system. TFakeDrives installs a substitute drive system for its lifetime,
 * counts type queries and lets a test hold a media check mid-call. TDriveLog records each
 * announcement as a sign plus a root. The list and registry are static and outlive each test, so
 * every test removes the drives it adds, or leaves that to TFakeDrives' destructor.
 */
#include "MessageLoop.h"
#include "Lock.h"
#include "ORB.Utils.FileSystem.Watcher.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dbt.h>

#include <map>
#include <string>
#include <vector>

namespace {
// Records what the callbacks hear, and unregisters itself at the end of the test.
class TDriveLog {
public:
    // The callback builds the sign, then the root: drive D arriving is logged as "+D:\\", and its
    // removal as "-D:\\".
    TDriveLog()
        : FID(TORBDriveManager::RegisterCallback([this](const TORBDriveInfo &info, bool present) {
              Entries.push_back((present ? L"+" : L"-") + info.Root);
          })) {}
    // The callback writes to Entries through this, so it is unregistered before the object dies; a
    // later announcement would otherwise write into freed memory.
    ~TDriveLog() { TORBDriveManager::UnregisterCallback(FID); }

    std::vector<std::wstring> Entries;

private:
    TORBDriveManager::TCallbackID FID;
};

// Drives made up by a test: their types and whether media is in them.
class TFakeDrives {
public:
    struct TDrive {
        std::wstring Root;
        UINT Type;
        bool Media;
    };

    // The installed system points at FSystem, and its lambdas capture this, so the object must
    // stay alive and in place until the destructor uninstalls it.
    explicit TFakeDrives(std::vector<TDrive> drives) : FDrives(std::move(drives)) {
        FSystem.LogicalDrives = [this] {
            std::vector<std::wstring> roots;
            for (const auto &drive : FDrives) roots.push_back(drive.Root);
            return roots;
        };
        FSystem.DriveType = [this](const std::wstring &root) {
            // Updates to TypeQueries are serialized because type queries may arrive from threads
            // other than the test's own.
            auto lock = FMutex.Lock();
            ++TypeQueries[root];
            for (const auto &drive : FDrives)
                if (drive.Root == root) return drive.Type;
            // A root that is not among the fakes answers DRIVE_NO_ROOT_DIR, as GetDriveType does
            // for a root that does not exist.
            return static_cast<UINT>(DRIVE_NO_ROOT_DIR);
        };
        FSystem.HasMedia = [this](const std::wstring &root) {
            // The hook runs before the answer, so a test can block the check inside HasMedia.
            if (OnMediaCheck) OnMediaCheck(root);
            for (const auto &drive : FDrives)
                if (drive.Root == root) return drive.Media;
            return false;
        };
        obSetDriveSystem(&FSystem);
    }
    ~TFakeDrives() {
        obSetDriveSystem(nullptr);
        // Announcing each fake root as gone takes off the shared list whatever the monitor listed,
        // so later tests start without these drives.
        for (const auto &drive : FDrives) TORBDriveManager::Changed(drive.Root, false);
    }

    std::map<std::wstring, int> TypeQueries;
    std::function<void(const std::wstring &root)> OnMediaCheck; // in the checking thread

private:
    std::vector<TDrive> FDrives;
    TORBDriveSystem FSystem;
    TLock FMutex;
};

bool IsListed(const std::wstring &root) {
    for (const auto &drive : TORBDriveManager::Drives())
        if (drive.Root == root) return true;
    return false;
}

// SendMessageW returns only after the monitor's window has handled the message, so a test can
// check the list right after the call.
LRESULT SendVolumeChange(WPARAM event, DWORD unitMask, WORD flags = 0, DWORD deviceType = DBT_DEVTYP_VOLUME) {
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof(volume);
    volume.dbcv_devicetype = deviceType;
    volume.dbcv_unitmask = unitMask;
    volume.dbcv_flags = flags;
    return SendMessageW(TORBDriveManager::Monitor()->Handle(), WM_DEVICECHANGE, event,
                        reinterpret_cast<LPARAM>(&volume));
}

// One bit per letter, with A as bit 0; for example Q is 1 << 16.
DWORD UnitOf(wchar_t letter) { return 1u << (letter - L'A'); }
} // namespace

// Each case is cut to its letter plus ":\\", and the letter keeps its case ("c" stays lower); an
// empty root stays empty.
TEST(TORBDriveManager, NormalizeRootMakesTheDrivesRoot) {
    struct Case {
        const wchar_t *root, *normal;
    };
    const Case cases[] = {
        {L"D", L"D:\\"}, {L"D:", L"D:\\"}, {L"D:\\", L"D:\\"}, {L"D:\\x", L"D:\\"}, {L"c:\\Windows\\System32", L"c:\\"},
        {L"", L""}};
    for (const auto &c : cases) EXPECT_EQ(TORBDriveManager::NormalizeRoot(c.root), c.normal) << c.root;
}

TEST(TORBDriveInfo, KindFollowsTheDriveTypeAndIsKept) {
    TFakeDrives drives({{L"F:\\", DRIVE_FIXED, true},
                        {L"G:\\", DRIVE_REMOVABLE, true},
                        {L"H:\\", DRIVE_REMOTE, true},
                        {L"I:\\", DRIVE_CDROM, true},
                        {L"J:\\", DRIVE_RAMDISK, true},
                        {L"K:\\", DRIVE_UNKNOWN, true}});
    struct Case {
        const wchar_t *root;
        int32_t kind;
    };
    // Fixed maps to 1 and removable to 2. Remote, CD-ROM and RAM disk all map to 3. DRIVE_UNKNOWN
    // maps to 0, and so does L, which the fakes answer with DRIVE_NO_ROOT_DIR.
    const Case cases[] = {{L"F:\\", 1}, {L"G:\\", 2}, {L"H:\\", 3}, {L"I:\\", 3},
                          {L"J:\\", 3}, {L"K:\\", 0}, {L"L:\\", 0}};
    for (const auto &c : cases) {
        TORBDriveInfo info;
        info.Root = c.root;
        EXPECT_EQ(info.GetKind(), c.kind) << c.root;
        EXPECT_EQ(info.GetKind(), c.kind) << c.root;
        // A known kind is asked once; an unknown one again, as nothing was learnt.
        EXPECT_EQ(drives.TypeQueries[c.root], c.kind == 0 ? 2 : 1) << c.root;
    }
}

TEST(TORBDriveManager, ChangedKeepsTheListSortedAndTellsTheCallbacksNewestFirst) {
    std::vector<std::wstring> order;
    auto older = TORBDriveManager::RegisterCallback([&](const TORBDriveInfo &info, bool present) {
        order.push_back(L"older " + info.Root + (present ? L"+" : L"-"));
    });
    auto newer = TORBDriveManager::RegisterCallback([&](const TORBDriveInfo &info, bool present) {
        order.push_back(L"newer " + info.Root + (present ? L"+" : L"-"));
    });
    TORBDriveManager::Changed(L"w", true);
    TORBDriveManager::Changed(L"U:", true);
    TORBDriveManager::Changed(L"V:\\", true);
    TORBDriveManager::Changed(L"u:\\", true); // the listed drive again: its record, listed once
    std::vector<std::wstring> roots;
    for (const auto &drive : TORBDriveManager::Drives())
        if (std::wstring(L"UVWuvw").find(drive.Root[0]) != std::wstring::npos) roots.push_back(drive.Root);
    EXPECT_EQ(roots, (std::vector<std::wstring>{L"U:\\", L"V:\\", L"w:\\"}));

    TORBDriveManager::Changed(L"W:", false); // ignores case
    EXPECT_FALSE(IsListed(L"w:\\"));
    TORBDriveManager::UnregisterCallback(newer);
    TORBDriveManager::Changed(L"V", false);
    TORBDriveManager::UnregisterCallback(older);
    TORBDriveManager::Changed(L"U", false);
    EXPECT_EQ(order, (std::vector<std::wstring>{L"newer w:\\+", L"older w:\\+", L"newer U:\\+", L"older U:\\+",
                                                L"newer V:\\+", L"older V:\\+", L"newer U:\\+", L"older U:\\+",
                                                L"newer w:\\-", L"older w:\\-", L"older V:\\-"}));
    EXPECT_FALSE(IsListed(L"U:\\"));
    EXPECT_FALSE(IsListed(L"V:\\"));
}

TEST(TORBDriveManager, GetInfoGivesTheListedRecord) {
    TORBDriveInfo listed;
    listed.Root = L"X:\\";
    listed.ImageIndex = 7;
    listed.DisplayName = L"Backup";
    listed.Kind = kDriveKindRemovable;
    TORBDriveManager::Changed(L"X:\\", true, &listed);
    TORBDriveInfo info;
    TORBDriveManager::GetInfo(L"x", info);
    EXPECT_EQ(info.Root, L"X:\\");
    EXPECT_EQ(info.ImageIndex, 7);
    EXPECT_EQ(info.DisplayName, L"Backup");
    EXPECT_EQ(info.Kind, kDriveKindRemovable);
    TORBDriveManager::Changed(L"X", false);
    TORBDriveManager::GetInfo(L"X:", info);
    // Once the drive is removed, the fields come back as the defaults -1, an empty name and kind
    // 0.
    EXPECT_EQ(info.ImageIndex, -1);
    EXPECT_EQ(info.DisplayName, L"");
    EXPECT_EQ(info.Kind, 0);
}

TEST(TORBDriveManager, CallbackMayUnregisterItselfWhileCalled) {
    TDriveLog log;
    // self is captured by reference, so the callback sees the ID assigned after RegisterCallback
    // returns. Its first call unregisters it, and the second Changed reaches only the log.
    TORBDriveManager::TCallbackID self = 0;
    int calls = 0;
    self = TORBDriveManager::RegisterCallback([&](const TORBDriveInfo &, bool) {
        ++calls;
        TORBDriveManager::UnregisterCallback(self);
    });
    TORBDriveManager::Changed(L"Y", true);
    TORBDriveManager::Changed(L"Y", false);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log.Entries, (std::vector<std::wstring>{L"+Y:\\", L"-Y:\\"}));
}

TEST(TORBDriveMonitor, VolumeArrivalAndRemovalReachTheCallbacks) {
    TDriveLog log;
    SendVolumeChange(DBT_DEVICEARRIVAL, UnitOf(L'Q'));
    EXPECT_TRUE(IsListed(L"Q:\\"));
    SendVolumeChange(DBT_DEVICEREMOVECOMPLETE, UnitOf(L'Q'));
    EXPECT_FALSE(IsListed(L"Q:\\"));
    EXPECT_EQ(log.Entries, (std::vector<std::wstring>{L"+Q:\\", L"-Q:\\"}));
}

TEST(TORBDriveMonitor, EveryDriveOfOneBroadcastIsAnnounced) {
    TDriveLog log;
    SendVolumeChange(DBT_DEVICEARRIVAL, UnitOf(L'R') | UnitOf(L'P') | UnitOf(L'T'));
    // The bits of one mask are announced from the lowest letter up, so P, R, T follows the bits,
    // not the order in which they were ORed.
    EXPECT_EQ(log.Entries, (std::vector<std::wstring>{L"+P:\\", L"+R:\\", L"+T:\\"}));
    SendVolumeChange(DBT_DEVICEREMOVECOMPLETE, UnitOf(L'R') | UnitOf(L'P') | UnitOf(L'T'));
    for (const wchar_t *root : {L"P:\\", L"R:\\", L"T:\\"}) EXPECT_FALSE(IsListed(root)) << root;
}

TEST(TORBDriveMonitor, OtherBroadcastsAreIgnored) {
    struct Case {
        const char *name;
        WPARAM event;
        WORD flags;
        DWORD deviceType;
    };
    // The cases cover a network-flagged volume, two non-volume device types, and two volume events
    // other than arrival and remove-complete.
    const Case cases[] = {
        {"network volume", DBT_DEVICEARRIVAL, DBTF_NET, DBT_DEVTYP_VOLUME},
        {"device node", DBT_DEVICEARRIVAL, 0, DBT_DEVTYP_DEVNODE},
        {"port", DBT_DEVICEARRIVAL, 0, DBT_DEVTYP_PORT},
        {"query removal", DBT_DEVICEQUERYREMOVE, 0, DBT_DEVTYP_VOLUME},
        {"removal pending", DBT_DEVICEREMOVEPENDING, 0, DBT_DEVTYP_VOLUME},
    };
    TDriveLog log;
    for (const auto &c : cases) {
        SendVolumeChange(c.event, UnitOf(L'N'), c.flags, c.deviceType);
        EXPECT_FALSE(IsListed(L"N:\\")) << c.name;
    }
    EXPECT_TRUE(log.Entries.empty());
    // A volume flagged as media (not network) is a drive like any other.
    SendVolumeChange(DBT_DEVICEARRIVAL, UnitOf(L'N'), DBTF_MEDIA);
    SendVolumeChange(DBT_DEVICEREMOVECOMPLETE, UnitOf(L'N'), DBTF_MEDIA);
    EXPECT_EQ(log.Entries, (std::vector<std::wstring>{L"+N:\\", L"-N:\\"}));
}

// A card reader without a card is not listed until the card arrives.
TEST(TORBDriveMonitor, ListsFixedDrivesAtOnceAndOthersOnceTheyHoldMedia) {
    // K is fixed without media, O and S hold media, and M is removable without media.
    TFakeDrives drives({{L"M:\\", DRIVE_REMOVABLE, false},
                        {L"O:\\", DRIVE_CDROM, true},
                        {L"K:\\", DRIVE_FIXED, false},
                        {L"S:\\", DRIVE_REMOVABLE, true}});
    TDriveLog log;
    auto monitor = New<TORBDriveMonitor>();
    ASSERT_FALSE(log.Entries.empty());
    // The fixed drive is announced during construction, before any media check reports.
    EXPECT_EQ(log.Entries.front(), L"+K:\\"); // before any check could report
    // The checks run as tasks in no fixed order, so their announcements are sorted before
    // comparing.
    monitor->WaitFor();
    std::vector<std::wstring> checked(log.Entries.begin() + 1, log.Entries.end());
    std::sort(checked.begin(), checked.end());
    EXPECT_EQ(checked, (std::vector<std::wstring>{L"+O:\\", L"+S:\\"}));
    EXPECT_FALSE(IsListed(L"M:\\"));

    // An arrival broadcast lists M even though its fake drive still reports no media.
    SendVolumeChange(DBT_DEVICEARRIVAL, UnitOf(L'M'));
    EXPECT_TRUE(IsListed(L"M:\\"));
    SendVolumeChange(DBT_DEVICEREMOVECOMPLETE, UnitOf(L'M'));
    EXPECT_FALSE(IsListed(L"M:\\"));
    EXPECT_EQ(log.Entries.back(), L"-M:\\");
}

// The check finds media only after its task was canceled: nothing is announced.
TEST(TORBDriveMonitor, CanceledCheckAnnouncesNothing) {
    TFakeDrives drives({{L"S:\\", DRIVE_REMOVABLE, true}});
    // OnMediaCheck signals checking, then blocks on answer, so the Cancel call lands while the
    // check sits inside HasMedia.
    TORBEvent checking, answer;
    drives.OnMediaCheck = [&](const std::wstring &) {
        checking.SetEvent();
        answer.WaitForNoSync(INFINITE);
    };
    TDriveLog log;
    auto dispatcher = New<TORBTaskDispatcher>();
    TObjHandle check = dispatcher->RunTask(New<TORBDriveMonitor::TCheckTask>(L"S:\\"));
    ASSERT_TRUE(checking.WaitForNoSync(kHangBoundMs));
    // Cancel succeeds because the task is still running, held in the media check.
    EXPECT_TRUE(dispatcher->Cancel(check, false));
    answer.SetEvent();
    // The released check finds media but, having been canceled, must neither call back nor list S.
    EXPECT_TRUE(dispatcher->WaitFor(check));
    EXPECT_TRUE(log.Entries.empty());
    EXPECT_FALSE(IsListed(L"S:\\"));
}

// The real system: the start-up listed the fixed system drive; a drive letter that does not
// exist holds no media.
TEST(TORBDriveMonitor, RealSystemListsTheSystemDrive) {
    wchar_t windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    // The root is derived from the Windows directory; for example C:\\Windows gives C:\\.
    std::wstring systemRoot = TORBDriveManager::NormalizeRoot(windows);
    TORBDriveInfo info;
    TORBDriveManager::GetInfo(systemRoot, info);
    EXPECT_TRUE(IsListed(info.Root)) << info.Root;
    EXPECT_EQ(info.GetKind(), kDriveKindFixed);
    // GetLogicalDrives gives one bit per present drive, with A as bit 0, so a clear bit marks an
    // unused letter.
    DWORD unused = GetLogicalDrives();
    // Only the highest unused letter from Z down to D is checked, and the loop stops there. If
    // every letter is in use, nothing is checked.
    for (wchar_t letter = L'Z'; letter >= L'D'; --letter) {
        if (unused & UnitOf(letter)) continue;
        EXPECT_FALSE(obDriveSystem().HasMedia(std::wstring(1, letter) + L":\\")) << static_cast<char>(letter);
        break;
    }
}
