// The tree list's columns: display order, sizing, the lists they take part in, and the
// column settings stream with its INI form, read back from damaged data too.
#include "ORB.UI.Controls.TreeList.TestSupport.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.MUI.h"
#include "ORB.UI.Controls.TreeList.Types.h"
#include "Streams.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a probe tree list whose columns get one-letter captions A, B, C… in creation order, so a
// display or sort order can be compared as one string such as L"BCAD".
struct TColumnsFixture {
    TTreeListProbe list;
    TOwned<TORBTreeListColumns> columns;

    explicit TColumnsFixture(int count) : columns(New<TORBTreeListColumns>(&list)) {
        for (int i = 0; i < count; ++i) columns->Add()->SetCaption(std::wstring(1, static_cast<wchar_t>(L'A' + i)));
        // Clears the changes made while adding the columns, so each test's first TakeChanges sees
        // only its own changes.
        list.TakeChanges();
    }
    // The captions in display order.
    std::wstring Order() const {
        std::wstring s;
        // DrawingItems goes by display order, while operator[] below goes by creation index; f[0]
        // is therefore always column A, wherever it is drawn.
        for (int32_t i = 0; i < columns->Count(); ++i) s += columns->DrawingItems(i)->Caption();
        return s;
    }
    std::wstring SortOrder() const {
        std::wstring s;
        // Reads the probe's SortBy list, so the string gives sort priority: L"DB" means D sorts
        // first and B second.
        for (int32_t i = 0; i < list.SortBy.Count(); ++i) s += list.SortBy.Items(i)->Caption();
        return s;
    }
    TORBTreeListColumn *operator[](int32_t i) const { return columns->Items(i); }
};

// Encodes one 7-byte column record as the settings stream is expected to hold it: draw index, sort
// direction, sort index as little-endian int16, visibility, and width as little-endian uint16.
// Example: Record(3, 1, 0, 1, 4464) gives 03 01 00 00 01 70 11, and a sort index of -1 becomes FF
// FF.
std::vector<uint8_t> Record(uint8_t drawIndex, uint8_t direction, int16_t sortBy, uint8_t visible, uint16_t width) {
    // The cast to unsigned keeps the two's-complement bits, so -1 yields 0xFF in both bytes
    // without a signed shift.
    const auto s = static_cast<uint16_t>(sortBy);
    return {drawIndex,
            direction,
            static_cast<uint8_t>(s & 0xFF),
            static_cast<uint8_t>(s >> 8),
            visible,
            static_cast<uint8_t>(width & 0xFF),
            static_cast<uint8_t>(width >> 8)};
}

// Concatenates records in order, so Join({a, b}) is two columns' worth of data with nothing
// between them.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> records) {
    std::vector<uint8_t> all;
    for (const auto &r : records) all.insert(all.end(), r.begin(), r.end());
    return all;
}

// Hands raw bytes to LoadFromStream through a memory stream, so tests can pass in truncated or
// malformed data.
void Load(TORBTreeListColumns *columns, const std::vector<uint8_t> &bytes) {
    TOwned<TMemoryStream> stream = MemoryStreamOf(bytes);
    columns->LoadFromStream(stream.get());
}

} // namespace

// ---------------------------------------------------------------------------------------
// Display order and sizing

TEST(TreeListColumns, DrawIndexMovesTheColumnInTheDisplayOrder) {
    TColumnsFixture f(4);
    EXPECT_EQ(f.Order(), L"ABCD");
    // Moving A to position 2 shifts B and C left, so ABCD becomes BCAD, and the move reports mask
    // 8.
    f[0]->SetDrawIndex(2);
    EXPECT_EQ(f.Order(), L"BCAD");
    EXPECT_EQ(f.list.TakeChanges(), 8u);
    // Setting the same index again is no change and must report nothing.
    f[0]->SetDrawIndex(2);
    EXPECT_EQ(f.list.TakeChanges(), 0u);
    f[3]->SetDrawIndex(-7); // clamped
    EXPECT_EQ(f.Order(), L"DBCA");
    // 99 is clamped to the last position, 3, which puts D back at the end.
    f[3]->SetDrawIndex(99);
    EXPECT_EQ(f.Order(), L"BCAD");
    EXPECT_EQ(f[0]->DrawIndex(), 2);
    // A sits at 2 after being created at 0, so its index counts as stored; D ends at 3, its
    // creation index, so its index does not.
    EXPECT_TRUE(f[0]->DrawIndexStored());
    EXPECT_FALSE(f[3]->DrawIndexStored());
    // Siblings follow the display order BCAD, not creation order: A's neighbours are C and D, and
    // the columns at the two ends have none on the outer side.
    EXPECT_EQ(f[0]->NextSibling(), f[3]);
    EXPECT_EQ(f[0]->PrevSibling(), f[2]);
    EXPECT_EQ(f[1]->PrevSibling(), nullptr);
    EXPECT_EQ(f[3]->NextSibling(), nullptr);
}

TEST(TreeListColumns, AColumnThatGoesLeavesEveryOrder) {
    TColumnsFixture f(3);
    f.list.SortBy.Add(f[1]);
    f.list.GroupBy.Add(f[1]);
    EXPECT_EQ(f[1]->SortByIndex(), 0);
    EXPECT_EQ(f[1]->GroupByIndex(), 0);
    // Deleting B must take it out of the display order and out of both the SortBy and the GroupBy
    // lists.
    f.columns->Delete(1);
    EXPECT_EQ(f.Order(), L"AC");
    EXPECT_EQ(f.list.SortBy.Count(), 0);
    EXPECT_EQ(f.list.GroupBy.Count(), 0);
    // A new column is drawn last: with A and C left at 0 and 1, it gets 2.
    TORBTreeListColumn *added = f.columns->Add();
    EXPECT_EQ(added->DrawIndex(), 2);
    EXPECT_EQ(f.list.TakeChanges() & 8u, 8u);
}

TEST(TreeListColumns, WidthBestFitAndResizingExcludeEachOther) {
    TColumnsFixture f(1);
    TORBTreeListColumn *c = f[0];
    // A fresh column is 100 wide, and that default is not stored.
    EXPECT_EQ(c->Width(), 100);
    EXPECT_FALSE(c->WidthStored());
    // Widths below 2 are raised to 2, so 1 becomes 2, and the change reports mask 4.
    c->SetWidth(1);
    EXPECT_EQ(c->Width(), 2);
    EXPECT_EQ(f.list.TakeChanges(), 4u);
    // AutoBestFit turns resizing off, and CanResize then reads false without being stored, since
    // AutoBestFit implies it.
    c->SetAutoBestFit(true);
    EXPECT_FALSE(c->CanResize());
    EXPECT_FALSE(c->CanResizeStored()); // implied by AutoBestFit
    EXPECT_EQ(f.list.TakeChanges(), 4u);
    // A fitted column stays one that fits itself.
    f.list.BestFit = 57;
    f.columns->ApplyBestFit(true);
    EXPECT_EQ(c->Width(), 57);
    EXPECT_TRUE(c->AutoBestFit());
    // An explicit width ends the fitting, so AutoBestFit goes false.
    c->SetWidth(80);
    EXPECT_FALSE(c->AutoBestFit());
    c->SetCanResize(true);
    EXPECT_TRUE(c->CanResize());
    // With AutoBestFit off, a false CanResize is an explicit setting and is stored.
    c->SetCanResize(false);
    EXPECT_TRUE(c->CanResizeStored());
    f.list.BestFit = 10;
    c->ApplyBestFit(); // neither fitting nor resizable: nothing
    EXPECT_EQ(c->Width(), 80);
    c->SetAutoBestFit(false);
    // Everything since the take after the AutoBestFit change (the fit, the width, the resize
    // settings and this call) is collected in one mask, and that mask is 4 alone.
    EXPECT_EQ(f.list.TakeChanges(), 4u);
}

TEST(TreeListColumns, PropertiesReportTheirChange) {
    TColumnsFixture f(1);
    TORBTreeListColumn *c = f[0];
    // Each case pairs one setter with the mask it must report; 0 means the setter reports no
    // change.
    struct Case {
        std::function<void()> change;
        uint32_t expected;
    };
    const Case cases[] = {
        {[&] { c->SetCaption(L"x"); }, 1},
        {[&] { c->SetImageIndex(2); }, 1},
        {[&] { c->SetTextAlign(TAlignment::taCenter); }, 1},
        {[&] { c->SetTextVisible(false); }, 1},
        {[&] { c->SetCompareMode(TORBTreeListCompareMode::tlcmInteger); }, 64},
        {[&] { c->SetVisible(false); }, 8},
        {[&] {
             // This case runs twice like the others: the second Add of a column already in SortBy,
             // together with the repeated SetVisible(true), must report 0. The expected 72 is 8 +
             // 64.
             f.list.SortBy.Add(c);
             c->SetVisible(true);
         },
         72},
        {[&] { c->SetTag(5); }, 0},
    };
    // The cases run in order on one column, so each starts from the state the previous one left;
    // for example, the column is hidden before the SortBy case.
    for (const Case &k : cases) {
        k.change();
        EXPECT_EQ(f.list.TakeChanges(), k.expected);
        k.change(); // again: the same value
        EXPECT_EQ(f.list.TakeChanges(), 0u);
    }
}

TEST(TreeListColumns, LocalizeTakesCaptionsFromTheLanguageFileByIndex) {
    TColumnsFixture f(3);
    // Keys take the form c[index] in a section of the shared language file; the section is removed
    // right after Localize, so no other test sees it.
    const std::wstring section = L"TreeListColumnsTest";
    LangFile()->WriteString(section, L"c[1]", L"Gr\u00F6\u00DFe");
    // An empty value still counts as a key and clears C's caption, unlike A, which has no key.
    LangFile()->WriteString(section, L"c[2]", L"");
    f.columns->Localize(section);
    LangFile()->DeleteSection(section);
    EXPECT_EQ(f[0]->Caption(), L"A"); // no key: the caption stays
    EXPECT_EQ(f[1]->Caption(), L"Gr\u00F6\u00DFe");
    EXPECT_EQ(f[2]->Caption(), L"");
    EXPECT_EQ(f.list.Delivered, std::vector<uint32_t>{1}); // one update
}

// ---------------------------------------------------------------------------------------
// Settings stream

TEST(TreeListColumnSettings, SavedSettingsLoadIntoFreshColumns) {
    TColumnsFixture saved(4);
    // Moving C to the front gives the display order CABD.
    saved[2]->SetDrawIndex(0);
    saved[0]->SetVisible(false);
    saved[1]->SetWidth(300);
    saved[3]->SetWidth(70000); // only the low 16 bits are kept
    // D is added first, so it sorts first, descending; B sorts second, ascending.
    saved.list.SortBy.Add(saved[3]);
    saved[3]->SetSortDirection(TORBSortDirection::sdDescending);
    saved.list.SortBy.Add(saved[1]);
    saved[1]->SetSortDirection(TORBSortDirection::sdAscending);
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    saved.columns->SaveToStream(stream.get());
    // Records come in creation order A, B, C, D. A is drawn second, has direction FF with sort -1
    // (no sort) and is hidden. B has direction 0 (ascending) and sort position 1. D has direction
    // 1 (descending), sort position 0 and width 4464 (70000 − 65536).
    EXPECT_EQ(MemoryContent(*stream), Join({Record(1, 0xFF, -1, 0, 100), Record(2, 0, 1, 1, 300),
                                            Record(0, 0xFF, -1, 1, 100), Record(3, 1, 0, 1, 70000 & 0xFFFF)}));

    TColumnsFixture loaded(4);
    // Loading reads from the current position, so the stream is rewound after the save.
    stream->SetPosition(0);
    loaded.columns->LoadFromStream(stream.get());
    EXPECT_EQ(loaded.Order(), L"CABD");
    EXPECT_EQ(loaded.SortOrder(), L"DB");
    EXPECT_EQ(loaded[3]->SortDirection(), TORBSortDirection::sdDescending);
    EXPECT_EQ(loaded[1]->SortDirection(), TORBSortDirection::sdAscending);
    EXPECT_EQ(loaded[0]->SortDirection(), TORBSortDirection::sdNone);
    EXPECT_FALSE(loaded[0]->Visible());
    EXPECT_EQ(loaded[1]->Width(), 300);
    EXPECT_EQ(loaded[3]->Width(), 70000 & 0xFFFF);
    // The whole load reaches the list as one update, and that update carries the sorting bit.
    EXPECT_EQ(loaded.list.Delivered.size(), 1u); // one update
    EXPECT_EQ(loaded.list.TakeChanges() & tlcnSorting, tlcnSorting);
}

TEST(TreeListColumnSettings, DamagedRecordsAreRefusedOrClamped) {
    // One valid record: draw index 1, ascending, sort position 0, visible, width 120.
    const auto fine = Record(1, 0, 0, 1, 120); // column A: second, sorts first ascending
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        std::wstring order, sortOrder;
        bool aVisible;
        int32_t aWidth;
    };
    // Each case gives the bytes and the expected display order, sort order, and A's visibility and
    // width; the values ABC, no sort, visible and 100 mean nothing was taken for A.
    const Case cases[] = {
        {"nothing at all", {}, L"ABC", L"", true, 100},
        {"a short record is not read", std::vector<uint8_t>(fine.begin(), fine.begin() + 6), L"ABC", L"", true, 100},
        // A alone claims position 1: position 0 is unclaimed, so the order stays.
        {"records after a short one are lost", Join({fine, {1, 2, 3}}), L"ABC", L"A", true, 120},
        {"draw index beyond the columns", Join({Record(200, 0xFF, -1, 1, 100), Record(0, 0xFF, -1, 1, 100)}), L"BAC",
         L"", true, 100},
        {"draw index claimed twice",
         Join({Record(0, 0xFF, -1, 1, 100), Record(0, 0xFF, -1, 1, 100), Record(1, 0xFF, -1, 1, 100)}), L"ACB", L"",
         true, 100},
        {"sort index out of range", Join({Record(0, 0, 3, 1, 100), Record(1, 1, -2, 1, 100)}), L"ABC", L"", true, 100},
        {"sort index claimed twice", Join({Record(0, 1, 0, 1, 100), Record(1, 0, 0, 1, 100)}), L"ABC", L"A", true, 100},
        {"sort position without a real direction",
         Join({Record(0, 0xFF, 0, 1, 100), Record(1, 2, 1, 1, 100), Record(2, 7, 2, 1, 100)}), L"ABC", L"", true, 100},
        {"visibility byte that is no boolean", Join({Record(0, 0xFF, -1, 2, 100)}), L"ABC", L"", true, 100},
        {"width below the minimum", Join({Record(0, 0xFF, -1, 0, 0)}), L"ABC", L"", false, 2},
        {"a gap ends the display order", Join({Record(2, 0xFF, -1, 1, 100), Record(1, 0xFF, -1, 1, 100)}), L"ABC", L"",
         true, 100},
        {"more records than columns", Join({fine, fine, fine, fine, fine}), L"ABC", L"A", true, 120},
        {"a complete order", Join({Record(2, 0xFF, -1, 1, 100), Record(0, 0xFF, -1, 1, 100), Record(1, 1, 0, 1, 90)}),
         L"BCA", L"C", true, 100},
    };
    for (const Case &c : cases) {
        TColumnsFixture f(3);
        // C sorts before each load, and every case expects that sort gone, even when the bytes are
        // empty.
        f.list.SortBy.Add(f[2]); // whatever was sorted before is forgotten
        f[2]->SetSortDirection(TORBSortDirection::sdAscending);
        Load(f.columns.get(), c.bytes);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.Order(), c.order);
        EXPECT_EQ(f.SortOrder(), c.sortOrder);
        EXPECT_EQ(f[0]->Visible(), c.aVisible);
        EXPECT_EQ(f[0]->Width(), c.aWidth);
        // Whatever the data, a column must have a direction exactly when it has a sort position,
        // and the direction's enum value may not exceed 2.
        for (int32_t i = 0; i < 3; ++i) {
            const bool sorts = f[i]->SortByIndex() >= 0;
            EXPECT_EQ(f[i]->SortDirection() != TORBSortDirection::sdNone, sorts) << "column " << i;
            EXPECT_LE(static_cast<int>(f[i]->SortDirection()), 2);
        }
    }
}

TEST(TreeListColumnSettings, CustomizingOptionsAndResizabilityDecideWhatIsTaken) {
    // These records would swap the two columns, hide both, and set widths 40 and 50.
    const auto bytes = Join({Record(1, 0xFF, -1, 0, 40), Record(0, 0xFF, -1, 0, 50)});
    TColumnsFixture f(2);
    // With ColumnOrder and ColumnVisibility off, the load skips draw indexes and visibility, so
    // the order stays AB and A stays visible.
    f.list.ColumnOrder = false;
    f.list.ColumnVisibility = false;
    // B cannot be resized, so its width of 50 is refused and it keeps 100, while A takes 40.
    f[1]->SetCanResize(false);
    Load(f.columns.get(), bytes);
    EXPECT_EQ(f.Order(), L"AB");
    EXPECT_TRUE(f[0]->Visible());
    EXPECT_EQ(f[0]->Width(), 40);
    EXPECT_EQ(f[1]->Width(), 100);
}

TEST(TreeListColumnSettings, IniValueIsLowerCaseHexAndDamagedTextIsRefused) {
    TTempFolder temp(L"treelist");
    const std::wstring file = temp / L"settings.ini";
    TColumnsFixture f(2);
    f[1]->SetDrawIndex(0);
    f.list.SortBy.Add(f[0]);
    f[0]->SetSortDirection(TORBSortDirection::sdDescending);
    {
        TOwned<TORBIniFile> ini = New<TORBIniFile>(file);
        f.columns->ConfigSave(ini.get(), L"Library", L"Tracks.ColumnsData");
        ASSERT_TRUE(ini->UpdateFile());
    }
    // Each record is written as 14 lowercase hex digits, one pair per byte, with the records in
    // creation order.
    TOwned<TORBIniFile> ini = New<TORBIniFile>(file);
    // A: second, sorts first descending; B: first, not sorting.
    EXPECT_EQ(ini->ReadString(L"Library", L"Tracks.ColumnsData", L""), L"01010000016400"
                                                                       L"00ffffff016400");

    TColumnsFixture loaded(2);
    loaded.columns->ConfigLoad(ini.get(), L"Library", L"Tracks.ColumnsData");
    EXPECT_EQ(loaded.Order(), L"BA");
    EXPECT_EQ(loaded.SortOrder(), L"A");

    // Text that is no hexadecimal, and bytes that are no whole number of records.
    for (const wchar_t *damaged : {L"01ff", L"0101000001640000", L"zz0000000100", L"0", L""}) {
        ini->WriteString(L"Library", L"Tracks.ColumnsData", damaged);
        loaded.columns->ConfigLoad(ini.get(), L"Library", L"Tracks.ColumnsData");
        EXPECT_EQ(loaded.Order(), L"BA") << std::string(damaged, damaged + wcslen(damaged));
        EXPECT_EQ(loaded.SortOrder(), L"A");
    }
    // A missing key also leaves the columns as they were.
    loaded.columns->ConfigLoad(ini.get(), L"Library", L"Missing.ColumnsData");
    EXPECT_EQ(loaded.SortOrder(), L"A");
}

// Written for the Python check (tests/ui/scripts/treelist_settings.py), which decodes the
// records with the standard struct module and writes a damaged file back for the next test.
namespace {
// GetEnvironmentVariableW returns 0 when the variable is unset, and a value of at least MAX_PATH
// when the buffer is too small; both cases give an empty string, otherwise a trailing backslash is
// added.
std::wstring ScriptFolder() {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"QIRO_TREELIST_DIR", buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) + L"\\" : std::wstring();
}
} // namespace

// Disabled tests run only when gtest is asked to include them, and they also need the variable to
// be set.
TEST(TreeListColumnsOutside, DISABLED_WritesSettings) {
    const std::wstring folder = ScriptFolder();
    ASSERT_FALSE(folder.empty()) << "QIRO_TREELIST_DIR is not set";
    TColumnsFixture f(5);
    f[4]->SetDrawIndex(0); // E A B C D
    f[1]->SetVisible(false);
    f[2]->SetWidth(1234);
    // 65535 is the largest width a record's 16 bits can hold.
    f[3]->SetWidth(65535);
    f.list.SortBy.Add(f[2]);
    f[2]->SetSortDirection(TORBSortDirection::sdDescending);
    f.list.SortBy.Add(f[0]);
    f[0]->SetSortDirection(TORBSortDirection::sdAscending);
    TOwned<TORBIniFile> ini = New<TORBIniFile>(folder + L"written.ini");
    f.columns->ConfigSave(ini.get(), L"Tree", L"Files.ColumnsData");
    ASSERT_TRUE(ini->UpdateFile());
}

TEST(TreeListColumnsOutside, DISABLED_ReadsDamagedSettings) {
    const std::wstring folder = ScriptFolder();
    ASSERT_FALSE(folder.empty()) << "QIRO_TREELIST_DIR is not set";
    ASSERT_TRUE(test_files::Exists(folder + L"damaged.ini"));
    TOwned<TORBIniFile> ini = New<TORBIniFile>(folder + L"damaged.ini");
    // The script's records, per column: A draw 1, sorts second descending; B draw 1 again
    // (refused), sort direction 5 (refused); C draw 0, sorts first ascending, width 0;
    // D draw 250 (refused), visible 9 (refused); E has no record and stays as it is.
    TColumnsFixture f(5);
    f.columns->ConfigLoad(ini.get(), L"Tree", L"Files.ColumnsData");
    // C claims position 0 and A claims 1; B and D were refused and E has no record, so those three
    // follow in creation order: CABDE.
    EXPECT_EQ(f.Order(), L"CABDE");
    EXPECT_EQ(f.SortOrder(), L"CA");
    EXPECT_EQ(f[0]->SortDirection(), TORBSortDirection::sdDescending);
    EXPECT_EQ(f[1]->SortDirection(), TORBSortDirection::sdNone);
    EXPECT_EQ(f[2]->SortDirection(), TORBSortDirection::sdAscending);
    // C's width of 0 is raised to the minimum, 2.
    EXPECT_EQ(f[2]->Width(), 2);
    EXPECT_TRUE(f[3]->Visible());
    EXPECT_EQ(f[4]->Width(), 100);
}
