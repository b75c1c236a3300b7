/*
 * Tests the encoding cache and the text-detection helpers. TORBEncodings hands out one shared
 * TEncoding per code page or charset name, maps code page 0 to the platform ANSI encoding and
 * follows DefaultCodePage for its default. Detection picks UTF-8, UTF-16 LE or UTF-16 BE from a
 * leading byte order mark and otherwise returns the given or default encoding. obStreamReadText
 * decodes the rest of a stream after the mark. Reading is checked on one text stored in four
 * encodings and written to a temporary folder, and the cache under concurrent first lookups.
 */
#include "ORB.Utils.Strings.Encodings.h"

#include "ORB.Utils.Strings.h"

#include "TestSupport.h"
#include <gtest/gtest.h>

#include <thread>
#include <windows.h>

namespace {
using TBytes = std::vector<uint8_t>;

// The text behind the files below: "Привет, мир! Ёж", CR LF, "Line 2 €".
const wchar_t kFileText[] = L"\x041F\x0440\x0438\x0432\x0435\x0442, \x043C\x0438\x0440! \x0401\x0436\r\nLine 2 \x20AC";

// The files as iconv wrote them from that text (saved as UTF-8 with a leading U+FEFF):
//   iconv -f UTF-8 -t UTF-16LE, iconv -f UTF-8 -t UTF-16BE, the UTF-8 file itself, and
//   the text without U+FEFF through iconv -f UTF-8 -t CP1251.
const TBytes kUtf16LEFile = {0xff, 0xfe, 0x1f, 0x04, 0x40, 0x04, 0x38, 0x04, 0x32, 0x04, 0x35, 0x04, 0x42,
                             0x04, 0x2c, 0x00, 0x20, 0x00, 0x3c, 0x04, 0x38, 0x04, 0x40, 0x04, 0x21, 0x00,
                             0x20, 0x00, 0x01, 0x04, 0x36, 0x04, 0x0d, 0x00, 0x0a, 0x00, 0x4c, 0x00, 0x69,
                             0x00, 0x6e, 0x00, 0x65, 0x00, 0x20, 0x00, 0x32, 0x00, 0x20, 0x00, 0xac, 0x20};
const TBytes kUtf16BEFile = {0xfe, 0xff, 0x04, 0x1f, 0x04, 0x40, 0x04, 0x38, 0x04, 0x32, 0x04, 0x35, 0x04,
                             0x42, 0x00, 0x2c, 0x00, 0x20, 0x04, 0x3c, 0x04, 0x38, 0x04, 0x40, 0x00, 0x21,
                             0x00, 0x20, 0x04, 0x01, 0x04, 0x36, 0x00, 0x0d, 0x00, 0x0a, 0x00, 0x4c, 0x00,
                             0x69, 0x00, 0x6e, 0x00, 0x65, 0x00, 0x20, 0x00, 0x32, 0x00, 0x20, 0x20, 0xac};
const TBytes kUtf8File = {0xef, 0xbb, 0xbf, 0xd0, 0x9f, 0xd1, 0x80, 0xd0, 0xb8, 0xd0, 0xb2, 0xd0, 0xb5, 0xd1,
                          0x82, 0x2c, 0x20, 0xd0, 0xbc, 0xd0, 0xb8, 0xd1, 0x80, 0x21, 0x20, 0xd0, 0x81, 0xd0,
                          0xb6, 0x0d, 0x0a, 0x4c, 0x69, 0x6e, 0x65, 0x20, 0x32, 0x20, 0xe2, 0x82, 0xac};
// This file carries no byte order mark, so it can only be read through the default encoding passed
// in.
const TBytes kCp1251File = {0xcf, 0xf0, 0xe8, 0xe2, 0xe5, 0xf2, 0x2c, 0x20, 0xec, 0xe8, 0xf0, 0x21, 0x20,
                            0xa8, 0xe6, 0x0d, 0x0a, 0x4c, 0x69, 0x6e, 0x65, 0x20, 0x32, 0x20, 0x88};

// Sets DefaultCodePage for one test and puts the old value back.
class TDefaultCodePage {
public:
    // Saves the global and restores it in the destructor, so later tests see the old value even
    // after a failed assertion.
    explicit TDefaultCodePage(int32_t value) : FOld(DefaultCodePage) { DefaultCodePage = value; }
    ~TDefaultCodePage() { DefaultCodePage = FOld; }

private:
    int32_t FOld;
};
} // namespace

// ---- The cache ----

TEST(ORBEncodings, GetHandsOutOneSharedEncodingPerCodePage) {
    // Code page 0 yields the ANSI encoding object itself; repeated lookups by number or by name
    // return one pointer, and unknown numbers or names raise EEncodingError.
    EXPECT_EQ(TORBEncodings::Get(0u), TEncoding::ANSI());
    TEncoding *cyrillic = TORBEncodings::Get(1251u);
    EXPECT_EQ(cyrillic->CodePage(), 1251u);
    EXPECT_EQ(TORBEncodings::Get(1251u), cyrillic);
    EXPECT_EQ(TORBEncodings::Get(std::wstring(L"Windows-1251")), cyrillic);
    EXPECT_EQ(TORBEncodings::Get(std::wstring(L"UTF-8")), TEncoding::UTF8());
    // A charset name resolves to its code page, here "utf-16be" to 1201.
    EXPECT_EQ(TORBEncodings::Get(std::wstring(L"utf-16be"))->CodePage(), 1201u);
    EXPECT_THROW(TORBEncodings::Get(12345u), EEncodingError);
    EXPECT_THROW(TORBEncodings::Get(std::wstring(L"no-such-charset")), EEncodingError);
}

TEST(ORBEncodings, DefaultFollowsDefaultCodePage) {
    {
        TDefaultCodePage cyrillic(1251);
        EXPECT_EQ(TORBEncodings::Default(), TORBEncodings::Get(1251u));
    }
    // Once the guard is gone, the default is the ANSI encoding again.
    EXPECT_EQ(TORBEncodings::Default(), TEncoding::ANSI());
    EXPECT_EQ(TORBEncodings::ASCII()->CodePage(), 20127u);
}

// Threads that ask for new code pages at the same moment all get the one cached object.
TEST(ORBEncodings, ConcurrentLookupsCreateEachEncodingOnce) {
    // No other test in this file looks these up, so the threads are likely the first to ask for
    // them.
    const uint32_t codePages[] = {28592, 28593, 28594, 28596, 28597, 28598, 28599, 850, 852, 855, 857, 860};
    const int kThreads = 8;
    std::vector<std::vector<TEncoding *>> found(kThreads);
    std::atomic<int> ready = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread spins until all eight have started, so the lookups begin at about the
            // same moment.
            ready++;
            while (ready < kThreads) std::this_thread::yield();
            for (uint32_t codePage : codePages) found[t].push_back(TORBEncodings::Get(codePage));
        });
    for (auto &thread : threads) thread.join();
    for (size_t i = 0; i < std::size(codePages); ++i) {
        EXPECT_EQ(found[0][i]->CodePage(), codePages[i]);
        // Every thread must hold the same pointer for each code page, and a later lookup returns
        // it too.
        for (int t = 1; t < kThreads; ++t) EXPECT_EQ(found[t][i], found[0][i]) << codePages[i];
        EXPECT_EQ(TORBEncodings::Get(codePages[i]), found[0][i]);
    }
}

// An encoding with a description of the test's choosing.
class TNamedEncoding : public TEncoding {
public:
    // Only EncodingName is overridden, so GetName works on the test's description.
    explicit TNamedEncoding(std::wstring name) : TEncoding(1252), FName(std::move(name)) {}
    std::wstring EncodingName() const override { return FName; }

private:
    std::wstring FName;
};

TEST(ORBEncodings, GetNameTakesTheTextInParentheses) {
    EXPECT_EQ(TORBEncodings::GetName(TEncoding::UTF8()), L"utf-8");
    EXPECT_EQ(TORBEncodings::GetName(TEncoding::Unicode()), L"unicode");
    EXPECT_EQ(TORBEncodings::GetName(TEncoding::BigEndianUnicode()), L"unicode - big-endian");
    struct Case {
        const wchar_t *description;
        const wchar_t *name;
    };
    // GetName lowercases the text inside the first parentheses, or the whole description when
    // there are none; an unclosed parenthesis takes the rest, and "()" gives empty.
    const Case cases[] = {
        {L"1252  (ANSI - Latin I)", L"ansi - latin i"},
        {L"ANSI Cyrillic", L"ansi cyrillic"},
        {L"20127 (US-ASCII) (7bit)", L"us-ascii"},
        {L"437 (OEM", L"oem"},
        {L"()", L""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TORBEncodings::GetName(TOwned<TEncoding>(new TNamedEncoding(c.description)).get()), c.name);
}

// ---- Detection ----

TEST(DetectEncoding, ByteOrderMarksSelectTheEncoding) {
    TEncoding *fallback = TORBEncodings::Get(1251u);
    struct Case {
        TBytes bytes;
        TEncoding *defaultEncoding;
        TEncoding *expected;
        int32_t preamble;
    };
    // A mark counts only when complete: two of UTF-8's three bytes, or a lone FF, fall back to the
    // given encoding with preamble 0. A null default means TORBEncodings::Default().
    const Case cases[] = {
        {{0xEF, 0xBB, 0xBF, 'a'}, fallback, TEncoding::UTF8(), 3},
        {{0xFF, 0xFE, 'a', 0}, fallback, TEncoding::Unicode(), 2},
        {{0xFE, 0xFF, 0, 'a'}, fallback, TEncoding::BigEndianUnicode(), 2},
        {{0xEF, 0xBB}, fallback, fallback, 0},
        {{0xFF}, fallback, fallback, 0},
        {{}, fallback, fallback, 0},
        {{'a', 'b', 'c'}, nullptr, TORBEncodings::Default(), 0},
    };
    for (const auto &c : cases) {
        // Starting at -1 shows that preamble is written on every path, including the one without a
        // mark.
        int32_t preamble = -1;
        EXPECT_EQ(obDetectEncoding(c.bytes, preamble, c.defaultEncoding), c.expected);
        EXPECT_EQ(preamble, c.preamble);
    }
}

TEST(DetectEncoding, StreamIsLeftAfterTheMark) {
    struct Case {
        TBytes bytes;
        int64_t start;
        TEncoding *expected;
        int64_t position;
    };
    // Detection starts at the current position and leaves the stream just after the mark, or
    // unmoved without one: 1 + 3 = 4 for UTF-8 found at position 1.
    const Case cases[] = {
        {{'x', 0xEF, 0xBB, 0xBF, 'a'}, 1, TEncoding::UTF8(), 4},
        {{0xFF, 0xFE, 'a', 0}, 0, TEncoding::Unicode(), 2},
        {{'x', 'y', 'z', 'w'}, 1, TEncoding::ASCII(), 1},
        {{'x', 0xFE}, 1, TEncoding::ASCII(), 1},
        {{'x'}, 1, TEncoding::ASCII(), 1},
    };
    for (const auto &c : cases) {
        auto stream = MemoryStreamOf(c.bytes);
        stream->SetPosition(c.start);
        EXPECT_EQ(obStreamDetectEncoding(stream.get(), TEncoding::ASCII()), c.expected);
        EXPECT_EQ(stream->Position(), c.position);
    }
    // obIsUTF16LE is true for the encoding returned for code page 1200 as well as for Unicode(),
    // and false for big-endian UTF-16 and UTF-8.
    EXPECT_TRUE(obIsUTF16LE(TEncoding::Unicode()));
    EXPECT_TRUE(obIsUTF16LE(TORBEncodings::Get(1200u)));
    EXPECT_FALSE(obIsUTF16LE(TEncoding::BigEndianUnicode()));
    EXPECT_FALSE(obIsUTF16LE(TEncoding::UTF8()));
}

// ---- Reading text ----

TEST(StreamReadText, ReadsFilesMadeByIconv) {
    struct Case {
        const char *what;
        const TBytes &bytes;
        TEncoding *expected;
    };
    const Case cases[] = {
        {"UTF-16 LE", kUtf16LEFile, TEncoding::Unicode()},
        {"UTF-16 BE", kUtf16BEFile, TEncoding::BigEndianUnicode()},
        {"UTF-8 with BOM", kUtf8File, TEncoding::UTF8()},
        {"code page 1251", kCp1251File, TORBEncodings::Get(1251u)},
    };
    for (const auto &c : cases) {
        // Each case writes its bytes to a fresh temporary file and reads it through a file stream,
        // with 1251 as the fallback for files without a mark.
        TTempFolder folder(L"orb-enc");
        TFileStream stream(folder.Write(L"text.txt", c.bytes), fmOpenRead | fmShareDenyWrite);
        std::wstring text;
        TEncoding *encoding = nullptr;
        // encoding receives the encoding actually used: the marked one, or the fallback.
        obStreamReadText(&stream, TORBEncodings::Get(1251u), text, encoding);
        EXPECT_EQ(text, kFileText) << c.what;
        EXPECT_EQ(encoding, c.expected) << c.what;
        EXPECT_EQ(stream.Position(), stream.Size()) << c.what;
    }
}

TEST(StreamReadText, WithoutAMarkTheDefaultAnsiEncodingDecodes) {
    TDefaultCodePage cyrillic(1251);
    auto stream = MemoryStreamOf(kCp1251File);
    std::wstring text;
    // A null default falls back to TORBEncodings::Default(), which the guard has set to 1251.
    obStreamReadText(stream.get(), nullptr, text);
    EXPECT_EQ(text, kFileText);
}

TEST(StreamReadText, EdgesOfTheRemainingBytes) {
    struct Case {
        TBytes bytes;
        int64_t start;
        std::wstring text;
    };
    // Only the bytes from the current position onward are read, after any mark; an empty rest or a
    // bare mark gives empty text, and the output replaces "stale" instead of appending to it.
    const Case cases[] = {
        {{}, 0, L""},
        {{0xFF, 0xFE}, 0, L""},
        {{0xFF, 0xFE, 'A', 0, 'B'}, 0, L"A"}, // an odd last byte is ignored
        {{'x', 'y', 0xEF, 0xBB, 0xBF, 'o', 'k'}, 2, L"ok"},
        {{'a', 'b'}, 2, L""},
    };
    for (const auto &c : cases) {
        auto stream = MemoryStreamOf(c.bytes);
        stream->SetPosition(c.start);
        std::wstring text = L"stale";
        obStreamReadText(stream.get(), TEncoding::ASCII(), text);
        EXPECT_EQ(text, c.text);
        // The stream ends at Size even when an odd last byte was dropped.
        EXPECT_EQ(stream->Position(), stream->Size());
    }
}
