#include "Zip.h"

#include "Format.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <optional>

namespace {
const wchar_t *const kNotOpen = L"The zip archive is not open";
const wchar_t *const kAlreadyOpen = L"The zip archive is open already";
const wchar_t *const kInvalidName = L"Invalid name in zip archive: \"%s\"";
const wchar_t *const kTooLarge = L"\"%s\" is too large for the zip archive: its size does not fit 32 bits";
const wchar_t *const kArchiveFull = L"The zip archive cannot take \"%s\": the archive would reach 4 GiB";
const wchar_t *const kTooManyFiles = L"The zip archive cannot take \"%s\": it holds %d files already";
const wchar_t *const kShortRead = L"Cannot read \"%s\": %d of %d bytes were read";
const wchar_t *const kCompressError = L"Cannot compress \"%s\": zlib error %d";
const wchar_t *const kSeekError = L"Cannot seek in the zip archive";

/* Archive layout (all numbers little-endian):
     for each entry: local header, then its data
       u32 0x04034B50, u16 version needed (10 stored, 20 deflated), u16 flags (bit 11: UTF-8
       name), u16 method (0 stored, 8 raw deflate), u16 DOS time, u16 DOS date, u32 CRC-32,
       u32 compressed size, u32 size, u16 name length, u16 extra length (0), name
     central directory, one record per entry in the order added:
       u32 0x02014B50, u16 version made by (host 14, format 20), then the local header's fields from
       version needed to extra length, u16 comment length (0), u16 disk (0), u16 internal
       attributes (0), u32 external attributes (DOS attributes), u32 local header offset, name
     end record:
       u32 0x06054B50, u16 disk (0), u16 disk of the directory (0), u16 entries on this disk,
       u16 entries, u32 directory size, u32 directory offset, u16 comment length (0)
   The values 0xFFFF and 0xFFFFFFFF in these fields announce ZIP64 records to readers, so
   they are as out of reach as anything larger. */
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint16_t kVersionStored = 10;
constexpr uint16_t kVersionDeflated = 20;
// Made by: format 2.0 on host 14 (VFAT): long names with MS-DOS attributes. Host 0 (FAT)
// would be as true, but Info-ZIP's unzip then decodes names from the DOS code page even
// where flag bit 11 says UTF-8.
constexpr uint16_t kVersionMadeBy = 14 << 8 | 20;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr int64_t kLocalHeaderSize = 30;
constexpr int64_t kCentralHeaderSize = 46;
constexpr int64_t kCrcOffset = 14; // of the CRC, sizes follow, inside the local header
constexpr int64_t kMaxValue = 0xFFFFFFFE;
constexpr size_t kMaxEntries = 0xFFFE;
constexpr size_t kMaxNameLength = 0xFFFF;
constexpr uint32_t kDosAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr int32_t kChunkSize = 64 * 1024;

class TRecord {
public:
    void U16(uint16_t value) {
        FBytes.push_back(static_cast<uint8_t>(value));
        FBytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    void U32(uint32_t value) {
        U16(static_cast<uint16_t>(value));
        U16(static_cast<uint16_t>(value >> 16));
    }
    void Text(const std::string &text) { FBytes.insert(FBytes.end(), text.begin(), text.end()); }
    void WriteTo(TStream &stream) const { stream.WriteBuffer(FBytes.data(), static_cast<int64_t>(FBytes.size())); }

private:
    std::vector<uint8_t> FBytes;
};

// The fields from "version needed" to "extra length" that the local header and the central
// record share.
void CommonFields(TRecord &record, const std::string &name, uint16_t method, uint16_t dosTime, uint16_t dosDate,
                  uint32_t crc, uint32_t compressedSize, uint32_t size) {
    record.U16(method == kMethodStored ? kVersionStored : kVersionDeflated);
    record.U16(kFlagUtf8);
    record.U16(method);
    record.U16(dosTime);
    record.U16(dosDate);
    record.U32(crc);
    record.U32(compressedSize);
    record.U32(size);
    record.U16(static_cast<uint16_t>(name.size()));
    record.U16(0);
}

// The archive name in UTF-8 with '/' between folders; raises for names that are empty,
// absolute, not valid UTF-16 or too long for the 16-bit length field.
std::string ArchiveName(const std::wstring &archiveName) {
    std::wstring name = archiveName;
    std::replace(name.begin(), name.end(), L'\\', L'/');
    if (name.empty() || name.front() == L'/') throw EZipException(Format(kInvalidName, archiveName));
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0 || static_cast<size_t>(length) > kMaxNameLength)
        throw EZipException(Format(kInvalidName, archiveName));
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

// DOS date and time of a local time; times outside 1980..2107, which the format cannot
// express, are clamped to its first or last second.
void DosStamp(const SYSTEMTIME &local, uint16_t &dosTime, uint16_t &dosDate) {
    if (local.wYear < 1980) {
        dosDate = (1 << 5) | 1;
        dosTime = 0;
        return;
    }
    if (local.wYear > 2107) {
        dosDate = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        dosTime = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    dosDate = static_cast<uint16_t>(((local.wYear - 1980) << 9) | (local.wMonth << 5) | local.wDay);
    dosTime = static_cast<uint16_t>((local.wHour << 11) | (local.wMinute << 5) | (local.wSecond / 2));
}

// A file time (UTC) as local time with the daylight-saving rule of its own date.
SYSTEMTIME LocalTimeOf(const FILETIME &fileTime) {
    SYSTEMTIME utc{}, local{};
    if (!FileTimeToSystemTime(&fileTime, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        GetLocalTime(&local);
    return local;
}

// Raw Deflate over a stream of input pieces; frees its state however the compression ends.
class TDeflater {
public:
    explicit TDeflater(const std::wstring &archiveName) : FArchiveName(archiveName), FOutput(kChunkSize) {
        const int result = deflateInit2(&FStream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (result != Z_OK) throw EZipException(Format(kCompressError, archiveName, result));
    }
    ~TDeflater() { deflateEnd(&FStream); }
    TDeflater(const TDeflater &) = delete;
    TDeflater &operator=(const TDeflater &) = delete;

    // Compresses count bytes, or ends the stream when count is 0, and hands every piece of
    // output to emit(bytes, count). Output space left over means zlib took all input (and,
    // at the end, finished the stream).
    template <typename TEmit> void Compress(const uint8_t *input, int32_t count, TEmit &&emit) {
        FStream.next_in = const_cast<uint8_t *>(input);
        FStream.avail_in = static_cast<uInt>(count);
        const int flush = count == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            FStream.next_out = FOutput.data();
            FStream.avail_out = static_cast<uInt>(FOutput.size());
            const int result = deflate(&FStream, flush);
            if (result == Z_STREAM_ERROR) throw EZipException(Format(kCompressError, FArchiveName, result));
            emit(FOutput.data(), static_cast<int64_t>(FOutput.size() - FStream.avail_out));
        } while (FStream.avail_out == 0);
    }

private:
    std::wstring FArchiveName;
    std::vector<uint8_t> FOutput;
    z_stream FStream{};
};
} // namespace

TZipFile::~TZipFile() {
    try {
        Close();
    } catch (...) {
        // A destructor reports nothing; Close raises for callers who want to know.
    }
}

void TZipFile::Open(const std::wstring &fileName) {
    if (FArchive) throw EZipException(kAlreadyOpen);
    FArchive = New<TFileStream>(fileName, static_cast<uint16_t>(fmCreate | fmShareDenyWrite));
    FEntries.clear();
    FEnd = 0;
    FCentralSize = 0;
}

void TZipFile::Add(const std::wstring &fileName, const std::wstring &archiveName, TZipCompression compression) {
    RequireOpen();
    TFileStream source(fileName, static_cast<uint16_t>(fmOpenRead | fmShareDenyWrite));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(source.Handle(), &info)) RaiseLastOSError();
    TStamp stamp{0, 0, info.dwFileAttributes & kDosAttributes};
    DosStamp(LocalTimeOf(info.ftLastWriteTime), stamp.DosTime, stamp.DosDate);
    AddEntry(&source, archiveName, compression, stamp);
}

void TZipFile::Add(TStream *data, const std::wstring &archiveName, TZipCompression compression) {
    RequireOpen();
    SYSTEMTIME now{};
    GetLocalTime(&now);
    TStamp stamp{0, 0, FILE_ATTRIBUTE_ARCHIVE};
    DosStamp(now, stamp.DosTime, stamp.DosDate);
    AddEntry(data, archiveName, compression, stamp);
}

void TZipFile::RequireOpen() const {
    if (!FArchive) throw EZipException(kNotOpen);
}

void TZipFile::SeekTo(int64_t position) {
    if (FArchive->Seek(position, soBeginning) != position) throw EWriteError(kSeekError);
}

// Writes the local header with the CRC and sizes left 0, then the data, then fills them
// in. Anything that fails drops the partial entry: the next one, or the central directory,
// starts where it started.
void TZipFile::AddEntry(TStream *data, const std::wstring &archiveName, TZipCompression compression, TStamp stamp) {
    TEntry entry;
    entry.Name = ArchiveName(archiveName);
    entry.Method = compression == zcStored ? kMethodStored : kMethodDeflated;
    entry.DosTime = stamp.DosTime;
    entry.DosDate = stamp.DosDate;
    entry.Attributes = stamp.Attributes;
    entry.Offset = static_cast<uint32_t>(FEnd);
    if (FEntries.size() >= kMaxEntries)
        throw EZipException(Format(kTooManyFiles, archiveName, static_cast<int32_t>(FEntries.size())));
    if (data->Size() > kMaxValue) throw EZipException(Format(kTooLarge, archiveName));
    const int64_t centralSize = FCentralSize + kCentralHeaderSize + static_cast<int64_t>(entry.Name.size());
    try {
        SeekTo(FEnd);
        TRecord header;
        header.U32(kLocalSignature);
        CommonFields(header, entry.Name, entry.Method, entry.DosTime, entry.DosDate, 0, 0, 0);
        header.Text(entry.Name);
        header.WriteTo(*FArchive);
        WriteData(data, entry, archiveName);
        const int64_t end = FArchive->Position();
        if (end > kMaxValue || centralSize > kMaxValue) throw EZipException(Format(kArchiveFull, archiveName));
        SeekTo(FEnd + kCrcOffset);
        TRecord sizes;
        sizes.U32(entry.Crc);
        sizes.U32(entry.CompressedSize);
        sizes.U32(entry.Size);
        sizes.WriteTo(*FArchive);
        FEnd = end;
    } catch (...) {
        const DWORD lastError = GetLastError(); // the caller reports the cause, not the clean-up's
        try {
            FArchive->SetSize(FEnd);
        } catch (...) {
            // Close cuts the file at the end of the last good entry in any case.
        }
        SetLastError(lastError);
        throw;
    }
    FCentralSize = centralSize;
    FEntries.push_back(entry);
}

// Copies the whole of data behind the local header, compressed as the entry's method says,
// and sets the entry's CRC and sizes. Raises when data delivers other than its size or the
// entry outgrows the 32-bit fields.
void TZipFile::WriteData(TStream *data, TEntry &entry, const std::wstring &archiveName) {
    const int64_t expected = data->Size();
    data->SetPosition(0);
    std::vector<uint8_t> input(kChunkSize);
    int64_t size = 0, compressedSize = 0;
    uLong crc = crc32(0, Z_NULL, 0);
    auto emit = [&](const uint8_t *bytes, int64_t count) {
        compressedSize += count;
        if (compressedSize > kMaxValue) throw EZipException(Format(kTooLarge, archiveName));
        FArchive->WriteBuffer(bytes, count);
    };
    std::optional<TDeflater> deflater;
    if (entry.Method == kMethodDeflated) deflater.emplace(archiveName);
    for (int32_t count = -1; count != 0;) {
        count = data->Read(input.data(), kChunkSize);
        size += count;
        if (size > kMaxValue) throw EZipException(Format(kTooLarge, archiveName));
        crc = crc32(crc, input.data(), static_cast<uInt>(count));
        if (deflater)
            deflater->Compress(input.data(), count, emit);
        else
            emit(input.data(), count);
    }
    if (size != expected) throw EReadError(Format(kShortRead, archiveName, size, expected));
    entry.Crc = static_cast<uint32_t>(crc);
    entry.Size = static_cast<uint32_t>(size);
    entry.CompressedSize = static_cast<uint32_t>(compressedSize);
}

void TZipFile::Close() {
    if (!FArchive) return;
    TOwned<TFileStream> archive = std::move(FArchive);
    TRecord directory;
    for (const TEntry &entry : FEntries) {
        directory.U32(kCentralSignature);
        directory.U16(kVersionMadeBy);
        CommonFields(directory, entry.Name, entry.Method, entry.DosTime, entry.DosDate, entry.Crc, entry.CompressedSize,
                     entry.Size);
        directory.U16(0); // comment length
        directory.U16(0); // disk
        directory.U16(0); // internal attributes
        directory.U32(entry.Attributes);
        directory.U32(entry.Offset);
        directory.Text(entry.Name);
    }
    directory.U32(kEndSignature);
    directory.U16(0);
    directory.U16(0);
    directory.U16(static_cast<uint16_t>(FEntries.size()));
    directory.U16(static_cast<uint16_t>(FEntries.size()));
    directory.U32(static_cast<uint32_t>(FCentralSize));
    directory.U32(static_cast<uint32_t>(FEnd));
    directory.U16(0);
    if (archive->Seek(FEnd, soBeginning) != FEnd) throw EWriteError(kSeekError);
    directory.WriteTo(*archive);
    // A failed last entry may have left bytes behind that the end record must not precede.
    archive->SetSize(archive->Position());
}
