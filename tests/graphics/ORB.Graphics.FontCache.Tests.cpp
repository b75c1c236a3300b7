/*
 * Tests TORBFontData as a cache key, TORBFontCache itself, and two font-assignment helpers. Key
 * equality ignores the case of the name, beyond ASCII too, and covers every other field, with
 * hashes agreeing. The cache hands out one TORBFontInfo per equal key, also across threads, scales
 * heights by the target DPI, and turns a positive cell height into a character height first. The
 * family list comes from a background loader that a shut-down of the cache must cancel and wait
 * for. The cache is process-wide, so each test uses names of its own and compares counts relative
 * to the start.
 */
#include "ORB.Graphics.FontCache.h"

#include "Handles.h"
#include "ORB.Threading.h"
#include "ORB.Utils.Strings.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace {

// Only name, height and target DPI are set; every other field keeps its default.
TORBFontData Key(const std::wstring &name, int32_t height, int32_t targetDpi) {
    TORBFontData key;
    key.Name = name;
    key.Height = height;
    key.TargetDpi = targetDpi;
    return key;
}

// The face GDI settles on for a LOGFONT of this name (an outside view of what is installed).
std::wstring ResolvedFace(const std::wstring &name) {
    LOGFONTW logFont{};
    // The fixed -12 height and the default charset only serve to make GDI pick a face; only the
    // face name is read back.
    logFont.lfHeight = -12;
    logFont.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(logFont.lfFaceName, name.c_str(), LF_FACESIZE);
    TFontHandle font(CreateFontIndirectW(&logFont));
    TMemoryDC dc(CreateCompatibleDC(nullptr));
    const HGDIOBJ old = SelectObject(dc.Get(), font.Get());
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc.Get(), LF_FACESIZE, face);
    // The previous object goes back into the DC before the face name is returned.
    SelectObject(dc.Get(), old);
    return face;
}

} // namespace

// ---- The key ------------------------------------------------------------------------------

TEST(FontData, EqualityAndHashAgree) {
    const TORBFontDataComparer comparer;
    const TORBFontData base = Key(L"Segoe UI", -12, 96);
    struct Case {
        const char *what;
        std::function<void(TORBFontData &)> change;
        bool equal;
    };
    const Case cases[] = {
        {"same", [](TORBFontData &) {}, true},
        {"name in other case", [](TORBFontData &k) { k.Name = L"SEGOE ui"; }, true},
        {"other name", [](TORBFontData &k) { k.Name = L"Segoe UI Light"; }, false},
        {"charset", [](TORBFontData &k) { k.Charset = RUSSIAN_CHARSET; }, false},
        {"height", [](TORBFontData &k) { k.Height = -13; }, false},
        {"orientation", [](TORBFontData &k) { k.Orientation = 900; }, false},
        {"pitch", [](TORBFontData &k) { k.Pitch = fpFixed; }, false},
        {"quality", [](TORBFontData &k) { k.Quality = CLEARTYPE_QUALITY; }, false},
        {"style",
         [](TORBFontData &k) {
             k.Style = 1; /* bold */
         },
         false},
        {"target dpi", [](TORBFontData &k) { k.TargetDpi = 120; }, false},
    };
    // Each change is checked in both argument orders, and the hash must change for every field
    // that makes keys unequal.
    for (const Case &c : cases) {
        TORBFontData other = base;
        c.change(other);
        EXPECT_EQ(comparer.Equals(base, other), c.equal) << c.what;
        EXPECT_EQ(comparer.Equals(other, base), c.equal) << c.what;
        if (c.equal)
            EXPECT_EQ(comparer.GetHashCode(base), comparer.GetHashCode(other)) << c.what;
        else // not promised in general, but a hash that ignores a field would show here
            EXPECT_NE(comparer.GetHashCode(base), comparer.GetHashCode(other)) << c.what;
    }
}

TEST(FontData, NamesEqualButForCaseHashAlikeBeyondAscii) {
    const TORBFontDataComparer comparer;
    // These are accented letters outside ASCII, so a hash that folds only ASCII case would split
    // the two keys.
    const TORBFontData lower = Key(L"\u00e4rial \u0161ans", -12, 96); // äria šans
    const TORBFontData upper = Key(L"\u00c4RIAL \u0160ANS", -12, 96);
    ASSERT_TRUE(comparer.Equals(lower, upper));
    EXPECT_EQ(comparer.GetHashCode(lower), comparer.GetHashCode(upper));
}

TEST(FontData, CreateTakesTheFontAndMeansNinetySixDpi) {
    TOwned<TFont> font = New<TFont>();
    font->SetName(L"Courier New");
    font->SetHeight(-17);
    font->SetStyle({TFontStyle::fsItalic, TFontStyle::fsUnderline});
    font->SetCharset(GREEK_CHARSET);
    font->SetQuality(fqAntialiased);
    font->SetOrientation(450);
    const TORBFontData key = TORBFontData::Create(*font);
    EXPECT_EQ(key.Name, L"Courier New");
    EXPECT_EQ(key.Height, -17);
    // Create turns italic and underline into bits 2 and 4, maps fqAntialiased to
    // ANTIALIASED_QUALITY, and sets TargetDpi to 96.
    EXPECT_EQ(key.Style, 2 | 4); // italic, underline
    EXPECT_EQ(key.Charset, GREEK_CHARSET);
    EXPECT_EQ(key.Quality, ANTIALIASED_QUALITY);
    EXPECT_EQ(key.Orientation, 450);
    EXPECT_EQ(key.TargetDpi, 96);
}

// ---- The cache ----------------------------------------------------------------------------

TEST(FontCache, EqualKeysShareOneFontAndCaseDoesNotMakeASecond) {
    TORBFontInfo *first = TORBFontCache::GetInfo(Key(L"FontCacheShare", -12, 96));
    // Count is read after the first call, so the key is already cached. A name differing only in
    // case must not add an entry, while another DPI adds exactly one.
    const int32_t count = TORBFontCache::Count();
    EXPECT_EQ(TORBFontCache::GetInfo(Key(L"FontCacheShare", -12, 96)), first);
    EXPECT_EQ(TORBFontCache::GetInfo(Key(L"FONTCACHESHARE", -12, 96)), first);
    EXPECT_EQ(TORBFontCache::Count(), count);
    EXPECT_NE(TORBFontCache::GetInfo(Key(L"FontCacheShare", -12, 120)), first);
    EXPECT_EQ(TORBFontCache::Count(), count + 1);
}

TEST(FontCache, HeightFollowsTheTargetDpi) {
    struct Case {
        int32_t height, targetDpi, expected;
    };
    const Case cases[] = {
        {-12, 96, -12},  {-12, 0, -12},   {-12, -5, -12},  {15, 96, 15},
        {15, 0, 15},     {-12, 192, -24}, {-11, 144, -17}, // MulDiv rounds -16.5 away from zero
        {-11, 120, -14},                                   // -13.75
    };
    for (const Case &c : cases) {
        TORBFontInfo *font = TORBFontCache::GetInfo(Key(L"FontCacheDpi", c.height, c.targetDpi));
        EXPECT_EQ(font->Height(), c.expected) << c.height << " at " << c.targetDpi;
        EXPECT_EQ(font->Name(), L"FontCacheDpi");
    }
}

TEST(FontCache, CellHeightBecomesACharacterHeightBeforeScaling) {
    const int32_t cell = 20;
    // The character height of a cell height at 96 DPI, as GDI measures it.
    LOGFONTW logFont{};
    logFont.lfHeight = cell;
    lstrcpynW(logFont.lfFaceName, L"Tahoma", LF_FACESIZE);
    TFontHandle gdiFont(CreateFontIndirectW(&logFont));
    TMemoryDC dc(CreateCompatibleDC(nullptr));
    const HGDIOBJ old = SelectObject(dc.Get(), gdiFont.Get());
    TEXTMETRICW metrics{};
    ASSERT_TRUE(GetTextMetricsW(dc.Get(), &metrics));
    SelectObject(dc.Get(), old);
    // GDI's character height is the cell height less the internal leading, made negative. For
    // example, a tmHeight of 20 with tmInternalLeading 4 would give -16, and -32 at 192 DPI.
    const int32_t characterHeight = metrics.tmInternalLeading - metrics.tmHeight;
    ASSERT_LT(characterHeight, 0);

    TORBFontInfo *font = TORBFontCache::GetInfo(Key(L"Tahoma", cell, 192));
    EXPECT_EQ(font->Height(), MulDiv(characterHeight, 192, 96));
}

TEST(FontCache, SecondFormUsesTheDefaultCharsetAndTheGivenValues) {
    // The second form takes name, styles, height, DPI and quality; orientation comes out 0 and the
    // charset is the default.
    TORBFontInfo *font = TORBFontCache::GetInfo(L"FontCacheSecond", {TFontStyle::fsBold}, -13, 96, fqClearType);
    EXPECT_EQ(font->Name(), L"FontCacheSecond");
    EXPECT_TRUE(font->Style() == TFontStyles{TFontStyle::fsBold});
    EXPECT_EQ(font->Height(), -13);
    EXPECT_EQ(font->Quality(), fqClearType);
    EXPECT_EQ(font->Orientation(), 0);
    EXPECT_EQ(font->Charset(), obDefaultFontCharset());

    TORBFontData key = Key(L"FontCacheCharset", -12, 96);
    // A key's DEFAULT_CHARSET is replaced by obDefaultFontCharset(), while a specific charset is
    // kept.
    key.Charset = DEFAULT_CHARSET;
    EXPECT_EQ(TORBFontCache::GetInfo(key)->Charset(), obDefaultFontCharset());
    key.Charset = SHIFTJIS_CHARSET;
    EXPECT_EQ(TORBFontCache::GetInfo(key)->Charset(), SHIFTJIS_CHARSET);
}

TEST(FontCache, ThreadsAskingAtOnceGetTheSameFont) {
    constexpr int kThreads = 8;
    std::vector<TORBFontInfo *> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&results, i] {
            for (int round = 0; round < 50; ++round)
                results[i] = TORBFontCache::GetInfo(Key(L"FontCacheThreads" + std::to_wstring(round), -12, 96));
        });
    for (std::thread &thread : threads) thread.join();
    for (int i = 1; i < kThreads; ++i) EXPECT_EQ(results[i], results[0]);
    EXPECT_EQ(results[0], TORBFontCache::GetInfo(Key(L"FontCacheThreads49", -12, 96)));
}

// ---- The family list ----------------------------------------------------------------------

TEST(FontCache, LoaderListsInstalledFamiliesOnly) {
    // Waits for the family loader before the list is read.
    TORBFontCache::WaitForLoader(false);
    const std::vector<std::wstring> names = TORBFontCache::FamilyNames().ToArray();
    ASSERT_FALSE(names.empty());
    for (const std::wstring &name : names) {
        // Names starting with '@', GDI's vertical variants, must not be listed.
        EXPECT_NE(name.front(), L'@') << WideToUtf8(name);
        // Each is a face GDI knows by that very name.
        EXPECT_TRUE(obSameText(ResolvedFace(name), name)) << WideToUtf8(name);
    }
    // A face that is not installed resolves to another one, and is not listed.
    EXPECT_FALSE(TORBFontCache::FamilyNames().Contains(L"No Such Face Here"));
}

TEST(FontCache, ShutDownWhileTheLoaderRunsCancelsAndWaits) {
    // Fonts handed out before stay usable until the shut-down; afterwards a new cache starts.
    for (int round = 0; round < 3; ++round) {
        // Each round tears the cache down and builds it again, then starts the loader and tears
        // down at once. The shut-down therefore meets a loader that is running or has just
        // finished.
        FinalizeORBGraphicsFontCache();
        InitializeORBGraphicsFontCache();
        TORBFontCache::StartLoader(); // running (or done) as the cache goes away
        FinalizeORBGraphicsFontCache();
        InitializeORBGraphicsFontCache();
    }
    // The posted start was taken back each time; a fresh wait still lists the families.
    TORBMainThread::ProcessQueue();
    TORBFontCache::WaitForLoader(false);
    // After all the restarts, the cache must still deliver both the family list and a new font.
    EXPECT_GT(TORBFontCache::FamilyNames().Count(), 0);
    EXPECT_NE(TORBFontCache::GetInfo(Key(L"AfterRestart", -12, 96)), nullptr);
}

// ---- Helpers ------------------------------------------------------------------------------

TEST(FontHelpers, AssignForDpiMovesTheHeightThroughNinetySix) {
    struct Case {
        int32_t height, sourceDpi, targetDpi, expected;
    };
    const Case cases[] = {
        {-12, 96, 96, -12}, {-12, 96, 144, -18}, {-12, 120, 144, -15}, // -9.6 -> -10 -> -15
        {-13, 144, 96, -9},                                            // -8.67 -> -9
        {16, 96, 192, 32},
    };
    // Each case goes from the source DPI to 96 and then to the target, rounding at both steps. For
    // -12 going from 120 to 144 this gives -15, where a direct MulDiv(-12, 144, 120) of -14.4
    // would give -14.
    for (const Case &c : cases) {
        TOwned<TFont> source = New<TFont>();
        source->SetName(L"Verdana");
        source->SetHeight(c.height);
        source->SetStyle({TFontStyle::fsBold});
        TOwned<TFont> target = New<TFont>();
        // The argument order is target, source, then target DPI before source DPI.
        obAssignFontForDpi(target.get(), source.get(), c.targetDpi, c.sourceDpi);
        EXPECT_EQ(target->Height(), c.expected) << c.height << " " << c.sourceDpi << "->" << c.targetDpi;
        EXPECT_EQ(target->Name(), L"Verdana");
        EXPECT_TRUE(target->Style() == TFontStyles{TFontStyle::fsBold});
    }
}

TEST(FontHelpers, AssignIfChangedLeavesAnEqualFontAlone) {
    TOwned<TFont> source = New<TFont>();
    source->SetName(L"Verdana");
    source->SetHeight(-14);
    TOwned<TFont> target = New<TFont>();
    int changes = 0;
    target->SetOnChange([&changes](TObject *) { ++changes; });

    // The first call copies name and height and fires OnChange once. An identical second call
    // fires nothing, while a changed colour counts as a difference and fires again.
    obAssignFontIfChanged(source.get(), target.get());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(target->Name(), L"Verdana");
    EXPECT_EQ(target->Height(), -14);

    obAssignFontIfChanged(source.get(), target.get());
    EXPECT_EQ(changes, 1);

    source->SetColor(clRed);
    obAssignFontIfChanged(source.get(), target.get());
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(target->Color(), clRed);
}
