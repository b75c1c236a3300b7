// Setup.Core.Elevation.h — elevation and the spawn service.
//
// The installer runs elevated, yet what it starts after the install must run as the user.
// A non-elevated parent relaunches itself elevated (RunElevated) and then only serves its
// child: the child sends spawn requests to the parent's window and the parent starts the
// programs. A spawn request is WM_COPYDATA with wParam 0 and the record {dwData = the
// registered message "SpawnToken", cbData = 2 x the command's length in UTF-16 code units,
// lpData = the command's characters, no terminator}. The parent answers 1 when it started the
// command and 1 + the system's error code when it could not, so that the child can report it.
// The child's error text takes the same way, tagged with the registered message
// "SpawnErrorText": the parent keeps it for whoever started the parent, whose standard error
// the elevated child cannot reach.
#pragma once

#include <cstdint>
#include <string>
#include <windows.h>

// Process-wide; every operation on the main thread.
class TSetupSpawnService {
public:
    TSetupSpawnService() = delete;

    // With a parent window (the elevated child): requests go to it. With 0: a hidden
    // message-only window of class "TSetupSpawnService" is created that serves requests.
    // Raises Exception "SpawnService is already initialized" the second time.
    static void Initialize(HWND parentWindow);
    // The child sends the request to its parent and returns once the parent has handled it.
    // Otherwise, from Windows Vista on, the shell opens "Explorer.exe" with the program as
    // its parameter (so the program starts in the user's shell, not elevated); Explorer
    // passes no arguments on, so a command with arguments is started by the shell directly,
    // as on earlier systems. The command is a program or document, quoted or not, followed
    // by its arguments (SetupSplitCommand). Raises EOSError naming the program when the
    // shell, or the parent, could not start it.
    static void Spawn(const std::wstring &commandLine);
    // Whether this process is an elevated child whose requests go to a non-elevated parent.
    static bool HasParent();
    // The elevated child's error text, sent to its parent (RunElevated hands it to the
    // parent's caller). False when there is no parent or it did not take the text.
    static bool SendErrorText(const std::wstring &text);

    static HWND Handle();
    static bool OwnsWindow();
    static UINT MessageId();

    // Unit shut-down: destroys the own window and forgets the state (Initialize may then run
    // again).
    static void Finalize();
};

// A command split into the program (or document, or link) and its arguments. A quoted
// program ends at its closing quote. An unquoted one is the whole text when that names an
// existing file or folder, is a link, or has no blank; else the shortest part before a blank
// that names an existing file; else the part up to the first ".exe", ".com", ".bat" or
// ".cmd" followed by a blank; else the whole text.
struct TSetupCommand {
    std::wstring FileName;
    std::wstring Params;
};
TSetupCommand SetupSplitCommand(const std::wstring &commandLine);

// Opens a link or document for the user: in an elevated child through its non-elevated
// parent (so that the browser does not run with administrator rights), else through the
// shell (obShellOpenLink). Raises EOSError when it cannot be opened.
void SetupOpenLink(const std::wstring &link);

// Starts the running executable elevated ("runas") with "/SKIPUAC=<spawn window> " + params,
// after Initialize(0), and waits for its end while serving its spawn requests and the
// main-thread queue. False when the user refused the elevation prompt (ERROR_CANCELLED); any
// other failure raises EOSError. True once the child has ended; exitCode, when given,
// receives the child's exit code, and errorText the error text it sent (SendErrorText).
bool RunElevated(const std::wstring &params, uint32_t *exitCode = nullptr, std::wstring *errorText = nullptr);
// The same for another program (tests relaunch a helper program this way).
bool RunElevatedProgram(const std::wstring &fileName, const std::wstring &params, uint32_t *exitCode = nullptr,
                        std::wstring *errorText = nullptr);
