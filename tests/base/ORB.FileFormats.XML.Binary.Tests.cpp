/*
 * Tests for the two binary XML layouts that TORBXMLDocument reads: "SXML" and "BXML". "SXML" is a
 * signature, an int64 node block length, a node block of variable-length numbers, and a table of
 * names that the block refers to by index. "BXML" is an older form with fixed-width little-endian
 * counts and inline ANSI names. The helpers build exact byte sequences by hand, save and load
 * through memory streams, and write the older form from a loaded document. The tests check the
 * bytes written, round trips through both forms, the error messages and offsets for bad data,
 * partial loads on truncation, and survival under random corruption.
 */
#include "ORB.FileFormats.XML.Binary.h"

#include "Encoding.h"
#include "ORB.FileFormats.XML.Types.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace {

// Little-endian bytes built piece by piece.
struct TByteBuilder {
    // Bytes collected so far; every builder method appends to this and returns the builder so
    // calls can be chained.
    std::string Data;

    TByteBuilder &Raw(std::string_view text) {
        Data += text;
        return *this;
    }
    TByteBuilder &Bytes(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) Data += static_cast<char>(b);
        return *this;
    }
    // Appends the object bytes of the value as they lie in memory, so the result is little-endian
    // only on a little-endian host.
    template <typename T> TByteBuilder &Int(T value) {
        Data.append(reinterpret_cast<const char *>(&value), sizeof(T));
        return *this;
    }
    // Appends two bytes for each character of the text and no length, so callers write the length
    // themselves first.
    TByteBuilder &Utf16(std::wstring_view text) {
        Data.append(reinterpret_cast<const char *>(text.data()), text.size() * 2);
        return *this;
    }
};

// Copies the whole content of the stream, from Memory() for Size() bytes, whatever the current
// position is.
std::string StreamData(TMemoryStream &stream) {
    return {static_cast<const char *>(stream.Memory()), static_cast<size_t>(stream.Size())};
}

// Sets the multiple-roots option before loading because loading is what checks the number of
// roots; the option is off by default.
TOwned<TORBXMLDocument> Load(const std::string &bytes, bool multipleRoots = false) {
    TMemoryStream stream;
    SetStreamContent(stream, bytes);
    auto document = New<TORBXMLDocument>();
    document->SetAllowMultipleRoots(multipleRoots);
    document->LoadFromStream(&stream);
    return document;
}

// Saving with default settings gives the "SXML" form, as the exact bytes in the first test show.
std::string SaveBinary(TORBXMLDocument &document) {
    TMemoryStream stream;
    document.SaveToStream(&stream, TORBXMLDocumentSettings());
    return StreamData(stream);
}

// "SXML" with the given node block and string table.
std::string SXML(const std::string &block, const std::string &table) {
    // The int64 length written is exactly the size of the block, so the reader finds the string
    // table straight after the block.
    return TByteBuilder().Raw("SXML").Int<int64_t>(static_cast<int64_t>(block.size())).Raw(block).Raw(table).Data;
}

// The older binary form of a node list, for feeding the reader.
void WriteBXMLList(TByteBuilder &out, const TORBXMLNode *parent) {
    // A name is a uint16 count of ANSI bytes followed by those bytes, so characters outside the
    // code page are not kept.
    const auto name = [&](const std::wstring &text) {
        const std::vector<uint8_t> bytes = TEncoding::ANSI()->GetBytes(text);
        out.Int<uint16_t>(static_cast<uint16_t>(bytes.size()))
            .Raw({reinterpret_cast<const char *>(bytes.data()), bytes.size()});
    };
    // Each list starts with an int32 node count, and the document itself is the parent of the
    // top-level list.
    out.Int<int32_t>(parent->GetCount());
    for (int32_t i = 0; i < parent->GetCount(); ++i) {
        const TORBXMLNode *node = parent->GetSubNode(i);
        name(node->NodeName());
        const int32_t attributes = node->Attributes()->Count();
        // The flag bits are 1 for attributes, 2 for children and 4 for a value, and the parts
        // follow in that same order below: value, then attributes, then children.
        out.Bytes({static_cast<uint8_t>((attributes > 0 ? 1 : 0) | (node->GetCount() > 0 ? 2 : 0) |
                                        (node->NodeValue().empty() ? 0 : 4))});
        // A node value has an int32 length, while an attribute value below has a uint16 length;
        // both count UTF-16 units.
        if (!node->NodeValue().empty())
            out.Int<int32_t>(static_cast<int32_t>(node->NodeValue().size())).Utf16(node->NodeValue());
        if (attributes > 0) {
            out.Int<int32_t>(attributes);
            for (int32_t a = 0; a < attributes; ++a) {
                name(node->Attributes()->Items(a)->Name);
                const std::wstring &value = node->Attributes()->Items(a)->Value;
                out.Int<uint16_t>(static_cast<uint16_t>(value.size())).Utf16(value);
            }
        }
        // Children are written only when bit 2 is set, and they follow straight after the node's
        // attributes.
        if (node->GetCount() > 0) WriteBXMLList(out, node);
    }
}

std::string BXML(const TORBXMLNode &document) {
    TByteBuilder out;
    out.Raw("BXML");
    WriteBXMLList(out, &document);
    return out.Data;
}

// r(a="1", e="") { c = "hi", c }
void BuildSmall(TORBXMLDocument &document) {
    TORBXMLNode *root = document.Add(L"r");
    root->Attributes()->Add(L"a", L"1");
    root->Attributes()->Add(L"e", L"");
    root->Add(L"c")->SetNodeValue(L"hi");
    root->Add(L"c");
}

// Sample text with a declaration, a comment, nested elements, CDATA, named and numeric entities, a
// namespace prefix and mixed content, so the round trips cover each node kind.
const char *const kScript = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- install script -->
<Setup Version="5" Product="QIRO">
  <Languages Default="en">
    <Language ID="en" Name="English" File="en.lng"/>
    <Language ID="de" Name="Deutsch" File="de.lng"/>
  </Languages>
  <Files Target="{app}">
    <File Name="qiro.exe" Size="1234" Flags="0x10"/>
    <Folder Name="Skins"><File Name="default.skin"/></Folder>
  </Files>
  <Text><![CDATA[License & terms]]></Text>
  <Entities a="&lt;&gt;&amp;&quot;&apos;&#x20AC;&#233;">caf&#xE9; &amp; more</Entities>
  <x:Item xmlns:x="urn:x" x:k="v">mixed<b/>content</x:Item>
</Setup>
)";

// The message of what loading bytes raises, checked to be of exactly type E.
template <typename E> std::wstring LoadError(const std::string &bytes) {
    // Only Exception and its subclasses are caught, so a loader that throws something else fails
    // the test outright.
    try {
        Load(bytes);
    } catch (const Exception &e) {
        // Compares dynamic types, so a subclass of E counts as a mismatch.
        EXPECT_EQ(typeid(e), typeid(E)) << WideToUtf8(e.Message());
        return e.Message();
    }
    // A load that succeeds returns this text, so the caller's message comparison fails and shows
    // it.
    return L"<no exception>";
}

} // namespace

TEST(TORBBinaryXMLBuilder, WritesTheBytesOfASmallDocument) {
    TORBXMLDocument document;
    BuildSmall(document);
    // The block is 3 + 7 + 10 = 20 bytes (0x14). The attribute value "1" is length 01 followed by
    // UTF-16 31 00, and the table is a count of 4 followed by a length and bytes for each name.
    const std::string expected = TByteBuilder()
                                     .Raw("SXML")
                                     .Bytes({0x14, 0, 0, 0, 0, 0, 0, 0})
                                     // one node: name 0 (r), flags attributes + children
                                     .Bytes({0x01, 0x00, 0x03})
                                     // two attributes: a = "1", e = "" (a bare 00)
                                     .Bytes({0x02, 0x01, 0x01, 0x31, 0x00, 0x02, 0x00})
                                     // two children: c = "hi" (flags value), c (flags 00)
                                     .Bytes({0x02, 0x03, 0x04, 0x02, 0x68, 0x00, 0x69, 0x00, 0x03, 0x00})
                                     // the string table in order of first use
                                     .Bytes({0x04, 0x01, 'r', 0x01, 'a', 0x01, 'e', 0x01, 'c'})
                                     .Data;
    EXPECT_EQ(SaveBinary(document), expected);
    auto loaded = Load(expected);
    // A load of the expected bytes must give a document equal to the one built.
    EXPECT_TRUE(loaded->Equals(&document));
}

TEST(TORBBinaryXMLBuilder, WritesLengthsAsVariableLengthNumbers) {
    struct Case {
        size_t length;
        std::vector<uint8_t> encoded;
    };
    // Lengths use 7 bits per byte, low bits first, with the top bit set on every byte but the
    // last. For example, 300 becomes 0x2C|0x80 = 0xAC followed by 300>>7 = 2.
    const Case cases[] = {{1, {0x01}},         {127, {0x7F}},         {128, {0x80, 0x01}},
                          {300, {0xAC, 0x02}}, {16383, {0xFF, 0x7F}}, {16384, {0x80, 0x80, 0x01}}};
    for (const Case &c : cases) {
        TORBXMLDocument document;
        document.Add(L"v")->SetNodeValue(std::wstring(c.length, L'x'));
        const std::string bytes = SaveBinary(document);
        // After the signature, the block length, the node count, the name index and the flags.
        const std::string prefix = bytes.substr(15, c.encoded.size());
        EXPECT_EQ(std::vector<uint8_t>(prefix.begin(), prefix.end()), c.encoded) << c.length;
        // 0x04 is the value flag alone, since the node has no attributes and no children.
        EXPECT_EQ(static_cast<uint8_t>(bytes[14]), 0x04);
        EXPECT_TRUE(Load(bytes)->Equals(&document)) << c.length;
    }
}

TEST(TORBBinaryXMLParser, LeavesTheStreamAfterTheNodeBlock) {
    TORBXMLDocument document;
    BuildSmall(document);
    TMemoryStream stream;
    SetStreamContent(stream, SaveBinary(document));
    TORBXMLDocument loaded;
    loaded.LoadFromStream(&stream);
    // The reader still uses the string table, yet the position it leaves is 12 + 20 = 32, the end
    // of the node block, and not the end of the stream.
    EXPECT_EQ(stream.Position(), 12 + 0x14);
}

TEST(TORBBinaryXMLParser, RoundTripsTextThroughTheBinaryForm) {
    // These texts cover attribute order, an empty attribute, empty and whitespace-only elements, a
    // namespace, characters outside the BMP, and an escaped newline inside an attribute.
    const std::string texts[] = {
        kScript,
        "<a/>",
        "<r z=\"1\" a=\"2\" m=\"\"><e></e><e>  </e><n:x xmlns:n=\"urn:n\" n:y=\"&#xD83D;\"/></r>",
        "<r>\xF0\x9F\x98\x80\xE2\x82\xAC\xC3\xA9<c v=\"line1&#10;line2\"/>tail</r>",
    };
    for (const std::string &text : texts) {
        auto fromText = Load(text);
        auto fromBinary = Load(SaveBinary(*fromText));
        EXPECT_TRUE(fromBinary->Equals(fromText.get())) << text;
        // The older form is checked too, by writing it from the loaded text with WriteBXMLList.
        EXPECT_TRUE(Load(BXML(*fromText))->Equals(fromText.get())) << text;
    }
}

TEST(TORBBinaryXMLParser, KeepsSeveralRootsWhenAllowed) {
    TORBXMLDocument document;
    document.SetAllowMultipleRoots(true);
    document.Add(L"a")->SetNodeValue(L"1");
    document.Add(L"b");
    const std::string bytes = SaveBinary(document);
    EXPECT_TRUE(Load(bytes, true)->Equals(&document));
    TMemoryStream stream;
    SetStreamContent(stream, bytes);
    TORBXMLDocument single;
    // Without the option, loading fails with EORBXMLDocument when it reaches the second root.
    EXPECT_THROW(single.LoadFromStream(&stream), EORBXMLDocument);
    // The first root is already added when the error is raised, so it stays with its value.
    ASSERT_EQ(single.GetCount(), 1);
    EXPECT_EQ(single.GetSubNode(0)->NodeValue(), L"1");
}

TEST(TORBBinaryXMLParser, LosesNamesOutsideTheAnsiCodePage) {
    // When the ANSI code page is UTF-8, names pass through unchanged and there is nothing to
    // check.
    if (TEncoding::ANSI()->CodePage() == 65001) GTEST_SKIP() << "the ANSI code page is UTF-8";
    TORBXMLDocument document;
    document.Add(L"\x0915");
    auto loaded = Load(SaveBinary(document));
    ASSERT_EQ(loaded->GetCount(), 1);
    EXPECT_NE(loaded->GetSubNode(0)->NodeName(), L"\x0915");
}

TEST(TORBLegacyBinaryXMLParser, ReadsTheOlderForm) {
    // The root has flags 07 (value, attributes and children) and three children. d has the value
    // flag but a length of -5, and e has flags 03 with an attribute count of -1 and a child count
    // of 0.
    const std::string bytes = TByteBuilder()
                                  .Raw("BXML")
                                  .Int<int32_t>(1)
                                  .Int<uint16_t>(1)
                                  .Raw("r")
                                  .Bytes({0x07})
                                  .Int<int32_t>(2)
                                  .Utf16(L"hi")
                                  .Int<int32_t>(1)
                                  .Int<uint16_t>(1)
                                  .Raw("k")
                                  .Int<uint16_t>(1)
                                  .Utf16(L"w")
                                  .Int<int32_t>(3)
                                  .Int<uint16_t>(1)
                                  .Raw("c")
                                  .Bytes({0x00})
                                  .Int<uint16_t>(1)
                                  .Raw("d")
                                  .Bytes({0x04})
                                  .Int<int32_t>(-5)
                                  .Int<uint16_t>(1)
                                  .Raw("e")
                                  .Bytes({0x03})
                                  .Int<int32_t>(-1)
                                  .Int<int32_t>(0)
                                  .Data;
    TORBXMLDocument expected;
    TORBXMLNode *root = expected.Add(L"r");
    root->SetNodeValue(L"hi");
    root->Attributes()->Add(L"k", L"w");
    root->Add(L"c");
    root->Add(L"d");
    root->Add(L"e");
    // The expected document shows that d gets no value and e gets no attributes, so negative
    // lengths and counts read as empty.
    EXPECT_TRUE(Load(bytes)->Equals(&expected));
    // A negative top-level count gives an empty document and no error.
    EXPECT_EQ(Load(TByteBuilder().Raw("BXML").Int<int32_t>(-3).Data)->GetCount(), 0);
}

TEST(TORBBinaryXMLParser, RefusesMalformedData) {
    const std::string table = TByteBuilder().Bytes({0x01, 0x01, 'n'}).Data;
    std::string deep, deeper;
    // deep nests exactly kXMLMaxNesting nodes: each level is count 1, name index 0 and flags 02
    // (children), and the innermost level has flags 00.
    for (int32_t i = 1; i < kXMLMaxNesting; ++i) deep += std::string("\x01\x00\x02", 3);
    deep += std::string("\x01\x00\x00", 3);
    // deeper adds one more level on top of deep, so it is one past the limit that deep still
    // meets.
    deeper = std::string("\x01\x00\x02", 3) + deep;
    EXPECT_EQ(Load(SXML(deep, table))->GetSubNode(0)->NodeName(), L"n");

    struct Case {
        std::string bytes;
        std::wstring message;
    };
    // Offsets count from the start of the stream, so an SXML block starts at 12. Counts and
    // lengths are checked against the bytes left before anything is read. Worked examples: FF FF
    // FF FF 0F is 2^32-1, while 7F as the fifth byte overflows 32 bits; 80 80 04 is 4<<14 = 65536;
    // FF FF 03 is 127 + (127<<7) + (3<<14) = 65535. The case with block 01 00 02 declares
    // children, but the block ends at offset 15.
    const Case cases[] = {
        {TByteBuilder().Raw("SXML").Int<int64_t>(-1).Raw(table).Data,
         L"Invalid binary XML: the node block length -1 does not fit the stream"},
        {TByteBuilder().Raw("SXML").Int<int64_t>(1000).Bytes({0x00}).Raw(table).Data,
         L"Invalid binary XML: the node block length 1000 does not fit the stream"},
        {SXML(TByteBuilder().Bytes({0x01, 0x09, 0x00}).Data, table),
         L"Invalid binary XML: the name index 9 at offset 13 is outside the string table of 1 names"},
        {SXML(TByteBuilder().Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}).Data, table),
         L"Invalid binary XML: the node count 4294967295 at offset 12 exceeds the 0 bytes left"},
        {SXML(TByteBuilder().Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x7F}).Data, table),
         L"Invalid binary XML: the number at offset 12 does not fit 32 bits"},
        {SXML(TByteBuilder().Bytes({0x01, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x41, 0x00}).Data, table),
         L"Invalid binary XML: the value length 2147483647 at offset 15 exceeds the 2 bytes left"},
        {SXML(TByteBuilder().Bytes({0x01, 0x00, 0x01, 0x80, 0x80, 0x04}).Data, table),
         L"Invalid binary XML: the attribute count 65536 at offset 15 exceeds the 0 bytes left"},
        {SXML(TByteBuilder().Bytes({0x01, 0x00, 0x02}).Data, table),
         L"Invalid binary XML: the data at offset 15 runs past the end of the node block"},
        {SXML(TByteBuilder().Bytes({0x00}).Data, TByteBuilder().Bytes({0x01, 0xFF, 0xFF, 0x03, 'n'}).Data),
         L"Invalid binary XML: the name length 65535 at offset 14 exceeds the 1 bytes left"},
        {SXML(TByteBuilder().Bytes({0x00}).Data, TByteBuilder().Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}).Data),
         L"Invalid binary XML: the name count 4294967295 at offset 13 exceeds the 0 bytes left"},
        {SXML(deeper, table), L"Invalid binary XML: nodes nested deeper than 1000 levels"},
        {TByteBuilder().Raw("BXML").Int<int32_t>(0x7FFFFFFF).Data,
         L"Invalid binary XML: the node count 2147483647 at offset 4 exceeds the 0 bytes left"},
        {TByteBuilder().Raw("BXML").Int<int32_t>(1).Int<uint16_t>(500).Raw("abc").Data,
         L"Invalid binary XML: the name length 500 at offset 8 exceeds the 3 bytes left"},
        {TByteBuilder().Raw("BXML").Int<int32_t>(1).Int<uint16_t>(1).Raw("r").Bytes({0x04}).Int<int32_t>(1000).Data,
         L"Invalid binary XML: the value length 1000 at offset 12 exceeds the 0 bytes left"},
        {TByteBuilder().Raw("BXML").Int<int32_t>(1).Int<uint16_t>(1).Raw("r").Bytes({0x01}).Int<int32_t>(9).Data,
         L"Invalid binary XML: the attribute count 9 at offset 12 exceeds the 0 bytes left"},
    };
    // Every message must come from an exception of exactly type EORBXMLException.
    for (const Case &c : cases) EXPECT_EQ(LoadError<EORBXMLException>(c.bytes), c.message);
}

TEST(TORBBinaryXMLParser, FailsWithTheReadErrorWhereTheStreamEnds) {
    // Each of these stops inside a fixed-width field: the SXML block length, the BXML count, the
    // third node's flags byte after its name "s", and the uint16 length of the value of attribute
    // "k". Each gives EReadError and not a format message.
    const std::string truncated[] = {
        TByteBuilder().Raw("SXML").Bytes({0x01, 0x00}).Data,
        TByteBuilder().Raw("BXML").Bytes({0x01, 0x00}).Data,
        TByteBuilder()
            .Raw("BXML")
            .Int<int32_t>(1)
            .Int<uint16_t>(1)
            .Raw("r")
            .Bytes({0x02})
            .Int<int32_t>(1)
            .Int<uint16_t>(1)
            .Raw("s")
            .Data,
        TByteBuilder()
            .Raw("BXML")
            .Int<int32_t>(1)
            .Int<uint16_t>(1)
            .Raw("r")
            .Bytes({0x01})
            .Int<int32_t>(1)
            .Int<uint16_t>(1)
            .Raw("k")
            .Bytes({0x01})
            .Data,
    };
    for (const std::string &bytes : truncated) EXPECT_EQ(LoadError<EReadError>(bytes), L"Stream read error");
    // The nodes read before the error stay.
    TMemoryStream stream;
    // The third stream stops after the name of child s, before its flags byte.
    SetStreamContent(stream, truncated[2]);
    TORBXMLDocument document;
    EXPECT_THROW(document.LoadFromStream(&stream), EReadError);
    ASSERT_EQ(document.GetCount(), 1);
    EXPECT_EQ(document.GetSubNode(0)->NodeName(), L"r");
    // The child s is added to r before its flags are read, so it survives the error.
    ASSERT_EQ(document.GetSubNode(0)->GetCount(), 1);
    EXPECT_EQ(document.GetSubNode(0)->GetSubNode(0)->NodeName(), L"s");
}

// Corrupted copies of real documents must fail with the loader's errors only: never a
// crash, a hang, a huge allocation or a foreign exception.
TEST(TORBXMLDocument, SurvivesCorruptedInput) {
    // A fixed seed, printed with the run count, lets any failing run be repeated exactly.
    constexpr uint32_t kSeed = 0x5EED1150;
    constexpr int kRuns = 3000;
    std::printf("corruption seed: 0x%08X, %d runs\n", static_cast<unsigned>(kSeed), kRuns);
    auto script = Load(kScript);
    const std::string sources[] = {kScript, SaveBinary(*script), BXML(*script)};
    std::mt19937 random(kSeed);
    // Returns 0 when n is 0, which avoids building a distribution with n - 1 wrapping around.
    const auto below = [&](size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    const uint8_t special[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, '<', '>', '&', '"'};
    int loaded = 0, refused = 0;
    for (int run = 0; run < kRuns; ++run) {
        // The runs cycle through text, "SXML" and "BXML" sources in turn.
        std::string bytes = sources[run % 3];
        const size_t changes = 1 + below(4);
        // Makes one to four changes, and stops early if truncation or erasure has emptied the
        // bytes.
        for (size_t change = 0; change < changes && !bytes.empty(); ++change) {
            const size_t at = below(bytes.size());
            switch (below(6)) {
            case 0:
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
                break;
            case 1:
                bytes[at] = static_cast<char>(special[below(sizeof(special))]);
                break;
            case 2:
                bytes[at] = static_cast<char>(below(256));
                break;
            case 3:
                bytes.resize(at);
                break;
            case 4:
                bytes.erase(at, 1 + below(16));
                break;
            default:
                // Inserts a copy of up to 16 bytes taken from elsewhere in the same data.
                bytes.insert(at, bytes.substr(below(bytes.size()), 1 + below(16)));
                break;
            }
        }
        try {
            // Even runs allow several roots, so both settings of the root check are covered.
            Load(bytes, run % 2 == 0);
            ++loaded;
        } catch (const EORBXMLException &) { ++refused; } catch (const EReadError &) {
            ++refused;
        } catch (const EORBXMLDocument &) { ++refused; } catch (const Exception &e) {
            ADD_FAILURE() << "run " << run << ": " << typeid(e).name() << ": " << WideToUtf8(e.Message());
        }
    }
    std::printf("loaded %d, refused %d\n", loaded, refused);
    // Both branches must be used: more than half of the runs refused, and at least one loaded.
    EXPECT_GT(refused, kRuns / 2);
    EXPECT_GT(loaded, 0);
}
