/*
 * Tests the setup package format from end to end. Helpers build packages with TSetupPackageBuilder
 * and open them with TSetupPackageReader over memory streams. PackageOfBlock and TTableWriter
 * hand-make packages around any block: a 12-byte header ("IPK5", then the CRC and size of the
 * unpacked block), then the LZMA stream XORed with the key. This reaches tables and headers the
 * builder never writes. FailureOf turns one attempt to open into a word the tests compare: the
 * package's own message, "LZMA" for a coder error, another exception's message, or "(opened)".
 */
#include "Setup.Core.Package.h"

#include "Lzma.h"
#include "ORB.Hashes.h"
#include "ORB.Utils.FileSystem.h"
#include "SetupTestStreams.h"
#include "Setup.Gate.Errors.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {
// One file to add: the name it is stored and looked up under, and its bytes.
struct TFile {
    std::wstring Name;
    TBytes Content;
};

// Adds the files in the order given under the test key, commits at the given LZMA level and
// returns the whole package. With no files it gives a package whose block holds only an empty
// table.
TBytes BuildPackage(const std::vector<TFile> &files, int32_t level = 4) {
    auto builder = New<TSetupPackageBuilder>(kSetupPackageKey);
    for (const auto &f : files) {
        // The stream is freed at the end of each pass, so Add must take its bytes within the call;
        // AShortStreamAddsNothing shows this through the builder's Data size.
        auto stream = StreamOf(f.Content);
        builder->Add(stream.get(), f.Name);
    }
    auto dest = New<TMemoryStream>();
    builder->Commit(dest.get(), level);
    return BytesOf(*dest);
}

// The source stream is freed when this returns, so a reader built on a raw stream must read all it
// needs while it is being built. OpenLater is the form that hands the stream over instead.
TOwned<TSetupPackageReader> Open(const TBytes &package) {
    auto source = StreamOf(package);
    return New<TSetupPackageReader>(source.get());
}

// Gives no bytes for an absent name. Each copy Read hands out must start at position 0, or callers
// reading it straight away would miss its start.
TBytes ReadFile(const TSetupPackageReader &reader, const std::wstring &name) {
    TOwned<TMemoryStream> stream;
    if (!reader.Read(name, stream)) return {};
    EXPECT_EQ(stream->Position(), 0);
    return BytesOf(*stream);
}

// Writes value little-endian into bytes that already exist, with no bounds check. For example,
// 0x12345678 at 4 sets bytes 4..7 to 78 56 34 12.
void PutLE32(TBytes &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The CRC-32 the package header carries for the unpacked block, computed with the same hash class,
// so hand-made headers match what the reader checks.
uint32_t CRCOf(const TBytes &bytes) {
    TORBHashState state;
    TORBHashCRC32::Class.Initialize(state);
    TORBHashCRC32::Class.Update(state, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return std::get<uint32_t>(TORBHashCRC32::Class.Finalize(state));
}

// XORs with a fresh key, so the keystream starts at its first byte, as it does at the first
// payload byte after the header.
TBytes Scrambled(TBytes bytes) {
    TSetupKey key;
    key.Init(kSetupPackageKey);
    key.Apply(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

// The block coded as the builder codes it: with the block's size as the dictionary's hint.
TBytes Packed(const TBytes &block, int32_t level = 4) {
    auto source = StreamOf(block);
    auto dest = New<TMemoryStream>();
    // The last argument passes the block's size as the dictionary's hint, so the output matches
    // the builder's byte for byte (PayloadIsTheLzmaStreamXoredWithTheKeyFromItsFirstByte relies on
    // this).
    Lzma::Encode(source.get(), dest.get(), level, nullptr, static_cast<int64_t>(block.size()));
    return BytesOf(*dest);
}

// A package around any block, with a matching header: for tables the builder never writes.
TBytes PackageOfBlock(const TBytes &block) {
    // The 12 header bytes: the signature at 0..3, the CRC at 4..7 and the unpacked size at 8..11,
    // both filled in below.
    TBytes package = {'I', 'P', 'K', '5', 0, 0, 0, 0, 0, 0, 0, 0};
    PutLE32(package, 4, CRCOf(block));
    PutLE32(package, 8, static_cast<uint32_t>(block.size()));
    // Packed first, then scrambled: the payload is the XORed LZMA stream, not the LZMA of XORed
    // bytes.
    const TBytes packed = Scrambled(Packed(block));
    package.insert(package.end(), packed.begin(), packed.end());
    return package;
}

// Table bytes: count, then (name, offset, size) entries in the stored format.
class TTableWriter {
public:
    // Raw copies a value's bytes in memory order, which is the little-endian stored order on the
    // little-endian machines these tests run on.
    TTableWriter &I32(int32_t v) { return Raw(&v, 4); }
    TTableWriter &I64(int64_t v) { return Raw(&v, 8); }
    // A name is stored as a 16-bit count of characters and then each wchar_t as 2 bytes. L"f"
    // becomes 01 00 66 00, 4 bytes, and a longer name's count is cut to 16 bits by the cast.
    TTableWriter &Name(const std::wstring &name) {
        const auto length = static_cast<uint16_t>(name.size());
        Raw(&length, 2);
        for (wchar_t c : name) Raw(&c, 2);
        return *this;
    }
    TTableWriter &Raw(const void *p, size_t n) {
        FBytes.insert(FBytes.end(), static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n);
        return *this;
    }
    const TBytes &Bytes() const { return FBytes; }

private:
    TBytes FBytes;
};

// contents + table + i32 table length.
TBytes BlockOf(const TBytes &contents, const TBytes &table, int32_t length) {
    TBytes block = contents;
    block.insert(block.end(), table.begin(), table.end());
    block.resize(block.size() + 4);
    // The last 4 bytes of the block hold the table's length, which a reader finds from the end.
    PutLE32(block, block.size() - 4, static_cast<uint32_t>(length));
    return block;
}

// "Package was corrupted" or an LZMA error: the two outcomes of a damaged package.
// The unpacked blocks this process has in the temporary folder ("ipk*.tmp").
int32_t TemporaryBlockCount() {
    int32_t count = 0;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((obGetTempPath() + L"ipk*.tmp").c_str(), &data);
    // No match at all: FindFirstFileW fails and there is nothing to close.
    if (find == INVALID_HANDLE_VALUE) return 0;
    do ++count;
    while (FindNextFileW(find, &data));
    FindClose(find);
    return count;
}

// The reader takes ownership of the stream. Built this way it has not unpacked yet (IsOpen is
// false and the table empty), but PackageOpenedLaterReadsTheSame shows the signature is still
// checked here.
TOwned<TSetupPackageReader> OpenLater(const TBytes &package) {
    return New<TSetupPackageReader>(TOwned<TStream>(StreamOf(package).release()));
}

// OpenFile gives a view of a file's bytes, or null for an absent name, which gives no bytes.
TBytes FileBytes(const TSetupPackageReader &reader, const std::wstring &name) {
    TOwned<TStream> view = reader.OpenFile(name);
    return view ? AllBytesOf(*view) : TBytes{};
}

// Opens and frees a reader at once and reports only how the attempt ended. Package errors come
// first, then coder errors; anything else derived from Exception is marked "other: " so it never
// equals a word a test expects.
std::wstring FailureOf(const TBytes &package) {
    try {
        Open(package);
    } catch (const ESetupPackageReadError &e) { return e.Message(); } catch (const EInvalidOperation &e) {
        // rfind with a start of 0 only matches at position 0, so this is a prefix test: any coder
        // error reads as "LZMA", whatever its code.
        return e.Message().rfind(L"LZMA Error (", 0) == 0 ? L"LZMA" : e.Message();
    } catch (const Exception &e) { return L"other: " + e.Message(); }
    return L"(opened)";
}
} // namespace

// The cases are no files, one file, and a mix that holds an empty file, a one-byte file, a file
// over 1 MiB, and names with non-ASCII letters and folders.
TEST(SetupPackage, RoundTripsNamesSizesAndContents) {
    const std::vector<std::vector<TFile>> cases = {
        {},
        {{L"Install.xml", SampleBytes(1234, 1)}},
        {{L"Install.xml", SampleBytes(5000, 2)},
         {L"bin\\plugins\\Grüße – ωμέγα ✓.dll", RandomBytes(70000, 3)},
         {L"empty.txt", {}},
         {L"bin\\x", {42}},
         {L"data\\large.bin", SampleBytes((1 << 20) + 4321, 4)},
         {L"日本語\\ファイル.txt", SampleBytes(300, 5)}},
    };
    for (const auto &files : cases) {
        const auto reader = Open(BuildPackage(files));
        ASSERT_EQ(reader->FileTable()->Count(), static_cast<int32_t>(files.size()));
        // Offsets accumulate in the order added. In the third case: 0 for 5000 bytes, then 5000
        // for 70000, then 75000 for the empty file, and 75000 again for the one byte.
        int64_t offset = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            const auto *item = reader->FileTable()->Items(static_cast<int32_t>(i));
            EXPECT_EQ(item->Name, files[i].Name);
            EXPECT_EQ(item->Size, static_cast<int64_t>(files[i].Content.size()));
            EXPECT_EQ(item->Offset, offset) << "contents lie back to back in the order added";
            offset += item->Size;
            EXPECT_TRUE(reader->Exists(files[i].Name));
            EXPECT_EQ(ReadFile(*reader, files[i].Name), files[i].Content);
        }
    }
}

// An empty package is the header plus the packed form of an 8-byte block: a count of 0 and a table
// length of 4.
TEST(SetupPackage, EmptyPackageHoldsAnEightByteBlock) {
    const TBytes package = BuildPackage({});
    ASSERT_GE(package.size(), 12u);
    EXPECT_EQ(TBytes(package.begin(), package.begin() + 4), (TBytes{'I', 'P', 'K', '5'}));
    // The CRC of 00 00 00 00 04 00 00 00 (count 0, table length 4) under the MSB-first
    // polynomial 0x04C11DB7 with initial value 0 and no final XOR.
    EXPECT_EQ(TBytes(package.begin() + 4, package.begin() + 12), (TBytes{0x05, 0x4C, 0xF5, 0x7C, 8, 0, 0, 0}));
    const auto reader = Open(package);
    // Data is the unpacked block itself, contents followed by table and length; with no files,
    // only the table and length.
    EXPECT_EQ(AllBytesOf(*reader->Data()), (TBytes{0, 0, 0, 0, 4, 0, 0, 0}));
    EXPECT_EQ(reader->FileTable()->Count(), 0);
}

TEST(SetupPackage, PayloadIsTheLzmaStreamXoredWithTheKeyFromItsFirstByte) {
    const std::vector<TFile> files = {{L"a.bin", RandomBytes(90000, 21)}, {L"b.txt", SampleBytes(90000, 22)}};
    const TBytes package = BuildPackage(files, 4);
    const auto reader = Open(package);
    // Packing the unpacked block again at the same level reproduces the builder's LZMA stream, so
    // XORing it with the payload must give the key bytes.
    const TBytes plainLzma = Packed(AllBytesOf(*reader->Data()), 4);
    const TBytes payload(package.begin() + 12, package.end());
    ASSERT_EQ(payload.size(), plainLzma.size());
    // A 10-character key puts payload byte j under key character j % 10; each character is used as
    // one byte.
    ASSERT_EQ(std::wstring(kSetupPackageKey).size(), 10u);
    for (size_t j = 0; j < payload.size(); ++j)
        ASSERT_EQ(payload[j] ^ plainLzma[j], static_cast<uint8_t>(kSetupPackageKey[j % 10])) << j;
    // Pins the first payload byte to key byte 0, right after the header: the keystream does not
    // run over the header's 12 bytes.
    EXPECT_EQ(payload[0] ^ kSetupPackageKey[0], 0x5D);
}

TEST(SetupPackage, KeystreamRunsOnAcrossReadsOfAnySize) {
    const std::vector<TFile> files = {{L"a.bin", RandomBytes(200000, 31)}, {L"b.txt", SampleBytes(100000, 32)}};
    const TBytes package = BuildPackage(files);
    // The source gives out the package in pieces of the listed sizes, one byte up to 64 KiB. A
    // keystream that restarted at each read would feed the decoder wrong bytes.
    TTrickleStream source(package, {3, 12, 65536, 999, 1});
    auto reader = New<TSetupPackageReader>(&source);
    EXPECT_EQ(ReadFile(*reader, L"a.bin"), files[0].Content);
    EXPECT_EQ(ReadFile(*reader, L"b.txt"), files[1].Content);
}

TEST(SetupPackage, ReadsAndWritesAtTheStreamsCurrentPosition) {
    const std::vector<TFile> files = {{L"x", SampleBytes(1000, 41)}};
    auto builder = New<TSetupPackageBuilder>(kSetupPackageKey);
    auto content = StreamOf(files[0].Content);
    builder->Add(content.get(), L"x");
    auto dest = New<TMemoryStream>();
    // Six bytes before the package: Commit must write at the current position instead of
    // rewinding.
    dest->WriteBuffer("prefix", 6);
    builder->Commit(dest.get(), 4);
    const TBytes written = BytesOf(*dest);
    EXPECT_EQ(TBytes(written.begin() + 6, written.begin() + 10), (TBytes{'I', 'P', 'K', '5'}));

    auto source = StreamOf(written);
    // The reader begins where the stream stands, so the package is found after the prefix.
    source->SetPosition(6);
    auto reader = New<TSetupPackageReader>(source.get());
    EXPECT_EQ(ReadFile(*reader, L"x"), files[0].Content);
}

// Lookup ignores case, non-ASCII letters such as Ä and ä included. Names differing only in case
// are all stored, and a lookup returns the earliest added.
TEST(SetupPackage, NamesDifferingInCaseAreBothKeptAndLookupFindsTheFirst) {
    const std::vector<TFile> files = {{L"Readme.txt", SampleBytes(100, 1)},
                                      {L"README.TXT", SampleBytes(250, 2)},
                                      {L"Äpfel\\Über.txt", SampleBytes(30, 3)},
                                      {L"äpfel\\über.TXT", SampleBytes(40, 4)}};
    const auto reader = Open(BuildPackage(files));
    ASSERT_EQ(reader->FileTable()->Count(), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(reader->FileTable()->Items(i)->Size, static_cast<int64_t>(files[i].Content.size()));
    struct Case {
        std::wstring name;
        size_t expected;
    };
    // The expected index is the first file in the order added that matches when case is ignored.
    const Case cases[] = {{L"readme.txt", 0}, {L"README.TXT", 0}, {L"ÄPFEL\\ÜBER.TXT", 2}, {L"äpfel\\über.TXT", 2}};
    for (const auto &c : cases) {
        EXPECT_TRUE(reader->Exists(c.name));
        EXPECT_EQ(ReadFile(*reader, c.name), files[c.expected].Content);
    }
}

TEST(SetupPackage, AbsentNameReadsNothingAndLeavesTheStream) {
    const auto reader = Open(BuildPackage({{L"a\\b.txt", {1, 2, 3}}}));
    struct Case {
        std::wstring name;
    };
    // These are near misses: the right name without its folder, one letter short, a trailing
    // space, and the empty name.
    const Case cases[] = {{L"b.txt"}, {L"a\\b.tx"}, {L"a\\b.txt "}, {L""}};
    for (const auto &c : cases) {
        auto stream = New<TMemoryStream>();
        TMemoryStream *before = stream.get();
        EXPECT_FALSE(reader->Exists(c.name));
        EXPECT_FALSE(reader->Read(c.name, stream));
        // A failed Read leaves the caller's stream where it was, and below leaves an unset one
        // unset.
        EXPECT_EQ(stream.get(), before);
        TOwned<TMemoryStream> unset;
        EXPECT_FALSE(reader->Read(c.name, unset));
        EXPECT_EQ(unset, nullptr);
    }
}

TEST(SetupPackage, ReadHandsOutAnIndependentCopy) {
    const TBytes content = SampleBytes(500, 51);
    const auto reader = Open(BuildPackage({{L"f", content}}));
    TOwned<TMemoryStream> first;
    ASSERT_TRUE(reader->Read(L"f", first));
    // Changing the first copy must not reach the reader's block: a later Read gives the original
    // bytes.
    static_cast<uint8_t *>(first->Memory())[0] ^= 0xFF;
    EXPECT_EQ(ReadFile(*reader, L"f"), content);
}

TEST(SetupPackage, AnyDamagedByteFailsTheReadOrLeavesTheContentsIntact) {
    // Two kinds of bytes carry nothing the block depends on: the dictionary size (any
    // dictionary at least as large as the block decodes alike) and the low bits of the
    // range coder's 5 closing bytes, which decoding a known size does not need. Damage
    // there may open the same contents; damage anywhere else fails.
    const std::vector<TFile> files = {{L"Install.xml", SampleBytes(400, 61)}, {L"b\\c.bin", RandomBytes(64, 62)}};
    const TBytes package = BuildPackage(files);
    // The header takes 12 bytes and the LZMA properties byte comes next, so the dictionary size
    // lies at 13..16; the range coder's closing bytes are the package's last 5.
    const size_t dictionaryFirst = 13, dictionaryLast = 16, flushTail = package.size() - 5;
    int32_t failures = 0;
    for (size_t i = 0; i < package.size(); ++i)
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            TBytes damaged = package;
            damaged[i] ^= flip;
            const std::wstring failure = FailureOf(damaged);
            // Either failure counts: the CRC or table checks refuse the package, or the decoder
            // stops first.
            if (failure == L"Package was corrupted" || failure == L"LZMA") {
                ++failures;
                continue;
            }
            ASSERT_EQ(failure, L"(opened)") << "byte " << i;
            // Any copy that opens must have its damage only in the forgiving bytes, and must still
            // read every file unchanged.
            EXPECT_TRUE((i >= dictionaryFirst && i <= dictionaryLast) || i >= flushTail) << "byte " << i;
            const auto reader = Open(damaged);
            for (const auto &f : files) EXPECT_EQ(ReadFile(*reader, f.Name), f.Content) << "byte " << i;
        }
    // Fewer than 24 of the 3n damaged copies may open, which is less than the 27 flips the nine
    // forgiving bytes allow.
    EXPECT_GT(failures, static_cast<int32_t>(3 * (package.size() - 8)));
}

TEST(SetupPackage, WrongSignatureIsRefusedAtOnce) {
    // These are a wrong version digit, the right letters in lower case, and another format's
    // signature; each is refused before any decoding.
    for (const char *signature : {"IPK4", "ipk5", "PK\3\4"}) {
        TBytes package = BuildPackage({});
        std::copy(signature, signature + 4, package.begin());
        EXPECT_EQ(FailureOf(package), L"Package was corrupted") << signature;
    }
}

TEST(SetupPackage, ShortHeaderIsAStreamReadError) {
    const TBytes package = BuildPackage({{L"a", {1}}});
    // Truncations of 0 through 11 bytes fail in the stream's own read of the header, not as a
    // corrupted package.
    for (size_t size = 0; size < 12; ++size)
        EXPECT_THROW(Open(TBytes(package.begin(), package.begin() + size)), EReadError) << size;
}

TEST(SetupPackage, DeclaredSizesNoPackedStreamCanHoldAreRefusedBeforeDecoding) {
    const TBytes package = BuildPackage({{L"a.txt", SampleBytes(3000, 71)}});
    const int64_t packedLength = static_cast<int64_t>(package.size()) - 12;
    struct Case {
        uint32_t declared;
        size_t padding;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, 0},                                                     // 4 GiB
        {0x80000000u, 0},                                                     // 2 GiB
        {static_cast<uint32_t>(packedLength * kSetupPackageMaxExpansion), 0}, // over the ratio
        {0x40000001u, 200000},                                                // ratio allows it, the cap does not
    };
    for (const auto &c : cases) {
        TBytes damaged = package;
        PutLE32(damaged, 8, c.declared);
        // Padding goes after the LZMA stream, so the packed length grows while the coded data
        // stays the same.
        damaged.resize(damaged.size() + c.padding);
        EXPECT_EQ(FailureOf(damaged), L"Package was corrupted") << c.declared;
    }
}

TEST(SetupPackage, HighlyCompressibleContentsStillOpen) {
    // Zeros pack about as densely as LZMA can, close to 7,000 to 1.
    const TBytes zeros(24 << 20, 0);
    const TBytes package = BuildPackage({{L"zeros.bin", zeros}}, 5);
    // The packed stream must be over 2000 times smaller, and the ratio check must still let it
    // open.
    EXPECT_GT((zeros.size() / (package.size() - 12)), 2000u);
    const auto reader = Open(package);
    EXPECT_EQ(ReadFile(*reader, L"zeros.bin"), zeros);
}

TEST(SetupPackage, TablesThatDoNotFitTheBlockAreReadErrors) {
    const TBytes contents = SampleBytes(100, 81);
    auto entry = [](int64_t offset, int64_t size) {
        // One entry named "f": 4 bytes of count, 4 of name and 8 each for offset and size, 24
        // bytes in all, so goodLength is 24.
        return TTableWriter().I32(1).Name(L"f").I64(offset).I64(size).Bytes();
    };
    struct Case {
        const char *what;
        TBytes block;
    };
    const TBytes goodTable = entry(0, 100);
    const int32_t goodLength = static_cast<int32_t>(goodTable.size());
    const Case cases[] = {
        {"negative table length", BlockOf(contents, goodTable, -1)},
        {"table length past the start", BlockOf(contents, goodTable, goodLength + 101)},
        {"negative count", BlockOf(contents, TTableWriter().I32(-1).Bytes(), 4)},
        {"count the table cannot hold",
         BlockOf(contents, TTableWriter().I32(0x7FFFFFFF).Name(L"f").I64(0).I64(1).Bytes(), 22)},
        {"name longer than the table",
         BlockOf(contents, TTableWriter().I32(1).I32(0xFFFF).Raw("xxxxxxxxxxxxxx", 14).Bytes(), 22)},
        {"entry cut short", BlockOf(contents, TTableWriter().I32(1).Name(L"f").I64(0).Bytes(), 16)},
        {"negative offset", BlockOf(contents, entry(-1, 10), goodLength)},
        {"negative size", BlockOf(contents, entry(0, -1), goodLength)},
        {"range past the end", BlockOf(contents, entry(90, 200), goodLength)},
        {"size that overflows", BlockOf(contents, entry(50, INT64_MAX), goodLength)},
        {"block smaller than the length field", TBytes{1, 2, 3}},
    };
    // Every bad table fails as EReadError, unlike a CRC or signature failure.
    for (const auto &c : cases) EXPECT_THROW(Open(PackageOfBlock(c.block)), EReadError) << c.what;

    // The same construction with a sound table opens: the failures above are the table's.
    const auto reader = Open(PackageOfBlock(BlockOf(contents, goodTable, goodLength)));
    // Looking up "F" finds "f", since lookup ignores case.
    EXPECT_EQ(ReadFile(*reader, L"F"), contents);
}

TEST(SetupPackage, ReadRefusesAnEntryChangedToPointOutsideTheBlock) {
    const auto reader = Open(BuildPackage({{L"f", SampleBytes(10, 1)}}));
    // The reader's table is writable. Read checks the entry's range against the block when called,
    // not just when the table is loaded.
    reader->FileTable()->Items(0)->Size = reader->Data()->Size() + 1;
    TOwned<TMemoryStream> stream;
    EXPECT_THROW(reader->Read(L"f", stream), EReadError);
    // The failed Read leaves the stream unset rather than half filled.
    EXPECT_EQ(stream, nullptr);
}

TEST(SetupPackageBuilder, AShortStreamAddsNothing) {
    auto builder = New<TSetupPackageBuilder>(kSetupPackageKey);
    auto good = StreamOf(SampleBytes(300, 1));
    builder->Add(good.get(), L"good");
    auto shortStream = StreamOf(SampleBytes(100, 2));
    shortStream->SetPosition(40); // its size says 100, only 60 remain
    // Add reads the stream's full Size from where it stands, so 60 remaining of 100 throws.
    EXPECT_THROW(builder->Add(shortStream.get(), L"short"), EReadError);
    EXPECT_EQ(builder->FileTable()->Count(), 1);
    // The failed Add leaves neither an entry nor partial bytes: Data still holds only the good
    // file's 300.
    EXPECT_EQ(builder->Data()->Size(), 300);

    auto dest = New<TMemoryStream>();
    builder->Commit(dest.get(), 4);
    const auto reader = Open(BytesOf(*dest));
    EXPECT_EQ(reader->FileTable()->Count(), 1);
    EXPECT_EQ(ReadFile(*reader, L"good"), SampleBytes(300, 1));
}

TEST(SetupPackageBuilder, SaveToFileWritesAReadablePackage) {
    wchar_t folder[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    // The process id in the name keeps concurrent test processes from sharing one file.
    const std::wstring fileName =
        std::wstring(folder) + L"ipk5-test-" + std::to_wstring(GetCurrentProcessId()) + L".ipk5";
    {
        auto builder = New<TSetupPackageBuilder>(kSetupPackageKey);
        auto content = StreamOf(SampleBytes(777, 91));
        builder->Add(content.get(), L"x\\y.z");
        // The builder is freed when this scope ends, before the file is opened for reading.
        builder->SaveToFile(fileName, 4);
    }
    {
        auto file = New<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
        auto reader = New<TSetupPackageReader>(file.get());
        // Lookup in upper case finds "x\\y.z", on a file stream as on a memory one.
        EXPECT_EQ(ReadFile(*reader, L"X\\Y.Z"), SampleBytes(777, 91));
    }
    DeleteFileW(fileName.c_str());
}

TEST(SetupKey, XorsWithTheAnsiKeyBytesAsOneContinuousStream) {
    TSetupKey whole;
    whole.Init(L"0123456789");
    // Init keeps the key's characters as ANSI bytes, one per character.
    EXPECT_EQ(whole.Bytes, (TBytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    const TBytes plain = RandomBytes(1000, 101);
    TBytes once = plain;
    whole.Apply(once.data(), 1000);
    for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(once[i], plain[i] ^ ('0' + i % 10)) << i;
    // The position in the key advances modulo the key's length: 1000 bytes with a 10-byte key end
    // at index 0.
    EXPECT_EQ(whole.Index, 0);

    // Split runs, a zero-length piece included, must give the same bytes as one run, since Index
    // carries over between calls.
    for (const std::vector<int32_t> &pieces : {std::vector<int32_t>{1, 9, 990}, {7, 13, 0, 980}, {333, 333, 334}}) {
        TSetupKey split;
        split.Init(L"0123456789");
        TBytes parts = plain;
        int32_t at = 0;
        for (int32_t n : pieces) {
            split.Apply(parts.data() + at, n);
            at += n;
            EXPECT_EQ(split.Index, at % 10);
        }
        EXPECT_EQ(parts, once);
        split.Index = 0;
        // Starting again at index 0 and applying the same key undoes the XOR.
        split.Apply(parts.data(), 1000);
        EXPECT_EQ(parts, plain);
    }
}

TEST(SetupKey, AnEmptyKeyCannotScramble) {
    TSetupKey key;
    key.Init(L"");
    uint8_t byte = 1;
    // With no key bytes, stepping the index modulo the key's length divides by zero.
    EXPECT_THROW(key.Apply(&byte, 1), EDivByZero);
}

// ---- Large blocks, unpacking later, views ----

// A block past the memory limit goes to a temporary file that only lives with the reader;
// its files read back the same through copies and through views.
TEST(SetupPackage, LargeBlockIsUnpackedIntoATemporaryFileThatGoesWithTheReader) {
    // The large file alone fills the memory limit, so with the small file and the table the block
    // exceeds it.
    const std::vector<TFile> files = {{L"big.bin", SampleBytes(size_t(kSetupPackageMemoryBlock), 5)},
                                      {L"small.txt", SampleBytes(1000, 6)}};
    const TBytes package = BuildPackage(files, 1);
    const int32_t before = TemporaryBlockCount();
    {
        const auto reader = Open(package);
        // A block past the limit is not kept as a memory stream.
        EXPECT_EQ(dynamic_cast<TCustomMemoryStream *>(reader->Data()), nullptr);
        EXPECT_EQ(TemporaryBlockCount(), before + 1);
        for (const auto &f : files) {
            EXPECT_EQ(ReadFile(*reader, f.Name), f.Content);
            EXPECT_EQ(FileBytes(*reader, f.Name), f.Content);
        }
    }
    // Freeing the reader removes its temporary file.
    EXPECT_EQ(TemporaryBlockCount(), before);
}

TEST(SetupPackage, ViewsShowTheFilesBytesWithoutACopy) {
    const std::vector<TFile> files = {{L"a.bin", SampleBytes(5000, 1)}, {L"Dir\\b.bin", SampleBytes(70000, 2)}};
    const auto reader = Open(BuildPackage(files));
    for (const auto &f : files) {
        TOwned<TStream> view = reader->OpenFile(f.Name);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->Position(), 0);
        auto *memory = dynamic_cast<TCustomMemoryStream *>(view.get());
        // A view of a memory block points into the block's own memory instead of copying it.
        ASSERT_NE(memory, nullptr); // a small block lies in memory: the view points into it
        const auto *block = static_cast<const uint8_t *>(dynamic_cast<TCustomMemoryStream *>(reader->Data())->Memory());
        EXPECT_GE(static_cast<const uint8_t *>(memory->Memory()), block);
        EXPECT_EQ(AllBytesOf(*view), f.Content);
        // Views are read-only: writing throws.
        EXPECT_THROW(view->WriteBuffer("x", 1), EWriteError);
    }
    // An absent name gives no view.
    EXPECT_EQ(reader->OpenFile(L"absent"), nullptr);
}

// Opened later, in this thread or on the pool, a package reads as one opened at once; the
// header is still checked at once.
TEST(SetupPackage, PackageOpenedLaterReadsTheSame) {
    const std::vector<TFile> files = {{L"a.bin", SampleBytes(300000, 3)}, {L"b.txt", SampleBytes(10, 4)}};
    const TBytes package = BuildPackage(files);
    struct Case {
        const char *how;
        std::function<void(TSetupPackageReader &)> open;
    };
    const Case cases[] = {
        {"Open", [](TSetupPackageReader &r) { r.Open(); }},
        {"BeginOpen, Open",
         [](TSetupPackageReader &r) {
             r.BeginOpen();
             // BeginOpen and Open may each be called again without harm once the package is open.
             r.BeginOpen();
             r.Open();
             r.Open();
         }},
        {"a lookup", [](TSetupPackageReader &r) { EXPECT_TRUE(r.Exists(L"A.BIN")); }},
    };
    for (const Case &c : cases) {
        const auto reader = OpenLater(package);
        EXPECT_FALSE(reader->IsOpen()) << c.how;
        // Before opening, the table is still empty.
        EXPECT_EQ(reader->FileTable()->Count(), 0) << c.how;
        c.open(*reader);
        EXPECT_TRUE(reader->IsOpen()) << c.how;
        for (const auto &f : files) EXPECT_EQ(ReadFile(*reader, f.Name), f.Content) << c.how;
    }
    TBytes wrong = package;
    wrong[0] = 'X';
    // A wrong signature is refused while the reader is built, though unpacking waits.
    EXPECT_THROW(OpenLater(wrong), ESetupPackageReadError);
}

// A block that decodes cleanly but is not the one that was packed is caught by its CRC alone:
// the damage lies in the unpacked bytes, where the decoder cannot see it. Both ways of keeping
// a block check it: in memory, and past the memory limit in a temporary file (none is left).
TEST(SetupPackage, ABlockThatDecodesCleanlyButIsNotThePackedOneFailsItsCRC) {
    // One block is kept in memory and one just past the memory limit, which goes to a temporary
    // file.
    for (const size_t size : {size_t(100000), size_t(kSetupPackageMemoryBlock) + 1}) {
        const TBytes package = BuildPackage({{L"big.bin", SampleBytes(size, 9)}}, 1);
        TBytes block;
        {
            const auto reader = Open(package);
            block = AllBytesOf(*reader->Data());
        }
        // The block is longer than the file because the table and its length follow the contents.
        ASSERT_GT(block.size(), size);
        // The XOR lands in the middle of the file's contents, which repack into a stream that
        // decodes cleanly.
        block[size / 2] ^= 0x55;
        // The header still vouches for the block as it was packed.
        TBytes damaged(package.begin(), package.begin() + 12);
        const TBytes packed = Scrambled(Packed(block, 1));
        damaged.insert(damaged.end(), packed.begin(), packed.end());
        const int32_t before = TemporaryBlockCount();
        // Opened at once, the block is refused.
        EXPECT_EQ(FailureOf(damaged), L"Package was corrupted") << size;
        const auto reader = OpenLater(damaged);
        reader->BeginOpen();
        // Opened later on the pool, it is refused by Open too.
        EXPECT_THROW(reader->Open(), ESetupPackageReadError) << size;
        EXPECT_EQ(TemporaryBlockCount(), before) << size;
    }
}

// A damaged block found on the pool is raised by Open, and by every later call, and leaves
// no temporary file; freeing a reader whose unpacking still runs stops it.
TEST(SetupPackage, DamageFoundLaterIsRaisedByOpenAndLeavesNothing) {
    TBytes package = BuildPackage({{L"big.bin", SampleBytes(size_t(kSetupPackageMemoryBlock) + 1, 9)}}, 1);
    const int32_t before = TemporaryBlockCount();
    {
        TBytes damaged = package;
        // The damage lies in the middle of the payload, after the 12 header bytes.
        damaged[12 + (damaged.size() - 12) / 2] ^= 0x55;
        const auto reader = OpenLater(damaged);
        reader->BeginOpen();
        // Open raises the failure again on a second call, not just the first.
        for (int call = 0; call < 2; ++call) {
            try {
                reader->Open();
                ADD_FAILURE() << "a damaged package opened";
            } catch (const ESetupPackageReadError &) {
            } catch (const EInvalidOperation &) { // the coder's own error
            }
        }
        EXPECT_FALSE(reader->IsOpen());
        // A lookup on a reader whose opening failed throws too rather than finding an empty table.
        EXPECT_THROW(reader->Exists(L"big.bin"), Exception);
        EXPECT_EQ(TemporaryBlockCount(), before);
    }
    {
        const auto reader = OpenLater(package);
        // The reader is freed while its unpacking may still run; no temporary file may remain
        // afterwards.
        reader->BeginOpen();
    }
    EXPECT_EQ(TemporaryBlockCount(), before);
}

// The temporary folder missing (or full) when the product's files are unpacked, before the
// run's first change: the words named neither the folder nor that nothing was changed ("System
// Error. Code: 3."). They say both, and what to do.
TEST(SetupPackage, ABlockTheTemporaryFolderCannotTakeIsRefusedNamingTheFolder) {
    const TBytes package = BuildPackage({{L"big.bin", SampleBytes(size_t(kSetupPackageMemoryBlock) + 1, 3)}}, 1);
    test_files::TTempFolder parent;
    const std::wstring missing = parent.Path() + L"Missing";
    std::wstring message;
    // The temporary folder is a path that does not exist while the lambda runs.
    test_files::WithTemporaryFolder(missing, [&] {
        try {
            OpenLater(package)->Open();
            ADD_FAILURE() << "opened without a temporary folder";
        } catch (const EInstallerRefusedError &e) { message = e.Message(); }
    });
    const std::wstring start =
        L"Setup cannot unpack the program's files into the temporary folder \"" + missing + L"\" (";
    const std::wstring end = L"). Free space there, or make the folder, then run Setup again. Nothing was changed.";
    EXPECT_EQ(message.substr(0, start.size()), start) << WideToUtf8(message);
    // Between the fixed start and end, the message carries a reason that is not empty.
    ASSERT_GT(message.size(), start.size() + end.size()) << "no reason given";
    EXPECT_EQ(message.substr(message.size() - end.size()), end) << WideToUtf8(message);
    // The refusal does not make the missing folder.
    EXPECT_FALSE(test_files::Exists(missing));
}
