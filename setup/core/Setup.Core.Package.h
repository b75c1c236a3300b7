// Setup.Core.Package.h — IPK5 packages: the installer's archives. A package is a small
// header and one LZMA-coded block, scrambled with a repeating key; the block holds the
// packed files back to back and a table of their names, offsets and sizes. The reader
// unpacks the whole block once, when it is opened, and copies files out of memory; the
// builder collects files in memory and packs them in one go.
#pragma once

#include "Exceptions.h"
#include "ORB.Classes.Collections.h"
#include "Streams.h"

#include <cstdint>
#include <string>
#include <vector>

// The key that every package of this program is scrambled with. It keeps the payload
// from being read by a casual look at the file; it is a scrambler, not a secret.
extern const wchar_t *const kSetupPackageKey;

// The largest unpacked block a package may declare (1 GiB). A 32-bit process cannot hold
// a larger block next to the packed data, so a larger size can only be damage.
constexpr int64_t kSetupPackageMaxBlockSize = int64_t(1) << 30;
// One packed byte never expands to more than this many unpacked bytes: LZMA's densest
// code, a maximal match repeated, still costs about 0.3 bits per 273 bytes (some 7,100
// to 1); this bound leaves twice that. A larger declared size is damage.
constexpr int64_t kSetupPackageMaxExpansion = 16384;

// Raised for a package that is not one, or whose size or checksum does not match.
class ESetupPackageReadError : public Exception {
public:
    ESetupPackageReadError(); // "Package was corrupted"
};

// The repeating XOR keystream over the key text's ANSI bytes.
struct TSetupKey {
    std::vector<uint8_t> Bytes;
    int32_t Index = 0;

    // Bytes := the key in the system's ANSI code page; Index := 0.
    void Init(const std::wstring &keyText);
    // XORs count bytes in place with the keystream and advances it, so that any split of
    // a stream into buffers gives the same result as one call. Raises EDivByZero for an
    // empty key.
    void Apply(void *buffer, int32_t count);
};

// One entry of the file table: a name as stored (a relative path with backslashes) and
// where the file's contents lie in the unpacked block.
class TSetupPackageFileTableItem : public TObject {
public:
    int64_t Offset = 0;
    int64_t Size = 0;
    std::wstring Name;

    // Entry format: counted UTF-16 name (u16 length), i64 offset, i64 size. A name longer
    // than 65,535 characters is written cut to the low 16 bits of its length.
    void LoadFromStream(TStream *stream);
    void SaveToStream(TStream *stream) const;
};

class TSetupPackageFileTable : public TObject {
public:
    TSetupPackageFileTable() = default;

    // Appends a new empty item, owned by the table.
    TSetupPackageFileTableItem *Add();
    // The first item whose name equals name ignoring case (locale-aware); false when none.
    bool Find(const std::wstring &name, TSetupPackageFileTableItem *&item) const;
    int32_t Count() const { return FItems.Count(); }
    TSetupPackageFileTableItem *Items(int32_t index) const { return FItems.Items(index); }

    // Replaces the items by a table read from stream: an i32 count, then the entries.
    // Raises EReadError "Stream read error" when the stream ends first or the count is
    // negative; a count that the stream's remaining bytes cannot hold is refused before
    // any entry is read.
    void LoadFromStream(TStream *stream);
    void SaveToStream(TStream *stream) const;

private:
    TORBObjectList<TSetupPackageFileTableItem> FItems{true};
};

// What reader and builder share: the file table and the unpacked block.
class TCustomSetupPackage : public TObject {
public:
    TSetupPackageFileTable *FileTable() const { return FFileTable.get(); }
    TMemoryStream *Data() const { return FData.get(); }

protected:
    TCustomSetupPackage();

    TOwned<TSetupPackageFileTable> FFileTable;
    TOwned<TMemoryStream> FData;
};

/* Package layout (little-endian):
     0   4  "IPK5"
     4   4  CRC-32 of the unpacked block (TORBHashCRC32)
     8   4  size of the unpacked block, unsigned
    12  ..  the raw LZMA stream of the block (properties, data; no size, no end marker),
            every byte XORed with the package keystream, starting at key byte 0
   Unpacked block: the files' contents back to back, the file table, then the table's
   length L as an i32. The table starts L + 4 bytes before the end of the block. */
class TSetupPackageReader : public TCustomSetupPackage {
public:
    // Reads a whole package from source's position. Raises ESetupPackageReadError for a
    // wrong signature, a declared size that cannot be genuine (see the bounds above),
    // or an unpacked block whose size or CRC differs from the header; EReadError for a
    // short header or a file table that does not fit in the block; the LZMA error of
    // Lzma::Decode when the coder fails.
    explicit TSetupPackageReader(TStream *source);

    bool Exists(const std::wstring &name) const;
    // A new stream with a copy of the named file's contents, positioned at 0, owned by the
    // caller. False when the table has no such name; stream is then left as it was.
    // Raises EReadError when the entry's range lies outside the block.
    bool Read(const std::wstring &name, TOwned<TMemoryStream> &stream) const;

private:
    void LoadFileTable();
};

class TSetupPackageBuilder : public TCustomSetupPackage {
public:
    explicit TSetupPackageBuilder(const std::wstring &key);

    const std::wstring &Key() const { return FKey; }

    // Appends a file: its size is stream's size, its contents are that many bytes copied
    // from stream's position (pass it positioned at its start). Duplicate names are kept.
    void Add(TStream *stream, const std::wstring &name);
    // Writes the package at dest's position, coded at level (0..9). Call once. Raises
    // EInvalidOperation when the block would outgrow kSetupPackageMaxBlockSize.
    void Commit(TStream *dest, int32_t level);
    // Creates or truncates the file and commits into it.
    void SaveToFile(const std::wstring &fileName, int32_t level);

private:
    std::wstring FKey;
};
