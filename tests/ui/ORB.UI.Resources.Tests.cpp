// Skin resources against real collections, real component streams and the real root
// collection: links and their resolution, opacity, defaults, duplicate IDs, fonts, margins,
// skin loading (light, dark, failing, Windows 11 redirects), styles and their notifications,
// the cursors the root registers, skin streams written back, texture and preview drawing,
// the property walks, and the unit's shut-down.
#include "ORB.UI.Resources.h"

#include "Handles.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.UI.Application.h"
#include "ORB.Utils.RTTI.h"

#include "Application.h"
#include "Bitmap.h"
#include "Boundary.h"
#include "ComponentStream.h"
#include "Exceptions.h"
#include "Format.h"
#include "Forms.h"
#include "OSVersion.h"
#include "Streams.h"
#include "TestSkinStream.h"
#include "graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// Both fully opaque and different in every colour channel, so a read that returns one rather than
// the other shows which resource was consulted.
constexpr TAlphaColor kRed = obMakeAlphaColor(255, 200, 10, 20);
constexpr TAlphaColor kBlue = obMakeAlphaColor(255, 10, 20, 200);

// A collection with no owner; TOwned frees it when the test ends.
TOwned<TORBCustomResourceCollection> MakeCollection() { return New<TORBCustomResourceCollection>(nullptr); }

// Adds an item, sets its resource class and then its ID, and returns the resource the item holds.
// The item's ID is its lookup key in the collection; a resource's own SetID, used throughout
// below, is instead a link to another item's resource. Class names are accepted short ("Color") or
// in full ("TORBResourceMargins").
TORBResource *AddItem(TORBCustomResourceCollection *collection, const std::wstring &id, const std::wstring &cls) {
    TORBResourceCollectionItem *item = collection->Items()->Add();
    item->SetResourceClassName(cls);
    item->SetID(id);
    return item->Resource();
}

// An item whose resource holds its own colour value rather than a link.
TORBResourceColor *AddColor(TORBCustomResourceCollection *collection, const std::wstring &id, TAlphaColor value) {
    auto *color = static_cast<TORBResourceColor *>(AddItem(collection, id, L"Color"));
    color->SetValue(value);
    return color;
}

// A style whose owner counts the changes it hears and names the collection to use.
class TCountingOwner : public TPersistent, public IORBResourceChangeListener, public IORBResourceCollection {
public:
    void ResourceChanged(TObject *, TORBResource *) override { ++Changes; }
    TORBCustomResourceCollection *GetCollection() override { return Collection; }
    int Changes = 0;
    TORBCustomResourceCollection *Collection = nullptr;
};

// A style with four resource slots, 0 to 3, each given a default ID that the skins below also use,
// so a loaded skin gives each slot a master; the accessors name the slots by index.
class TTestStyle : public TORBStyle {
public:
    using TORBStyle::TORBStyle;
    TORBResourceColor *Text() { return GetColor(0); }
    TORBResourceMargins *Borders() { return GetMargins(1); }
    TORBResourceFont *Font() { return GetFont(2); }
    TORBResourceTexture *Thumb() { return GetTexture(3); }

protected:
    ~TTestStyle() override = default;
    // Sets the default IDs; the colour slot is set through InitializeLink, the other three through
    // Initialize.
    void InitializeResources() override {
        GetColor(0)->InitializeLink(L"Buttons.Colors.Text");
        GetMargins(1)->Initialize(L"Popup.Margins.Borders");
        GetFont(2)->Initialize(L"Buttons.Fonts.Text");
        GetTexture(3)->Initialize(L"Slider.Textures.Thumb");
    }
};

// ---- Skin streams --------------------------------------------------------------------------

struct TSkinItem {
    // The item's lookup key, written as the stream's "ID".
    std::wstring ID;
    // Written as "ResourceClassName", which picks the resource made when the stream is read.
    std::wstring ClassName;
    std::vector<TStreamProperty> Resource; // names without the "Resource." prefix
};

// Builds the bytes of a skin stream: each item carries ID, then ResourceClassName, then its
// resource's properties with the "Resource." prefix in the order given, which is the order a
// reader meets them.
std::vector<uint8_t> WriteSkin(const std::vector<TSkinItem> &items) {
    std::vector<TStreamCollectionItem> streamItems;
    for (const TSkinItem &item : items) {
        TStreamCollectionItem streamItem;
        streamItem.Properties.push_back({L"ID", TStreamValue::Str(item.ID)});
        streamItem.Properties.push_back({L"ResourceClassName", TStreamValue::Str(item.ClassName)});
        for (const TStreamProperty &property : item.Resource)
            streamItem.Properties.push_back({L"Resource." + property.Name, property.Value});
        streamItems.push_back(std::move(streamItem));
    }
    return SkinStreamBytes(std::move(streamItems));
}

// Streams a colour as a signed 32-bit integer holding its packed value; kRed's alpha of 255 fills
// the top byte, so its integer is negative.
TStreamValue ColorValue(TAlphaColor color) { return TStreamValue::Int(static_cast<int32_t>(obAlphaColorValue(color))); }

// Rewound to 0 before loading, since WriteBuffer leaves the position after the written bytes.
void LoadSkin(TORBCustomResourceCollection *collection, const std::vector<uint8_t> &bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    collection->LoadFromStream(&stream);
}

// The root collection reads its skins from here instead of the program's resources.
std::map<std::wstring, std::vector<uint8_t>> &Skins() {
    // Keyed by resource name; cleared in SetUp and read by the opener SetUp installs.
    static std::map<std::wstring, std::vector<uint8_t>> skins;
    return skins;
}

// Windows 11 or 10, under Wine as the system is.
TOSVersion WindowsVersion(bool windows11) { return {10, 0, windows11 ? 22631u : 19045u, obSystemOSVersion().Wine}; }

// Makes the root collection read skins from Skins() under a Windows 10 version, and on teardown
// restores the program's own skins for the tests that follow.
class RootCollection : public ::testing::Test {
protected:
    void SetUp() override {
        Skins().clear();
        // Each call copies the stored bytes into a new stream positioned at 0; an unknown name
        // throws EResNotFound, which a test below expects from LoadDefaults.
        TORBRootResourceCollection::SetSkinOpener([](const std::wstring &name) -> TOwned<TStream> {
            auto found = Skins().find(name);
            if (found == Skins().end()) throw EResNotFound(L"Resource " + name + L" not found");
            auto stream = New<TMemoryStream>();
            stream->WriteBuffer(found->second.data(), static_cast<int64_t>(found->second.size()));
            stream->SetPosition(0);
            return stream;
        });
        // Held for the whole test; a test can still install its own override inside it, as the
        // Windows 11 test does per case.
        FVersion.emplace(WindowsVersion(false));
    }
    void TearDown() override {
        // Ends the override before the reload below, so that reload runs under the version the
        // system reports.
        FVersion.reset();
        // Back to the test program's own skin resources for the tests that follow.
        TORBRootResourceCollection::SetSkinOpener(nullptr);
        // Called after the opener is cleared, so it reads the program's skins rather than Skins().
        TORBRootResourceCollection::GetInstance()->LoadDefaults();
    }
    static TORBRootResourceCollectionImpl *Root() { return TORBRootResourceCollection::GetInstance(); }

private:
    // optional so the override can be ended at a chosen point in TearDown instead of with the
    // fixture.
    std::optional<TOSVersionOverride> FVersion;
};

} // namespace

// ---- Links ---------------------------------------------------------------------------------

TEST(ResourceLinks, ResolveThroughTheCollection) {
    // Links resolve by item ID within the collection, and only to items of the same resource
    // class.
    auto collection = MakeCollection();
    AddColor(collection.get(), L"Base", kRed);
    AddItem(collection.get(), L"Margins", L"Margins");
    auto *linked = static_cast<TORBResourceColor *>(AddItem(collection.get(), L"Linked", L"Color"));
    auto *chained = static_cast<TORBResourceColor *>(AddItem(collection.get(), L"Chained", L"Color"));

    struct TCase {
        std::wstring ID;
        bool HasMaster;
        TAlphaColor Expected;
    };
    // "Chained" is the ID of chained's own item, so that case links a resource to itself.
    const TCase cases[] = {
        {L"Base", true, kRed},                     // a direct link
        {L"Linked", true, kRed},                   // through a second link
        {L"Unknown", false, TAlphaColor::Default}, // nobody knows the ID: the own (empty) value
        {L"Margins", false, TAlphaColor::Default}, // another class under the ID does not count
        {L"Chained", false, TAlphaColor::Default}, // its own item: never its own master
    };
    // Makes "Linked" a link to Base, so the "Linked" case takes two steps to reach kRed.
    linked->SetID(L"Base");
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.ID.begin(), c.ID.end()));
        // One resource is relinked case by case; each SetID drops the previous master and resolves
        // the new ID.
        chained->SetID(c.ID);
        EXPECT_EQ(chained->Master() != nullptr, c.HasMaster);
        // Without a master, GetValue falls back to the resource's own value, never set here, so
        // TAlphaColor::Default.
        EXPECT_EQ(chained->GetValue(), c.Expected);
    }
}

TEST(ResourceLinks, MasterChangesReachLinkedResources) {
    // A linked resource follows its master even after it has read and kept a value.
    auto collection = MakeCollection();
    TORBResourceColor *base = AddColor(collection.get(), L"Base", kRed);
    auto *linked = static_cast<TORBResourceColor *>(AddItem(collection.get(), L"Linked", L"Color"));
    linked->SetID(L"Base");
    EXPECT_EQ(linked->GetValue(), kRed); // cached now
    base->SetValue(kBlue);
    EXPECT_EQ(linked->GetValue(), kBlue);
}

// A link that would close a loop is refused: A links to B first and succeeds, so B's link to A is
// the one left without a master.
TEST(ResourceLinks, CycleIsRefusedNotFollowed) {
    auto collection = MakeCollection();
    TORBResourceColor *a = AddColor(collection.get(), L"A", kRed);
    TORBResourceColor *b = AddColor(collection.get(), L"B", kBlue);
    a->SetID(L"B");
    b->SetID(L"A"); // would close A -> B -> A
    EXPECT_EQ(a->Master(), b);
    EXPECT_EQ(b->Master(), nullptr);
    // Reads and a full refresh terminate.
    EXPECT_EQ(a->GetValue(), b->GetValue());
    // Resolves the collection's links again; with the loop still in the IDs, at least one of the
    // two must stay unlinked, whichever it is.
    collection->ResourceChangedCore(nullptr);
    EXPECT_TRUE(a->Master() == nullptr || b->Master() == nullptr);

    // A longer loop: C -> A -> B -> C.
    TORBResourceColor *c = AddColor(collection.get(), L"C", kRed);
    b->SetID(L"C");
    c->SetID(L"A");
    // Three links forming one loop, of which exactly one is refused, leaving two masters.
    int withMaster = (a->Master() != nullptr) + (b->Master() != nullptr) + (c->Master() != nullptr);
    EXPECT_EQ(withMaster, 2);
    (void)c->GetValue();
}

TEST(ResourceLinks, SettingAValueEndsTheLink) {
    // Setting an own value drops the link: the ID is cleared and the master let go.
    auto collection = MakeCollection();
    AddColor(collection.get(), L"Base", kRed);
    auto *linked = static_cast<TORBResourceColor *>(AddItem(collection.get(), L"Linked", L"Color"));
    linked->SetID(L"Base");
    ASSERT_NE(linked->Master(), nullptr);
    linked->SetValue(kBlue);
    EXPECT_EQ(linked->ID(), L"");
    EXPECT_EQ(linked->Master(), nullptr);
    EXPECT_EQ(linked->GetValue(), kBlue);
}

TEST(ResourceLinks, DestroyedMasterIsLetGo) {
    // Two items share "Base"; the later one takes the ID, and deleting an item moves the link to
    // the remaining duplicate or, with none left, to nothing.
    auto collection = MakeCollection();
    AddColor(collection.get(), L"Base", kRed);  // index 0
    AddColor(collection.get(), L"Base", kBlue); // index 1: takes the ID
    auto *linked = static_cast<TORBResourceColor *>(AddItem(collection.get(), L"Linked", L"Color"));
    linked->SetID(L"Base");
    EXPECT_EQ(linked->GetValue(), kBlue);
    // Removes item 1, the kBlue master the link was reading.
    collection->Items()->Delete(1);
    EXPECT_EQ(linked->GetValue(), kRed); // the remaining duplicate
    // Removes the remaining duplicate; the link has no item left to resolve to.
    collection->Items()->Delete(0);
    EXPECT_EQ(linked->Master(), nullptr);
    EXPECT_EQ(linked->GetValue(), TAlphaColor::Default);
}

// ---- Opacity and colours -----------------------------------------------------------------------

TEST(ResourceColor, OpacityTable) {
    // Opacity scales the master's alpha: 255 at opacity 128 gives 128, and 128 at 128 gives 128 ×
    // 128 / 255 = 64. ToString writes the resolved colour as eight hex digits, alpha first, then
    // the opacity as a percentage when it is below 255, then " - " and the link's ID.
    struct TCase {
        uint8_t MasterAlpha;
        uint8_t Opacity;
        uint8_t ExpectedAlpha;
        const wchar_t *Text;
    };
    const TCase cases[] = {
        {255, 128, 128, L"80C80A14 (50%) - Buttons.Colors.Text"},
        {255, 255, 255, L"FFC80A14 - Buttons.Colors.Text"},
        {128, 128, 64, L"40C80A14 (50%) - Buttons.Colors.Text"},
        {255, 0, 0, L"00C80A14 (0%) - Buttons.Colors.Text"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        auto collection = MakeCollection();
        // The master item; the link reads its value and applies its own opacity on top.
        AddColor(collection.get(), L"Buttons.Colors.Text", obMakeAlphaColor(c.MasterAlpha, 200, 10, 20));
        auto *color = static_cast<TORBResourceColor *>(AddItem(collection.get(), L"Other", L"Color"));
        color->SetID(L"Buttons.Colors.Text");
        color->SetOpacity(c.Opacity);
        EXPECT_EQ(obAlphaColorGetAlpha(color->GetValue()), c.ExpectedAlpha);
        EXPECT_EQ(color->ToString(), c.Text);
        // HasAlpha is true exactly when the resolved alpha is below 255, so the full-opacity case
        // gives false.
        EXPECT_EQ(color->HasAlpha(), c.ExpectedAlpha < 255);
    }
}

// A colour schema tints only resources holding their own value; a link takes the tinted master's
// value as it is, and a resource with AllowColoration False keeps its value.
TEST(ResourceColor, SchemaTintsOnlyTheHolderOfTheValue) {
    auto collection = MakeCollection();
    TORBResourceColor *base = AddColor(collection.get(), L"Base", kRed);
    auto *linked = static_cast<TORBResourceColor *>(AddItem(collection.get(), L"Linked", L"Color"));
    linked->SetID(L"Base");
    auto *fixed = static_cast<TORBResourceColor *>(AddItem(collection.get(), L"Fixed", L"Color"));
    fixed->SetValue(kRed);
    fixed->SetAllowColoration(TORBBoolean::False);

    TORBColorSchema schema{120, 100};
    collection->ApplyColorSchema(schema);
    TAlphaColor tinted = obApplyColorSchema(kRed, schema);
    // Were kRed unchanged under this schema, the equality checks below would prove nothing.
    ASSERT_NE(tinted, kRed);
    EXPECT_EQ(base->GetValue(), tinted);
    EXPECT_EQ(linked->GetValue(), tinted); // inherited, not tinted twice
    EXPECT_EQ(fixed->GetValue(), kRed);
}

// Initialize gives a default ID and a default value; an ID the user set survives a new default ID
// until Reset, after which the ID follows SetDefaultID again.
TEST(ResourceColor, DefaultsAndReset) {
    auto color = New<TORBResourceColor>(nullptr);
    color->Initialize(L"Buttons.Colors.Text", kRed);
    EXPECT_TRUE(color->IsDefault());
    EXPECT_EQ(color->GetValue(), kRed); // the default value shows
    color->SetID(L"User.Choice");
    // An ID that differs from the default is stored when the resource is written.
    EXPECT_TRUE(color->IsIDStored());
    color->SetDefaultID(L"Other.Default"); // the user's ID stays
    EXPECT_EQ(color->ID(), L"User.Choice");
    EXPECT_EQ(color->DefaultID(), L"Other.Default");
    color->Reset();
    EXPECT_EQ(color->ID(), L"Other.Default");
    color->SetDefaultID(L"Follows"); // not changed by the user: the ID follows
    EXPECT_EQ(color->ID(), L"Follows");

    // A value is stored only while it differs from the default value kRed.
    color->SetValue(kBlue);
    EXPECT_TRUE(color->IsValueStored());
    color->SetValue(kRed); // equal to the default value: not stored
    EXPECT_FALSE(color->IsValueStored());

    // Equals treats a clone as equal, and a resource of another class or null as unequal.
    auto same = color->Clone();
    EXPECT_TRUE(TORBResource::Equals(color.get(), same.get()));
    auto margins = New<TORBResourceMargins>(nullptr);
    EXPECT_FALSE(TORBResource::Equals(color.get(), margins.get()));
    EXPECT_FALSE(TORBResource::Equals(color.get(), nullptr));
}

// ---- Margins and integers ------------------------------------------------------------------

TEST(ResourceMargins, SidesAndAll) {
    // Setting one side of a linked margins resource clamps the value at 0, copies the master's
    // resolved sides into its own, and drops the link.
    auto collection = MakeCollection();
    auto *base = static_cast<TORBResourceMargins *>(AddItem(collection.get(), L"Base", L"Margins"));
    base->SetAll(4);
    // Added under the full class name, which the collection accepts as well as "Margins".
    auto *linked = static_cast<TORBResourceMargins *>(AddItem(collection.get(), L"Linked", L"TORBResourceMargins"));
    linked->SetID(L"Base");
    EXPECT_EQ(linked->All(), 4);
    linked->SetLeft(-3); // clamps, copies the resolved sides and detaches
    EXPECT_EQ(linked->Master(), nullptr);
    EXPECT_EQ(linked->Left(), 0);
    EXPECT_EQ(linked->Top(), 4);
    EXPECT_EQ(linked->Right(), 4);
    // All() is the common value of the four sides, and 0 once they differ: here left is 0 and the
    // other three 4.
    EXPECT_EQ(linked->All(), 0); // sides differ
    EXPECT_EQ(base->All(), 4);   // the master is untouched
}

// A linked integer resolves to its master's value, and its text is "value - ID".
TEST(ResourceInteger, LinkAndToString) {
    auto collection = MakeCollection();
    static_cast<TORBResourceInteger *>(AddItem(collection.get(), L"Base", L"Integer"))->SetValue(7);
    auto *linked = static_cast<TORBResourceInteger *>(AddItem(collection.get(), L"Linked", L"Integer"));
    linked->SetID(L"Base");
    EXPECT_EQ(linked->GetValue(), 7);
    EXPECT_EQ(linked->ToString(), L"7 - Base");
}

// ---- Collections ---------------------------------------------------------------------------

TEST(ResourceCollection, DuplicateIDs) {
    // The lookup by ID points at the item that took the ID most recently; renaming or deleting
    // another item with that ID leaves it alone, while renaming or deleting the one it points at
    // moves it to a remaining duplicate.
    auto collection = MakeCollection();
    TORBResourceCollectionItems *items = collection->Items();
    TORBResourceColor *first = AddColor(collection.get(), L"Dup", kRed);
    TORBResourceColor *second = AddColor(collection.get(), L"Dup", kBlue);
    // second was added later, so it holds the ID.
    EXPECT_EQ(items->FindResource(L"Dup", obResourceClassOf<TORBResourceColor>()), second); // last taker

    // Item 0 was not the one the lookup used, so "Dup" still finds item 1.
    items->Items(0)->SetID(L"Elsewhere"); // not the one the lookup points at
    EXPECT_EQ(items->Find(L"Dup"), items->Items(1));
    items->Items(0)->SetID(L"Dup"); // takes it back
    EXPECT_EQ(items->FindResource(L"Dup", obResourceClassOf<TORBResourceColor>()), first);
    // Item 0 held the ID last and gives it up; item 1 still carries "Dup" and is found again.
    items->Items(0)->SetID(L"Gone"); // the duplicate stays findable
    EXPECT_EQ(items->FindResource(L"Dup", obResourceClassOf<TORBResourceColor>()), second);
    // Removes the last item carrying "Dup".
    items->Delete(1);
    EXPECT_EQ(items->Find(L"Dup"), nullptr);
    EXPECT_EQ(items->Find(L"Gone"), items->Items(0));

    // Three takers; the first takes the ID last. Renaming or deleting one the lookup does not
    // point at leaves the lookup alone.
    auto three = MakeCollection();
    // Three items under "Dup"; item 2, added last, holds the ID until item 0 takes it again below.
    for (TAlphaColor value : {kRed, kBlue, kBlue}) AddColor(three.get(), L"Dup", value);
    TORBResourceCollectionItems *threeItems = three->Items();
    threeItems->Items(0)->SetID(L"Away");
    threeItems->Items(0)->SetID(L"Dup");
    // Renaming item 0 away and back made it the latest taker.
    ASSERT_EQ(threeItems->Find(L"Dup"), threeItems->Items(0));
    threeItems->Items(1)->SetID(L"Gone");
    EXPECT_EQ(threeItems->Find(L"Dup"), threeItems->Items(0));
    threeItems->Delete(2);
    EXPECT_EQ(threeItems->Find(L"Dup"), threeItems->Items(0));
}

TEST(ResourceCollection, InvalidClassNameKeepsTheResource) {
    // A rejected class name raises EInvalidCast and leaves the item's resource as it was, for an
    // unknown name and for a known class that is not a resource alike.
    auto collection = MakeCollection();
    TORBResourceColor *color = AddColor(collection.get(), L"A", kRed);
    TORBResourceCollectionItem *item = collection->Items()->Items(0);
    for (const wchar_t *name : {L"Nonsense", L"TORBStyle"}) {
        try {
            item->SetResourceClassName(name);
            ADD_FAILURE() << "no error";
        } catch (const EInvalidCast &e) {
            EXPECT_EQ(e.Message(), std::wstring(L"The ") + name + L" is not valid resource");
        }
        EXPECT_EQ(item->Resource(), color);
    }
    // Reported in full even though the item was made with "Color".
    EXPECT_EQ(item->ResourceClassName(), L"TORBResourceColor");
    // DisplayName shows the short class name and the ID, and the description in place of the ID
    // once one is set.
    EXPECT_EQ(item->DisplayName(), L"Color - A");
    item->SetDescription(L"Accent");
    EXPECT_EQ(item->DisplayName(), L"Color - Accent");
    // An empty class name is accepted, and DisplayName then shows "<empty>".
    item->SetResourceClassName(L"");
    EXPECT_EQ(item->DisplayName(), L"<empty>");
}

TEST(ResourceCollection, LoadFromStream) {
    // Four items in one stream: Link reads Text through its link, Text's opacity of 51 turns
    // kRed's alpha of 255 into 51, Pad holds the sides written, and Font's nested colour links to
    // Text.
    auto collection = MakeCollection();
    LoadSkin(
        collection.get(),
        WriteSkin(
            {{L"Text", L"TORBResourceColor", {{L"Value", ColorValue(kRed)}, {L"Opacity", TStreamValue::Int(51)}}},
             {L"Link", L"TORBResourceColor", {{L"ID", TStreamValue::Str(L"Text")}}},
             {L"Pad", L"TORBResourceMargins", {{L"Left", TStreamValue::Int(1)}, {L"Bottom", TStreamValue::Int(5)}}},
             {L"Font",
              L"TORBResourceFont",
              {{L"Height", TStreamValue::Int(-20)},
               {L"Name", TStreamValue::Str(L"Liberation Serif")},
               {L"Style", TStreamValue::Set({L"fsBold"})},
               {L"ColorID", TStreamValue::Str(L"Text")}}}}));
    TORBResourceCollectionItems *items = collection->Items();
    // Exactly the four written items, none added or lost.
    ASSERT_EQ(items->Count(), 4);
    auto *link = static_cast<TORBResourceColor *>(items->Find(L"Link")->Resource());
    EXPECT_EQ(obAlphaColorGetAlpha(link->GetValue()), 51);
    auto *pad = static_cast<TORBResourceMargins *>(items->Find(L"Pad")->Resource());
    EXPECT_EQ(pad->Left(), 1);
    EXPECT_EQ(pad->Bottom(), 5);
    auto *font = static_cast<TORBResourceFont *>(items->Find(L"Font")->Resource());
    EXPECT_EQ(font->Name(), L"Liberation Serif");
    // A height of -20 reads back as size 15, which is 20 × 72 / 96.
    EXPECT_EQ(font->Size(), 15);
    EXPECT_TRUE(font->Style().Contains(TFontStyle::fsBold));
    // The font's ColorID names Text, whose opacity gives the 51.
    EXPECT_EQ(obAlphaColorGetAlpha(font->Color()), 51); // the nested colour resolved in the collection
}

TEST(ResourceCollection, FailedLoadKeepsTheItems) {
    // A load that fails partway leaves the collection as before: its single item and that item's
    // kRed.
    auto collection = MakeCollection();
    LoadSkin(collection.get(), WriteSkin({{L"Text", L"Color", {{L"Value", ColorValue(kRed)}}}}));
    // In turn: a second item of an unknown class after a valid first one, a property the resource
    // does not have, a string given for a colour value, and a few bytes that form no valid stream.
    const std::vector<std::vector<uint8_t>> bad = {
        WriteSkin({{L"A", L"Color", {}}, {L"B", L"NoSuchClass", {}}}),
        WriteSkin({{L"A", L"Color", {{L"NoSuchProperty", TStreamValue::Int(1)}}}}),
        WriteSkin({{L"A", L"Color", {{L"Value", TStreamValue::Str(L"red")}}}}),
        {'T', 'P', 'F', '0', 0xF9},
    };
    for (const auto &bytes : bad) {
        EXPECT_ANY_THROW(LoadSkin(collection.get(), bytes));
        // An item from a failing stream, such as the valid A in the first, must not remain.
        ASSERT_EQ(collection->Items()->Count(), 1);
        EXPECT_EQ(static_cast<TORBResourceColor *>(collection->Items()->Find(L"Text")->Resource())->GetValue(), kRed);
    }
}

// ---- Fonts ---------------------------------------------------------------------------------

TEST(ResourceFont, AttributesFromMasterOrOwn) {
    // AssignedValues says which attributes come from the font's own values; the others come from
    // its master, Base.
    auto collection = MakeCollection();
    AddColor(collection.get(), L"Ink", kBlue);
    auto *base = static_cast<TORBResourceFont *>(AddItem(collection.get(), L"Base", L"Font"));
    base->SetName(L"Liberation Mono");
    base->SetSize(12);
    base->SetColor(kRed);
    auto *font = static_cast<TORBResourceFont *>(AddItem(collection.get(), L"Linked", L"Font"));
    font->SetID(L"Base");

    struct TCase {
        uint8_t Assigned;
        std::wstring Name;
        int32_t Height;
        TAlphaColor Color;
    };
    // Own values: name "Liberation Sans", height -20, colour via ColorID "Ink".
    font->SetName(L"Liberation Sans");
    // The own height is -20; Base's size 12 resolves to height -16, which is 12 × 96 / 72.
    font->SetHeight(-20);
    font->SetColorID(L"Ink");
    // With no bits all three come from Base; each single bit takes just that attribute from the
    // font itself.
    const TCase cases[] = {
        {0, L"Liberation Mono", -16, kRed},
        {rfavName, L"Liberation Sans", -16, kRed},
        {rfavHeight, L"Liberation Mono", -20, kRed},
        {rfavColor, L"Liberation Mono", -16, kBlue},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Assigned);
        font->SetAssignedValues(c.Assigned);
        if (c.Assigned == rfavColor) font->SetColorID(L"Ink"); // removing the bit reset the nested colour
        EXPECT_EQ(font->Name(), c.Name);
        EXPECT_EQ(font->Height(), c.Height);
        EXPECT_EQ(font->Color(), c.Color);
    }
    // ToString gives the name and then the size in points.
    EXPECT_EQ(base->ToString(), L"Liberation Mono, 12pt");
    EXPECT_NE(font->GetFontInfo(), nullptr);
}

TEST(ResourceFont, ColourChangeReachesListeners) {
    // A colour change on a master font reaches a font linked to it, on the second change as well
    // as the first.
    auto collection = MakeCollection();
    auto *base = static_cast<TORBResourceFont *>(AddItem(collection.get(), L"Base", L"Font"));
    base->SetColor(kRed);
    auto *font = static_cast<TORBResourceFont *>(AddItem(collection.get(), L"Linked", L"Font"));
    font->SetID(L"Base");
    EXPECT_EQ(font->Color(), kRed);
    base->SetColor(kBlue); // a second colour change, with the bit already assigned
    EXPECT_EQ(font->Color(), kBlue);
}

// ---- Root collection -----------------------------------------------------------------------

TEST_F(RootCollection, LightAndDarkSkin) {
    // The root picks ORBDEFAULTSKIN or ORBDEFAULTSKIN_DARK by IsDarkMode, which the test reads
    // once and never changes.
    Skins()[L"ORBDEFAULTSKIN"] = WriteSkin({{L"Buttons.Colors.Text", L"Color", {{L"Value", ColorValue(kRed)}}}});
    Skins()[L"ORBDEFAULTSKIN_DARK"] = WriteSkin({{L"Buttons.Colors.Text", L"Color", {{L"Value", ColorValue(kBlue)}}}});
    bool dark = TORBApplication::IsDarkMode();
    Root()->LoadDefaults();
    // A raw pointer so the test can delete it after the style that refers to it.
    auto *owner = New<TCountingOwner>().release();
    // With no collection of its own or from its owner, the style's text links into the root.
    auto style = New<TTestStyle>(owner);
    EXPECT_EQ(style->Text()->GetValue(), dark ? kBlue : kRed);

    // The application's listener: dark mode switched. The root reloads with IsDarkMode as it
    // is, so swapping the two skins shows the reload.
    std::swap(Skins()[L"ORBDEFAULTSKIN"], Skins()[L"ORBDEFAULTSKIN_DARK"]);
    owner->Changes = 0;
    TORBApplication::Changed(apcAppsDarkMode);
    EXPECT_EQ(style->Text()->GetValue(), dark ? kRed : kBlue);
    // The reload reaches the style's owner exactly once.
    EXPECT_EQ(owner->Changes, 1);

    owner->Changes = 0;
    TORBApplication::Changed(apcAccentColor); // other bits do not reload
    EXPECT_EQ(owner->Changes, 0);
    style.reset();
    // The owner goes last, once nothing refers to it.
    delete owner;
}

TEST_F(RootCollection, FailedReloadKeepsTheSkinAndIsReported) {
    // A failing load called directly throws to its caller; the same failure during the
    // application's reload goes to the exception handler instead, and in both cases the skin
    // already loaded stays.
    Skins()[L"ORBDEFAULTSKIN"] = WriteSkin({{L"Buttons.Colors.Text", L"Color", {{L"Value", ColorValue(kRed)}}}});
    Skins()[L"ORBDEFAULTSKIN_DARK"] = Skins()[L"ORBDEFAULTSKIN"];
    Root()->LoadDefaults();

    Skins().clear(); // the next load finds no resource
    // Every name is now unknown, so the opener throws EResNotFound.
    EXPECT_THROW(Root()->LoadDefaults(), EResNotFound);
    Skins()[L"ORBDEFAULTSKIN"] = WriteSkin({{L"X", L"Bogus", {}}});
    Skins()[L"ORBDEFAULTSKIN_DARK"] = Skins()[L"ORBDEFAULTSKIN"];
    // static so the captureless handler lambda below can reach it.
    static std::vector<std::wstring> reported;
    reported.clear();
    obSetExceptionHandler([](std::exception_ptr error) { reported.push_back(obExceptionMessage(error)); });
    EXPECT_NO_THROW(TORBApplication::Changed(apcAppsDarkMode));
    // Removed before the assertions so no later error lands in this vector.
    obSetExceptionHandler(nullptr);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], L"The Bogus is not valid resource");

    auto *color = static_cast<TORBResourceColor *>(TORBRootResourceCollection::GetResource(
        L"Buttons.Colors.Text", obResourceClassOf<TORBResourceColor>(), nullptr));
    ASSERT_NE(color, nullptr);
    // Still the skin of the first load, after both failures.
    EXPECT_EQ(color->GetValue(), kRed);
}

namespace {

// The per-user key under which the AppsUseLightTheme value is kept.
const wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The "AppsUseLightTheme" value of the real registry, put back as it was when the test ends.
class TAppsThemeSnapshot {
public:
    // Reads the current value; FExisted records whether there was one to put back.
    TAppsThemeSnapshot() {
        // In, the buffer size; RegGetValueW writes back the size it read.
        DWORD size = sizeof(FValue);
        FExisted = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
                                &FValue, &size) == ERROR_SUCCESS;
    }
    // Puts the value back, or removes it if there was none, and rereads the settings so IsDarkMode
    // matches the registry again.
    ~TAppsThemeSnapshot() {
        if (FExisted)
            RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", REG_DWORD, &FValue,
                            sizeof(FValue));
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme");
        TORBApplication::UpdateSettings();
    }
    // An ASSERT here ends only this helper, not the calling test.
    static void Write(DWORD light) {
        ASSERT_EQ(
            RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light)),
            ERROR_SUCCESS);
    }

private:
    DWORD FValue = 0;
    bool FExisted = false;
};

// A window that reads the settings again when Windows reports a change, as the forms do.
bool gSettingsProcedureReturned = false;
// Answers WM_SETTINGCHANGE itself with 0 and leaves every other message to DefWindowProcW.
LRESULT CALLBACK SettingsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTINGCHANGE) {
        TORBApplication::UpdateSettings();
        gSettingsProcedureReturned = true;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

// The theme switched in the registry, Windows reports it to a window, the dark skin fails:
// the failure is reported, the window procedure returns normally and the light skin stays.
TEST_F(RootCollection, FailedDarkReloadInTheWindowProcedure) {
    // Constructed first, so its destructor restores the registry after everything else in the test
    // is gone.
    TAppsThemeSnapshot snapshot;
    Skins()[L"ORBDEFAULTSKIN"] = WriteSkin({{L"Buttons.Colors.Text", L"Color", {{L"Value", ColorValue(kRed)}}}});
    Skins()[L"ORBDEFAULTSKIN_DARK"] = WriteSkin({{L"X", L"Bogus", {}}});
    // 1 selects the light theme, so the first load takes the good light skin.
    TAppsThemeSnapshot::Write(1);
    TORBApplication::UpdateSettings();
    Root()->LoadDefaults();
    ASSERT_FALSE(TORBApplication::IsDarkMode());

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &SettingsWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QiroResourceSettingsProbe";
    RegisterClassW(&windowClass);
    // A message-only window (HWND_MESSAGE) that never shows and exists only to receive the message
    // below.
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    static std::vector<std::wstring> reported;
    reported.clear();
    obSetExceptionHandler([](std::exception_ptr error) { reported.push_back(obExceptionMessage(error)); });
    // 0 turns the light theme off; nothing rereads it until the window procedure runs.
    TAppsThemeSnapshot::Write(0);
    gSettingsProcedureReturned = false;
    // SendMessageW runs the procedure before returning, so the reload and its failure have both
    // happened by the next line.
    SendMessageW(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    obSetExceptionHandler(nullptr);
    DestroyWindow(window);
    UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);

    // The setting was read, so dark mode is on, while the failed dark skin left the light one in
    // place.
    EXPECT_TRUE(TORBApplication::IsDarkMode());
    EXPECT_TRUE(gSettingsProcedureReturned);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], L"The Bogus is not valid resource");
    auto *color = static_cast<TORBResourceColor *>(TORBRootResourceCollection::GetResource(
        L"Buttons.Colors.Text", obResourceClassOf<TORBResourceColor>(), nullptr));
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->GetValue(), kRed);
    // Both skins good again before the registry is put back (the snapshot's reload).
    Skins()[L"ORBDEFAULTSKIN_DARK"] = Skins()[L"ORBDEFAULTSKIN"];
}

TEST_F(RootCollection, Windows11Redirect) {
    // Two Popup.Margins.Borders items, the later being the one lookups return, one CornerRadius
    // with no variant, and a Thumb texture, with .W11 variants of Borders and Thumb added when
    // withVariant is true.
    auto skin = [](bool withVariant) {
        std::vector<TSkinItem> items = {
            {L"Popup.Margins.Borders", L"Margins", {{L"All", TStreamValue::Int(1)}}},
            {L"Popup.Margins.Borders", L"Margins", {{L"All", TStreamValue::Int(2)}}}, // the one lookups return
            {L"Popup.Margins.CornerRadius", L"Margins", {{L"All", TStreamValue::Int(3)}}},
        };
        items.push_back({L"Slider.Textures.Thumb", L"Texture", {}});
        if (withVariant) {
            items.push_back({L"Popup.Margins.Borders.W11", L"Margins", {{L"All", TStreamValue::Int(8)}}});
            items.push_back({L"Slider.Textures.Thumb.W11", L"Texture", {}});
        }
        return WriteSkin(items);
    };
    // One style for every case; each load resolves its links again.
    auto *owner = New<TCountingOwner>().release();
    auto style = New<TTestStyle>(owner);
    auto borders = [] {
        return static_cast<TORBResourceMargins *>(TORBRootResourceCollection::GetResource(
            L"Popup.Margins.Borders", obResourceClassOf<TORBResourceMargins>(), nullptr));
    };

    struct TCase {
        bool Windows11;
        bool WithVariant;
        int32_t Expected;
    };
    // Only Windows 11 with a variant present gives 8; Windows 11 without one, or a variant on
    // Windows 10, keeps the loaded 2.
    const TCase cases[] = {{true, true, 8}, {true, false, 2}, {false, true, 2}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Windows11 << c.WithVariant);
        // Scoped to one case, on top of the fixture's Windows 10 override.
        TOSVersionOverride version(WindowsVersion(c.Windows11));
        Skins()[L"ORBDEFAULTSKIN"] = skin(c.WithVariant);
        Skins()[L"ORBDEFAULTSKIN_DARK"] = Skins()[L"ORBDEFAULTSKIN"];
        Root()->LoadDefaults();
        EXPECT_EQ(borders()->All(), c.Expected);
        EXPECT_EQ(style->Borders()->All(), c.Expected);
        // Only the item the lookup returns was redirected.
        EXPECT_EQ(Root()->Items()->Items(0)->Resource()->ID(), L"");
        auto *corner =
            static_cast<TORBResourceMargins *>(Root()->Items()->Find(L"Popup.Margins.CornerRadius")->Resource());
        EXPECT_EQ(corner->All(), 3); // no variant: as loaded
        TORBResource *thumb = Root()->Items()->Find(L"Slider.Textures.Thumb")->Resource();
        TORBResourceCollectionItem *variant = Root()->Items()->Find(L"Slider.Textures.Thumb.W11");
        // On the redirect the thumb item's resource links to the variant; otherwise it has no
        // master.
        EXPECT_EQ(thumb->Master(), c.Expected == 8 ? variant->Resource() : nullptr);
        // The style links to the thumb item's resource whether or not that resource is itself
        // redirected.
        EXPECT_EQ(style->Thumb()->Master(), thumb);
    }
    style.reset();
    delete owner;
}

TEST_F(RootCollection, OneChangePerStylePerLoad) {
    // Every slot of the style has an item in this skin, and the font's colour links to the text
    // colour, so a load changes several resources per style, yet each owner must hear only one
    // change.
    Skins()[L"ORBDEFAULTSKIN"] =
        WriteSkin({{L"Buttons.Colors.Text", L"Color", {{L"Value", ColorValue(kRed)}}},
                   {L"Popup.Margins.Borders", L"Margins", {{L"All", TStreamValue::Int(2)}}},
                   {L"Buttons.Fonts.Text", L"Font", {{L"ColorID", TStreamValue::Str(L"Buttons.Colors.Text")}}},
                   {L"Slider.Textures.Thumb", L"Texture", {}}});
    Skins()[L"ORBDEFAULTSKIN_DARK"] = Skins()[L"ORBDEFAULTSKIN"];
    std::vector<TCountingOwner *> owners;
    std::vector<TOwned<TTestStyle>> styles;
    for (int i = 0; i < 3; ++i) {
        owners.push_back(New<TCountingOwner>().release());
        styles.push_back(New<TTestStyle>(owners.back()));
    }
    // Two loads, so a second load of the same skin is held to one change too.
    for (int load = 0; load < 2; ++load) {
        for (TCountingOwner *owner : owners) owner->Changes = 0;
        Root()->LoadDefaults();
        for (size_t i = 0; i < owners.size(); ++i) {
            EXPECT_EQ(owners[i]->Changes, 1) << "style " << i << ", load " << load;
            EXPECT_EQ(styles[i]->Font()->Color(), kRed);
        }
    }
    // A colour schema applied to the root: one change each too.
    for (TCountingOwner *owner : owners) owner->Changes = 0;
    Root()->ApplyColorSchema(TORBColorSchema{60, 100});
    for (TCountingOwner *owner : owners) EXPECT_EQ(owner->Changes, 1);
    // Put back so later tests see the root untinted.
    Root()->ApplyColorSchema(TORBColorSchema::Default());
    styles.clear();
    for (TCountingOwner *owner : owners) delete owner;
}

// The test program carries a light skin (text 7F112233) and a dark one (7F445566).
TEST(RootCollectionResources, LoadsTheProgramsSkin) {
    // Not under the fixture, so the root reads the program's own skin resources.
    TORBRootResourceCollection::GetInstance()->LoadDefaults();
    auto *color = static_cast<TORBResourceColor *>(TORBRootResourceCollection::GetResource(
        L"Buttons.Colors.Text", obResourceClassOf<TORBResourceColor>(), nullptr));
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(obAlphaColorValue(color->GetValue()), TORBApplication::IsDarkMode() ? 0x7F445566u : 0x7F112233u);

    auto collection = MakeCollection();
    // A name the module has no resource for raises EResNotFound.
    EXPECT_THROW(collection->LoadFromResource(GetModuleHandleW(nullptr), L"NOSUCHSKIN"), EResNotFound);
    // Loaded by name, whatever the current mode.
    collection->LoadFromResource(GetModuleHandleW(nullptr), L"ORBDEFAULTSKIN_DARK");
    auto *dark = static_cast<TORBResourceColor *>(collection->Items()->Find(L"Buttons.Colors.Text")->Resource());
    EXPECT_EQ(obAlphaColorValue(dark->GetValue()), 0x7F445566u);
}

// ---- Styles --------------------------------------------------------------------------------

TEST_F(RootCollection, StyleLooksUpItsCollectionThenOwnersThenRoot) {
    // Lookups go first to the style's own collection, then to its owner's, then to the root.
    Skins()[L"ORBDEFAULTSKIN"] = WriteSkin({{L"Buttons.Colors.Text", L"Color", {{L"Value", ColorValue(kRed)}}}});
    Skins()[L"ORBDEFAULTSKIN_DARK"] = Skins()[L"ORBDEFAULTSKIN"];
    Root()->LoadDefaults();
    auto ownersCollection = MakeCollection();
    AddColor(ownersCollection.get(), L"Buttons.Colors.Text", kBlue);
    auto styleCollection = MakeCollection();
    TORBResourceColor *own = AddColor(styleCollection.get(), L"Buttons.Colors.Text", kRed);
    // Opacity 0 sets this colour apart from the root's, which also holds kRed.
    own->SetOpacity(0);

    auto *owner = New<TCountingOwner>().release();
    auto style = New<TTestStyle>(owner);
    EXPECT_EQ(style->Text()->GetValue(), kRed); // the root
    owner->Collection = ownersCollection.get();
    // The owner changed its collection without notice; this call makes the style resolve its links
    // again.
    style->ResourceChanged(nullptr, nullptr);
    EXPECT_EQ(style->Text()->GetValue(), kBlue); // the owner's collection
    style->SetCollection(styleCollection.get());
    EXPECT_EQ(obAlphaColorGetAlpha(style->Text()->GetValue()), 0); // its own collection

    owner->Changes = 0;
    own->SetOpacity(255); // a change in the style's collection reaches the style's owner once
    EXPECT_EQ(owner->Changes, 1);

    styleCollection.reset(); // the collection goes: the style lets it go
    EXPECT_EQ(style->Collection(), nullptr);
    // Back to the owner's collection and its kBlue.
    EXPECT_EQ(style->Text()->GetValue(), kBlue);
    style.reset();
    delete owner;
}

// Assign copies values into the copy's own resources; a target DPI of 1000 is kept by the style
// but capped at 480 in its resources; Reset clears stored values and restores the default IDs.
TEST(Style, AssignResetAndDPI) {
    auto *owner = new TCountingOwner();
    auto style = New<TTestStyle>(owner);
    // No own value yet, so nothing to store.
    EXPECT_FALSE(style->IsColorStored(0));
    style->Text()->SetValue(kRed);
    style->Borders()->SetAll(3);
    EXPECT_TRUE(style->IsColorStored(0));

    auto copy = New<TTestStyle>(nullptr);
    copy->Assign(style.get());
    EXPECT_EQ(copy->Text()->GetValue(), kRed);
    EXPECT_EQ(copy->Borders()->All(), 3);
    // Distinct resource objects holding equal values.
    EXPECT_NE(copy->Text(), style->Text());

    owner->Changes = 0;
    style->SetTargetDPI(1000);
    // One change for the DPI, however many resources it touched.
    EXPECT_EQ(owner->Changes, 1);
    EXPECT_EQ(style->TargetDPI(), 1000);
    EXPECT_EQ(style->Text()->TargetDPI(), 480); // resources clamp
    // 96 × 1000 / 96 = 1000: scaling follows the style's 1000, not the resources' 480.
    EXPECT_EQ(style->ScaleForDPI(96), 1000);

    style->Reset();
    EXPECT_FALSE(style->IsColorStored(0));
    EXPECT_EQ(style->Text()->ID(), L"Buttons.Colors.Text");
    copy.reset();
    style.reset();
    delete owner;
}

// ---- Update brackets -----------------------------------------------------------------------

namespace {

// An owner that counts the changes it hears and, when told to, raises in a look-up of a link
// or in its change handler.
class TRaisingOwner : public TPersistent,
                      public IORBResourceChangeListener,
                      public IORBResourceProvider,
                      public IORBResourceCollection {
public:
    // Counts first and then raises, so Changes records each call even when the handler throws.
    void ResourceChanged(TObject *, TORBResource *) override {
        ++Changes;
        if (RaiseOnChange) throw Exception(L"change handler");
    }
    // Raises in a look-up when asked, else finds nothing, which leaves every link unresolved.
    TObject *GetResource(const std::wstring &, TORBResourceClass, TObject *) override {
        if (RaiseOnLookup) throw Exception(L"look-up");
        return nullptr;
    }
    // Likewise raises, or names no collection.
    TORBCustomResourceCollection *GetCollection() override {
        if (RaiseOnLookup) throw Exception(L"look-up");
        return nullptr;
    }
    int Changes = 0;
    bool RaiseOnLookup = false;
    bool RaiseOnChange = false;
};

struct TUpdateSubjects {
    // Members initialize in declaration order, so Owner exists before the resources and style
    // given it.
    TRaisingOwner *Owner = new TRaisingOwner();
    TOwned<TORBResourceFont> Font = New<TORBResourceFont>(Owner);
    TOwned<TORBResourceColor> Color = New<TORBResourceColor>(Owner);
    TOwned<TTestStyle> Style = New<TTestStyle>(Owner);
    // Frees the resources and the style before the owner they refer to.
    ~TUpdateSubjects() {
        Style.reset();
        Color.reset();
        Font.reset();
        delete Owner;
    }
};

} // namespace

// A raise inside an update bracket must not leave the object locked: it would keep every
// later change to itself.
TEST(ResourceUpdates, ARaiseInsideAnUpdateLeavesNoLockBehind) {
    // Each action raises from inside an update of some object; afterwards no object may keep a
    // lock count above zero, and a later change to each must still reach the owner.
    struct TCase {
        const char *Title;
        bool RaiseOnLookup; // else the owner's change handler raises
        std::function<void(TUpdateSubjects &)> Action;
    };
    const TCase cases[] = {
        {"a font's colour linked", true, [](TUpdateSubjects &s) { s.Font->SetColorID(L"Ink"); }},
        {"a colour's link looked up again", true,
         [](TUpdateSubjects &s) { s.Color->ResourceChanged(nullptr, nullptr); }},
        {"a style refreshing its resources", true,
         [](TUpdateSubjects &s) { s.Style->ResourceChanged(nullptr, nullptr); }},
        {"a style telling of a resource's change", false, [](TUpdateSubjects &s) { s.Style->Text()->SetValue(kRed); }},
        {"a style telling of a new DPI", false, [](TUpdateSubjects &s) { s.Style->SetTargetDPI(144); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Title);
        TUpdateSubjects s;
        // "Ink" has no item anywhere, so every resolution of it asks the owner.
        s.Color->SetID(L"Ink"); // a link the owner cannot resolve
        s.Owner->RaiseOnLookup = c.RaiseOnLookup;
        s.Owner->RaiseOnChange = !c.RaiseOnLookup;
        EXPECT_THROW(c.Action(s), Exception);
        // Raising turned off so the checks below run without throws.
        s.Owner->RaiseOnLookup = s.Owner->RaiseOnChange = false;

        const std::pair<const char *, TORBLockablePersistent *> locked[] = {{"font", s.Font.get()},
                                                                            {"colour", s.Color.get()},
                                                                            {"style", s.Style.get()},
                                                                            {"style's text", s.Style->Text()}};
        // LockCount must be 0 on all four, the style's text resource included.
        for (const auto &[name, object] : locked) EXPECT_EQ(object->LockCount(), 0) << name;
        const std::pair<const char *, std::function<void()>> changes[] = {
            {"font", [&] { s.Font->SetName(L"Liberation Serif"); }},
            {"colour", [&] { s.Color->SetValue(kBlue); }},
            {"style", [&] { s.Style->Text()->SetValue(kBlue); }},
        };
        for (const auto &[name, change] : changes) {
            const int before = s.Owner->Changes;
            change();
            // At least one change heard; a lock left behind would hold it back.
            EXPECT_GT(s.Owner->Changes, before) << name << " kept its change to itself";
        }
    }
}

// ---- Cursors -------------------------------------------------------------------------------

TEST(ResourceCursors, SystemCursorsRegistered) {
    // Makes the root collection if no earlier test did, before the cursors are registered.
    TORBRootResourceCollection::GetInstance();
    obRegisterResourceCursors();
    struct TCase {
        int16_t Cursor;
        int32_t System;
    };
    // Each entry pairs a screen cursor index with the system cursor resource it must equal; two
    // indices may share one system cursor.
    const TCase cases[] = {{-18, 32648}, {-21, 32649}, {-11, 32514}, {-9, 32644}, {-14, 32644}, {-15, 32645}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Cursor);
        EXPECT_EQ(Screen()->Cursors(c.Cursor), LoadCursorW(nullptr, MAKEINTRESOURCEW(c.System)));
    }
    // The program's own drag cursors.
    HCURSOR link = LoadCursorW(GetModuleHandleW(nullptr), L"CR_DRAGLINK");
    // The program's own cursors, loaded from its resources by name, must exist, be distinct and
    // sit at crDragLink and crDragRemove.
    HCURSOR remove = LoadCursorW(GetModuleHandleW(nullptr), L"CR_DRAGREMOVE");
    ASSERT_NE(link, nullptr);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(Screen()->Cursors(crDragLink), link);
    EXPECT_EQ(Screen()->Cursors(crDragRemove), remove);
    EXPECT_NE(link, remove);
}

// ---- Textures and glyphs -------------------------------------------------------------------

namespace {

// A 16 x 64 picture; with a frame count of 4 in the default (side by side) layout, frames of 4 x 64.
TOwned<TBitmap> FourFrames() {
    // Filled with one solid colour through a temporary brush that TBrushHandle frees.
    auto bitmap = New<TBitmap>(16, 64);
    RECT all{0, 0, 16, 64};
    FillRect(bitmap->Canvas()->Handle(), &all, TBrushHandle(CreateSolidBrush(RGB(200, 30, 40))).Get());
    return bitmap;
}

// frames of 0 leaves the texture without an image.
TORBResourceTexture *AddTexture(TORBCustomResourceCollection *collection, const std::wstring &id, int32_t frames) {
    auto *texture = static_cast<TORBResourceTexture *>(AddItem(collection, id, L"Texture"));
    if (frames > 0) {
        texture->AssignImage(FourFrames().get(), 96);
        texture->ImageSet()->Items(0)->SetFrameCount(frames);
    }
    return texture;
}

} // namespace

TEST(ResourceTexture, GlyphFrameIndexTable) {
    // With an image a frame index is clamped to 0 .. frames - 1: 7 with 4 frames gives 3, -1 gives
    // 0, any index with 1 frame gives 0. Without an image only the lower bound holds, so 7 stays
    // 7.
    struct TCase {
        int32_t Frames; // 0: no image
        int32_t Set;
        int32_t Expected;
    };
    const TCase cases[] = {{4, 7, 3}, {4, -1, 0}, {4, 2, 2}, {4, 3, 3}, {1, 5, 0}, {0, 7, 7}, {0, -1, 0}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Frames << " frames, " << c.Set);
        auto glyph = New<TORBGlyph>(nullptr);
        if (c.Frames > 0) {
            glyph->AssignImage(FourFrames().get(), 96);
            glyph->ImageSet()->Items(0)->SetFrameCount(c.Frames);
        }
        glyph->SetFrameIndex(c.Set);
        EXPECT_EQ(glyph->FrameIndex(), c.Expected);
    }
    // Fewer frames later: the index follows.
    auto glyph = New<TORBGlyph>(nullptr);
    glyph->AssignImage(FourFrames().get(), 96);
    glyph->ImageSet()->Items(0)->SetFrameCount(4);
    glyph->SetFrameIndex(3);
    // From 4 frames to 2, index 3 becomes 1, the last frame left.
    glyph->ImageSet()->Items(0)->SetFrameCount(2);
    EXPECT_EQ(glyph->FrameIndex(), 1);
    // A glyph reports the texture class as its resource class.
    EXPECT_EQ(glyph->GetResourceClass(), obResourceClassOf<TORBResourceTexture>());
}

TEST(ResourceTexture, LinkScaleAndText) {
    // A texture with no image reads "No Image"; once linked it shares its master's image and frame
    // count and has no image set of its own.
    auto collection = MakeCollection();
    TORBResourceTexture *base = AddTexture(collection.get(), L"Buttons.Textures.Button", 4);
    TORBResourceTexture *linked = AddTexture(collection.get(), L"Linked", 0);
    EXPECT_EQ(linked->ToString(), L"No Image");
    EXPECT_TRUE(linked->IsEmpty());
    linked->SetID(L"Buttons.Textures.Button");
    EXPECT_FALSE(linked->Overriden());
    EXPECT_EQ(linked->ImageSet(), nullptr); // only while there is no master
    EXPECT_EQ(linked->Image(), base->Image());
    EXPECT_EQ(linked->FrameCount(), 4);
    int32_t width = base->FrameWidth(), height = base->FrameHeight();
    // At 96 DPI the frame width is the image's own.
    EXPECT_EQ(width, base->Image()->GetFrameWidth()); // 96 dpi: unscaled
    EXPECT_GT(width, 0);
    // A linked texture's text is "width x height - ID".
    EXPECT_EQ(linked->ToString(), Format(L"%dx%d - Buttons.Textures.Button", width, height));
    EXPECT_TRUE(TORBResource::Equals(linked, base));

    linked->SetTargetDPI(192);
    EXPECT_EQ(linked->ScaleDPI(), 192);
    // At 192 DPI the width doubles; with Scalable False it goes back to the unscaled width.
    EXPECT_EQ(linked->FrameWidth(), 2 * width);
    linked->SetScalable(TORBBoolean::False);
    EXPECT_EQ(linked->FrameWidth(), width);

    // Overriding drops the master and gives back an own, empty image set.
    linked->SetOverriden(true); // its own (empty) set again
    EXPECT_EQ(linked->Master(), nullptr);
    EXPECT_NE(linked->ImageSet(), nullptr);
    EXPECT_EQ(linked->ToString(), L"No Image");
}

TEST(ResourceTexture, DataFromASkinStream) {
    // An image set's own stream, embedded in a skin stream as the binary Data property, reloads
    // with its frames, scaling flag and image.
    auto source = New<TORBGlyph>(nullptr);
    source->AssignImage(FourFrames().get(), 96);
    source->ImageSet()->Items(0)->SetFrameCount(4);
    TMemoryStream data;
    source->ImageSet()->SaveToStream(&data);
    std::vector<uint8_t> bytes(static_cast<size_t>(data.Size()));
    data.SetPosition(0);
    // Rewound before reading, since saving left the position at the end.
    data.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));

    auto collection = MakeCollection();
    LoadSkin(collection.get(),
             WriteSkin({{L"Slider.Textures.Thumb",
                         L"TORBResourceTexture",
                         {{L"Scalable", TStreamValue::Ident(L"False")}, {L"Data", TStreamValue::Binary(bytes)}}}}));
    auto *texture = static_cast<TORBResourceTexture *>(collection->Items()->Find(L"Slider.Textures.Thumb")->Resource());
    EXPECT_TRUE(texture->IsDataStored());
    EXPECT_EQ(texture->FrameCount(), 4);
    EXPECT_EQ(texture->FrameWidth(), source->FrameWidth());
    EXPECT_EQ(texture->Scalable(), TORBBoolean::False);
    // Equal to the glyph the bytes came from.
    EXPECT_TRUE(TORBResource::Equals(texture, source.get()));
}

// ---- Writing skin streams ------------------------------------------------------------------

namespace {

// Writes the collection and returns every byte written, rewinding before the read.
std::vector<uint8_t> SaveSkin(const TORBCustomResourceCollection *collection) {
    TMemoryStream stream;
    collection->SaveToStream(&stream);
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

// Parses skin bytes into a tree of objects and properties so names and values can be inspected.
TStreamObject ReadSkin(const std::vector<uint8_t> &bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    return ReadComponentStream(&stream);
}

} // namespace

TEST(ResourceStreams, CollectionRoundTrip) {
    // Nine items covering each resource class, links, a description and the W11 naming; the stream
    // must list only what differs from the defaults, load back equal, and write back byte for
    // byte.
    auto collection = MakeCollection();
    TORBResourceColor *text =
        AddColor(collection.get(), L"Common.Colors.Text", obMakeAlphaColor(0x7F, 0x11, 0x22, 0x33));
    text->SetOpacity(128);
    text->SetAllowColoration(TORBBoolean::False);
    // TAlphaColor::None streams as x00000000.
    AddColor(collection.get(), L"Common.Colors.Background2", TAlphaColor::None);
    AddItem(collection.get(), L"Labels.Colors.Text", L"Color")->SetID(L"Common.Colors.Text");
    static_cast<TORBResourceMargins *>(AddItem(collection.get(), L"Popup.Margins.Borders", L"Margins"))->SetLeft(3);
    static_cast<TORBResourceInteger *>(AddItem(collection.get(), L"Popup.Margins.CornerRadius.W11", L"Integer"))
        ->SetValue(7);
    auto *font = static_cast<TORBResourceFont *>(AddItem(collection.get(), L"Common.Fonts.Bold", L"Font"));
    TFontStyles bold;
    bold.Include(TFontStyle::fsBold);
    font->SetStyle(bold);
    font->SetColor(obMakeAlphaColor(255, 255, 255, 255));
    font->SetQuality(fqClearType);
    auto *linkedFont = static_cast<TORBResourceFont *>(AddItem(collection.get(), L"Tabs.Fonts.Header", L"Font"));
    linkedFont->SetID(L"Common.Fonts.Bold");
    linkedFont->SetColorID(L"Common.Colors.Text");
    TORBResourceTexture *thumb = AddTexture(collection.get(), L"Slider.Textures.Thumb", 4);
    thumb->SetScalable(TORBBoolean::False);
    AddTexture(collection.get(), L"Docking.Textures.SideBar", 0)->SetID(L"Slider.Textures.Thumb");
    collection->Items()->Items(0)->SetDescription(L"Text of every control");

    std::vector<uint8_t> bytes = SaveSkin(collection.get());
    TStreamObject tree = ReadSkin(bytes);
    EXPECT_EQ(tree.ClassName, L"TORBCustomResourceCollection");
    // The collection writes a single property, its collection of items.
    ASSERT_EQ(tree.Properties.size(), 1u);
    const TStreamValue &items = tree.Properties[0].Value;
    ASSERT_EQ(items.Kind, TValueType::vaCollection);
    // In insertion order: 0 text, 1 background, 2 label link, 3 margins, 4 integer, 5 bold font, 6
    // linked font, 7 thumb, 8 side bar.
    ASSERT_EQ(items.Items.size(), 9u);
    auto names = [&](size_t index) {
        std::vector<std::wstring> result;
        for (const TStreamProperty &property : items.Items[index].Properties) result.push_back(property.Name);
        return result;
    };
    // Only what differs from the defaults, in the order the reader expects.
    EXPECT_EQ(names(0),
              (std::vector<std::wstring>{L"ID", L"Description", L"ResourceClassName", L"Resource.AllowColoration",
                                         L"Resource.Opacity", L"Resource.Value"}));
    // Index 5 of item 0 is Resource.Value: "x" and eight hex digits, alpha first.
    EXPECT_EQ(items.Items[0].Properties[5].Value, TStreamValue::Ident(L"x7F112233"));
    // Item 1 writes ID, ResourceClassName and then its value at index 2.
    EXPECT_EQ(items.Items[1].Properties[2].Value, TStreamValue::Ident(L"x00000000"));
    EXPECT_EQ(names(2), (std::vector<std::wstring>{L"ID", L"ResourceClassName", L"Resource.ID"}));
    // Only the left side was set, yet all four sides are written.
    EXPECT_EQ(names(3), (std::vector<std::wstring>{L"ID", L"ResourceClassName", L"Resource.Bottom", L"Resource.Left",
                                                   L"Resource.Right", L"Resource.Top"}));
    EXPECT_EQ(names(5), (std::vector<std::wstring>{L"ID", L"ResourceClassName", L"Resource.Color", L"Resource.Quality",
                                                   L"Resource.Style"}));
    EXPECT_EQ(items.Items[5].Properties[4].Value, TStreamValue::Set({L"fsBold"}));
    // The linked font writes its link and its nested colour's link, nothing else.
    EXPECT_EQ(names(6), (std::vector<std::wstring>{L"ID", L"ResourceClassName", L"Resource.ID", L"Resource.ColorID"}));
    EXPECT_EQ(names(7),
              (std::vector<std::wstring>{L"ID", L"ResourceClassName", L"Resource.Scalable", L"Resource.Data"}));
    // "Data" is exactly the image set's own stream.
    TMemoryStream setStream;
    thumb->ImageSet()->SaveToStream(&setStream);
    // Index 3 of item 7 is Resource.Data.
    const std::vector<uint8_t> &data = items.Items[7].Properties[3].Value.Bytes;
    ASSERT_EQ(static_cast<int64_t>(data.size()), setStream.Size());
    EXPECT_EQ(0, std::memcmp(data.data(), setStream.Memory(), data.size()));
    EXPECT_EQ(names(8), (std::vector<std::wstring>{L"ID", L"ResourceClassName", L"Resource.ID"}));

    auto copy = MakeCollection();
    LoadSkin(copy.get(), bytes);
    ASSERT_EQ(copy->Items()->Count(), collection->Items()->Count());
    for (int32_t i = 0; i < copy->Items()->Count(); ++i) {
        TORBResourceCollectionItem *a = collection->Items()->Items(i), *b = copy->Items()->Items(i);
        SCOPED_TRACE(a->ID());
        EXPECT_EQ(b->ID(), a->ID());
        EXPECT_EQ(b->Resource()->ID(), a->Resource()->ID());
        EXPECT_EQ(b->Resource()->Master() != nullptr, a->Resource()->Master() != nullptr);
        EXPECT_TRUE(TORBResource::Equals(b->Resource(), a->Resource()));
        EXPECT_EQ(b->Resource()->ToString(), a->Resource()->ToString());
    }
    auto *copiedThumb = static_cast<TORBResourceTexture *>(copy->Items()->Find(L"Slider.Textures.Thumb")->Resource());
    EXPECT_EQ(copiedThumb->FrameCount(), 4);
    EXPECT_EQ(copiedThumb->Scalable(), TORBBoolean::False);
    auto *copiedFont = static_cast<TORBResourceFont *>(copy->Items()->Find(L"Common.Fonts.Bold")->Resource());
    // The mask of own attributes survives the round trip.
    EXPECT_EQ(copiedFont->AssignedValues(), font->AssignedValues());
    EXPECT_EQ(copy->Items()->Items(0)->Description(), L"Text of every control");
    // Written again, the same bytes.
    EXPECT_EQ(SaveSkin(copy.get()), bytes);
}

TEST(ResourceStreams, OverridenStyleTextureAndGlyph) {
    // A style texture with a default ID that was given its own picture: the cleared ID and
    // the picture are both kept.
    auto texture = New<TORBResourceTexture>(nullptr);
    // Initialize gives the default ID; given its own picture, the texture then writes an empty ID
    // and its Data.
    texture->Initialize(L"Slider.Textures.Thumb");
    texture->AssignImage(FourFrames().get(), 96);
    std::vector<TStreamProperty> properties = texture->WriteProperties();
    ASSERT_EQ(properties.size(), 2u);
    EXPECT_EQ(properties[0].Name, L"ID");
    EXPECT_EQ(properties[0].Value.AsString(), L"");
    EXPECT_EQ(properties[1].Name, L"Data");
    auto copy = New<TORBResourceTexture>(nullptr);
    copy->Initialize(L"Slider.Textures.Thumb");
    // Read in the written order, as the stream reader would.
    for (const TStreamProperty &property : properties) copy->ReadProperty(property.Name, property.Value);
    EXPECT_TRUE(copy->Overriden());
    EXPECT_TRUE(TORBResource::Equals(copy.get(), texture.get()));

    // Not overriden: nothing to write.
    auto plain = New<TORBResourceTexture>(nullptr);
    plain->Initialize(L"Slider.Textures.Thumb");
    // Default ID and no image: every property equals its default.
    EXPECT_TRUE(plain->WriteProperties().empty());

    // A glyph's frame index goes before its picture: read back, it must survive the clamp
    // against the picture that arrives after it.
    auto glyph = New<TORBGlyph>(nullptr);
    glyph->AssignImage(FourFrames().get(), 96);
    glyph->ImageSet()->Items(0)->SetFrameCount(4);
    glyph->SetFrameIndex(2);
    properties = glyph->WriteProperties();
    ASSERT_EQ(properties.size(), 2u);
    // FrameIndex precedes Data in the written order.
    EXPECT_EQ(properties[0].Name, L"FrameIndex");
    auto glyphCopy = New<TORBGlyph>(nullptr);
    for (const TStreamProperty &property : properties) glyphCopy->ReadProperty(property.Name, property.Value);
    EXPECT_EQ(glyphCopy->FrameIndex(), 2);
    EXPECT_EQ(glyphCopy->FrameCount(), 4);
}

TEST(ResourceStreams, ColourValues) {
    // Value accepts an "x" identifier of exactly eight hex digits in either case, an integer
    // holding the packed value, and colour names with or without "cl"; other forms raise
    // EReadError.
    struct TCase {
        TStreamValue Value;
        uint32_t Expected;
        bool Fails;
    };
    const TCase cases[] = {
        {TStreamValue::Ident(L"xF05A5A5A"), 0xF05A5A5Au, false},
        {TStreamValue::Ident(L"x00000000"), 0x00000000u, false},
        {TStreamValue::Ident(L"xff0078d7"), 0xFF0078D7u, false},
        {TStreamValue::Int(static_cast<int32_t>(0x7F112233u)), 0x7F112233u, false},
        {TStreamValue::Ident(L"Red"), 0xFFFF0000u, false},
        {TStreamValue::Ident(L"clBlue"), 0xFF0000FFu, false},
        {TStreamValue::Ident(L"xF05A5A5"), 0, true},  // seven digits
        {TStreamValue::Ident(L"xF05A5A5G"), 0, true}, // not hex
        {TStreamValue::Ident(L"Chartreuse2"), 0, true},
        {TStreamValue::Str(L"xF05A5A5A"), 0, true}, // a string is not a colour
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Value.Text);
        auto color = New<TORBResourceColor>(nullptr);
        if (c.Fails) {
            // continue skips the value check for a failing form.
            EXPECT_THROW(color->ReadProperty(L"Value", c.Value), EReadError);
            continue;
        }
        color->ReadProperty(L"Value", c.Value);
        // OwnValue is the value read into the resource itself, not resolved through any link.
        EXPECT_EQ(obAlphaColorValue(color->OwnValue()), c.Expected);
    }
}

// ---- Drawing -------------------------------------------------------------------------------

namespace {

using test_graphics::At;

constexpr TORBPixel32 kWhite{255, 255, 255, 255};
constexpr TORBPixel32 kRedPixel{0, 0, 255, 255};
constexpr TORBPixel32 kBluePixel{255, 0, 0, 255};
constexpr TORBPixel32 kGreenPixel{0, 255, 0, 255};
constexpr TORBPixel32 kYellowPixel{0, 255, 255, 255};
constexpr TORBPixel32 kClear{0, 0, 0, 0};

// A 32-bit picture with straight alpha, pixel by pixel.
TOwned<TBitmap> Picture(int width, int height, const std::function<TORBPixel32(int, int)> &pixel) {
    // pf32bit makes each scan line an array of TORBPixel32, written directly with no
    // premultiplying.
    auto bitmap = New<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        auto *row = static_cast<TORBPixel32 *>(bitmap->ScanLine(y));
        for (int x = 0; x < width; ++x) row[x] = pixel(x, y);
    }
    return bitmap;
}

TOwned<TORBDib> WhiteDib(int width, int height) {
    auto dib = New<TORBDib>(width, height);
    // Flushed before the DIB's memory is written directly, so no pending GDI drawing lands
    // afterwards.
    GdiFlush();
    for (int i = 0; i < width * height; ++i) dib->Colors()[i] = kWhite;
    return dib;
}

// Within 1 per channel (AlphaBlend rounding).
bool Near(const TORBPixel32 &a, const TORBPixel32 &b, int tolerance = 1) {
    // Every channel, alpha included, must be within the tolerance.
    return std::abs(a.R - b.R) <= tolerance && std::abs(a.G - b.G) <= tolerance && std::abs(a.B - b.B) <= tolerance &&
           std::abs(a.A - b.A) <= tolerance;
}

std::string Describe(const TORBPixel32 &p) {
    return std::to_string(p.R) + "," + std::to_string(p.G) + "," + std::to_string(p.B) + "," + std::to_string(p.A);
}

// GDI leaves alpha 0 in the pixels it writes (text, frames); on this opaque background every
// pixel is meant to be opaque, so the picture is saved that way.
void SaveOpaque(TORBDib &dib, const std::wstring &name) {
    // Pending GDI work flushed before the alpha bytes are rewritten.
    GdiFlush();
    for (int i = 0; i < dib.Width() * dib.Height(); ++i) dib.Colors()[i].A = 255;
    test_graphics::SavePng(dib, name);
}

// 12 x 12: a red ring 3 pixels wide around blue, with margins and content offsets of 3.
TOwned<TORBResourceTexture> RingTexture() {
    // The red band is exactly the 3-pixel margin on each side, so after stretching, red marks
    // where a border was drawn and blue where the middle was.
    auto texture = New<TORBResourceTexture>(nullptr);
    texture->AssignImage(
        Picture(12, 12, [](int x, int y) { return x < 3 || y < 3 || x >= 9 || y >= 9 ? kRedPixel : kBluePixel; }).get(),
        96);
    // Margins and content offsets of 3 on each side, matching the ring's width.
    texture->ImageSet()->Items(0)->SetMargins(RECT{3, 3, 3, 3});
    texture->ImageSet()->Items(0)->SetContentOffsets(RECT{3, 3, 3, 3});
    return texture;
}

} // namespace

TEST(ResourceDrawing, DrawClippedWidensTheOpenSides) {
    // DrawClipped draws the borders listed and pushes the others out past R, where a clip cuts
    // them off, so an open side shows the blue middle at R's edge; nothing may land outside R, and
    // the caller's clip must be restored.
    auto texture = RingTexture();
    const RECT r{10, 10, 40, 30};
    auto draw = [&](const std::function<void(TCanvas *)> &paint) {
        TOwned<TORBDib> dib = WhiteDib(50, 40);
        paint(dib->Canvas());
        GdiFlush();
        return dib;
    };
    // All four borders: exactly a plain Draw.
    TOwned<TORBDib> plain = draw([&](TCanvas *c) { texture->Draw(c, r, 0); });
    TOwned<TORBDib> all = draw([&](TCanvas *c) { texture->DrawClipped(c, r, kAllBorders, 0); });
    // 50 × 40 pixels of 4 bytes each: with all borders the result equals a plain Draw to the byte.
    EXPECT_EQ(0, std::memcmp(plain->Colors(), all->Colors(), 50 * 40 * 4));
    EXPECT_TRUE(Near(At(*plain, 10, 20), kRedPixel));

    using B = TORBBorder;
    struct TCase {
        const char *Name;
        TORBBorders Borders;
        TORBPixel32 Left, Top, Right, Bottom; // the pixels on R's four edges, mid-side
    };
    const TCase cases[] = {
        {"none", {}, kBluePixel, kBluePixel, kBluePixel, kBluePixel},
        {"left", {B::mLeft}, kRedPixel, kBluePixel, kBluePixel, kBluePixel},
        {"top-bottom", {B::mTop, B::mBottom}, kBluePixel, kRedPixel, kBluePixel, kRedPixel},
        {"three", {B::mLeft, B::mTop, B::mRight}, kRedPixel, kRedPixel, kRedPixel, kBluePixel},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TOwned<TORBDib> dib = draw([&](TCanvas *canvas) { texture->DrawClipped(canvas, r, c.Borders, 0); });
        test_graphics::SavePng(*dib, std::wstring(L"resources_drawclipped_") +
                                         std::wstring(c.Name, c.Name + std::strlen(c.Name)));
        // Mid-sides of R = {10, 10, 40, 30}: x 10 and 39 are its first and last columns, y 10 and
        // 29 its first and last rows.
        EXPECT_TRUE(Near(At(*dib, 10, 20), c.Left)) << Describe(At(*dib, 10, 20));
        EXPECT_TRUE(Near(At(*dib, 25, 10), c.Top)) << Describe(At(*dib, 25, 10));
        EXPECT_TRUE(Near(At(*dib, 39, 20), c.Right)) << Describe(At(*dib, 39, 20));
        EXPECT_TRUE(Near(At(*dib, 25, 29), c.Bottom)) << Describe(At(*dib, 25, 29));
        // Nothing lands outside R.
        for (POINT p : {POINT{9, 20}, POINT{40, 20}, POINT{25, 9}, POINT{25, 30}, POINT{8, 8}})
            EXPECT_TRUE(Near(At(*dib, p.x, p.y), kWhite)) << p.x << "," << p.y;
    }

    // The caller's clip comes back, and R outside it draws nothing.
    TOwned<TORBDib> clipped = draw([&](TCanvas *canvas) {
        // Clips to the top-left 5 × 5 corner, which R, starting at 10, does not reach.
        IntersectClipRect(canvas->Handle(), 0, 0, 5, 5);
        texture->DrawClipped(canvas, r, {}, 0);
        RECT box{};
        GetClipBox(canvas->Handle(), &box);
        EXPECT_EQ(box.right, 5);
        EXPECT_EQ(box.bottom, 5);
    });
    // Nothing drawn anywhere.
    for (int i = 0; i < 50 * 40; ++i) ASSERT_TRUE(Near(clipped->Colors()[i], kWhite)) << i;
}

TEST(ResourceDrawing, ReadOutsFromTheShownImage) {
    // Read-outs come from the image shown: the texture's own or, for a link, its master's.
    auto opaque = RingTexture();
    EXPECT_FALSE(opaque->HasAlpha());
    EXPECT_EQ(opaque->StretchMode(), 0);
    opaque->ImageSet()->Items(0)->SetStretchMode(1);
    EXPECT_EQ(opaque->StretchMode(), 1);

    // Left half clear, right half opaque, hit-tested by its pixels.
    auto halves = New<TORBResourceTexture>(nullptr);
    halves->AssignImage(Picture(12, 12, [](int x, int) { return x < 6 ? kClear : kBluePixel; }).get(), 96);
    // A hit-test mask of 1 tests by the picture's pixels.
    halves->ImageSet()->Items(0)->SetHitTestMask(1);
    EXPECT_TRUE(halves->HasAlpha());
    const RECT bounds{0, 0, 24, 24};
    // bounds is twice the 12-pixel picture, so x 4 falls in picture column 2, in the clear half,
    // and x 20 in column 10, in the opaque half.
    EXPECT_FALSE(halves->HitTest(bounds, 4, 12));
    EXPECT_TRUE(halves->HitTest(bounds, 20, 12));

    // A linked texture reads its master's image.
    auto collection = MakeCollection();
    auto *master = static_cast<TORBResourceTexture *>(AddItem(collection.get(), L"Halves", L"Texture"));
    // Assign copies the picture into the collection's item.
    master->Assign(halves.get());
    auto *linked = static_cast<TORBResourceTexture *>(AddItem(collection.get(), L"Linked", L"Texture"));
    linked->SetID(L"Halves");
    ASSERT_EQ(linked->Master(), master);
    EXPECT_TRUE(linked->HasAlpha());
    EXPECT_FALSE(linked->HitTest(bounds, 4, 12));

    // No image: nothing is transparent and every point hits.
    auto none = New<TORBResourceTexture>(nullptr);
    EXPECT_FALSE(none->HasAlpha());
    // No picture gives no transparency, and every point hits.
    EXPECT_TRUE(none->HitTest(bounds, 4, 12));
}

TEST(ResourceDrawing, GlyphDrawsItsFrameScaledThroughALayer) {
    // A 16 × 64 picture of four stacked 16 × 16 frames, each ringed by clear pixels; frame 2 is
    // the blue one.
    const TORBPixel32 frames[] = {kRedPixel, kGreenPixel, kBluePixel, kYellowPixel};
    auto glyph = New<TORBGlyph>(nullptr);
    glyph->AssignImage(Picture(16, 64,
                               [&](int x, int y) {
                                   // A clear pixel ring shows that the edges are smoothed, not cut.
                                   if (x == 0 || x == 15 || y % 16 == 0 || y % 16 == 15) return kClear;
                                   return frames[y / 16];
                               })
                           .get(),
                       96);
    glyph->ImageSet()->Items(0)->SetLayout(1); // stacked
    glyph->ImageSet()->Items(0)->SetFrameCount(4);
    glyph->SetFrameIndex(2);

    TOwned<TORBDib> dib = WhiteDib(120, 48);
    // 48 × 48 is three times the 16-pixel frame, so its centre (24, 24) shows frame 2's blue.
    glyph->Draw(dib->Canvas(), RECT{0, 0, 48, 48});              // three times the frame
    // At its own size with opacity 128, blue over white mixes half and half.
    glyph->Draw(dib->Canvas(), RECT{56, 0, 72, 16}, 128);        // own size, half covered
    glyph->Draw(dib->Canvas(), RECT{80, 0, 96, 16}, 255, false); // disabled
    glyph->SetTargetDPI(192);                                    // the frame size stays the image's
    glyph->Draw(dib->Canvas(), RECT{100, 0, 116, 16});
    GdiFlush();
    test_graphics::SavePng(*dib, L"resources_glyph");

    EXPECT_TRUE(Near(At(*dib, 24, 24), kBluePixel)) << Describe(At(*dib, 24, 24));
    EXPECT_TRUE(Near(At(*dib, 64, 8), TORBPixel32{255, 127, 127, 255}, 2)) << Describe(At(*dib, 64, 8));
    // Drawn disabled, so the pixel must differ clearly from plain blue.
    const TORBPixel32 disabled = At(*dib, 88, 8);
    EXPECT_FALSE(Near(disabled, kBluePixel, 20)) << Describe(disabled);
    EXPECT_TRUE(Near(At(*dib, 108, 8), kBluePixel)) << Describe(At(*dib, 108, 8));
    // The clear ring, scaled smoothly: the outermost pixel stays almost white, the blend
    // between ring and body gives in-between shades rather than a hard step.
    const TORBPixel32 edge = At(*dib, 24, 0), inner = At(*dib, 24, 3);
    // (24, 0) lies in the scaled clear ring, (24, 3) nearer the frame's body.
    EXPECT_GT(edge.R, 128) << Describe(edge);
    EXPECT_LT(inner.R, edge.R) << Describe(inner);

    // Nothing without an image.
    auto empty = New<TORBGlyph>(nullptr);
    TOwned<TORBDib> blank = WhiteDib(16, 16);
    // A glyph without an image leaves every pixel white.
    empty->Draw(blank->Canvas(), RECT{0, 0, 16, 16});
    GdiFlush();
    for (int i = 0; i < 16 * 16; ++i) ASSERT_TRUE(Near(blank->Colors()[i], kWhite)) << i;
}

TEST(ResourceDrawing, PreviewsShowTheValueAsText) {
    // Colour and font previews draw a square swatch kHeight wide at the left and then text;
    // margins and texture draw text only. The DIB is 10 pixels wider than R so text running past R
    // would show.
    auto color = New<TORBResourceColor>(nullptr);
    color->SetValue(obMakeAlphaColor(255, 200, 10, 20));
    color->SetID(L"Buttons.Colors.Text"); // nothing to link to: the text is too long and is cut
    auto font = New<TORBResourceFont>(nullptr);
    font->SetColor(obMakeAlphaColor(255, 10, 20, 200));
    auto margins = New<TORBResourceMargins>(nullptr);
    margins->SetValue(RECT{1, 2, 3, 4});
    auto texture = New<TORBResourceTexture>(nullptr);

    struct TCase {
        const char *Name;
        TORBResource *Resource;
        bool Swatch;
        TORBPixel32 SwatchPixel;
    };
    const TCase cases[] = {
        {"color", color.get(), true, TORBPixel32{20, 10, 200, 255}},
        {"font", font.get(), true, TORBPixel32{200, 20, 10, 255}},
        {"margins", margins.get(), false, kWhite},
        {"texture", texture.get(), false, kWhite},
    };
    constexpr int kWidth = 90, kHeight = 20;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TOwned<TORBDib> dib = WhiteDib(kWidth + 10, kHeight);
        TCanvas *canvas = dib->Canvas();
        c.Resource->DrawPreview(canvas, RECT{0, 0, kWidth, kHeight});
        const TRegionHandle clip(CreateRectRgn(0, 0, 0, 0));
        // GetClipRgn returns 0 when the DC has no clip region.
        EXPECT_EQ(GetClipRgn(canvas->Handle(), clip.Get()), 0); // no clip left behind
        SaveOpaque(*dib, std::wstring(L"resources_preview_") + std::wstring(c.Name, c.Name + std::strlen(c.Name)));
        if (c.Swatch) {
            // Checked at the swatch's centre.
            EXPECT_TRUE(Near(At(*dib, kHeight / 2, kHeight / 2), c.SwatchPixel, 2))
                << Describe(At(*dib, kHeight / 2, kHeight / 2));
        }
        // Text starts 2 pixels in (after the swatch), and stays 2 pixels inside the right side
        // even when cut.
        int first = kWidth + 10, last = -1;
        // Dark pixels, red below 128, are taken as text and searched right of any swatch, out to
        // the DIB's full width.
        for (int y = 0; y < kHeight; ++y)
            for (int x = c.Swatch ? kHeight : 0; x < kWidth + 10; ++x)
                if (At(*dib, x, y).R < 128) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        ASSERT_GE(last, 0) << "no text";
        EXPECT_GE(first, (c.Swatch ? kHeight : 0) + 2);
        // The last text pixel must lie inside R, at least 2 pixels from its right side.
        EXPECT_LT(last, kWidth - 2);
    }
}

// ---- Walking an object's properties --------------------------------------------------------

namespace {

// An object that holds styles the way a control does: two published, one private, one
// inside a nested object, and objects the walks must pass over.
class TInnerHolder : public TPersistent {
public:
    // Registered as published in SetUp.
    TTestStyle *Style = nullptr;

protected:
    ~TInnerHolder() override = default;
};

// Registered in SetUp: First, Font, Inner, Resources, Unset and Second as published, Hidden as
// private.
class TStyleHolder : public TPersistent {
public:
    TTestStyle *First = nullptr;
    TTestStyle *Second = nullptr;
    TTestStyle *Hidden = nullptr;
    TInnerHolder *Inner = nullptr;
    TFont *Font = nullptr;                             // described nowhere: nothing to walk
    TORBCustomResourceCollection *Resources = nullptr; // a component: passed over
    TTestStyle *Unset = nullptr;

protected:
    ~TStyleHolder() override = default;
};

// Registers both holder types for each test and unregisters them after, so no other test sees
// these descriptions.
class StyleWalks : public ::testing::Test {
protected:
    void SetUp() override {
        using V = TMemberVisibility;
        TRTTI::RegisterType<TInnerHolder>({obRttiProperty<&TInnerHolder::Style>(L"Style", V::mvPublished)});
        TRTTI::RegisterType<TStyleHolder>({
            obRttiProperty<&TStyleHolder::First>(L"First", V::mvPublished),
            obRttiProperty<&TStyleHolder::Hidden>(L"Hidden", V::mvPrivate),
            obRttiProperty<&TStyleHolder::Font>(L"Font", V::mvPublished),
            obRttiProperty<&TStyleHolder::Inner>(L"Inner", V::mvPublished),
            obRttiProperty<&TStyleHolder::Resources>(L"Resources", V::mvPublished),
            obRttiProperty<&TStyleHolder::Unset>(L"Unset", V::mvPublished),
            obRttiProperty<&TStyleHolder::Second>(L"Second", V::mvPublished),
        });
        Owner = New<TCountingOwner>().release();
        // Four styles under one owner, placed into the holders below.
        for (auto *style : {&First, &Second, &Hidden, &Nested}) *style = New<TTestStyle>(Owner);
        Holder = New<TStyleHolder>();
        Inner = New<TInnerHolder>();
        Holder->First = First.get();
        Holder->Second = Second.get();
        Holder->Hidden = Hidden.get();
        Holder->Inner = Inner.get();
        Inner->Style = Nested.get();
        Holder->Font = Font.get();
        Holder->Resources = Resources.get();
    }
    void TearDown() override {
        // The holders first, then the styles they point at, and the owner last.
        Holder.reset();
        Inner.reset();
        First.reset();
        Second.reset();
        Hidden.reset();
        Nested.reset();
        delete Owner;
        // Unregistered so later tests meet the types undescribed again.
        TRTTI::UnregisterType(ClassOf<TStyleHolder>());
        TRTTI::UnregisterType(ClassOf<TInnerHolder>());
    }

    TCountingOwner *Owner = nullptr;
    TOwned<TTestStyle> First, Second, Hidden, Nested;
    TOwned<TStyleHolder> Holder;
    TOwned<TInnerHolder> Inner;
    TOwned<TFont> Font = New<TFont>();
    TOwned<TORBCustomResourceCollection> Resources = MakeCollection();
};

} // namespace

// Refresh resolves links again only for styles in the holder's own published properties.
TEST_F(StyleWalks, RefreshReachesOnlyThePublishedStylesHeldDirectly) {
    // The owner starts naming a collection without telling anyone: only a refresh finds it.
    auto collection = MakeCollection();
    TORBResourceColor *text = AddColor(collection.get(), L"Buttons.Colors.Text", kBlue);
    Owner->Collection = collection.get();

    TORBStyle::Refresh(Holder.get());
    EXPECT_EQ(First->Text()->Master(), text);
    EXPECT_EQ(Second->Text()->Master(), text);
    EXPECT_NE(Hidden->Text()->Master(), text); // private
    EXPECT_NE(Nested->Text()->Master(), text); // not searched in depth
    Owner->Collection = nullptr;

    // A style itself is described, with its collection.
    EXPECT_EQ(TRTTI::GetType(First.get())->GetProperties().front()->Name(), L"Collection");
    // An object nobody described cannot be searched.
    EXPECT_THROW(TORBStyle::Refresh(Font.get()), EInvalidOperation);
}

// The schema walk tints style resources found through published properties, nested objects
// included, but skips private fields and does not enter components.
TEST_F(StyleWalks, ColorSchemaGoesDownThePropertiesButNotIntoComponents) {
    const TORBColorSchema schema{60, 100};
    const TAlphaColor tinted = obApplyColorSchema(kRed, schema);
    ASSERT_NE(tinted, kRed);
    for (TTestStyle *style : {First.get(), Second.get(), Hidden.get(), Nested.get()}) style->Text()->SetValue(kRed);
    TORBResourceColor *own = AddColor(Resources.get(), L"Own", kRed);

    obApplyColorSchemaToProperties(Holder.get(), schema);
    EXPECT_EQ(First->Text()->GetValue(), tinted);
    EXPECT_EQ(Second->Text()->GetValue(), tinted);
    EXPECT_EQ(Nested->Text()->GetValue(), tinted); // through the nested object
    EXPECT_EQ(Hidden->Text()->GetValue(), kRed);   // private
    EXPECT_EQ(own->GetValue(), kRed);              // the component is left alone

    // The default schema brings the values back to kRed.
    obApplyColorSchemaToProperties(Holder.get(), TORBColorSchema::Default());
    EXPECT_EQ(First->Text()->GetValue(), kRed);
    EXPECT_EQ(Nested->Text()->GetValue(), kRed);
}

// ---- A component's resource collection -----------------------------------------------------

namespace {

// A component that keeps a collection the way controls do, and hears it change or go.
class TCollectionUser : public TComponent, public IORBResourceChangeListener {
public:
    using TComponent::TComponent;
    // Returns whether the field changed; setting the collection it already holds returns false.
    bool SetResources(TORBCustomResourceCollection *value) {
        return obSetResourceCollection(Resources, this, this, value);
    }
    void ResourceChanged(TObject *, TORBResource *) override { ++Changes; }
    TORBCustomResourceCollection *Resources = nullptr;
    int Changes = 0;
    int Removals = 0;

protected:
    ~TCollectionUser() override = default;
    void Notification(TComponent *component, TOperation operation) override {
        TComponent::Notification(component, operation);
        // Only the removal of the collection the field holds counts.
        if (operation == TOperation::opRemove && component == Resources) {
            ++Removals;
            Resources = nullptr;
        }
    }
};

} // namespace

TEST(ResourceCollectionField, FollowsChangesAndLetsGoOfTheOldCollection) {
    // After a switch only the current collection's changes and removal reach the user; after
    // setting null, none at all.
    auto user = New<TCollectionUser>(nullptr);
    auto first = MakeCollection();
    auto second = MakeCollection();
    TORBResourceColor *a = AddColor(first.get(), L"A", kRed);
    TORBResourceColor *b = AddColor(second.get(), L"B", kRed);

    EXPECT_TRUE(user->SetResources(first.get()));
    EXPECT_FALSE(user->SetResources(first.get()));
    a->SetValue(kBlue);
    EXPECT_EQ(user->Changes, 1); // once, not twice

    EXPECT_TRUE(user->SetResources(second.get()));
    user->Changes = 0;
    a->SetValue(kRed);
    EXPECT_EQ(user->Changes, 0); // the old collection is no longer heard
    b->SetValue(kBlue);
    EXPECT_EQ(user->Changes, 1);
    first.reset();
    EXPECT_EQ(user->Removals, 0); // nor does its end concern the user

    second.reset(); // the collection goes: the user hears it and lets it go
    EXPECT_EQ(user->Removals, 1);
    EXPECT_EQ(user->Resources, nullptr);

    // Set back to nil, the field is cleared and the collection keeps no tie to the user.
    auto third = MakeCollection();
    TORBResourceColor *c = AddColor(third.get(), L"C", kRed);
    user->SetResources(third.get());
    EXPECT_TRUE(user->SetResources(nullptr));
    user->Changes = 0;
    c->SetValue(kBlue);
    EXPECT_EQ(user->Changes, 0);
    third.reset();
    EXPECT_EQ(user->Removals, 1);
    // Without a listener, only the free notification.
    auto fourth = MakeCollection();
    TORBCustomResourceCollection *field = nullptr;
    // With no listener only the removal notice is arranged; the field is a local, so
    // user->Resources is set by hand for Notification to match.
    EXPECT_TRUE(obSetResourceCollection(field, user.get(), nullptr, fourth.get()));
    user->Resources = fourth.get();
    fourth.reset();
    // The removal notice alone brought the second removal.
    EXPECT_EQ(user->Removals, 2);
}

// ---- Unit shut-down ------------------------------------------------------------------------

TEST(ResourceUnit, NoRootAfterShutDownUntilStartedAgain) {
    TORBRootResourceCollection::GetInstance(); // made, if no test did so yet
    // Run with ShowHint on and off, since shut-down must give back the setting it found.
    for (bool showHint : {true, false}) {
        SCOPED_TRACE(showHint);
        Application()->SetShowHint(showHint);
        // Frees the root and the resource class repository.
        FinalizeORBUIResources();
        EXPECT_EQ(TORBRootResourceCollection::GetInstance(), nullptr); // not made again
        EXPECT_EQ(TORBRootResourceCollection::GetResource(L"Buttons.Colors.Text",
                                                          obResourceClassOf<TORBResourceColor>(), nullptr),
                  nullptr);
        // Short class names no longer resolve.
        EXPECT_EQ(TORBResourceClassRepository::Find(L"Color"), nullptr);
        // A style made now finds no root and keeps its default values.
        auto style = New<TTestStyle>(nullptr);
        EXPECT_EQ(style->Text()->Master(), nullptr);
        style.reset();
        EXPECT_EQ(Application()->ShowHint(), showHint); // switched off and on again, or left off

        // Starts the unit again, after which the root exists and resolves Buttons.Colors.Text
        // again.
        InitializeORBUIResources();
        ASSERT_NE(TORBRootResourceCollection::GetInstance(), nullptr);
        EXPECT_NE(TORBRootResourceCollection::GetResource(L"Buttons.Colors.Text",
                                                          obResourceClassOf<TORBResourceColor>(), nullptr),
                  nullptr);
    }
    // Left on for the tests that follow.
    Application()->SetShowHint(true);
}
