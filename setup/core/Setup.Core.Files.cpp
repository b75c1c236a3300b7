/*
 * Wraps gate file operations for the engine. Copies and deletions turn a gate failure into a
 * raised error, there is a recursive listing filtered by a prefix, case-insensitive path
 * deduplication, and MD5 digests of files and streams. Every deletion goes through
 * SetupDeleteFile, which turns exceptions into a false result. The OrFail variants collect every
 * failure before raising. Both digest functions share DigestOf, which finalizes the hash state
 * whether or not the update succeeds.
 */
#include "Setup.Core.Files.h"

#include "Setup.Core.Destination.h"
#include "Setup.Gate.Errors.h"
#include "Setup.Gate.h"

#include "ORB.Classes.StringList.h"
#include "ORB.Hashes.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "Boundary.h"
#include "Exceptions.h"
#include "Finally.h"
#include "Format.h"
#include "FullPath.h"
#include "Handles.h"
#include "Streams.h"
#include "UpdateBracket.h"

#include <iterator>
#include <functional>
#include <unordered_set>
#include <variant>
#include <vector>

namespace {
const wchar_t kCopyArrow[] = L" -> ";
const wchar_t kCannotRemove[] = L"Cannot remove \"%s\"";
} // namespace

std::wstring SetupTempFolderRefusal(const wchar_t *key, const wchar_t *english, const std::wstring &reason) {
    return SetupRefusalText(key, english, {obExcludeTrailingPathDelimiter(obGetTempPath()), reason});
}

void CopyToTempFolder(const std::wstring &fileName, const std::wstring &folder, std::wstring &tempName) {
    tempName = SetupGate()->CopyToNewTempFolder(fileName, folder);
}

void CopyFileOrFail(const std::wstring &source, const std::wstring &target) {
    // GetLastError is read straight after the failed Copy, before any other call can overwrite it.
    if (!SetupGate()->Copy(source, target)) SetupRaiseOSError(GetLastError(), source + kCopyArrow + target);
}

bool SetupDeleteFile(const std::wstring &fileName) {
    bool gone = false;
    // An exception from the gate leaves gone false, so it counts as a file that stays.
    obDropExceptions([&] { gone = SetupGate()->Delete(fileName); });
    return gone;
}

void SetupDeleteFileOrFail(const std::wstring &fileName) { SetupDeleteEachOrFail({fileName}); }

// Every file is tried before raising. With two files left, the message is two "Cannot remove"
// lines joined by CR LF.
void SetupDeleteEachOrFail(const std::vector<std::wstring> &fileNames) {
    std::wstring staying;
    for (const std::wstring &fileName : fileNames)
        if (!SetupDeleteFile(fileName))
            staying += (staying.empty() ? L"" : L"\r\n") + Format(kCannotRemove, {fileName});
    if (!staying.empty()) throw EInstallerInstallError(staying);
}

int32_t SetupFilesLeftForReboot() { return TSetupGate::LeftForReboot(); }

bool TFileSearchHelper::Accepts(const std::wstring &fileName) const {
    return ExcludePrefix.empty() || !obStartsWith(fileName, ExcludePrefix, true);
}

void SetupListFiles(const std::wstring &path, const std::wstring &excludePrefix, TORBStringList *list) {
    const TFileSearchHelper filter(excludePrefix);
    TSetupGate::Walk(path, [&](const std::wstring &fileName, bool isFolder, bool isLink) {
        // Only plain files are listed; folders and links are skipped.
        if (!isFolder && !isLink && filter.Accepts(fileName)) list->Add(fileName);
    });
}

void SetupRemoveDuplicatePaths(TORBStringList *list) {
    std::unordered_set<std::wstring> seen;
    std::vector<std::wstring> kept;
    seen.reserve(static_cast<size_t>(list->Count()));
    for (int32_t i = 0; i < list->Count(); ++i)
        if (seen.insert(obUpperCase(list->GetString(i))).second) kept.push_back(list->GetString(i));
    // With no duplicates, the list is left untouched and never rebuilt.
    if (kept.size() == static_cast<size_t>(list->Count())) return;
    // The rebuild happens inside one update bracket, from the kept paths in their original order.
    obWithUpdate(*list, [&] {
        list->Clear();
        for (const std::wstring &path : kept) list->Add(path);
    });
}

namespace {
std::wstring DigestOf(const std::function<void(TORBHashState &)> &update) {
    TORBHashState state = 0;
    TORBHashMD5::Class.Initialize(state);
    // A failed update still finalizes, which frees what the state holds.
    obWithRollback([&] { update(state); }, [&] { TORBHashMD5::Class.Finalize(state); });
    return std::get<std::wstring>(TORBHashMD5::Class.Finalize(state));
}
} // namespace

std::wstring SetupFileDigest(const std::wstring &fileName) {
    std::wstring digest;
    // A file that cannot be read yields an empty digest rather than an exception.
    obDropExceptions([&] {
        digest = DigestOf([&](TORBHashState &state) { TORBHashMD5::Class.UpdateFromFile(state, fileName, nullptr); });
    });
    return digest;
}

std::wstring SetupStreamDigest(TStream *stream) {
    const int64_t position = stream->Position();
    // The position is restored even when hashing throws. A failure while restoring is dropped, so
    // the hashing exception is the one that propagates.
    const auto restore = obScopeExit([&] { obDropExceptions([&] { stream->SetPosition(position); }); });
    // Unlike the file digest, hashing errors propagate to the caller here.
    return DigestOf([&](TORBHashState &state) { TORBHashMD5::Class.UpdateFromStream(state, stream, nullptr); });
}
