#include "Setup.Core.ExtractHelper.h"

#include "Setup.Core.Files.h"
#include "Setup.Core.Exceptions.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.h"

#include "ORB.Hashes.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "Streams.h"
#include "Thread.h"

#include <algorithm>
#include <atomic>
#include <variant>

namespace {
const wchar_t kCommonSection[] = L"Common";
const wchar_t kFolderErrorKey[] = L"E3";
const wchar_t kFileInUseKey[] = L"QM2";
const wchar_t kAbortedKey[] = L"E1";
const wchar_t kBackupExt[] = L".bak";
const wchar_t kLineBreak[] = L"\r\n";
const wchar_t kWarningCaption[] = L"Warning";
const wchar_t kStillInUse[] = L"The file \"%s\" is in use and cannot be replaced";
constexpr int64_t kCopyPiece = 1024 * 1024;
constexpr int32_t kWriteBufferSize = 0; // the buffered stream's default window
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
        target = New<TORBBufferedFileStream>(fileName, kWriteBufferSize, fmCreate);
        return true;
    } catch (const EFOpenError &) {
        return false;
    }
}

std::wstring DigestOf(const std::function<void(TORBHashState &)> &update) {
    TORBHashState state = 0;
    TORBHashMD5::Class.Initialize(state);
    try {
        update(state);
    } catch (...) {
        TORBHashMD5::Class.Finalize(state);
        throw;
    }
    return std::get<std::wstring>(TORBHashMD5::Class.Finalize(state));
}

// Whether the file holds exactly the bytes of source from its position; the position is
// kept. A file that cannot be read counts as different, so the user is asked about it.
bool SameContents(const std::wstring &fileName, TStream *source) {
    const int64_t position = source->Position();
    try {
        const std::wstring fileDigest =
            DigestOf([&](TORBHashState &state) { TORBHashMD5::Class.UpdateFromFile(state, fileName, nullptr); });
        const std::wstring sourceDigest =
            DigestOf([&](TORBHashState &state) { TORBHashMD5::Class.UpdateFromStream(state, source, nullptr); });
        source->SetPosition(position);
        return obSameText(fileDigest, sourceDigest);
    } catch (const Exception &) {
        source->SetPosition(position);
        return false;
    }
}

void CopyInPieces(TStream *source, TStream *target) {
    source->SetPosition(0);
    for (int64_t left = source->Size(); left > 0;) {
        const int64_t piece = std::min(left, kCopyPiece);
        target->CopyFrom(source, piece);
        left -= piece;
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
        ForceDirectoriesOrFail(obExtractFilePath(target));
        TOwned<TMemoryStream> source = resources->GetFile(entry->GetSource());
        TOwned<TStream> stream;
        if (!CreateTargetStream(target, source.get(), stream)) return;
        CopyInPieces(source.get(), stream.get());
        if (auto *buffered = dynamic_cast<TORBBufferedStream *>(stream.get())) buffered->Flush();
    } catch (const Exception &e) {
        throw EInstallerInstallError(target + kLineBreak + e.Message());
    }
}

void TSetupExtractHelper::ForceDirectoriesOrFail(const std::wstring &folder) {
    if (!obForceDirectories(folder)) throw EInstallerInstallError(FormatCommonString(kFolderErrorKey, {folder}));
}

bool TSetupExtractHelper::CreateTargetStream(const std::wstring &fileName, TStream *source, TOwned<TStream> &target) {
    if (TryCreate(fileName, target)) return true;
    if (SameContents(fileName, source)) return false;
    // A running program can be renamed; when not, we ask. A copy kept aside by an earlier
    // install would block the name, so it goes first.
    DeleteFileOrAtReboot(fileName + kBackupExt);
    obMoveFile(fileName, fileName + kBackupExt);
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
