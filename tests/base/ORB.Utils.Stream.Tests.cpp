/*
 * Exercises the stream helpers: counted UTF-16 and ANSI strings, little-endian words, preambles
 * with encoded text, chunk headers whose size is filled in after the data, and three stream
 * decorators: a forwarding wrapper, a buffered stream and a read-only window. Many tests build
 * their input with MemoryStreamOf and compare the written bytes through MemoryContent, so each
 * assertion fixes an exact byte layout. Failures are checked either by message text through
 * MessageOf or by exception type. The buffered stream is compared with a plain memory stream under
 * random operations. The sub-stream is read from four threads at once.
 */
#include "ORB.Utils.Stream.h"

#include "TestSupport.h"
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

namespace {
using TBytes = std::vector<uint8_t>;

// Runs the action and returns the message of the Exception it raises, or a marker text when it
// returns normally, so both outcomes compare as one wide string; exceptions not derived from
// Exception propagate and fail the test.
std::wstring MessageOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const Exception &e) { return e.Message(); }
    return L"(nothing raised)";
}

// A memory stream that reports its destruction.
class TProbeStream : public TMemoryStream {
public:
    // Keeps a reference to the caller's flag, so the flag must outlive the stream; the destructor
    // sets it, which lets a test see whether an owning decorator deleted the stream.
    explicit TProbeStream(bool &destroyed) : FDestroyed(destroyed) {}
    ~TProbeStream() override { FDestroyed = true; }

private:
    bool &FDestroyed;
};
} // namespace

// ---- Counted strings and values ----

TEST(StreamStrings, CountedStringsMatchTheirLayout) {
    struct Case {
        std::wstring text;
        TBytes bytes;
    };
    // Each case pairs text with its bytes: a 16-bit little-endian count of UTF-16 units, then each
    // unit little-endian. "Hi" gives 02 00, 48 00, 69 00. The third text is one BMP character plus
    // a surrogate pair, so its count is 3.
    const Case cases[] = {
        {L"", {0x00, 0x00}},
        {L"Hi", {0x02, 0x00, 0x48, 0x00, 0x69, 0x00}},
        {L"\x0416\xD83D\xDE00", {0x03, 0x00, 0x16, 0x04, 0x3D, 0xD8, 0x00, 0xDE}},
    };
    for (const auto &c : cases) {
        TMemoryStream stream;
        // The returned count includes the two count bytes, so even the empty string reports 2.
        EXPECT_EQ(obStreamWriteString(&stream, c.text), c.bytes.size());
        EXPECT_EQ(MemoryContent(stream), c.bytes);
        stream.SetPosition(0);
        EXPECT_EQ(obStreamReadString(&stream), c.text);
        // Reading consumes exactly 2 bytes of count plus 2 per unit, leaving the position at the
        // end.
        EXPECT_EQ(stream.Position(), stream.Size());
    }
}

// Only the low 16 bits of the length are written, and only that many units follow: 70000 mod 65536
// is 4464. The 'y' at index 4463 is the last unit kept and the 'z' at 4464 the first one dropped,
// which marks exactly where the cut falls.
TEST(StreamStrings, LongStringsKeepTheirLengthModulo65536) {
    std::wstring text(70000, L'x');
    text[4463] = L'y';
    text[4464] = L'z';
    TMemoryStream stream;
    // 2 count bytes plus 4464 units of 2 bytes each makes 8930.
    EXPECT_EQ(obStreamWriteString(&stream, text), 2 + 2 * 4464);
    const TBytes bytes = MemoryContent(stream);
    ASSERT_EQ(bytes.size(), 2u + 2 * 4464);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 4464);
    stream.SetPosition(0);
    EXPECT_EQ(obStreamReadString(&stream), text.substr(0, 4464));

    TMemoryStream longest;
    EXPECT_EQ(obStreamWriteString(&longest, std::wstring(65535, L'a')), 0); // 131,072 cut to 16 bits
    // The stream still holds all 131072 bytes; only the returned value wrapped to 0, while the
    // count 65535 itself fits.
    EXPECT_EQ(longest.Size(), 131072);
}

TEST(StreamStrings, AnsiStringsAndValues) {
    // Count 3 (03 00), then three single-byte characters, with 0xE9 kept as a raw byte; then 34
    // 12, the little-endian word 0x1234, and finally 'x' 'y'.
    auto stream = MemoryStreamOf({0x03, 0x00, 'a', 0xE9, 'c', 0x34, 0x12, 'x', 'y'});
    // The literal is split so that \xE9 is not merged with the following 'c' into one hex escape.
    EXPECT_EQ(obStreamReadAnsiString(stream.get()), std::string("a\xE9"
                                                                "c"));
    EXPECT_EQ(obStreamReadWord(stream.get()), 0x1234);
    EXPECT_EQ(obStreamReadAnsiStringOfLength(stream.get(), 0), "");
    // A negative length reads nothing, like zero, and leaves the position alone, which is why "xy"
    // is still read next.
    EXPECT_EQ(obStreamReadAnsiStringOfLength(stream.get(), -5), "");
    EXPECT_EQ(obStreamReadAnsiStringOfLength(stream.get(), 2), "xy");

    auto units = MemoryStreamOf({0x41, 0x00, 0x16, 0x04});
    EXPECT_EQ(obStreamReadStringOfLength(units.get(), 0), L"");
    // A zero length does not move the position.
    EXPECT_EQ(units->Position(), 0);
    // The length counts UTF-16 units, not bytes, so 2 units take all 4 bytes.
    EXPECT_EQ(obStreamReadStringOfLength(units.get(), 2), L"A\x0416");

    TMemoryStream out;
    obStreamWriteWord(&out, 0xBEEF);
    obStreamWriteDWord(&out, 0x01020304);
    // Writing empty data returns 0 and appends nothing.
    EXPECT_EQ(obStreamWriteBytes(&out, {}), 0);
    EXPECT_EQ(obStreamWriteBytes(&out, {7, 8}), 2);
    EXPECT_EQ(obStreamWriteAnsi(&out, ""), 0);
    EXPECT_EQ(obStreamWriteAnsi(&out, "ok"), 2);
    // Words and dwords go out little-endian: 0xBEEF as EF BE and 0x01020304 as 04 03 02 01.
    EXPECT_EQ(MemoryContent(out), TBytes({0xEF, 0xBE, 0x04, 0x03, 0x02, 0x01, 7, 8, 'o', 'k'}));
}

// Every reader reads exactly what the data announces; short data is an error, never a
// read past the end or a huge allocation.
TEST(StreamStrings, TruncatedDataRaisesTheReadError) {
    struct Case {
        const char *what;
        TBytes bytes;
        std::function<void(TStream *)> read;
    };
    // FF FF announces 65535 units (131070 bytes) with none present, and 0x7FFFFFFF asks for about
    // two billion units from a one- or two-byte stream.
    const Case cases[] = {
        {"half a count", {0x01}, [](TStream *s) { obStreamReadString(s); }},
        {"one of two characters", {0x02, 0x00, 0x48, 0x00}, [](TStream *s) { obStreamReadString(s); }},
        {"odd byte of a character", {0x01, 0x00, 0x48}, [](TStream *s) { obStreamReadString(s); }},
        {"largest count, no data", {0xFF, 0xFF}, [](TStream *s) { obStreamReadString(s); }},
        {"ansi count past the end", {0x05, 0x00, 'a'}, [](TStream *s) { obStreamReadAnsiString(s); }},
        {"empty word", {}, [](TStream *s) { obStreamReadWord(s); }},
        {"huge length", {'a', 0}, [](TStream *s) { obStreamReadStringOfLength(s, 0x7FFFFFFF); }},
        {"huge ansi length", {'a'}, [](TStream *s) { obStreamReadAnsiStringOfLength(s, 0x7FFFFFFF); }},
        {"memory stream past the end", {1, 2, 3}, [](TStream *s) { obStreamReadToMemoryStream(s, 4); }},
    };
    for (const auto &c : cases) {
        auto stream = MemoryStreamOf(c.bytes);
        // The case name goes into the failure output to show which reader misbehaved.
        EXPECT_EQ(MessageOf([&] { c.read(stream.get()); }), L"Stream read error") << c.what;
    }
}

TEST(StreamStrings, PreamblesAndText) {
    struct Case {
        const TEncoding *encoding;
        TBytes preamble;
        TBytes text;
    };
    // A null encoding behaves as UTF-16 LE, writing FF FE and little-endian units. UTF-8 spends
    // two bytes on U+0416. ASCII has no preamble and writes '?' for U+0416, which it cannot
    // represent.
    const Case cases[] = {
        {nullptr, {0xFF, 0xFE}, {0x41, 0x00, 0x16, 0x04}},
        {TEncoding::Unicode(), {0xFF, 0xFE}, {0x41, 0x00, 0x16, 0x04}},
        {TEncoding::UTF8(), {0xEF, 0xBB, 0xBF}, {0x41, 0xD0, 0x96}},
        {TEncoding::BigEndianUnicode(), {0xFE, 0xFF}, {0x00, 0x41, 0x04, 0x16}},
        {TEncoding::ASCII(), {}, {0x41, '?'}},
    };
    for (const auto &c : cases) {
        TMemoryStream stream;
        // Both writers return the bytes they added, and the text writer adds no preamble of its
        // own, so the stream is the preamble followed by the text.
        EXPECT_EQ(obStreamWritePreamble(&stream, c.encoding), static_cast<int32_t>(c.preamble.size()));
        EXPECT_EQ(obStreamWriteText(&stream, L"A\x0416", c.encoding), static_cast<int32_t>(c.text.size()));
        TBytes expected = c.preamble;
        expected.insert(expected.end(), c.text.begin(), c.text.end());
        EXPECT_EQ(MemoryContent(stream), expected);
    }
}

TEST(StreamStrings, ReadToMemoryStreamTakesTheNextBytes) {
    // The copy comes back positioned at 0, ready to read, while the source advances by exactly the
    // count: 1000 + 200000 = 201000.
    const TBytes all = test_files::Pattern(300000);
    auto source = MemoryStreamOf(all);
    source->SetPosition(1000);
    auto copy = obStreamReadToMemoryStream(source.get(), 200000);
    EXPECT_EQ(copy->Position(), 0);
    EXPECT_EQ(MemoryContent(*copy), TBytes(all.begin() + 1000, all.begin() + 201000));
    EXPECT_EQ(source->Position(), 201000);
    // A zero count gives an empty stream and leaves the source where it was.
    EXPECT_EQ(obStreamReadToMemoryStream(source.get(), 0)->Size(), 0);
    EXPECT_EQ(source->Position(), 201000);
}

// ---- Chunks ----

TEST(StreamChunks, SizeIsPatchedAfterTheData) {
    TMemoryStream stream;
    int64_t dataStart = 0;
    // The header is the four-byte ID followed by a four-byte placeholder for the size; dataStart
    // receives the position just after it, 0 + 8.
    obStreamBeginWriteChunk(&stream, obChunkID("bits"), dataStart);
    EXPECT_EQ(dataStart, 8);
    stream.WriteBuffer("0123456789", 10);
    // Ending the chunk writes Position - dataStart = 18 - 8 = 10 into the placeholder (0A 00 00
    // 00) and returns the position to the end of the data.
    obStreamEndWriteChunk(&stream, dataStart);
    EXPECT_EQ(stream.Position(), 18);
    EXPECT_EQ(MemoryContent(stream),
              TBytes({0x62, 0x69, 0x74, 0x73, 0x0A, 0, 0, 0, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
}

// Each nested chunk keeps its own dataStart. The outer size counts everything after its header,
// inner header included: 1 ('a') + 8 + 2 ('bc') = 11, while the inner size is 2. The leading "pre"
// shows that sizes are measured from dataStart, not from the stream's start.
TEST(StreamChunks, OuterChunksCoverTheInnerHeaders) {
    TMemoryStream stream;
    stream.WriteBuffer("pre", 3);
    int64_t outer = 0, inner = 0;
    obStreamBeginWriteChunk(&stream, obChunkID("OUTR"), outer);
    stream.WriteBuffer("a", 1);
    obStreamBeginWriteChunk(&stream, obChunkID("INNR"), inner);
    stream.WriteBuffer("bc", 2);
    obStreamEndWriteChunk(&stream, inner);
    obStreamEndWriteChunk(&stream, outer);
    EXPECT_EQ(MemoryContent(stream),
              TBytes({'p', 'r', 'e', 'O', 'U', 'T', 'R', 11, 0, 0, 0, 'a', 'I', 'N', 'N', 'R', 2, 0, 0, 0, 'b', 'c'}));
    EXPECT_EQ(stream.Position(), stream.Size());
}

// A memory stream may be positioned far past its end without memory behind it, which
// gives chunk sizes at the limit cheaply.
TEST(StreamChunks, SizesFromTheLimitOnRaise) {
    struct Case {
        int64_t size;
        bool raises;
    };
    // 2147483646 is the largest size accepted and is stored as FE FF FF 7F; 2147483647, sizes
    // beyond 32 bits and negative sizes raise, leaving the placeholder zero and the position
    // unchanged.
    const Case cases[] = {{2147483646, false}, {2147483647, true}, {4294967296 + 5, true}, {-1, true}};
    for (const auto &c : cases) {
        TMemoryStream stream;
        int64_t dataStart = 0;
        obStreamBeginWriteChunk(&stream, obChunkID("DATA"), dataStart);
        // For -1 this sets the position to 7, inside the header.
        stream.SetPosition(dataStart + c.size);
        const std::wstring message = MessageOf([&] { obStreamEndWriteChunk(&stream, dataStart); });
        if (c.raises) {
            // The message lists the size, the current position and dataStart, for example
            // "StreamEndWriteChunk: -1, 7, 8".
            EXPECT_EQ(message, L"StreamEndWriteChunk: " + std::to_wstring(c.size) + L", " +
                                   std::to_wstring(dataStart + c.size) + L", 8");
            EXPECT_EQ(stream.Position(), dataStart + c.size);
            EXPECT_EQ(MemoryContent(stream), TBytes({'D', 'A', 'T', 'A', 0, 0, 0, 0}));
        } else {
            EXPECT_EQ(message, L"(nothing raised)");
            EXPECT_EQ(stream.Position(), dataStart + c.size);
            EXPECT_EQ(MemoryContent(stream), TBytes({'D', 'A', 'T', 'A', 0xFE, 0xFF, 0xFF, 0x7F}));
        }
    }
    TMemoryStream stream;
    int64_t dataStart = 0;
    // Checks the exception type of the size error, here with a plain numeric chunk ID.
    obStreamBeginWriteChunk(&stream, 1, dataStart);
    stream.SetPosition(dataStart + 2147483647);
    EXPECT_THROW(obStreamEndWriteChunk(&stream, dataStart), EInvalidOperation);
}

// ---- Wrapper ----

TEST(StreamWrapper, ForwardsAndFreesOnlyOwnedStreams) {
    // With soReference the wrapper forwards writes, seeks and size changes to the inner stream and
    // leaves it alive; with soOwned it deletes the stream, which the probe's flag reveals.
    bool destroyed = false;
    auto inner = New<TProbeStream>(destroyed);
    {
        TORBStreamWrapper wrapper(inner.get(), soReference);
        wrapper.WriteBuffer("abcd", 4);
        // Seek(-1, soEnd) on 4 bytes lands at 3.
        EXPECT_EQ(wrapper.Seek(-1, soEnd), 3);
        wrapper.SetSize(2);
        EXPECT_EQ(wrapper.Size(), 2);
        EXPECT_EQ(wrapper.Stream(), inner.get());
    }
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(MemoryContent(*inner), TBytes({'a', 'b'}));
    { TORBStreamWrapper owner(inner.release(), soOwned); }
    EXPECT_TRUE(destroyed);
}

// ---- Buffered stream ----

TEST(BufferedStream, OverAnEmptyStream) {
    TMemoryStream inner;
    uint8_t buffer[4];
    {
        // A buffer size of 0 is accepted, and reading from the empty inner stream returns 0
        // instead of raising.
        TORBBufferedStream stream(&inner, soReference, 0);
        EXPECT_EQ(stream.Read(buffer, 4), 0);
        stream.WriteBuffer("xyz", 3);
        EXPECT_EQ(inner.Size(), 0); // nothing reaches the wrapped stream before a flush
        // Size already counts the 3 buffered bytes while the inner stream is still empty.
        EXPECT_EQ(stream.Size(), 3);
    }
    // Leaving the scope flushed the pending bytes into the inner stream.
    EXPECT_EQ(MemoryContent(inner), TBytes({'x', 'y', 'z'}));
}

TEST(BufferedStream, SeekingNeverPassesTheEnd) {
    auto inner = MemoryStreamOf(test_files::Pattern(10));
    TORBBufferedStream stream(inner.get(), soReference, 4096);
    struct Case {
        int64_t offset;
        TSeekOrigin origin;
        int64_t expected;
    };
    // Seeks are clamped to [0, Size]: 100 from the beginning stops at 10, -20 from position 7
    // stops at 0, and +5 from the end stays at 10.
    const Case cases[] = {
        {100, soBeginning, 10}, {-3, soEnd, 7}, {-20, soCurrent, 0}, {4, soCurrent, 4}, {5, soEnd, 10}};
    for (const auto &c : cases) EXPECT_EQ(stream.Seek(c.offset, c.origin), c.expected);
}

TEST(BufferedStream, WritingIntoTheMiddleKeepsTheBytesAround) {
    auto inner = MemoryStreamOf(test_files::Pattern(5000));
    TBytes expected = test_files::Pattern(5000);
    {
        TORBBufferedStream stream(inner.get(), soReference, 1024);
        stream.SetPosition(3000); // outside the first window
        stream.WriteBuffer("AB", 2);
        stream.SetPosition(1023); // across a window border
        stream.WriteBuffer("CD", 2);
        uint8_t back[4];
        // Reading 2999..3002 mixes one byte from the inner stream with the two unflushed ones, so
        // reads see pending writes.
        stream.SetPosition(2999);
        stream.ReadBuffer(back, 4);
        EXPECT_EQ(TBytes(back, back + 4), TBytes({expected[2999], 'A', 'B', expected[3002]}));
        // After Flush the inner stream holds both edits and the rest of the pattern unchanged.
        stream.Flush();
        expected[3000] = 'A', expected[3001] = 'B', expected[1023] = 'C', expected[1024] = 'D';
        EXPECT_EQ(MemoryContent(*inner), expected);
    }
    // The destructor's flush changes nothing further.
    EXPECT_EQ(MemoryContent(*inner), expected);
}

// Random reads, writes and seeks through small windows must give exactly what the same
// operations give on a plain memory stream.
TEST(BufferedStream, BehavesLikeThePlainStream) {
    // A fixed seed makes every run take the same steps, and each failure reports its step number.
    std::mt19937 random(20240611);
    const TBytes initial = test_files::Pattern(9000);
    auto model = MemoryStreamOf(initial);
    auto inner = MemoryStreamOf(initial);
    {
        TORBBufferedStream stream(inner.get(), soReference, 1024);
        // Counts of up to 2999 bytes over 1024-byte windows often cross window borders and run
        // past the end, growing both streams.
        for (int step = 0; step < 3000; ++step) {
            const int32_t count = static_cast<int32_t>(random() % 3000);
            switch (random() % 3) {
            case 0: {
                // Targets range over 0..Size inclusive, so seeking exactly to the end is covered.
                const int64_t target = static_cast<int64_t>(random() % (model->Size() + 1));
                EXPECT_EQ(stream.Seek(target, soBeginning), model->Seek(target, soBeginning));
                break;
            }
            case 1: {
                TBytes expected(count), actual(count);
                // ASSERT ends the test at the first divergence, reporting that step.
                ASSERT_EQ(stream.Read(actual.data(), count), model->Read(expected.data(), count)) << step;
                ASSERT_EQ(actual, expected) << step;
                break;
            }
            default: {
                TBytes data(count);
                for (auto &b : data) b = static_cast<uint8_t>(random());
                ASSERT_EQ(stream.Write(data.data(), count), model->Write(data.data(), count)) << step;
            }
            }
            ASSERT_EQ(stream.Position(), model->Position()) << step;
            ASSERT_EQ(stream.Size(), model->Size()) << step;
        }
    }
    // Once the buffered stream is destroyed and flushed, the inner stream must equal the model
    // byte for byte.
    EXPECT_EQ(MemoryContent(*inner), MemoryContent(*model));
}

// The "zz" written at 90 is still pending when the size drops to 50, so it must be discarded, and
// the position is pulled back to the new end.
TEST(BufferedStream, SetSizeDropsStaleBytes) {
    auto inner = MemoryStreamOf(test_files::Pattern(100));
    {
        TORBBufferedStream stream(inner.get(), soReference, 1024);
        stream.SetPosition(90);
        stream.WriteBuffer("zz", 2);
        stream.SetSize(50);
        EXPECT_EQ(stream.Position(), 50);
        EXPECT_EQ(stream.Size(), 50);
        uint8_t byte;
        EXPECT_EQ(stream.Read(&byte, 1), 0);
        stream.SetSize(60); // the grown part is the wrapped stream's zeros, not the old bytes
        stream.SetPosition(55);
        stream.ReadBuffer(&byte, 1);
        EXPECT_EQ(byte, 0);
    }
    // A later flush of the dropped "zz" at 90 would have grown the inner stream to 92; 60 shows it
    // was not written.
    EXPECT_EQ(inner->Size(), 60);
}

TEST(BufferedStream, ShortReadsRaiseAndOwnedStreamsAreFreed) {
    bool destroyed = false;
    auto inner = New<TProbeStream>(destroyed);
    inner->WriteBuffer("abc", 3);
    {
        // A 4-byte ReadBuffer on 3 bytes raises the read error, yet reading again from 0 still
        // works; soOwned makes the destructor delete the probe.
        TORBBufferedStream stream(inner.release(), soOwned, 2048);
        uint8_t buffer[4];
        EXPECT_EQ(MessageOf([&] { stream.ReadBuffer(buffer, 4); }), L"Stream read error");
        stream.SetPosition(0);
        stream.ReadBuffer(buffer, 3);
        EXPECT_EQ(TBytes(buffer, buffer + 3), TBytes({'a', 'b', 'c'}));
    }
    EXPECT_TRUE(destroyed);
}

TEST(BufferedStream, FlushReportsAFailingWrite) {
    // A resource stream cannot be written, but the buffered write succeeds because it stays in
    // memory; the failure surfaces only at Flush, as EStreamError.
    TResourceStream readOnly(GetModuleHandleW(L"kernel32.dll"), 1, MAKEINTRESOURCEW(16));
    TORBBufferedStream stream(&readOnly, soReference, 1024);
    stream.WriteBuffer("x", 1);
    EXPECT_THROW(stream.Flush(), EStreamError);
}

// ---- Sub-stream ----

TEST(SubStream, ClipsToTheWrappedStream) {
    struct Case {
        int64_t offset;
        int64_t size;
        int64_t expectedOffset;
        int64_t expectedSize;
    };
    // The offset is clamped to [0, inner size] and the size to what remains after it: 5 with 100
    // on 20 bytes gives 15, offset 30 becomes 20 with size 0, offset -4 becomes 0, and a negative
    // size becomes 0.
    const Case cases[] = {{5, 100, 5, 15}, {5, 10, 5, 10}, {30, 4, 20, 0}, {-4, 3, 0, 3}, {2, -1, 2, 0}};
    auto inner = MemoryStreamOf(test_files::Pattern(20));
    for (const auto &c : cases) {
        TORBSubStream sub(inner.get(), soReference, c.offset, c.size);
        EXPECT_EQ(sub.Offset(), c.expectedOffset);
        EXPECT_EQ(sub.Size(), c.expectedSize);
    }
}

TEST(SubStream, ReadsOnlyItsWindow) {
    auto inner = MemoryStreamOf(test_files::Pattern(20));
    const TBytes all = test_files::Pattern(20);
    // The window covers inner bytes 5..12, and reading moves the inner position too: after 3 bytes
    // it sits at 5 + 3 = 8.
    TORBSubStream sub(inner.get(), soReference, 5, 8);
    TBytes buffer(20);
    EXPECT_EQ(sub.Read(buffer.data(), 3), 3);
    EXPECT_EQ(TBytes(buffer.begin(), buffer.begin() + 3), TBytes(all.begin() + 5, all.begin() + 8));
    EXPECT_EQ(inner->Position(), 8);
    // A read of 20 stops at the window's end and returns the remaining 5.
    EXPECT_EQ(sub.Read(buffer.data(), 20), 5);
    EXPECT_EQ(TBytes(buffer.begin(), buffer.begin() + 5), TBytes(all.begin() + 8, all.begin() + 13));
    EXPECT_EQ(sub.Read(buffer.data(), 1), 0);
    // Seeks are relative to the window and clamped to [0, 8].
    EXPECT_EQ(sub.Seek(100, soBeginning), 8);
    EXPECT_EQ(sub.Seek(-3, soEnd), 5);
    EXPECT_EQ(sub.Seek(-10, soCurrent), 0);
    // 9 bytes from position 0 exceed the 8-byte window, so ReadBuffer raises.
    EXPECT_THROW(sub.ReadBuffer(buffer.data(), 9), EReadError);
}

// Write, WriteBuffer and SetSize all raise, and the inner stream is untouched afterwards.
TEST(SubStream, RefusesEveryChange) {
    auto inner = MemoryStreamOf(test_files::Pattern(20));
    TORBSubStream sub(inner.get(), soReference, 5, 100);
    EXPECT_EQ(MessageOf([&] { sub.WriteBuffer("x", 1); }), L"You cannot modify read-only stream");
    EXPECT_EQ(MessageOf([&] { sub.SetSize(3); }), L"You cannot modify read-only stream");
    EXPECT_THROW(sub.Write("x", 1), EInvalidOperation);
    EXPECT_EQ(MemoryContent(*inner), test_files::Pattern(20));
}

// Reads from several threads through one sub-stream each take their own bytes: the
// position-and-read pair is one step.
TEST(SubStream, ConcurrentReadsShareOutTheBytes) {
    // Each of the 40000 pairs holds its own index as a little-endian 16-bit value (40000 fits in
    // 16 bits), so a pair read whole names itself; a torn read would give a wrong or repeated
    // index.
    const size_t kSize = 40000;
    TBytes bytes(kSize * 2);
    for (size_t i = 0; i < kSize; ++i) bytes[2 * i] = uint8_t(i), bytes[2 * i + 1] = uint8_t(i >> 8);
    auto inner = MemoryStreamOf(bytes);
    TORBSubStream sub(inner.get(), soReference, 0, static_cast<int64_t>(bytes.size()));
    std::vector<std::atomic<int>> seen(kSize);
    std::vector<std::thread> threads;
    // Four readers share one sub-stream until it runs dry, and each complete 2-byte read bumps
    // that index's counter.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            uint8_t pair[2];
            while (sub.Read(pair, 2) == 2) seen[pair[0] | pair[1] << 8]++;
        });
    for (auto &thread : threads) thread.join();
    size_t once = 0;
    for (auto &count : seen) once += count == 1;
    // Every index seen exactly once means no pair was lost, split or read twice.
    EXPECT_EQ(once, kSize);
}
