// Setup.Core.h — the installer engine's one object, TSetup: the run's mode, flags,
// destination folder and options, the error list, the product information and resources it
// owns, the worker thread it starts and cancels, and the hidden window that carries the
// worker's notifications to the listeners on the main thread. The main block creates it
// once; everything else reaches it through Setup() and the accessors below.
#pragma once

#include "Setup.Core.Errors.h"
#include "Setup.Core.Thread.h"

#include "ORB.Classes.Collections.h"
#include "ORB.Classes.h"
#include "ORB.Utils.Messaging.h"

#include <cstdint>
#include <atomic>
#include <functional>
#include <string>
#include <vector>
#include <windows.h>

class TORBIniFile;
class TORBStringList;
class TStream;
class TSetupExtractHelper;
class TSetupGate;
class TSetupProductInfo;
class TSetupResources;
class TSetupScript;

enum TSetupMode : uint8_t { smInstall = 0, smUninstall = 1 };

// Bit positions in TSetupFlags.
enum TSetupFlag : uint8_t {
    sfAuto = 0,     // unattended run with default answers
    sfPortable = 1, // portable install
    sfUpdate = 2,   // DestPath holds an installation that can be updated in place
    sfSilent = 3,   // no wizard window
    sfRun = 4,      // start the finish actions after an unattended install
    sfNoBackup = 5  // no backup archive
};
using TSetupFlags = uint8_t; // bit n set for flag n
constexpr TSetupFlags SetupFlagBit(TSetupFlag flag) { return static_cast<TSetupFlags>(1u << flag); }

enum TSetupState : uint8_t { stIdle = 0, stRunning = 1, stFinished = 2 };

// Notification codes of IInstallerNotify (3 is not used).
constexpr int32_t snFinished = 1;        // param: 1 when the run was terminated, else 0
constexpr int32_t snProgress = 2;        // param: low 16 bits the action's %, high 16 bits the overall %
constexpr int32_t snStatusText = 4;      // param: address of the status text (const wchar_t*, during the call only)
constexpr int32_t snStateChanged = 5;    // param: 0; a wizard page's input changed
constexpr int32_t snOverallProgress = 6; // param: 0; after every snProgress

// How the engine tells the windows; always called on the main thread.
class IInstallerNotify : public virtual IInterface {
public:
    virtual void Notify(int32_t code, intptr_t param) = 0;

protected:
    ~IInstallerNotify() override = default;
};

class TSetup : public TORBUnknownObject {
public:
    // Becomes the singleton; creates the options, the lists, the product information (of the
    // registered product class), the resources, the extract helper and, on the main thread,
    // the notification window; then reads mode and flags from commandLine. Raises what
    // ParseCommandLine and the resources raise.
    explicit TSetup(const std::wstring &commandLine);
    // The same with the resources opened from two package streams (read from their
    // positions; productPackage may be nullptr) instead of the executable's own.
    TSetup(const std::wstring &commandLine, TStream *setupPackage, TStream *productPackage);

    // ---- Mode, flags and destination ----
    TSetupMode Mode() const { return FMode; }
    TSetupFlags Flags() const { return FFlags; }
    // False for a flag above 7.
    bool GetFlag(uint8_t flag) const;
    void SetFlag(TSetupFlag flag, bool value);
    // Raises EInstallerMysteryError "Invalid Arguments" when value would change sfAuto or
    // sfSilent; otherwise stores value and validates it.
    void SetFlags(TSetupFlags value);
    const std::wstring &DestPath() const { return FDestPath; }
    // A different path (case-sensitively) becomes the full path with a trailing delimiter;
    // the product information looks at the installation there, which decides sfUpdate and
    // may add sfPortable.
    void SetDestPath(const std::wstring &path);
    // sfUpdate only where the product can update; sfPortable never under the program files.
    void ValidateFlags();
    void CheckDestination() const;
    bool IsDestPathInProgramFiles() const;

    // ---- The run ----
    TSetupState State() const { return FState; }
    // Only when idle: raises EInstallerInstallError "DestPath is empty" without a
    // destination; raises before anything is touched when an install's destination is a
    // protected folder or the installer's own, lacks the room the install needs or may not be
    // written into (SetupCheckInstallPlace) or an uninstall's holds no uninstall data ("No
    // installation was found in "<folder>""); starts the worker thread and, with wait, returns
    // when it has ended (notifications are delivered meanwhile). A killed run's journal is
    // replayed before (ReplayKilledRun), once: the run's own journal is begun only where none
    // is on record.
    void Start(bool wait);
    // Undoes what a killed run recorded (or finishes its commit), once per process start,
    // before the run reads any folder; an install looks at its destination again. Returns what
    // the undoing left in place, under the heading that names it the earlier run's.
    std::vector<std::wstring> ReplayKilledRun();
    // Terminates the worker thread and waits for it; its finished notification (param 1)
    // arrives meanwhile. The state is left as the notification sets it.
    void Cancel();
    // Held, a running run waits at its next step (TSetupThread's pause) until it is let go or
    // cancelled: the wizard holds it while it asks whether to stop, so that OK still undoes
    // it. Nothing while no run goes.
    void HoldRun(bool hold);
    TSetupThread *Thread() const { return FThread.get(); }
    bool HasErrors() const;
    // Starts the script's finish actions chosen in [Actions] through the spawn service; only
    // for an install without errors, and only the first time. When one or more cannot be
    // started (the others still are), raises EInstallerGeneralError with their errors, one a
    // line.
    void RunFinishActions();

    // ---- Notifications ----
    // Listeners are called newest first. A listener may remove itself or another one while it
    // is called: a dispatch calls those registered when it began that are still registered.
    void AddListener(IInstallerNotify *listener);
    void RemoveListener(IInstallerNotify *listener);
    // Calls every listener on the main thread and returns afterwards. From another thread
    // the call is sent to the notification window; on the main thread it runs at once and
    // an exception of a listener reaches the caller.
    void Notify(int32_t code, intptr_t param);
    // Code with the address of text as parameter. An exception of a listener is dropped.
    void NotifyText(int32_t code, const std::wstring &text);

    // ---- Owned parts ----
    TORBIniFile *Options() const { return FOptions.get(); }
    TORBStringList *Errors() const { return FErrors.get(); }
    TSetupExtractHelper *ExtractHelper() const { return FExtractHelper.get(); }
    // The one way the run changes files, folders and registry keys (Setup.Gate.h); its
    // refusals and notes come in the run's language, as this object's own refusals do.
    TSetupGate *Gate() const { return FGate.get(); }
    TSetupProductInfo *ProductInfo() const { return FProductInfo.get(); }
    TSetupResources *Resources() const { return FResources.get(); }
    HWND Window() const { return FWindow; }

    // Appends text as one entry of Errors (from any thread).
    void AddError(const std::wstring &text);
    // What a run still has to tell its user when it goes well: something it found damaged and
    // set right on the way. The finish page shows them and a silent run writes them to the
    // standard error; unlike errors they do not fail the run. AddNotice works from any thread
    // and keeps each text once.
    void AddNotice(const std::wstring &text);
    std::vector<std::wstring> Notices() const;
    // How a failed or stopped run ended: whether it was stopped (the worker terminated), and
    // whether undoing it put everything back (nothing stayed that the errors name). Set by
    // the worker thread before its finished notification.
    bool Stopped() const { return FStopped; }
    bool UndoneWhole() const { return FUndoneWhole; }
    void SetUndoneWhole(bool whole) { FUndoneWhole = whole; }
    // The run ended before its first change: none of its steps changed a file, a folder or a
    // key, nor started a program that does. Set with the two above.
    bool ChangedNothing() const { return FChangedNothing; }
    void SetChangedNothing(bool nothing) { FChangedNothing = nothing; }

protected:
    // Frees the thread (terminating and waiting for it), then the parts; clears the singleton.
    ~TSetup() override;

private:
    void Construct(const std::wstring &commandLine, const std::function<TOwned<TSetupResources>()> &createResources);
    void ReleaseWindowAndSingleton();
    void ParseCommandLine(const std::wstring &commandLine);
    void ParseUninstallCommandLine(const std::wstring &commandLine);
    void ParseAutoCommandLine(const std::wstring &commandLine, const std::wstring &folder);
    void AddFlag(TSetupFlag flag) { FFlags |= SetupFlagBit(flag); }
    void LookAtDestination();
    void WndProc(TMessage &message);
    void DispatchText(int32_t code, const std::wstring &text);
    void DoNotify(int32_t code, intptr_t param);

    TOwned<TORBIniFile> FOptions;
    std::wstring FDestPath;
    TOwned<TORBStringList> FErrors;
    TOwned<TSetupExtractHelper> FExtractHelper;
    TOwned<TSetupGate> FGate;
    HWND FWindow = nullptr;
    TORBList<IInstallerNotify *> FListeners;
    TLock FLock; // guards the listeners and their calls
    std::vector<std::wstring> FNotices;
    mutable TLock FErrorsLock; // guards the errors and the notices
    TSetupMode FMode = smInstall;
    TSetupFlags FFlags = 0;
    TOwned<TSetupProductInfo> FProductInfo;
    TOwned<TSetupResources> FResources;
    TSetupState FState = stIdle;
    TOwned<TSetupThread> FThread;
    bool FFinishActionsRun = false;
    std::atomic<bool> FStopped{false};
    std::atomic<bool> FUndoneWhole{false};
    std::atomic<bool> FChangedNothing{false};
};

// Creates the singleton for the life of the process (FinalizeSetupCore frees it).
TSetup *CreateSetup(const std::wstring &commandLine);
// The singleton, or nullptr when there is none.
TSetup *Setup();
// The command line spells the switch (a switch character and its name, ignoring case) even
// where the parser found none: "/AUTO" inside text it could not read as a switch.
bool SetupMentionsSwitch(const std::wstring &commandLine, const std::wstring &name);
// The singleton's parts, for actions and pages.
TSetupProductInfo *SetupProductInfo();
TSetupResources *SetupResources();
TORBIniFile *SetupOptions();
TSetupScript *SetupScript();
// Appends text as one entry of the singleton's errors.
void AddError(const std::wstring &text);

// Unit shut-down (the main block calls it): frees the singleton when it is still alive and
// destroys the spawn service's window.
void FinalizeSetupCore();
