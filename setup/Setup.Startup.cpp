#include "Setup.Startup.h"

#include "Setup.Startup.BoxBeside.h"
#include "Setup.Startup.Guard.h"

#include "Setup.Core.AppRepo.h"
#include "Setup.Core.CommandLine.h"
#include "Setup.Core.Texts.h"
#include "Setup.Core.Elevation.h"
#include "Setup.Core.ExtractHelper.h"
#include "Setup.Core.Processes.h"
#include "Setup.Core.Errors.h"
#include "Setup.Core.Files.h"
#include "Setup.Gate.h"
#include "Setup.Gate.Journal.h"
#include "Setup.Core.Package.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.Thread.h"
#include "Setup.Core.UninstallData.h"
#include "Setup.Core.h"
#include "Setup.Languages.h"
#include "Setup.Product.QIRO.Pages.h"
#include "Setup.Product.QIRO.h"
#include "Setup.UI.Controls.h"
#include "Setup.UI.Dialogs.Main.h"
#include "Setup.UI.Pages.h"

#include "ORB.Classes.StringList.h"
#include "ORB.Graphics.Modules.h"
#include "ORB.Modules.h"
#include "ORB.UI.Dialogs.FolderBrowser.h"
#include "ORB.UI.Dialogs.Impl.Win32.h"
#include "ORB.UI.Modules.h"
#include "ORB.Utils.CommandLine.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "Application.h"
#include "Boundary.h"
#include "Encoding.h"
#include "Exceptions.h"
#include "Finally.h"
#include "Format.h"
#include "Streams.h"

#include <exception>
#include <iterator>
#include <shlobj.h>

const wchar_t kSetupNotAdminVariable[] = L"QIRO_SETUP_NOT_ADMIN";

namespace {
const wchar_t kSkipUacSwitch[] = L"SKIPUAC";
const wchar_t kPathSwitch[] = L"PATH";
const wchar_t kSilentSwitch[] = L"SILENT";
const wchar_t kUpdateSwitch[] = L"UPDATE";
const wchar_t kMalformed[] = L"Setup is malformed";
const wchar_t kCannotStartUninstaller[] = L"Cannot start the Uninstaller";
const wchar_t kErrorCaption[] = L"Setup";
const wchar_t kSeamNotAdmin[] = L"1";
const wchar_t kWarningCaption[] = L"Warning";
const wchar_t kNoWindowKey[] = L"C8";
const wchar_t kNoWindow[] =
    L"Setup cannot open its window in this session. To run it without windows, start it with /AUTO /SILENT.";

// Set while the library's UI is started: its message boxes need its skins and texts, so
// an error before the start-up (or after the shut-down) takes the system's box.
bool gUIStarted = false;

int ShowMessage(const std::wstring &text, const wchar_t *caption, uint32_t flags) {
    if (gUIStarted) return obMessageBox(nullptr, text, caption, flags);
    return MessageBoxW(nullptr, text.c_str(), caption, flags);
}

// The question when a file to replace is in use: Abort, Retry (the default) or Ignore. The
// library's box, given no caption, takes the warning caption of the run's language.
int AskFileInUse(const std::wstring &text) {
    return ShowMessage(text, gUIStarted ? L"" : kWarningCaption,
                       MB_ABORTRETRYIGNORE | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TASKMODAL);
}

// The standard error of whoever started the program: for an elevated child its non-elevated
// parent's (the child, started through the shell, has none of its caller's handles), else its
// own when it was given one (a redirection), else the console of the parent process when there
// is one.
void WriteStandardError(const std::wstring &text) {
    if (TSetupSpawnService::SendErrorText(text)) return;
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if ((error == nullptr || error == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
        error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    DWORD mode = 0;
    if (GetConsoleMode(error, &mode)) {
        WriteConsoleW(error, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const std::vector<uint8_t> bytes = TEncoding::UTF8()->GetBytes(text);
    WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Every error of a run ends here. A run that shows windows shows it in a box; a silent run
// never waits for a click (a deployment script would wait forever): its text goes to the
// standard error instead. Both also send it to the debugger's output. A box that cannot be
// shown (a run without a display, such as a script's on a server) leaves its text on the
// standard error too: the caller is told why the run ended, whatever started it.
void ShowError(const std::wstring &text, bool silent) {
    const std::wstring line = std::wstring(kErrorCaption) + L": " + text + L"\n";
    OutputDebugStringW(line.c_str());
    int answer = 0;
    if (!silent) obDropExceptions([&] { answer = ShowMessage(text, kErrorCaption, MB_OK | MB_ICONERROR); });
    // A box that could not be made answers 0 (or -1, as Wine's does).
    if (answer <= 0) WriteStandardError(line);
}

// Runs step; an error it raises is shown where the run shows its errors: silent() decides
// when the error comes, since the setup object may have appeared meanwhile. False when it
// raised.
template <typename TSilent, typename TStep> bool ShowingErrors(TSilent &&silent, TStep &&step) {
    return obCatchInto(step, [&silent](const std::exception_ptr &error) {
        const TSetupBoxBeside beside(SetupRunningWindowOf(error)); // a second run's box leaves the first one free
        ShowError(obExceptionMessage(error), silent());
    });
}

LONG WINAPI EndWithFailure(EXCEPTION_POINTERS *info) {
    const EXCEPTION_RECORD *record = info ? info->ExceptionRecord : nullptr;
    const std::wstring line =
        Format(L"%s: the program stopped on fault %.8x at %p\n", kErrorCaption,
               record ? static_cast<uint32_t>(record->ExceptionCode) : 0u, record ? record->ExceptionAddress : nullptr);
    OutputDebugStringW(line.c_str());
    WriteStandardError(line);
    TerminateProcess(GetCurrentProcess(), kSetupExitFailed);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Starts the elevated copy of this process and waits for it while serving its spawn
// requests; returns the exit code the process ends with. What the child had to say on the
// standard error goes to this process's caller.
int RunAsElevatedParent(const std::wstring &commandLine) {
    SetEnvironmentVariableW(kSetupNotAdminVariable, nullptr); // the child checks its rights for real
    uint32_t childExitCode = 0;
    std::wstring errorText;
    if (!RunElevated(commandLine, &childExitCode, &errorText)) return kSetupExitRefused;
    if (!errorText.empty()) WriteStandardError(errorText);
    return static_cast<int>(childExitCode);
}

// The uninstaller works from a copy in the temporary folder, so that it can remove its own
// files. Returns false when this process is the one that started the copy and must end, with
// exitCode: the copy's own, its error text passed on to the standard error. This process waits
// for the copy in the wizard too: the copy cannot remove its own program, so its folder goes
// only once it has ended.
bool PrepareUninstaller(TSetup *setup, const TSetupCommandLine &commandLine, int &exitCode) {
    if (commandLine.Path && obDirectoryExists(*commandLine.Path)) {
        setup->SetDestPath(*commandLine.Path);
        return true;
    }
    if (SetupRunsFromTempFolder(obGetModuleFileName(), obGetTempPath()))
        throw EInstallerMysteryError(kCannotStartUninstaller);
    // The guard before the copy: a second uninstall copying itself meanwhile would find the
    // first one's copy in use, or overwrite it. The copy takes the guard over from here.
    TSetupRunHandOver handOver(setup->ProductInfo()->GetName());
    std::wstring errorText;
    exitCode = static_cast<int>(RelaunchUninstaller(errorText));
    if (!errorText.empty()) WriteStandardError(errorText);
    return false;
}

// ---- The uninstaller's data ------------------------------------------------------------
const wchar_t kProductNameSetting[] = L"ProductName";
const wchar_t kDataMissingElsewhereKey[] = L"U4";
const wchar_t kDataMissingElsewhere[] = L"The uninstaller needs its data file \"%s\", which is missing. %s is "
                                        L"installed in \"%s\": to remove it, run \"%s\".";
const wchar_t kDataMissingKey[] = L"U5";
const wchar_t kDataMissing[] =
    L"The uninstaller needs its data file \"%s\", which is missing. Run Setup again to repair "
    L"the installation in \"%s\", then uninstall it.";
const wchar_t kDataDamagedKey[] = L"U1";
const wchar_t kDataDamaged[] = L"The list of installed files in \"%s\" is damaged. Run Setup again to repair the "
                               L"installation, then uninstall it.";
const wchar_t kKilledRunUndoneKey[] = L"U7";
const wchar_t kKilledRunUndone[] = L"An install into \"%s\" was stopped before it ended, and Setup has now undone "
                                   L"it: %s is not installed there.";

// What the replay of a killed run's journal found: the run's destination (empty when no journal
// was on record) and what it left in place, one sentence each.
struct TRecovery {
    std::wstring Dest;
    std::vector<std::wstring> Notes;
};

// A run killed on the way left its journal on record: what it changed is undone before this
// run reads any folder, so that nothing it wrote (an installation half old, half new, without
// its configuration, or the uninstaller and its data cut short) passes for an installation or
// for the user's files, whatever the mode: the wizard's pages, an update's check and the
// uninstaller's data all see the folder as it was before that run. Only a process with the
// rights to undo it gets here: the non-elevated parent leaves it to its elevated copy. The
// uninstaller's temporary copy was started by an uninstaller that replayed already, and holds
// the guard it handed over. A setup object made from Setup's own package knows the product's
// places without the command line; the guard keeps the journal of a run that is going on now
// from being taken for a killed one's.
TRecovery ReplayKilledRun(const TSetupCommandLine &commandLine) {
    if (!TSetupGate::HasJournal()) return {};
    if (IsUninstaller() && commandLine.Path && obDirectoryExists(*commandLine.Path)) return {};
    // Read from the mapped resource, never through a handle on the program's file: the replay
    // may have to move that very file (the uninstaller the killed run wrote) out of its place.
    TOwned<TStream> package = New<TResourceStream>(GetModuleHandleW(nullptr), kSetupPackageResourceName, RT_RCDATA);
    TOwned<TSetup> setup = New<TSetup>(std::wstring(), package.get(), nullptr);
    const TSetupRunGuard guard(setup->ProductInfo()->GetName());
    TRecovery recovery;
    // Only the records that waited for a disk, found again, may be there: they name no run of
    // this start's.
    if (TOwned<TSetupJournal> journal = TSetupJournal::Open())
        recovery.Dest = obIncludeTrailingPathDelimiter(journal->Dest());
    // A folder that is a process's current one cannot go, and the undoing may have to remove the
    // one this process was started from (a killed install's uninstaller, started in its folder).
    obSetCurrentDir(obGetTempPath());
    recovery.Notes = setup->ReplayKilledRun();
    return recovery;
}

// What the replay left in place is said with the run's outcome, as a silent run says the
// notices of its own run; a run with windows shows them in one box, with icon.
void SayNotes(const std::vector<std::wstring> &notes, bool silent, UINT icon = MB_ICONWARNING) {
    std::wstring text;
    for (const std::wstring &note : notes) text += (text.empty() ? L"" : L"\r\n") + note;
    if (text.empty()) return;
    if (silent)
        for (const std::wstring &note : notes) WriteStandardError(std::wstring(kErrorCaption) + L": " + note + L"\n");
    else
        ShowMessage(text, kErrorCaption, MB_OK | icon);
}

// An uninstaller cannot tell what to remove without its data beside it (copied alone, the data
// gone, or cut short): before anything else it says, in the language the run would take,
// where the installation's own uninstaller is, or else how to repair the installation. What
// the replay of a killed run (whose data it may be) left in place is said with it: this
// process, which starts its temporary copy and ends, has no finish page to say it on. True when
// the uninstaller is that of an install killed on its way and undone just now: what the person
// asked for is done, the product is not installed there, and that is said as the run's outcome.
bool CheckUninstallerData(const TSetupCommandLine &commandLine, const TRecovery &recovery) {
    const std::wstring folder = obExtractFilePath(obGetModuleFileName());
    const std::wstring data = folder + kSetupUninstallDataName;
    const bool missing = !obFileExists(data);
    const bool damaged = !missing && SetupUninstallDataIsDamaged(folder);
    if (!missing && !damaged) {
        SayNotes(recovery.Notes, commandLine.Silent);
        return false;
    }
    TOwned<TStream> package = SetupOpenPackageResource(kSetupPackageResourceName);
    TOwned<TSetupResources> resources = New<TSetupResources>(nullptr, package.get(), nullptr);
    auto text = [&resources](const wchar_t *key, const wchar_t *english) {
        const std::wstring translated = PreselectedLanguageText(resources.get(), kCommonSection, key);
        return translated.empty() ? std::wstring(english) : translated;
    };
    // The reason comes last: a silent run's caller reads the last line.
    auto refusal = [&recovery, &commandLine](const std::wstring &reason) {
        std::wstring message;
        if (commandLine.Silent)
            SayNotes(recovery.Notes, true);
        else
            for (const std::wstring &note : recovery.Notes) message += note + L"\r\n";
        return EInstallerInstallError(message + reason);
    };
    const std::wstring place = obExcludeTrailingPathDelimiter(folder);
    if (damaged) throw refusal(Format(text(kDataDamagedKey, kDataDamaged), place));
    const std::wstring name = resources->Script()->GetSetting(kProductNameSetting);
    if (!recovery.Dest.empty() && obSameText(SetupFinalPathName(recovery.Dest), SetupFinalPathName(folder))) {
        std::vector<std::wstring> said = recovery.Notes;
        said.push_back(Format(text(kKilledRunUndoneKey, kKilledRunUndone), place, name));
        SayNotes(said, commandLine.Silent, recovery.Notes.empty() ? MB_ICONINFORMATION : MB_ICONWARNING);
        return true;
    }
    std::wstring installed;
    if (TSetupAppRepo::FindInstallPath(name, installed) &&
        !obSameText(SetupFinalPathName(installed), SetupFinalPathName(folder)) &&
        obFileExists(installed + kSetupUninstallerName) && obFileExists(installed + kSetupUninstallDataName))
        throw refusal(Format(text(kDataMissingElsewhereKey, kDataMissingElsewhere), data, name,
                             obExcludeTrailingPathDelimiter(installed), installed + kSetupUninstallerName));
    throw refusal(Format(text(kDataMissingKey, kDataMissing), data, place));
}

} // namespace

// Its finish actions start here, inside the run's error handling, so that one that cannot
// start is shown like any error (the form's destruction only asks for them again).
int SetupRunWizard(TSetup *setup) {
    TApplication *application = Application();
    application->Initialize();
    TWizardForm *form = application->CreateForm<TWizardForm>();
    form->SetShowInTaskBar(TShowInTaskbar::stAlways);
    application->Run();
    const bool finished = setup->State() == stFinished;
    const bool failed = finished ? setup->HasErrors() : form->LeftOnError();
    std::exception_ptr failure;
    if (finished)
        obCatchInto([setup] { setup->RunFinishActions(); },
                    [&failure](const std::exception_ptr &error) { failure = error; });
    FreeObject(form);
    if (failure) std::rethrow_exception(failure);
    return failed ? kSetupExitFailed : 0;
}

namespace {
void RunSilently(TSetup *setup) {
    setup->Start(true);
    // What the run set right on the way is said whatever the outcome; it fails nothing.
    for (const std::wstring &notice : setup->Notices())
        WriteStandardError(std::wstring(kErrorCaption) + L": " + notice + L"\n");
    if (setup->HasErrors()) {
        // The stack traces go to the debugger's output only: whoever started the run reads
        // the reasons.
        const std::wstring errors = setup->Errors()->GetText();
        OutputDebugStringW(errors.c_str());
        throw EInstallerInstallError(SetupErrorMessages(errors));
    }
    setup->RunFinishActions();
}

// A run with windows needs a session that can show them; one without (a script's on a server
// with no display) is told so before this run copies or changes anything, in the user's language,
// rather than failing on the first window with the system's bare reason.
void CheckWindowsCanBeShown() {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!probe) throw EInstallerGeneralError(SetupRefusalText(kNoWindowKey, kNoWindow, {}));
    DestroyWindow(probe);
}

// The steps of a run after the module start-up; raises whatever ends the run with an error.
int RunProcess(const TSetupCommandLine &commandLine) {
    if (!SetupProductInfoClass) throw EInstallerGeneralError(kMalformed);
    if (IsWinVistaOrLater) {
        if (commandLine.ElevatedChild)
            TSetupSpawnService::Initialize(commandLine.ParentWindow);
        else if (!SetupIsAdministrator())
            return RunAsElevatedParent(commandLine.Text);
    }
    if (!SetupIsAdministrator()) throw EInstallerNoAdminRightsError();

    const TRecovery recovery = ReplayKilledRun(commandLine);
    // What the replay left in place and the install has yet to say: with its own outcome (the
    // finish page, or a silent run's standard error); a run refused before it exists, or a
    // wizard closed before its run, says it on its way out.
    std::vector<std::wstring> unsaid;
    TSetup *setup = nullptr;
    if (IsUninstaller()) {
        if (CheckUninstallerData(commandLine, recovery)) return 0;
        setup = CreateSetup(commandLine.Text);
    } else {
        setup = obWithRollback([&commandLine] { return CreateSetup(commandLine.Text); },
                               [&] { SayNotes(recovery.Notes, SetupRunIsSilent(commandLine)); });
        unsaid = recovery.Notes;
        for (const std::wstring &note : unsaid) setup->AddNotice(note);
    }
    if (!setup->GetFlag(sfSilent)) CheckWindowsCanBeShown();
    int uninstallerExitCode = 0;
    if (setup->Mode() == smUninstall && !PrepareUninstaller(setup, commandLine, uninstallerExitCode))
        return uninstallerExitCode;
    // The uninstaller's copy takes over the guard of the uninstaller that started it.
    const TSetupRunGuard guard(setup->ProductInfo()->GetName(),
                               setup->Mode() == smUninstall ? TSetupGuardStart::TakeOver : TSetupGuardStart::Take);
    // A killed run's folders in the temporary folder (an uninstaller's copy whose uninstaller
    // was killed while it waited) go now that no other run can start from one, and so do the
    // empty probe folders a kill left at the drives' roots.
    TSetupGate::RemoveTempFoldersLeft();
    TSetupGate::RemoveProbeFoldersLeft();
    // Before the language dialog, so that an error inside it reaches the error box, which
    // is captioned as the main block's own.
    Application()->Initialize();
    Application()->SetTitle(kErrorCaption);
    InitializeLanguages(setup->Resources(), setup->GetFlag(sfAuto));
    if (!setup->GetFlag(sfSilent)) {
        // A person who chooses a folder first hears what the replay left (a disk whose changes
        // wait for it, say), not only on the finish page after every choice.
        if (!setup->GetFlag(sfAuto)) {
            SayNotes(unsaid, false);
            unsaid.clear();
        }
        const int exitCode = SetupRunWizard(setup);
        if (setup->State() != stFinished) SayNotes(unsaid, false);
        return exitCode;
    }
    RunSilently(setup);
    return 0;
}
} // namespace

void InitializeSetupModules() {
    obInitializeModules();
    obInitializeGraphicsModules();
    obInitializeUIModules();
    InitializeSetupUIControls();
    gUIStarted = true;
    InitializeSetupUIPages();
    SetSetupFolderBrowser([](std::wstring &path, HWND owner, const std::wstring &caption) {
        return TORBFolderBrowser::Execute(path, owner, caption);
    });
    SetSetupFileInUseQuestion(&AskFileInUse);
    // The command line and its folder are refused before the language is chosen: in the
    // language the run would choose.
    SetSetupTextBeforeLanguage(&PreselectedLanguageText);
    InitializeSetupProductQIRO();
}

void FinalizeSetupModules() {
    FinalizeSetupProductQIRO();
    FinalizeSetupCore(); // the setup object and the spawn window
    SetSetupFileInUseQuestion(nullptr);
    SetSetupTextBeforeLanguage(nullptr);
    gUIStarted = false;
    FinalizeSetupUIControls();
    obFinalizeUIModules();
    obFinalizeGraphicsModules();
    obFinalizeModules();
}

void SetupEndFaultsWithFailure() { SetUnhandledExceptionFilter(&EndWithFailure); }

TSetupCommandLine SetupParseCommandLine(const std::wstring &text) {
    const std::wstring commandLine = SetupBlanksForTabs(text);
    TSetupCommandLine result;
    result.Text = commandLine;
    result.Silent = TORBCommandLineProcessor::HasSwitch(commandLine, kSilentSwitch) &&
                    SetupMentionsSwitch(commandLine, kAutoSwitch) &&
                    !TORBCommandLineProcessor::HasSwitch(commandLine, kUpdateSwitch);
    std::wstring value;
    result.ElevatedChild = TORBCommandLineProcessor::GetSwitch(commandLine, kSkipUacSwitch, value);
    if (result.ElevatedChild) result.ParentWindow = SetupParseParentWindow(value);
    if (TORBCommandLineProcessor::GetSwitch(commandLine, kPathSwitch, value)) result.Path = value;
    return result;
}

int SetupRun(const TSetupCommandLine &commandLine) {
    int exitCode = kSetupExitFailed;
    ShowingErrors([&] { return SetupRunIsSilent(commandLine); }, [&] { exitCode = RunProcess(commandLine); });
    return exitCode;
}

int SetupMain(const TSetupCommandLine &commandLine, const TSetupModules &modules) {
    if (!ShowingErrors([&] { return SetupRunIsSilent(commandLine); }, modules.Initialize)) return kSetupExitFailed;
    const int exitCode = SetupRun(commandLine);
    // Decided while the setup object still exists: the shut-down frees it.
    const bool silent = SetupRunIsSilent(commandLine);
    return ShowingErrors([silent] { return silent; }, modules.Finalize) ? exitCode : kSetupExitFailed;
}

bool SetupRunIsSilent(const TSetupCommandLine &commandLine) {
    if (TSetup *setup = Setup()) return setup->GetFlag(sfSilent);
    return commandLine.Silent;
}

bool SetupIsAdministrator() {
    wchar_t value[4] = {};
    const DWORD length = GetEnvironmentVariableW(kSetupNotAdminVariable, value, std::size(value));
    if (length > 0 && length < std::size(value) && std::wstring(value) == kSeamNotAdmin) return false;
    return IsUserAnAdmin() != FALSE;
}

HWND SetupParseParentWindow(const std::wstring &value) {
    const int64_t handle = obStrToInt64Def(value.c_str(), obStringLength(value), 0);
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
}

bool SetupRunsFromTempFolder(const std::wstring &programFile, const std::wstring &tempFolder) {
    return obSameText(obIncludeTrailingPathDelimiter(obExtractFilePath(programFile)),
                      obIncludeTrailingPathDelimiter(tempFolder));
}
