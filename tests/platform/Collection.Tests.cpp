/*
 * Tests how TCollection owns its items and reports changes. TTextItem holds one string that
 * SetText changes through Changed(false), and TLogCollection writes each Notify and Update call
 * into a log that the test owns. A test runs an operation, then compares the exact sequence of
 * calls, the resulting texts and whether an update stays open. Further tests cover bad indexes,
 * item IDs, moving items between collections, destruction and Assign.
 */
#include "Collection.h"

#include "Exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
using TLog = std::vector<std::wstring>;

// An item holding one string; Assign copies it from another TTextItem and passes any other source
// to the base class, which the last test shows raising EConvertError for nullptr.
class TTextItem : public TCollectionItem {
public:
    using TCollectionItem::TCollectionItem;
    std::wstring Text;
    void SetText(const std::wstring &value) {
        Text = value;
        // Changed(false) reports this one item, so Update receives it and logs its text, as in
        // 'update z'.
        Changed(false);
    }
    void Assign(const TPersistent *source) override {
        // Returning ends Assign after the copy, so the base class is not asked as well.
        if (auto *item = dynamic_cast<const TTextItem *>(source)) return SetText(item->Text);
        TCollectionItem::Assign(source);
    }
};

// Records every Notify and Update with the item's text ("*" for all items).
class TLogCollection : public TCollection {
public:
    // The creator makes Add and Insert produce TTextItem objects, which the casts below rely on;
    // the log is held by reference and must outlive the collection.
    explicit TLogCollection(TLog &log) : TCollection(&CreateCollectionItem<TTextItem>), FLog(log) {}
    TTextItem *AddText(const std::wstring &text) {
        auto *item = static_cast<TTextItem *>(Add());
        // Sets Text directly rather than through SetText, so Add's calls are the only log entries.
        item->Text = text;
        return item;
    }
    std::wstring Texts() const {
        std::wstring result;
        for (int32_t i = 0; i < Count(); ++i) result += static_cast<TTextItem *>(Items(i))->Text;
        return result;
    }

protected:
    // Any action other than added or extracting is logged as deleting.
    void Notify(TCollectionItem *item, TCollectionNotification action) override {
        const wchar_t *name = action == TCollectionNotification::cnAdded        ? L"added "
                              : action == TCollectionNotification::cnExtracting ? L"extracting "
                                                                                : L"deleting ";
        // The item is whole here: its own fields are readable.
        FLog.push_back(name + static_cast<TTextItem *>(item)->Text);
    }
    void Update(TCollectionItem *item) override {
        // A null item means the whole collection changed and is logged as '*'.
        FLog.push_back(L"update " + (item ? static_cast<TTextItem *>(item)->Text : std::wstring(L"*")));
    }

private:
    TLog &FLog;
};
} // namespace

TEST(TCollection, ReportsEveryChangeThroughNotifyAndUpdate) {
    // Delete logs deleting before extracting, freeing an item directly logs only extracting, and
    // Clear extracts from the last item back to the first.
    struct Case {
        const char *Name;
        std::function<void(TLogCollection &)> Run;
        TLog Expected;
        std::wstring Texts;
    };
    // Every case starts with the items "a", "b", "c" and an empty log.
    const Case cases[] = {
        {"add", [](TLogCollection &c) { c.Add(); }, {L"added ", L"update *"}, L"abc"},
        {"delete", [](TLogCollection &c) { c.Delete(1); }, {L"deleting b", L"extracting b", L"update *"}, L"ac"},
        {"free an item", [](TLogCollection &c) { FreeObject(c.Items(0)); }, {L"extracting a", L"update *"}, L"bc"},
        {"clear",
         [](TLogCollection &c) { c.Clear(); },
         {L"extracting c", L"extracting b", L"extracting a", L"update *"},
         L""},
        {"insert",
         [](TLogCollection &c) { static_cast<TTextItem *>(c.Insert(1))->Text = L"x"; },
         {L"added ", L"update *"},
         L"axbc"},
        {"item change",
         [](TLogCollection &c) { static_cast<TTextItem *>(c.Items(2))->SetText(L"z"); },
         {L"update z"},
         L"abz"},
        {"move", [](TLogCollection &c) { c.Items(0)->SetIndex(2); }, {L"update *"}, L"bca"},
        {"move to its own place", [](TLogCollection &c) { c.Items(1)->SetIndex(1); }, {}, L"abc"},
        {"changes in an update",
         [](TLogCollection &c) {
             // Nested updates hold back reports: neither the text change nor the delete logs an
             // Update, and one 'update *' follows the outer EndUpdate.
             c.BeginUpdate();
             c.BeginUpdate();
             static_cast<TTextItem *>(c.Items(0))->SetText(L"x");
             c.Delete(2);
             // The inner EndUpdate reports nothing; only the count returning to 0 does.
             c.EndUpdate();
             c.EndUpdate();
         },
         {L"deleting c", L"extracting c", L"update *"},
         L"xb"},
        {"an empty update still reports",
         [](TLogCollection &c) {
             // Even with no change between them, closing an update reports once.
             c.BeginUpdate();
             c.EndUpdate();
         },
         {L"update *"},
         L"abc"},
    };
    for (const Case &c : cases) {
        TLog log;
        auto collection = New<TLogCollection>(log);
        for (const wchar_t *text : {L"a", L"b", L"c"}) collection->AddText(text);
        // Drops the setup's entries so only the case's own calls are compared.
        log.clear();
        c.Run(*collection);
        EXPECT_EQ(log, c.Expected) << c.Name;
        EXPECT_EQ(collection->Texts(), c.Texts) << c.Name;
        // Each case must leave BeginUpdate and EndUpdate balanced.
        EXPECT_EQ(collection->UpdateCount(), 0) << c.Name;
    }
}

TEST(TCollection, BadIndexesRaiseListErrors) {
    TLog log;
    auto collection = New<TLogCollection>(log);
    collection->AddText(L"a");
    EXPECT_THROW(collection->Items(1), EListError);
    EXPECT_THROW(collection->Delete(-1), EListError);
    EXPECT_THROW(collection->Items(0)->SetIndex(5), EListError);
    // Insert keeps the new item at the end when the place is bad, and ends its update.
    log.clear();
    // In a one-item collection the item is added before the error, so the count becomes 1 + 1 = 2.
    EXPECT_THROW(collection->Insert(7), EListError);
    EXPECT_EQ(collection->Count(), 2);
    EXPECT_EQ(collection->UpdateCount(), 0);
    EXPECT_EQ(log, (TLog{L"added ", L"update *"}));
}

TEST(TCollection, ItemsKnowTheirCollectionPlaceAndID) {
    TLog log;
    auto collection = New<TLogCollection>(log);
    auto *a = collection->AddText(L"a");
    auto *b = collection->AddText(L"b");
    EXPECT_EQ(a->Collection(), collection.get());
    EXPECT_EQ(b->Index(), 1);
    EXPECT_EQ(a->ID(), 0);
    EXPECT_EQ(b->ID(), 1);
    collection->Delete(0);
    auto *c = collection->AddText(L"c");
    EXPECT_EQ(c->ID(), 2); // IDs are not reused
    EXPECT_EQ(collection->FindItemID(1), b);
    EXPECT_EQ(collection->FindItemID(0), nullptr);
    EXPECT_EQ(b->DisplayName(), L"TTextItem");

    // Moving an item to another collection hands it over with a new ID there.
    TLog otherLog;
    auto other = New<TLogCollection>(otherLog);
    other->AddText(L"o");
    // The other log shows the handover as an add carrying the item's own text, followed by an
    // update.
    b->SetCollection(other.get());
    EXPECT_EQ(collection->Texts(), L"c");
    EXPECT_EQ(other->Texts(), L"ob");
    // other already holds 'o' with ID 0, so b gets ID 1 there.
    EXPECT_EQ(b->ID(), 1);
    EXPECT_EQ(otherLog, (TLog{L"added ", L"update *", L"added b", L"update *"}));
    // Without a collection the item is the caller's.
    b->SetCollection(nullptr);
    EXPECT_EQ(b->Index(), -1);
    // After SetCollection(nullptr) no collection frees b, so the test must.
    FreeObject(b);
}

TEST(TCollection, DestructionFreesItemsWithoutReportingChanges) {
    TLog log;
    auto collection = New<TLogCollection>(log);
    collection->AddText(L"a");
    collection->AddText(L"b");
    log.clear();
    // Destroying the collection extracts items from last to first but logs no Update.
    collection.reset();
    EXPECT_EQ(log, (TLog{L"extracting b", L"extracting a"}));
}

TEST(TCollection, AssignCopiesTheItemsInOneUpdate) {
    TLog sourceLog, log;
    auto source = New<TLogCollection>(sourceLog);
    source->AddText(L"x");
    source->AddText(L"y");
    auto target = New<TLogCollection>(log);
    target->AddText(L"old");
    log.clear();
    target->Assign(source.get());
    EXPECT_EQ(target->Texts(), L"xy");
    // The old item goes first, then one add per source item, with a single Update at the end.
    EXPECT_EQ(log, (TLog{L"extracting old", L"added ", L"added ", L"update *"}));
    // Assigning a collection to itself keeps its items.
    target->Assign(target.get());
    EXPECT_EQ(target->Texts(), L"xy");
    // Items copy from items of their own kind only.
    EXPECT_THROW(target->Assign(nullptr), EConvertError);
    // Copies the source's second text 'y' into item 0, giving 'yy'.
    target->SetItems(0, source->Items(1));
    EXPECT_EQ(target->Texts(), L"yy");
}
