/*
 * Tests the hash classes of ORB.Hashes against reference values and reference code: CRC-32,
 * lookup3 (Bob Jenkins), the 32-bit base, MD5 through the Crypto API, and the abstract base. They
 * share one protocol of Initialize, then Update, UpdateString or UpdateFromStream, then Finalize,
 * with Reset and the single-call Calculate alongside. Finalize returns a TORBHashValue variant
 * holding uint32_t for CRC-32, int32_t for the 32-bit hashes and a hex wstring for MD5.
 * TRecordingHash and HashStream record the size of each Update and each progress report, which
 * shows how file streams are read in chunks while memory streams are read at once. The obElfHash
 * tests cover case folding and the fixed-length buffer form.
 */
#include "Handles.h"
#include "ORB.Hashes.h"

#include "Encoding.h"
#include "Exceptions.h"
#include "Finally.h"
#include "Hash.h"
#include "Streams.h"

#include "TestSupport.h"
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {
std::vector<uint8_t> Bytes(const std::string &s) { return {s.begin(), s.end()}; }

// A fixed seed with std::mt19937, whose sequence the C++ standard fixes, gives the same bytes on
// every run; each byte is the low 8 bits of a draw.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (auto &b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Hashes bytes with one Update between Initialize and Finalize.
TORBHashValue HashBytes(TORBHashClass hash, const std::vector<uint8_t> &bytes) {
    // The state starts at 0 and Initialize sets it up; the byte count is narrowed to the
    // protocol's 32-bit size.
    TORBHashState state = 0;
    hash->Initialize(state);
    hash->Update(state, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return hash->Finalize(state);
}

// CRC-32 computed bit by bit from the polynomial, the plain definition the table must match.
uint32_t BitwiseCRC32(const uint8_t *p, size_t size, uint32_t crc = 0) {
    // The CRC is processed most significant bit first, with no initial or final inversion. Each
    // byte is XORed into the top 8 bits, then shifted out one bit at a time, XORing the polynomial
    // whenever the bit shifted out was set. So empty input gives 0.
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(p[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Records what the protocol is asked to do, over a real CRC-32 state.
class TRecordingHash : public TORBHashCRC32 {
public:
    // The member is mutable because Update is const and hashes are used through const pointers;
    // the sizes still have to be recorded.
    mutable std::vector<uint32_t> UpdateSizes;
    // Each size is recorded and the bytes are passed on, so the CRC stays real and can be checked.
    void Update(TORBHashState &state, const void *data, uint32_t size) const override {
        UpdateSizes.push_back(size);
        TORBHashCRC32::Update(state, data, size);
    }
};

// What one UpdateFromStream did: the sizes of its Updates, its progress reports, the CRC.
struct TStreamRun {
    // Updates and Percents are in call order; CRC is the finalised value.
    std::vector<uint32_t> Updates;
    std::vector<float> Percents;
    uint32_t CRC = 0;
};

// onProgress, when given, runs before each report is recorded (with the report's number).
TStreamRun HashStream(TStream *stream, const std::function<void(size_t)> &onProgress = {}) {
    // A new TRecordingHash for each run keeps UpdateSizes limited to this run.
    const TRecordingHash hash;
    TStreamRun run;
    TORBHashState state = 0;
    hash.Initialize(state);
    obWithRollback(
        [&] {
            hash.UpdateFromStream(state, stream, [&](TObject *sender, float percent) {
                EXPECT_EQ(sender, nullptr);
                // The report number is 1-based and counted before the percent is stored, so the
                // first report is 1.
                if (onProgress) onProgress(run.Percents.size() + 1);
                run.Percents.push_back(percent);
            });
        },
        [&] { hash.Finalize(state); });
    run.CRC = std::get<uint32_t>(hash.Finalize(state));
    run.Updates = hash.UpdateSizes;
    return run;
}

// A second handle on a file, used to change its size while a stream reads it.
void ResizeFile(const std::wstring &fileName, int64_t size) {
    // Sharing read, write and delete lets this handle open while the stream under test still holds
    // the file. SetEndOfFile at the new pointer either cuts the file or extends it.
    TFileHandle h(CreateFileW(fileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr));
    // ASSERT here returns only from ResizeFile; the calling test carries on.
    ASSERT_TRUE(h);
    LARGE_INTEGER distance{};
    distance.QuadPart = size;
    ASSERT_TRUE(SetFilePointerEx(h.Get(), distance, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h.Get()));
}
} // namespace

// ---- CRC-32 ---------------------------------------------------------------------------

TEST(TORBHashCRC32, TableIsTheMsbFirstTableOfThePolynomial) {
    // Entry i must equal the bitwise CRC of the single byte i, so entry 1 is the polynomial itself
    // and the whole table is the MSB-first one.
    const uint32_t *table = TORBHashCRC32::Table();
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0x04C11DB7u);
    EXPECT_EQ(table[255], 0xB1F740B4u);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t b = static_cast<uint8_t>(i);
        EXPECT_EQ(table[i], BitwiseCRC32(&b, 1)) << i;
    }
}

TEST(TORBHashCRC32, KnownValues) {
    struct Case {
        std::string text;
        uint32_t crc;
    };
    // The empty text gives 0 because there is no inversion at either end.
    const Case cases[] = {{"123456789", 0x89A1897F}, {"abc", 0x2C17398C}, {"", 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(std::get<uint32_t>(HashBytes(&TORBHashCRC32::Class, Bytes(c.text))), c.crc) << c.text;
        // Through the string path: ASCII text is the same bytes in UTF-8.
        std::wstring wide(c.text.begin(), c.text.end());
        // Widening each char is correct only for ASCII, which every row uses.
        EXPECT_EQ(std::get<uint32_t>(TORBHashCRC32::Class.Calculate(wide, TEncoding::UTF8())), c.crc) << c.text;
    }
}

TEST(TORBHashCRC32, EveryLengthAndAlignmentMatchesTheBitwiseDefinition) {
    // The 16 spare bytes let offsets up to 7 take a full 4096-byte piece. Lengths around multiples
    // of 8, 16 and 64 at unaligned offsets make any path that takes several bytes at a time agree
    // with the bytewise reference.
    const std::vector<uint8_t> data = RandomBytes(4096 + 16, 1);
    for (size_t offset : {0, 1, 3, 7}) {
        for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1000, 4096}) {
            std::vector<uint8_t> piece(data.begin() + offset, data.begin() + offset + length);
            EXPECT_EQ(std::get<uint32_t>(HashBytes(&TORBHashCRC32::Class, piece)),
                      BitwiseCRC32(data.data() + offset, length))
                << "offset " << offset << " length " << length;
        }
    }
}

TEST(TORBHashCRC32, SplitUpdatesEqualOneUpdate) {
    const std::vector<uint8_t> data = RandomBytes(5000, 2);
    const uint32_t whole = BitwiseCRC32(data.data(), data.size());
    // Splits at 0 and 5000 make one of the two Updates empty, which must not change the result.
    for (size_t split : {0, 1, 5, 8, 13, 4096, 4999, 5000}) {
        TORBHashState state = 0;
        TORBHashCRC32::Class.Initialize(state);
        TORBHashCRC32::Class.Update(state, data.data(), static_cast<uint32_t>(split));
        TORBHashCRC32::Class.Update(state, data.data() + split, static_cast<uint32_t>(data.size() - split));
        EXPECT_EQ(std::get<uint32_t>(TORBHashCRC32::Class.Finalize(state)), whole) << split;
        // Finalize clears the state to 0.
        EXPECT_EQ(state, 0u);
    }
}

// ---- Bob Jenkins --------------------------------------------------------------------

TEST(TORBHashBobJenkins, ChainsLookup3ThroughTheState) {
    // The state is the running hash and is used as the starting value for the next lookup3 call,
    // so a start of 1 gives a different value for the same text. Finalize returns it as int32_t.
    const std::vector<uint8_t> fourScore = Bytes("Four score and seven years ago");
    struct Case {
        TORBHashState start;
        std::vector<uint8_t> bytes;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, {}, 0xDEADBEEF}, // an Update of no bytes still runs lookup3
        {0, fourScore, 0x17770551},
        {1, fourScore, 0xCD628161},
    };
    for (const auto &c : cases) {
        TORBHashState state = c.start;
        TORBHashBobJenkins::Class.Update(state, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(std::get<int32_t>(TORBHashBobJenkins::Class.Finalize(state)), static_cast<int32_t>(c.expected));
    }
}

TEST(TORBHashBobJenkins, CalculateFeedsTheStringsBytes) {
    // Default UTF-8: the ASCII text gives lookup3's published value.
    TORBHashState state = 0;
    TORBHashBobJenkins::Class.Initialize(state);
    TORBHashBobJenkins::Class.UpdateString(state, L"Four score and seven years ago");
    EXPECT_EQ(std::get<int32_t>(TORBHashBobJenkins::Class.Finalize(state)), 0x17770551);

    // No encoding: the UTF-16LE code units as they are.
    const std::wstring text = L"K\u00E4se";
    // A null encoding hashes the raw UTF-16 units: 4 characters of 2 bytes each, hence 8 bytes.
    EXPECT_EQ(std::get<int32_t>(TORBHashBobJenkins::Class.Calculate(text, nullptr)),
              static_cast<int32_t>(BobJenkinsHash(text.data(), 8, 0)));
    // UTF-8 of the same text is 5 bytes, and another hash.
    const char utf8[] = "K\xC3\xA4se";
    // In UTF-8 the character ä takes two bytes, so the same text is 5 bytes and gives a different
    // hash.
    EXPECT_EQ(std::get<int32_t>(TORBHashBobJenkins::Class.Calculate(text, TEncoding::UTF8())),
              static_cast<int32_t>(BobJenkinsHash(utf8, 5, 0)));
}

TEST(TORBHashBobJenkins, EmptyStringLeavesTheStateUntouched) {
    // An empty string causes no Update at all, so Calculate returns the cleared state, 0, and the
    // state 12345 below survives both overloads.
    EXPECT_EQ(std::get<int32_t>(TORBHashBobJenkins::Class.Calculate(L"", nullptr)), 0);
    TORBHashState state = 12345;
    TORBHashBobJenkins::Class.UpdateString(state, L"", nullptr);
    TORBHashBobJenkins::Class.UpdateString(state, L"");
    EXPECT_EQ(state, 12345u);
    // An empty stream does run one Update, so it differs from the empty string.
    auto stream = New<TMemoryStream>();
    state = 0;
    TORBHashBobJenkins::Class.UpdateFromStream(state, stream.get(), nullptr);
    // An empty stream still makes one Update of zero bytes, and lookup3 on zero bytes with a start
    // of 0 gives the constant shown.
    EXPECT_EQ(static_cast<uint32_t>(state), 0xDEADBEEFu);
}

TEST(TORBHash32Bit, InitializeClearsAndFinalizeGivesTheSignedValue) {
    TORBHashState state = 77;
    TORBHash32Bit::Class.Initialize(state);
    EXPECT_EQ(state, 0u);
    state = 0xFFFFFFFE;
    // Finalize reads the unsigned state as signed, so 0xFFFFFFFE comes back as -2.
    EXPECT_EQ(std::get<int32_t>(TORBHash32Bit::Class.Finalize(state)), -2);
}

// ---- MD5 ------------------------------------------------------------------------------

TEST(TORBHashMD5, Rfc1321TestSuite) {
    struct Case {
        std::wstring text;
        std::wstring digest;
    };
    const Case cases[] = {
        {L"", L"d41d8cd98f00b204e9800998ecf8427e"},
        {L"a", L"0cc175b9c0f1b6a831c399e269772661"},
        {L"abc", L"900150983cd24fb0d6963f7d28e17f72"},
        {L"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
        {L"abcdefghijklmnopqrstuvwxyz", L"c3fcd3d76192e4007dfb496cca67e13b"},
        {L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", L"d174ab98d277d9f5a5611c2c9f419d9f"},
        {L"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         L"57edf4a22be3c955ac49da2e2107b67a"},
    };
    // Each text is hashed as UTF-8; the text is converted back to narrow form only for the failure
    // message.
    for (const auto &c : cases)
        EXPECT_EQ(std::get<std::wstring>(TORBHashMD5::Class.Calculate(c.text, TEncoding::UTF8())), c.digest)
            << WideToUtf8(c.text);
}

TEST(TORBHashMD5, FilesGiveLowerCaseHexDigests) {
    TTempFolder folder(L"orb-hashes");
    struct Case {
        std::string content;
        std::wstring digest;
    };
    const Case cases[] = {{"", L"d41d8cd98f00b204e9800998ecf8427e"},
                          {"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"}};
    for (const auto &c : cases) {
        // folder.Write returns the path of the file it wrote. fmShareDenyNone lets the stream open
        // while the file may still be held elsewhere.
        TFileStream file(folder.Write(L"file.bin", Bytes(c.content)), fmOpenRead | fmShareDenyNone);
        TORBHashState state = 0;
        TORBHashMD5::Class.Initialize(state);
        TORBHashMD5::Class.UpdateFromStream(state, &file, nullptr);
        EXPECT_EQ(std::get<std::wstring>(TORBHashMD5::Class.Finalize(state)), c.digest);
    }
}

namespace {
// Each subclass overrides one Crypto API parameter so that Initialize must fail.
class TBadProviderHash : public TORBHashMD5 {
public:
    uint32_t GetProviderType() const override { return 0x7FFF; } // no such provider type
};
class TBadAlgorithmHash : public TORBHashMD5 {
public:
    uint32_t GetAlgorithmId() const override { return 0x8000 | 0x7F; } // a hash class with no algorithm
};
} // namespace

// A failed Initialize must raise EOSError with a non-zero code and a message that starts with
// "System Error.  Code: N.", and must leave the state at 0 with nothing to release.
TEST(TORBHashCryptoApiBased, InitializeFailuresRaiseTheOsErrorAndLeaveNoState) {
    const TBadProviderHash badProvider;
    const TBadAlgorithmHash badAlgorithm;
    for (TORBHashClass hash : std::initializer_list<TORBHashClass>{&badProvider, &badAlgorithm}) {
        TORBHashState state = 0;
        try {
            hash->Initialize(state);
            ADD_FAILURE() << "Initialize succeeded";
        } catch (const EOSError &e) {
            EXPECT_NE(e.ErrorCode(), 0u);
            // The expected text prints the code as a signed 32-bit number.
            const std::wstring code = std::to_wstring(static_cast<int32_t>(e.ErrorCode()));
            // rfind at position 0 returns 0 only when the message starts with the prefix.
            EXPECT_EQ(e.Message().rfind(L"System Error.  Code: " + code + L".", 0), 0u) << WideToUtf8(e.Message());
        }
        EXPECT_EQ(state, 0u);
    }
}

// The abstract bases raise EAbstractError for each protocol step they do not implement and leave
// the state at 0.
TEST(TORBHash, AbstractOperationsRaise) {
    TORBHashState state = 0;
    EXPECT_THROW(TORBHash::Class.Initialize(state), EAbstractError);
    EXPECT_THROW(TORBHash::Class.Finalize(state), EAbstractError);
    EXPECT_THROW(TORBHash::Class.Reset(state), EAbstractError);
    EXPECT_THROW(TORBHash::Class.Update(state, "x", 1), EAbstractError);
    EXPECT_THROW(TORBHash32Bit::Class.Update(state, "x", 1), EAbstractError);
    EXPECT_THROW(TORBHash32Bit::Class.Calculate(L"x", nullptr), EAbstractError);
    EXPECT_THROW(TORBHashCryptoApiBased::Class.Initialize(state), EAbstractError);
    EXPECT_EQ(state, 0u);
}

// After Reset, hashing "abc" must give the same value as a fresh Initialize, whatever was hashed
// before. The lookup3 value comes from the UTF-8 bytes hashed with a start of 0.
TEST(TORBHash, ResetDiscardsWhatWasHashed) {
    struct Case {
        TORBHashClass hash;
        TORBHashValue abc;
    };
    const Case cases[] = {
        {&TORBHashCRC32::Class, uint32_t{0x2C17398C}},
        {&TORBHashMD5::Class, std::wstring(L"900150983cd24fb0d6963f7d28e17f72")},
        {&TORBHashBobJenkins::Class, static_cast<int32_t>(BobJenkinsHash("abc", 3, 0))},
    };
    for (const auto &c : cases) {
        TORBHashState state = 0;
        c.hash->Initialize(state);
        c.hash->UpdateString(state, L"something else");
        c.hash->Reset(state);
        c.hash->UpdateString(state, L"abc");
        // ClassName names the failing hash in the message.
        EXPECT_EQ(c.hash->Finalize(state), c.abc) << WideToUtf8(c.hash->ClassName());
    }
}

// ---- Streams ---------------------------------------------------------------------------

TEST(TORBHashUpdateFromStream, FileStreamsAreReadIn256ByteChunksWithProgress) {
    // A 600-byte file is read in chunks of 256, 256 and 88. Each report is bytes read divided by
    // size, times 100: 256 / 600 = 42.67, 512 / 600 = 85.33, then 100.
    TTempFolder folder(L"orb-hashes");
    const std::vector<uint8_t> data = RandomBytes(600, 3);
    TFileStream file(folder.Write(L"600.bin", data), fmOpenRead | fmShareDenyNone);
    const TStreamRun run = HashStream(&file);
    EXPECT_EQ(run.CRC, BitwiseCRC32(data.data(), data.size()));
    EXPECT_EQ(run.Updates, (std::vector<uint32_t>{256, 256, 88}));
    ASSERT_EQ(run.Percents.size(), 3u);
    EXPECT_NEAR(run.Percents[0], 42.67f, 0.01f);
    EXPECT_NEAR(run.Percents[1], 85.33f, 0.01f);
    EXPECT_EQ(run.Percents[2], 100.0f);
}

// Reading starts at the stream's current position and runs to the end, one report per chunk, and
// leaves the position at the file size.
TEST(TORBHashUpdateFromStream, FileStreamsStartAtTheirPosition) {
    TTempFolder folder(L"orb-hashes");
    const std::vector<uint8_t> data = RandomBytes(1000, 4);
    struct Case {
        int64_t position;
        std::vector<uint32_t> updates;
    };
    // At the end one chunk is still read: an Update of no bytes.
    const Case cases[] = {{0, {256, 256, 256, 232}}, {900, {100}}, {1000, {0}}};
    for (const auto &c : cases) {
        TFileStream file(folder.Write(L"1000.bin", data), fmOpenRead | fmShareDenyNone);
        file.SetPosition(c.position);
        const TStreamRun run = HashStream(&file);
        EXPECT_EQ(run.CRC, BitwiseCRC32(data.data() + c.position, data.size() - c.position));
        EXPECT_EQ(run.Updates, c.updates) << c.position;
        EXPECT_EQ(run.Percents.size(), c.updates.size());
        EXPECT_EQ(file.Position(), 1000);
    }
}

// An empty file still gets one zero-byte Update and a single report of 100.
TEST(TORBHashUpdateFromStream, EmptyFileReportsCompleteProgress) {
    TTempFolder folder(L"orb-hashes");
    TFileStream file(folder.Write(L"empty.bin", std::vector<uint8_t>{}), fmOpenRead | fmShareDenyNone);
    const TStreamRun run = HashStream(&file);
    EXPECT_EQ(run.CRC, 0u);
    EXPECT_EQ(run.Updates, (std::vector<uint32_t>{0}));
    EXPECT_EQ(run.Percents, (std::vector<float>{100.0f}));
}

// Memory streams are hashed from the position to the end in one Update, without progress reports
// and without moving the position. A position past the end gives an empty Update, so the expected
// start is clamped with std::min.
TEST(TORBHashUpdateFromStream, MemoryStreamsAreHashedInOneUpdateFromThePosition) {
    const std::vector<uint8_t> data = RandomBytes(1000, 5);
    struct Case {
        int64_t position;
        uint32_t updateSize;
    };
    // A position past the end leaves nothing to hash.
    const Case cases[] = {{0, 1000}, {10, 990}, {1000, 0}, {5000, 0}};
    for (const auto &c : cases) {
        auto stream = New<TMemoryStream>();
        stream->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
        stream->SetPosition(c.position);
        const TStreamRun run = HashStream(stream.get());
        const size_t start = std::min<size_t>(static_cast<size_t>(c.position), data.size());
        EXPECT_EQ(run.CRC, BitwiseCRC32(data.data() + start, data.size() - start));
        EXPECT_EQ(run.Updates, (std::vector<uint32_t>{c.updateSize})) << c.position;
        EXPECT_TRUE(run.Percents.empty());
        EXPECT_EQ(stream->Position(), c.position);
    }
}

// The file is resized after the first 256-byte chunk. Cut to 300 bytes, it reads 44 more and then
// stops on a zero-byte read. Cut to 0, it stops at once. Grown to 5000, it reads until the 600
// bytes seen at the start are covered, 768 in all, and the last report must still not exceed 100.
TEST(TORBHashUpdateFromStream, FileThatChangesSizeWhileReadEnds) {
    TTempFolder folder(L"orb-hashes");
    const std::vector<uint8_t> data = RandomBytes(600, 6);
    struct Case {
        int64_t newSize;
        std::vector<uint32_t> updates;
    };
    // The size is changed after the first chunk: a shrunk file ends at its new end, a grown
    // one once the size seen at the start is reached.
    const Case cases[] = {{300, {256, 44, 0}}, {0, {256, 0}}, {5000, {256, 256, 256}}};
    for (const auto &c : cases) {
        const std::wstring fileName = folder.Write(L"changing.bin", data);
        TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
        try {
            const TStreamRun run = HashStream(&file, [&](size_t report) {
                if (report == 1) ResizeFile(fileName, c.newSize);
                // The limit turns an endless chunk loop into a failure instead of a hang.
                if (report > 100) throw EAbort(); // the chunk loop does not end
            });
            EXPECT_EQ(run.Updates, c.updates) << c.newSize;
            EXPECT_LE(run.Percents.back(), 100.0f);
        } catch (const EAbort &) { ADD_FAILURE() << "no end for the new size " << c.newSize; }
    }
}

// ---- ELF ------------------------------------------------------------------------------

TEST(obElfHash, KnownValues) {
    struct Case {
        std::wstring text;
        bool ignoreCase;
        uint32_t hash;
    };
    const Case cases[] = {
        {L"abc", false, 0x6783},
        {L"abc", true, 0x4563},
        {L"ABC", false, 0x4563},
        {L"", false, 0},
        {L"", true, 0},
        // Symbol names with their hashes from ELF symbol tables.
        {L"printf", false, 0x077905A6},
        {L"exit", false, 0x0006CF04},
        {L"syscall", false, 0x0B09985C},
        // Long enough for the top nibble to fold back in.
        {L"Four score and seven years ago", false, 0x0F2322BF},
        {L"four SCORE and Seven years ago", true, 0x0B038C9F},
        {L"k\u00E4se", true, 0x00057975},           // case folding is not ASCII-only
        {L"\u4E2D\u6587\uFFFF", false, 0x0055856F}, // whole UTF-16 code units, not bytes
    };
    // The text is converted to UTF-8 only for the failure message.
    for (const auto &c : cases) EXPECT_EQ(obElfHash(c.text, c.ignoreCase), c.hash) << WideToUtf8(c.text);
}

TEST(obElfHash, IgnoreCaseEqualsTheUpperCaseTextAtEveryLength) {
    // Texts up to 64 characters are mapped in a fixed buffer, longer ones as a whole.
    for (size_t length : {1, 63, 64, 65, 200}) {
        std::wstring text, upper;
        for (size_t i = 0; i < length; ++i) {
            text += (i % 3 == 0) ? L'\u00E4' : static_cast<wchar_t>(L'a' + i % 26);
            upper += (i % 3 == 0) ? L'\u00C4' : static_cast<wchar_t>(L'A' + i % 26);
        }
        EXPECT_EQ(obElfHash(text, true), obElfHash(upper, false)) << length;
        // Without ignoreCase the two texts must differ, which shows that the folding did the work.
        EXPECT_NE(obElfHash(text, false), obElfHash(upper, false)) << length;
    }
}

TEST(obElfHash, BufferFormHashesOnlyTheGivenLength) {
    // Only the first 3 characters count, so the results equal those for "abc", and length 0 gives
    // 0.
    EXPECT_EQ(obElfHash(L"abcdef", 3, false), 0x6783u);
    EXPECT_EQ(obElfHash(L"abcdef", 3, true), 0x4563u);
    EXPECT_EQ(obElfHash(L"abc", 0, true), 0u);
}
