#include "Setup.Core.Package.h"

#include "Encoding.h"
#include "Lzma.h"
#include "ORB.FastCode.h"
#include "ORB.Hashes.h"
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
    return item;
}

bool TSetupPackageFileTable::Find(const std::wstring &name, TSetupPackageFileTableItem *&item) const {
    for (int32_t i = 0; i < FItems.Count(); ++i) {
        if (!obSameText(FItems.Items(i)->Name, name)) continue;
        item = FItems.Items(i);
        return true;
    }
    return false;
}

void TSetupPackageFileTable::LoadFromStream(TStream *stream) {
    FItems.Clear();
    const auto count = ReadValue<int32_t>(stream);
    // Every entry takes at least kMinEntrySize bytes: a count the rest cannot hold is
    // damage, refused before the list grows for it.
    if (count < 0 || count > (stream->Size() - stream->Position()) / kMinEntrySize) throw EReadError(kStreamReadError);
    for (int32_t i = 0; i < count; ++i) Add()->LoadFromStream(stream);
}

void TSetupPackageFileTable::SaveToStream(TStream *stream) const {
    WriteValue<int32_t>(stream, FItems.Count());
    for (int32_t i = 0; i < FItems.Count(); ++i) FItems.Items(i)->SaveToStream(stream);
}

// ---- Packages ----

TCustomSetupPackage::TCustomSetupPackage() : FFileTable(New<TSetupPackageFileTable>()), FData(New<TMemoryStream>()) {}

TSetupPackageReader::TSetupPackageReader(TStream *source) {
    uint8_t header[kHeaderSize];
    source->ReadBuffer(header, kHeaderSize);
    if (std::memcmp(header, kSignature, sizeof kSignature) != 0) throw ESetupPackageReadError();
    const uint32_t crc = LoadLE32(header + 4);
    const int64_t size = LoadLE32(header + 8);
    if (!IsPlausibleBlockSize(size, source->Size() - source->Position())) throw ESetupPackageReadError();

    FData->SetCapacity(size);
    TSetupKey key;
    key.Init(kSetupPackageKey);
    const TLZMAPreprocessor unscramble = [&key](void *buffer, int32_t count) { key.Apply(buffer, count); };
    Lzma::Decode(source, FData.get(), unscramble, size);
    FData->SetPosition(0);
    if (FData->Size() != size || BlockCRC(FData.get()) != crc) throw ESetupPackageReadError();
    LoadFileTable();
}

// The table's length L is in the last 4 bytes, the table in the L bytes before them. It is
// read through a window onto exactly those bytes, so a damaged table cannot reach past them.
void TSetupPackageReader::LoadFileTable() {
    const int64_t size = FData->Size();
    if (size < 4) throw EReadError(kStreamReadError);
    FData->SetPosition(size - 4);
    const auto length = ReadValue<int32_t>(FData.get());
    if (length < 0 || length > size - 4) throw EReadError(kStreamReadError);
    auto table = New<TORBSubStream>(FData.get(), soReference, size - 4 - length, length);
    FFileTable->LoadFromStream(table.get());
    for (int32_t i = 0; i < FFileTable->Count(); ++i) CheckRange(*FFileTable->Items(i), size);
}

bool TSetupPackageReader::Exists(const std::wstring &name) const {
    TSetupPackageFileTableItem *item;
    return FFileTable->Find(name, item);
}

bool TSetupPackageReader::Read(const std::wstring &name, TOwned<TMemoryStream> &stream) const {
    TSetupPackageFileTableItem *item;
    if (!FFileTable->Find(name, item)) return false;
    CheckRange(*item, FData->Size());
    auto result = New<TMemoryStream>();
    result->SetSize(item->Size);
    const auto *from = static_cast<const uint8_t *>(FData->Memory()) + item->Offset;
    auto *to = static_cast<uint8_t *>(result->Memory());
    for (int64_t done = 0; done < item->Size; done += kCopyPiece)
        FastMove(from + done, to + done, static_cast<int32_t>(std::min(kCopyPiece, item->Size - done)));
    stream = std::move(result);
    return true;
}

TSetupPackageBuilder::TSetupPackageBuilder(const std::wstring &key) : FKey(key) {}

void TSetupPackageBuilder::Add(TStream *stream, const std::wstring &name) {
    const int64_t offset = FData->Seek(0, soEnd);
    const int64_t size = stream->Size();
    // Read straight into the block; a short stream leaves neither bytes nor an entry.
    try {
        FData->SetSize(offset + size);
        auto *to = static_cast<uint8_t *>(FData->Memory()) + offset;
        for (int64_t done = 0; done < size; done += kCopyPiece)
            stream->ReadBuffer(to + done, std::min(kCopyPiece, size - done));
    } catch (...) {
        FData->SetSize(offset);
        throw;
    }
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
    StoreLE32(header + 4, BlockCRC(FData.get()));
    StoreLE32(header + 8, static_cast<uint32_t>(FData->Size()));
    dest->WriteBuffer(header, kHeaderSize);

    TSetupKey key;
    key.Init(FKey);
    FData->SetPosition(0);
    const TLZMAPreprocessor scramble = [&key](void *buffer, int32_t count) { key.Apply(buffer, count); };
    Lzma::Encode(FData.get(), dest, level, scramble);
}

void TSetupPackageBuilder::SaveToFile(const std::wstring &fileName, int32_t level) {
    auto file = New<TFileStream>(fileName, fmCreate);
    Commit(file.get(), level);
}
