/*
 * Tests for the clipboard helpers: the registered config format, its FORMATETC, copying bytes,
 * streams and INI documents into movable global blocks, reading blocks back through a stream that
 * keeps them locked while it lives, and a full trip through the system clipboard. BlockBytes and
 * StreamBytes turn blocks and streams into byte vectors to compare. TBlock frees each block a test
 * keeps. TLockGuard swaps RefuseLock in through obSetGlobalLockFunc so lock failures can be
 * forced, and it puts the previous function back when its scope ends.
 */
#include "ORB.Utils.Clipboard.h"

#include "base/HiddenWindow.h"

#include "Exceptions.h"
#include "ORB.FileFormats.INI.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using TBytes = std::vector<uint8_t>;

// The bytes of a global block, read straight through the platform.
TBytes BlockBytes(HGLOBAL block) {
    // A lock that gives null makes the result empty, so a block that cannot be locked reads as no
    // bytes.
    const auto *memory = static_cast<const uint8_t *>(GlobalLock(block));
    if (!memory) return {};
    // All GlobalSize bytes are copied while the block is locked, and the block is unlocked before
    // returning.
    TBytes bytes(memory, memory + GlobalSize(block));
    GlobalUnlock(block);
    return bytes;
}

// Frees a block the test made, whatever happens in between.
struct TBlock {
    // May be null; the destructor then frees nothing.
    HGLOBAL Handle;
    ~TBlock() {
        if (Handle) GlobalFree(Handle);
    }
};

// Mixes non-ASCII text, a character outside the Basic Multilingual Plane (a UTF-16 surrogate
// pair), a rectangle and a non-Latin section name, so every round trip must keep the full UTF-16
// text.
TOwned<TORBIniFile> SampleConfig() {
    auto ini = TORBIniFile::CreateInMemory();
    ini->WriteString(L"Player", L"Volume", L"80");
    ini->WriteString(L"Player", L"Skin", L"Grüße € 😀");
    ini->WriteRect(L"Window", L"WindowRect", RECT{10, 20, 810, 620});
    ini->WriteString(L"Пути", L"Music", L"C:\\Музыка\\");
    return ini;
}

// Copies the stream's whole memory from offset 0, whatever its Position.
TBytes StreamBytes(TCustomMemoryStream *stream) {
    const auto *memory = static_cast<const uint8_t *>(stream->Memory());
    return TBytes(memory, memory + stream->Size());
}

// ---- Format ----------------------------------------------------------------------------

TEST(ConfigClipboardFormat, IsRegisteredOnceUnderItsName) {
    const CLIPFORMAT format = obConfigClipboardFormat();
    ASSERT_GE(format, 0xC000); // the range of registered formats
    // A second call must return the same format, so registration happens once per name.
    EXPECT_EQ(obConfigClipboardFormat(), format);
    wchar_t name[64] = {};
    // Reading the name back proves the format number belongs to that string.
    ASSERT_GT(GetClipboardFormatNameW(format, name, 64), 0);
    EXPECT_STREQ(name, L"text/qiro-config");
}

TEST(MakeFormatEtc, DescribesAGlobalBlockOfTheFormat) {
    const FORMATETC f = obMakeFormatEtc(obConfigClipboardFormat());
    EXPECT_EQ(f.cfFormat, obConfigClipboardFormat());
    EXPECT_EQ(f.ptd, nullptr);
    // 1 is DVASPECT_CONTENT.
    EXPECT_EQ(f.dwAspect, 1u);
    // -1 asks for all of the data rather than one piece of it.
    EXPECT_EQ(f.lindex, -1);
    // 1 is TYMED_HGLOBAL, a global memory block.
    EXPECT_EQ(f.tymed, 1u);
    EXPECT_EQ(obMakeFormatEtc(CF_UNICODETEXT).cfFormat, CF_UNICODETEXT);
}

// ---- Blocks ----------------------------------------------------------------------------

TEST(GlobalMemory, AllocCopiesExactlyTheBytesIntoAMovableBlock) {
    const TBytes data = {0, 1, 2, 0xFE, 0xFF, 'a', 'b'};
    // Alloc hands a new block to the caller; TBlock frees it at the end of the test.
    TBlock block{TORBGlobalMemory::Alloc(data.data(), data.size())};
    ASSERT_NE(block.Handle, nullptr);
    EXPECT_EQ(GlobalSize(block.Handle), data.size());
    EXPECT_EQ(BlockBytes(block.Handle), data);
    // A movable block's handle is no pointer to its memory; a fixed block's is.
    void *memory = GlobalLock(block.Handle);
    EXPECT_NE(memory, static_cast<void *>(block.Handle));
    GlobalUnlock(block.Handle);
    // Alloc must unlock after copying, or the movable block would stay pinned with a lock count
    // above zero.
    EXPECT_EQ(GlobalFlags(block.Handle) & GMEM_LOCKCOUNT, 0u); // left unlocked
}

TEST(GlobalMemory, NothingToCopyGivesNoBlock) {
    const uint8_t byte = 7;
    // Zero length, null data, a null or empty stream and a null config each give no block rather
    // than an empty one.
    EXPECT_EQ(TORBGlobalMemory::Alloc(&byte, 0), nullptr);
    EXPECT_EQ(TORBGlobalMemory::Alloc(nullptr, 4), nullptr);
    EXPECT_EQ(TORBGlobalMemory::AllocFromStream(nullptr), nullptr);
    auto empty = New<TMemoryStream>();
    EXPECT_EQ(TORBGlobalMemory::AllocFromStream(empty.get()), nullptr);
    EXPECT_EQ(TORBGlobalMemory::AllocFromConfig(nullptr), nullptr);
}

// Records the handle RefuseLock was given, so the test can check afterwards that Alloc freed it.
HGLOBAL gRefusedBlock = nullptr;

// Matches TORBGlobalLockFunc and fails the way the real lock does: it sets a last error and
// returns null.
LPVOID WINAPI RefuseLock(HGLOBAL block) {
    gRefusedBlock = block;
    SetLastError(ERROR_NOT_LOCKED);
    return nullptr;
}

// Restores the platform's lock when a test that replaced it ends.
struct TLockGuard {
    TORBGlobalLockFunc Previous;
    // obSetGlobalLockFunc returns the function it replaced, which the destructor reinstalls, so a
    // failing assertion cannot leave RefuseLock active for later tests.
    explicit TLockGuard(TORBGlobalLockFunc func) : Previous(obSetGlobalLockFunc(func)) {}
    ~TLockGuard() { obSetGlobalLockFunc(Previous); }
};

TEST(GlobalMemory, ABlockThatCannotBeLockedIsFreedAndReportedAsFailure) {
    const TBytes data = {1, 2, 3};
    gRefusedBlock = nullptr;
    {
        TLockGuard guard(&RefuseLock);
        EXPECT_EQ(TORBGlobalMemory::Alloc(data.data(), data.size()), nullptr);
    }
    // The scope above has already restored the real lock before the freed handle is inspected.
    ASSERT_NE(gRefusedBlock, nullptr);
    EXPECT_EQ(GlobalFlags(gRefusedBlock), static_cast<UINT>(GMEM_INVALID_HANDLE)); // freed, not leaked
}

TEST(GlobalMemory, AllocFromStreamCopiesTheWholeMemoryWhateverThePosition) {
    auto stream = New<TMemoryStream>();
    const TBytes data = {10, 20, 30, 40, 50};
    stream->WriteBuffer(data.data(), data.size());
    // With the position at 3, AllocFromStream must still copy all 5 bytes from offset 0.
    stream->SetPosition(3);
    TBlock block{TORBGlobalMemory::AllocFromStream(stream.get())};
    EXPECT_EQ(BlockBytes(block.Handle), data);
}

TEST(GlobalMemory, AllocFromConfigHoldsTheDocumentAsUtf16WithByteOrderMark) {
    auto ini = SampleConfig();
    auto saved = New<TMemoryStream>();
    // Saving the same config to a memory stream gives the exact bytes the block is expected to
    // hold.
    ini->SaveToStream(saved.get());
    TBlock block{TORBGlobalMemory::AllocFromConfig(ini.get())};
    const TBytes bytes = BlockBytes(block.Handle);
    ASSERT_GE(bytes.size(), 2u);
    // FF FE is the UTF-16 little-endian byte order mark.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_EQ(bytes, StreamBytes(saved.get()));
    // Skips the two mark bytes and halves the rest into wchar_t units; for example, 2 + 40 bytes
    // give 20 characters.
    const std::wstring text(reinterpret_cast<const wchar_t *>(bytes.data() + 2), (bytes.size() - 2) / 2);
    EXPECT_NE(text.find(L"Skin=Grüße € 😀"), std::wstring::npos);
}

// ---- Streams over blocks ---------------------------------------------------------------

TEST(GlobalMemoryStream, ConfigRoundTripGivesAnEqualDocument) {
    auto ini = SampleConfig();
    TBlock block{TORBGlobalMemory::AllocFromConfig(ini.get())};
    ASSERT_NE(block.Handle, nullptr);
    auto received = TORBIniFile::CreateInMemory();
    {
        // The stream lives only in this scope, so the block is unlocked again before TBlock frees
        // it.
        auto stream = New<TORBGlobalMemoryStream>(block.Handle);
        received->LoadFromStream(stream.get());
    }
    EXPECT_TRUE(received->Equals(ini.get()));
    EXPECT_EQ(received->ReadString(L"Пути", L"Music", L""), L"C:\\Музыка\\");
    EXPECT_EQ(received->ReadRect(L"Window", L"WindowRect").right, 810);
}

TEST(GlobalMemoryStream, PresentsTheLockedBlockFromPositionZero) {
    const TBytes data = {5, 6, 7, 8};
    TBlock block{TORBGlobalMemory::Alloc(data.data(), data.size())};
    {
        auto stream = New<TORBGlobalMemoryStream>(block.Handle);
        EXPECT_EQ(stream->Handle(), block.Handle);
        EXPECT_EQ(stream->Size(), 4);
        EXPECT_EQ(stream->Position(), 0);
        // The stream takes exactly one lock in its constructor and releases it when destroyed.
        EXPECT_EQ(GlobalFlags(block.Handle) & GMEM_LOCKCOUNT, 1u); // locked while the stream lives
        uint8_t read[4] = {};
        stream->ReadBuffer(read, 4);
        EXPECT_EQ(TBytes(read, read + 4), data);
        EXPECT_EQ(stream->Write(read, 1), 0); // the block is read, never changed
    }
    EXPECT_EQ(GlobalFlags(block.Handle) & GMEM_LOCKCOUNT, 0u);
    EXPECT_NE(GlobalFlags(block.Handle), static_cast<UINT>(GMEM_INVALID_HANDLE)); // the caller still owns it
}

TEST(GlobalMemoryStream, NoBlockOrAnEmptyBlockGivesAnEmptyStream) {
    // A null handle gives an empty stream with null memory rather than an error.
    auto none = New<TORBGlobalMemoryStream>(nullptr);
    EXPECT_EQ(none->Size(), 0);
    EXPECT_EQ(none->Memory(), nullptr);

    // A zero-size movable block is a live handle; unlike the failures below, it reads as an empty
    // stream.
    TBlock empty{GlobalAlloc(GMEM_MOVEABLE, 0)};
    ASSERT_NE(empty.Handle, nullptr);
    auto stream = New<TORBGlobalMemoryStream>(empty.Handle);
    EXPECT_EQ(stream->Size(), 0);
    uint8_t byte = 0;
    EXPECT_EQ(stream->Read(&byte, 1), 0);
}

TEST(GlobalMemoryStream, ABlockThatCannotBeLockedRaises) {
    // A freed block: its data is gone, which must not read as an empty document.
    HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 16);
    ASSERT_NE(freed, nullptr);
    GlobalFree(freed);
    // The constructor itself throws, so the stream object is never made.
    EXPECT_THROW(New<TORBGlobalMemoryStream>(freed), EOSError);

    // A live block whose lock fails.
    const TBytes data = {1, 2, 3};
    TBlock block{TORBGlobalMemory::Alloc(data.data(), data.size())};
    // Declared after block, so the guard is destroyed first and the real lock is back before the
    // block is freed.
    TLockGuard guard(&RefuseLock);
    EXPECT_THROW(New<TORBGlobalMemoryStream>(block.Handle), EOSError);
}

// ---- The clipboard and OLE -------------------------------------------------------------

TEST(ClipboardModule, OleIsInitialisedForTheMainThread) {
    // Initialising again only counts up (S_FALSE) when start-up already did it.
    const HRESULT hr = OleInitialize(nullptr);
    // S_FALSE shows that start-up already initialised OLE on this thread; the extra count is
    // undone only when this call succeeded.
    EXPECT_EQ(hr, S_FALSE);
    if (SUCCEEDED(hr)) OleUninitialize();
}

TEST(ClipboardModule, ConfigTravelsThroughTheClipboard) {
    // The hidden window gives the clipboard an owner to open it with.
    const THiddenWindow window(0, 0, 10, 10);
    HWND owner = window.Handle();
    ASSERT_NE(owner, nullptr);
    auto ini = SampleConfig();
    ASSERT_TRUE(OpenClipboard(owner));
    // Emptying after opening clears earlier data and makes this window the clipboard owner, which
    // SetClipboardData needs.
    EmptyClipboard();
    HGLOBAL block = TORBGlobalMemory::AllocFromConfig(ini.get());
    ASSERT_NE(block, nullptr);
    const bool stored = SetClipboardData(obConfigClipboardFormat(), block) != nullptr; // the clipboard owns it now
    // When SetClipboardData fails, the block still belongs to the test and must be freed here.
    if (!stored) GlobalFree(block);
    // Closing before the assertion keeps a failure from leaving the clipboard open for other
    // programs.
    CloseClipboard();
    ASSERT_TRUE(stored);

    ASSERT_TRUE(OpenClipboard(owner));
    auto received = TORBIniFile::CreateInMemory();
    // The handle stays the clipboard's; the stream only locks it and never frees it.
    HANDLE data = GetClipboardData(obConfigClipboardFormat());
    if (data) {
        auto stream = New<TORBGlobalMemoryStream>(static_cast<HGLOBAL>(data));
        received->LoadFromStream(stream.get());
    }
    // Emptying before closing keeps the test data off the clipboard; the assertions come after
    // closing for the same reason.
    EmptyClipboard();
    CloseClipboard();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(received->Equals(ini.get()));
}

} // namespace
