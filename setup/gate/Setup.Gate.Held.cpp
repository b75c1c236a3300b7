// The run's held folders: one of its own at the root of each volume it changes, so that a
// hold and its put-back are a rename on one volume (a running program too), and made so that
// only the administrators and the system write there: what comes back is what the run held.
#include "Setup.Gate.Internal.h"

#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "Lock.h"

#include <aclapi.h>
#include <sddl.h>

#include <map>
#include <vector>

namespace GateDetail {
namespace {
// Owner: the administrators; the DACL its own (protected, nothing inherited from the root):
// full control for the administrators and the system, passed on to what is made inside.
const wchar_t kHeldFolderSecurity[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

// prefix, then a GUID in braces.
template <size_t N> bool IsNamedByGuid(const std::wstring &name, const wchar_t (&prefix)[N]) {
    return name.size() == N - 1 + 38 && obStartsWith(name, prefix, true) && name[N - 1] == L'{' && name.back() == L'}';
}

// A held folder's name; a probe's is made as a held folder is, and judged so.
bool IsHeldFolderName(const std::wstring &name) {
    return IsNamedByGuid(name, kTempPrefix) || IsNamedByGuid(name, kProbePrefix);
}

bool SameSid(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return sid && CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// The folder's owner and DACL as the file system keeps them, judged.
bool HasHeldFolderSecurity(HANDLE folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool held = IsHeldFolderSecurity(descriptor);
    LocalFree(descriptor);
    return held;
}

bool CreateWithHeldFolderSecurity(const std::wstring &folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kHeldFolderSecurity, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const bool made = CreateDirectoryW(Long(folder).c_str(), &attributes) != FALSE;
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    SetLastError(error);
    return made;
}

// Whether the volume keeps a folder's owner and DACL as they are given: a new folder made
// with them is read back. One that keeps none (FAT, exFAT, a system that gives every file
// its own) lets everybody write everywhere, the destination too: there a held folder is
// known by its place and its shape alone. A user cannot make a volume stop keeping them.
bool ProbeVolumeKeepsSecurity(const std::wstring &root) {
    const std::wstring probe = NewProbeFolderName(root);
    if (!CreateWithHeldFolderSecurity(probe)) return true; // cannot tell: the strict check stands
    bool kept = false;
    {
        const TFileHandle handle = OpenUnfollowed(probe, READ_CONTROL | FILE_READ_ATTRIBUTES);
        kept = !handle || HasHeldFolderSecurity(handle.Get());
    }
    RemoveDirectoryW(Long(probe).c_str());
    return kept;
}

// Asked once for each volume in a process: what a volume's file system keeps does not change.
bool VolumeKeepsSecurity(const std::wstring &root) {
    static TLock lock;
    static std::map<std::wstring, bool> known;
    auto locked = lock.Lock();
    const std::wstring key = obUpperCase(root);
    const auto found = known.find(key);
    if (found != known.end()) return found->second;
    return known[key] = ProbeVolumeKeepsSecurity(root);
}
} // namespace

bool IsHeldFolderSecurity(PSECURITY_DESCRIPTOR descriptor) {
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE, present = FALSE, daclDefaulted = FALSE;
    PACL dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!descriptor || !GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &daclDefaulted) ||
        !GetSecurityDescriptorControl(descriptor, &control, &revision))
        return false;
    // A null DACL lets everybody in; an empty one is none the run made.
    if (!SameSid(owner, WinBuiltinAdministratorsSid) || !present || !dacl || !(control & SE_DACL_PROTECTED) ||
        dacl->AceCount == 0)
        return false;
    for (WORD index = 0; index < dacl->AceCount; ++index) {
        void *entry = nullptr;
        if (!GetAce(dacl, index, &entry)) return false;
        const auto *header = static_cast<const ACE_HEADER *>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERITED_ACE)) return false;
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE *>(entry)->SidStart;
        if (!SameSid(sid, WinBuiltinAdministratorsSid) && !SameSid(sid, WinLocalSystemSid)) return false;
    }
    return true;
}

std::wstring VolumeRootOf(const std::wstring &path) {
    std::vector<wchar_t> root(MAX_PATH + 1);
    if (GetVolumePathNameW(Long(path).c_str(), root.data(), static_cast<DWORD>(root.size())) && root[0])
        return obIncludeTrailingPathDelimiter(root.data());
    return path.size() >= 3 && path[1] == L':' ? path.substr(0, 2) + L"\\" : std::wstring();
}

std::wstring NewHeldFolderName(const std::wstring &volumeRoot) {
    return obIncludeTrailingPathDelimiter(volumeRoot) + kTempPrefix + obCreateGUIDString() + L"\\";
}

std::wstring NewProbeFolderName(const std::wstring &folder) {
    return obIncludeTrailingPathDelimiter(folder) + kProbePrefix + obCreateGUIDString() + L"\\";
}

DWORD ProbeHeldFolder(const std::wstring &volumeRoot) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::wstring folder = NewProbeFolderName(volumeRoot);
        if (MakeHeldFolder(folder)) {
            RemoveDirectoryW(Long(folder).c_str());
            return ERROR_SUCCESS;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) return error == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : error;
    }
    return ERROR_ALREADY_EXISTS;
}

TFileHandle MakeAdministratorsFolder(const std::wstring &folder) {
    if (!CreateWithHeldFolderSecurity(folder)) return {};
    {
        // Opened for listing, so that the handle takes part in sharing, and without delete
        // sharing: nobody renames or removes the folder while the handle is held.
        TFileHandle handle(CreateFileW(Long(folder).c_str(), FILE_LIST_DIRECTORY | READ_CONTROL | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (handle && (HasHeldFolderSecurity(handle.Get()) || !VolumeKeepsSecurity(VolumeRootOf(folder))))
            return handle;
    }
    RemoveDirectoryW(Long(folder).c_str());
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return {};
}

bool MakeHeldFolder(const std::wstring &folder) {
    if (!CreateWithHeldFolderSecurity(folder)) return false;
    SetFileAttributesW(Long(folder).c_str(), FILE_ATTRIBUTE_HIDDEN);
    // Made as asked, or not used.
    if (IsTrustedHeldFolder(folder)) return true;
    RemoveDirectoryW(Long(folder).c_str());
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return false;
}

bool IsTrustedHeldFolder(const std::wstring &folder) { return HeldFolderTrust(folder) != THeldFolderTrust::None; }

namespace {
// A run's folder at path (without a trailing backslash) in the folder that holds it: a real
// folder of a held folder's name, no link on its path, and made as the run makes one.
THeldFolderTrust RunFolderTrust(const std::wstring &path, const std::wstring &root) {
    using enum THeldFolderTrust;
    if (root.empty() || !IsHeldFolderName(obExtractFileName(path))) return None;
    const TFileHandle handle = OpenUnfollowed(path, READ_CONTROL | FILE_READ_ATTRIBUTES);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !GetFileInformationByHandle(handle.Get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !LinkOnPath(path).empty())
        return None;
    if (HasHeldFolderSecurity(handle.Get())) return Verified;
    return VolumeKeepsSecurity(root) ? None : Shape;
}
} // namespace

THeldFolderTrust HeldFolderTrust(const std::wstring &folder) {
    if (!IsFolderPath(folder)) return THeldFolderTrust::None;
    const std::wstring path = obExcludeTrailingPathDelimiter(folder);
    const std::wstring root = VolumeRootOf(path);
    if (!obSameText(obExtractFilePath(path), root)) return THeldFolderTrust::None;
    return RunFolderTrust(path, root);
}

bool IsTempFolderOfARun(const std::wstring &folder) {
    const std::wstring path = obExcludeTrailingPathDelimiter(folder);
    return IsNamedByGuid(obExtractFileName(path), kTempPrefix) &&
           RunFolderTrust(path, VolumeRootOf(path)) != THeldFolderTrust::None;
}

bool RemoveProbeFolderLeft(const std::wstring &root, const WIN32_FIND_DATAW &found) {
    const std::wstring path = root + found.cFileName;
    if (!IsNamedByGuid(found.cFileName, kProbePrefix) || !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // Judged again through the handle that removes it: what stands under the name now.
    const TFileHandle handle = OpenUnfollowed(path, DELETE | FILE_READ_ATTRIBUTES);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !GetFileInformationByHandle(handle.Get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    WIN32_FIND_DATAW entry{};
    const TFindHandle inside(FindFirstFileW(Long(path + L"\\*").c_str(), &entry));
    if (inside) do {
            if (wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0) return false;
        } while (FindNextFileW(inside.Get(), &entry));
    return DeleteByHandle(handle.Get(), path);
}

bool MarkDecidesCommit(const std::wstring &folder, THeldFolderTrust trust) {
    wchar_t windows[MAX_PATH + 1] = {};
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    return trust == THeldFolderTrust::Verified && length > 0 && length <= MAX_PATH &&
           obSameText(VolumeRootOf(obExcludeTrailingPathDelimiter(folder)), VolumeRootOf(windows));
}
} // namespace GateDetail
