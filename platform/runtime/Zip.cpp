#include "Zip.h"

#include "Boundary.h"

#include "Format.h"
#include "Thread.h"
#include "Finally.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <deque>
#include <memory>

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
const wchar_t *const kInvalidLevel = L"Invalid compression level %d";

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
// Pieces that are deflated side by side, and the window of LZ77 history each is primed with.
constexpr int32_t kPieceSize = 256 * 1024;
constexpr int32_t kHistorySize = 32 * 1024;
constexpr int32_t kPiecesPerProcessor = 2;
// Measured on 64 MiB of program files (bench/zip_bench): level 1 writes the archive in half
// of level 6's time, 9 % larger, and not much slower than storing (the disk is the limit
// then); every level above buys a few percent for a much longer wait.
constexpr int32_t kDefaultLevel = 1;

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

// One piece of a file on its way through the thread pool: read by the writer's thread,
// compressed (or only checksummed) on a pool thread, written in order by the writer's thread.
struct TPiece {
    std::vector<uint8_t> Input; // the history before the piece (HistorySize bytes), then its bytes
    int32_t HistorySize = 0;
    bool First = false;
    bool Last = false;
    int32_t Level = 0; // 0: stored
    size_t Entry = 0;  // the file it belongs to, counted in the call
    std::vector<uint8_t> Output;
    uLong Crc = 0;
    int Result = Z_OK;
    TKernelHandle Done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};

    int32_t Size() const { return static_cast<int32_t>(Input.size()) - HistorySize; }
    const uint8_t *Bytes() const { return Input.data() + HistorySize; }
};

// Raw Deflate of one piece: primed with its history, ended with a sync flush (byte-aligned,
// not final) so that the pieces of a file, put one after another, are one Deflate stream;
// the last piece finishes it.
int DeflatePiece(TPiece &piece) {
    z_stream stream{};
    int result = deflateInit2(&stream, piece.Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (result != Z_OK) return result;
    if (piece.HistorySize > 0)
        result = deflateSetDictionary(&stream, piece.Input.data(), static_cast<uInt>(piece.HistorySize));
    piece.Output.resize(deflateBound(&stream, static_cast<uLong>(piece.Size())) + 16);
    stream.next_in = const_cast<uint8_t *>(piece.Bytes());
    stream.avail_in = static_cast<uInt>(piece.Size());
    stream.next_out = piece.Output.data();
    stream.avail_out = static_cast<uInt>(piece.Output.size());
    if (result == Z_OK) result = deflate(&stream, piece.Last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool complete = stream.avail_in == 0 && (piece.Last ? result == Z_STREAM_END : result == Z_OK);
    piece.Output.resize(piece.Output.size() - stream.avail_out);
    deflateEnd(&stream);
    return complete ? Z_OK : (result == Z_OK || result == Z_STREAM_END ? Z_BUF_ERROR : result);
}

// The pool's side: nothing may leave a thread-pool callback, so failures become a result.
VOID CALLBACK RunPiece(PTP_CALLBACK_INSTANCE, PVOID context) noexcept {
    auto *piece = static_cast<TPiece *>(context);
    const bool ran = obDropExceptions([piece] {
        piece->Crc = crc32(0, piece->Bytes(), static_cast<uInt>(piece->Size()));
        piece->Result = piece->Level > 0 ? DeflatePiece(*piece) : Z_OK;
    });
    if (!ran) piece->Result = Z_MEM_ERROR;
    SetEvent(piece->Done.Get());
}
} // namespace

// The pieces in flight, oldest first, and the files they belong to. The caller's thread
// submits pieces and, when the window is full, writes the oldest; pieces of one file are
// written in order, so a file's entry grows from its local header to its last byte before
// the next file's header is written. Whatever is still on the pool when the pipeline goes
// is waited for: its buffers belong to the pipeline.
class TZipFile::TPipeline {
public:
    TPipeline(TZipFile &zip, const std::function<void(size_t index)> &onAdded)
        : FZip(zip), FOnAdded(onAdded),
          FLimit(static_cast<size_t>(kPiecesPerProcessor * std::max(1, TThread::ProcessorCount()))) {}
    ~TPipeline() {
        for (const auto &piece : FQueue) WaitForSingleObject(piece->Done.Get(), INFINITE);
    }
    TPipeline(const TPipeline &) = delete;
    TPipeline &operator=(const TPipeline &) = delete;

    void BeginFile(const TEntry &entry, const std::wstring &archiveName, size_t index) {
        FFiles.push_back({entry, archiveName, index, crc32(0, Z_NULL, 0), 0, 0});
    }
    void Submit(std::unique_ptr<TPiece> piece) {
        if (!piece->Done) RaiseLastOSError(); // without its event nobody could wait for the piece
        while (FQueue.size() >= FLimit) WriteOldest();
        if (!TrySubmitThreadpoolCallback(&RunPiece, piece.get(), nullptr)) RaiseLastOSError();
        FQueue.push_back(std::move(piece));
    }
    // Writes the pieces of the files before entry (all when entry is past the last).
    void WriteBefore(size_t entry) {
        while (!FQueue.empty() && FQueue.front()->Entry < entry) WriteOldest();
    }

private:
    struct TFile {
        TEntry Entry;
        std::wstring ArchiveName;
        size_t Index;
        uLong Crc;
        int64_t Size;
        int64_t CompressedSize;
    };

    void WriteOldest() {
        const std::unique_ptr<TPiece> piece = std::move(FQueue.front());
        FQueue.pop_front();
        WaitForSingleObject(piece->Done.Get(), INFINITE);
        TFile &file = FFiles.front();
        if (piece->Result != Z_OK) throw EZipException(Format(kCompressError, file.ArchiveName, piece->Result));
        if (piece->First) FZip.WriteLocalHeader(file.Entry);
        const bool stored = piece->Level == 0;
        const int64_t count = stored ? piece->Size() : static_cast<int64_t>(piece->Output.size());
        file.CompressedSize += count;
        if (file.CompressedSize > kMaxValue) throw EZipException(Format(kTooLarge, file.ArchiveName));
        FZip.FArchive->WriteBuffer(stored ? piece->Bytes() : piece->Output.data(), count);
        file.Crc = crc32_combine(file.Crc, piece->Crc, piece->Size());
        file.Size += piece->Size();
        if (!piece->Last) return;
        file.Entry.Crc = static_cast<uint32_t>(file.Crc);
        file.Entry.Size = static_cast<uint32_t>(file.Size);
        file.Entry.CompressedSize = static_cast<uint32_t>(file.CompressedSize);
        FZip.FinishEntry(file.Entry, file.ArchiveName);
        const size_t index = file.Index;
        FFiles.pop_front();
        if (FOnAdded) FOnAdded(index);
    }

    TZipFile &FZip;
    std::function<void(size_t index)> FOnAdded;
    size_t FLimit;
    std::deque<std::unique_ptr<TPiece>> FQueue;
    std::deque<TFile> FFiles;
};

TZipFile::TZipFile() : FLevel(kDefaultLevel) {}

// A destructor reports nothing; Close raises for callers who want to know.
TZipFile::~TZipFile() {
    obDropExceptions([this] { Close(); });
}

void TZipFile::SetCompressionLevel(int32_t level) {
    if (level < 1 || level > 9) throw EZipException(Format(kInvalidLevel, level));
    FLevel = level;
}

void TZipFile::Open(const std::wstring &fileName) {
    if (FArchive) throw EZipException(kAlreadyOpen);
    Open(New<TFileStream>(fileName, static_cast<uint16_t>(fmCreate | fmShareDenyWrite)));
}

void TZipFile::Open(TOwned<TStream> archive) {
    if (FArchive) throw EZipException(kAlreadyOpen);
    FArchive = std::move(archive);
    FEntries.clear();
    FEnd = 0;
    FCentralSize = 0;
}

void TZipFile::Add(const std::wstring &fileName, const std::wstring &archiveName, TZipCompression compression) {
    AddFiles({{fileName, archiveName}}, compression);
}

void TZipFile::Add(TStream *data, const std::wstring &archiveName, TZipCompression compression) {
    RequireOpen();
    SYSTEMTIME now{};
    GetLocalTime(&now);
    TStamp stamp{0, 0, FILE_ATTRIBUTE_ARCHIVE};
    DosStamp(now, stamp.DosTime, stamp.DosDate);
    TPipeline pipeline(*this, nullptr);
    obWithRollback(
        [&] {
            AddEntry(pipeline, 0, data, archiveName, compression, stamp);
            pipeline.WriteBefore(1);
        },
        [this] { DropPartialEntry(); });
}

// A file that fails is reported after the files before it are written: their entries stay,
// and a failure among them is the one raised.
void TZipFile::AddFiles(const std::vector<TZipSource> &files, TZipCompression compression,
                        const std::function<void(size_t index)> &onAdded) {
    RequireOpen();
    TPipeline pipeline(*this, onAdded);
    obWithRollback(
        [&] {
            for (size_t i = 0; i < files.size(); ++i) {
                obWithRollback([&] { AddFile(pipeline, i, files[i], compression); },
                               [&] {
                                   const DWORD lastError = GetLastError(); // the caller reports the cause
                                   pipeline.WriteBefore(i);
                                   SetLastError(lastError);
                               });
            }
            pipeline.WriteBefore(files.size());
        },
        [this] { DropPartialEntry(); });
}

void TZipFile::AddFile(TPipeline &pipeline, size_t index, const TZipSource &file, TZipCompression compression) {
    TFileStream source(file.FileName, static_cast<uint16_t>(fmOpenRead | fmShareDenyWrite));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(source.Handle(), &info)) RaiseLastOSError();
    TStamp stamp{0, 0, info.dwFileAttributes & kDosAttributes};
    DosStamp(LocalTimeOf(info.ftLastWriteTime), stamp.DosTime, stamp.DosDate);
    AddEntry(pipeline, index, &source, file.ArchiveName, compression, stamp);
}

void TZipFile::RequireOpen() const {
    if (!FArchive) throw EZipException(kNotOpen);
}

void TZipFile::SeekTo(int64_t position) {
    if (FArchive->Seek(position, soBeginning) != position) throw EWriteError(kSeekError);
}

// Reads the whole of data in pieces and hands them to the pipeline. Raises when data
// delivers other than its size or the entry cannot fit the archive's 32-bit fields.
void TZipFile::AddEntry(TPipeline &pipeline, size_t index, TStream *data, const std::wstring &archiveName,
                        TZipCompression compression, TStamp stamp) {
    TEntry entry;
    entry.Name = ArchiveName(archiveName);
    entry.Method = compression == zcStored ? kMethodStored : kMethodDeflated;
    entry.DosTime = stamp.DosTime;
    entry.DosDate = stamp.DosDate;
    entry.Attributes = stamp.Attributes;
    if (FEntries.size() + index >= kMaxEntries)
        throw EZipException(Format(kTooManyFiles, archiveName, static_cast<int32_t>(FEntries.size() + index)));
    const int64_t expected = data->Size();
    if (expected > kMaxValue) throw EZipException(Format(kTooLarge, archiveName));
    data->SetPosition(0);
    pipeline.BeginFile(entry, archiveName, index);
    std::vector<uint8_t> history;
    int64_t size = 0;
    do {
        auto piece = std::make_unique<TPiece>();
        piece->Entry = index;
        piece->Level = compression == zcStored ? 0 : FLevel;
        piece->First = size == 0;
        piece->HistorySize = static_cast<int32_t>(history.size());
        const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(kPieceSize, expected - size));
        piece->Input.resize(history.size() + static_cast<size_t>(wanted));
        std::copy(history.begin(), history.end(), piece->Input.begin());
        int32_t got = 0;
        for (int32_t n = -1; got < wanted && n != 0; got += n)
            n = data->Read(piece->Input.data() + piece->HistorySize + got, wanted - got);
        size += got;
        if (got < wanted) throw EReadError(Format(kShortRead, archiveName, size, expected));
        piece->Last = size == expected;
        if (piece->Last) {
            uint8_t extra;
            if (data->Read(&extra, 1) > 0) throw EReadError(Format(kShortRead, archiveName, size + 1, expected));
        }
        const size_t keep = std::min<size_t>(kHistorySize, piece->Input.size());
        history.assign(piece->Input.end() - static_cast<std::ptrdiff_t>(keep), piece->Input.end());
        pipeline.Submit(std::move(piece));
    } while (size < expected);
}

// The local header with the CRC and sizes left 0, at the end of the last entry.
void TZipFile::WriteLocalHeader(TEntry &entry) {
    entry.Offset = static_cast<uint32_t>(FEnd);
    SeekTo(FEnd);
    TRecord header;
    header.U32(kLocalSignature);
    CommonFields(header, entry.Name, entry.Method, entry.DosTime, entry.DosDate, 0, 0, 0);
    header.Text(entry.Name);
    header.WriteTo(*FArchive);
}

// Fills in the CRC and sizes of the entry whose data has just been written and takes it
// into the directory; raises when the archive would outgrow its 32-bit offsets.
void TZipFile::FinishEntry(const TEntry &entry, const std::wstring &archiveName) {
    const int64_t end = FArchive->Position();
    const int64_t centralSize = FCentralSize + kCentralHeaderSize + static_cast<int64_t>(entry.Name.size());
    if (end > kMaxValue || centralSize > kMaxValue) throw EZipException(Format(kArchiveFull, archiveName));
    SeekTo(FEnd + kCrcOffset);
    TRecord sizes;
    sizes.U32(entry.Crc);
    sizes.U32(entry.CompressedSize);
    sizes.U32(entry.Size);
    sizes.WriteTo(*FArchive);
    FEnd = end;
    FCentralSize = centralSize;
    FEntries.push_back(entry);
}

// Anything that fails drops the partial entry: the next one, or the central directory,
// starts where it started.
void TZipFile::DropPartialEntry() {
    const DWORD lastError = GetLastError(); // the caller reports the cause, not the clean-up's
    // Close cuts the file at the end of the last good entry in any case.
    obDropExceptions([this] {
        if (FArchive) FArchive->SetSize(FEnd);
    });
    SetLastError(lastError);
}

void TZipFile::Close() {
    if (!FArchive) return;
    TOwned<TStream> archive = std::move(FArchive);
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
