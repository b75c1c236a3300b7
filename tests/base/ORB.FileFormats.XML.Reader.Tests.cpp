/*
 * Exercises the XML text reader, its name table and its namespace manager through gtest cases.
 * Most reader tests put bytes into a TChunkedStream, which can hand them out a few at a time, and
 * build a reader over it. They then either walk the reader by hand or flatten every node into one
 * compact string with Trace, whose per-node format NodeText defines. Error cuts that string down
 * to the message of the first exception. Expected node strings and messages are compared
 * literally, so the " Line L, position P" suffixes are part of what is checked. Name table and
 * namespace manager tests use those classes directly, with no stream.
 */
#include "ORB.FileFormats.XML.Reader.h"

#include "ORB.Utils.Strings.Encodings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A stream over bytes, optionally handing them out a few at a time, as pipes do.
class TChunkedStream : public TMemoryStream {
public:
    // Writes all bytes first and then rewinds to the start, so the reader sees the whole input
    // from position 0; an empty string skips WriteBuffer and leaves an empty stream.
    TChunkedStream(const std::string &bytes, int32_t chunk) : FChunk(chunk) {
        if (!bytes.empty()) WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        SetPosition(0);
    }
    // Caps each read at FChunk bytes so the reader must refill repeatedly. With a chunk of 1, a
    // multi-byte character or a "\r\n" pair arrives split over two reads.
    int32_t Read(void *buffer, int32_t count) override {
        return TMemoryStream::Read(buffer, FChunk > 0 ? std::min(count, FChunk) : count);
    }

private:
    // Largest count handed out per Read; zero or a negative value means no cap.
    int32_t FChunk;
};

// Short codes keep the expected strings in the tables readable; "E" with a "/" appended later
// marks an empty element.
std::wstring KindOf(TORBXMLNodeType type) {
    switch (type) {
    case xntElement:
        return L"E";
    case xntEndElement:
        return L"/E";
    case xntText:
        return L"T";
    case xntCDATA:
        return L"CD";
    case xntComment:
        return L"C";
    case xntProcessingInstruction:
        return L"PI";
    case xntWhitespace:
        return L"W";
    case xntSignificantWhitespace:
        return L"SW";
    case xntXmlDeclaration:
        return L"X";
    default:
        // Any type without a code shows as "?" plus its number, so an unexpected node type still
        // produces a comparable, visible mismatch.
        return L"?" + std::to_wstring(type);
    }
}

// One node as text: kind, ":" name, "/" for an empty element, "=" raw value, and the
// attributes in brackets.
std::wstring NodeText(TORBXMLTextReader &reader) {
    // Uses CurrentNode()->Value rather than GetValue, so the text shows the stored value before
    // any trimming; ValuesAreTrimmedUnlessSpaceIsPreserved shows the difference.
    std::wstring text = KindOf(reader.NodeType()) + L":" + reader.Name();
    if (reader.IsEmptyElement()) text += L"/";
    if (!reader.CurrentNode()->Value.empty()) text += L"=" + reader.CurrentNode()->Value;
    std::wstring attributes;
    while (reader.MoveToNextAttribute())
        attributes += (attributes.empty() ? L"" : L",") + reader.Name() + L"=" + reader.CurrentNode()->Value;
    // Returns from the last attribute to the element, so the next Read in Trace continues from the
    // element and not from an attribute.
    reader.MoveToElement();
    if (!attributes.empty()) text += L"[" + attributes + L"]";
    return text;
}

// Every node the reader delivers, each followed by "|"; an error ends the text with "!"
// and the message.
std::wstring Trace(const std::string &bytes, TORBXMLReaderSettings settings = {}, int32_t chunk = 0) {
    // The chunk size goes to the stream only; a chunk of 0 hands the reader as many bytes as it
    // asks for.
    TChunkedStream stream(bytes, chunk);
    std::wstring out;
    try {
        // The constructor can already throw, for example on an unknown encoding, so the outer
        // catch records that message the same way as a read error.
        TORBXMLTextReader reader(settings, &stream);
        try {
            while (reader.Read()) out += NodeText(reader) + L"|";
        } catch (const EORBXMLException &e) {
            out += L"!" + e.Message();
            // After an error the reader must stay failed: a further Read returns false and the
            // state remains xrsError rather than resuming.
            EXPECT_FALSE(reader.Read()) << "Read after an error";
            EXPECT_EQ(reader.ReadState(), xrsError);
        }
    } catch (const EORBXMLException &e) { out += L"!" + e.Message(); }
    return out;
}

std::wstring Error(const std::string &bytes, TORBXMLReaderSettings settings = {}, int32_t chunk = 0) {
    const std::wstring trace = Trace(bytes, settings, chunk);
    // Everything before the first "!" is node text delivered before the failure; only the message
    // after it is returned.
    const size_t bang = trace.find(L'!');
    // A document that parses without error yields "(no error) " plus its trace, so an expected
    // message fails with the whole trace visible.
    return bang == std::wstring::npos ? L"(no error) " + trace : trace.substr(bang + 1);
}

std::string Utf8(const std::wstring &text) { return WideToUtf8(text); }

std::string Utf16(const std::wstring &text, bool bigEndian, bool bom) {
    std::string bytes;
    // The byte-order mark is written in the same byte order as the units that follow: FE FF for
    // big-endian, FF FE for little-endian.
    if (bom) bytes = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    for (wchar_t ch : text) {
        // Each wchar_t is split into its two low bytes, so only 16-bit units are produced; texts
        // beyond U+FFFF are written in the tables as explicit surrogate pairs.
        const char hi = static_cast<char>(ch >> 8), lo = static_cast<char>(ch & 0xFF);
        bytes += bigEndian ? hi : lo;
        bytes += bigEndian ? lo : hi;
    }
    return bytes;
}

} // namespace

TEST(TORBXMLTextReader, DeliversNodeSequences) {
    struct Case {
        std::string input;
        std::wstring nodes;
    };
    // Among other rules, the cases show these: the declaration's raw text becomes its value and
    // its pseudo-attributes become attributes. Unknown entities and a lone "&" stay as written. A
    // character reference above U+FFFF becomes a surrogate pair. Text turns CR-LF and a lone CR
    // into LF, while attribute values turn line ends and tabs into spaces. A DOCTYPE yields no
    // node. Whitespace-only text is W, or SW under xml:space='preserve'.
    const Case cases[] = {
        {"<a/>", L"E:a/|"},
        {"<a>x</a>", L"E:a|T:=x|/E:a|"},
        {"<a><b>1</b><c/></a>", L"E:a|E:b|T:=1|/E:b|E:c/|/E:a|"},
        {"<?xml version=\"1.0\"?><a b='1' c=\"2\"/>", L"X:xml=version=\"1.0\"[version=1.0]|E:a/[b=1,c=2]|"},
        {"<?xml version = '1.0'  encoding='UTF-8' standalone='yes' ?>\n<a/>",
         L"X:xml=version = '1.0'  encoding='UTF-8' standalone='yes'[version=1.0,encoding=UTF-8,standalone=yes]|"
         L"W:=\n|E:a/|"},
        {"<?xml-stylesheet href='s'?><a/>", L"PI:xml-stylesheet=href='s'|E:a/|"},
        {"<a><!-- c --><?p  v ?><![CDATA[<&]]]]></a>", L"E:a|C:= c |PI:p=v |CD:=<&]]|/E:a|"},
        {"<!--top--><a/><!--end-->", L"C:=top|E:a/|C:=end|"},
        {"<a>&lt;&gt;&amp;&apos;&quot;</a>", L"E:a|T:=<>&'\"|/E:a|"},
        {"<a>&foo; & &#65;&#x42;&#x62;</a>", L"E:a|T:=&foo; & ABb|/E:a|"},
        {"<a>&#x1F600;&#128512;</a>", L"E:a|T:=\xD83D\xDE00\xD83D\xDE00|/E:a|"},
        {"<a>1\r\n2\r3\n4</a>", L"E:a|T:=1\n2\n3\n4|/E:a|"},
        {"<a b=\"1\r\n2\r3\n4\t5\"/>", L"E:a/[b=1 2 3 4 5]|"},
        {"<a b='&#10;&#9;&lt;&foo;\"&apos;>'/>", L"E:a/[b=\n\t<&foo;\"'>]|"},
        {"<a>  <b/>\t</a>", L"E:a|W:=  |E:b/|W:=\t|/E:a|"},
        {"<a>&#32;&#x9;</a>", L"E:a|W:= \t|/E:a|"},
        {"<a xml:space='preserve'> <b> </b></a>", L"E:a[xml:space=preserve]|SW:= |E:b|SW:= |/E:b|/E:a|"},
        {"<a><![CDATA[\r\nx\r]]><!--\r\n--></a>", L"E:a|CD:=\nx\n|C:=\n|/E:a|"},
        {"<!DOCTYPE a PUBLIC \"p\" 's' [<!ENTITY x ']'> <!-- ] --> <?pi ]?>]><a/>", L"E:a/|"},
        {"<!DOCTYPE a><!DOCTYPE\na SYSTEM \"s\"\n><a/>", L"E:a/|"},
        {"<a>\xF0\x9F\x98\x80</a>", L"E:a|T:=\xD83D\xDE00|/E:a|"},
        {"<a b = \"1\" />", L"E:a/[b=1]|"},
        {"<a></a >", L"E:a|/E:a|"},
    };
    // The input is streamed to each failing case, so a mismatch shows which document produced it.
    for (const auto &c : cases) EXPECT_EQ(Trace(c.input), c.nodes) << c.input;
}

TEST(TORBXMLTextReader, SettingsChangeWhatIsDelivered) {
    struct Case {
        std::string input;
        std::function<void(TORBXMLReaderSettings &)> set;
        std::wstring nodes;
    };
    // Each case changes one setting from its default. IgnoreWhitespace still delivers SW inside a
    // preserve scope. CheckCharacters=false lets a reference to NUL through. Fragment conformance
    // accepts several roots, top-level text and empty input. With SupportNamespaces off, prefixes
    // need no declaration and even a leading colon is accepted in names.
    const Case cases[] = {
        {"<a> <!--c--><?p?> </a>", [](TORBXMLReaderSettings &s) { s.IgnoreComments = true; },
         L"E:a|W:= |PI:p|W:= |/E:a|"},
        {"<a> <!--c--><?p?> </a>", [](TORBXMLReaderSettings &s) { s.IgnoreProcessingInstructions = true; },
         L"E:a|W:= |C:=c|W:= |/E:a|"},
        {"<a> <b xml:space='preserve'> </b> </a>", [](TORBXMLReaderSettings &s) { s.IgnoreWhitespace = true; },
         L"E:a|E:b[xml:space=preserve]|SW:= |/E:b|/E:a|"},
        {"<a>&#0;</a>", [](TORBXMLReaderSettings &s) { s.CheckCharacters = false; },
         L"E:a|T:=" + std::wstring(1, L'\0') + L"|/E:a|"},
        {"<a/><b/>", [](TORBXMLReaderSettings &s) { s.ConformanceLevel = xclFragment; }, L"E:a/|E:b/|"},
        {"x<a/>y", [](TORBXMLReaderSettings &s) { s.ConformanceLevel = xclFragment; }, L"T:=x|E:a/|T:=y|"},
        {"<a/> <b/>", [](TORBXMLReaderSettings &s) { s.ConformanceLevel = xclAuto; }, L"E:a/|W:= |E:b/|"},
        {"<![CDATA[x]]>", [](TORBXMLReaderSettings &s) { s.ConformanceLevel = xclAuto; }, L"CD:=x|"},
        {"", [](TORBXMLReaderSettings &s) { s.ConformanceLevel = xclFragment; }, L""},
        {"<p:a xmlns:p='u'/>", [](TORBXMLReaderSettings &s) { s.SupportNamespaces = false; }, L"E:p:a/[xmlns:p=u]|"},
        {"<:a :b='1'/>", [](TORBXMLReaderSettings &s) { s.SupportNamespaces = false; }, L"E::a/[:b=1]|"},
    };
    for (const auto &c : cases) {
        // A fresh default settings object per case, so one case's change never carries into the
        // next.
        TORBXMLReaderSettings settings;
        c.set(settings);
        EXPECT_EQ(Trace(c.input, settings), c.nodes) << c.input;
    }
}

TEST(TORBXMLTextReader, ReportsErrorsWithLineAndPosition) {
    struct Case {
        std::string input;
        std::wstring message;
    };
    const Case cases[] = {
        {"", L"Root element is missing."},
        {" <!--c--> ", L"Root element is missing."},
        {"<a></b>",
         L"The 'a' start tag on line '1' position '2' does not match the end tag of 'b'. Line 1, position 6"},
        {"<a>\r\n  <b>\r</a>",
         L"The 'b' start tag on line '2' position '4' does not match the end tag of 'a'. Line 3, position 3"},
        {"<a></ab>",
         L"The 'a' start tag on line '1' position '2' does not match the end tag of 'ab'. Line 1, position 6"},
        {"<a/><b/>", L"There are multiple root elements. Line 1, position 6"},
        {"<a b='1' b='2'/>", L"b is a duplicate attribute name Line 1, position 10"},
        {"<a x='1' y='2' x='3' y='4'/>", L"x is a duplicate attribute name Line 1, position 16"},
        {"<!-- a -- b --><a/>",
         L"An XML comment cannot contain '--', and '-' cannot be the last character. Line 1, position 8"},
        {"<a><!-- a ---></a>",
         L"An XML comment cannot contain '--', and '-' cannot be the last character. Line 1, position 11"},
        {"<a>", L"Unexpected end of file has occurred. The following elements are not closed: a. Line 1, position 4"},
        {"<a>\n<b x='1'>t",
         L"Unexpected end of file has occurred. The following elements are not closed: b, a. Line 2, position 11"},
        {"<a><b", L"Unexpected end of file while parsing Name has occurred. Line 1, position 6"},
        {"<a ", L"Unexpected end of file has occurred. The following elements are not closed: a. Line 1, position 4"},
        {"<a></a",
         L"Unexpected end of file has occurred. The following elements are not closed: a. Line 1, position 7"},
        {"<a></", L"Unexpected end of file has occurred. The following elements are not closed: a. Line 1, position 6"},
        {"<a/", L"Unexpected end of file while parsing > has occurred. Line 1, position 4"},
        {"<a>&#0;</a>", L"'.', hexadecimal value 0x 0, is an invalid character. Line 1, position 6"},
        {"<a>&#x1;</a>", L"'\x01', hexadecimal value 0x 1, is an invalid character. Line 1, position 7"},
        {"<a>&#xD800;</a>", L"'\xD800', hexadecimal value 0xD800, is an invalid character. Line 1, position 7"},
        {"<a>&#x110000;</a>", L"'\xDC00', hexadecimal value 0xDC00, is an invalid character. Line 1, position 7"},
        {"<a>\x01</a>", L"'\x01', hexadecimal value 0x 1, is an invalid character. Line 1, position 4"},
        {"<a>]]></a>", L"']]&gt;' is not allowed in character data. Line 1, position 4"},
        {"<a>&#;</a>", L"Invalid syntax for a decimal numeric entity reference. Line 1, position 6"},
        {"<a>&#x;</a>", L"Invalid syntax for a hexadecimal numeric entity reference. Line 1, position 7"},
        {"<a>&#65</a>", L"Invalid syntax for a decimal numeric entity reference. Line 1, position 8"},
        {"<a>&#X41;</a>", L"Invalid syntax for a decimal numeric entity reference. Line 1, position 6"},
        {"<a>&#99999999999;</a>", L"Invalid value of a character entity reference. Line 1, position 15"},
        {"<a>&#x100000000;</a>", L"Invalid value of a character entity reference. Line 1, position 15"},
        {"<a b='<'/>", L"'<', hexadecimal value 0x3C, is an invalid attribute character. Line 1, position 7"},
        {"<a b='\x02'/>", L"'\x02', hexadecimal value 0x 2, is an invalid character. Line 1, position 7"},
        {"<a b='1'c='2'/>", L"'c' is an unexpected token. Expecting white space. Line 1, position 9"},
        {"<a b/>", L"'/' is an unexpected token. The expected token is '='. Line 1, position 5"},
        {"<a b=1/>", L"'1' is an unexpected token. The expected token is '\"' or '''. Line 1, position 6"},
        {"<a b='1", L"There is an unclosed literal string. Line 1, position 8"},
        {"<a b='1&amp;", L"There is an unclosed literal string. Line 1, position 13"},
        {"<a =''/>", L"Name cannot begin with the '=' character, hexadecimal value 0x3D. Line 1, position 4"},
        {"<1/>", L"Name cannot begin with the '1' character, hexadecimal value 0x31. Line 1, position 2"},
        {"<a%>", L"The '%' character, hexadecimal value 0x25, cannot be included in a name. Line 1, position 3"},
        {"<a:b:c/>", L"The ':' character, hexadecimal value 0x3A, cannot be included in a name. Line 1, position 5"},
        {"<a/ >", L"' ' is an unexpected token. The expected token is '>'. Line 1, position 4"},
        {"<a b='1'/ >", L"' ' is an unexpected token. The expected token is '>'. Line 1, position 10"},
        {"<a></a x>", L"'x' is an unexpected token. The expected token is '>'. Line 1, position 8"},
        {"</a>", L"Unexpected end tag. Line 1, position 3"},
        {"text", L"Data at the root level is invalid. Line 1, position 1"},
        {"<", L"Data at the root level is invalid. Line 1, position 1"},
        {"<a/>\n x", L"Data at the root level is invalid. Line 2, position 2"},
        {"<a/>&amp;", L"Data at the root level is invalid. Line 1, position 5"},
        {"<a/>\x01", L"'\x01', hexadecimal value 0x 1, is an invalid character. Line 1, position 5"},
        {"<![CDATA[x]]>", L"Data at the root level is invalid. Line 1, position 1"},
        {"<a/><!DOCTYPE a>", L"Unexpected DTD declaration. Line 1, position 5"},
        {"<a/><!FOO>", L"'FOO' is an unexpected token. The expected token is '<!--'. Line 1, position 7"},
        {"<!FOO><a/>", L"'FOO' is an unexpected token. The expected token is 'DOCTYPE'. Line 1, position 3"},
        {"<!-x--><a/>", L"'x--' is an unexpected token. The expected token is '-'. Line 1, position 4"},
        {" <?xml version='1.0'?><a/>",
         L"Unexpected XML declaration. The XML declaration must be the first node in the document, and no white "
         L"space characters are allowed to appear before it. Line 1, position 4"},
        {"<a><?XmL x?></a>",
         L"Unexpected XML declaration. The XML declaration must be the first node in the document, and no white "
         L"space characters are allowed to appear before it. Line 1, position 6"},
        {"<?xml version='1.0' encoding='x-unknown'?><a/>", L"UnknownEncoding: x-unknown Line 1, position 31"},
        {"<?xml encoding='utf-8'?><a/>", L"Syntax for an XML declaration is invalid. Line 1, position 7"},
        {"<?xml ?><a/>", L"Syntax for an XML declaration is invalid. Line 1, position 7"},
        {"<?xml version='1.0' standalone='yes' encoding='utf-8'?>",
         L"Syntax for an XML declaration is invalid. Line 1, position 38"},
        {"<?xml version='1&amp;'?>", L"Syntax for an XML declaration is invalid. Line 1, position 17"},
        {"<?xml version='1.0'standalone='yes'?>",
         L"'standalone' is an unexpected token. The expected token is '?>'. Line 1, position 20"},
        {"<?xml version='1.0'?x", L"'x' is an unexpected token. The expected token is ''>''. Line 1, position 21"},
        {"<?xml version='1.0'?", L"Unexpected end of file has occurred. Line 1, position 21"},
        {"<?xml version='1.0", L"There is an unclosed literal string. Line 1, position 19"},
        {"<?xml version", L"Unexpected end of file has occurred. Line 1, position 14"},
        {"<?xml version 1.0?>", L"'1.0' is an unexpected token. The expected token is '='. Line 1, position 15"},
        {"<?xml version=1.0?>",
         L"'1.0' is an unexpected token. The expected token is '\"' or '''. Line 1, position 15"},
        {"<a><!-x--></a>", L"'x--' is an unexpected token. The expected token is '-'. Line 1, position 7"},
        {"<a><![CDATX[x]]></a>", L"'CDATX' is an unexpected token. The expected token is 'CDATA['. Line 1, position 7"},
        {"<a><!FOO></a>",
         L"'FOO' is an unexpected token. The expected token is '<!--' or '<[CDATA['. Line 1, position 6"},
        {"<a><!DOCTYPE a></a>", L"Unexpected DTD declaration. Line 1, position 4"},
        {"<a><![CDATA[x", L"Unexpected end of file while parsing CDATA has occurred. Line 1, position 14"},
        {"<a><!--x-", L"Unexpected end of file while parsing Comment has occurred. Line 1, position 10"},
        {"<a><?pi x", L"Unexpected end of file while parsing PI has occurred. Line 1, position 10"},
        {"<a><?pi%?></a>",
         L"The '%' character, hexadecimal value 0x25, cannot be included in a name. Line 1, position 8"},
        {"<x:a/>", L"'x' is an undeclared namespace. Line 1, position 2"},
        {"<a x:b='1'/>", L"'x' is an undeclared namespace. Line 1, position 4"},
        {"<a xmlns:p=''/>", L"Invalid namespace declaration. Line 1, position 4"},
        {"<a xmlns:p='http://www.w3.org/2000/xmlns/'/>",
         L"Prefix 'p' cannot be mapped to namespace name reserved for 'xml' or 'xmlns'. Line 1, position 12"},
        {"<a xmlns='http://www.w3.org/XML/1998/namespace'/>",
         L"Prefix '' cannot be mapped to namespace name reserved for 'xml' or 'xmlns'. Line 1, position 10"},
        {"<a xmlns:xmlns='http://www.w3.org/2000/xmlns/'/>",
         L"Prefix 'xmlns' is reserved for use by XML. Line 1, position 16"},
        {"<a xmlns:xmlns='u'/>", L"Prefix 'xmlns' is reserved for use by XML."},
        {"<a xmlns:xml='u'/>", L"Prefix 'xml' is reserved for use by XML and can be mapped only to namespace name "
                               L"'http://www.w3.org/XML/1998/namespace'."},
        {"<a xml:space='keep'/>", L"'keep' is an invalid xml:space value. Line 1, position 4"},
        {"<p:a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>", L"q:x is a duplicate attribute name Line 1, position 38"},
        {"<!DOCTYPE>", L"'>' is an unexpected token. Expecting white space. Line 1, position 10"},
        {"<!DOCTYPE a X>", L"Expecting external ID, '[' or '&gt;'. Line 1, position 13"},
        {"<!DOCTYPE a SYSTEM 's' X>",
         L"Expecting an internal subset or the end of the DOCTYPE declaration. Line 1, position 24"},
        {"<!DOCTYPE a SYSTEM x>", L"'x' is an unexpected token. The expected token is '\", ''. Line 1, position 20"},
        {"<!DOCTYPE a SYSTEM's'>", L"''' is an unexpected token. Expecting white space. Line 1, position 19"},
        {"<!DOCTYPE a PUBLIC 'p''s'>", L"''' is an unexpected token. Expecting white space. Line 1, position 23"},
        {"<!DOCTYPE a [ ']' ", L"Unexpected end of file has occurred. Line 1, position 19"},
        {"<!DOCTYPE a [] x", L"'x' is an unexpected token. The expected token is '>'. Line 1, position 16"},
    };
    // Compares only the message after "!", so nodes delivered before the failure are not part of
    // these expectations.
    for (const auto &c : cases) EXPECT_EQ(Error(c.input), c.message) << c.input;
}

TEST(TORBXMLTextReader, DuplicateAttributesAmongManyAreFoundInTheSameOrder) {
    // With many attributes the check takes another path; it must name the same attribute.
    for (int count : {4, 40}) {
        // Builds count distinct attributes n0 to n(count-1) before the colliding tail; 4 and 40
        // put the element on either side of the attribute count the existing comment refers to.
        std::string doc = "<a";
        for (int i = 0; i < count; ++i) doc += " n" + std::to_string(i) + "='v'";
        // y repeats before n1 does, but n1's first copy comes first: the pair with the
        // earliest first attribute is named.
        doc += " y='1' x='2' y='3' n1='4'/>";
        // The tail ends with "n1='4'/>", eight bytes, so the second n1 starts at zero-based index
        // size-8, which is 1-based position size-7.
        const int position = static_cast<int>(doc.size()) - 7;
        EXPECT_EQ(Error(doc), L"n1 is a duplicate attribute name Line 1, position " + std::to_wstring(position))
            << count;
    }
}

TEST(TORBXMLTextReader, LineAndPositionOffsetsAreAddedToEveryReport) {
    TORBXMLReaderSettings settings;
    settings.LineNumberOffset = 10;
    settings.LinePositionOffset = 5;
    EXPECT_EQ(Error("<a></b>", settings),
              L"The 'a' start tag on line '11' position '7' does not match the end tag of 'b'. Line 11, position 11");
    // Only the first line is shifted sideways.
    EXPECT_EQ(Error("<a>\n</b>", settings),
              L"The 'a' start tag on line '11' position '7' does not match the end tag of 'b'. Line 12, position 3");
}

TEST(TORBXMLTextReader, NodesKnowTheirPositionAndDepth) {
    // Mixes "\n", "\r\n", a line break inside a start tag and nodes on one line, so line, position
    // and depth are checked after each kind of line end.
    TChunkedStream stream("<?xml version='1.0'?>\n<r>\r\n <a\n b='1'>t</a><!--c--></r>", 0);
    TORBXMLTextReader reader({}, &stream);
    struct Expected {
        TORBXMLNodeType type;
        int32_t line, position, depth;
    };
    // Positions point past the markup that opens a node: the declaration at 3, after "<?", and
    // elements at 2, after "<". Text and whitespace start at their first character. Depth counts
    // enclosing elements, with the root at 0 and its end tag back at 0.
    const Expected expected[] = {
        {xntXmlDeclaration, 1, 3, 0}, {xntWhitespace, 1, 22, 0}, {xntElement, 2, 2, 0},
        {xntWhitespace, 2, 4, 1},     {xntElement, 3, 3, 1},     {xntText, 4, 8, 2},
        {xntEndElement, 4, 11, 1},    {xntComment, 4, 17, 1},    {xntEndElement, 4, 23, 0},
    };
    for (const auto &e : expected) {
        ASSERT_TRUE(reader.Read());
        EXPECT_EQ(reader.NodeType(), e.type);
        EXPECT_EQ(reader.LineNumber(), e.line) << e.type;
        EXPECT_EQ(reader.LinePosition(), e.position) << e.type << " line " << e.line;
        EXPECT_EQ(reader.Depth(), e.depth) << e.type;
        if (e.type == xntElement && reader.LocalName() == L"a") {
            ASSERT_TRUE(reader.MoveToNextAttribute());
            EXPECT_EQ(reader.LineNumber(), 4);
            EXPECT_EQ(reader.LinePosition(), 2);
            EXPECT_EQ(reader.Depth(), 2);
            // The value starts at position 5 on " b='1'": b at 2, = at 3, the quote at 4.
            EXPECT_EQ(reader.CurrentNode()->ValueLinePosition, 5);
            EXPECT_EQ(reader.CurrentNode()->QuoteChar, L'\'');
        }
    }
    // At the end, Read keeps returning false, and the node type reads as none rather than the last
    // end tag.
    EXPECT_FALSE(reader.Read());
    EXPECT_EQ(reader.ReadState(), xrsEndOfFile);
    EXPECT_EQ(reader.NodeType(), xntNone);
    EXPECT_FALSE(reader.Read());
}

TEST(TORBXMLTextReader, ReadStatesFollowTheInput) {
    TChunkedStream stream("<a/>", 0);
    TORBXMLTextReader reader({}, &stream);
    // The reader is xrsInitial until the first Read, xrsInteractive while nodes come and
    // xrsEndOfFile once Read returns false.
    EXPECT_EQ(reader.ReadState(), xrsInitial);
    EXPECT_TRUE(reader.Read());
    EXPECT_EQ(reader.ReadState(), xrsInteractive);
    EXPECT_FALSE(reader.Read());
    EXPECT_EQ(reader.ReadState(), xrsEndOfFile);
}

TEST(TORBXMLTextReader, ConstructorRejectsMissingStreamAndFourByteEncodings) {
    try {
        // A null stream is refused in the constructor; the message names the missing argument,
        // "input".
        TORBXMLTextReader reader({}, nullptr);
        FAIL() << "no exception";
    } catch (const EORBXMLArgumentNullException &e) { EXPECT_EQ(e.Message(), L"input"); }
    // Four-byte patterns and a lone FE FF mark each make the constructor raise ENotImplemented
    // before any node is read.
    for (const std::string &input :
         {std::string("\0\0\0<", 4), std::string("<\0\0\0", 4), std::string("\xFF\xFE\0\0", 4),
          std::string("\0\0\xFE\xFF", 4), std::string("\xFE\xFF", 2)}) {
        TChunkedStream stream(input, 0);
        try {
            TORBXMLTextReader reader({}, &stream);
            ADD_FAILURE() << "no exception";
        } catch (const ENotImplemented &e) { EXPECT_EQ(e.Message(), L"Not implemented"); }
    }
    EXPECT_EQ(Trace(std::string("\x4C\x6F\xA7\x94", 4)), L"!UnknownEncoding: ebcdic Line 1, position 1");
}

TEST(TORBXMLTextReader, DecodesTheInputsEncoding) {
    // Mixes two-byte UTF-8 characters with a surrogate pair, so each encoding below must handle
    // both narrow and wide code points.
    const std::wstring text = L"<r a='\x0416\x00E9'>\x041F\x0440\x0438\x0432\x0435\x0442 \xD83D\xDE00</r>";
    const std::wstring expected = L"E:r[a=\x0416\x00E9]|T:=\x041F\x0440\x0438\x0432\x0435\x0442 \xD83D\xDE00|/E:r|";
    struct Case {
        const char *what;
        std::string input;
    };
    const Case cases[] = {
        {"UTF-8 without BOM", Utf8(text)},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + Utf8(text)},
        {"UTF-8 declared", "<?xml version='1.0' encoding='utf-8'?>" + Utf8(text)},
        {"UTF-16LE with BOM", Utf16(text, false, true)},
        {"UTF-16LE without BOM", Utf16(text, false, false)},
        {"UTF-16BE with BOM", Utf16(text, true, true)},
        {"UTF-16BE declaring UTF-16", Utf16(L"<?xml version='1.0' encoding='UTF-16'?>" + text, true, true)},
        {"UTF-16LE declaring UTF-16", Utf16(L"<?xml version='1.0' encoding='utf-16'?>" + text, false, true)},
    };
    for (const auto &c : cases) {
        std::wstring trace = Trace(c.input);
        // Cases that declare an encoding produce an extra X node first; removing it up to its "|"
        // lets all cases share one expected string.
        if (trace.rfind(L"X:", 0) == 0) trace.erase(0, trace.find(L'|') + 1);
        EXPECT_EQ(trace, expected) << c.what;
        // Reading one byte at a time must give exactly the same nodes as reading whole buffers, so
        // characters split over reads are joined again.
        EXPECT_EQ(Trace(c.input, {}, 1), Trace(c.input)) << c.what << " read byte by byte";
    }
}

TEST(TORBXMLTextReader, SwitchesToTheDeclaredCodePageAfterTheDeclaration) {
    // "Привет" in windows-1251, a code page whose bytes are no valid UTF-8.
    const std::string input =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r a=\"\xCF\">\xCF\xF0\xE8\xE2\xE5\xF2</r>";
    const std::wstring expected = L"X:xml=version=\"1.0\" encoding=\"windows-1251\"[version=1.0,encoding=windows-1251]|"
                                  L"E:r[a=\x041F]|T:=\x041F\x0440\x0438\x0432\x0435\x0442|/E:r|";
    EXPECT_EQ(Trace(input), expected);
    EXPECT_EQ(Trace(input, {}, 1), expected);
    // A document longer than the first decoded block switches as well.
    const std::string tail(20000, '\xE9');
    // The 20000 single-byte tail is longer than the first block the reader decodes, so the switch
    // must hold for data decoded after that block too.
    const std::wstring trace = Trace("<?xml version='1.0' encoding='windows-1251'?><r>" + tail + "</r>");
    // Each tail byte is expected to decode to the same single character, and nothing else may sit
    // between "T:=" and the end tag.
    EXPECT_EQ(trace.substr(trace.find(L"T:=")), L"T:=" + std::wstring(20000, L'\x0439') + L"|/E:r|");
}

TEST(TORBXMLTextReader, DefaultEncodingIsUsedWithoutLookingAtTheBytes) {
    TORBXMLReaderSettings settings;
    // With DefaultEncoding set, the bytes are decoded with it directly, so this byte that is not
    // valid UTF-8 still reads as one character.
    settings.DefaultEncoding = TORBEncodings::Get(1251);
    EXPECT_EQ(Trace("<r>\xCF</r>", settings), L"E:r|T:=\x041F|/E:r|");
    // Its byte-order mark, had it one, would be skipped; here UTF-8's is.
    settings.DefaultEncoding = TEncoding::UTF8();
    EXPECT_EQ(Trace("\xEF\xBB\xBF<r>\xD0\x9F</r>", settings), L"E:r|T:=\x041F|/E:r|");
}

TEST(TORBXMLTextReader, BadBytesAreReportedWhereTheyStand) {
    // The position is that of the bad byte itself: after "<r>ab" it is the sixth character.
    EXPECT_EQ(Error("<r>ab\xFF</r>"), L"Invalid character in the given encoding. Line 1, position 6");
    EXPECT_EQ(Error("<r>\nab\xE2\x82"), L"Invalid character in the given encoding. Line 2, position 3");
    // A byte-order mark alone is an empty document.
    EXPECT_EQ(Error("\xEF\xBB\xBF"), L"Root element is missing.");
}

TEST(TORBXMLTextReader, MaxCharactersInDocumentLimitsTheInput) {
    TORBXMLReaderSettings settings;
    settings.MaxCharactersInDocument = 10;
    // "<a>12345</a>" is twelve characters against a limit of ten; this message carries no line or
    // position.
    EXPECT_EQ(Error("<a>12345</a>", settings),
              L"The input document has exceeded a limit set by MaxCharactersInDocument.");
    // The limit is inclusive: a ten-character document passes.
    EXPECT_EQ(Trace("<a>123</a>", settings), L"E:a|T:=123|/E:a|"); // exactly ten
    settings.MaxCharactersInDocument = 40000;
    // 50007 characters go past one read buffer, so the count must add up across refills.
    EXPECT_EQ(Error("<a>" + std::string(50000, 'x') + "</a>", settings),
              L"The input document has exceeded a limit set by MaxCharactersInDocument.");
}

TEST(TORBXMLTextReader, LongTokensCrossBufferRefillsIntact) {
    // 30000 characters with a two-byte UTF-8 character every third place and a newline on some
    // others, so tokens of every kind cross many buffer refills.
    const std::wstring longText = [] {
        std::wstring s;
        for (int i = 0; i < 30000; ++i)
            s += static_cast<wchar_t>(i % 3 == 0 ? 0x0416 : (i % 7 == 0 ? L'\n' : L'a' + i % 26));
        return s;
    }();
    const std::wstring longName(12000, L'n');
    // A 12000-character name and a long attribute value, comment, CDATA section, text and PI body,
    // all in one document.
    const std::wstring doc = L"<" + longName + L" v='" + longText + L"'><!--" + longText + L"--><![CDATA[" + longText +
                             L"]]>" + longText + L"<?pi " + longText + L"?></" + longName + L">";
    // In the attribute value each newline is expected to become a space, as attribute
    // normalization does; the other constructs keep the newlines.
    std::wstring attrValue = longText;
    for (auto &ch : attrValue)
        if (ch == L'\n') ch = L' ';
    const std::wstring expected = L"E:" + longName + L"[v=" + attrValue + L"]|C:=" + longText + L"|CD:=" + longText +
                                  L"|T:=" + longText + L"|PI:pi=" + longText + L"|/E:" + longName + L"|";
    EXPECT_EQ(Trace(Utf8(doc)), expected);
    // Seven bytes per read splits UTF-8 sequences at many points.
    EXPECT_EQ(Trace(Utf8(doc), {}, 7), expected);
    // Three bytes per read cuts the 16-bit units of UTF-16 in half at every other read.
    EXPECT_EQ(Trace(Utf16(doc, false, true), {}, 3), expected);
}

TEST(TORBXMLTextReader, ConstructsSplitByTheBufferEndReadBackIntact) {
    // The first refill after the start ends near byte 8192: slide every construct across it.
    const std::string tricky = "a\r\nb\rc&amp;d&#65;e\xF0\x9F\x98\x80"
                               "f]]g&#x1F600;";
    const std::wstring trickyText = L"a\nb\nc&dAe\xD83D\xDE00"
                                    L"f]]g\xD83D\xDE00";
    // Fifty paddings move every part of tricky (CR-LF, lone CR, an entity, character references, a
    // four-byte UTF-8 character, "]]") across the buffer end one byte at a time.
    for (int32_t pad = 8150; pad < 8200; ++pad) {
        const std::string filler(pad, 'x');
        // The same sequence goes into text, an attribute value and a comment, each split by the
        // buffer end.
        const std::string doc = "<r>" + filler + tricky + "<e v='" + tricky + "'/><!--" + tricky + "--></r>";
        // The comment keeps "&amp;", "&#65;" and "&#x1F600;" as written, because references are
        // not expanded there; line ends are still normalized.
        const std::wstring expected = L"E:r|T:=" + std::wstring(pad, L'x') + trickyText +
                                      L"|E:e/[v=a b c&dAe\xD83D\xDE00"
                                      L"f]]g\xD83D\xDE00]|C:=" +
                                      std::wstring(L"a\nb\nc&amp;d&#65;e\xD83D\xDE00"
                                                   L"f]]g&#x1F600;") +
                                      L"|/E:r|";
        ASSERT_EQ(Trace(doc), expected) << pad;
        ASSERT_EQ(Error("<r>" + filler + "\r\n\r</x>"),
                  L"The 'r' start tag on line '1' position '2' does not match the end tag of 'x'. Line 3, position 3")
            << pad;
    }
}

TEST(TORBXMLTextReader, CountsEveryLineEndOnce) {
    std::string doc = "<r>";
    std::wstring text;
    for (int i = 0; i < 6000; ++i) {
        // Cycles through CR-LF, lone CR and LF, each ending exactly one line.
        doc += i % 3 == 0 ? "x\r\n" : (i % 3 == 1 ? "y\r" : "z\n");
        text += i % 3 == 0 ? L"x\n" : (i % 3 == 1 ? L"y\n" : L"z\n");
    }
    EXPECT_EQ(Error(doc + "</x>"),
              L"The 'r' start tag on line '1' position '2' does not match the end tag of 'x'. Line 6001, position 3");
    EXPECT_EQ(Trace(doc + "</r>"), L"E:r|T:=" + text + L"|/E:r|");
}

TEST(TORBXMLTextReader, TruncatedInputFailsCleanly) {
    const std::string doc =
        "<?xml version='1.0' encoding='utf-8'?>\r\n<!DOCTYPE r SYSTEM 'r.dtd' [<!-- ] -->]>"
        "<r xmlns:p='urn:p' p:a='1&amp;2' b=\"&#x41;\">\n <p:c>t&lt;</p:c><![CDATA[x]]><!--c--><?p v?>"
        "\xD0\x96\xF0\x9F\x98\x80</r>";
    // The full document must parse without any error, or the prefix checks below would prove
    // nothing.
    EXPECT_EQ(Error(doc).rfind(L"(no error)", 0), 0u);
    // Every proper prefix, from the empty one up, must end in a reported XML error and never in
    // silent success.
    for (size_t length = 0; length < doc.size(); ++length) {
        const std::wstring trace = Trace(doc.substr(0, length));
        EXPECT_NE(trace.find(L'!'), std::wstring::npos) << length;
    }
}

TEST(TORBXMLTextReader, DamagedInputFailsOnlyWithXMLErrors) {
    const std::string doc = "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e 'v'>]><r xmlns:p='urn:p' p:a='1&amp;2' "
                            "b=\"&#x41;\"><p:c>t&lt;</p:c><![CDATA[x]]><!--c--><?p v?>\xD0\x96\r\n</r>";
    uint32_t seed = 12345;
    // A fixed seed and linear congruential step make the 3000 damaged documents the same on every
    // run; each value keeps 15 bits.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    // sizeof minus one drops only the literal's terminator, so the explicit NUL byte is among the
    // characters inserted.
    const char alphabet[] = "<>/?!-[]&#;:='\"x \r\n\t\xFF\xC3\x80\0";
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = doc;
        for (int changes = 1 + next() % 4; changes > 0; --changes) {
            // The cast changes never touch the first four bytes, so detection never sees a
            // four-byte pattern that would throw ENotImplemented instead of an XML error.
            const size_t at = 4 + next() % (damaged.size() - 4); // keep the first bytes: no 32-bit encoding
            const char ch = alphabet[next() % (sizeof(alphabet) - 1)];
            switch (next() % 3) {
            case 0:
                damaged[at] = ch;
                break;
            case 1:
                damaged.insert(damaged.begin() + at, ch);
                break;
            default:
                // Removes one to eight bytes; erase stops at the end of the string when fewer
                // remain.
                damaged.erase(at, 1 + next() % 8);
                break;
            }
        }
        // Trace lets only EORBXMLException through; anything else fails the test.
        Trace(damaged);
    }
    // Large damaged declarations and names are read without a hang.
    EXPECT_EQ(Trace("<?xml version='" + std::string(30000, '1') + "'?><a/>").substr(0, 2), L"X:");
    // "<?xml version='" is 15 characters, and 30000 more end the input at 30015, so the unclosed
    // literal is reported at position 30016.
    EXPECT_EQ(Error("<?xml version='" + std::string(30000, '1')),
              L"There is an unclosed literal string. Line 1, position 30016");
}

TEST(TORBXMLTextReader, ValuesAreTrimmedUnlessSpaceIsPreserved) {
    // The b attribute and the text around c are outside any preserve scope, while c sets
    // xml:space='preserve' for its own attribute d and its content.
    TChunkedStream stream("<a b=' 1 '> x <c xml:space='preserve' d=' 2 '> y </c> z </a>", 0);
    TORBXMLTextReader reader({}, &stream);
    std::vector<std::wstring> values;
    while (reader.Read()) {
        // Attributes are read for every node; after the attribute loop the next Read continues
        // from the last attribute.
        if (reader.NodeType() == xntText) values.push_back(reader.GetValue());
        while (reader.MoveToNextAttribute()) values.push_back(reader.GetValue());
    }
    // GetValue trims outside the scope (" 1 " to "1", " x " to "x", " z " to "z") and keeps d and
    // the text of c whole; " z " follows the end of c, so its scope is over.
    EXPECT_EQ(values, (std::vector<std::wstring>{L"1", L"x", L"preserve", L" 2 ", L" y ", L"z"}));
}

TEST(TORBXMLTextReader, AttributeLookups) {
    // One element with a prefixed and a default namespace declaration and both unprefixed and
    // prefixed attributes named a.
    TChunkedStream stream("<e xmlns:p='urn:p' xmlns='urn:d' a='1' p:a='2' p:b='3'/>", 0);
    TORBXMLTextReader reader({}, &stream);
    ASSERT_TRUE(reader.Read());
    EXPECT_EQ(reader.NamespaceURI(), L"urn:d");
    std::wstring value;
    EXPECT_TRUE(reader.TryGetAttribute(L"a", value));
    EXPECT_EQ(value, L"1");
    EXPECT_TRUE(reader.TryGetAttribute(L"p:a", value));
    EXPECT_EQ(value, L"2");
    EXPECT_FALSE(reader.TryGetAttribute(L"b", value)); // b has a prefix
    // The four-argument form matches either by namespace with an empty prefix, or by prefix with
    // an empty namespace.
    EXPECT_TRUE(reader.TryGetAttribute(L"", L"b", L"urn:p", value));
    EXPECT_EQ(value, L"3");
    // Finds p:a by its prefix alone; the unbound prefix q in the next case finds nothing rather
    // than throwing.
    EXPECT_TRUE(reader.TryGetAttribute(L"p", L"a", L"", value));
    EXPECT_EQ(value, L"2");
    EXPECT_FALSE(reader.TryGetAttribute(L"q", L"a", L"", value));
    EXPECT_EQ(reader.GetAttribute(L"a", L"urn:p"), L"2");
    // An empty namespace matches only the unprefixed a: the default namespace does not apply to
    // attributes. An unknown namespace and a missing attribute both give an empty string.
    EXPECT_EQ(reader.GetAttribute(L"a", L""), L"1");
    EXPECT_EQ(reader.GetAttribute(L"a", L"urn:unknown"), L"");
    EXPECT_EQ(reader.GetAttribute(L"never-seen", L""), L"");
    EXPECT_EQ(reader.LookupNamespace(L"p"), L"urn:p");
    EXPECT_EQ(reader.LookupNamespace(L"q"), L"");

    std::vector<std::wstring> seen;
    // MoveToElement returns false when the reader already sits on the element and true after an
    // attribute.
    EXPECT_FALSE(reader.MoveToElement());
    while (reader.MoveToNextAttribute())
        seen.push_back(reader.Prefix() + L"|" + reader.LocalName() + L"|" + reader.NamespaceURI());
    // Attributes come in document order. The declarations are in the xmlns namespace, the default
    // one with an empty prefix and local name xmlns, and the unprefixed a stays in no namespace.
    EXPECT_EQ(seen,
              (std::vector<std::wstring>{L"xmlns|p|http://www.w3.org/2000/xmlns/",
                                         L"|xmlns|http://www.w3.org/2000/xmlns/", L"|a|", L"p|a|urn:p", L"p|b|urn:p"}));
    EXPECT_TRUE(reader.MoveToElement());
    EXPECT_EQ(reader.Name(), L"e");
    EXPECT_FALSE(reader.Read());
}

TEST(TORBXMLTextReader, NamespaceScopesEndWithTheirElements) {
    // Element b rebinds p and clears the default namespace with xmlns=''; both changes must end
    // with b.
    TChunkedStream stream("<a xmlns:p='u1' xmlns='d1'><p:b xmlns:p='u2' xmlns=''><c/></p:b><p:d/><e/></a>", 0);
    TORBXMLTextReader reader({}, &stream);
    std::vector<std::wstring> seen;
    while (reader.Read())
        if (reader.NodeType() == xntElement) seen.push_back(reader.Name() + L"=" + reader.NamespaceURI());
    // c gets no namespace from the cleared default; after </p:b>, p:d sees u1 again and e sees d1
    // again.
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"a=d1", L"p:b=u2", L"c=", L"p:d=u1", L"e=d1"}));
}

TEST(TORBXMLTextReader, SkipPassesWholeElements) {
    TChunkedStream stream("<r><a x='1'><b/>t<c>u</c></a><d/>v</r>", 0);
    TORBXMLTextReader reader({}, &stream);
    ASSERT_TRUE(reader.Read());
    ASSERT_TRUE(reader.Read());
    ASSERT_EQ(reader.Name(), L"a");
    ASSERT_TRUE(reader.MoveToNextAttribute());
    reader.Skip(); // from an attribute: back to the element, then past its end tag
    EXPECT_EQ(reader.NodeType(), xntElement);
    EXPECT_EQ(reader.Name(), L"d");
    // An empty element has no end tag to pass, so Skip reads once and lands on the text v.
    reader.Skip(); // an empty element: one read
    EXPECT_EQ(reader.NodeType(), xntText);
    // Skipping a text node also reads once, landing on the root's end tag.
    reader.Skip();
    EXPECT_EQ(reader.NodeType(), xntEndElement);
}

TEST(TORBXMLNameTable, InternsNames) {
    TORBXMLNameTable table;
    // Add returns a reference to the stored string; the same text always gives the same object, so
    // names can be compared by address.
    const std::wstring &a = table.Add(L"name");
    EXPECT_EQ(&table.Add(L"name"), &a);
    const wchar_t buffer[] = L"xxnamexx";
    // Adds the four characters at offset 2, "name", which match the existing entry without
    // building a new one.
    EXPECT_EQ(&table.Add(buffer, 2, 4), &a);
    EXPECT_EQ(table.Get(L"name"), &a);
    EXPECT_EQ(table.Get(L"other"), nullptr);
    EXPECT_EQ(table.Get(L"other"), nullptr); // Get never adds
    // Many names: each stays one string at a stable address.
    std::vector<const std::wstring *> added;
    // 5000 entries force the table to grow; the addresses taken earlier must still be the stored
    // strings afterwards.
    for (int i = 0; i < 5000; ++i) added.push_back(&table.Add(L"n" + std::to_wstring(i)));
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(table.Get(L"n" + std::to_wstring(i)), added[i]);
    EXPECT_EQ(table.Get(L"name"), &a);
}

TEST(TORBXMLNameTable, HashRotatesAndMixesLowBytes) {
    EXPECT_EQ(TORBXMLNameTable::Hash(L"", 0), 0u);
    // 0x61 rotated left by two is 0x184, and 0x184 xor 0x62 is 0x1E6.
    EXPECT_EQ(TORBXMLNameTable::Hash(L"ab", 2), 0x1E6u);    // (0x61 rotl 2) xor 0x62
    EXPECT_EQ(TORBXMLNameTable::Hash(L"\x0141", 1), 0x41u); // only the low byte counts
    // Each further character rotates what came before by two bits, round the whole word.
    std::wstring text(17, L'\0');
    text[0] = 1;
    // Fifteen further characters rotate the first one 30 bits, so 1 becomes 0x40000000.
    EXPECT_EQ(TORBXMLNameTable::Hash(text.data(), 16), 0x40000000u);
    // Sixteen rotations are 32 bits, a full turn, bringing the first character back to 1.
    EXPECT_EQ(TORBXMLNameTable::Hash(text.data(), 17), 1u);
}

TEST(TORBXMLNamespaceManager, ScopesBindAndRestorePrefixes) {
    // Each pass starts from a fresh table and manager, so the two prefix counts cannot affect each
    // other.
    for (int outer : {0, 20}) { // below and above the count where the hash map takes over
        TORBXMLNameTable table;
        TORBXMLNamespaceManager manager(&table);
        EXPECT_EQ(manager.LookupNamespace(L"xml"), L"http://www.w3.org/XML/1998/namespace");
        EXPECT_EQ(manager.LookupNamespace(L"xmlns"), L"http://www.w3.org/2000/xmlns/");
        EXPECT_EQ(manager.LookupNamespace(L""), L"");
        // The built-in bindings for xml and xmlns need no scope, and popping with none pushed
        // returns false.
        EXPECT_FALSE(manager.PopScope());
        manager.PushScope();
        for (int i = 0; i < outer; ++i) manager.AddNamespace(L"f" + std::to_wstring(i), L"urn:f");
        manager.AddNamespace(L"p", L"u1");
        manager.PushScope();
        manager.AddNamespace(L"p", L"u2");
        // A second binding of p in the same scope replaces u2; popping that scope restores u1 from
        // the outer one, not u2.
        manager.AddNamespace(L"p", L"u3"); // same scope: replaces
        manager.AddNamespace(L"q", L"v");
        EXPECT_EQ(manager.LookupNamespace(L"p"), L"u3");
        EXPECT_EQ(manager.LookupNamespace(L"q"), L"v");
        EXPECT_TRUE(manager.PopScope());
        EXPECT_EQ(manager.LookupNamespace(L"p"), L"u1") << outer;
        EXPECT_EQ(manager.LookupNamespace(L"q"), L"") << outer;
        EXPECT_TRUE(manager.PopScope());
        EXPECT_EQ(manager.LookupNamespace(L"p"), L"") << outer;
        EXPECT_FALSE(manager.PopScope());
    }
}

TEST(TORBXMLNamespaceManager, ReservedPrefixesCannotBeRebound) {
    TORBXMLNameTable table;
    TORBXMLNamespaceManager manager(&table);
    manager.PushScope();
    // Binding xml to its own namespace is accepted; any other namespace for xml throws.
    manager.AddNamespace(L"xml", L"http://www.w3.org/XML/1998/namespace"); // its own name is fine
    EXPECT_THROW(manager.AddNamespace(L"xml", L"urn:x"), EORBXMLArgumentException);
    try {
        manager.AddNamespace(L"xmlns", L"urn:x");
        FAIL() << "no exception";
    } catch (const EORBXMLArgumentException &e) {
        EXPECT_EQ(e.Message(), L"Prefix 'xmlns' is reserved for use by XML.");
        // Errors from the manager carry no position, so the line number is 0 and the message has
        // no suffix.
        EXPECT_EQ(e.LineNumber(), 0);
    }
}

TEST(TORBXMLTextReader, SharedNameTableInternsAcrossReaders) {
    TORBXMLNameTable table;
    TORBXMLReaderSettings settings;
    settings.NameTable = &table;
    TChunkedStream s1("<item/>", 0), s2("<item/>", 0);
    // Both readers intern names into the one table passed in settings, not into tables of their
    // own.
    TORBXMLTextReader r1(settings, &s1), r2(settings, &s2);
    ASSERT_TRUE(r1.Read());
    ASSERT_TRUE(r2.Read());
    // The same address proves both readers returned the one interned string for "item".
    EXPECT_EQ(&r1.LocalName(), &r2.LocalName());
    EXPECT_EQ(r1.NameTable(), &table);
}

TEST(TORBXMLTextReader, DeepNestingNeedsNoRecursion) {
    // 20000 levels of nesting; the reader is expected to keep its element stack without recursion.
    const int depth = 20000;
    std::string doc;
    for (int i = 0; i < depth; ++i) doc += "<a>";
    for (int i = 0; i < depth; ++i) doc += "</a>";
    TChunkedStream stream(doc, 0);
    TORBXMLTextReader reader({}, &stream);
    int32_t maxDepth = 0, nodes = 0;
    while (reader.Read()) {
        maxDepth = std::max(maxDepth, reader.Depth());
        ++nodes;
    }
    // The root is at depth 0, so the deepest of 20000 nested elements reports 19999.
    EXPECT_EQ(maxDepth, depth - 1);
    // The innermost "<a></a>" is a start and an end tag, not an empty element, so every level
    // yields exactly two nodes.
    EXPECT_EQ(nodes, 2 * depth);
}
