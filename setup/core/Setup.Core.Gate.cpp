#include "Setup.Core.Gate.h"

#include "Setup.Core.Exceptions.h"
#include "Setup.Core.Files.h"
#include "Setup.Core.h"

#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Registry.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include "Boundary.h"
#include "Encoding.h"
#include "Format.h"
#include "Handles.h"
#include "Streams.h"

#include <algorithm>
#include <string_view>

namespace {
const wchar_t kOutside[] = L"Setup leaves \"%s\" alone: it lies outside the folders this run may change.";
const wchar_t kIsLink[] = L"Setup leaves \"%s\" alone: it is a link (a symbolic link, a junction or a file link), "
                          L"and what it points to is not this installation's.";
const wchar_t kThroughLink[] = L"Setup leaves \"%s\" alone: it is reached through the link \"%s\", and what that "
                               L"points to is not this installation's.";
const wchar_t kFolderForFile[] = L"Setup leaves \"%s\" alone: it is a folder where Setup must write a file.";
const wchar_t kFileForFolder[] = L"Setup leaves \"%s\" alone: it is a file where Setup needs a folder.";
const wchar_t kNotAName[] = L"Setup leaves \"%s\" alone: the system would read that name otherwise.";
const wchar_t kTempPrefix[] = L"QIRO Setup ";
const wchar_t kJournalName[] = L"Journal.txt";
const wchar_t kHeldFolder[] = L"Held\\";
const wchar_t kCopyArrow[] = L" -> ";
const wchar_t kSeparator = L'\t';
// Record kinds: what was made (and goes on a rollback), what was moved (and comes back), a
// registry key and a file's attributes as they were.
const wchar_t kMadeFolder[] = L"folder";
const wchar_t kMadeFile[] = L"file";
const wchar_t kMoved[] = L"moved";
const wchar_t kKeyWas[] = L"key";
const wchar_t kAttributesWere[] = L"attributes";

std::wstring Long(const std::wstring &path) { return obLongPathName(obExcludeTrailingPathDelimiter(path)); }

DWORD AttributesOf(const std::wstring &path) { return GetFileAttributesW(Long(path).c_str()); }

bool Exists(const std::wstring &path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool IsFolderPath(const std::wstring &path) { return !path.empty() && path.back() == L'\\'; }

std::wstring Hex(const std::vector<uint8_t> &bytes) {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text;
    for (uint8_t b : bytes) text += {digits[b >> 4], digits[b & 15]};
    return text;
}

std::vector<uint8_t> Unhex(const std::wstring &text) {
    std::vector<uint8_t> bytes;
    auto value = [](wchar_t c) { return c <= L'9' ? c - L'0' : c - L'A' + 10; };
    for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(uint8_t(value(text[i]) << 4 | value(text[i + 1])));
    return bytes;
}

const std::pair<HKEY, const wchar_t *> kRootNames[] = {
    {HKEY_LOCAL_MACHINE, L"HKLM"}, {HKEY_CURRENT_USER, L"HKCU"}, {HKEY_CLASSES_ROOT, L"HKCR"}, {HKEY_USERS, L"HKU"}};

std::wstring RootName(HKEY root) {
    for (const auto &[key, name] : kRootNames)
        if (key == root) return name;
    return {};
}

HKEY RootNamed(const std::wstring &name) {
    for (const auto &[key, rootName] : kRootNames)
        if (name == rootName) return key;
    return nullptr;
}

std::vector<std::wstring> SplitFields(const std::wstring &line) {
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (size_t tab = line.find(kSeparator); tab != std::wstring::npos; tab = line.find(kSeparator, start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}
} // namespace

// ---------------------------------------------------------------------------------------
// The journal: the run's changes as records, in memory and, as soon as its folder can be
// made in the destination, on disk, one line each, written through before the change.

class TSetupJournal : public TObject {
public:
    explicit TSetupJournal(const std::wstring &folder) : FFolder(obIncludeTrailingPathDelimiter(folder)) {}

    const std::wstring &Folder() const { return FFolder; }
    const std::vector<std::vector<std::wstring>> &Records() const { return FRecords; }

    void Append(const std::vector<std::wstring> &fields) {
        FRecords.push_back(fields);
        Flush();
    }

    // Writes the records not yet on disk; nothing until the destination exists.
    void Flush() {
        if (FWritten == FRecords.size()) return;
        if (!FFile && !OpenFile()) return;
        for (; FWritten < FRecords.size(); ++FWritten) {
            std::wstring line;
            for (const std::wstring &field : FRecords[FWritten]) line += (line.empty() ? L"" : L"\t") + field;
            const std::vector<uint8_t> bytes = TEncoding::UTF8()->GetBytes(line + L"\r\n");
            DWORD written = 0;
            WriteFile(FFile.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        }
    }

    // A place in the journal's folder for a file the run takes away.
    std::wstring HeldName() {
        const std::wstring held = FFolder + kHeldFolder;
        if (!Exists(held)) {
            Flush();
            if (!FFile && !OpenFile()) return {};
            CreateDirectoryW(Long(held).c_str(), nullptr);
        }
        return held + std::to_wstring(++FHeldCount);
    }

    // Closes the file and removes the journal's folder with what it holds.
    void Remove(TSetupGate &gate) {
        FFile.Reset();
        DeleteFileW(Long(FFolder + kJournalName).c_str());
        gate.RemoveTree(FFolder + kHeldFolder);
        RemoveDirectoryW(Long(FFolder).c_str());
        FRecords.clear();
        FWritten = 0;
    }

    static bool Exists(const std::wstring &path) { return ::Exists(path); }

    static std::vector<std::vector<std::wstring>> Load(const std::wstring &folder) {
        std::vector<std::vector<std::wstring>> records;
        TFileHandle file(CreateFileW(Long(obIncludeTrailingPathDelimiter(folder) + kJournalName).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file) return records;
        std::string bytes;
        char buffer[65536];
        DWORD read = 0;
        while (ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
        const std::wstring text =
            TEncoding::UTF8()->GetString(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        size_t start = 0;
        // A line cut by the kill has no line break: the change it announced was never made.
        for (size_t end = text.find(L"\r\n"); end != std::wstring::npos; end = text.find(L"\r\n", start)) {
            if (end > start) records.push_back(SplitFields(text.substr(start, end - start)));
            start = end + 2;
        }
        return records;
    }

private:
    // The journal's folder is made only inside an existing destination, and only as a new folder.
    bool OpenFile() {
        const std::wstring parent = obExtractFilePath(obExcludeTrailingPathDelimiter(FFolder));
        if (!Exists(parent)) return false;
        CreateDirectoryW(Long(FFolder).c_str(), nullptr);
        const DWORD attributes = AttributesOf(FFolder);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        FFile.Reset(CreateFileW(Long(FFolder + kJournalName).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_FLAG_WRITE_THROUGH, nullptr));
        return static_cast<bool>(FFile);
    }

    std::wstring FFolder;
    std::vector<std::vector<std::wstring>> FRecords;
    size_t FWritten = 0;
    size_t FHeldCount = 0;
    TFileHandle FFile;
};

// ---------------------------------------------------------------------------------------
// Roots and checks

TSetupGate::TSetupGate(std::function<std::wstring()> destPath) : FDestPath(std::move(destPath)) {}

TSetupGate::~TSetupGate() = default;

void TSetupGate::AddRoot(const std::wstring &place) {
    if (place.empty()) return;
    auto locked = FLock.Lock();
    FRoots.push_back(place);
}

void TSetupGate::SetRootSource(std::function<void(TSetupGate &gate)> source) {
    auto locked = FLock.Lock();
    FRootSource = std::move(source);
    FRootsAsked = false;
}

void TSetupGate::EnsureRoots() {
    std::function<void(TSetupGate &)> source;
    {
        auto locked = FLock.Lock();
        if (FRootsAsked) return;
        FRootsAsked = true;
        source = FRootSource;
    }
    if (source) source(*this);
}

std::vector<std::wstring> TSetupGate::Roots() {
    EnsureRoots();
    auto locked = FLock.Lock();
    std::vector<std::wstring> roots = FRoots;
    if (FDestPath) roots.push_back(FDestPath());
    obDropExceptions([&] { roots.push_back(obGetTempPath()); });
    return roots;
}

// The longest root that holds path: a folder root that path lies below (or is), or a file
// root that path is.
std::wstring TSetupGate::RootOf(const std::wstring &path) {
    std::wstring best;
    for (const std::wstring &root : Roots()) {
        if (root.empty()) continue;
        const bool holds = IsFolderPath(root) ? obStartsWith(obIncludeTrailingPathDelimiter(path), root, true)
                                              : obSameText(path, root);
        if (holds && root.size() > best.size()) best = root;
    }
    return best;
}

std::wstring TSetupGate::Refusal(const std::wstring &path, TSetupTarget kind) {
    const std::wstring name = obExcludeTrailingPathDelimiter(path);
    const std::wstring root = RootOf(path);
    if (name.empty() || root.empty()) return Format(kOutside, name);
    // The folder the check starts from: the root itself, or a file root's folder.
    const std::wstring top = IsFolderPath(root) ? root : obExtractFilePath(root);
    const std::wstring below = name.size() > top.size() ? name.substr(top.size()) : std::wstring();
    for (size_t start = 0; start < below.size();) {
        size_t end = below.find(L'\\', start);
        if (end == std::wstring::npos) end = below.size();
        const std::wstring part = below.substr(start, end - start);
        if (part.empty() || part == L"." || part == L".." || part.find(L'/') != std::wstring::npos ||
            SetupIsAlteredName(part))
            return Format(kNotAName, name);
        start = end + 1;
    }
    // What the system makes of the root: every name below it must resolve to itself there.
    std::wstring finalTop;
    for (size_t start = top.size(); start < name.size();) {
        size_t end = name.find(L'\\', start);
        if (end == std::wstring::npos) end = name.size();
        const std::wstring part = name.substr(0, end);
        const bool last = end == name.size();
        start = end + 1;
        const DWORD attributes = AttributesOf(part);
        if (attributes == INVALID_FILE_ATTRIBUTES) break; // nothing further exists
        auto linkRefusal = [&] { return last ? Format(kIsLink, name) : Format(kThroughLink, name, part); };
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return linkRefusal();
        if (finalTop.empty()) finalTop = obExcludeTrailingPathDelimiter(SetupFinalPathName(top));
        const std::wstring final = obExcludeTrailingPathDelimiter(SetupFinalPathName(part));
        if (!finalTop.empty() && !obSameText(final, finalTop + L"\\" + part.substr(top.size()))) return linkRefusal();
        if (!last && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Format(kFileForFolder, part);
        if (last && kind == TSetupTarget::File && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Format(kFolderForFile, name);
        if (last && kind == TSetupTarget::Folder && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Format(kFileForFolder, name);
    }
    return {};
}

void TSetupGate::Check(const std::wstring &path, TSetupTarget kind) {
    const std::wstring refusal = Refusal(path, kind);
    if (!refusal.empty()) throw EInstallerRefusedError(refusal);
}

// ---------------------------------------------------------------------------------------
// Changes

void TSetupGate::Record(const std::vector<std::wstring> &fields) {
    auto locked = FLock.Lock();
    if (FJournal) FJournal->Append(fields);
}

bool TSetupGate::ForceFolders(const std::wstring &folder, std::vector<std::wstring> *created) {
    const std::wstring target = obIncludeTrailingPathDelimiter(folder);
    Check(target, TSetupTarget::Folder);
    std::vector<std::wstring> missing;
    for (std::wstring level = obExcludeTrailingPathDelimiter(target); !level.empty() && !Exists(level);) {
        missing.push_back(level);
        const std::wstring parent = obExcludeTrailingPathDelimiter(obExtractFilePath(level));
        if (parent == level) break;
        level = parent;
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        Record({kMadeFolder, *level});
        if (!CreateDirectoryW(Long(*level).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        if (created) created->push_back(obIncludeTrailingPathDelimiter(*level));
        auto locked = FLock.Lock();
        if (FJournal) FJournal->Flush(); // the destination may exist only now
    }
    return Exists(target);
}

// An existing file at a place about to be written goes first: while a journal runs it is
// held there, to come back on a rollback.
bool TSetupGate::MoveAway(const std::wstring &fileName) {
    if (!Exists(fileName)) return true;
    std::wstring held;
    {
        auto locked = FLock.Lock();
        if (FJournal) held = FJournal->HeldName();
    }
    if (!held.empty()) {
        Record({kMoved, fileName, held});
        SetFileAttributesW(Long(held).c_str(), FILE_ATTRIBUTE_NORMAL);
        if (MoveFileExW(Long(fileName).c_str(), Long(held).c_str(), 0)) return true;
    }
    return RemoveFile(fileName);
}

// Deletes now, or moves the file (in use) into the run's temporary folder for the next reboot.
bool TSetupGate::RemoveFile(const std::wstring &fileName) {
    const std::wstring name = Long(fileName);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    Record({kAttributesWere, fileName, std::to_wstring(attributes)});
    SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(name.c_str())) return true;
    bool moved = false;
    obDropExceptions([&] {
        std::wstring folder;
        {
            auto locked = FLock.Lock();
            folder = FTempFolder;
        }
        if (folder.empty()) {
            folder = NewTempFolder();
            auto locked = FLock.Lock();
            FTempFolder = folder;
        }
        const std::wstring aside = folder + obCreateGUIDString();
        if (!MoveFileExW(name.c_str(), Long(aside).c_str(), MOVEFILE_COPY_ALLOWED)) return;
        MoveFileExW(Long(aside).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        MoveFileExW(Long(folder).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        SetupCountLeftForReboot();
        moved = true;
    });
    return moved;
}

void TSetupGate::PrepareNewFile(const std::wstring &fileName) {
    Check(fileName, TSetupTarget::File);
    // While a journal runs, the file there is held to come back on a rollback; one that
    // cannot be moved (in use) cannot be written either.
    if (Journalled() && !MoveAway(fileName))
        throw EFCreateError(Format(L"Cannot create file \"%s\". %s", fileName, SysErrorMessage(GetLastError())));
    Record({kMadeFile, fileName});
}

TOwned<TStream> TSetupGate::Create(const std::wstring &fileName) {
    PrepareNewFile(fileName);
    return New<TORBFileStream>(fileName, fmCreate);
}

void TSetupGate::Write(const std::wstring &fileName, TStream *data) {
    TOwned<TStream> file = Create(fileName);
    data->SetPosition(0);
    file->CopyFrom(data, data->Size());
}

bool TSetupGate::Copy(const std::wstring &source, const std::wstring &target) {
    Check(target, TSetupTarget::File);
    const bool journalled = Journalled();
    if (journalled && !MoveAway(target)) return false;
    Record({kMadeFile, target});
    if (!journalled && Exists(target)) SetFileAttributesW(Long(target).c_str(), FILE_ATTRIBUTE_NORMAL);
    return CopyFileW(Long(source).c_str(), Long(target).c_str(), journalled) != FALSE;
}

bool TSetupGate::Move(const std::wstring &from, const std::wstring &to) {
    Check(from, TSetupTarget::Either);
    Check(to, TSetupTarget::Either);
    if (Exists(to)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    Record({kMoved, from, to});
    return MoveFileExW(Long(from).c_str(), Long(to).c_str(), 0) != FALSE;
}

bool TSetupGate::Delete(const std::wstring &fileName) {
    if (!Exists(fileName)) return true;
    if (!Refusal(fileName, TSetupTarget::File).empty()) return false;
    return MoveAway(fileName);
}

bool TSetupGate::RemoveFolder(const std::wstring &folder) {
    if (!Refusal(folder, TSetupTarget::Folder).empty()) return false;
    const DWORD attributes = AttributesOf(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (!RemoveDirectoryW(Long(folder).c_str())) return false;
    // Made again on a rollback, when the run's journal does not make it anyway.
    Record({kMoved, L"", folder});
    return true;
}

bool TSetupGate::RemoveTree(const std::wstring &folder, const std::function<bool(const std::wstring &file)> &spared) {
    const std::wstring root = obIncludeTrailingPathDelimiter(folder);
    if (!Exists(root)) return true;
    if (!Refusal(root, TSetupTarget::Folder).empty()) return false;
    Walk(root, [this, &spared](const std::wstring &path, bool isFolder, bool isLink) {
        if (isLink) return; // left, and so is the folder that holds it
        if (isFolder)
            RemoveFolder(path);
        else if (!spared || !spared(path))
            Delete(path);
    });
    return RemoveFolder(root) || !Exists(root);
}

bool TSetupGate::Movable(const std::wstring &fileName) {
    const TFileHandle handle(CreateFileW(Long(fileName).c_str(), DELETE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return static_cast<bool>(handle) || GetLastError() != ERROR_SHARING_VIOLATION;
}

bool TSetupGate::SetAttributes(const std::wstring &path, DWORD attributes) {
    if (!Refusal(path, TSetupTarget::Either).empty()) return false;
    const DWORD was = AttributesOf(path);
    if (was == INVALID_FILE_ATTRIBUTES) return false;
    Record({kAttributesWere, path, std::to_wstring(was)});
    return SetFileAttributesW(Long(path).c_str(), attributes) != FALSE;
}

void TSetupGate::DeleteAtReboot(const std::wstring &fileName) {
    if (Refusal(fileName, TSetupTarget::Either).empty())
        MoveFileExW(Long(fileName).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

bool TSetupGate::CreateShellLink(const std::wstring &link, const std::wstring &target) {
    Check(link, TSetupTarget::File);
    if (Journalled() && !MoveAway(link)) return false;
    Record({kMadeFile, link});
    return obShellCreateLink(link, target);
}

std::wstring TSetupGate::NewTempFolder() {
    const std::wstring temp = obGetTempPath();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::wstring folder = temp + kTempPrefix + obCreateGUIDString() + L"\\";
        if (CreateDirectoryW(Long(folder).c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    RaiseLastOSError();
}

std::wstring TSetupGate::CopyToNewTempFolder(const std::wstring &source, const std::wstring &folder) {
    const std::wstring target = obIncludeTrailingPathDelimiter(folder) + obExtractFileName(source);
    if (!CopyFileW(Long(source).c_str(), Long(target).c_str(), TRUE))
        SetupRaiseOSError(GetLastError(), source + kCopyArrow + target);
    // The file first: the folder can go only once it is empty.
    MoveFileExW(Long(target).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExW(Long(folder).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return target;
}

// ---------------------------------------------------------------------------------------
// Registry keys

TSetupRegistryKey TSetupGate::ReadKey(HKEY root, REGSAM view, const std::wstring &path) {
    TSetupRegistryKey key{root, view, path, false, {}};
    TRegistryKey opened(obRegOpen(root, path, KEY_READ | view));
    if (!opened) return key;
    key.Existed = true;
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        DWORD nameLength = 16384, type = 0, size = 0;
        if (RegEnumValueW(opened.Get(), index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        TSetupRegistryValue value{std::wstring(name, nameLength), type, std::vector<uint8_t>(size)};
        nameLength = 16384;
        if (RegEnumValueW(opened.Get(), index, name, &nameLength, nullptr, &type, value.Data.data(), &size) ==
            ERROR_SUCCESS) {
            value.Data.resize(size);
            key.Values.push_back(std::move(value));
        }
    }
    return key;
}

namespace {
std::vector<std::wstring> KeyRecord(const TSetupRegistryKey &key) {
    std::vector<std::wstring> fields = {kKeyWas, RootName(key.Root), std::to_wstring(key.View), key.Path,
                                        key.Existed ? L"1" : L"0"};
    for (const TSetupRegistryValue &value : key.Values) {
        fields.push_back(value.Name);
        fields.push_back(std::to_wstring(value.Type));
        fields.push_back(Hex(value.Data));
    }
    return fields;
}

TSetupRegistryKey KeyOfRecord(const std::vector<std::wstring> &fields) {
    TSetupRegistryKey key;
    if (fields.size() < 5) return key;
    key.Root = RootNamed(fields[1]);
    key.View = static_cast<REGSAM>(std::stoul(fields[2]));
    key.Path = fields[3];
    key.Existed = fields[4] == L"1";
    for (size_t i = 5; i + 2 < fields.size(); i += 3)
        key.Values.push_back({fields[i], static_cast<DWORD>(std::stoul(fields[i + 1])), Unhex(fields[i + 2])});
    return key;
}

void DeleteKeyAt(HKEY root, REGSAM view, const std::wstring &path) {
    const size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos) return;
    TRegistryKey parent(obRegOpen(root, path.substr(0, cut), KEY_READ | KEY_WRITE | view));
    if (parent) obRegDeleteKeyRecursive(parent.Get(), path.substr(cut + 1));
}

void WriteKeyAt(const TSetupRegistryKey &key) {
    DeleteKeyAt(key.Root, key.View, key.Path);
    if (!key.Existed) return;
    HKEY created = nullptr;
    if (RegCreateKeyExW(key.Root, key.Path.c_str(), 0, nullptr, 0, KEY_WRITE | key.View, nullptr, &created, nullptr) !=
        ERROR_SUCCESS)
        return;
    TRegistryKey owner(created);
    for (const TSetupRegistryValue &value : key.Values)
        RegSetValueExW(created, value.Name.c_str(), 0, value.Type, value.Data.data(),
                       static_cast<DWORD>(value.Data.size()));
}
} // namespace

void TSetupGate::WriteKey(const TSetupRegistryKey &key) {
    Record(KeyRecord(ReadKey(key.Root, key.View, key.Path)));
    WriteKeyAt(key);
}

void TSetupGate::DeleteKey(HKEY root, REGSAM view, const std::wstring &path) {
    const TSetupRegistryKey was = ReadKey(root, view, path);
    if (!was.Existed) return;
    Record(KeyRecord(was));
    DeleteKeyAt(root, view, path);
}

// ---------------------------------------------------------------------------------------
// The journal

void TSetupGate::BeginRun(const std::wstring &journalFolder) {
    if (HasJournal(journalFolder)) Recover(journalFolder);
    auto locked = FLock.Lock();
    FJournal = New<TSetupJournal>(journalFolder);
}

bool TSetupGate::Journalled() const {
    auto locked = FLock.Lock();
    return static_cast<bool>(FJournal);
}

void TSetupGate::Rollback() {
    TOwned<TSetupJournal> journal;
    {
        auto locked = FLock.Lock();
        journal = std::move(FJournal);
    }
    if (!journal) return;
    const std::vector<std::vector<std::wstring>> records = journal->Records();
    Replay(records);
    journal->Remove(*this);
    RemoveMadeFolders(records);
}

void TSetupGate::Commit() {
    TOwned<TSetupJournal> journal;
    {
        auto locked = FLock.Lock();
        journal = std::move(FJournal);
    }
    if (journal) journal->Remove(*this);
}

bool TSetupGate::HasJournal(const std::wstring &journalFolder) {
    return obFileExists(obIncludeTrailingPathDelimiter(journalFolder) + kJournalName) &&
           !obIsLink(obExcludeTrailingPathDelimiter(journalFolder));
}

void TSetupGate::Recover(const std::wstring &journalFolder) {
    const std::vector<std::vector<std::wstring>> records = TSetupJournal::Load(journalFolder);
    Replay(records);
    TSetupJournal(journalFolder).Remove(*this);
    RemoveMadeFolders(records);
}

// Once the journal's own folder is gone, the folders the run made that held only it (the
// destination and its parents) go too, the deepest first.
void TSetupGate::RemoveMadeFolders(const std::vector<std::vector<std::wstring>> &records) {
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        if (record->size() < 2 || (*record)[0] != kMadeFolder) continue;
        const DWORD attributes = AttributesOf((*record)[1]);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            RemoveDirectoryW(Long((*record)[1]).c_str());
    }
}

// Backward, each record undone only where that is still safe: nothing made by the run is
// removed through a link, and nothing comes back over what stands in its place now.
void TSetupGate::Replay(const std::vector<std::vector<std::wstring>> &records) {
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        const std::vector<std::wstring> &fields = *record;
        if (fields.empty()) continue;
        obDropExceptions([&] {
            const std::wstring &kind = fields[0];
            if (kind == kMadeFolder && fields.size() >= 2) {
                // Made by this run (the destination's parents too): removed when still empty
                // and no link.
                const DWORD attributes = AttributesOf(fields[1]);
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                    RemoveDirectoryW(Long(fields[1]).c_str());
            } else if (kind == kMadeFile && fields.size() >= 2) {
                if (Refusal(fields[1], TSetupTarget::File).empty()) RemoveFile(fields[1]);
            } else if (kind == kMoved && fields.size() >= 3) {
                if (fields[1].empty()) { // a folder removed: made again
                    if (!Exists(fields[2]) && Refusal(fields[2], TSetupTarget::Folder).empty())
                        CreateDirectoryW(Long(fields[2]).c_str(), nullptr);
                } else if (Exists(fields[2]) && !Exists(fields[1]) &&
                           Refusal(fields[1], TSetupTarget::Either).empty()) {
                    MoveFileExW(Long(fields[2]).c_str(), Long(fields[1]).c_str(), 0);
                }
            } else if (kind == kKeyWas) {
                const TSetupRegistryKey key = KeyOfRecord(fields);
                if (key.Root) WriteKeyAt(key);
            } else if (kind == kAttributesWere && fields.size() >= 3) {
                if (Exists(fields[1]) && Refusal(fields[1], TSetupTarget::Either).empty())
                    SetFileAttributesW(Long(fields[1]).c_str(), static_cast<DWORD>(std::stoul(fields[2])));
            }
        });
    }
}

// ---------------------------------------------------------------------------------------
// The walk

void TSetupGate::Walk(const std::wstring &folder, const TWalkProc &proc) {
    const std::wstring root = obIncludeTrailingPathDelimiter(folder);
    const DWORD attributes = AttributesOf(root);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    WIN32_FIND_DATAW data{};
    std::vector<std::wstring> files, folders, links;
    {
        TFindHandle find(
            FindFirstFileExW(Long(root + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
        if (!find) return;
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                links.push_back(root + name);
            else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                folders.push_back(root + name + L"\\");
            else
                files.push_back(root + name);
        } while (FindNextFileW(find.Get(), &data));
    }
    // A folder's files first, then its sub-folders, each in name order whatever order the
    // file system lists them in.
    auto byName = [](const std::wstring &a, const std::wstring &b) { return obUpperCase(a) < obUpperCase(b); };
    std::sort(files.begin(), files.end(), byName);
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(links.begin(), links.end(), byName);
    for (const std::wstring &file : files) proc(file, false, false);
    for (const std::wstring &link : links) proc(link, false, true);
    for (const std::wstring &sub : folders) {
        Walk(sub, proc);
        proc(sub, true, false);
    }
}

// ---------------------------------------------------------------------------------------

TSetupGate *SetupGate() {
    if (TSetup *setup = Setup()) return setup->Gate();
    static TSetupGate processGate;
    return &processGate;
}
