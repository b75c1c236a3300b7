/*
 * Round-trips sample bytes through Lzma::Encode and Lzma::Decode via memory streams; the helpers
 * below wrap both calls and return the produced bytes. The tests check the five-byte properties
 * header each level writes, the preprocessor applied to every packed byte on both sides, and
 * sources that deliver few bytes per read. They also check exact and negative output sizes,
 * damaged input that yields short or wrong output without raising, and errors from streams,
 * preprocessors and properties reaching the caller. Decoding into a caller's buffer and cutting
 * the dictionary by a size hint are covered last.
 */
#include "Lzma.h"

#include "SetupTestStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {
TBytes Encoded(const TBytes &plain, int32_t level, const TLZMAPreprocessor &preprocessor = nullptr) {
    auto source = StreamOf(plain);
    auto dest = New<TMemoryStream>();
    Lzma::Encode(source.get(), dest.get(), level, preprocessor);
    return BytesOf(*dest);
}

// Takes a stream so that a test can hand in its own source, such as a trickling one; outSize caps
// how much is written.
TBytes Decoded(TStream *source, int64_t outSize, const TLZMAPreprocessor &preprocessor = nullptr) {
    auto dest = New<TMemoryStream>();
    Lzma::Decode(source, dest.get(), preprocessor, outSize);
    return BytesOf(*dest);
}

TBytes Decoded(const TBytes &packed, int64_t outSize, const TLZMAPreprocessor &preprocessor = nullptr) {
    auto source = StreamOf(packed);
    return Decoded(source.get(), outSize, preprocessor);
}

// Only EInvalidOperation is caught, so other exceptions still fail the test; the "(no error)" text
// turns a missing throw into a visible mismatch in EXPECT_EQ.
std::wstring LzmaErrorOf(const std::function<void()> &run) {
    try {
        run();
    } catch (const EInvalidOperation &e) { return e.Message(); }
    return L"(no error)";
}

// XOR with 0xFF undoes itself, so the same function scrambles on encode and unscrambles on decode.
void XorFF(void *buffer, int32_t count) {
    auto *p = static_cast<uint8_t *>(buffer);
    for (int32_t i = 0; i < count; ++i) p[i] ^= 0xFF;
}
} // namespace

TEST(LzmaCoding, RoundTripsAcrossBufferBoundaries) {
    // Sizes around the 64 KiB buffers of the decode loop, at a fast and a normal level.
    const size_t sizes[] = {0, 1, 65535, 65536, 65537, 300001};
    for (int32_t level : {0, 5})
        for (size_t size : sizes) {
            // Seeding with the size gives every size different data.
            const TBytes plain = SampleBytes(size, static_cast<uint32_t>(size));
            const TBytes packed = Encoded(plain, level);
            EXPECT_EQ(Decoded(packed, static_cast<int64_t>(size)), plain) << "level " << level << ", size " << size;
        }
}

TEST(LzmaCoding, WritesTheLevelsPropertiesFirstAndNoEndMarker) {
    struct Case {
        int32_t level;
        uint32_t dictionary;
    };
    // The dictionary sizes are 16 KiB at level 0, 4 MiB at level 4 and 16 MiB at level 5.
    const Case cases[] = {{0, 1u << 14}, {4, 1u << 22}, {5, 1u << 24}};
    for (const auto &c : cases) {
        const TBytes packed = Encoded(TBytes(1000, 'x'), c.level);
        ASSERT_GT(packed.size(), 5u);
        // 0x5D is 93 = (pb * 5 + lp) * 9 + lc = (2 * 5 + 0) * 9 + 3.
        EXPECT_EQ(packed[0], 0x5D) << c.level; // lc 3, lp 0, pb 2
        // Bytes 1 to 4 are the little-endian dictionary size; byte 4 is widened first because
        // shifting a promoted int with its top bit set by 24 overflows.
        const uint32_t dictionary = packed[1] | packed[2] << 8 | packed[3] << 16 | uint32_t(packed[4]) << 24;
        EXPECT_EQ(dictionary, c.dictionary) << c.level;
    }
    // Without an end marker, a longer expected size finds the data ending early.
    const TBytes plain = SampleBytes(5000, 7);
    // 6000 is asked for, but only the 5000 encoded bytes come back.
    EXPECT_EQ(Decoded(Encoded(plain, 4), 6000), plain);
}

TEST(LzmaCoding, PreprocessorsSeeEveryPackedByteIncludingTheProperties) {
    const TBytes plain = SampleBytes(200000, 3);
    const TBytes packed = Encoded(plain, 4);
    int64_t seen = 0;
    const TBytes scrambled = Encoded(plain, 4, [&seen](void *buffer, int32_t count) {
        // Summing count shows that the five properties bytes pass through the hook as well as the
        // packed data.
        seen += count;
        XorFF(buffer, count);
    });
    ASSERT_EQ(scrambled.size(), packed.size());
    EXPECT_EQ(seen, static_cast<int64_t>(packed.size()));
    for (size_t i = 0; i < packed.size(); ++i) ASSERT_EQ(scrambled[i], packed[i] ^ 0xFF) << i;
    // XorFF converts to TLZMAPreprocessor, so the decoder reverses the scrambling before it reads
    // anything.
    EXPECT_EQ(Decoded(scrambled, static_cast<int64_t>(plain.size()), XorFF), plain);
}

TEST(LzmaCoding, DecodesFromASourceThatDeliversFewBytesPerRead) {
    const TBytes plain = SampleBytes(150000, 11);
    TTrickleStream source(Encoded(plain, 4), {1, 7, 4093, 65536});
    EXPECT_EQ(Decoded(&source, static_cast<int64_t>(plain.size())), plain);
    // More than four reads shows that the decoder kept reading after short deliveries.
    EXPECT_GT(source.Reads(), 4);
}

TEST(LzmaCoding, WritesExactlyTheRequestedSize) {
    const TBytes plain = SampleBytes(100000, 5);
    const TBytes packed = Encoded(plain, 4);
    struct Case {
        int64_t outSize;
        size_t expected;
    };
    // A negative size writes nothing, like zero.
    const Case cases[] = {{0, 0}, {1, 1}, {65536, 65536}, {99999, 99999}, {-5, 0}};
    for (const auto &c : cases) {
        const TBytes out = Decoded(packed, c.outSize);
        EXPECT_EQ(out, TBytes(plain.begin(), plain.begin() + c.expected)) << c.outSize;
    }
}

TEST(LzmaCoding, DamagedOrShortDataGivesShortOrWrongOutputWithoutRaising) {
    const TBytes plain = SampleBytes(100000, 9);
    TBytes packed = Encoded(plain, 4);
    // With half the input, the output must be a shorter prefix of the plain bytes, and no
    // exception is raised.
    const TBytes truncated(packed.begin(), packed.begin() + packed.size() / 2);
    const TBytes out = Decoded(truncated, static_cast<int64_t>(plain.size()));
    EXPECT_LT(out.size(), plain.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));

    // One flipped byte a third of the way in must change the output; a throw here would fail the
    // test.
    packed[packed.size() / 3] ^= 0x55;
    EXPECT_NE(Decoded(packed, static_cast<int64_t>(plain.size())), plain);
}

TEST(LzmaCoding, RaisesTheSdkResultForUnusableProperties) {
    TBytes packed = Encoded(SampleBytes(1000, 1), 4);
    // Valid property bytes run up to 9 * 5 * 5 - 1 = 224, so 225 is the first value out of range.
    packed[0] = 225; // beyond lc/lp/pb's range
    EXPECT_EQ(LzmaErrorOf([&] { Decoded(packed, 1000); }), L"LZMA Error (4)");
}

TEST(LzmaCoding, ADamagedDictionarySizeDoesNotReserveItsMemory) {
    // The dictionary never needs to exceed the output, so 4 GiB declared still decodes.
    const TBytes plain = SampleBytes(70000, 13);
    TBytes packed = Encoded(plain, 5);
    // Bytes 1 to 4 set to 0xFF declare a dictionary of 0xFFFFFFFF bytes.
    for (int i = 1; i <= 4; ++i) packed[i] = 0xFF;
    EXPECT_EQ(Decoded(packed, static_cast<int64_t>(plain.size())), plain);
}

// Three bytes are fewer than the five the properties need.
TEST(LzmaCoding, TooFewPropertyBytesIsAReadError) { EXPECT_THROW(Decoded(TBytes{0x5D, 0, 0}, 10), EReadError); }

TEST(LzmaCoding, StreamErrorsReachTheCaller) {
    const TBytes plain = SampleBytes(300000, 17);
    auto source = StreamOf(plain);
    TOwned<TFullStream> full(new TFullStream(1000));
    EXPECT_THROW(Lzma::Encode(source.get(), full.get(), 4, nullptr), EWriteError);

    // The failed encode read part of the source, so it is rewound before the next run.
    source->SetPosition(0);
    auto dest = New<TMemoryStream>();
    const auto failing = [](void *, int32_t) { throw std::runtime_error("preprocessor failed"); };
    // The preprocessor's own exception type reaches the caller unchanged.
    EXPECT_THROW(Lzma::Encode(source.get(), dest.get(), 4, failing), std::runtime_error);

    auto packed = StreamOf(Encoded(plain, 4));
    TOwned<TFullStream> fullOut(new TFullStream(70000));
    EXPECT_THROW(Lzma::Decode(packed.get(), fullOut.get(), nullptr, static_cast<int64_t>(plain.size())), EWriteError);
}

// Decoding into the caller's buffer, which is the decoder's only dictionary: every size
// (the dictionary declared in the properties is far larger than the buffer) comes out
// whole, and bytes beyond what the input produced are left alone.
TEST(LzmaCoding, DecodesInPlaceIntoTheCallersBuffer) {
    const TBytes plain = SampleBytes(200000, 21);
    const TBytes packed = Encoded(plain, 5);
    for (const int64_t size : {int64_t(0), int64_t(1), int64_t(65536), int64_t(131073), int64_t(200000)}) {
        // Sixteen trailing 0xA5 bytes reveal any write past size.
        TBytes out(static_cast<size_t>(size) + 16, 0xA5);
        auto source = StreamOf(packed);
        EXPECT_EQ(Lzma::DecodeInPlace(source.get(), out.data(), size, nullptr), size) << size;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + size, plain.begin())) << size;
        EXPECT_EQ(TBytes(out.begin() + size, out.end()), TBytes(16, 0xA5)) << size;
    }

    const TBytes truncated(packed.begin(), packed.begin() + packed.size() / 2);
    TBytes out(plain.size(), 0xA5);
    auto source = StreamOf(truncated);
    // The return value is the count actually produced, here less than the buffer.
    const int64_t produced = Lzma::DecodeInPlace(source.get(), out.data(), static_cast<int64_t>(out.size()), nullptr);
    EXPECT_GT(produced, 0);
    EXPECT_LT(produced, static_cast<int64_t>(plain.size()));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + produced, plain.begin()));
    // The last byte keeps its fill because the truncated input ends before it.
    EXPECT_EQ(out.back(), 0xA5);
}

TEST(LzmaCoding, DecodingInPlaceUnscramblesAndRaisesLikeDecoding) {
    const TBytes plain = SampleBytes(5000, 23);
    const TBytes scrambled = Encoded(plain, 4, XorFF);
    TBytes out(plain.size());
    auto source = StreamOf(scrambled);
    EXPECT_EQ(Lzma::DecodeInPlace(source.get(), out.data(), static_cast<int64_t>(out.size()), XorFF),
              static_cast<int64_t>(plain.size()));
    EXPECT_EQ(out, plain);

    TBytes unusable = Encoded(plain, 4);
    unusable[0] = 225;
    auto bad = StreamOf(unusable);
    // In-place decoding raises the same properties error and read error as Decode.
    EXPECT_EQ(LzmaErrorOf([&] { Lzma::DecodeInPlace(bad.get(), out.data(), 1000, nullptr); }), L"LZMA Error (4)");
    auto tooShort = StreamOf(TBytes{0x5D, 0, 0});
    EXPECT_THROW(Lzma::DecodeInPlace(tooShort.get(), out.data(), 10, nullptr), EReadError);
}

// A size hint cuts a level's dictionary to the smallest that holds the data (2^n or 3 * 2^n
// bytes, 64 KiB at least); a hint of data beyond the dictionary, or none, keeps the level's.
TEST(LzmaCoding, ASizeHintCutsTheDictionaryToTheData) {
    struct Case {
        int32_t level;
        int64_t hint;
        uint32_t dictionary;
    };
    // Hint 100000 exceeds 65536, so 1 << 17; 140000 exceeds 131072 but fits 3 << 16 = 196608; 5
    // MiB fits 3 << 21 = 6 MiB; level 4's 4 MiB is already smaller, so it stays; 64 MiB exceeds
    // level 5's 16 MiB; -1 gives no hint.
    const Case cases[] = {{5, 1000, 1u << 16},
                          {5, 100000, 1u << 17},
                          {5, 140000, 3u << 16},
                          {5, int64_t(5) << 20, 3u << 21},
                          {4, int64_t(5) << 20, 1u << 22},
                          {5, int64_t(64) << 20, 1u << 24},
                          {5, -1, 1u << 24}};
    const TBytes plain = SampleBytes(1000, 29);
    for (const auto &c : cases) {
        auto source = StreamOf(plain);
        auto dest = New<TMemoryStream>();
        Lzma::Encode(source.get(), dest.get(), c.level, nullptr, c.hint);
        const TBytes packed = BytesOf(*dest);
        ASSERT_GT(packed.size(), 5u);
        const uint32_t dictionary = packed[1] | packed[2] << 8 | packed[3] << 16 | uint32_t(packed[4]) << 24;
        EXPECT_EQ(dictionary, c.dictionary) << c.level << " " << c.hint;
        // The dictionary chosen from the hint still holds the 1000 bytes, so each case must decode
        // whole.
        EXPECT_EQ(Decoded(packed, static_cast<int64_t>(plain.size())), plain) << c.level << " " << c.hint;
    }
}
