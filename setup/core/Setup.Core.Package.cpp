#include "Setup.Core.Package.h"

#include "Setup.Core.Files.h"
#include "Setup.Gate.Errors.h"

#include "Boundary.h"
#include "Encoding.h"
#include "Finally.h"
#include "Handles.h"
#include "Lzma.h"
#include "ORB.FastCode.h"
#include "ORB.Hashes.h"
#include "ORB.Threading.Pool.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Stream.h"
#include "ORB.Utils.Strings.h"

#include <algorithm>
#include <cstring>

#ifndef QIRO_PACKAGE_KEY
#error "QIRO_PACKAGE_KEY (the ten-digit package key) must be defined by the build"
#endif

// A scrambler shared by the builder and every reader, not a secret: the build supplies it.
const wchar_t *const kSetupPackageKey = QIRO_PACKAGE_KEY;

namespace {
const wchar_t kPackageCorrupted[] = L"Package was corrupted";
const wchar_t kStreamReadError[] = L"Stream read error";
const wchar_t kPackageTooLarge[] = L"Package too large";
const char kSignature[4] = {'I', 'P', 'K', '5'};
const wchar_t kTemporaryPrefix[] = L"ipk";
// The product's files are unpacked before the run's first change: a temporary folder that is
// full or missing stops the run with words that say which folder, and that nothing changed.
const wchar_t kTempFolderKey[] = L"E10";
const wchar_t kTempFolder[] = L"Setup cannot unpack the program's files into the temporary folder \"%s\" (%s). Free "
                              L"space there, or make the folder, then run Setup again. Nothing was changed.";

constexpr int32_t kHeaderSize = 12;
// Files are copied into and out of the block in pieces of this size.
constexpr int64_t kCopyPiece = 1 << 20;
// The smallest table entry: an empty name's length, the offset and the size.
constexpr int64_t kMinEntrySize = 2 + 8 + 8;

uint32_t LoadLE32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLE32(uint8_t *p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

template <typename T> T ReadValue(TStream *stream) {
    T value;
    stream->ReadBuffer(&value, sizeof value);
    return value;
}

template <typename T> void WriteValue(TStream *stream, T value) { stream->WriteBuffer(&value, sizeof value); }

uint32_t BlockCRC(TCustomMemoryStream *block) {
    TORBHashState state;
    TORBHashCRC32::Class.Initialize(state);
    TORBHashCRC32::Class.Update(state, block->Memory(), static_cast<uint32_t>(block->Size()));
    return std::get<uint32_t>(TORBHashCRC32::Class.Finalize(state));
}

// The sink of the decoder: passes every byte on to the block and keeps its CRC-32 and count
// on the way, so the block is checked without being read again.
class TCheckedBlockWriter : public TStream {
public:
    explicit TCheckedBlockWriter(TStream *block) : FBlock(block) { TORBHashCRC32::Class.Initialize(FState); }
    ~TCheckedBlockWriter() override { TORBHashCRC32::Class.Finalize(FState); }

    int32_t Read(void *, int32_t) override { return 0; }
    int32_t Write(const void *buffer, int32_t count) override {
        if (count <= 0) return 0;
        FBlock->WriteBuffer(buffer, count);
        TORBHashCRC32::Class.Update(FState, buffer, static_cast<uint32_t>(count));
        FWritten += count;
        return count;
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return FWritten; }

    int64_t Written() const { return FWritten; }
    uint32_t CRC() {
        const uint32_t crc = std::get<uint32_t>(TORBHashCRC32::Class.Finalize(FState));
        TORBHashCRC32::Class.Initialize(FState);
        return crc;
    }

private:
    TStream *FBlock;
    TORBHashState FState = 0;
    int64_t FWritten = 0;
};

// A file in the temporary folder that only this process sees and that the system deletes
// when it is closed, also when the process ends without closing it.
// The temporary folder full or missing is said as such, not as a stream's or the system's
// bare error.
class TTemporaryBlockFile : public THandleStream {
public:
    TTemporaryBlockFile() : THandleStream(INVALID_HANDLE_VALUE) {
        std::wstring fileName;
        DWORD named = ERROR_SUCCESS;
        obCatchInto([&] { fileName = obGetTempFileName(kTemporaryPrefix); },
                    [&named](const std::exception_ptr &error) { named = obOSErrorOf(error, ERROR_PATH_NOT_FOUND); });
        if (named != ERROR_SUCCESS) RaiseTempFolderFailure(named);
        FOwned.Reset(obFileCreate(fileName, fmCreate, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE));
        if (!FOwned) {
            const DWORD error = GetLastError();
            obDeleteFile(fileName);
            RaiseTempFolderFailure(error);
        }
        FHandle = FOwned.Get();
    }
    int32_t Write(const void *buffer, int32_t count) override {
        const int32_t done = THandleStream::Write(buffer, count);
        if (done <= 0 && count > 0) FWriteError = GetLastError();
        return done;
    }
    // Raises the refusal when a write failed for the system's reason (a full disk).
    void RaiseWriteFailure() const {
        if (FWriteError != ERROR_SUCCESS) RaiseTempFolderFailure(FWriteError);
    }

private:
    [[noreturn]] static void RaiseTempFolderFailure(DWORD error) {
        throw EInstallerRefusedError(SetupTempFolderRefusal(kTempFolderKey, kTempFolder, SysErrorMessage(error)));
    }

    TFileHandle FOwned;
    DWORD FWriteError = ERROR_SUCCESS;
};

TOwned<TStream> NewBlock(int64_t size) {
    if (size > kSetupPackageMemoryBlock) return New<TTemporaryBlockFile>();
    auto memory = New<TMemoryStream>();
    memory->SetCapacity(size);
    return memory;
}

// A read-only window onto bytes of a block in memory.
class TMemoryWindow : public TCustomMemoryStream {
public:
    TMemoryWindow(void *memory, int64_t size) { SetPointer(memory, size); }
};

// Whether packedLength bytes could really unpack to declared bytes; checked before the
// block is allocated, since the size field is read before the CRC can vouch for it.
bool IsPlausibleBlockSize(int64_t declared, int64_t packedLength) {
    if (declared > kSetupPackageMaxBlockSize) return false;
    return packedLength > 0 && declared / kSetupPackageMaxExpansion <= packedLength - Lzma::kPropertiesSize;
}

// Raises EReadError unless [offset, offset + size) lies within a block of blockSize bytes.
void CheckRange(const TSetupPackageFileTableItem &item, int64_t blockSize) {
    if (item.Offset < 0 || item.Size < 0 || item.Offset > blockSize || item.Size > blockSize - item.Offset)
        throw EReadError(kStreamReadError);
}
} // namespace

ESetupPackageReadError::ESetupPackageReadError() : Exception(kPackageCorrupted) {}

// ---- TSetupKey ----

void TSetupKey::Init(const std::wstring &keyText) {
    Bytes = TEncoding::ANSI()->GetBytes(keyText);
    Index = 0;
}

void TSetupKey::Apply(void *buffer, int32_t count) {
    if (Bytes.empty()) throw EDivByZero();
    auto *p = static_cast<uint8_t *>(buffer);
    const auto length = static_cast<int32_t>(Bytes.size());
    int32_t index = Index % length;
    for (int32_t i = 0; i < count; ++i) {
        p[i] ^= Bytes[index];
        if (++index == length) index = 0;
    }
    Index = index;
}

// ---- File table ----

void TSetupPackageFileTableItem::LoadFromStream(TStream *stream) {
    Name = obStreamReadString(stream);
    Offset = ReadValue<int64_t>(stream);
    Size = ReadValue<int64_t>(stream);
}

void TSetupPackageFileTableItem::SaveToStream(TStream *stream) const {
    obStreamWriteString(stream, Name);
    WriteValue<int64_t>(stream, Offset);
    WriteValue<int64_t>(stream, Size);
}

TSetupPackageFileTableItem *TSetupPackageFileTable::Add() {
    auto *item = new TSetupPackageFileTableItem;
    FItems.Add(item);
    FIndex.clear(); // its name is set after the call
    return item;
}

// The index (built once a table is loaded, so that a look-up changes nothing and may run on any
// thread) answers for names with the same upper-case form; a name it does not know is still
// searched the slow way, so the locale's comparison has the last word.
bool TSetupPackageFileTable::Find(const std::wstring &name, TSetupPackageFileTableItem *&item) const {
    if (const auto found = FIndex.find(obUpperCase(name));
        found != FIndex.end() && obSameText(FItems.Items(found->second)->Name, name)) {
        item = FItems.Items(found->second);
        return true;
    }
    for (int32_t i = 0; i < FItems.Count(); ++i) {
        if (!obSameText(FItems.Items(i)->Name, name)) continue;
        item = FItems.Items(i);
        return true;
    }
    return false;
}

void TSetupPackageFileTable::LoadFromStream(TStream *stream) {
    FItems.Clear();
    FIndex.clear();
    const auto count = ReadValue<int32_t>(stream);
    // Every entry takes at least kMinEntrySize bytes: a count the rest cannot hold is
    // damage, refused before the list grows for it.
    if (count < 0 || count > (stream->Size() - stream->Position()) / kMinEntrySize) throw EReadError(kStreamReadError);
    for (int32_t i = 0; i < count; ++i) Add()->LoadFromStream(stream);
    for (int32_t i = 0; i < FItems.Count(); ++i) FIndex.emplace(obUpperCase(FItems.Items(i)->Name), i);
}

void TSetupPackageFileTable::SaveToStream(TStream *stream) const {
    WriteValue<int32_t>(stream, FItems.Count());
    for (int32_t i = 0; i < FItems.Count(); ++i) FItems.Items(i)->SaveToStream(stream);
}

// ---- Packages ----

TCustomSetupPackage::TCustomSetupPackage() : FFileTable(New<TSetupPackageFileTable>()), FData(New<TMemoryStream>()) {}

TSetupPackageReader::TSetupPackageReader(TStream *source) {
    ReadHeader(source);
    Unpack(source, nullptr);
    FOpen = true;
}

TSetupPackageReader::TSetupPackageReader(TOwned<TStream> source) : FSource(std::move(source)) {
    ReadHeader(FSource.get());
}

void TSetupPackageReader::BeforeDestruction() {
    auto locked = FOpenLock.Lock();
    if (FTask) obTaskDispatcher()->Cancel(FTask, true);
    FTask = 0;
    TCustomSetupPackage::BeforeDestruction();
}

void TSetupPackageReader::ReadHeader(TStream *source) {
    uint8_t header[kHeaderSize];
    source->ReadBuffer(header, kHeaderSize);
    if (std::memcmp(header, kSignature, sizeof kSignature) != 0) throw ESetupPackageReadError();
    FCRC = LoadLE32(header + 4);
    FSize = LoadLE32(header + 8);
    if (!IsPlausibleBlockSize(FSize, source->Size() - source->Position())) throw ESetupPackageReadError();
}

// Only a block that passes the CRC is kept, so a damaged package leaves neither memory nor a
// temporary file behind. A block in memory is the decoder's dictionary itself (the package
// is held once, not twice, at the run's peak); a block in a file goes through the CRC on its
// way out of the decoder.
void TSetupPackageReader::Unpack(TStream *source, const std::function<bool()> &canceled) {
    TOwned<TStream> block = NewBlock(FSize);
    TSetupKey key;
    key.Init(kSetupPackageKey);
    const TLZMAPreprocessor unscramble = [&key, &canceled](void *buffer, int32_t count) {
        if (canceled && canceled()) throw EAbort();
        key.Apply(buffer, count);
    };
    if (auto *memory = dynamic_cast<TMemoryStream *>(block.get())) {
        memory->SetSize(FSize);
        const int64_t written = Lzma::DecodeInPlace(source, memory->Memory(), FSize, unscramble);
        if (written != FSize || BlockCRC(memory) != FCRC) throw ESetupPackageReadError();
    } else {
        TCheckedBlockWriter writer(block.get());
        obWithRollback([&] { Lzma::Decode(source, &writer, unscramble, FSize); },
                       [&] {
                           if (auto *file = dynamic_cast<TTemporaryBlockFile *>(block.get())) file->RaiseWriteFailure();
                       });
        if (writer.Written() != FSize || writer.CRC() != FCRC) throw ESetupPackageReadError();
    }
    FData = std::move(block);
    FData->SetPosition(0);
    LoadFileTable();
}

void TSetupPackageReader::BeginOpen() {
    auto locked = FOpenLock.Lock();
    if (FOpen || FTask || FError || !FSource) return;
    FTask = obTaskDispatcher()->RunProc([this](const TORBTaskCanceledFunc &canceled) {
        // A pool run may not raise: the failure is kept for OpenOnce to raise.
        obCatchInto(
            [&] {
                Unpack(FSource.get(), canceled);
                FOpen = true;
            },
            [this](std::exception_ptr error) { FError = std::move(error); });
        FSource.reset();
    });
}

void TSetupPackageReader::Open() { OpenOnce(); }

// Waits for the pool's run, or unpacks here when none was started; the lock keeps a second
// caller waiting until the first has finished.
void TSetupPackageReader::OpenOnce() const {
    if (FOpen) return;
    auto locked = FOpenLock.Lock();
    auto *self = const_cast<TSetupPackageReader *>(this);
    if (FTask) {
        obTaskDispatcher()->WaitFor(FTask);
        FTask = 0;
        // A run the pool dropped before it began (at shut-down) unpacked nothing.
        if (!FOpen && !FError) FError = std::make_exception_ptr(EAbort());
    } else if (!FOpen && !FError && FSource) {
        // Kept like a pool run's failure, so that every later caller raises it too.
        obCatchInto(
            [&] {
                self->Unpack(FSource.get(), nullptr);
                FOpen = true;
            },
            [this](std::exception_ptr error) { FError = std::move(error); });
        self->FSource.reset();
    }
    if (FError) std::rethrow_exception(FError);
}

// The table's length L is in the last 4 bytes, the table in the L bytes before them. It is
// read from a copy of exactly those bytes (one read, also from a file), so a damaged table
// cannot reach past them.
void TSetupPackageReader::LoadFileTable() {
    const int64_t size = FData->Size();
    if (size < 4) throw EReadError(kStreamReadError);
    FData->SetPosition(size - 4);
    const auto length = ReadValue<int32_t>(FData.get());
    if (length < 0 || length > size - 4) throw EReadError(kStreamReadError);
    auto table = New<TMemoryStream>();
    table->SetSize(length);
    FData->SetPosition(size - 4 - length);
    FData->ReadBuffer(table->Memory(), length);
    FFileTable->LoadFromStream(table.get());
    for (int32_t i = 0; i < FFileTable->Count(); ++i) CheckRange(*FFileTable->Items(i), size);
}

TSetupPackageFileTableItem *TSetupPackageReader::Find(const std::wstring &name) const {
    OpenOnce();
    TSetupPackageFileTableItem *item;
    if (!FFileTable->Find(name, item)) return nullptr;
    CheckRange(*item, FData->Size());
    return item;
}

bool TSetupPackageReader::Exists(const std::wstring &name) const {
    OpenOnce();
    TSetupPackageFileTableItem *item;
    return FFileTable->Find(name, item);
}

bool TSetupPackageReader::Read(const std::wstring &name, TOwned<TMemoryStream> &stream) const {
    TSetupPackageFileTableItem *item = Find(name);
    if (!item) return false;
    auto result = New<TMemoryStream>();
    result->SetSize(item->Size);
    auto *to = static_cast<uint8_t *>(result->Memory());
    if (auto *memory = dynamic_cast<TCustomMemoryStream *>(FData.get())) {
        const auto *from = static_cast<const uint8_t *>(memory->Memory()) + item->Offset;
        for (int64_t done = 0; done < item->Size; done += kCopyPiece)
            FastMove(from + done, to + done, static_cast<int32_t>(std::min(kCopyPiece, item->Size - done)));
    } else {
        FData->SetPosition(item->Offset);
        for (int64_t done = 0; done < item->Size; done += kCopyPiece)
            FData->ReadBuffer(to + done, std::min(kCopyPiece, item->Size - done));
    }
    stream = std::move(result);
    return true;
}

TOwned<TStream> TSetupPackageReader::OpenFile(const std::wstring &name) const {
    TSetupPackageFileTableItem *item = Find(name);
    if (!item) return nullptr;
    if (auto *memory = dynamic_cast<TCustomMemoryStream *>(FData.get()))
        return New<TMemoryWindow>(static_cast<uint8_t *>(memory->Memory()) + item->Offset, item->Size);
    return New<TORBSubStream>(FData.get(), soReference, item->Offset, item->Size);
}

// ---- Packages carried as resources ----

namespace {
// The file offset of a place in a loaded image, from its section table; -1 when no section
// holds it in the file.
int64_t FileOffsetOf(HMODULE module, const void *address, int64_t size) {
    const auto *base = reinterpret_cast<const uint8_t *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return -1;
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return -1;
    const int64_t rva = static_cast<const uint8_t *>(address) - base;
    const IMAGE_SECTION_HEADER *section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        const int64_t start = section->VirtualAddress;
        if (rva < start || rva + size > start + int64_t(section->SizeOfRawData)) continue;
        return int64_t(section->PointerToRawData) + (rva - start);
    }
    return -1;
}
} // namespace

TOwned<TStream> SetupOpenPackageResource(const wchar_t *name) {
    HMODULE module = GetModuleHandleW(nullptr);
    auto resource = New<TResourceStream>(module, name, RT_RCDATA);
    const int64_t offset = FileOffsetOf(module, resource->Memory(), resource->Size());
    if (offset < 0) return resource;
    try {
        auto file = New<TORBFileStream>(obGetModuleFileName(), fmOpenRead | fmShareDenyNone);
        if (file->Size() < offset + resource->Size()) return resource;
        return New<TORBSubStream>(file.release(), soOwned, offset, resource->Size());
    } catch (const EFOpenError &) { return resource; }
}

TOwned<TSetupPackageReader> SetupReadPackageResourceOf(const std::wstring &program, const wchar_t *name) {
    const TModule module(
        LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) SetupRaiseOSError(GetLastError(), program);
    // The reader unpacks the whole block before the module is let go.
    auto resource = New<TResourceStream>(module.Get(), name, RT_RCDATA);
    return New<TSetupPackageReader>(resource.get());
}

TSetupPackageBuilder::TSetupPackageBuilder(const std::wstring &key) : FKey(key) {}

void TSetupPackageBuilder::Add(TStream *stream, const std::wstring &name) {
    const int64_t offset = FData->Seek(0, soEnd);
    const int64_t size = stream->Size();
    // Read straight into the block; a short stream leaves neither bytes nor an entry.
    obWithRollback(
        [&] {
            Block()->SetSize(offset + size);
            auto *to = static_cast<uint8_t *>(Block()->Memory()) + offset;
            for (int64_t done = 0; done < size; done += kCopyPiece)
                stream->ReadBuffer(to + done, std::min(kCopyPiece, size - done));
        },
        [&] { FData->SetSize(offset); });
    FData->Seek(0, soEnd);
    auto *item = FFileTable->Add();
    item->Name = name;
    item->Offset = offset;
    item->Size = size;
}

void TSetupPackageBuilder::Commit(TStream *dest, int32_t level) {
    auto table = New<TMemoryStream>();
    FFileTable->SaveToStream(table.get());
    const auto length = static_cast<int32_t>(table->Size());
    // The reader refuses larger blocks; writing one would only make a package nobody can open.
    if (FData->Size() + length + 4 > kSetupPackageMaxBlockSize) throw EInvalidOperation(kPackageTooLarge);
    FData->Seek(0, soEnd);
    FData->WriteBuffer(table->Memory(), length);
    WriteValue<int32_t>(FData.get(), length);

    uint8_t header[kHeaderSize];
    std::memcpy(header, kSignature, sizeof kSignature);
    StoreLE32(header + 4, BlockCRC(Block()));
    StoreLE32(header + 8, static_cast<uint32_t>(FData->Size()));
    dest->WriteBuffer(header, kHeaderSize);

    TSetupKey key;
    key.Init(FKey);
    FData->SetPosition(0);
    const TLZMAPreprocessor scramble = [&key](void *buffer, int32_t count) { key.Apply(buffer, count); };
    Lzma::Encode(FData.get(), dest, level, scramble, FData->Size());
}

void TSetupPackageBuilder::SaveToFile(const std::wstring &fileName, int32_t level) {
    auto file = New<TFileStream>(fileName, fmCreate);
    Commit(file.get(), level);
}
