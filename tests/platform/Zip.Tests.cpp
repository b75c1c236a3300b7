/*
 * Tests a ZIP writer, TZipFile, by writing archives into temporary folders and parsing them again
 * with an independent reader built on zlib. ReadArchive walks the end record, the central
 * directory and every local header, and decodes each entry, so the tests can compare names, flags,
 * methods, DOS stamps, attributes and content with what was added. Sources come from two
 * deterministic generators, one of repeating text and one of pseudo-random bytes, and from a probe
 * stream that can claim a size, deliver fewer bytes or fail at a chosen offset. The tests cover
 * AddFiles, name encoding and refusal, timestamps and attributes, failures that must still leave a
 * readable archive, and the Open, Add and Close life cycle.
 */
#include "Handles.h"
#include "Thread.h"
#include "Zip.h"

#include "TestSupport.h"
#include <gtest/gtest.h>

#include <windows.h>
#include <zlib.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
using TBytes = std::vector<uint8_t>;

// Bit 11 of the general-purpose flags, which the ZIP format uses to mark names as UTF-8. The tests
// expect exactly this bit on every entry, ASCII names included.
constexpr uint16_t kUtf8Flag = 0x0800;

// ---- An independent reader of what the writer made ----

struct TReadEntry {
    // Raw name bytes from the central record, so UTF-8 with '/' separators, as the writer stored
    // them.
    std::string Name;
    uint16_t Flags = 0;
    uint16_t Method = 0;
    // The packed DOS time and date fields, compared with values built by the DosTime and DosDate
    // helpers below.
    uint16_t DosTime = 0;
    uint16_t DosDate = 0;
    // Bytes of entry data in the file; for stored entries this must equal the uncompressed size.
    uint32_t CompressedSize = 0;
    // The central record's external attributes field, where the tests look for the Windows
    // read-only bit.
    uint32_t Attributes = 0;
    TBytes Content;
};

// Little-endian read with a bounds check, so a truncated or malformed archive throws instead of
// reading past the buffer; for example, the bytes 0x50, 0x4B read as 0x4B50.
uint16_t U16(const TBytes &b, size_t at) {
    if (at + 2 > b.size()) throw std::runtime_error("read past the end");
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
// Built from two bounds-checked halves, low half first, so any overrun throws here too.
uint32_t U32(const TBytes &b, size_t at) { return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16; }

// Inflates raw deflate data, which is how ZIP method 8 stores it; the negative window bits tell
// zlib there is no zlib header. The output buffer is one byte larger than expected, so a stream
// that produces too much is caught instead of being cut off silently at the expected size.
TBytes Inflate(const uint8_t *data, size_t size, size_t expected) {
    TBytes out(expected + 1);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error("inflateInit2");
    z.next_in = const_cast<uint8_t *>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // A single call with Z_FINISH, since all input and all output space are given at once;
    // anything other than Z_STREAM_END means the stream is bad or did not fit.
    const int result = inflate(&z, Z_FINISH);
    const size_t produced = out.size() - z.avail_out;
    // Leftover input means bytes trail the deflate end inside the entry's compressed size, which
    // also rejects the entry.
    const bool consumedAll = z.avail_in == 0;
    // Frees the zlib state before the check, so the throwing path frees it as well.
    inflateEnd(&z);
    if (result != Z_STREAM_END || !consumedAll) throw std::runtime_error("bad deflate stream");
    out.resize(produced);
    return out;
}

// Reads a whole archive without a comment: the end record in the last 22 bytes, the central
// directory right after the last entry's data, each local header matching its central
// record, sizes and CRC-32 matching the content. Throws std::runtime_error on any mismatch.
std::vector<TReadEntry> ReadArchive(const TBytes &b) {
    // 22 bytes is the fixed end record with an empty comment, which is why the reader looks only
    // at the last 22 bytes.
    if (b.size() < 22) throw std::runtime_error("too short");
    const size_t end = b.size() - 22;
    if (U32(b, end) != 0x06054B50) throw std::runtime_error("no end record at the end");
    // Offset 10 holds the total entry count and offset 8 the count on this disk. Offsets 4 and 6
    // hold disk numbers and offset 20 the comment length. All of them must describe a single-disk
    // archive without a comment.
    const uint16_t count = U16(b, end + 10);
    if (U16(b, end + 8) != count || U16(b, end + 4) != 0 || U16(b, end + 6) != 0 || U16(b, end + 20) != 0)
        throw std::runtime_error("bad end record");
    const size_t dirSize = U32(b, end + 12), dirOffset = U32(b, end + 16);
    // The directory must end exactly where the end record begins; for example, a 150-byte
    // directory at offset 1000 needs the end record at 1150.
    if (dirOffset + dirSize != end) throw std::runtime_error("directory does not end at the end record");
    std::vector<TReadEntry> entries;
    // nextLocal is where the next local header must start; it begins at 0, so no bytes may come
    // before the first entry.
    size_t at = dirOffset, nextLocal = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (U32(b, at) != 0x02014B50) throw std::runtime_error("bad central signature");
        TReadEntry e;
        e.Flags = U16(b, at + 8);
        e.Method = U16(b, at + 10);
        e.DosTime = U16(b, at + 12);
        e.DosDate = U16(b, at + 14);
        const uint32_t crc = U32(b, at + 16);
        e.CompressedSize = U32(b, at + 20);
        const uint32_t size = U32(b, at + 24);
        const uint16_t nameLength = U16(b, at + 28);
        // With extra field and comment lengths both zero, each central record is exactly 46 bytes
        // plus the name, which is the step `at` advances by below.
        if (U16(b, at + 30) != 0 || U16(b, at + 32) != 0) throw std::runtime_error("unexpected extra or comment");
        e.Attributes = U32(b, at + 38);
        // The local header offset sits at 42; each entry must begin right where the previous
        // entry's data ended.
        const size_t local = U32(b, at + 42);
        if (local != nextLocal) throw std::runtime_error("entries are not contiguous");
        // Keeps the name inside the directory, so a bad name length cannot reach into the end
        // record.
        if (at + 46 + nameLength > end) throw std::runtime_error("name past the directory");
        e.Name.assign(b.begin() + static_cast<ptrdiff_t>(at + 46),
                      b.begin() + static_cast<ptrdiff_t>(at + 46 + nameLength));
        if (U32(b, local) != 0x04034B50) throw std::runtime_error("bad local signature");
        // Local header fields 4 to 29 (version needed, flags, method, time, date, CRC, sizes, name
        // and extra lengths) sit two bytes later in the central record, after its "version made
        // by" field. The 13 comparisons therefore demand real CRC and sizes in the local header
        // and a zero local extra length.
        for (size_t field = 4; field < 30; field += 2) // the local header repeats the central fields
            if (U16(b, local + field) != U16(b, at + field + 2)) throw std::runtime_error("local header differs");
        // Data starts after the 30-byte local header and the name, since the local extra length
        // was just checked to be zero.
        const size_t data = local + 30 + nameLength;
        if (std::string(b.begin() + static_cast<ptrdiff_t>(local + 30), b.begin() + static_cast<ptrdiff_t>(data)) !=
            e.Name)
            throw std::runtime_error("local name differs");
        // Entry data must not overlap the central directory.
        if (data + e.CompressedSize > dirOffset) throw std::runtime_error("data past the directory");
        if (e.Method == 0) {
            // A stored entry is its content, so both sizes must agree.
            if (e.CompressedSize != size) throw std::runtime_error("stored sizes differ");
            e.Content.assign(b.begin() + static_cast<ptrdiff_t>(data), b.begin() + static_cast<ptrdiff_t>(data + size));
        } else if (e.Method == 8) {
            // The extra output byte Inflate allows makes an overlong stream fail the size check
            // below.
            e.Content = Inflate(b.data() + data, e.CompressedSize, size);
        } else {
            throw std::runtime_error("unknown method");
        }
        if (e.Content.size() != size) throw std::runtime_error("size differs from the content");
        // A seed of 0 is zlib's starting value for a fresh CRC-32.
        if (crc32(0, e.Content.data(), static_cast<uInt>(e.Content.size())) != crc)
            throw std::runtime_error("CRC differs from the content");
        // The next local header must follow this entry's data directly, so data descriptors or
        // gaps between entries are rejected.
        nextLocal = data + e.CompressedSize;
        at += 46 + nameLength;
        entries.push_back(std::move(e));
    }
    // The last entry's data must reach the directory exactly, and the directory walk must land
    // exactly on the end record.
    if (nextLocal != dirOffset || at != end) throw std::runtime_error("gap before or inside the directory");
    return entries;
}

// Turns a rejected archive into a non-fatal test failure that carries the reason, and returns no
// entries, so the caller's count assertion then fails too.
std::vector<TReadEntry> ReadArchiveFile(const std::wstring &path) {
    try {
        return ReadArchive(test_files::ReadBytes(path));
    } catch (const std::exception &e) {
        ADD_FAILURE() << "archive rejected: " << e.what();
        return {};
    }
}

// ---- Sources ----

TBytes Text(const std::string &text) { return TBytes(text.begin(), text.end()); }

// Repeats an 18-character text, so deflate finds long matches; index i % 18 stays inside the
// literal.
TBytes Compressible(size_t count) {
    TBytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>("QIRO plays audio. "[i % 18]);
    return bytes;
}

// A linear congruential generator that keeps only the top byte of each state, because its low bits
// repeat with short periods. The same seed always yields the same bytes, which keeps the tests
// reproducible.
TBytes Random(size_t count, uint32_t seed) {
    TBytes bytes(count);
    for (auto &b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

// A stream that claims a size, delivers up to `delivers` pattern bytes and, past
// `failAt` bytes, raises as a failing disk would.
class TProbeStream : public TStream {
public:
    // A failAt of -1 disables the failure; claimedSize is what GetSize and seeks from the end use,
    // whatever Read delivers.
    TProbeStream(int64_t claimedSize, int64_t delivers, int64_t failAt = -1)
        : FClaimed(claimedSize), FDelivers(delivers), FFailAt(failAt) {}
    // Counts every call, so a test can prove that nothing was read at all.
    int32_t Read(void *buffer, int32_t count) override {
        ++Reads;
        // The check runs before reading, so the first read that starts at or past failAt throws;
        // the read before it may deliver bytes beyond failAt.
        if (FFailAt >= 0 && FPosition >= FFailAt) throw EReadError(L"probe read failure");
        // Clamps to the bytes still deliverable and never goes below zero. With claimed 100000 and
        // delivers 70000, reads return 0 once 70000 bytes are out, short of the claimed size.
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, FDelivers - FPosition));
        auto *bytes = static_cast<uint8_t *>(buffer);
        // Byte value is the absolute position times 13, truncated to 8 bits, so the content
        // depends on the offset and not on how reads are split.
        for (int64_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((FPosition + i) * 13);
        FPosition += n;
        return static_cast<int32_t>(n);
    }
    // A read-only probe: writes take nothing and report zero bytes.
    int32_t Write(const void *, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        // Seeking from the end is relative to the claimed size, so the position can move past what
        // Read would ever deliver.
        FPosition = (origin == soBeginning ? 0 : origin == soCurrent ? FPosition : FClaimed) + offset;
        return FPosition;
    }
    int64_t GetSize() override { return FClaimed; }
    int32_t Reads = 0;

private:
    int64_t FClaimed, FDelivers, FFailAt, FPosition = 0;
};

// Wraps the bytes in a memory stream and adds them; every caller compares the entry read back with
// all of `bytes`.
void AddBytes(TZipFile &zip, const TBytes &bytes, const std::wstring &name, TZipCompression compression) {
    auto stream = MemoryStreamOf(bytes, static_cast<int64_t>(bytes.size()) / 2); // the whole stream counts
    zip.Add(stream.get(), name, compression);
}

// File times are kept in UTC, so the local time is converted through the current time zone first;
// the DOS stamp the writer produces is expected back in local time. An ASSERT here returns from
// this helper only.
void SetLastWrite(const std::wstring &path, const SYSTEMTIME &local) {
    SYSTEMTIME utc{};
    FILETIME time{};
    ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &time));
    // Write-attributes access is enough for SetFileTime, and TFileHandle closes the handle when
    // the helper returns.
    TFileHandle file{CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
    ASSERT_NE(file.Get(), INVALID_HANDLE_VALUE);
    // The null creation and access times are left unchanged, so only the last write time moves.
    ASSERT_TRUE(SetFileTime(file.Get(), nullptr, nullptr, &time));
}

// Year since 1980 goes in bits 9 to 15, month in bits 5 to 8, day in bits 0 to 4; for example,
// 2021-03-04 gives 41<<9 | 3<<5 | 4 = 21092.
uint16_t DosDate(int year, int month, int day) { return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day); }
// Hour goes in bits 11 to 15 and minute in bits 5 to 10, while seconds are halved into bits 0 to
// 4. Both 58 and 59 seconds therefore store 29, which reads back as 58.
uint16_t DosTime(int hour, int minute, int second) {
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}
} // namespace

// ---- Files compressed side by side ----

// Sizes around the 256 KiB pieces the writer compresses in parallel: a piece boundary must
// neither lose nor repeat a byte, and the history that primes each piece must not show.
TEST(TZipFile, AddFilesWritesEveryPieceOfEveryFileInOrder) {
    constexpr size_t kPiece = 256 * 1024;
    // Covers an empty file, a single byte, one byte either side of a piece, exactly one piece, and
    // several pieces with a remainder of 17.
    const size_t sizes[] = {0, 1, kPiece - 1, kPiece, kPiece + 1, 4 * kPiece + 17};
    TTempFolder folder(L"zip");
    std::vector<TZipSource> sources;
    std::vector<TBytes> contents;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        // Random halves defeat the compressor, compressible halves make matches reach back
        // across the piece boundaries into the history.
        TBytes content = Random(sizes[i] / 2, static_cast<uint32_t>(i + 1));
        const TBytes tail = Compressible(sizes[i] - content.size());
        content.insert(content.end(), tail.begin(), tail.end());
        const std::wstring name = L"f" + std::to_wstring(i) + L".bin";
        // Archive names use backslashes; their conversion to '/' is checked in the names test.
        sources.push_back({folder.Write(name, content), L"Program\\" + name});
        contents.push_back(content);
    }
    // The same sources go into one archive per compression method.
    for (const TZipCompression compression : {zcDeflate, zcStored}) {
        const std::wstring archive = folder.File(compression == zcDeflate ? L"deflated.zip" : L"stored.zip");
        TZipFile zip;
        zip.Open(archive);
        std::vector<size_t> added;
        // The callback gets each source's index after it is added; the expected 0 to 5 means the
        // reports come in source order.
        zip.AddFiles(sources, compression, [&added](size_t index) { added.push_back(index); });
        zip.Close();
        EXPECT_EQ(added, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
        const auto entries = ReadArchiveFile(archive);
        ASSERT_EQ(entries.size(), contents.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].Content, contents[i]) << i;
            // Method 8 is deflate and 0 is stored, the two methods ReadArchive decodes.
            EXPECT_EQ(entries[i].Method, compression == zcDeflate ? 8 : 0) << i;
        }
    }
}

TEST(TZipFile, AddFilesStopsAtAFileThatFailsAndKeepsTheFilesBeforeIt) {
    TTempFolder folder(L"zip");
    // 700000 bytes span three 256 KiB pieces, so the first file alone spans several pieces.
    const TBytes big = Compressible(700000);
    std::vector<TZipSource> sources = {
        {folder.Write(L"a.bin", big), L"a.bin"},
        {folder.Write(L"b.bin", Random(300000, 7)), L"b.bin"},
        {folder.File(L"missing.bin"), L"missing.bin"},
        {folder.Write(L"c.bin", Random(1000, 8)), L"c.bin"},
    };
    const std::wstring archive = folder.File(L"partial.zip");
    TZipFile zip;
    zip.Open(archive);
    std::vector<size_t> added;
    // The third source names a file that was never written; AddFiles throws EFOpenError after
    // reporting only the two files before it, so c.bin is never reached.
    EXPECT_THROW(zip.AddFiles(sources, zcDeflate, [&added](size_t index) { added.push_back(index); }), EFOpenError);
    EXPECT_EQ(added, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(zip.FileCount(), 2);
    // Adding after the failure must work, so the archive ends with a, b and after.bin.
    zip.Add(sources[3].FileName, L"after.bin"); // the archive goes on where the good entries end
    zip.Close();
    const auto entries = ReadArchiveFile(archive);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Content, big);
    EXPECT_EQ(entries[2].Name, "after.bin");
}

TEST(TZipFile, CompressionLevelIsOneToNine) {
    TZipFile zip;
    // The default level is 1; out-of-range values throw and leave the level as it was, 9 here.
    EXPECT_EQ(zip.CompressionLevel(), 1);
    zip.SetCompressionLevel(9);
    EXPECT_EQ(zip.CompressionLevel(), 9);
    EXPECT_THROW(zip.SetCompressionLevel(0), EZipException);
    EXPECT_THROW(zip.SetCompressionLevel(10), EZipException);
    EXPECT_EQ(zip.CompressionLevel(), 9);
}

// ---- Content and names ----

TEST(TZipFile, EntriesReadBackWithTheirNamesAndContent) {
    struct Case {
        std::wstring name;
        std::string stored; // UTF-8, '/'-separated
        TBytes content;
        TZipCompression compression;
    };
    // Expected names turn backslashes into '/' and encode every character as UTF-8. The last
    // name's character lies outside the basic plane, a surrogate pair in wchar_t, and must become
    // one 4-byte UTF-8 sequence.
    const Case cases[] = {
        {L"Program\\QIRO.exe", "Program/QIRO.exe", Compressible(300000), zcDeflate}, // several input chunks
        {L"Profiles\\J\u00FCrgen\\\u20AC \u65E5\u672C.ini",
         "Profiles/J\xC3\xBCrgen/\xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC.ini", Text("[System]\r\nVersion=5100\r\n"),
         zcDeflate},
        {L"a/b\\c.txt", "a/b/c.txt", Text("mixed separators"), zcStored},
        {L"empty-deflated", "empty-deflated", {}, zcDeflate},
        {L"empty-stored", "empty-stored", {}, zcStored},
        {L"noise.bin", "noise.bin", Random(150000, 7), zcDeflate}, // incompressible
        {L"noise-stored.bin", "noise-stored.bin", Random(70000, 9), zcStored},
        {L"\U0001F3B5.txt", "\xF0\x9F\x8E\xB5.txt", Text("a name outside the basic plane"), zcDeflate},
    };
    TTempFolder folder(L"zip");
    const std::wstring archive = folder.File(L"content.zip");
    TZipFile zip;
    zip.Open(archive);
    for (const Case &c : cases) AddBytes(zip, c.content, c.name, c.compression);
    // FileCount counts the entries written since Open.
    EXPECT_EQ(zip.FileCount(), static_cast<int32_t>(std::size(cases)));
    zip.Close();
    EXPECT_FALSE(zip.IsOpen());

    const auto entries = ReadArchiveFile(archive);
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t i = 0; i < entries.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(entries[i].Name, c.stored);
        EXPECT_EQ(entries[i].Flags, kUtf8Flag);
        EXPECT_EQ(entries[i].Method, c.compression == zcStored ? 0 : 8);
        EXPECT_EQ(entries[i].Content, c.content);
    }
    // 300000 compressible bytes must shrink below 15000, which shows the data was really
    // compressed and not just labelled method 8.
    EXPECT_LT(entries[0].CompressedSize, 300000u / 20); // really deflated
}

TEST(TZipFile, RefusesInvalidNamesAndKeepsTheArchive) {
    // Refused names: empty, absolute ones with a leading backslash or slash, a lone high surrogate
    // that has no UTF-8 form, and 70000 characters, more than the 16-bit name length field can
    // hold.
    const std::wstring names[] = {L"", L"\\Program\\QIRO.exe", L"/etc/passwd", std::wstring(L"half\xD800pair"),
                                  std::wstring(70000, L'n')};
    TTempFolder folder(L"zip");
    const std::wstring archive = folder.File(L"names.zip");
    TZipFile zip;
    zip.Open(archive);
    AddBytes(zip, Text("kept"), L"kept.txt", zcDeflate);
    // Every refusal must throw EZipException and leave the archive with only the first entry,
    // still readable.
    for (const std::wstring &name : names) EXPECT_THROW(AddBytes(zip, Text("lost"), name, zcDeflate), EZipException);
    EXPECT_EQ(zip.FileCount(), 1);
    zip.Close();
    const auto entries = ReadArchiveFile(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Content, Text("kept"));
}

// ---- Files from disk ----

TEST(TZipFile, StampsFilesWithTheirLocalLastWriteTime) {
    struct Case {
        SYSTEMTIME local; // year, month, day of week, day, hour, minute, second, ms
        uint16_t date, time;
    };
    // Expected stamps: seconds round down to even values, 1975 clamps to the first DOS stamp, and
    // 2150 clamps to the last one, since a 7-bit year ends at 2107.
    const Case cases[] = {
        {{2021, 3, 0, 4, 5, 6, 8, 0}, DosDate(2021, 3, 4), DosTime(5, 6, 8)},
        {{2019, 12, 0, 31, 23, 59, 59, 0}, DosDate(2019, 12, 31), DosTime(23, 59, 58)}, // two-second steps
        {{1980, 1, 0, 1, 0, 0, 0, 0}, DosDate(1980, 1, 1), DosTime(0, 0, 0)},
        {{1975, 6, 0, 15, 12, 0, 0, 0}, DosDate(1980, 1, 1), DosTime(0, 0, 0)},      // before the format's epoch
        {{2150, 6, 0, 15, 12, 0, 0, 0}, DosDate(2107, 12, 31), DosTime(23, 59, 58)}, // past its end
    };
    TTempFolder folder(L"zip");
    const std::wstring archive = folder.File(L"dates.zip");
    TZipFile zip;
    zip.Open(archive);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::wstring file = folder.Write(L"file" + std::to_wstring(i) + L".txt", "dated " + std::to_string(i));
        // Set after the file is written, so that write cannot move the time again.
        SetLastWrite(file, cases[i].local);
        // The path overload with default compression stamps from the file's last write time.
        zip.Add(file, L"Program\\file" + std::to_wstring(i) + L".txt");
    }
    zip.Close();
    const auto entries = ReadArchiveFile(archive);
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].Name, "Program/file" + std::to_string(i) + ".txt");
        EXPECT_EQ(entries[i].DosDate, cases[i].date);
        EXPECT_EQ(entries[i].DosTime, cases[i].time);
        EXPECT_EQ(entries[i].Content, Text("dated " + std::to_string(i)));
    }
}

TEST(TZipFile, KeepsTheReadOnlyAttributeOfFiles) {
    TTempFolder folder(L"zip");
    const std::wstring plain = folder.Write(L"plain.txt", "plain");
    const std::wstring locked = folder.Write(L"readonly.txt", "read only");
    ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    TZipFile zip;
    zip.Open(folder.File(L"attributes.zip"));
    zip.Add(plain, L"plain.txt", zcStored);
    zip.Add(locked, L"readonly.txt", zcStored);
    zip.Close();
    SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
    const auto entries = ReadArchiveFile(folder.File(L"attributes.zip"));
    ASSERT_EQ(entries.size(), 2u);
    // Only the read-only bit is compared; other attribute bits may differ.
    EXPECT_EQ(entries[0].Attributes & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(entries[1].Attributes & FILE_ATTRIBUTE_READONLY, static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY));
}

TEST(TZipFile, StampsStreamsWithTheCurrentLocalTime) {
    TTempFolder folder(L"zip");
    SYSTEMTIME before{}, after{};
    GetLocalTime(&before);
    TZipFile zip;
    zip.Open(folder.File(L"now.zip"));
    AddBytes(zip, Text("now"), L"now.txt", zcDeflate);
    zip.Close();
    GetLocalTime(&after);
    const auto entries = ReadArchiveFile(folder.File(L"now.zip"));
    ASSERT_EQ(entries.size(), 1u);
    // Packs the date into the high 16 bits and the time into the low 16 bits, so comparing numbers
    // compares moments. Both bounds round seconds down the same way, so a stamp within the same
    // two seconds still passes.
    const auto stamp = [](const SYSTEMTIME &t) {
        return static_cast<uint32_t>(DosDate(t.wYear, t.wMonth, t.wDay)) << 16 | DosTime(t.wHour, t.wMinute, t.wSecond);
    };
    const uint32_t written = static_cast<uint32_t>(entries[0].DosDate) << 16 | entries[0].DosTime;
    EXPECT_GE(written, stamp(before));
    EXPECT_LE(written, stamp(after));
}

// ---- Failures leave a valid archive ----

TEST(TZipFile, FailedAddLeavesTheEntriesBeforeIt) {
    TTempFolder folder(L"zip");
    const std::wstring lockedFile = folder.Write(L"locked.bin", Random(5000, 3));
    const std::wstring sparseFile = folder.File(L"sparse.bin");
    // Each case runs one add that must throw, and a predicate that accepts the expected exception
    // type.
    struct Case {
        const char *what;
        std::function<void(TZipFile &)> add;
        std::function<bool(const std::exception &)> expected;
    };
    const auto isZip = [](const std::exception &e) { return dynamic_cast<const EZipException *>(&e) != nullptr; };
    const auto isRead = [](const std::exception &e) { return dynamic_cast<const EReadError *>(&e) != nullptr; };
    const auto isOpen = [](const std::exception &e) { return dynamic_cast<const EFOpenError *>(&e) != nullptr; };
    const Case cases[] = {
        {"read failure while deflating",
         [](TZipFile &zip) {
             // Claims and delivers 400000 bytes but fails on the first read starting at 200000,
             // after part of the entry is already written.
             TProbeStream probe(400000, 400000, 200000);
             zip.Add(&probe, L"broken.bin", zcDeflate);
         },
         isRead},
        {"read failure while storing",
         [](TZipFile &zip) {
             TProbeStream probe(400000, 400000, 200000);
             zip.Add(&probe, L"broken.bin", zcStored);
         },
         isRead},
        {"stream ends before its size",
         [](TZipFile &zip) {
             // Delivers 70000 of a claimed 100000 bytes; the end of data short of the size must
             // surface as EReadError.
             TProbeStream probe(100000, 70000);
             zip.Add(&probe, L"short.bin", zcDeflate);
         },
         isRead},
        {"stream of 4 GiB - 1 refused before reading",
         [](TZipFile &zip) {
             // The refusal must come before any read, which Reads == 0 proves.
             TProbeStream probe(0xFFFFFFFFll, 0xFFFFFFFFll);
             EXPECT_THROW(zip.Add(&probe, L"huge.bin", zcStored), EZipException);
             EXPECT_EQ(probe.Reads, 0);
             // Rethrown so this case reports through the shared catch like the others.
             throw EZipException(L"checked");
         },
         isZip},
        {"file of 4 GiB refused",
         [&](TZipFile &zip) {
             {
                 TFileHandle file{
                     CreateFileW(sparseFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)};
                 LARGE_INTEGER size;
                 size.QuadPart = 0x100000000ll;
                 ASSERT_TRUE(SetFilePointerEx(file.Get(), size, nullptr, FILE_BEGIN));
                 ASSERT_TRUE(SetEndOfFile(file.Get()));
             }
             zip.Add(sparseFile, L"sparse.bin");
         },
         isZip},
        {"file locked by another writer",
         [&](TZipFile &zip) {
             // Share mode 0 denies every other open while `lock` lives, so Add's open fails with
             // EFOpenError.
             TFileHandle lock{
                 CreateFileW(lockedFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
             ASSERT_NE(lock.Get(), INVALID_HANDLE_VALUE);
             zip.Add(lockedFile, L"locked.bin");
         },
         isOpen},
        {"missing file", [&](TZipFile &zip) { zip.Add(folder.File(L"missing.bin"), L"missing.bin"); }, isOpen},
    };
    const TBytes first = Random(90000, 1), last = Compressible(1000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case reuses one path; Open starts a fresh archive there each time.
        const std::wstring archive = folder.File(L"failed.zip");
        TZipFile zip;
        zip.Open(archive);
        AddBytes(zip, first, L"first.bin", zcDeflate);
        bool raised = false;
        try {
            c.add(zip);
        } catch (const std::exception &e) {
            raised = true;
            EXPECT_TRUE(c.expected(e)) << e.what();
        }
        // A case whose add does not throw fails here.
        EXPECT_TRUE(raised);
        EXPECT_EQ(zip.FileCount(), 1);
        // This add must continue where the good entry ends, so the readback sees exactly two
        // contiguous entries.
        AddBytes(zip, last, L"last.txt", zcDeflate);
        zip.Close();
        const auto entries = ReadArchiveFile(archive);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].Content, first);
        EXPECT_EQ(entries[1].Name, "last.txt");
        EXPECT_EQ(entries[1].Content, last);
    }
    // Removes the 4 GiB file once every case is done.
    DeleteFileW(sparseFile.c_str());
}

TEST(TZipFile, FailedLastAddIsCutOffAtClose) {
    TTempFolder folder(L"zip");
    const std::wstring archive = folder.File(L"cut.zip");
    TZipFile zip;
    zip.Open(archive);
    AddBytes(zip, Text("only"), L"only.txt", zcStored);
    // Fails at 250000 of 300000 stored bytes, so partial data is already in the file when Add
    // throws.
    TProbeStream probe(300000, 300000, 250000);
    EXPECT_THROW(zip.Add(&probe, L"broken.bin", zcStored), EReadError);
    zip.Close();
    // Any bytes left from the failed add would sit between the data and the directory and fail the
    // contiguity checks.
    const auto entries = ReadArchiveFile(archive); // also checks the end record is the file's end
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Content, Text("only"));
}

TEST(TZipFile, RefusesMoreEntriesThanTheCountFieldHolds) {
    TTempFolder folder(L"zip");
    const std::wstring archive = folder.File(L"many.zip");
    TZipFile zip;
    zip.Open(archive);
    TMemoryStream empty;
    // One empty stream serves every entry; the names run from "0" to "65533".
    for (int32_t i = 0; i < 0xFFFE; ++i) zip.Add(&empty, std::to_wstring(i), zcStored);
    // Entry 0xFFFF is refused, and the count and archive stay at 0xFFFE entries.
    EXPECT_THROW(zip.Add(&empty, L"one too many", zcStored), EZipException);
    EXPECT_EQ(zip.FileCount(), 0xFFFE);
    zip.Close();
    const auto entries = ReadArchiveFile(archive);
    ASSERT_EQ(entries.size(), 0xFFFEu);
    EXPECT_EQ(entries.back().Name, std::to_string(0xFFFD));
}

// ---- Life cycle ----

TEST(TZipFile, ReportsUseOutsideAnOpenArchive) {
    TTempFolder folder(L"zip");
    TMemoryStream empty;
    TZipFile zip;
    // Both Add overloads refuse to run before Open.
    EXPECT_THROW(zip.Add(&empty, L"a.txt"), EZipException);
    EXPECT_THROW(zip.Add(folder.Write(L"a.txt", "a"), L"a.txt"), EZipException);
    // Close on an archive that is not open does nothing and does not throw.
    EXPECT_NO_THROW(zip.Close());
    // A path in a missing folder makes Open throw EFCreateError and leaves the archive closed.
    EXPECT_THROW(zip.Open(folder.File(L"no such folder\\a.zip")), EFCreateError);
    EXPECT_FALSE(zip.IsOpen());
    zip.Open(folder.File(L"a.zip"));
    // A second Open while one archive is open is refused.
    EXPECT_THROW(zip.Open(folder.File(L"b.zip")), EZipException);
    zip.Close();
    EXPECT_THROW(zip.Add(&empty, L"a.txt"), EZipException);
    // An archive closed with no entries must still be valid and read as empty.
    EXPECT_EQ(ReadArchiveFile(folder.File(L"a.zip")).size(), 0u);
}

TEST(TZipFile, ReopeningStartsAFreshArchive) {
    TTempFolder folder(L"zip");
    const std::wstring archive = folder.File(L"again.zip");
    TZipFile zip;
    zip.Open(archive);
    AddBytes(zip, Random(20000, 5), L"old.bin", zcDeflate);
    zip.Close();
    // The second Open discards the old entry, so only new.txt remains.
    zip.Open(archive); // replaces the file
    AddBytes(zip, Text("new"), L"new.txt", zcDeflate);
    EXPECT_EQ(zip.FileCount(), 1);
    zip.Close();
    const auto entries = ReadArchiveFile(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Name, "new.txt");
}

TEST(TZipFile, DestructorClosesTheArchive) {
    TTempFolder folder(L"zip");
    const std::wstring archive = folder.File(L"dropped.zip");
    {
        // Leaving the block destroys the writer without a Close call; the archive must still be
        // complete.
        auto zip = New<TZipFile>();
        zip->Open(archive);
        AddBytes(*zip, Text("still there"), L"kept.txt", zcDeflate);
    }
    const auto entries = ReadArchiveFile(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Content, Text("still there"));
}

// ---- A sample for the outside check ----

// tests/platform/scripts/zip_unzip.sh runs this with QIRO_ZIP_OUT naming a host folder and
// checks the archive with unzip and zipinfo against the source files written beside it.
// Without the variable it still writes and checks the sample in a temporary folder.
TEST(TZipFile, WritesSampleArchiveForOutsideCheck) {
    TTempFolder temp(L"zip");
    std::wstring out = temp.Path();
    out.pop_back(); // joined below with a backslash, like the variable's value
    wchar_t buffer[MAX_PATH];
    // The call returns 0 when the variable is unset and the needed buffer size when the value does
    // not fit, so only a value that fits replaces the temporary folder.
    const DWORD length = GetEnvironmentVariableW(L"QIRO_ZIP_OUT", buffer, MAX_PATH);
    if (length > 0 && length < MAX_PATH) out = buffer;
    struct Source {
        std::wstring file, archiveName;
        TBytes content;
        TZipCompression compression;
    };
    const Source sources[] = {
        {L"QIRO.exe", L"Program\\QIRO.exe", Compressible(1000000), zcDeflate}, // four pieces
        {L"profile.ini", L"Profiles\\J\u00FCrgen M\u00FCller\\QIRO.ini", Text("[System]\r\nUserMode=1\r\n"), zcDeflate},
        {L"noise.bin", L"Program\\System\\noise.bin", Random(600000, 11), zcStored},
        {L"empty.txt", L"Program\\empty.txt", {}, zcDeflate},
    };
    const std::wstring archive = out + L"\\sample.zip";
    TZipFile zip;
    zip.Open(archive);
    for (size_t i = 0; i < std::size(sources); ++i) {
        const Source &s = sources[i];
        const std::wstring file = out + L"\\" + s.file;
        {
            // The handle closes at the end of this block, before Add opens the file.
            const TFileHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            ASSERT_TRUE(handle);
            DWORD written = 0;
            WriteFile(handle.Get(), s.content.data(), static_cast<DWORD>(s.content.size()), &written, nullptr);
        }
        zip.Add(file, s.archiveName, s.compression);
        if (i == 1) { // a failed add in the middle must not show in the archive
            // Fails at 150000 of 300000 bytes with the default compression.
            TProbeStream probe(300000, 300000, 150000);
            EXPECT_THROW(zip.Add(&probe, L"Program\\broken.bin"), EReadError);
        }
    }
    zip.Close();
    const auto entries = ReadArchiveFile(archive);
    ASSERT_EQ(entries.size(), std::size(sources));
    // The count and order match the four sources only, so the failed broken.bin left no entry.
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].Content, sources[i].content);
}
