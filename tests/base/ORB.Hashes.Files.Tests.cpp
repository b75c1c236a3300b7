/*
 * Tests MD5 hashing of whole files through UpdateFromFile. It checks digests for several file
 * contents, and checks that the progress callback gets a null sender, never goes down and ends at
 * 100. It also checks the EFOpenError raised for missing or exclusively locked files, that a
 * writer sharing the file does not block the hash, that the file is closed afterwards, and that a
 * file cut short during hashing still finishes. MD5OfFile runs the full Initialize, update and
 * Finalize sequence that every test relies on, and releases the state if the update throws.
 */
#include "ORB.Hashes.h"

#include "Finally.h"
#include "ORB.Utils.FileSystem.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace test_files;

namespace {
// progress defaults to an empty callback, so callers that only want the digest can leave it out.
std::wstring MD5OfFile(const std::wstring &fileName, const TORBHashProgressEvent &progress = {}) {
    TORBHashState state = 0;
    TORBHashMD5::Class.Initialize(state);
    // The second lambda is the rollback. If UpdateFromFile throws, Finalize releases the state
    // before the exception leaves; on success the Finalize below produces the digest.
    obWithRollback([&] { TORBHashMD5::Class.UpdateFromFile(state, fileName, progress); },
                   [&] { TORBHashMD5::Class.Finalize(state); }); // releases the state
    // The MD5 value is the lower-case hex string alternative of the returned variant.
    return std::get<std::wstring>(TORBHashMD5::Class.Finalize(state));
}
} // namespace

// The expected digests were computed with md5sum over the same bytes.
TEST(HashFiles, MD5OfFilesAgreesWithMd5sum) {
    struct Case {
        const char *what;
        std::vector<uint8_t> content;
        std::wstring digest;
    };
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    const Case cases[] = {
        {"empty file", {}, L"d41d8cd98f00b204e9800998ecf8427e"},
        {"one line", std::vector<uint8_t>(fox.begin(), fox.end()), L"9e107d9d372bb6826bd81d3542a419d6"},
        // bytes (i * 7 + 3) mod 256 for i = 0 .. 99999: not a whole number of read chunks
        {"pattern", Pattern(100000), L"59f08777fcd1aa2b8e0c8f892cfaae09"},
        {"a million a", std::vector<uint8_t>(1000000, 'a'), L"7707d6ae4e027c70eea2a935c2296f21"},
    };
    TTempFolder folder;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row rewrites the same file name in the one temporary folder.
        const std::wstring name = folder / L"hashed.bin";
        ASSERT_TRUE(WriteBytes(name, c.content));
        // Starting at -1 lets the first report pass the not-going-down check. Requiring 100 at the
        // end means even the empty file must report once.
        float lastPercent = -1;
        EXPECT_EQ(MD5OfFile(name,
                            [&](TObject *sender, float percent) {
                                EXPECT_EQ(sender, nullptr);
                                EXPECT_GE(percent, lastPercent);
                                lastPercent = percent;
                            }),
                  c.digest);
        EXPECT_FLOAT_EQ(lastPercent, 100.0f);
    }
}

// A missing file raises EFOpenError whose message quotes the path and appends the system text for
// ERROR_FILE_NOT_FOUND.
TEST(HashFiles, MissingAndLockedFilesRaiseTheFileStreamError) {
    TTempFolder folder;
    const std::wstring missing = folder / L"missing.bin";
    try {
        MD5OfFile(missing);
        ADD_FAILURE() << "nothing raised";
    } catch (const EFOpenError &e) {
        EXPECT_EQ(e.Message(), L"Cannot open file \"" + missing + L"\". " + SysErrorMessage(ERROR_FILE_NOT_FOUND));
    }

    const std::wstring name = folder / L"file.bin";
    ASSERT_TRUE(WriteText(name, "The quick brown fox jumps over the lazy dog"));
    {
        // Share mode 0 refuses every other open, so the hash's own open must fail with EFOpenError
        // while this handle lives.
        TFileHandle exclusive(CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(exclusive.Get(), INVALID_HANDLE_VALUE);
        EXPECT_THROW(MD5OfFile(name), EFOpenError);
    }
    // A writer that shares the file does not keep the hash out, and the file is closed after it.
    TFileHandle writer(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(writer.Get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(MD5OfFile(name), L"9e107d9d372bb6826bd81d3542a419d6");
    writer.Reset();
    // An exclusive open succeeds only when no other handle is open, so it shows the hash closed
    // its file.
    TFileHandle afterwards(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_NE(afterwards.Get(), INVALID_HANDLE_VALUE);
}

// The file is cut short by someone else after the first chunk: hashing ends with what
// was there to read.
TEST(HashFiles, AFileThatShrinksWhileItIsHashedEnds) {
    // On the first progress report, a second handle truncates the 1000-byte file to 300 bytes
    // while the hash is still reading.
    TTempFolder folder;
    const std::wstring name = folder / L"shrinking.bin";
    ASSERT_TRUE(WriteBytes(name, Pattern(1000)));
    int calls = 0;
    const std::wstring digest = MD5OfFile(name, [&](TObject *, float) {
        // Only the first report truncates; later reports leave the file alone.
        if (++calls > 1) return;
        TFileHandle other(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(other.Get(), INVALID_HANDLE_VALUE);
        LARGE_INTEGER size;
        size.QuadPart = 300;
        SetFilePointerEx(other.Get(), size, nullptr, FILE_BEGIN);
        ASSERT_TRUE(SetEndOfFile(other.Get()));
    });
    EXPECT_EQ(digest, L"3ea74b65673e1390b90da3e462c02f9f"); // md5sum of the first 300 pattern bytes
    // With 300 bytes left, reading must stop after a few chunks instead of looping on reads that
    // return nothing.
    EXPECT_LE(calls, 3);
}
