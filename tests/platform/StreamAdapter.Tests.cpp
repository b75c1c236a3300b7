/*
 * Tests TStreamAdapter, which exposes a TStream through the COM IStream interface: reading,
 * writing, seeking, resizing, copying into another adapter, the refused Clone, and reference
 * counting. With soOwned the adapter frees its stream when the last reference goes; without it, as
 * with the stack-held target, the stream stays with the caller. TWatchedStream records its own
 * destruction so the test can see the moment it happens.
 */
#include "StreamAdapter.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// A memory stream that tells when it is freed.
class TWatchedStream : public TMemoryStream {
public:
    explicit TWatchedStream(bool &freed) : FFreed(freed) {}
    ~TWatchedStream() override { FFreed = true; }

private:
    bool &FFreed;
};
} // namespace

TEST(TStreamAdapter, ReadsWritesSeeksAndFreesAnOwnedStreamWithTheLastReference) {
    bool freed = false;
    auto *memory = new TWatchedStream(freed);
    IStream *stream = new TStreamAdapter(memory, soOwned);
    // A new adapter starts at zero references, so this AddRef brings the count to one, as the
    // final Release down to zero confirms.
    stream->AddRef();

    ULONG done = 0;
    EXPECT_EQ(stream->Write("hello world", 11, &done), S_OK);
    EXPECT_EQ(done, 11u);
    LARGE_INTEGER offset{};
    offset.QuadPart = 6;
    ULARGE_INTEGER position{};
    EXPECT_EQ(stream->Seek(offset, STREAM_SEEK_SET, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 6u);
    char buffer[16] = {};
    // Asking for 16 bytes at position 6 of 11 returns 5 bytes and S_FALSE, the short-read result.
    EXPECT_EQ(stream->Read(buffer, 16, &done), S_FALSE); // fewer bytes than asked: the end
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(std::string(buffer, done), "world");

    ULARGE_INTEGER size{};
    size.QuadPart = 5;
    EXPECT_EQ(stream->SetSize(size), S_OK);
    EXPECT_EQ(memory->Size(), 5);

    // CopyTo into a second adapter over a stream that stays with the caller.
    TMemoryStream target;
    IStream *copy = new TStreamAdapter(&target);
    copy->AddRef();
    offset.QuadPart = 0;
    stream->Seek(offset, STREAM_SEEK_SET, nullptr);
    ULARGE_INTEGER all{}, read{}, written{};
    all.QuadPart = 100;
    EXPECT_EQ(stream->CopyTo(copy, all, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 5u);
    EXPECT_EQ(written.QuadPart, 5u);
    EXPECT_EQ(MemoryContent(target), std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o'}));
    // Releasing the only reference to the non-owning adapter leaves target alive on the stack.
    EXPECT_EQ(copy->Release(), 0u);

    IStream *clone = reinterpret_cast<IStream *>(1);
    // Clone fails and writes null over the sentinel value 1, which shows the out pointer was set.
    EXPECT_TRUE(FAILED(stream->Clone(&clone)));
    EXPECT_EQ(clone, nullptr);

    IUnknown *unknown = nullptr;
    EXPECT_EQ(stream->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&unknown)), S_OK);
    // QueryInterface added a reference, so releasing it goes back to 1 without freeing the stream.
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_FALSE(freed);
    EXPECT_EQ(stream->Release(), 0u);
    EXPECT_TRUE(freed);
}
