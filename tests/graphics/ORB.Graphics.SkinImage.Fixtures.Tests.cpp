// Fixtures written by tests/graphics/scripts/skin_image_fixtures.py straight from the format's
// layout; the script checks what is saved here. Run through the ctest entry
// "skin_image_fixtures", which sets QIRO_SKINIMG_FIXTURES to the fixtures' folder.
#include "ORB.Graphics.SkinImageSet.h"
#include "SkinImageTestStreams.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace skin_test;

namespace {
// Returns the folder named by QIRO_SKINIMG_FIXTURES, ending in a backslash, or an empty string.
std::wstring FixtureFolder() {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"QIRO_SKINIMG_FIXTURES", buffer, MAX_PATH);
    // GetEnvironmentVariableW returns 0 for a missing variable and the needed size when the buffer
    // is too small. Either way the folder stays empty and the test's ASSERT stops it.
    if (length == 0 || length >= MAX_PATH) return {};
    std::wstring folder(buffer, length);
    // The trailing backslash lets the file names below be appended directly.
    if (folder.back() != L'\\') folder += L'\\';
    return folder;
}

// Each line is a name followed by integers. Values for a repeated name are appended, and a name
// with no integers gets no entry.
std::map<std::string, std::vector<int64_t>> ReadExpectation(const std::wstring &fileName) {
    std::map<std::string, std::vector<int64_t>> result;
    std::istringstream text(test_files::ReadText(fileName));
    std::string line;
    while (std::getline(text, line)) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        int64_t value;
        while (words >> value) result[name].push_back(value);
    }
    return result;
}

// Order left, top, right, bottom, so a RECT can be compared with an expectation list.
std::vector<int64_t> RectValues(const RECT &r) { return {r.left, r.top, r.right, r.bottom}; }
} // namespace

// Run only by the ctest entry skin_image_fixtures (with --gtest_also_run_disabled_tests), which
// makes the fixtures and names their folder.
TEST(SkinImageFixtures, DISABLED_LoadToTheScriptsPixelsAndFramesAndSaveForItsCheck) {
    const std::wstring folder = FixtureFolder();
    ASSERT_FALSE(folder.empty()) << "no fixture folder named";
    auto expected = ReadExpectation(folder + L"expected.txt");
    const std::vector<uint8_t> pixels = test_files::ReadBytes(folder + L"expected.bgra");
    ASSERT_EQ(expected["width"].size(), 1u);
    const int32_t frames = static_cast<int32_t>(expected["frames"][0]);

    TOwned<TORBSkinImage> bitsImage;
    // Two chunk-stream files and two legacy files must all load to the same size, parameters and
    // pixels.
    for (const wchar_t *name : {L"bits.orbimg", L"bitz.orbimg", L"kwzimg32.img", L"zadivive.img"}) {
        SCOPED_TRACE(WideToUtf8(name));
        TOwned<TORBSkinImage> image = New<TORBSkinImage>();
        TFileStream file(folder + name, fmOpenRead | fmShareDenyWrite);
        image->LoadFromStream(&file);
        // The loader must read the whole file, leaving nothing unread.
        EXPECT_EQ(file.Position(), file.Size());
        EXPECT_EQ(image->Width(), expected["width"][0]);
        EXPECT_EQ(image->Height(), expected["height"][0]);
        EXPECT_EQ(image->FrameCount(), frames);
        EXPECT_EQ(image->StretchMode(), expected["stretch"][0]);
        EXPECT_EQ(image->HitTestMask(), expected["hittest"][0]);
        EXPECT_EQ(image->HitTestMaskFrameIndex(), expected["hittest"][1]);
        EXPECT_EQ(RectValues(image->Margins()), expected["margins"]);
        EXPECT_EQ(RectValues(image->ContentOffsets()), expected["offsets"]);
        const TORBSkinImageTiledAreas &t = image->TiledAreas();
        EXPECT_EQ((std::vector<int64_t>{t.Area1Start, t.Area1Size, t.Area2Start, t.Area2Size}), expected["tiled"]);
        EXPECT_TRUE(image->ColorsPremultiplied());
        EXPECT_TRUE(image->GetHasAlpha());
        EXPECT_EQ(PixelsOf(*image), pixels);
        // The frame states the chunk streams carry, and the analyser's own for every format.
        if (image->FrameInfoValid()) {
            std::vector<int64_t> stored(image->FrameInfo().begin(), image->FrameInfo().end());
            EXPECT_EQ(stored, expected["frameinfo"]);
            // The stored states are compared first. Changed() then lets the loop below check the
            // states the analyser derives from the pixels.
            image->Changed();
        }
        for (int32_t i = 0; i < frames; ++i) EXPECT_EQ(image->GetFrameState(i), expected["frameinfo"][i]) << i;
        if (std::wstring(name) == L"bits.orbimg") bitsImage = std::move(image);
    }
    ASSERT_TRUE(bitsImage);

    // The files saved below are written at Fastest compression.
    obSetSkinImageCompression(TORBSkinImageCompression::Fastest);
    TOwned<TORBSkinImage> reloaded = LoadImage(test_files::ReadBytes(folder + L"bits.orbimg"));
    {
        // The scope closes the stream as soon as the image is written.
        TFileStream out(folder + L"saved.orbimg", fmCreate);
        reloaded->SaveToStream(&out);
    }
    TOwned<TORBSkinImageSet> set = New<TORBSkinImageSet>();
    // Three items, item 0 and the images created for 192 and 144, all copies of the same loaded
    // image.
    set->Items(0)->Assign(bitsImage.get());
    set->CreateImage(192)->Assign(bitsImage.get());
    set->CreateImage(144)->Assign(bitsImage.get());
    {
        // Closed at the end of the scope, so the set file is complete before it is opened for
        // reading.
        TFileStream out(folder + L"saved-set.bin", fmCreate);
        set->SaveToStream(&out);
    }
    TOwned<TORBSkinImageSet> again = New<TORBSkinImageSet>();
    TFileStream in(folder + L"saved-set.bin", fmOpenRead | fmShareDenyWrite);
    again->LoadFromStream(&in);
    // The set read back from the file must equal the one that was saved.
    EXPECT_TRUE(again->Equals(set.get()));
}
