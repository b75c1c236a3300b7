// Setup.Core.Package.h — IPK5 packages: the installer's archives. A package is a small
// header and one LZMA-coded block, scrambled with a repeating key; the block holds the
// packed files back to back and a table of their names, offsets and sizes. The reader
// unpacks the whole block once, as a stream, into memory when it is small and into a
// temporary file when it is large, so the memory a package takes does not grow with it;
// files are then read out of the block. The builder collects files in memory and packs
// them in one go.
#pragma once

#include "Exceptions.h"
#include "ORB.Classes.Collections.h"
#include "ORB.Threading.h"
#include "Lock.h"
#include "ORB.Utils.Common.h"
#include "Streams.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <unordered_map>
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
// A block up to this size is unpacked into memory; a larger one into a temporary file.
constexpr int64_t kSetupPackageMemoryBlock = int64_t(16) << 20;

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
    // Looked up through an index of the upper-cased names, built on first use: an install
    // looks up every one of its files.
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
    std::unordered_map<std::wstring, int32_t> FIndex; // upper-cased name -> first item of a loaded table
};

// What reader and builder share: the file table and the unpacked block.
class TCustomSetupPackage : public TObject {
public:
    TSetupPackageFileTable *FileTable() const { return FFileTable.get(); }
    // The unpacked block: a memory stream, or a reader's temporary file for a large block.
    TStream *Data() const { return FData.get(); }

protected:
    TCustomSetupPackage();

    TOwned<TSetupPackageFileTable> FFileTable;
    TOwned<TStream> FData;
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
    // Reads a whole package from source's position and opens it at once. Raises
    // ESetupPackageReadError for a wrong signature, a declared size that cannot be genuine
    // (see the bounds above), or an unpacked block whose size or CRC differs from the
    // header; EReadError for a short header or a file table that does not fit in the block;
    // the LZMA error of Lzma::Decode when the coder fails; EOSError when no temporary file
    // can be made for a large block. Nothing of a failed block is kept.
    explicit TSetupPackageReader(TStream *source);
    // Takes over source and checks only the header now (raising for it as above); the block
    // is unpacked later, once, by Open or, started by BeginOpen, on a pool thread.
    explicit TSetupPackageReader(TOwned<TStream> source);
    // Stops an unpacking still running and waits for it.
    void BeforeDestruction() override;

    // Starts unpacking on the task pool; nothing when it has started or ended already.
    void BeginOpen();
    // Unpacks the block, or waits for BeginOpen's run to end; then raises what unpacking
    // raised, as the constructor above would have (again on every later call).
    void Open();
    // Whether the block is unpacked and its file table loaded.
    bool IsOpen() const { return FOpen.load(); }
    // The size of the unpacked block as the header declares it, known before unpacking: every
    // file of the package and its table.
    int64_t UnpackedSize() const { return FSize; }

    // These open the package first (see Open) and raise what Open raises.
    bool Exists(const std::wstring &name) const;
    // A new stream with a copy of the named file's contents, positioned at 0, owned by the
    // caller. False when the table has no such name; stream is then left as it was.
    // Raises EReadError when the entry's range lies outside the block.
    bool Read(const std::wstring &name, TOwned<TMemoryStream> &stream) const;
    // A read-only stream onto the named file's bytes inside the block, without a copy
    // (for a block in memory, a TCustomMemoryStream over them), positioned at 0, owned by
    // the caller and valid while this reader lives; nullptr when the table has no such
    // name. Reading it moves the block's position: one reader at a time. Raises EReadError
    // when the entry's range lies outside the block.
    TOwned<TStream> OpenFile(const std::wstring &name) const;

private:
    void ReadHeader(TStream *source);
    void OpenOnce() const;
    void Unpack(TStream *source, const std::function<bool()> &canceled);
    void LoadFileTable();
    TSetupPackageFileTableItem *Find(const std::wstring &name) const;

    TOwned<TStream> FSource; // the packed package, until it has been unpacked
    uint32_t FCRC = 0;
    int64_t FSize = 0;
    mutable TLock FOpenLock;
    mutable TObjHandle FTask = 0;
    mutable std::exception_ptr FError;
    mutable std::atomic<bool> FOpen = false;
};

// The RCDATA resource name of the running executable as a stream that reads it from the
// executable's file, so that a large package is not held in the process's memory while it
// is unpacked (the loaded image maps the file lazily; only what is touched takes memory).
// Falls back to the resource in memory when its place in the file cannot be found. Raises
// EResNotFound "Resource <name> not found" when there is no such resource.
TOwned<TStream> SetupOpenPackageResource(const wchar_t *name);
// The package in the RCDATA resource name of another program file, of either architecture (it
// is loaded as data, never run), unpacked and opened. Raises EOSError when the file cannot be
// loaded so, EResNotFound when it carries no such resource, and what the reader raises for a
// damaged package.
TOwned<TSetupPackageReader> SetupReadPackageResourceOf(const std::wstring &program, const wchar_t *name);

class TSetupPackageBuilder : public TCustomSetupPackage {
public:
    explicit TSetupPackageBuilder(const std::wstring &key);

    const std::wstring &Key() const { return FKey; }

    // Appends a file: its size is stream's size, its contents are that many bytes copied
    // from stream's position (pass it positioned at its start). Duplicate names are kept.
    void Add(TStream *stream, const std::wstring &name);
    // Writes the package at dest's position, coded at level (0..9) with a dictionary no
    // larger than the block needs (Lzma::Encode's size hint). Call once. Raises
    // EInvalidOperation when the block would outgrow kSetupPackageMaxBlockSize.
    void Commit(TStream *dest, int32_t level);
    // Creates or truncates the file and commits into it.
    void SaveToFile(const std::wstring &fileName, int32_t level);

private:
    TMemoryStream *Block() const { return static_cast<TMemoryStream *>(FData.get()); }

    std::wstring FKey;
};
