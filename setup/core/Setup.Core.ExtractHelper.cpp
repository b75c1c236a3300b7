#include "Setup.Core.ExtractHelper.h"

#include "Setup.Core.Files.h"
#include "Setup.Gate.h"
#include "Setup.Gate.Errors.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "Boundary.h"
#include "Finally.h"
#include "Streams.h"
#include "Thread.h"

#include <algorithm>
#include <atomic>

namespace {
const wchar_t kFolderErrorKey[] = L"E3";
const wchar_t kFileInUseKey[] = L"QM2";
const wchar_t kAbortedKey[] = L"E1";
const wchar_t kBackupExt[] = L".bak";
const wchar_t kLineBreak[] = L"\r\n";
const wchar_t kWarningCaption[] = L"Warning";
const wchar_t kStillInUse[] = L"The file \"%s\" is in use and cannot be replaced";
constexpr int32_t kCopyPiece = 1024 * 1024;
// A silent run has nobody to ask: it tries this many more times, pausing in between.
constexpr int32_t kSilentRetries = 5;
constexpr DWORD kSilentRetryPause = 400;

int MessageBoxQuestion(const std::wstring &text) {
    return MessageBoxW(GetActiveWindow(), text.c_str(), kWarningCaption,
                       MB_ABORTRETRYIGNORE | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TASKMODAL);
}

std::atomic<TSetupFileInUseQuestion> gQuestion = &MessageBoxQuestion;

// The user's answer, asked on the main thread; the worker waits meanwhile.
int AskOnMainThread(const std::wstring &text) {
    int answer = IDIGNORE;
    TThread::Synchronize(nullptr, [&answer, &text] { answer = gQuestion.load()(text); });
    return answer;
}

bool TryCreate(const std::wstring &fileName, TOwned<TStream> &target) {
    try {
        // Unbuffered: the contents arrive in pieces of up to 1 MiB, which a buffer would only copy.
        target = SetupGate()->Create(fileName);
        return true;
    } catch (const EFileStreamError &) { return false; }
}

// Whether the file holds exactly the bytes of source from its position; the position is
// kept. A file that cannot be read counts as different, so the user is asked about it.
bool SameContents(const std::wstring &fileName, TStream *source) {
    const std::wstring fileDigest = SetupFileDigest(fileName);
    std::wstring sourceDigest;
    if (!fileDigest.empty()) obDropExceptions([&] { sourceDigest = SetupStreamDigest(source); });
    return !fileDigest.empty() && obSameText(fileDigest, sourceDigest);
}

// Writes the whole of source to target in pieces of up to 1 MiB: straight from the package's
// memory when the source lies there, else through the one buffer that every file reuses.
void CopyInPieces(TStream *source, TStream *target, std::vector<uint8_t> &buffer) {
    const int64_t size = source->Size();
    if (auto *memory = dynamic_cast<TCustomMemoryStream *>(source)) {
        const auto *bytes = static_cast<const uint8_t *>(memory->Memory());
        for (int64_t done = 0; done < size; done += kCopyPiece)
            target->WriteBuffer(bytes + done, std::min<int64_t>(kCopyPiece, size - done));
        return;
    }
    source->SetPosition(0);
    if (buffer.empty()) buffer.resize(kCopyPiece);
    for (int64_t done = 0; done < size; done += kCopyPiece) {
        const int64_t piece = std::min<int64_t>(kCopyPiece, size - done);
        source->ReadBuffer(buffer.data(), piece);
        target->WriteBuffer(buffer.data(), piece);
    }
}
} // namespace

TSetupFileInUseQuestion SetSetupFileInUseQuestion(TSetupFileInUseQuestion question) {
    return gQuestion.exchange(question ? question : &MessageBoxQuestion);
}

void TSetupExtractHelper::ExtractFile(TSetupScriptFile *entry) {
    TSetupResources *resources = SetupResources();
    const std::wstring target = resources->ExpandPath(entry->Name);
    try {
        // What is written through a link lands wherever the link points.
        SetupGate()->Check(target, TSetupTarget::File);
        ForceDirectoriesOrFail(obExtractFilePath(target));
        TOwned<TStream> source = resources->OpenFile(entry->GetSource());
        TOwned<TStream> stream;
        if (!CreateTargetStream(target, source.get(), stream)) return;
        CopyInPieces(source.get(), stream.get(), FBuffer);
    } catch (const Exception &e) { throw EInstallerInstallError(target + kLineBreak + e.Message()); }
}

void TSetupExtractHelper::ForceDirectoriesOrFail(const std::wstring &folder) {
    if (SetupGate()->ForceFolders(folder)) return;
    // Why the system refused it (access denied, a full disk) is what tells the user what to do.
    const DWORD reason = GetLastError();
    const std::wstring text = FormatCommonString(kFolderErrorKey, {folder});
    throw EInstallerInstallError(reason == ERROR_SUCCESS ? text : text + kLineBreak + SysErrorMessage(reason));
}

bool TSetupExtractHelper::CreateTargetStream(const std::wstring &fileName, TStream *source, TOwned<TStream> &target) {
    if (TryCreate(fileName, target)) return true;
    if (SameContents(fileName, source)) return false;
    // A running program can be renamed; when not, we ask. A file of that name that is there
    // already is the user's (the preparation removed the installation's own): it stays, and
    // the file in use then stays under its name too.
    const std::wstring keptAside = fileName + kBackupExt;
    if (!obFileExists(keptAside) && !obDirectoryExists(keptAside) && SetupGate()->Move(fileName, keptAside))
        FKeptAside.push_back(keptAside);
    if (Setup() && Setup()->GetFlag(sfSilent)) return RetryWithoutAsking(fileName, target);
    for (;;) {
        if (TryCreate(fileName, target)) return true;
        const int answer = AskOnMainThread(FormatCommonString(kFileInUseKey, {fileName}));
        if (answer == IDRETRY) continue;
        if (answer == IDABORT) throw EInstallerInstallError(FormatCommonString(kAbortedKey, {fileName}));
        return false;
    }
}

bool TSetupExtractHelper::RetryWithoutAsking(const std::wstring &fileName, TOwned<TStream> &target) {
    for (int32_t attempt = 0; attempt < kSilentRetries; ++attempt) {
        Sleep(kSilentRetryPause);
        if (TryCreate(fileName, target)) return true;
    }
    throw EInstallerInstallError(Format(kStillInUse, {fileName}));
}

std::wstring TSetupExtractHelper::FormatCommonString(const std::wstring &key, std::initializer_list<TFormatArg> args) {
    return Format(SetupResources()->GetString(kCommonSection, key), args);
}
