#include "Setup.Core.h"

#include "Setup.Core.CommandLine.h"
#include "Setup.Core.Destination.h"
#include "Setup.Core.Texts.h"
#include "Setup.Core.Space.h"
#include "Setup.Core.Thread.h"
#include "Setup.Core.Elevation.h"
#include "Setup.Core.Files.h"
#include "Setup.Core.Processes.h"
#include "Setup.Core.ExtractHelper.h"
#include "Setup.Core.AppRepo.h"
#include "Setup.Gate.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.UninstallData.h"

#include "ORB.Classes.StringList.h"
#include "ORB.FileFormats.INI.h"
#include "ORB.Threading.h"
#include "ORB.Utils.CommandLine.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "Boundary.h"
#include "Finally.h"
#include "Format.h"

#include <algorithm>
#include <cwctype>
#include <string_view>
#include <vector>

namespace {
const wchar_t kWindowClass[] = L"TSetup";
const wchar_t kSilentSwitch[] = L"SILENT";
const wchar_t kNoBackupSwitch[] = L"NOBACKUP";
const wchar_t kRunSwitch[] = L"RUN";
const wchar_t kUpdateSwitch[] = L"UPDATE";
const wchar_t kPortableSwitch[] = L"PORTABLE";
// An update asked for where none can be made: refused before the language is chosen, in the
// language the run would choose.
const wchar_t kCannotUpdateKey[] = L"C7";
const wchar_t kCannotUpdate[] = L"Cannot install update on v%s.";
// Where no installation was found at all there is no version to name.
const wchar_t kNothingToUpdateKey[] = L"C9";
const wchar_t kNothingToUpdate[] = L"Cannot install update into \"%s\": no installation was found there.";
const wchar_t kInvalidArguments[] = L"Invalid Arguments";
const wchar_t kDestPathEmpty[] = L"DestPath is empty";
const wchar_t kNoInstallation[] = L"No installation was found in \"%s\"";
const wchar_t kMalformed[] = L"Setup is malformed";
const wchar_t kTerminatedKey[] = L"E4";
// The uninstaller's own: a stopped removal is not a stopped installation.
const wchar_t kUninstallTerminatedKey[] = L"E4Uninstall";
const wchar_t kActionsSection[] = L"Actions";
const wchar_t kUnreadableSwitchKey[] = L"C6";
const wchar_t kUnreadableSwitch[] = L"Cannot read the switch \"%s\" of the command line \"%s\".";
constexpr uint8_t kHighestFlag = 7;

TSetup *gSetup = nullptr;

// The full form of a path; empty stays empty. Short names are made long before, with the
// rest of the reading (SetupNormalizeDestination).
std::wstring FullPath(const std::wstring &path) {
    if (path.empty()) return path;
    const std::wstring full = SetupFullPathName(path);
    return full.empty() ? path : full;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Construction

TSetup::TSetup(const std::wstring &commandLine) {
    Construct(commandLine, [this] { return New<TSetupResources>(this); });
}

TSetup::TSetup(const std::wstring &commandLine, TStream *setupPackage, TStream *productPackage) {
    Construct(commandLine, [this, setupPackage, productPackage] {
        return New<TSetupResources>(this, setupPackage, productPackage);
    });
}

// A constructor that raises leaves no singleton and no window behind.
void TSetup::Construct(const std::wstring &commandLine,
                       const std::function<TOwned<TSetupResources>()> &createResources) {
    gSetup = this;
    obWithRollback(
        [&] {
            FOptions = TORBIniFile::CreateInMemory();
            FErrors = New<TORBStringList>();
            if (!SetupProductInfoClass) throw EInstallerGeneralError(kMalformed);
            FProductInfo = SetupProductInfoClass(this);
            FResources = createResources();
            FExtractHelper = New<TSetupExtractHelper>();
            FGate = New<TSetupGate>([this] { return FDestPath; });
            FGate->SetProtectedFolderRule([](const std::wstring &folder) { return SetupIsProtectedFolder(folder); });
            // The gate's refusals and notes in the run's language, as every refusal of the run.
            FGate->SetTextSource(&SetupRefusalText);
            TSetupGate::SetCurrent(FGate.get());
            FGate->SetRootSource([this](TSetupGate &gate) {
                TSetupAppRepo::AddGateRoots(gate, FProductInfo->GetName());
                FProductInfo->AddGateRoots(gate);
            });
            if (obIsMainThread())
                FWindow = obAllocateWindow(kWindowClass, true, L"", [this](TMessage &message) { WndProc(message); });
            ParseCommandLine(commandLine);
        },
        [this] { ReleaseWindowAndSingleton(); });
}

TSetup::~TSetup() {
    FThread.reset();
    FOptions.reset();
    FErrors.reset();
    FListeners.Clear();
    FProductInfo.reset();
    FExtractHelper.reset();
    TSetupGate::Unset(FGate.get());
    FGate.reset();
    FResources.reset();
    ReleaseWindowAndSingleton();
}

// The window's method refers to this object: the window goes with it.
void TSetup::ReleaseWindowAndSingleton() {
    if (FWindow) obDeallocateWindow(FWindow);
    FWindow = nullptr;
    if (gSetup == this) gSetup = nullptr;
    TSetupGate::Unset(FGate.get());
}

// ---------------------------------------------------------------------------------------
// Mode, flags and destination

// A product package not yet unpacked is an installer's own, never an uninstaller's data file.
void TSetup::ParseCommandLine(const std::wstring &commandLine) {
    TSetupPackageReader *product = FResources->Product();
    const bool uninstaller = product && product->IsOpen() && product->Exists(kSetupUninstallScript);
    // An unattended run must not go where nobody asked, nor turn into the wizard, which would
    // wait for a user who is not there: its command line is read whole or refused.
    if (SetupMentionsSwitch(commandLine, kAutoSwitch)) {
        if (!TORBCommandLineProcessor::HasSwitch(commandLine, kAutoSwitch))
            throw EInstallerGeneralError(SetupRefusalText(kUnreadableSwitchKey, kUnreadableSwitch,
                                                          {kAutoSwitch, SetupTypedCommandLine(commandLine)}));
        SetupCheckUnattendedCommandLine(commandLine, !uninstaller);
    }
    if (uninstaller) {
        ParseUninstallCommandLine(commandLine);
        return;
    }
    std::wstring folder;
    if (TORBCommandLineProcessor::GetSwitch(commandLine, kAutoSwitch, folder)) {
        ParseAutoCommandLine(commandLine, folder);
        return;
    }
    FMode = smInstall;
    FFlags = SetupFlagBit(sfUpdate);
    SetDestPath(FProductInfo->GetDefaultPath());
}

// The uninstaller reads "AUTO" and, with it, "SILENT"; nothing else.
void TSetup::ParseUninstallCommandLine(const std::wstring &commandLine) {
    FMode = smUninstall;
    FFlags = 0;
    if (!TORBCommandLineProcessor::HasSwitch(commandLine, kAutoSwitch)) return;
    AddFlag(sfAuto);
    if (TORBCommandLineProcessor::HasSwitch(commandLine, kSilentSwitch)) AddFlag(sfSilent);
}

void TSetup::ParseAutoCommandLine(const std::wstring &commandLine, const std::wstring &folder) {
    FMode = smInstall;
    FFlags = SetupFlagBit(sfAuto);
    // The folder as it was written: the full path the system makes of it would hide a name
    // it reads otherwise ("C:\Apps\QIRO." is "C:\Apps\QIRO").
    if (!folder.empty()) SetupCheckInstallDestination(folder);
    SetDestPath(folder.empty() ? FProductInfo->GetDefaultPath() : folder);
    if (TORBCommandLineProcessor::HasSwitch(commandLine, kNoBackupSwitch)) AddFlag(sfNoBackup);
    if (TORBCommandLineProcessor::HasSwitch(commandLine, kRunSwitch)) AddFlag(sfRun);
    if (TORBCommandLineProcessor::HasSwitch(commandLine, kUpdateSwitch)) {
        // An update keeps the installation's own mode and always shows its progress.
        if (FProductInfo->CanUpdate()) return;
        if (FProductInfo->GetInstalledVersion() == 0)
            throw EInstallerUpdateError(
                SetupRefusalText(kNothingToUpdateKey, kNothingToUpdate, {obExcludeTrailingPathDelimiter(FDestPath)}));
        throw EInstallerUpdateError(
            SetupRefusalText(kCannotUpdateKey, kCannotUpdate, {FProductInfo->GetInstalledVersionText()}));
    }
    if (TORBCommandLineProcessor::HasSwitch(commandLine, kPortableSwitch)) AddFlag(sfPortable);
    if (TORBCommandLineProcessor::HasSwitch(commandLine, kSilentSwitch)) AddFlag(sfSilent);
}

bool TSetup::GetFlag(uint8_t flag) const { return flag <= kHighestFlag && (FFlags & (1u << flag)) != 0; }

void TSetup::SetFlag(TSetupFlag flag, bool value) {
    SetFlags(value ? static_cast<TSetupFlags>(FFlags | SetupFlagBit(flag))
                   : static_cast<TSetupFlags>(FFlags & ~SetupFlagBit(flag)));
}

void TSetup::SetFlags(TSetupFlags value) {
    if (value == FFlags) return;
    const TSetupFlags fixed = SetupFlagBit(sfAuto) | SetupFlagBit(sfSilent);
    if ((value ^ FFlags) & fixed) throw EInstallerMysteryError(kInvalidArguments);
    FFlags = value;
    ValidateFlags();
}

void TSetup::SetDestPath(const std::wstring &path) {
    if (path == FDestPath) return;
    // "\\?\C:\X" is "C:\X": joined with a file's name the prefix would lead elsewhere.
    FDestPath = obIncludeTrailingPathDelimiter(FullPath(SetupNormalizeDestination(path)));
    LookAtDestination();
}

void TSetup::LookAtDestination() {
    FProductInfo->DestPathChanged();
    if (FProductInfo->CanUpdate()) {
        AddFlag(sfUpdate);
        if (FProductInfo->IsInstalledPortable()) AddFlag(sfPortable);
    } else {
        FFlags &= ~SetupFlagBit(sfUpdate);
    }
    ValidateFlags();
}

void TSetup::ValidateFlags() {
    if (!FProductInfo->CanUpdate()) FFlags &= ~SetupFlagBit(sfUpdate);
    if (IsDestPathInProgramFiles()) FFlags &= ~SetupFlagBit(sfPortable);
}

bool TSetup::IsDestPathInProgramFiles() const {
    auto startsWith = [this](const std::wstring &folder) {
        return !folder.empty() && obStartsWith(FDestPath, folder, true);
    };
    return startsWith(FResources->ProgramFilesFolder()) || startsWith(FResources->ProgramFilesFolderNative());
}

// ---------------------------------------------------------------------------------------
// The run

void TSetup::Start(bool wait) {
    if (FState != stIdle) return;
    if (FDestPath.empty()) throw EInstallerInstallError(kDestPathEmpty);
    CheckDestination();
    ValidateFlags();
    FState = stRunning;
    FThread = New<TSetupThread>();
    FThread->Start();
    if (wait) FThread->WaitFor();
}

// Before anything is touched: an install never goes where it would replace or remove what is
// not ours, nor starts where the drive has no room for it or the folder may not be written
// into; an uninstall works only where it finds the uninstall data of an installation.
void TSetup::CheckDestination() const {
    if (FMode == smInstall) {
        SetupCheckInstallPlace(FDestPath);
        return;
    }
    TOwned<TORBIniFile> data = TORBIniFile::CreateInMemory();
    if (FMode == smUninstall && !SetupLoadUninstallData(FDestPath, data.get()))
        throw EInstallerInstallError(Format(kNoInstallation, obExcludeTrailingPathDelimiter(FDestPath)));
}

std::vector<std::wstring> TSetup::ReplayKilledRun() {
    FGate->Recover();
    std::vector<std::wstring> notes = SetupRecoveryNotes(FGate->TakeNotes());
    if (FMode == smInstall) LookAtDestination();
    return notes;
}

void TSetup::Cancel() { FThread.reset(); }

void TSetup::HoldRun(bool hold) {
    if (FThread) FThread->SetPaused(hold);
}

bool TSetup::HasErrors() const {
    auto locked = FErrorsLock.Lock();
    return FErrors->Count() > 0;
}

void TSetup::AddError(const std::wstring &text) {
    auto locked = FErrorsLock.Lock();
    FErrors->Add(text);
}

void TSetup::AddNotice(const std::wstring &text) {
    auto locked = FErrorsLock.Lock();
    // Each is said once, however many steps meet the same fact.
    if (std::find(FNotices.begin(), FNotices.end(), text) == FNotices.end()) FNotices.push_back(text);
}

std::vector<std::wstring> TSetup::Notices() const {
    auto locked = FErrorsLock.Lock();
    return FNotices;
}

// Once per run: the wizard's destruction asks again after the main block has started them.
// An action that cannot start does not keep the next ones from starting; the failures are
// raised together afterwards, so that whoever called this shows them.
void TSetup::RunFinishActions() {
    if (FFinishActionsRun || HasErrors() || FMode != smInstall) return;
    FFinishActionsRun = true;
    const bool defaultValue = GetFlag(sfAuto) && GetFlag(sfUpdate) && GetFlag(sfRun);
    TSetupScriptGroup *actions = FResources->Script()->Actions();
    std::wstring failures;
    for (int32_t i = 0; i < actions->GetCount(); ++i) {
        const std::wstring &command = actions->GetItem(i)->Name;
        if (!FOptions->ReadBool(kActionsSection, command, defaultValue)) continue;
        obCatchInto([&] { TSetupSpawnService::Spawn(FResources->ExpandPath(command)); },
                    [&failures](const std::exception_ptr &error) {
                        failures += (failures.empty() ? L"" : L"\r\n") + obExceptionMessage(error);
                    });
    }
    if (!failures.empty()) throw EInstallerGeneralError(failures);
}

// ---------------------------------------------------------------------------------------
// Notifications

void TSetup::AddListener(IInstallerNotify *listener) {
    auto locked = FLock.Lock();
    FListeners.Add(listener);
}

void TSetup::RemoveListener(IInstallerNotify *listener) {
    auto locked = FLock.Lock();
    FListeners.Remove(listener);
}

void TSetup::Notify(int32_t code, intptr_t param) {
    if (obIsMainThread()) {
        DoNotify(code, param);
        return;
    }
    if (FWindow) SendMessageW(FWindow, WM_USER, static_cast<WPARAM>(code), static_cast<LPARAM>(param));
}

void TSetup::NotifyText(int32_t code, const std::wstring &text) {
    if (obIsMainThread()) {
        DispatchText(code, text);
        return;
    }
    if (!FWindow) return;
    COPYDATASTRUCT data{};
    data.dwData = static_cast<ULONG_PTR>(code);
    data.cbData = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t *>(text.data());
    SendMessageW(FWindow, WM_COPYDATA, reinterpret_cast<WPARAM>(FWindow), reinterpret_cast<LPARAM>(&data));
}

// A listener's exception during a text notification is dropped: the run goes on.
void TSetup::DispatchText(int32_t code, const std::wstring &text) {
    obDropExceptions([&] { DoNotify(code, reinterpret_cast<intptr_t>(text.c_str())); });
}

// A listener's exception during a coded notification goes to the application's handler:
// the window's procedure routes it (the answer is then DefWindowProc's 0).
void TSetup::WndProc(TMessage &message) {
    if (message.Msg == WM_USER) {
        message.Result = 0;
        DoNotify(static_cast<int32_t>(message.WParam), static_cast<intptr_t>(message.LParam));
        return;
    }
    const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(message.LParam);
    if (message.Msg == WM_COPYDATA && reinterpret_cast<HWND>(message.WParam) == FWindow && data) {
        const DWORD length = data->cbData / 2;
        const std::wstring text = length > 0 && data->lpData
                                      ? std::wstring(static_cast<const wchar_t *>(data->lpData), length)
                                      : std::wstring();
        DispatchText(static_cast<int32_t>(data->dwData), text);
        message.Result = 0;
        return;
    }
    obDefaultWindowProc(FWindow, message);
}

// Listeners are called newest first. Only those registered when the dispatch began and still
// registered when their turn comes are called, so a listener that removes itself or another
// one makes the dispatch neither skip nor repeat anybody.
void TSetup::DoNotify(int32_t code, intptr_t param) {
    auto locked = FLock.Lock();
    if (code == snFinished) {
        FState = stFinished;
        if (param != 0) {
            FStopped = true;
            AddError(
                FResources->GetString(kCommonSection, FMode == smUninstall ? kUninstallTerminatedKey : kTerminatedKey));
        }
    }
    std::vector<IInstallerNotify *> listeners(FListeners.List(), FListeners.List() + FListeners.Count());
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)
        if (FListeners.Contains(*it)) (*it)->Notify(code, param);
}

// ---------------------------------------------------------------------------------------
// The singleton

TSetup *CreateSetup(const std::wstring &commandLine) { return New<TSetup>(commandLine).release(); }

// The command line spells the switch (a switch character and its name, ignoring case) even
// where the parser found none: "/AUTO" inside text it could not read as a switch.
bool SetupMentionsSwitch(const std::wstring &commandLine, const std::wstring &name) {
    const std::wstring text = obUpperCase(commandLine);
    const std::wstring upperName = obUpperCase(name);
    for (size_t at = text.find(upperName); at != std::wstring::npos; at = text.find(upperName, at + 1)) {
        const size_t end = at + upperName.size();
        const bool wordEnds = end == text.size() || !iswalnum(text[end]);
        if (at > 0 && wordEnds && std::wstring_view(kSwitchCharacters).find(text[at - 1]) != std::wstring_view::npos)
            return true;
    }
    return false;
}

TSetup *Setup() { return gSetup; }
TSetupProductInfo *SetupProductInfo() { return gSetup ? gSetup->ProductInfo() : nullptr; }
TSetupResources *SetupResources() { return gSetup ? gSetup->Resources() : nullptr; }
TORBIniFile *SetupOptions() { return gSetup ? gSetup->Options() : nullptr; }
TSetupScript *SetupScript() { return gSetup && gSetup->Resources() ? gSetup->Resources()->Script() : nullptr; }

void AddError(const std::wstring &text) {
    if (gSetup) gSetup->AddError(text);
}

void FinalizeSetupCore() {
    if (gSetup) FreeObject(gSetup);
    TSetupSpawnService::Finalize();
}
