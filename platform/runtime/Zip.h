// Zip.h — the platform's zip archive writer: creates an archive and adds files to it,
// Deflate-compressed or stored, under UTF-8 names. It writes the classic format only (no
// ZIP64), so every size and offset must fit its 32-bit fields; what does not fit is refused.
#pragma once

#include "Exceptions.h"
#include "Object.h"
#include "Streams.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Misuse of the writer and entries it cannot hold.
class EZipException : public Exception {
public:
    using Exception::Exception;
};

enum TZipCompression : uint8_t { zcStored, zcDeflate };

// One file for TZipFile::AddFiles.
struct TZipSource {
    std::wstring FileName;
    std::wstring ArchiveName;
};

class TZipFile : public TObject {
public:
    TZipFile();
    // Closes an open archive; a failure then is swallowed (call Close to see it).
    ~TZipFile() override;

    // Creates the archive file, replacing an existing one. Raises EFCreateError when the
    // file cannot be created, EZipException when this writer has an archive open already.
    void Open(const std::wstring &fileName);
    // The same into a stream the caller made (a file it created its own way), from its start.
    void Open(TOwned<TStream> archive);

    // Adds the file under archiveName, with its last-write time and DOS attributes. The name
    // may use '\' or '/' between folders; it is stored with '/' and UTF-8 encoded.
    // Raises EFOpenError when the file cannot be opened (for example while it is locked),
    // EZipException when the name is invalid or the entry does not fit the archive, and the
    // stream errors of reading and writing. A failed add leaves the archive as it was before
    // the call: Close still makes a valid archive of the entries added so far.
    void Add(const std::wstring &fileName, const std::wstring &archiveName, TZipCompression compression = zcDeflate);
    // The same for the whole of data (from its start), stamped with the current local time.
    void Add(TStream *data, const std::wstring &archiveName, TZipCompression compression = zcDeflate);
    // Adds the files in order as Add does, compressing on the system's thread pool: every
    // file is cut into pieces of 256 KiB that are deflated side by side (each primed with
    // the 32 KiB before it, so the entry is nearly as small as one stream would make it)
    // while this thread reads the next pieces and writes the finished ones in order. At most
    // two pieces per processor are held at once, whatever the files' sizes. onAdded(index)
    // runs in this thread after each file's entry is complete. A file that fails raises as
    // Add does, after the entries of the files before it have been written; the entries of
    // the files after it are not added.
    void AddFiles(const std::vector<TZipSource> &files, TZipCompression compression,
                  const std::function<void(size_t index)> &onAdded = nullptr);

    // The zlib level of Deflate (1..9); raises EZipException for another value. The default,
    // 1, buys the most for its time on program files: level 6 makes archives about 9 %
    // smaller in twice the time.
    int32_t CompressionLevel() const { return FLevel; }
    void SetCompressionLevel(int32_t level);

    // Writes the central directory and the end record and closes the file. Nothing when no
    // archive is open. The archive is closed afterwards even when writing fails.
    void Close();

    bool IsOpen() const { return FArchive != nullptr; }
    // Entries added to the open (or last) archive.
    int32_t FileCount() const { return static_cast<int32_t>(FEntries.size()); }

private:
    struct TEntry {
        std::string Name; // UTF-8, '/'-separated
        uint16_t Method = 0;
        uint16_t DosTime = 0;
        uint16_t DosDate = 0;
        uint32_t Crc = 0;
        uint32_t CompressedSize = 0;
        uint32_t Size = 0;
        uint32_t Attributes = 0;
        uint32_t Offset = 0; // of the local header
    };
    struct TStamp {
        uint16_t DosTime;
        uint16_t DosDate;
        uint32_t Attributes;
    };

    class TPipeline;

    void RequireOpen() const;
    void AddFile(TPipeline &pipeline, size_t index, const TZipSource &file, TZipCompression compression);
    void AddEntry(TPipeline &pipeline, size_t index, TStream *data, const std::wstring &archiveName,
                  TZipCompression compression, TStamp stamp);
    void WriteLocalHeader(TEntry &entry);
    void FinishEntry(const TEntry &entry, const std::wstring &archiveName);
    void DropPartialEntry();
    void SeekTo(int64_t position);

    TOwned<TStream> FArchive;
    std::vector<TEntry> FEntries;
    int64_t FEnd = 0;         // where the next local header (or the central directory) starts
    int64_t FCentralSize = 0; // of the central directory the entries so far need
    int32_t FLevel;
};
