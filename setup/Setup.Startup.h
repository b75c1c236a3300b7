// Setup.Startup.h — how one process of the installer runs, from the command line to its exit
// code: elevation (relaunching itself with administrator rights and serving the elevated
// child), the rights check, a killed run's journal replayed (in every mode, by the process
// that has the rights, before anything reads a folder; what it left in place is said with the
// run's outcome), the uninstaller's data (missing or damaged data refused, saying how to mend
// the installation), the setup object, the uninstaller's move to a temporary copy, the
// guard that lets one run of the product go on at a time (Setup.Startup.Guard.h), the
// language, and then either the silent run ("/SILENT") or the wizard. Every error that
// reaches it is shown once in a message box captioned "Setup" (a silent run writes it to the
// standard error instead, SetupRunIsSilent) and ends the process with a non-zero exit code.
// What a silent run set right on the way (TSetup::Notices) goes to the standard error too,
// each as a line "Setup: <text>", without failing the run.
//
// Exit codes:
//   0                  the run did its work (or the uninstaller started its temporary copy, or
//                      the wizard was closed before its run); a silent uninstaller ends with
//                      the exit code of its temporary copy, whose error text it passes on
//   kSetupExitFailed   an error was shown (a failed silent run, a damaged package, a wizard
//                      run whose finish page listed errors, a wizard closed on a refusal or
//                      on a run that could not start, another run of the product going on,
//                      ...)
//   kSetupExitRefused  the elevation prompt was refused; nothing was done
//   the non-elevated parent ends with the exit code of its elevated child, whose error text
//   it writes to its own standard error
//
// The administrator check can be forced to "not an administrator" by setting the environment
// variable QIRO_SETUP_NOT_ADMIN to "1" (Wine always runs as administrator; this is how the
// relaunch through "runas" and "SKIPUAC" is tested there). The parent removes the variable
// from its environment before it relaunches itself, so its elevated child checks for real.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <windows.h>

constexpr int kSetupExitFailed = 1;
constexpr int kSetupExitRefused = ERROR_CANCELLED; // the system's "operation was cancelled by the user"

// The environment variable of the administrator check's seam.
extern const wchar_t kSetupNotAdminVariable[];

// The library's modules, the setup engine and the product, started in the program's module
// order; finalized in reverse. Called once each by the main block.
void InitializeSetupModules();
void FinalizeSetupModules();

// The process's command line (its parameters without the program path), read once into the
// values the main block acts on; the engine and the elevated relaunch take its text whole.
struct TSetupCommandLine {
    // With each tab between arguments a blank, as Windows separates them (SetupBlanksForTabs).
    std::wstring Text;
    // "SILENT" with "AUTO" and without "UPDATE": how the run is silent before the setup
    // object exists (SetupRunIsSilent).
    bool Silent = false;
    // "SKIPUAC": this process is the elevated child serving the window its value names.
    bool ElevatedChild = false;
    HWND ParentWindow = nullptr;
    // "PATH": the folder the uninstaller's temporary copy removes.
    std::optional<std::wstring> Path;
};
TSetupCommandLine SetupParseCommandLine(const std::wstring &commandLine);

// Runs the process for its command line and returns its exit code. Never raises.
int SetupRun(const TSetupCommandLine &commandLine);

// The module start-up and shut-down the main block runs around SetupRun.
struct TSetupModules {
    void (*Initialize)() = &InitializeSetupModules;
    void (*Finalize)() = &FinalizeSetupModules;
};
// The whole process, as the main block runs it: the modules' start-up, SetupRun, their
// shut-down. A failure of the start-up or the shut-down is shown like every error of a run
// and ends with kSetupExitFailed (after a failed start-up nothing else runs). Never raises.
int SetupMain(const TSetupCommandLine &commandLine, const TSetupModules &modules = {});

// From here on, a fault that nothing caught (an access violation, a stack overflow) ends the
// process with kSetupExitFailed, its code and address on the standard error and the
// debugger's output. Left to the system, the process ends with the fault's code, of which a
// script under Wine reads only the low byte, 0 for some faults: a crash must not read as
// success. The main block calls it first; the tests do not, so that a crash in a test
// program ends as a crash.
void SetupEndFaultsWithFailure();

class TSetup;
// The interactive part of a run: the wizard as the application's main form until it closes,
// then, after a run that ended, the chosen finish actions. Returns kSetupExitFailed when the
// run had errors, or when it never ran and the wizard was left on an error (a refused folder,
// a run that could not start), else 0; raises what the wizard's creation and the finish
// actions raise (the wizard is gone then).
int SetupRunWizard(TSetup *setup);

// Whether the run's errors go to the standard error rather than into a box: decided by the
// setup object's flags once it exists (the engine ignores "SILENT" without "AUTO", with
// "UPDATE", and in the uninstaller without "AUTO": those runs show the wizard); before it
// exists, or when it could not be made, by the switches as the installer reads them.
bool SetupRunIsSilent(const TSetupCommandLine &commandLine);

// Whether this process has administrator rights, unless the seam says it has none.
bool SetupIsAdministrator();
// The parent window named by the value of "SKIPUAC": a decimal number; anything else is 0.
HWND SetupParseParentWindow(const std::wstring &value);
// Whether the running program lies in the temporary folder itself (ignoring case), where an
// uninstaller without "PATH" must not copy itself again.
bool SetupRunsFromTempFolder(const std::wstring &programFile, const std::wstring &tempFolder);
