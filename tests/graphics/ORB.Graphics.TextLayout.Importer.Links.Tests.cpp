#include "ORB.Graphics.TextLayout.Importer.Links.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
using TDetector = std::function<bool(const wchar_t *, int32_t, std::wstring &)>;

struct TLinkCase {
    std::wstring word;
    bool detected;
    std::wstring link;
};

void ExpectLinks(const TDetector &detect, const std::initializer_list<TLinkCase> &cases) {
    for (const TLinkCase &c : cases) {
        // The word is followed by more text, as in a real layout: the detector must look
        // only at its length.
        const std::wstring text = c.word + L"x@y.z 1:00";
        std::wstring link = L"untouched";
        EXPECT_EQ(detect(text.c_str(), static_cast<int32_t>(c.word.size()), link), c.detected)
            << testing::PrintToString(c.word);
        EXPECT_EQ(link, c.detected ? c.link : L"untouched") << testing::PrintToString(c.word);
    }
}

std::wstring Label(size_t length) { return L"a" + std::wstring(length - 2, L'-') + L"z"; }
} // namespace

TEST(TextImporterLinks, EmailExpressionMatchesWholeWordsOnly) {
    const struct {
        std::wstring word;
        bool match;
    } cases[] = {
        {L"user@example.com", true},
        {L"first.last+tag@mail-1.example.co.uk", true},
        {L"!#$%&'*+/=?^_`{|}~-@x", true},
        {L".@a", true}, // the local part may be dots alone
        {L"a@b", true},
        {L"a@" + Label(63), true},
        {L"a@" + Label(63) + L"." + Label(63), true},
        {L"a@" + Label(64), false},
        {L"a@x." + Label(64), false},
        {L"", false},
        {L"@a", false},
        {L"a@", false},
        {L"a@b.", false},
        {L"a@.b", false},
        {L"a@b..c", false},
        {L"a@-b", false},
        {L"a@b-", false},
        {L"a@b@c", false},
        {L"a b@c", false},
        {L"a@b_c", false},
        {L"a\"b@c", false},
        {L"\u00e9@b.c", false}, // ASCII letters only
        {L"a@b\u00e9.c", false},
        {L"a@\uff21", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(obMatchEmailExpression(c.word.c_str(), static_cast<int32_t>(c.word.size())), c.match)
            << testing::PrintToString(c.word);
    }
    // The length bounds the match: a valid address is found in a longer text, an invalid
    // tail after it is not looked at, and nothing is a match of length 0.
    const std::wstring text = L"a@b.c!!";
    EXPECT_TRUE(obMatchEmailExpression(text.c_str(), 5));
    EXPECT_FALSE(obMatchEmailExpression(text.c_str(), 6));
    EXPECT_FALSE(obMatchEmailExpression(text.c_str(), 0));
    EXPECT_FALSE(obMatchEmailExpression(nullptr, 3));
}

TEST(TextImporterLinks, EmailDetectionLinksToMailto) {
    ExpectLinks(obDetectEmailLink, {
                                       {L"user@example.com", true, L"mailto:user@example.com"},
                                       {L"a@b", true, L"mailto:a@b"},
                                       {L"user.example.com", false, L""},
                                       {L"user@", false, L""},
                                       {L"a@b.c,", false, L""},
                                   });
}

TEST(TextImporterLinks, UrlDetection) {
    ExpectLinks(obDetectUrlLink, {
                                     {L"https://example.com/a?b=c", true, L"https://example.com/a?b=c"},
                                     {L"ftp://host", true, L"ftp://host"},
                                     {L"file:\\\\server\\share", true, L"file:\\\\server\\share"},
                                     {L"x://", true, L"x://"},
                                     {L"mailto:a@b.c", false, L""}, // no slashes after the colon
                                     {L"http:/x//y", false, L""},   // only the first colon counts
                                     {L"http:/\\x", false, L""},    // two of the same kind
                                     {L"www.example.com", true, L"https://www.example.com"},
                                     {L"www.a.", true, L"https://www.a."},
                                     {L"www.x", false, L""}, // no further dot
                                     {L"www.", false, L""},
                                     {L"www..", true, L"https://www.."}, // 5 characters, a dot after the four
                                     {L"WWW.example.com", false, L""},   // case-sensitive
                                     {L"wwwexample.com", false, L""},
                                     {L"example.com", false, L""},
                                 });
    // The URI test must not run past the word: a scheme's slashes in the following text do
    // not make the word a URI.
    const std::wstring text = L"http://x";
    std::wstring link;
    EXPECT_FALSE(obDetectUrlLink(text.c_str(), 6, link));
    EXPECT_TRUE(obDetectUrlLink(text.c_str(), 7, link));
}

TEST(TextImporterLinks, TimeCodeDetection) {
    ExpectLinks(obDetectTimeCodeLink, {
                                          {L"1:05", true, L"time:65"},
                                          {L"01:05", true, L"time:65"},
                                          {L"1:02:03", true, L"time:3723"},
                                          {L"1:02:03.5", true, L"time:3723"},
                                          {L"0:59.999", true, L"time:59"}, // truncated, not rounded
                                          {L"99:99:99", true, L"time:362439"},
                                          {L"1:05.", false, L""}, // empty milliseconds
                                          {L"1:05x", false, L""}, // the time must end the word
                                          {L"1:5", false, L""},
                                          {L"123:45", false, L""},
                                          {L"1:05:1", false, L""},
                                          {L"a1:05", false, L""},
                                          {L"\uff11:05", false, L""}, // a fullwidth digit is no start
                                          {L"1", false, L""},
                                      });
    // A time ended by a character the parser accepts inside the word is still not the whole
    // word.
    const std::wstring controlInside = L"1:05\x01";
    std::wstring link;
    EXPECT_FALSE(obDetectTimeCodeLink(controlInside.c_str(), 5, link));
}
