/*
 * Tests TORBIniFile and its TORBIniFileSection lists: parsing text into sections, typed reads and
 * writes of keys, hex-encoded streams, saving in the encoding that was found, modification
 * tracking, change notification, locked and read-only files, merge, assign and equality. The
 * helpers write and read raw file bytes, build the expected UTF-16 LE bytes with a mark, parse
 * text into an in-memory document and flatten a document with Dump so that each case compares one
 * string. The byte arrays are files in saved form that must load and then save back unchanged.
 * TDefaultCodePage sets DefaultCodePage to 1251 for the tests that read the unmarked file and
 * restores it afterwards.
 */
#include "Handles.h"
#include "ORB.FileFormats.INI.h"

#include "Encoding.h"
#include "ORB.Utils.Strings.Encodings.h"
#include "ORB.Utils.Strings.h"
#include "Streams.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <windows.h>

namespace {
using TBytes = std::vector<uint8_t>;

// ---- Files in their saved form, as iconv wrote them ----
// Each text below was written with printf '%s' "$TEXT" and piped through iconv; the
// arrays are iconv's output (xxd -i), checked against the tool while writing these tests.
//
// kCp1251File: "[Main]", "Name=Привет, мир", " x = 1 ", ";note", "", "[Пути]",
// "Path=C:\Музыка\", "" (every line ended by CR LF), through iconv -f UTF-8 -t CP1251.
const TBytes kCp1251File = {0x5b, 0x4d, 0x61, 0x69, 0x6e, 0x5d, 0x0d, 0x0a, 0x4e, 0x61, 0x6d, 0x65, 0x3d, 0xcf, 0xf0,
                            0xe8, 0xe2, 0xe5, 0xf2, 0x2c, 0x20, 0xec, 0xe8, 0xf0, 0x0d, 0x0a, 0x20, 0x78, 0x20, 0x3d,
                            0x20, 0x31, 0x20, 0x0d, 0x0a, 0x3b, 0x6e, 0x6f, 0x74, 0x65, 0x0d, 0x0a, 0x0d, 0x0a, 0x5b,
                            0xcf, 0xf3, 0xf2, 0xe8, 0x5d, 0x0d, 0x0a, 0x50, 0x61, 0x74, 0x68, 0x3d, 0x43, 0x3a, 0x5c,
                            0xcc, 0xf3, 0xe7, 0xfb, 0xea, 0xe0, 0x5c, 0x0d, 0x0a, 0x0d, 0x0a};

// The next two: U+FEFF, then "[Main]", "Name=Grüße €", "Smile=😀", ";note", "", "[Пути]",
// "Path=C:\Музыка\", "" (every line ended by CR LF), through iconv -f UTF-8 -t UTF-16LE
// and iconv -f UTF-8 -t UTF-8.
const TBytes kUtf16File = {
    0xff, 0xfe, 0x5b, 0x00, 0x4d, 0x00, 0x61, 0x00, 0x69, 0x00, 0x6e, 0x00, 0x5d, 0x00, 0x0d, 0x00, 0x0a, 0x00,
    0x4e, 0x00, 0x61, 0x00, 0x6d, 0x00, 0x65, 0x00, 0x3d, 0x00, 0x47, 0x00, 0x72, 0x00, 0xfc, 0x00, 0xdf, 0x00,
    0x65, 0x00, 0x20, 0x00, 0xac, 0x20, 0x0d, 0x00, 0x0a, 0x00, 0x53, 0x00, 0x6d, 0x00, 0x69, 0x00, 0x6c, 0x00,
    0x65, 0x00, 0x3d, 0x00, 0x3d, 0xd8, 0x00, 0xde, 0x0d, 0x00, 0x0a, 0x00, 0x3b, 0x00, 0x6e, 0x00, 0x6f, 0x00,
    0x74, 0x00, 0x65, 0x00, 0x0d, 0x00, 0x0a, 0x00, 0x0d, 0x00, 0x0a, 0x00, 0x5b, 0x00, 0x1f, 0x04, 0x43, 0x04,
    0x42, 0x04, 0x38, 0x04, 0x5d, 0x00, 0x0d, 0x00, 0x0a, 0x00, 0x50, 0x00, 0x61, 0x00, 0x74, 0x00, 0x68, 0x00,
    0x3d, 0x00, 0x43, 0x00, 0x3a, 0x00, 0x5c, 0x00, 0x1c, 0x04, 0x43, 0x04, 0x37, 0x04, 0x4b, 0x04, 0x3a, 0x04,
    0x30, 0x04, 0x5c, 0x00, 0x0d, 0x00, 0x0a, 0x00, 0x0d, 0x00, 0x0a, 0x00};
const TBytes kUtf8File = {0xef, 0xbb, 0xbf, 0x5b, 0x4d, 0x61, 0x69, 0x6e, 0x5d, 0x0d, 0x0a, 0x4e, 0x61, 0x6d, 0x65,
                          0x3d, 0x47, 0x72, 0xc3, 0xbc, 0xc3, 0x9f, 0x65, 0x20, 0xe2, 0x82, 0xac, 0x0d, 0x0a, 0x53,
                          0x6d, 0x69, 0x6c, 0x65, 0x3d, 0xf0, 0x9f, 0x98, 0x80, 0x0d, 0x0a, 0x3b, 0x6e, 0x6f, 0x74,
                          0x65, 0x0d, 0x0a, 0x0d, 0x0a, 0x5b, 0xd0, 0x9f, 0xd1, 0x83, 0xd1, 0x82, 0xd0, 0xb8, 0x5d,
                          0x0d, 0x0a, 0x50, 0x61, 0x74, 0x68, 0x3d, 0x43, 0x3a, 0x5c, 0xd0, 0x9c, 0xd1, 0x83, 0xd0,
                          0xb7, 0xd1, 0x8b, 0xd0, 0xba, 0xd0, 0xb0, 0x5c, 0x0d, 0x0a, 0x0d, 0x0a};

void WriteFile(const std::wstring &name, const TBytes &bytes) {
    TFileStream file(name, fmCreate);
    // WriteBuffer is skipped for an empty vector, whose data() may be null, so the file is left
    // empty.
    if (!bytes.empty()) file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

TBytes ReadFile(const std::wstring &name) {
    // fmShareDenyNone lets the file be read while other handles are open; the vector is sized from
    // the file size first, so an empty file returns without a read.
    TFileStream file(name, fmOpenRead | fmShareDenyNone);
    TBytes bytes(static_cast<size_t>(file.Size()));
    if (!bytes.empty()) file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

// Expected UTF-16 LE output: the FF FE mark, then each code unit low byte first. Each wchar_t is
// taken as one unit, which holds where wchar_t is 16 bits.
TBytes Utf16Bytes(const std::wstring &text) {
    TBytes bytes = {0xFF, 0xFE};
    for (wchar_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// Copies out every byte of the save, mark included; the default encoding is UTF-16 LE.
TBytes SavedBytes(TORBIniFile &ini, TEncoding *encoding = TEncoding::Unicode()) {
    auto stream = New<TMemoryStream>();
    ini.SaveToStreamWithEncoding(stream.get(), encoding);
    auto *p = static_cast<uint8_t *>(stream->Memory());
    return TBytes(p, p + stream->Size());
}

TOwned<TORBIniFile> Parse(const std::wstring &text) {
    auto ini = TORBIniFile::CreateInMemory();
    // LoadFromText takes a pointer and a length in code units, so the text needs no terminator.
    ini->LoadFromText(text.data(), static_cast<int32_t>(text.size()));
    return ini;
}

// Every section as "[name]" followed by its lines, each line ended by "|".
std::wstring Dump(TORBIniFile &ini) {
    std::wstring result;
    for (int32_t i = 0; i < ini.GetSectionCount(); ++i) {
        const std::wstring name = ini.GetSectionName(i);
        result += L"[" + name + L"]";
        // The false argument asks for a lookup only, unlike GetSection(..., true) further down,
        // which makes the section.
        TORBIniFileSection *section = ini.GetSection(name, false);
        for (int32_t j = 0; j < section->Count(); ++j) result += section->GetString(j) + L"|";
    }
    return result;
}

// Sets DefaultCodePage for one test and puts the old value back.
class TDefaultCodePage {
public:
    // Saves the global value before overwriting it, so the destructor restores it even when a
    // failed ASSERT leaves the test early.
    explicit TDefaultCodePage(int32_t codePage) : FSaved(DefaultCodePage) { DefaultCodePage = codePage; }
    ~TDefaultCodePage() { DefaultCodePage = FSaved; }

private:
    int32_t FSaved;
};
} // namespace

// ---- Parsing ----

TEST(TORBIniFile, ParsesLinesUnchangedIntoTheirSections) {
    struct Case {
        std::wstring text;
        std::wstring sections;
    };
    // "[Main" loses its first and last characters and becomes Mai. A lone "[" gives the empty
    // name, and the later "[]" continues that same section.
    const Case cases[] = {
        // a name seen again continues its section, ignoring case
        {L"[A]\r\nx=1\r\n\r\n[a]\r\ny=2", L"[A]x=1|y=2|"},
        // lines before the first header are dropped; comments and blanks are plain lines
        {L"key=value\r\n[S]\r\n;note\r\n  a = b  \r\n", L"[S];note|  a = b  |"},
        // the name is the line without its first and last characters, whatever they are
        {L"[Main\r\na=1", L"[Mai]a=1|"},
        {L"[\r\na=1\r\n[]\r\nb=2", L"[]a=1|b=2|"},
        {L"[[x]]\r\na=1", L"[[x]]a=1|"},
        // LF, CR, U+2028 and CR LF all end lines; empty lines are skipped
        {L"[S]\na=1\rb=2\u2028c=3\r\n\r\n\n\rd=4", L"[S]a=1|b=2|c=3|d=4|"},
        // a section header without lines still makes a section
        {L"[Empty]\r\n[Full]\r\nk=v", L"[Empty][Full]k=v|"},
        {L"", L""},
    };
    for (const auto &c : cases) {
        auto ini = Parse(c.text);
        // Failure messages show the input text as UTF-8.
        EXPECT_EQ(Dump(*ini), c.sections) << WideToUtf8(c.text);
    }
}

TEST(TORBIniFile, LoadingReplacesTheWholeDocument) {
    auto ini = Parse(L"[Old]\r\na=1");
    std::wstring text = L"[New]\r\nb=2";
    // A second load drops every earlier section, Old included, instead of merging into them.
    ini->LoadFromText(text.data(), static_cast<int32_t>(text.size()));
    EXPECT_EQ(Dump(*ini), L"[New]b=2|");
    EXPECT_FALSE(ini->ExistsSection(L"Old"));
}

// ---- Reading keys ----

TEST(TORBIniFile, ReadsValuesExactlyAsStored) {
    // The section keeps blanks around '=' and holds the same key twice in different case, a
    // comment, a value containing '=', and a line whose key is empty.
    auto ini = Parse(L"[S]\r\nx = 1\r\nEmpty=\r\nDup=first\r\nDUP=second\r\n;note\r\nk=a=b\r\nCase=v\r\n=blank key");
    struct Case {
        std::wstring key;
        std::wstring expected; // L"<default>" when the default comes back
    };
    const Case cases[] = {
        {L"x", L"<default>"}, // the stored key is "x " with its blank
        {L"x ", L" 1"},
        {L"Empty", L""},    // present but empty: not the default
        {L"dup", L"first"}, // the first of two lines wins
        {L"k", L"a=b"},     // the value starts after the first "="
        {L"CASE", L"v"},
        {L";note", L"<default>"}, // a line without "=" has no key of its own
        {L"missing", L"<default>"},
    };
    // Each read passes the marker default, so an empty stored value and a missing key can be told
    // apart.
    for (const auto &c : cases) EXPECT_EQ(ini->ReadString(L"S", c.key, L"<default>"), c.expected) << WideToUtf8(c.key);
    EXPECT_EQ(ini->ReadString(L"Nowhere", L"x ", L"<default>"), L"<default>");
    // The string list's own name lookup keeps its rule: there the last line wins.
    EXPECT_EQ(ini->GetSection(L"S", false)->GetValue(L"dup"), L"second");

    std::wstring value = L"stale";
    // On a miss TryReadString returns false and empties its output, overwriting "stale".
    EXPECT_FALSE(ini->TryReadString(L"S", L"missing", value));
    EXPECT_EQ(value, L"");
    // Section and key names match ignoring case; "x" is not a key, because the stored key is "x "
    // with its blank.
    EXPECT_TRUE(ini->ExistsKey(L"s", L"EMPTY"));
    EXPECT_FALSE(ini->ExistsKey(L"S", L"x"));
}

TEST(TORBIniFile, ReadIntegerAcceptsOnlyItsGrammar) {
    struct Case {
        std::wstring text;
        int32_t expected; // 777 is the default
    };
    // The cases fix the grammar: optional leading spaces (a tab is refused), an optional sign,
    // then decimal digits, or hex after $, 0x, 0X, x or X, with nothing after. Decimal values must
    // fit 32 bits, while hex up to FFFFFFFF wraps to a negative value, so -$80000000 gives
    // INT32_MIN and $100000000 is refused.
    const Case cases[] = {
        {L"12", 12},
        {L"  12", 12},
        {L"+12", 12},
        {L"-12", -12},
        {L"  -2147483648", INT32_MIN},
        {L"2147483647", INT32_MAX},
        {L"0x1F", 31},
        {L"0X1f", 31},
        {L"x10", 16},
        {L"X10", 16},
        {L"$ff", 255},
        {L"-$10", -16},
        {L"+$10", 16},
        {L"$FFFFFFFF", -1},
        {L"$0000000000FF", 255}, // leading zeros are not significant
        {L"-$80000000", INT32_MIN},
        {L"007", 7},
        {L"12 ", 777},
        {L"2147483648", 777},
        {L"-2147483649", 777},
        {L"99999999999999999999", 777},
        {L"$", 777},
        {L"0x", 777},
        {L"$100000000", 777},
        {L"$1G", 777},
        {L"", 777},
        {L"   ", 777},
        {L"-", 777},
        {L"+-1", 777},
        {L"- 1", 777},
        {L"\t1", 777},
        {L"1.5", 777},
        {L"\xFF11", 777}, // full-width digits are not decimal digits here
        {L"true", 777},
    };
    auto ini = TORBIniFile::CreateInMemory();
    for (const auto &c : cases) {
        ini->WriteString(L"S", L"n", c.text);
        EXPECT_EQ(ini->ReadInteger(L"S", L"n", 777), c.expected) << WideToUtf8(c.text);
        // The same text is read through the document and through the section itself, and both must
        // give the same result.
        EXPECT_EQ(ini->GetSection(L"S", false)->ReadInteger(L"n", 777), c.expected) << WideToUtf8(c.text);
    }
    EXPECT_EQ(ini->ReadInteger(L"S", L"missing", 5), 5);
}

TEST(TORBIniFile, ReadBoolUnderstandsOnlyIntegers) {
    struct Case {
        std::wstring text;
        bool defaultValue;
        bool expected;
    };
    // Any integer other than 0 reads as true, 2 and -1 included; "true", "yes" and the empty value
    // are not integers, so the default comes back.
    const Case cases[] = {
        {L"1", false, true},     {L"2", false, true},   {L"-1", false, true},   {L"0", true, false},
        {L"true", false, false}, {L"true", true, true}, {L"yes", false, false}, {L"", true, true},
    };
    auto ini = TORBIniFile::CreateInMemory();
    for (const auto &c : cases) {
        ini->WriteString(L"S", L"b", c.text);
        EXPECT_EQ(ini->ReadBool(L"S", L"b", c.defaultValue), c.expected) << WideToUtf8(c.text);
    }
    EXPECT_TRUE(ini->ReadBool(L"S", L"missing", true));
}

TEST(TORBIniFile, ReadRectTakesFourIntegersWithZeroForBadOnes) {
    struct Case {
        std::wstring text;
        RECT expected;
    };
    // The value splits on commas into at most four fields, and a fifth is ignored. A field that
    // does not read as a plain integer, here " 2", "x" and an empty field, becomes 0, as do
    // missing fields. A stored empty string gives all zeros, not the default.
    const Case cases[] = {
        {L"1,2,3,4", {1, 2, 3, 4}},    {L"1,2,3", {1, 2, 3, 0}}, {L"1, 2,3,4", {1, 0, 3, 4}},
        {L"-5,x,,7,9", {-5, 0, 0, 7}}, {L"", {0, 0, 0, 0}},
    };
    auto ini = TORBIniFile::CreateInMemory();
    for (const auto &c : cases) {
        ini->WriteString(L"S", L"r", c.text);
        RECT r = ini->ReadRect(L"S", L"r", RECT{9, 9, 9, 9});
        EXPECT_TRUE(EqualRect(&r, &c.expected)) << WideToUtf8(c.text);
    }
    RECT fallback = ini->ReadRect(L"S", L"missing", RECT{9, 8, 7, 6});
    RECT expectedFallback = {9, 8, 7, 6};
    EXPECT_TRUE(EqualRect(&fallback, &expectedFallback));
    // Without a default argument, a missing key gives the all-zero rectangle.
    RECT empty = ini->ReadRect(L"S", L"missing");
    EXPECT_TRUE(IsRectEmpty(&empty) && empty.left == 0 && empty.top == 0);

    ini->WriteRect(L"S", L"w", RECT{-1, 20, 300, 4000});
    // WriteRect joins four decimal integers with commas and no blanks.
    EXPECT_EQ(ini->ReadString(L"S", L"w", L""), L"-1,20,300,4000");
}

// ---- Binary values ----

TEST(TORBIniFile, StreamsAreStoredAsLowerCaseHexOfTheWholeStream) {
    auto ini = TORBIniFile::CreateInMemory();
    auto source = New<TMemoryStream>();
    const uint8_t bytes[] = {0x00, 0xAB, 0x7F, 0xFF};
    source->WriteBuffer(bytes, sizeof bytes);
    source->SetPosition(3); // the position does not matter
    ini->WriteStream(L"S", L"bin", source.get());
    // The whole stream is stored from its start, whatever its position, as two lower-case hex
    // digits per byte.
    EXPECT_EQ(ini->ReadString(L"S", L"bin", L""), L"00ab7fff");

    auto target = New<TMemoryStream>();
    // ReadStream leaves the target rewound to position 0, holding exactly the decoded bytes.
    ASSERT_TRUE(ini->ReadStream(L"S", L"bin", target.get()));
    EXPECT_EQ(target->Position(), 0);
    ASSERT_EQ(target->Size(), 4);
    EXPECT_EQ(memcmp(target->Memory(), bytes, 4), 0);

    int calls = 0;
    // The callback form hands over a stream at position 0 with the decoded bytes and runs exactly
    // once.
    EXPECT_TRUE(ini->ReadStream(L"S", L"bin", [&](TStream *s) {
        ++calls;
        EXPECT_EQ(s->Position(), 0);
        EXPECT_EQ(s->Size(), 4);
    }));
    EXPECT_EQ(calls, 1);

    auto empty = New<TMemoryStream>();
    ini->WriteStream(L"S", L"bin", empty.get());
    // Writing an empty stream removes the key instead of storing an empty value.
    EXPECT_FALSE(ini->ExistsKey(L"S", L"bin"));
}

TEST(TORBIniFile, BadHexLeavesTheTargetStreamAlone) {
    // An odd length, an empty value, non-hex characters, and a valid digit followed by an invalid
    // one all fail to decode.
    const std::wstring values[] = {L"abc", L"", L"zz", L"0g"};
    auto ini = TORBIniFile::CreateInMemory();
    for (const auto &value : values) {
        ini->WriteString(L"S", L"bin", value);
        auto target = New<TMemoryStream>();
        target->WriteBuffer("xyz", 3);
        target->SetPosition(1);
        // On failure the target keeps its size and position, and the callback form never runs.
        EXPECT_FALSE(ini->ReadStream(L"S", L"bin", target.get())) << WideToUtf8(value);
        EXPECT_EQ(target->Size(), 3);
        EXPECT_EQ(target->Position(), 1);
        EXPECT_FALSE(ini->ReadStream(L"S", L"bin", [](TStream *) { ADD_FAILURE() << "called"; }));
    }
    auto target = New<TMemoryStream>();
    EXPECT_FALSE(ini->ReadStream(L"S", L"missing", target.get()));
}

// ---- Writing keys ----

TEST(TORBIniFile, WritesReplaceTheFirstLineOfAKeyOrAppend) {
    auto ini = Parse(L"[S]\r\nName=old\r\n;note\r\nname=second");
    ini->WriteString(L"S", L"NAME", L"new");
    ini->WriteString(L"S", L"Added", L"x");
    ini->WriteString(L"T", L"k", L"v");
    // WriteString finds the key ignoring case, rewrites only the first matching line with the
    // writer's spelling of the key, and leaves the later name=second alone. A new key goes to the
    // end of its section, and a new section to the end of the document.
    EXPECT_EQ(Dump(*ini), L"[S]NAME=new|;note|name=second|Added=x|[T]k=v|");

    ini->WriteInteger(L"T", L"i", -42);
    ini->WriteBool(L"T", L"b", true);
    // WriteInteger writes decimal, WriteBool writes 1 for true, and ReadSectionText ends every
    // line with CR LF.
    EXPECT_EQ(ini->ReadSectionText(L"T"), L"k=v\r\ni=-42\r\nb=1\r\n");
}

TEST(TORBIniFile, DefaultWritesRemoveTheKey) {
    auto ini = Parse(L"[S]\r\ni=5\r\nb=1\r\nkeep=1");
    // A value equal to its default deletes the key; a different value writes it again, at the end,
    // because the line was gone.
    ini->WriteIntegerDef(L"S", L"i", 3, 3);
    ini->WriteBoolDef(L"S", L"b", false, false);
    EXPECT_EQ(Dump(*ini), L"[S]keep=1|");
    ini->WriteIntegerDef(L"S", L"i", 4, 3);
    ini->WriteBoolDef(L"S", L"b", true, false);
    EXPECT_EQ(Dump(*ini), L"[S]keep=1|i=4|b=1|");
}

TEST(TORBIniFile, DeletesKeysAndSections) {
    auto ini = Parse(L"[S]\r\na=1\r\na=2\r\n[T]\r\nb=1");
    // DeleteKey matches ignoring case and removes only the first line for the key, so a=2 remains;
    // an unknown key or section gives false.
    EXPECT_TRUE(ini->DeleteKey(L"s", L"A"));
    EXPECT_EQ(ini->ReadString(L"S", L"a", L""), L"2");
    EXPECT_FALSE(ini->DeleteKey(L"S", L"missing"));
    EXPECT_FALSE(ini->DeleteKey(L"Missing", L"a"));

    EXPECT_EQ(ini->ReadString(L"T", L"b", L""), L"1"); // T is now the cached section
    // Deleting the section the last read used must not leave a stale lookup: the read after it
    // falls back to the default.
    EXPECT_TRUE(ini->DeleteSection(L"t"));
    EXPECT_FALSE(ini->ExistsSection(L"T"));
    EXPECT_EQ(ini->ReadString(L"T", L"b", L"gone"), L"gone");
    EXPECT_FALSE(ini->DeleteSection(L"T"));
    EXPECT_EQ(Dump(*ini), L"[S]a=2|");
}

TEST(TORBIniFile, SectionTextAndKeys) {
    auto ini = Parse(L"[S]\r\nb=1\r\n;note\r\n=x\r\nA=2");
    auto keys = New<TORBStringList>();
    keys->Add(L"existing");
    // ReadKeys appends without clearing and adds only lines with a non-empty name, skipping the
    // comment and =x; a missing section adds nothing.
    ini->ReadKeys(L"S", keys.get());
    EXPECT_EQ(keys->GetText(), L"existing\r\nb\r\nA\r\n");
    ini->ReadKeys(L"Missing", keys.get());
    EXPECT_EQ(keys->Count(), 3);

    // Every line comes back as stored, comments and empty-key lines included, each ended by CR LF;
    // a missing section gives empty text.
    EXPECT_EQ(ini->ReadSectionText(L"S"), L"b=1\r\n;note\r\n=x\r\nA=2\r\n");
    EXPECT_EQ(ini->ReadSectionText(L"Missing"), L"");

    // WriteSectionText replaces the section's lines and, unlike parsing, keeps the empty middle
    // line. For an unknown section it makes one, which is then found ignoring case.
    ini->WriteSectionText(L"S", L"x=1\r\n\r\ny=2\r\n");
    EXPECT_EQ(Dump(*ini), L"[S]x=1||y=2|");
    ini->WriteSectionText(L"New", L"k=v");
    EXPECT_EQ(ini->ReadString(L"new", L"K", L""), L"v");
}

// The key index is a cache: lines changed behind the document's back, renamed sections and
// keys written in another case must still be found.
TEST(TORBIniFileSection, LookupsFollowChangesMadeThroughTheList) {
    auto ini = Parse(L"[S]\r\nold=1\r\nother=2");
    TORBIniFileSection *section = ini->GetSection(L"S", false);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->ReadString(L"old", L""), L"1"); // hashes now cached
    // The rename goes through the list itself, so the next lookup must see the new key and no
    // longer find the old one.
    section->SetString(0, L"renamed=3");
    EXPECT_EQ(section->ReadString(L"old", L"none"), L"none");
    EXPECT_EQ(section->ReadString(L"RENAMED", L""), L"3");
    section->Insert(0, L"first=0");
    // Inserting and sorting reorder the lines, and lookups must still find each key.
    section->Sort();
    EXPECT_EQ(section->ReadString(L"other", L""), L"2");
    EXPECT_EQ(section->ReadString(L"first", L""), L"0");

    // After SetName the document finds the section only under its new name, matched ignoring case.
    section->SetName(L"Moved");
    EXPECT_EQ(ini->ReadString(L"S", L"other", L"none"), L"none");
    EXPECT_EQ(ini->ReadString(L"moved", L"other", L""), L"2");
}

// ---- Saving ----

TEST(TORBIniFile, SavesSectionsWithLinesAndSkipsEmptyOnes) {
    auto ini = TORBIniFile::CreateInMemory();
    // Creates a section with no lines, which the save leaves out. Each saved section is its
    // header, its lines and a blank line, all ended by CR LF.
    ini->GetSection(L"Empty", true);
    ini->WriteString(L"S", L"a", L"1");
    EXPECT_EQ(SavedBytes(*ini), Utf16Bytes(L"[S]\r\na=1\r\n\r\n"));

    ini->WriteString(L"T", L"b", L"2");
    auto stream = New<TMemoryStream>();
    // SaveToStream with no encoding gives the same UTF-16 LE bytes as an explicit Unicode save.
    ini->SaveToStream(stream.get());
    auto *p = static_cast<uint8_t *>(stream->Memory());
    EXPECT_EQ(TBytes(p, p + stream->Size()), Utf16Bytes(L"[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n\r\n"));

    // The empty section does not come back.
    stream->SetPosition(0);
    auto loaded = TORBIniFile::CreateInMemory();
    loaded->LoadFromStream(stream.get());
    EXPECT_FALSE(loaded->ExistsSection(L"Empty"));
    EXPECT_EQ(Dump(*loaded), L"[S]a=1|[T]b=2|");
}

TEST(TORBIniFile, EmptyDocumentSavesOnlyThePreamble) {
    auto ini = TORBIniFile::CreateInMemory();
    // Even with no sections the save writes the encoding's mark.
    EXPECT_EQ(SavedBytes(*ini), (TBytes{0xFF, 0xFE}));
    EXPECT_EQ(SavedBytes(*ini, TEncoding::UTF8()), (TBytes{0xEF, 0xBB, 0xBF}));
    EXPECT_TRUE(ini->IsEmpty());
}

TEST(TORBIniFile, FilesInTheSavedFormRoundTripByteForByte) {
    // The unmarked file is read with the default code page, set to 1251 here; the others carry
    // their own marks.
    TDefaultCodePage codePage(1251);
    struct Case {
        const char *what;
        const TBytes *bytes;
        std::wstring section;
        std::wstring key;
        std::wstring value;
    };
    const Case cases[] = {
        {"cp1251", &kCp1251File, L"Main", L"Name", L"Привет, мир"},
        {"utf-16", &kUtf16File, L"Main", L"Smile", L"😀"},
        {"utf-8", &kUtf8File, L"Main", L"Name", L"Grüße €"},
    };
    TTempFolder folder;
    for (const auto &c : cases) {
        const std::wstring name = folder.File(L"saved.ini");
        WriteFile(name, *c.bytes);
        // With false, auto-save is off, so only UpdateFile writes the file.
        auto ini = New<TORBIniFile>(name, false);
        EXPECT_EQ(ini->ReadString(c.section, c.key, L""), c.value) << c.what;
        // Section names match ignoring case in Cyrillic as well: the lower-case name finds the
        // section stored with a capital first letter.
        EXPECT_EQ(ini->ReadString(L"пути", L"Path", L""), L"C:\\Музыка\\") << c.what;
        EXPECT_FALSE(ini->Modified()) << c.what;

        // Rewriting a value as it was forces a save that must give the same bytes.
        ini->WriteString(c.section, c.key, c.value);
        // Writing back an identical value still sets Modified; a successful UpdateFile clears it.
        EXPECT_TRUE(ini->Modified()) << c.what;
        EXPECT_TRUE(ini->UpdateFile()) << c.what;
        EXPECT_FALSE(ini->Modified()) << c.what;
        // The saved bytes must equal the input exactly: the same encoding, the same mark or lack
        // of one, the same line ends and the trailing blank line.
        EXPECT_EQ(ReadFile(name), *c.bytes) << c.what;
    }
}

TEST(TORBIniFile, KeepsTheEncodingFoundForUpdateFile) {
    TDefaultCodePage codePage(1251);
    TTempFolder folder;
    const std::wstring name = folder.File(L"enc.ini");

    WriteFile(name, kCp1251File);
    auto ansi = New<TORBIniFile>(name, false);
    // The constructor records the encoding it detected, code page 1251 for the unmarked file, and
    // UpdateFile saves in it without adding a mark.
    EXPECT_EQ(ansi->Encoding()->CodePage(), 1251u);
    ansi->WriteString(L"Main", L"Name", L"Мир");
    ASSERT_TRUE(ansi->UpdateFile());
    TBytes bytes = ReadFile(name);
    EXPECT_NE(bytes[0], 0xEF); // no preamble
    // "[Main]", CR LF and "Name=" take 13 single-byte characters, so bytes 13..15 hold the new
    // value in that code page.
    EXPECT_EQ(TBytes(bytes.begin() + 13, bytes.begin() + 16), (TBytes{0xcc, 0xe8, 0xf0}));

    WriteFile(name, kUtf8File);
    auto utf8 = New<TORBIniFile>(name, false);
    // 65001 is UTF-8, detected from the file's mark, and the save writes that mark again.
    EXPECT_EQ(utf8->Encoding()->CodePage(), 65001u);
    utf8->WriteString(L"Main", L"Added", L"ё");
    ASSERT_TRUE(utf8->UpdateFile());
    bytes = ReadFile(name);
    EXPECT_EQ(TBytes(bytes.begin(), bytes.begin() + 3), (TBytes{0xEF, 0xBB, 0xBF}));
    auto reread = New<TORBIniFile>(name, false);
    EXPECT_EQ(reread->ReadString(L"Main", L"Added", L""), L"ё");

    // SaveToStream is always UTF-16 LE, whatever was loaded.
    EXPECT_EQ(SavedBytes(*reread).size() % 2, 0u);
    auto stream = New<TMemoryStream>();
    reread->SaveToStream(stream.get());
    EXPECT_EQ(static_cast<uint8_t *>(stream->Memory())[0], 0xFF);
}

// ---- Files, modification and notification ----

TEST(TORBIniFile, ModifiedFollowsLoadsWritesAndSaves) {
    TTempFolder folder;
    const std::wstring name = folder.File(L"new.ini");
    // A file that does not exist is not a load failure: the document starts empty and unmodified.
    auto ini = New<TORBIniFile>(name, false); // the file does not exist yet
    EXPECT_FALSE(ini->Modified());
    EXPECT_FALSE(ini->LoadFailed());
    EXPECT_TRUE(ini->IsEmpty());
    EXPECT_EQ(ini->FileName(), name);
    // With nothing modified, UpdateFile succeeds without creating the file.
    EXPECT_TRUE(ini->UpdateFile()); // nothing to write
    EXPECT_EQ(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);

    ini->WriteInteger(L"S", L"n", 1);
    EXPECT_TRUE(ini->Modified());
    EXPECT_TRUE(ini->UpdateFile());
    // A new document saves as UTF-16 LE with a mark.
    EXPECT_EQ(ReadFile(name), Utf16Bytes(L"[S]\r\nn=1\r\n\r\n"));

    // Reloading from disk clears Modified.
    ini->LoadFromFile(name);
    EXPECT_FALSE(ini->Modified());
    EXPECT_EQ(ini->ReadInteger(L"S", L"n", 0), 1);

    auto memory = TORBIniFile::CreateInMemory();
    memory->WriteInteger(L"S", L"n", 1);
    // An in-memory document has nowhere to save, so UpdateFile returns false even when modified.
    EXPECT_FALSE(memory->UpdateFile());
}

TEST(TORBIniFile, ChangesAreAnnouncedOnceOutsideAnUpdateLock) {
    auto ini = TORBIniFile::CreateInMemory();
    int calls = 0;
    // The handler receives the document itself as sender.
    ini->OnChanged = [&](TORBIniFile *sender) {
        EXPECT_EQ(sender, ini.get());
        ++calls;
    };
    ini->WriteString(L"S", L"a", L"1");
    EXPECT_EQ(calls, 1);
    // A change made directly on a section's list also reaches the document's handler.
    ini->GetSection(L"S", false)->Add(L"b=2"); // a change made through the section
    EXPECT_EQ(calls, 2);

    ini->BeginUpdate();
    ini->WriteString(L"S", L"a", L"2");
    ini->WriteString(L"T", L"c", L"3");
    ini->DeleteKey(L"S", L"b");
    EXPECT_EQ(calls, 2);
    // Three changes made inside the lock produce a single call, at EndUpdate.
    ini->EndUpdate();
    EXPECT_EQ(calls, 3);

    std::wstring text = L"[X]\r\na=1\r\nb=2\r\nc=3";
    ini->LoadFromText(text.data(), static_cast<int32_t>(text.size()));
    // A load that fills a section with several lines is announced once.
    EXPECT_EQ(calls, 4);
}

TEST(TORBIniFile, MakesReadOnlyFilesWritableToSaveThem) {
    TTempFolder folder;
    const std::wstring name = folder.File(L"ro.ini");
    WriteFile(name, Utf16Bytes(L"[S]\r\na=1\r\n\r\n"));
    // The file is marked read-only, and UpdateFile must still write it.
    SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY);
    auto ini = New<TORBIniFile>(name, false);
    ini->WriteString(L"S", L"a", L"2");
    EXPECT_TRUE(ini->UpdateFile());
    EXPECT_EQ(ReadFile(name), Utf16Bytes(L"[S]\r\na=2\r\n\r\n"));

    auto other = TORBIniFile::CreateInMemory();
    // Saving into a folder that does not exist returns false instead of raising.
    EXPECT_FALSE(other->SaveToFile(folder.File(L"no-such-folder\\x.ini"), TEncoding::Unicode()));
}

TEST(TORBIniFile, AutoSaveWritesOnDestructionOnlyWhenChanged) {
    TTempFolder folder;
    const std::wstring name = folder.File(L"auto.ini");
    {
        // With true, destroying a modified document saves it.
        auto ini = New<TORBIniFile>(name, true);
        ini->WriteString(L"S", L"a", L"1");
    }
    EXPECT_EQ(ReadFile(name), Utf16Bytes(L"[S]\r\na=1\r\n\r\n"));

    FILETIME before{};
    {
        const TFileHandle h(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        // Sets the last-write time to a fixed value and reads it back, so a rewrite on destruction
        // would change it.
        FILETIME old = {0x12345678, 0x01D00000};
        SetFileTime(h.Get(), nullptr, nullptr, &old);
        GetFileTime(h.Get(), nullptr, nullptr, &before);
    }
    { auto unchanged = New<TORBIniFile>(name, true); }
    const TFileHandle h(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    FILETIME after{};
    GetFileTime(h.Get(), nullptr, nullptr, &after);
    // The unmodified auto-save document must not write on destruction, so the time stays equal.
    EXPECT_EQ(CompareFileTime(&before, &after), 0);
}

// A configuration file that exists but is locked by another program loads as an empty
// document; saving that document must never replace the user's file.
TEST(TORBIniFile, AFileThatCouldNotBeReadIsNeverOverwritten) {
    TTempFolder folder;
    const std::wstring name = folder.File(L"locked.ini");
    const TBytes original = Utf16Bytes(L"[User]\r\nVolume=80\r\n\r\n");
    WriteFile(name, original);
    {
        // Share mode 0 denies any other open while this handle lives, so the document cannot read
        // the file.
        TFileHandle lock(CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(lock);
        auto ini = New<TORBIniFile>(name, true);
        EXPECT_TRUE(ini->IsEmpty());
        // LoadFailed makes UpdateFile refuse even after the lock is gone and the document is
        // modified; Modified stays true after the refusal.
        EXPECT_TRUE(ini->LoadFailed());
        EXPECT_FALSE(ini->Modified());
        ini->WriteString(L"User", L"Volume", L"10");
        lock.Reset(); // from here on the file could be written
        EXPECT_FALSE(ini->UpdateFile());
        EXPECT_TRUE(ini->Modified());
        // and the auto-save on destruction refuses as well
    }
    EXPECT_EQ(ReadFile(name), original);

    // Once the file reads again, the document saves normally.
    auto ini = New<TORBIniFile>(name, false);
    // Once the file reads again, LoadFailed is false and the document saves normally.
    EXPECT_FALSE(ini->LoadFailed());
    ini->WriteString(L"User", L"Volume", L"10");
    EXPECT_TRUE(ini->UpdateFile());
    EXPECT_EQ(ReadFile(name), Utf16Bytes(L"[User]\r\nVolume=10\r\n\r\n"));
}

// ---- Whole documents ----

TEST(TORBIniFile, MergeCopiesMissingSectionsWholeAndKeysByTheOverwriteRule) {
    struct Case {
        bool overwrite;
        std::wstring expected;
    };
    // Section B is absent from the target, so it is copied whole, comment included. In section A,
    // matched ignoring case, only keys are copied and source comments are not: x already exists,
    // so without overwrite it stays x=1 and with overwrite it becomes X=src, while y is added in
    // both cases.
    const Case cases[] = {
        {false, L"[A]x=1|;mine|y=src|[B];note|k=v|"},
        {true, L"[A]X=src|;mine|y=src|[B];note|k=v|"}, // the writer's letter case
    };
    for (const auto &c : cases) {
        auto target = Parse(L"[A]\r\nx=1\r\n;mine");
        auto source = Parse(L"[a]\r\nX=src\r\n;theirs\r\ny=src\r\n[B]\r\n;note\r\nk=v");
        target->Merge(source.get(), c.overwrite);
        EXPECT_EQ(Dump(*target), c.expected) << c.overwrite;
    }
}

TEST(TORBIniFile, MergesAFileAndIgnoresAMissingOne) {
    TTempFolder folder;
    const std::wstring name = folder.File(L"merge.ini");
    WriteFile(name, Utf16Bytes(L"[A]\r\nb=2\r\n\r\n"));
    auto ini = Parse(L"[A]\r\na=1");
    // Keys from the file join the existing section; a missing file adds nothing and raises
    // nothing.
    ini->Merge(name, false);
    ini->Merge(folder.File(L"missing.ini"), true);
    EXPECT_EQ(Dump(*ini), L"[A]a=1|b=2|");
}

TEST(TORBIniFile, AssignCopiesAndEqualsComparesTheSerialisation) {
    TDefaultCodePage codePage(1251);
    auto source = TORBIniFile::CreateInMemory();
    auto stream = New<TMemoryStream>();
    stream->WriteBuffer(kCp1251File.data(), static_cast<int64_t>(kCp1251File.size()));
    stream->SetPosition(0);
    source->LoadFromStream(stream.get());

    auto copy = TORBIniFile::CreateInMemory();
    copy->SetEncoding(TEncoding::UTF8());
    // Assign copies the sections, and afterwards the copy's encoding is UTF-16 LE rather than the
    // UTF-8 it was given.
    copy->Assign(source.get());
    EXPECT_TRUE(copy->Equals(source.get()));
    EXPECT_TRUE(obIsUTF16LE(copy->Encoding()));
    EXPECT_EQ(Dump(*copy), Dump(*source));

    copy->WriteString(L"Main", L"Name", L"changed");
    EXPECT_FALSE(copy->Equals(source.get()));
    // Equals compares the serialised documents, so a changed value breaks equality, and an object
    // that is not a document, such as the stream, never equals one.
    EXPECT_FALSE(copy->Equals(stream.get()));

    // Empty sections are not serialised, so they make no difference.
    auto a = Parse(L"[S]\r\na=1");
    auto b = Parse(L"[S]\r\na=1\r\n[Empty]");
    EXPECT_TRUE(a->Equals(b.get()));

    // Assigning the document to itself changes nothing; assigning null empties it.
    copy->Assign(copy.get());
    EXPECT_EQ(copy->ReadString(L"Main", L"Name", L""), L"changed");
    copy->Assign(nullptr);
    EXPECT_TRUE(copy->IsEmpty());
}
