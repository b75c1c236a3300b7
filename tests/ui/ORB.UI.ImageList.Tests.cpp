// The library's image list: DPI, drawing through a premultiplied layer, the compressed
// form-file format, the helpers controls use, and the replacer that swaps lists for their
// siblings by DPI and dark mode. ImageListOutside runs from tests/ui/scripts/image_list_zlib.sh,
// which inflates what the list writes with Python's zlib.
#include "ORB.UI.ImageList.h"

#include "ORB.Utils.RTTI.h"
#include "Streams.h"
#include "TestSupport.h"
#include "ZLib.h"
#include "platform/ImageListFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace image_list_fixtures;

namespace {

// Builds a list owned by `owner`, so the owner frees it and the raw pointer is only borrowed. The
// size is set before `Add`, so the strip from `Strip(size, count, color)` is split into `count`
// images of `size` × `size`. For example, `ListIn(o, L"Images", 16, 3)` gives `Count() == 3` and
// `Width() == 16`.
TORBImageList *ListIn(TComponent *owner, const std::wstring &name, int32_t size = 8, int32_t count = 2,
                      uint32_t color = 0x204060) {
    auto *list = NewComponent<TORBImageList>(owner);
    list->SetName(name);
    list->SetSize(size, size);
    auto strip = Strip(size, count, color);
    list->Add(strip.get(), nullptr);
    return list;
}

// A root owner with no owner of its own. Every list and holder created under it is freed when the
// returned `TOwned` goes out of scope.
TOwned<TComponent> NewOwner() { return New<TComponent>(nullptr); }

// Copies the stream's whole buffer from byte 0 to `Size()`, whatever its current `Position()` is.
std::vector<uint8_t> Bytes(TMemoryStream *stream) {
    const auto *data = static_cast<const uint8_t *>(stream->Memory());
    return std::vector<uint8_t>(data, data + stream->Size());
}

// Reads four bytes as a little-endian number, so the bytes 0x10 0x00 0x00 0x00 give 16. The caller
// must make sure `at + 3` is inside `bytes`.
uint32_t UInt32At(const std::vector<uint8_t> &bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// With the writing flag on, `WriteData` produces the "LICZ" form-file data. The flag is cleared
// afterwards so that later `WriteData` calls on the same list produce the plain platform data
// again, as the first test below relies on.
std::vector<uint8_t> WriteFormData(TORBImageList *list) {
    auto stream = New<TMemoryStream>();
    list->SetWriting(true);
    list->WriteData(stream.get());
    list->SetWriting(false);
    return Bytes(stream.get());
}

// The stream is rewound so that `ReadData` starts at byte 0. An empty vector writes nothing and
// leaves an empty stream.
TOwned<TMemoryStream> StreamOf(const std::vector<uint8_t> &bytes) {
    auto stream = New<TMemoryStream>();
    if (!bytes.empty()) stream->WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

// A fresh library list is scalable from 96 dpi, is 32-bit and has no mask.
TEST(ORBImageList, StartsScalableAt96Dpi32BitUnmasked) {
    auto owner = NewOwner();
    auto *list = NewComponent<TORBImageList>(owner.get());
    EXPECT_EQ(list->SourceDPI(), 96);
    EXPECT_TRUE(list->Scalable());
    EXPECT_EQ(list->ColorDepth(), TColorDepth::cd32Bit);
    EXPECT_FALSE(list->Masked());
}

// `from` is set before the change counter is attached, so only the second `SetSourceDPI` is
// counted. The table shows these rules: 0 turns scaling off; values above 480 become 480; 50 and
// -5 leave 96 in place. An event fires only when the stored value actually changes, so 480 → 481
// and 96 → 50 fire none.
TEST(ORBImageList, SourceDpiIsClampedAndZeroTurnsScalingOff) {
    struct Case {
        int32_t from, set, stored;
        bool scalable;
        int changes;
    };
    const Case cases[] = {
        {96, 50, 96, true, 0}, {96, 1000, 480, true, 1}, {96, 0, 0, false, 1},   {96, 144, 144, true, 1},
        {96, -5, 96, true, 0}, {0, 0, 0, false, 0},      {144, 96, 96, true, 1}, {480, 481, 480, true, 0},
    };
    for (const Case &c : cases) {
        auto owner = NewOwner();
        auto *list = NewComponent<TORBImageList>(owner.get());
        list->SetSourceDPI(c.from);
        int changes = 0;
        list->OnChange = [&](TObject *) { ++changes; };
        list->SetSourceDPI(c.set);
        EXPECT_EQ(list->SourceDPI(), c.stored) << c.from << " -> " << c.set;
        EXPECT_EQ(list->Scalable(), c.scalable) << c.set;
        EXPECT_EQ(changes, c.changes) << c.from << " -> " << c.set;
    }
}

// Starting from 192 dpi, `SetScalable(true)` keeps 192 because the list already scales. `false`
// stores 0 and `true` then stores 96, which makes two change events.
TEST(ORBImageList, ScalableSwitchesBetween96AndZero) {
    auto owner = NewOwner();
    auto *list = NewComponent<TORBImageList>(owner.get());
    list->SetSourceDPI(192);
    int changes = 0;
    list->OnChange = [&](TObject *) { ++changes; };
    list->SetScalable(true);
    EXPECT_EQ(list->SourceDPI(), 192) << "no change when already scalable";
    list->SetScalable(false);
    EXPECT_EQ(list->SourceDPI(), 0);
    list->SetScalable(true);
    EXPECT_EQ(list->SourceDPI(), 96);
    EXPECT_EQ(changes, 2);
}

// Only a scalable `TORBImageList` is resized, by size × target ÷ source. For example, 16 × 144 ÷
// 96 = 24, 16 × 120 ÷ 96 = 20, and 16 × 96 ÷ 192 = 8. A non-scalable list and a plain `TImageList`
// keep 16, and a null list gives 0 × 0.
TEST(ORBImageList, SizeFollowsTheTargetDpiOnlyForScalableLibraryLists) {
    auto owner = NewOwner();
    auto *scalable = ListIn(owner.get(), L"A", 16, 1);
    auto *fromLarge = ListIn(owner.get(), L"B", 16, 1);
    fromLarge->SetSourceDPI(192);
    auto *fixed = ListIn(owner.get(), L"C", 16, 1);
    fixed->SetScalable(false);
    auto plain = New<TImageList>(nullptr);
    plain->SetSize(16, 16);
    struct Case {
        TCustomImageList *list;
        int32_t dpi;
        LONG cx, cy;
    };
    const Case cases[] = {
        {scalable, 144, 24, 24}, {scalable, 96, 16, 16},     {fromLarge, 96, 8, 8}, {scalable, 120, 20, 20},
        {fixed, 144, 16, 16},    {plain.get(), 192, 16, 16}, {nullptr, 144, 0, 0},
    };
    for (const Case &c : cases) {
        const SIZE size = obGetImageListSize(c.list, c.dpi);
        EXPECT_EQ(size.cx, c.cx) << c.dpi;
        EXPECT_EQ(size.cy, c.cy) << c.dpi;
    }
}

// The checks spell out the header layout. It is the four bytes "LICZ", then the unpacked size at
// offset 4, then the packed size at offset 8, with the packed bytes starting at offset 12.
// `ASSERT_GT(…, 12)` makes sure both size fields exist before they are read.
TEST(ORBImageList, FormDataIsCompressedAndReadsBackToTheSameImages) {
    auto owner = NewOwner();
    auto *list = ListIn(owner.get(), L"Images", 16, 3, 0x8030C0);
    const std::vector<uint8_t> data = WriteFormData(list);
    ASSERT_GT(data.size(), 12u);
    EXPECT_EQ(std::memcmp(data.data(), "LICZ", 4), 0);
    EXPECT_EQ(UInt32At(data, 8), data.size() - 12) << "the packed size is what follows the header";
    auto plain = New<TMemoryStream>();
    // Without the writing flag the list writes plain platform data. Its length is what the
    // header's unpacked-size field must hold, and the packed form must be shorter than it.
    list->WriteData(plain.get());
    EXPECT_EQ(UInt32At(data, 4), uint32_t(plain->Size())) << "the unpacked size is the platform data's";
    EXPECT_LT(data.size(), size_t(plain->Size()));

    // What follows the image data in a form file stays where it was.
    std::vector<uint8_t> withTail = data;
    // Three extra bytes follow the data. After reading, the position must stop exactly at the end
    // of the packed bytes, so the reader consumes the 12-byte header plus the stated packed size
    // and nothing more.
    withTail.insert(withTail.end(), {1, 2, 3});
    auto stream = StreamOf(withTail);
    auto *copy = NewComponent<TORBImageList>(owner.get());
    copy->ReadData(stream.get());
    EXPECT_EQ(stream->Position(), int64_t(data.size()));
    ASSERT_EQ(copy->Count(), 3);
    EXPECT_EQ(copy->Width(), 16);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(DrawnPixels(copy, i), DrawnPixels(list, i)) << i;
}

// Outside form writing the stream does not begin with "LICZ", yet `ReadData` still accepts it and
// restores both images.
TEST(ORBImageList, DataOutsideFormWritingIsThePlatformsAndReadsBack) {
    auto owner = NewOwner();
    auto *list = ListIn(owner.get(), L"Images", 8, 2, 0x30C080);
    auto stream = New<TMemoryStream>();
    list->WriteData(stream.get());
    const std::vector<uint8_t> data = Bytes(stream.get());
    ASSERT_GE(data.size(), 4u);
    EXPECT_NE(std::memcmp(data.data(), "LICZ", 4), 0);
    auto *copy = NewComponent<TORBImageList>(owner.get());
    auto in = StreamOf(data);
    copy->ReadData(in.get());
    ASSERT_EQ(copy->Count(), 2);
    for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(DrawnPixels(copy, i), DrawnPixels(list, i)) << i;
}

// Three inputs must each throw: a "LIaL" header, compressed bytes that have been scrambled, and
// data cut short.
TEST(ORBImageList, ForeignOrDamagedDataIsRefused) {
    auto owner = NewOwner();
    auto *list = ListIn(owner.get(), L"Images");
    const std::vector<uint8_t> good = WriteFormData(list);
    auto *target = NewComponent<TORBImageList>(owner.get());

    // A "LIaL" signature followed by zeros is refused with `EInvalidGraphic` and this exact
    // message.
    auto foreign = StreamOf({'L', 'I', 'a', 'L', 0, 0, 0, 0});
    try {
        target->ReadData(foreign.get());
        ADD_FAILURE() << "LIaL data was read";
    } catch (const EInvalidGraphic &e) { EXPECT_EQ(e.Message(), L"LCL-imagelists are not supported."); }

    std::vector<uint8_t> corrupt = good;
    // Bytes from offset 14 on are flipped. The 12-byte header and the first two packed bytes stay
    // intact, so the failure surfaces while decompressing, as `EZDecompressionError`.
    for (size_t i = 14; i < corrupt.size(); ++i) corrupt[i] ^= 0x5A;
    auto damaged = StreamOf(corrupt);
    EXPECT_THROW(target->ReadData(damaged.get()), EZDecompressionError);

    // Half the data leaves fewer bytes than the header's packed size promises, so reading fails
    // with `EReadError` rather than with a decompression error.
    std::vector<uint8_t> cut(good.begin(), good.begin() + int64_t(good.size() / 2));
    auto shortened = StreamOf(cut);
    EXPECT_THROW(target->ReadData(shortened.get()), EReadError);
}

// A 24-bit list is given a 24-bit image with a fuchsia border (B=FF, G=0, R=FF) around a red 4 × 4
// centre (B=0, R=FF). It is then drawn onto white.
TEST(ORBImageList, ImagesOfOtherDepthsAreTransparentWhereTheyWereFuchsia) {
    auto owner = NewOwner();
    auto *list = NewComponent<TORBImageList>(owner.get());
    list->SetColorDepth(TColorDepth::cd24Bit);
    list->SetSize(8, 8);
    auto image = New<TBitmap>();
    image->SetPixelFormat(pf24bit);
    image->SetSize(8, 8);
    for (int32_t y = 0; y < 8; ++y) { // 24-bit rows: blue, green, red
        auto *row = static_cast<uint8_t *>(image->ScanLine(y));
        for (int32_t x = 0; x < 8; ++x) {
            const bool red = x >= 2 && x < 6 && y >= 2 && y < 6;
            row[3 * x] = red ? 0 : 0xFF;
            row[3 * x + 1] = 0;
            row[3 * x + 2] = 0xFF;
        }
    }
    ASSERT_EQ(list->Add(image.get(), nullptr), 0);

    auto target = New<TBitmap>();
    target->SetPixelFormat(pf32bit);
    target->SetSize(8, 8);
    target->Canvas()->Brush()->SetColor(clWhite);
    target->Canvas()->FillRect(RECT{0, 0, 8, 8});
    list->Draw(target->Canvas(), 0, 0, 0, true);
    // A 32-bit pixel read as `uint32_t` is 0x00RRGGBB, so masking off the top byte leaves the
    // colour. Red therefore reads as 0xFF0000.
    auto rgb = [&](int x, int y) { return static_cast<const uint32_t *>(target->ScanLine(y))[x] & 0xFFFFFF; };
    EXPECT_EQ(rgb(0, 0), 0xFFFFFFu) << "the fuchsia background lets the white through, not black";
    EXPECT_EQ(rgb(7, 7), 0xFFFFFFu);
    EXPECT_EQ(rgb(3, 3), 0xFF0000u) << "the image itself is drawn";
}

// The single 8 × 8 image is scaled only when both the width and the height of the target rectangle
// differ from the list's size. If just one side differs, the image is drawn at its own size.
TEST(ORBImageList, DrawImageScalesOnlyWhenBothSidesDiffer) {
    auto owner = NewOwner();
    auto *list = ListIn(owner.get(), L"Images", 8, 1, 0x0000FF);
    auto target = New<TBitmap>();
    target->SetPixelFormat(pf32bit);
    target->SetSize(32, 32);
    auto clear = [&] {
        target->Canvas()->Brush()->SetColor(clWhite);
        target->Canvas()->FillRect(RECT{0, 0, 32, 32});
    };
    auto blue = [&](int x, int y) {
        return (static_cast<const uint32_t *>(target->ScanLine(y))[x] & 0xFFFFFF) == 0x0000FFu;
    };
    clear();
    // At 16 × 16 both sides differ, so the image is doubled. Pixel (6,6) falls in the enlarged
    // coloured part and (9,9) lies outside it.
    obDrawImage(target->Canvas(), RECT{0, 0, 16, 16}, list, 0, true, false);
    EXPECT_TRUE(blue(6, 6)) << "16 x 16: the blue quarter grows to 8 x 8";
    EXPECT_FALSE(blue(9, 9));
    clear();
    // At 16 × 8 only the width differs. The image stays 8 × 8, so (3,3) is coloured but (6,6) is
    // not.
    obDrawImage(target->Canvas(), RECT{0, 0, 16, 8}, list, 0, true, false);
    EXPECT_TRUE(blue(3, 3));
    EXPECT_FALSE(blue(6, 6)) << "one side differs: drawn unscaled";
    clear();
    // Index -1 and a null list both draw nothing, so the white fill at (1,1) survives.
    obDrawImage(target->Canvas(), RECT{0, 0, 16, 16}, list, -1, true, false);
    obDrawImage(target->Canvas(), RECT{0, 0, 16, 16}, nullptr, 0, true, false);
    EXPECT_FALSE(blue(1, 1)) << "no list or no index draws nothing";
}

// A component with image-list properties, one of them inside an options object, and a
// component property that is no image list.
class TImageOptions : public TPersistent {
public:
    // The options object holds a list it does not own. Once the fixture registers it as published,
    // the replacer can reach it through `TImageHolder::Options`.
    TCustomImageList *Images() const { return FImages; }
    void SetImages(TCustomImageList *value) { FImages = value; }

private:
    TCustomImageList *FImages = nullptr;
};

class TImageHolder : public TComponent {
public:
    using TComponent::TComponent;
    TCustomImageList *Images() const { return FImages; }
    void SetImages(TCustomImageList *value) { FImages = value; }
    TCustomImageList *HiddenImages() const { return FHiddenImages; }
    void SetHiddenImages(TCustomImageList *value) { FHiddenImages = value; }
    TComponent *Buddy() const { return FBuddy; }
    void SetBuddy(TComponent *value) { FBuddy = value; }
    TImageOptions *Options() const { return FOptions.get(); }

    // These are the properties the RTTI registry sees. `Images` is published and gets replaced.
    // `HiddenImages` is only public and is left alone. `Buddy` is a published component that is no
    // image list. `Options` is a getter-only published object whose own `Images` property is also
    // replaced.
    static std::vector<TRttiProperty> Describe() {
        using V = TMemberVisibility;
        return {
            obRttiProperty<&TImageHolder::Images, &TImageHolder::SetImages>(L"Images", V::mvPublished),
            obRttiProperty<&TImageHolder::HiddenImages, &TImageHolder::SetHiddenImages>(L"HiddenImages", V::mvPublic),
            obRttiProperty<&TImageHolder::Buddy, &TImageHolder::SetBuddy>(L"Buddy", V::mvPublished),
            obRttiProperty<&TImageHolder::Options>(L"Options", V::mvPublished),
        };
    }

protected:
    ~TImageHolder() override = default;

private:
    TCustomImageList *FImages = nullptr;
    TCustomImageList *FHiddenImages = nullptr;
    TComponent *FBuddy = nullptr;
    // The options object is created with each holder and freed with it.
    TOwned<TImageOptions> FOptions = New<TImageOptions>();
};

class ImageListReplacer : public ::testing::Test {
protected:
    // The types are registered for each test and unregistered in `TearDown`, so no registration
    // outlives the fixture's tests.
    void SetUp() override {
        TRTTI::RegisterType<TImageHolder>(TImageHolder::Describe());
        TRTTI::RegisterType<TImageOptions>({obRttiProperty<&TImageOptions::Images, &TImageOptions::SetImages>(
            L"Images", TMemberVisibility::mvPublished)});
    }
    void TearDown() override {
        TRTTI::UnregisterType(ClassOf<TImageHolder>());
        TRTTI::UnregisterType(ClassOf<TImageOptions>());
    }
};

// Which sibling a list named `start` is replaced by, given the siblings that exist.
std::wstring Replaced(const std::wstring &start, const std::vector<std::wstring> &siblings, int32_t dpi, bool dark) {
    auto form = New<TComponent>(nullptr);
    TCustomImageList *list = ListIn(form.get(), start);
    for (const std::wstring &name : siblings) ListIn(form.get(), name);
    auto *holder = NewComponent<TImageHolder>(form.get());
    holder->SetImages(list);
    auto replacer = New<TORBImageListReplacer>(dpi, dark);
    // Each component the form owns is handed to the replacer, including the lists themselves and
    // the holder. The result is the name of whatever the holder points to afterwards.
    for (int32_t i = 0; i < form->ComponentCount(); ++i) replacer->Process(form->Components(i));
    return holder->Images() ? holder->Images()->Name() : L"(nil)";
}

// The table reads as base name, then optional "Dark", then optional scale suffix, where 144 dpi is
// scale 150.
TEST_F(ImageListReplacer, FindsTheSiblingForTheDpiAndModeOrTheNearestSmallerScale) {
    const std::vector<std::wstring> all = {L"ImagesDark150", L"Images150",     L"ImagesDark125",
                                           L"Images125",     L"ImagesDark100", L"Images100"};
    struct Case {
        std::wstring start;
        std::vector<std::wstring> siblings;
        int32_t dpi;
        bool dark;
        std::wstring result;
    };
    // In dark mode, each scale from the target downward is tried dark first, then light. So
    // `Images150` beats `ImagesDark125`, and `Images125` beats `ImagesDark100`. When nothing
    // matches, the list stays. In light mode, dark siblings are skipped.
    const Case cases[] = {
        {L"Images", all, 144, true, L"ImagesDark150"},
        {L"Images", {L"Images150", L"ImagesDark125"}, 144, true, L"Images150"},
        {L"Images", {L"ImagesDark125", L"Images125", L"Images100"}, 144, true, L"ImagesDark125"},
        {L"Images", {L"Images125", L"ImagesDark100"}, 144, true, L"Images125"},
        {L"Images", {L"ImagesDark100", L"Images100"}, 144, true, L"ImagesDark100"},
        {L"Images", {L"Images100"}, 144, true, L"Images100"},
        {L"Images", {}, 144, true, L"Images"},
        {L"Images", all, 144, false, L"Images150"},
        {L"Images", {L"ImagesDark150", L"Images125"}, 144, false, L"Images125"},
        {L"ImagesDark150", {L"Images", L"Images150"}, 96, false, L"Images"},
        {L"Images125", {L"Images", L"ImagesDark100"}, 96, true, L"ImagesDark100"},
        {L"ImagesDark150", {L"Images"}, 96, true, L"Images"},
        {L"Images", {L"Images200", L"Images250"}, 240, false, L"Images250"},
        {L"Images", {L"Images200"}, 230, false, L"Images200"},
        {L"Images", {L"Images240"}, 230, false, L"Images240"},
        {L"Images", {L"Images300"}, 288, false, L"Images300"},
        {L"images150", {L"IMAGES"}, 96, false, L"IMAGES"},
        // Digits that are no scale suffix belong to the name: Images2 is its own list.
        {L"Images2", {L"Images150", L"Images"}, 144, false, L"Images2"},
        {L"Images2", {L"Images2150", L"Images150"}, 144, false, L"Images2150"},
        {L"Images2150", {L"Images2"}, 96, false, L"Images2"},
        {L"Icons12", {L"Icons150"}, 144, false, L"Icons12"},
        {L"150", {L"100"}, 96, false, L"150"},
    };
    // The start name is narrowed to ASCII only to label a failing case.
    for (const Case &c : cases)
        EXPECT_EQ(Replaced(c.start, c.siblings, c.dpi, c.dark), c.result)
            << std::string(c.start.begin(), c.start.end()) << " at " << c.dpi << (c.dark ? " dark" : "");
}

// One form run at 144 dpi replaces the holder's published list and the one inside its options. It
// leaves the public one alone and also updates `buddy`, which the form owns directly. A holder
// with no list keeps null.
TEST_F(ImageListReplacer, ReplacesPublishedListsAndThoseInOptionsButNothingElse) {
    auto form = New<TComponent>(nullptr);
    TCustomImageList *images = ListIn(form.get(), L"Images");
    TCustomImageList *images150 = ListIn(form.get(), L"Images150");
    TCustomImageList *other = ListIn(form.get(), L"Other");
    auto *holder = NewComponent<TImageHolder>(form.get());
    auto *buddy = NewComponent<TImageHolder>(form.get());
    buddy->SetImages(images);
    holder->SetImages(images);
    holder->SetHiddenImages(images);
    holder->SetBuddy(buddy);
    holder->Options()->SetImages(images);
    auto *empty = NewComponent<TImageHolder>(form.get());

    TORBImageListReplacer::Execute(144, form.get());
    EXPECT_EQ(holder->Images(), images150);
    EXPECT_EQ(holder->Options()->Images(), images150);
    EXPECT_EQ(holder->HiddenImages(), images) << "public, not published";
    EXPECT_EQ(buddy->Images(), images150) << "owned by the form itself";
    EXPECT_EQ(empty->Images(), nullptr);

    // The second run at 96 dpi starts from the lists assigned at that moment. `Other` has no
    // sibling and stays, while `Images150` in the options goes back to `Images`.
    holder->SetImages(other);
    TORBImageListReplacer::Execute(96, form.get());
    EXPECT_EQ(holder->Images(), other) << "no sibling: unchanged";
    EXPECT_EQ(holder->Options()->Images(), images) << "running again starts from the list assigned now";
}

// A list with no owner, or with an empty name, is returned as its own replacement, even though the
// form holds a list named "100".
TEST_F(ImageListReplacer, AListWithoutOwnerOrNameStays) {
    auto lonely = New<TORBImageList>(nullptr);
    lonely->SetName(L"Images150");
    auto form = New<TComponent>(nullptr);
    auto *unnamed = NewComponent<TORBImageList>(form.get());
    ListIn(form.get(), L"100");
    auto replacer = New<TORBImageListReplacer>(96, false);
    EXPECT_EQ(replacer->FindReplacement(lonely.get()), lonely.get());
    EXPECT_EQ(replacer->FindReplacement(unnamed), unnamed);
}

// Holds an image list the way controls do.
class TLinkedImageUser : public TComponent {
public:
    using TComponent::TComponent;
    // Public so the test can inspect them. `FLink` carries the list's change events into
    // `FChanges` through the `OnChange` handler the test attaches.
    TCustomImageList *FImages = nullptr;
    TOwned<TChangeLink> FLink = New<TChangeLink>();
    int FChanges = 0;
    // The shared helper moves `FLink` from the old list to the new one, notifies the link once per
    // real change, and arranges the free notification.
    void SetImages(TCustomImageList *value) { obSetImageList(value, FImages, FLink.get(), this); }

protected:
    ~TLinkedImageUser() override = default;
    // The free notification only reaches this method. Clearing `FImages` here keeps the user from
    // holding a pointer to a list that has been destroyed.
    void Notification(TComponent *component, TOperation operation) override {
        TComponent::Notification(component, operation);
        if (operation == TOperation::opRemove && component == FImages) FImages = nullptr;
    }
};

// The sequence covers several cases. Assigning the same list again does nothing. After a switch,
// the old list's DPI change is not heard but the new one's is. Destroying the current list clears
// the field, and that works for a list assigned after an earlier switch away from it.
TEST(ORBImageList, SetImageListMovesTheLinkAndTheFreeNotification) {
    auto user = New<TLinkedImageUser>(nullptr);
    user->FLink->OnChange = [&](TObject *) { ++user->FChanges; };
    auto first = New<TORBImageList>(nullptr);
    auto second = New<TORBImageList>(nullptr);
    user->SetImages(first.get());
    EXPECT_EQ(user->FChanges, 1);
    EXPECT_EQ(user->FLink->Sender(), first.get());
    user->SetImages(first.get());
    EXPECT_EQ(user->FChanges, 1) << "the same list: nothing";
    user->SetImages(second.get());
    EXPECT_EQ(user->FChanges, 2);
    first->SetSourceDPI(144);
    EXPECT_EQ(user->FChanges, 2) << "the old list's changes no longer reach the control";
    second->SetSourceDPI(144);
    EXPECT_EQ(user->FChanges, 3);
    second.reset();
    EXPECT_EQ(user->FImages, nullptr) << "the control heard that its list went";
    user->SetImages(first.get());
    first.reset();
    EXPECT_EQ(user->FImages, nullptr);
}

// Writes the compressed data for tests/ui/scripts/image_list_zlib.sh to inflate, then loads
// what the script inflated through the platform's own reader.
std::wstring OutsideFolder() {
    // `GetEnvironmentVariableW` returns 0 when the variable is unset, and returns the required
    // size when the buffer is too small. Both cases yield an empty string, which the tests turn
    // into a failed assertion.
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"QIRO_IMAGE_LIST_DIR", buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(buffer) : std::wstring();
}

// `DISABLED_` keeps gtest from running this unless disabled tests are requested. The file is
// written when the stream is freed at scope end. Size, count and colour match the next test so
// that its expected list draws the same images.
TEST(ImageListOutside, DISABLED_WritesFormData) {
    const std::wstring folder = OutsideFolder();
    ASSERT_FALSE(folder.empty()) << "QIRO_IMAGE_LIST_DIR is not set";
    auto owner = NewOwner();
    const std::vector<uint8_t> data = WriteFormData(ListIn(owner.get(), L"Images", 16, 3, 0x2080E0));
    auto file = New<TFileStream>(folder + L"\\licz.bin", fmCreate);
    file->WriteBuffer(data.data(), int64_t(data.size()));
}

// The script's output is expected to be the plain platform data. It is read by the platform list
// rather than the library's reader, and each image must draw the same pixels as a freshly built
// list.
TEST(ImageListOutside, DISABLED_LoadsTheInflatedData) {
    const std::wstring folder = OutsideFolder();
    ASSERT_FALSE(folder.empty()) << "QIRO_IMAGE_LIST_DIR is not set";
    auto owner = NewOwner();
    TORBImageList *expected = ListIn(owner.get(), L"Images", 16, 3, 0x2080E0);
    auto file = New<TFileStream>(folder + L"\\inflated.bin", fmOpenRead);
    auto loaded = New<TImageList>(nullptr); // the platform's reader: ImageList_Read
    loaded->ReadData(file.get());
    ASSERT_EQ(loaded->Count(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(DrawnPixels(loaded.get(), i), DrawnPixels(expected, i)) << i;
}

} // namespace
