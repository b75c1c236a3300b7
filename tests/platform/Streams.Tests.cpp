/*
 * Tests the stream classes: TStream behaviour as seen through TMemoryStream, then file, handle and
 * resource streams. Fill writes bytes and rewinds so each case reads from the start. MessageOf
 * runs an action and returns the Message of the Exception it raises, or a marker text when nothing
 * is raised, which lets the tests compare exact error text. Read and Write return counts and stop
 * at the bounds, while ReadBuffer and WriteBuffer raise a stream error when fewer bytes move than
 * asked. The file tests work inside a TTempFolder.
 */
#include "Streams.h"

#include "Handles.h"

#include "TestSupport.h"
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
using TBytes = std::vector<uint8_t>;

// The rewind is needed because WriteBuffer leaves the position at the end, and callers read from
// the start.
void Fill(TMemoryStream &stream, const TBytes &bytes) {
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
}

// Catches only Exception and its subclasses; anything else escapes the test.
std::wstring MessageOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const Exception &e) { return e.Message(); }
    return L"(nothing raised)";
}
} // namespace

// ---- TStream through TMemoryStream ----

TEST(MemoryStream, SeekOriginsMoveFromTheirBase) {
    struct Case {
        int64_t start;
        int64_t offset;
        TSeekOrigin origin;
        int64_t expected;
    };
    // With ten bytes and the position at 5: soCurrent -2 gives 3, soEnd -4 gives 10 - 4 = 6, and
    // soEnd 6 gives 16, past the end.
    const Case cases[] = {
        {5, 3, soBeginning, 3}, {5, 3, soCurrent, 8}, {5, -2, soCurrent, 3}, {5, -4, soEnd, 6},
        {5, 0, soEnd, 10},      {5, 6, soEnd, 16}, // memory streams may be positioned past the end
    };
    for (const auto &c : cases) {
        TMemoryStream stream;
        Fill(stream, test_files::Pattern(10));
        stream.SetPosition(c.start);
        EXPECT_EQ(stream.Seek(c.offset, c.origin), c.expected);
        EXPECT_EQ(stream.Position(), c.expected);
    }
}

TEST(MemoryStream, ReadStopsAtTheEnd) {
    TMemoryStream stream;
    Fill(stream, test_files::Pattern(10));
    uint8_t buffer[16] = {};
    stream.SetPosition(6);
    // From position 6 of 10 only 4 bytes remain, so a read of 16 returns 4.
    EXPECT_EQ(stream.Read(buffer, 16), 4);
    EXPECT_EQ(TBytes(buffer, buffer + 4), TBytes({45, 52, 59, 66}));
    EXPECT_EQ(stream.Read(buffer, 16), 0);
    stream.SetPosition(50);
    // A position past the end, or a negative one, reads and writes nothing, without raising.
    EXPECT_EQ(stream.Read(buffer, 1), 0);
    stream.SetPosition(-3);
    EXPECT_EQ(stream.Read(buffer, 1), 0);
    EXPECT_EQ(stream.Write(buffer, 1), 0);
}

TEST(MemoryStream, WritingPastTheEndZeroFillsTheGap) {
    TMemoryStream stream;
    Fill(stream, {1, 2, 3});
    stream.SetPosition(6);
    const uint8_t tail[] = {9, 9};
    stream.WriteBuffer(tail, 2);
    // Writing at 6 in a 3-byte stream zero-fills bytes 3 to 5 before the two new bytes, giving a
    // size of 8.
    EXPECT_EQ(MemoryContent(stream), TBytes({1, 2, 3, 0, 0, 0, 9, 9}));
    EXPECT_EQ(stream.Position(), 8);
}

TEST(MemoryStream, ManySmallWritesKeepEveryByte) {
    TMemoryStream stream;
    const TBytes expected = test_files::Pattern(100000);
    // Writes go in steps of seven bytes, the last taking the remaining 100000 mod 7 = 5, so the
    // buffer has to grow across many writes.
    for (size_t i = 0; i < expected.size(); i += 7)
        stream.WriteBuffer(expected.data() + i, static_cast<int64_t>(std::min<size_t>(7, expected.size() - i)));
    EXPECT_EQ(MemoryContent(stream), expected);
    // After growth the capacity may exceed the size, but it is never below it.
    EXPECT_GE(stream.Capacity(), stream.Size());
}

TEST(MemoryStream, SetSizeZeroFillsAndClampsThePosition) {
    TMemoryStream stream;
    Fill(stream, {1, 2, 3, 4});
    stream.SetPosition(4);
    // Shrinking below the position pulls the position back to the new end.
    stream.SetSize(2);
    EXPECT_EQ(stream.Position(), 2);
    stream.SetPosition(1);
    // Growing keeps the position and zero-fills the new bytes, so the content becomes 1, 2, 0, 0,
    // 0.
    stream.SetSize(5);
    EXPECT_EQ(stream.Position(), 1);
    EXPECT_EQ(MemoryContent(stream), TBytes({1, 2, 0, 0, 0}));
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
}

TEST(MemoryStream, ReadBufferRaisesWhenTheStreamEndsEarly) {
    TMemoryStream stream;
    Fill(stream, test_files::Pattern(5));
    uint8_t buffer[8];
    // Asking for 6 bytes when 5 exist raises EReadError with the plain message.
    EXPECT_EQ(MessageOf([&] { stream.ReadBuffer(buffer, 6); }), L"Stream read error");
    EXPECT_THROW(stream.ReadBuffer(buffer, 6), EReadError);
    stream.SetPosition(0);
    stream.ReadBuffer(buffer, 5);
    stream.ReadBuffer(buffer, 0); // nothing asked, nothing raised
}

TEST(MemoryStream, CopyFromTakesTheWholeSourceForZero) {
    TMemoryStream source;
    Fill(source, test_files::Pattern(200000));
    source.SetPosition(1234);
    TMemoryStream whole;
    // A count of 0 rewinds the source and copies all of it, whatever its position (1234 here), and
    // returns the full size.
    EXPECT_EQ(whole.CopyFrom(&source, 0), 200000);
    EXPECT_EQ(MemoryContent(whole), MemoryContent(source));

    source.SetPosition(10);
    TMemoryStream part;
    EXPECT_EQ(part.CopyFrom(&source, 5), 5);
    const TBytes all = MemoryContent(source);
    EXPECT_EQ(MemoryContent(part), TBytes(all.begin() + 10, all.begin() + 15));
    // A nonzero count copies from the current position and advances it by the count, from 10 to
    // 15.
    EXPECT_EQ(source.Position(), 15);

    source.SetPosition(199990);
    // Only 10 bytes remain after 199990, so asking for 11 raises.
    EXPECT_THROW(part.CopyFrom(&source, 11), EReadError);
}

// ---- Files ----

TEST(FileStream, WritesAndReadsBackAFile) {
    TTempFolder folder(L"streams");
    const std::wstring name = folder.File(L"data.bin");
    const TBytes bytes = test_files::Pattern(70000);
    {
        // The block closes the file, so the later reads see every byte written.
        TFileStream file(name, fmCreate);
        file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(file.Size(), 70000);
        EXPECT_EQ(file.FileName(), name);
    }
    TMemoryStream loaded;
    loaded.LoadFromFile(name);
    EXPECT_EQ(MemoryContent(loaded), bytes);
    // LoadFromFile leaves the position at 0.
    EXPECT_EQ(loaded.Position(), 0);

    TFileStream file(name, fmOpenRead | fmShareDenyWrite);
    uint8_t buffer[4];
    file.SetPosition(69998);
    // Two bytes remain after 69998, so Read returns 2, while ReadBuffer raises for even one byte
    // at the end.
    EXPECT_EQ(file.Read(buffer, 4), 2);
    EXPECT_THROW(file.ReadBuffer(buffer, 1), EReadError);
}

TEST(FileStream, FailuresNameTheFullPathAndTheSystemReason) {
    TTempFolder folder(L"streams");
    const std::wstring missing = folder.File(L"missing.bin");
    const std::wstring openMessage = MessageOf([&] { TFileStream file(missing, fmOpenRead); });
    EXPECT_EQ(openMessage.rfind(L"Cannot open file \"" + missing + L"\". ", 0), 0u) << WideToUtf8(openMessage);
    // 21 is the fixed text around the path, the 18 characters of "Cannot open file" plus its quote
    // and the 3 of the closing quote, period and space; anything longer carries the system's
    // reason.
    EXPECT_GT(openMessage.size(), missing.size() + 21); // the system's text follows
    EXPECT_THROW(TFileStream(missing, fmOpenRead), EFOpenError);

    const std::wstring badFolder = folder.File(L"no-such-folder\\new.bin");
    const std::wstring createMessage = MessageOf([&] { TFileStream file(badFolder, fmCreate); });
    EXPECT_EQ(createMessage.rfind(L"Cannot create file \"" + badFolder + L"\". ", 0), 0u) << WideToUtf8(createMessage);
    EXPECT_THROW(TFileStream(badFolder, fmCreate), EFCreateError);
}

TEST(FileStream, ShareModesDecideWhetherASecondOpenSucceeds) {
    struct Case {
        uint16_t first;
        uint16_t second;
        bool opens;
    };
    // The second open always shares everything, so the first open's share mode alone decides:
    // plain fmCreate refuses a later reader, while fmCreate with fmShareDenyWrite allows one.
    const Case cases[] = {
        {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, false},
        {fmOpenRead | fmShareDenyRead, fmOpenRead | fmShareDenyNone, false},
        {fmOpenRead | fmShareDenyRead, fmOpenWrite | fmShareDenyNone, true},
        {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
        {fmCreate, fmOpenRead | fmShareDenyNone, false},
        {fmCreate | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true},
    };
    TTempFolder folder(L"streams");
    const std::wstring name = folder.File(L"shared.bin");
    // The temporary closes the file at the end of the statement, so each case starts with no
    // handle open.
    TFileStream(name, fmCreate).WriteBuffer("abc", 3);
    for (const auto &c : cases) {
        // first stays open for the whole iteration, while second is closed as soon as it is made.
        TFileStream first(name, c.first);
        bool opened = true;
        try {
            TFileStream second(name, c.second);
        } catch (const EFOpenError &) { opened = false; }
        EXPECT_EQ(opened, c.opens) << std::hex << c.first << " then " << c.second;
    }
}

// A failed write says why when the system said why (here: a handle without write access; a
// full disk likewise); a stream that fails on its own has no reason to give, whatever error
// the thread was left with before.
TEST(FileStream, WritingToAReadOnlyHandleRaisesTheWriteError) {
    TTempFolder folder(L"streams");
    const std::wstring name = folder.File(L"ro.bin");
    TFileStream(name, fmCreate).WriteBuffer("abc", 3);
    TFileStream file(name, fmOpenRead);
    // The system's access-denied text is appended after "Stream write error. " and followed by a
    // period.
    EXPECT_EQ(MessageOf([&] { file.WriteBuffer("x", 1); }),
              L"Stream write error. " + SysErrorMessage(ERROR_ACCESS_DENIED) + L".");

    class TRefusingStream : public TStream {
    public:
        int32_t Read(void *, int32_t) override { return 0; }
        int32_t Write(const void *, int32_t) override { return 0; }
        int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
    } refusing;
    SetLastError(ERROR_DISK_FULL);
    // The ERROR_DISK_FULL the thread was left with must not appear when a stream comes up short
    // without a system error.
    EXPECT_EQ(MessageOf([&] { refusing.WriteBuffer("x", 1); }), L"Stream write error");
}

TEST(HandleStream, SetSizeTruncatesExtendsAndKeepsThePosition) {
    TTempFolder folder(L"streams");
    TFileStream file(folder.File(L"size.bin"), fmCreate);
    const TBytes bytes = test_files::Pattern(100);
    file.WriteBuffer(bytes.data(), 100);
    file.SetPosition(40);
    // Truncating to 30 moves the position from 40 back to 30.
    file.SetSize(30);
    EXPECT_EQ(file.Size(), 30);
    EXPECT_EQ(file.Position(), 30);
    file.SetPosition(10);
    // Extending keeps position 10; only the first 30 bytes are compared below, because the bytes
    // added by extending are not checked.
    file.SetSize(50);
    EXPECT_EQ(file.Size(), 50);
    EXPECT_EQ(file.Position(), 10);
    TBytes back(50);
    file.SetPosition(0);
    file.ReadBuffer(back.data(), 50);
    EXPECT_EQ(TBytes(back.begin(), back.begin() + 30), TBytes(bytes.begin(), bytes.begin() + 30));
}

TEST(HandleStream, LeavesTheHandleOpen) {
    TTempFolder folder(L"streams");
    // TFileHandle owns the handle, not the stream.
    const TFileHandle handle(CreateFileW(folder.File(L"h.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(handle);
    {
        THandleStream stream(handle.Get());
        stream.WriteBuffer("hello", 5);
        EXPECT_EQ(stream.Size(), 5);
    }
    EXPECT_EQ(GetFileSize(handle.Get(), nullptr), 5u); // still usable after the stream is gone
}

// ---- Resources ----

// kernel32 carries a version resource: a VS_VERSIONINFO block whose first word is its own
// length and whose key at offset 6 is "VS_VERSION_INFO".
TEST(ResourceStream, ViewsTheModulesOwnMemory) {
    HMODULE module = GetModuleHandleW(L"kernel32.dll");
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
    ASSERT_NE(info, nullptr);
    // Type 16 is the standard version resource type; the stream points straight at the loaded
    // resource memory.
    TResourceStream stream(module, 1, MAKEINTRESOURCEW(16));
    EXPECT_EQ(stream.Memory(), LockResource(LoadResource(module, info)));
    EXPECT_EQ(stream.Size(), SizeofResource(module, info));
    uint16_t header[3];
    stream.ReadBuffer(header, sizeof(header));
    EXPECT_LE(header[0], stream.Size());
    // The block's own length may fall up to 3 bytes short of the resource size.
    EXPECT_GE(header[0], stream.Size() - 3);
    wchar_t key[16];
    stream.ReadBuffer(key, sizeof(key));
    // The six header bytes put the key at offset 6; 16 wide characters hold the 15-character key
    // and its terminator.
    EXPECT_EQ(std::wstring(key), L"VS_VERSION_INFO");
    // A resource stream is read-only, so writing and resizing raise EStreamError.
    EXPECT_THROW(stream.WriteBuffer("x", 1), EStreamError);
    EXPECT_THROW(stream.SetSize(0), EStreamError);
}

TEST(ResourceStream, MissingResourcesRaiseWithTheirName) {
    HMODULE module = GetModuleHandleW(L"kernel32.dll");
    EXPECT_EQ(MessageOf([&] { TResourceStream s(module, L"NOSUCHSKIN", MAKEINTRESOURCEW(10)); }),
              L"Resource NOSUCHSKIN not found");
    // An integer id appears in the message as its decimal value, and a name appears as given.
    EXPECT_EQ(MessageOf([&] { TResourceStream s(module, 4242, MAKEINTRESOURCEW(10)); }), L"Resource 4242 not found");
    EXPECT_THROW(TResourceStream(module, L"NOSUCHSKIN", MAKEINTRESOURCEW(10)), EResNotFound);
}
