// The component stream: every value kind through the writer and back, the kinds the writer
// picks, the exact bytes of a few values as the layout gives them, and malformed streams
// (truncated at every byte, unknown kinds, bad lengths, deep nesting), which must raise
// EReadError and never crash. ComponentStreamOutside runs from
// tests/platform/scripts/component_stream.sh against a stream written by an independent script.
#include "ComponentStream.h"

#include "Exceptions.h"
#include "Streams.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

// These builders set only the field their kind uses, with no range check; the writer is what
// refuses values a kind cannot carry.
TStreamValue Kind(TValueType kind) { return TStreamValue::Of(kind); }
TStreamValue Int(TValueType kind, int64_t v) {
    TStreamValue value = Kind(kind);
    value.Integer = v;
    return value;
}
TStreamValue Float(TValueType kind, double v) {
    TStreamValue value = Kind(kind);
    value.Float = v;
    return value;
}
TStreamValue Text(TValueType kind, const std::wstring &text) {
    TStreamValue value = Kind(kind);
    value.Text = text;
    return value;
}
TStreamValue List(std::vector<TStreamValue> values) {
    TStreamValue value = Kind(TValueType::vaList);
    value.List = std::move(values);
    return value;
}
// Bytes run 3, 10, 17, ... wrapping modulo 256 (i = 37 gives 262, stored as 6), so a misplaced or
// dropped byte changes the data.
TBytes Pattern(size_t size) {
    TBytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// The sample that tests/platform/scripts/component_stream.py writes and checks too: every
// value kind, a skin-like collection with and without order values, and child objects with
// each prefix flag. Any change here must be made there as well.
TStreamObject Sample() {
    using V = TValueType;
    // The four Items entries take both order states: the second and third carry orders 3 and
    // 70000, the first and the empty last one none.
    TStreamObject root;
    root.ClassName = L"TORBRootResourceCollectionImpl";
    root.Properties = {
        {L"Items", TStreamValue::Collection({
                       {false,
                        0,
                        {{L"ID", Text(V::vaString, L"Common.Colors.Text")},
                         {L"ResourceClassName", Text(V::vaString, L"TORBResourceColor")},
                         {L"Resource.Value", Text(V::vaIdent, L"xFF000000")}}},
                       {true,
                        3,
                        {{L"ID", Text(V::vaString, L"Common.Fonts.Bold")},
                         {L"ResourceClassName", Text(V::vaString, L"TORBResourceFont")},
                         {L"Resource.ID", Text(V::vaString, L"Common.Fonts.Default")},
                         {L"Resource.Style", TStreamValue::Set({L"fsBold"})}}},
                       {true,
                        70000,
                        {{L"ID", Text(V::vaString, L"Popup.Margins.Borders")},
                         {L"Resource.Left", Int(V::vaInt8, 2)},
                         {L"Resource.Data", TStreamValue::Binary(Pattern(300))},
                         {L"Resource.Scalable", Kind(V::vaFalse)}}},
                       {false, 0, {}},
                   })},
        {L"Int8", Int(V::vaInt8, -128)},
        {L"Int16", Int(V::vaInt16, 32767)},
        {L"Int32", Int(V::vaInt32, INT32_MIN)},
        {L"Int64", Int(V::vaInt64, 0x123456789ABCDEF0)},
        {L"Short", Text(V::vaString, L"Buttons.Colors.Text")},
        {L"Long", Text(V::vaLString, std::wstring(300, L'q'))},
        {L"Wide", Text(V::vaWString, L"Gr\u00FC\u00DFe \u2713 \U0001F600")},
        {L"Utf8", Text(V::vaUTF8String, L"Gr\u00FC\u00DFe \u2713 \U0001F600")},
        {L"EmptyWide", Text(V::vaWString, L"")},
        {L"Ident", Text(V::vaIdent, L"clWindowText")},
        {L"No", Kind(V::vaFalse)},
        {L"Yes", Kind(V::vaTrue)},
        {L"Nothing", Kind(V::vaNil)},
        {L"Null", Kind(V::vaNull)},
        {L"Style", TStreamValue::Set({L"fsBold", L"fsItalic"})},
        {L"NoStyle", TStreamValue::Set({})},
        {L"Data", TStreamValue::Binary(Pattern(1000))},
        {L"EmptyData", TStreamValue::Binary({})},
        {L"List", List({Int(V::vaInt8, 1), Text(V::vaString, L"two"), List({Kind(V::vaTrue), List({})}),
                        TStreamValue::Collection({})})},
        {L"Ext", Float(V::vaExtended, -1234.5625)},
        {L"ExtTiny", Float(V::vaExtended, 5e-324)},
        {L"ExtBig", Float(V::vaExtended, 1.7976931348623157e308)},
        {L"Single", Float(V::vaSingle, 0.15625)},
        {L"Double", Float(V::vaDouble, 3.141592653589793)},
        {L"Currency", Int(V::vaCurrency, 12345678)},
        {L"Date", Float(V::vaDate, 45000.25)},
    };
    // A child with ffChildPos must also write its ChildPos. header holds a child of its own, so
    // objects nest two levels below the root.
    TStreamObject next;
    next.Flags = {TFilerFlag::ffChildPos};
    next.ChildPos = 2;
    next.ClassName = L"TORBButton";
    next.Name = L"Next";
    next.Properties = {{L"Caption", Text(V::vaWString, L"Weiter >")}, {L"Tag", Int(V::vaInt16, 1000)}};
    TStreamObject title;
    title.ClassName = L"TLabel";
    title.Name = L"Title";
    title.Properties = {{L"Caption", Text(V::vaUTF8String, L"\u00DCber")}};
    TStreamObject header;
    header.Flags = {TFilerFlag::ffInherited, TFilerFlag::ffInline};
    header.ClassName = L"TFrame";
    header.Name = L"Header";
    header.Children = {title};
    root.Children = {next, header};
    return root;
}

// Serializes into a fresh memory stream and returns everything written.
TBytes Write(const TStreamObject &object) {
    auto stream = New<TMemoryStream>();
    WriteComponentStream(stream.get(), object);
    return MemoryContent(*stream);
}

// Reads from position 0 of a stream holding exactly these bytes.
TStreamObject Read(const TBytes &bytes) {
    auto stream = MemoryStreamOf(bytes);
    return ReadComponentStream(stream.get());
}

// ---- Round trips ----

TEST(ComponentStream, EveryValueKindSurvivesARoundTrip) {
    const TStreamObject sample = Sample();
    const TBytes bytes = Write(sample);
    // Every stream opens with the four signature bytes "TPF0".
    ASSERT_EQ(TBytes(bytes.begin(), bytes.begin() + 4), (TBytes{'T', 'P', 'F', '0'}));
    const TStreamObject back = Read(bytes);
    EXPECT_EQ(back, sample);
    // Writing the read-back object gives the same bytes, so the reader keeps each value's kind and
    // the writer's output depends only on the object.
    EXPECT_EQ(Write(back), bytes);
    // Spot checks through the typed readers, as a skin loader reads them.
    const auto &items = back.Find(L"items")->Value.Items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].Properties[0].Value.AsString(), L"Common.Colors.Text");
    EXPECT_EQ(items[2].Order, 70000);
    EXPECT_EQ(back.Find(L"Wide")->Value.AsString(), L"Gr\u00FC\u00DFe \u2713 \U0001F600");
    EXPECT_EQ(back.Find(L"Int32")->Value.AsInteger(), INT32_MIN);
    EXPECT_EQ(back.Find(L"Int64")->Value.AsInt64(), 0x123456789ABCDEF0);
    EXPECT_EQ(back.Find(L"Single")->Value.AsFloat(), 0.15625);
    // A vaNil value reads as the identifier "nil".
    EXPECT_EQ(back.Find(L"Nothing")->Value.AsIdent(), L"nil");
    // An absent name gives nullptr, not an error.
    EXPECT_EQ(back.Find(L"Missing"), nullptr);
}

TEST(ComponentStream, ReadsFromTheStreamPositionAndStopsAfterTheObject) {
    const TBytes object = Write(Sample());
    // Three 0xEE bytes before the object and one after it.
    TBytes bytes(3 + object.size() + 1, 0xEE); // three bytes before the object, one after it
    std::copy(object.begin(), object.end(), bytes.begin() + 3);
    TTempFolder temp(L"component-stream");
    const std::wstring file = temp.Write(L"form.bin", bytes);
    auto stream = New<TFileStream>(file, fmOpenRead | fmShareDenyWrite);
    stream->SetPosition(3);
    EXPECT_EQ(ReadComponentStream(stream.get()), Sample());
    // The position ends right after the object, so the reader consumes none of the trailing byte.
    EXPECT_EQ(stream->Position(), static_cast<int64_t>(3 + object.size()));
}

// 80-bit values as the layout gives them: mantissa with its explicit top bit, then sign and
// exponent (bias 16383).
TEST(ComponentStream, ExtendedValuesHaveTheirLayoutBytes) {
    struct Case {
        double value;
        TBytes bytes;
    };
    // For example, 1.0 is mantissa 0x8000000000000000 (top byte 0x80) with exponent 16383 =
    // 0x3FFF, stored FF 3F. -2.5 is -1.25 × 2^1: top mantissa byte 0xA0 (binary 1.01), exponent
    // 16384 = 0x4000 plus the sign bit gives 0xC000, stored 00 C0. 2^-1074 is normal in 80 bits:
    // exponent 16383 - 1074 = 15309 = 0x3BCD.
    const Case cases[] = {
        {1.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
        {-2.5, {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}},
        {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
        {std::numeric_limits<double>::infinity(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
        {5e-324, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xCD, 0x3B}}, // the smallest subnormal double, 2^-1074
    };
    for (const Case &c : cases) {
        TStreamObject object;
        object.ClassName = L"T";
        object.Properties = {{L"F", Float(TValueType::vaExtended, c.value)}};
        const TBytes bytes = Write(object);
        // "TPF0", "\1T", "\0", "\1F", kind 5, ten bytes, two end markers.
        ASSERT_EQ(bytes.size(), 4u + 2 + 1 + 2 + 1 + 10 + 2);
        EXPECT_EQ(TBytes(bytes.begin() + 10, bytes.begin() + 20), c.bytes) << c.value;
        const double back = Read(bytes).Properties[0].Value.Float;
        // memcmp rather than ==, because 0.0 == -0.0 would hide a lost sign.
        EXPECT_EQ(std::memcmp(&back, &c.value, sizeof(double)), 0) << c.value;
    }
    TStreamObject object;
    object.ClassName = L"T";
    object.Properties = {{L"F", Float(TValueType::vaExtended, std::numeric_limits<double>::quiet_NaN())}};
    // NaN equals nothing, itself included, so only its kind is checked.
    EXPECT_TRUE(std::isnan(Read(Write(object)).Properties[0].Value.Float));
    // A value with more precision than a double reads rounded to the nearest double.
    TBytes precise = Write(object);
    // The exponent 0x3FFD is 16381, that is 2^-2 times a mantissa of 1.333…, so the value is 1/3
    // to 64 bits.
    const TBytes third = {0xAB, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xFD, 0x3F}; // 1/3 in 64 bits
    std::copy(third.begin(), third.end(), precise.begin() + 10);
    EXPECT_EQ(Read(precise).Properties[0].Value.Float, 1.0 / 3.0);
}

TEST(ComponentStream, ValueHelpersPickTheSmallestKind) {
    using V = TValueType;
    // Each boundary, one on either side: 127 still fits vaInt8, 128 needs vaInt16, -32769 needs
    // vaInt32, and INT32_MAX + 1 needs vaInt64.
    const std::pair<int64_t, V> integers[] = {
        {0, V::vaInt8},          {-128, V::vaInt8},    {127, V::vaInt8},        {128, V::vaInt16},
        {-32768, V::vaInt16},    {-32769, V::vaInt32}, {INT32_MAX, V::vaInt32}, {int64_t{INT32_MAX} + 1, V::vaInt64},
        {INT64_MIN, V::vaInt64},
    };
    for (const auto &[value, kind] : integers) {
        EXPECT_EQ(TStreamValue::Int(value).Kind, kind) << value;
        TStreamObject object;
        object.ClassName = L"T";
        object.Properties = {{L"I", TStreamValue::Int(value)}};
        // Whatever kind was picked, the value reads back unchanged.
        EXPECT_EQ(Read(Write(object)).Properties[0].Value.AsInt64(), value);
    }
    // ASCII text of up to 255 characters is vaString and longer text vaLString. Other text takes
    // whichever of UTF-8 and UTF-16 is shorter, as the byte counts show.
    const std::pair<std::wstring, V> strings[] = {
        {L"", V::vaString},
        {std::wstring(255, L'a'), V::vaString},
        {std::wstring(256, L'a'), V::vaLString},
        {L"Gr\u00FC\u00DFe", V::vaUTF8String}, // 7 bytes in UTF-8, 10 in UTF-16
        {L"\u65E5\u672C\u8A9E", V::vaWString}, // 9 bytes in UTF-8, 6 in UTF-16
    };
    for (const auto &[text, kind] : strings) EXPECT_EQ(TStreamValue::Str(text).Kind, kind) << text.size();
    EXPECT_EQ(TStreamValue::Bool(true).Kind, V::vaTrue);
    EXPECT_EQ(TStreamValue::Bool(false).AsBoolean(), false);
}

TEST(ComponentStream, TypedReadersRefuseOtherKinds) {
    using V = TValueType;
    EXPECT_THROW(Text(V::vaString, L"1").AsInteger(), EReadError);
    // AsInteger refuses vaInt64 even for a value as small as 1.
    EXPECT_THROW(Int(V::vaInt64, 1).AsInteger(), EReadError);
    EXPECT_THROW(Int(V::vaInt8, 1).AsString(), EReadError);
    EXPECT_THROW(Text(V::vaIdent, L"True").AsBoolean(), EReadError);
    EXPECT_THROW(Text(V::vaString, L"x").AsIdent(), EReadError);
    EXPECT_THROW(Kind(V::vaList).AsFloat(), EReadError);
    // AsFloat, unlike AsInteger, accepts an integer kind and converts it: -7 reads as -7.0.
    EXPECT_EQ(Int(V::vaInt16, -7).AsFloat(), -7.0);
    try {
        Kind(V::vaTrue).AsInteger();
        FAIL() << "no error";
    } catch (const EReadError &e) { EXPECT_EQ(e.Message(), L"Invalid property value"); }
}

TEST(ComponentStream, TheWriterRefusesWhatItsKindsCannotCarry) {
    using V = TValueType;
    // 128 × U+00E4 is 256 bytes because each is two bytes in UTF-8: names are limited by their
    // UTF-8 length, not their character count. Kind 22 is one the writer does not know.
    const std::vector<TStreamProperty> refused[] = {
        {{std::wstring(256, L'n'), Kind(V::vaNil)}},      // a name over 255 bytes
        {{std::wstring(128, L'\u00E4'), Kind(V::vaNil)}}, // 256 bytes in UTF-8
        {{L"P", Int(V::vaInt8, 128)}},
        {{L"P", Int(V::vaInt16, -32769)}},
        {{L"P", Int(V::vaInt32, int64_t{INT32_MAX} + 1)}},
        {{L"P", Text(V::vaString, std::wstring(256, L'a'))}},
        {{L"P", TStreamValue::Set({L"fsBold", L""})}},
        {{L"P", Kind(static_cast<V>(22))}},
    };
    for (const auto &properties : refused) {
        TStreamObject object;
        object.ClassName = L"T";
        object.Properties = properties;
        auto stream = New<TMemoryStream>();
        // The name's length is printed to tell the failing case apart.
        EXPECT_THROW(WriteComponentStream(stream.get(), object), EWriteError) << properties[0].Name.size();
    }
}

// ---- Malformed streams ----

struct TRaw {
    TRaw() : TRaw("TPF0") {}
    explicit TRaw(const char *signature) {
        // Exactly four characters are copied from the signature, whatever its length.
        for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(signature[i]));
    }
    TBytes Bytes;
    TRaw &Byte(uint8_t b) {
        Bytes.push_back(b);
        return *this;
    }
    // One length byte followed by the bytes themselves.
    TRaw &Short(const std::string &s) {
        Byte(static_cast<uint8_t>(s.size()));
        for (char c : s) Byte(static_cast<uint8_t>(c));
        return *this;
    }
    TRaw &Int32(int32_t v) {
        // Little-endian: -1 gives FF FF FF FF, and 3 gives 03 00 00 00.
        for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    // Class name "TRoot" and an empty object name, the start of an object without a flags byte.
    TRaw &Root() { return Short("TRoot").Short(""); }
    TRaw &Repeat(uint8_t b, size_t count) {
        for (size_t i = 0; i < count; ++i) Byte(b);
        return *this;
    }
};

void ExpectReadError(const TBytes &bytes, const std::wstring &fragment) {
    try {
        Read(bytes);
        // Reached only if the read succeeded; an exception of another type escapes and fails the
        // test on its own.
        ADD_FAILURE() << "no error, expected one with: " << WideToUtf8(fragment);
    } catch (const EReadError &e) {
        EXPECT_NE(e.Message().find(fragment), std::wstring::npos) << WideToUtf8(e.Message());
    }
}

TEST(ComponentStream, EveryTruncationRaisesAReadError) {
    const TBytes bytes = Write(Sample());
    // Every prefix, from the empty stream to one byte short, must fail with an offset in the
    // message and never read past its end.
    for (size_t length = 0; length < bytes.size(); ++length)
        ExpectReadError(TBytes(bytes.begin(), bytes.begin() + length), L"Error reading component stream at offset");
}

TEST(ComponentStream, MalformedStreamsRaiseAClearReadError) {
    struct Case {
        const char *what;
        TBytes bytes;
        std::wstring message;
    };
    // "kind 22" reports offset 13: signature 4 + "\5TRoot" 6 + empty name 1 + "\1P" 2. The wide
    // string's 1073741825 characters need 2147483650 bytes, which overflows a 32-bit count. The
    // "odd" one declares 3 characters (6 bytes) but supplies 5. The collection case puts a short
    // string (kind 6) where an item was expected, and the child-position case puts one where the
    // position should be.
    const Case cases[] = {
        {"signature", TRaw("TPF1").Root().Byte(0).Byte(0).Bytes, L"no \"TPF0\" signature"},
        {"kind 22", TRaw().Root().Short("P").Byte(22).Bytes, L"offset 13: unknown value kind 22"},
        {"kind 255 in a list", TRaw().Root().Short("P").Byte(1).Byte(255).Bytes, L"unknown value kind 255"},
        {"negative long string", TRaw().Root().Short("P").Byte(12).Int32(-1).Bytes, L"length -1 is out of range"},
        {"huge long string", TRaw().Root().Short("P").Byte(12).Int32(INT32_MAX).Repeat(0, 8).Bytes,
         L"length 2147483647 is out of range"},
        {"negative binary", TRaw().Root().Short("P").Byte(10).Int32(-5).Bytes, L"length -5 is out of range"},
        {"huge binary", TRaw().Root().Short("P").Byte(10).Int32(0x7FFFFF00).Bytes, L"is out of range"},
        {"wide string past the end", TRaw().Root().Short("P").Byte(18).Int32(0x40000001).Repeat(0x41, 6).Bytes,
         L"length 1073741825 is out of range"},
        {"odd wide string", TRaw().Root().Short("P").Byte(18).Int32(3).Repeat(0x41, 5).Bytes, L"out of range"},
        {"huge UTF-8 string", TRaw().Root().Short("P").Byte(20).Int32(1 << 30).Bytes, L"out of range"},
        {"short string past the end", TRaw().Root().Short("P").Byte(6).Byte(200).Repeat(0x41, 10).Bytes, L"ends early"},
        {"deep lists", TRaw().Root().Short("P").Repeat(1, 300).Repeat(0, 303).Bytes, L"nesting too deep"},
        {"collection item without its list mark", TRaw().Root().Short("P").Byte(14).Byte(6).Short("x").Bytes,
         L"a collection item was expected"},
        {"child position that is no integer", TRaw().Byte(0xF2).Byte(6).Short("x").Short("T").Short("").Bytes,
         L"an integer was expected"},
        {"unknown object flags", TRaw().Byte(0xF8).Root().Byte(0).Byte(0).Bytes, L"unknown object flags"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectReadError(c.bytes, c.message);
    }
    // Children nested far deeper than any form, with all their end markers: refused, no
    // stack overflow.
    TRaw deep;
    // 100000 nested objects, each an empty property list opening the next, closed by 100000 end
    // markers. The reader must stop at its depth limit before recursion exhausts the stack.
    for (int i = 0; i < 100000; ++i) deep.Root().Byte(0);
    deep.Repeat(0, 100000);
    ExpectReadError(deep.Bytes, L"nesting too deep");
}

// ---- The independent script's sample ----

// Run by component_stream.sh with --gtest_also_run_disabled_tests and QIRO_COMPONENT_STREAM_DIR
// naming a host folder: reads "python.bin" (written by the script from the layout) and writes
// "cpp.bin" (which the script reads back).
TEST(ComponentStreamOutside, DISABLED_ReadsTheScriptsStreamAndWritesOneForIt) {
    wchar_t buffer[MAX_PATH];
    // A result of MAX_PATH or more means the buffer was too small; 0 means the variable is not
    // set.
    const DWORD length = GetEnvironmentVariableW(L"QIRO_COMPONENT_STREAM_DIR", buffer, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH) << "QIRO_COMPONENT_STREAM_DIR is not set";
    const std::wstring folder(buffer);
    const TBytes script = test_files::ReadBytes(folder + L"\\python.bin");
    ASSERT_FALSE(script.empty());
    // The script's bytes must decode to the same object as Sample, with nothing written by this
    // code involved.
    EXPECT_EQ(Read(script), Sample());
    auto stream = New<TFileStream>(folder + L"\\cpp.bin", fmCreate);
    // This stream is written from Sample itself, not re-encoded from the script's bytes.
    WriteComponentStream(stream.get(), Sample());
}

} // namespace
