#include "Setup.Core.Processes.h"
#include "Setup.Core.CommandLine.h"

#include "Setup.Core.Texts.h"
#include "Setup.Core.Files.h"
#include "Setup.Gate.Errors.h"
#include "Setup.Gate.h"

#include "ORB.Utils.CommandLine.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include "ApiLookup.h"
#include "Boundary.h"
#include "Encoding.h"
#include "Streams.h"
#include "Format.h"
#include "Handles.h"

namespace {
const wchar_t kPathSwitch[] = L"PATH";
const wchar_t kRelaunchParams[] = L"/%s=\"%s\" %s";
const wchar_t kCompanionExt[] = L".dat";
const char kUnregisterServer[] = "DllUnregisterServer";
const wchar_t kTempFullKey[] = L"U10";
const wchar_t kTempFull[] = L"The uninstaller cannot copy itself into the temporary folder \"%s\" (%s). Free "
                            L"space there, or make the folder, then run the uninstaller again. Nothing was changed.";
} // namespace

bool IsUninstaller() { return obSameText(obExtractFileName(obGetModuleFileName()), kSetupUninstallerName); }

std::wstring SetupCopyUninstallerToTemp(std::wstring &params, std::wstring &folder) {
    const std::wstring exeName = obGetModuleFileName();
    std::wstring tempExe, tempData;
    // A folder of its own, new and unguessable: a file of that name in the temporary folder,
    // or a link planted there, is never written over.
    std::exception_ptr failure;
    obCatchInto(
        [&] {
            folder = SetupGate()->NewTempFolder();
            CopyToTempFolder(exeName, folder, tempExe);
            CopyToTempFolder(obChangeFileExt(exeName, kCompanionExt), folder, tempData);
        },
        [&failure](const std::exception_ptr &error) { failure = error; });
    if (failure) {
        // The temporary folder full or missing: what was copied goes, and the words name the
        // folder and say that nothing else was touched.
        const DWORD code = obOSErrorOf(failure, ERROR_SUCCESS);
        const std::wstring reason = code != ERROR_SUCCESS ? SysErrorMessage(code) : obExceptionMessage(failure);
        if (!folder.empty()) SetupGate()->RemoveTree(folder);
        throw EInstallerInstallError(SetupTempFolderRefusal(kTempFullKey, kTempFull, reason));
    }
    obSetCurrentDir(obExtractFilePath(tempExe));
    params = Format(kRelaunchParams, kPathSwitch, obExtractFilePath(exeName),
                    TORBCommandLineProcessor::GetCommandLineParams());
    return tempExe;
}

uint32_t RelaunchUninstaller(std::wstring &errorText) {
    std::wstring params, folder;
    const std::wstring tempExe = SetupCopyUninstallerToTemp(params, folder);
    TOwned<TMemoryStream> errors = New<TMemoryStream>();
    uint32_t exitCode = 0;
    const bool ran = TORBProcess::Execute(QuoteCommandPath(tempExe) + L' ' + params, TORBProcess::Wait, nullptr,
                                          errors.get(), exitCode);
    const DWORD error = GetLastError();
    // The copy has ended: its folder goes now. Nothing in the temporary folder is left for the
    // next restart, since the user can put anything under those names by then.
    obSetCurrentDir(obGetTempPath()); // a folder that is a process's current one cannot go
    // One that stays (a program the copy started still runs from it) goes at the next start of
    // Setup; meanwhile the user knows it is there.
    const std::wstring stays = SetupGate()->RemoveTree(folder)
                                   ? std::wstring()
                                   : SetupGate()->Say(kSetupMadeFolderStays, obExcludeTrailingPathDelimiter(folder));
    if (!ran) SetupRaiseOSError(error, tempExe);
    errorText = TEncoding::UTF8()->GetString(static_cast<const uint8_t *>(errors->Memory()),
                                             static_cast<size_t>(errors->Size()));
    if (!stays.empty()) errorText += (errorText.empty() ? L"" : L"\r\n") + stays;
    return exitCode;
}

void SetupRunAndWait(const std::wstring &commandLine) {
    // The program changes what the run's gate never sees: from here on the run has changed
    // something, however the program ends.
    TSetupGate::CountChange();
    uint32_t exitCode = 0;
    TORBProcess::Execute(commandLine, TORBProcess::Wait | TORBProcess::ShowNormal, nullptr, nullptr, exitCode);
}

void SetupRunAndWait(const std::wstring &fileName, const std::wstring &params) {
    std::wstring commandLine = QuoteCommandPath(fileName);
    if (!params.empty()) commandLine += L' ' + params;
    SetupRunAndWait(commandLine);
}

std::wstring QuoteCommandPath(const std::wstring &fileName) {
    if (!fileName.empty() && fileName.front() == kQuote) return fileName;
    return kQuote + fileName + kQuote;
}

void TSetupActiveX::CallLibraryFunction(const std::wstring &fileName, const char *procName) {
    TSetupGate::CountChange(); // the library registers or unregisters itself: a change of the run's
    const TModule library(obLoadLibrary(fileName));
    // An exported procedure without arguments: no SDK declaration to take its type from.
    if (auto proc = obGetApi<HRESULT(WINAPI *)()>(library.Get(), procName)) proc();
}

void TSetupActiveX::Unregister(const std::wstring &fileName) { CallLibraryFunction(fileName, kUnregisterServer); }
