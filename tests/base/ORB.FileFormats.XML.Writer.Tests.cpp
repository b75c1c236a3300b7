/*
 * Tests the XML writers built by TORBXMLWriter::Create. The raw writer buffers output and turns
 * each call into escaped, optionally indented UTF-8 text. The well-formed writer wraps a raw
 * writer and also checks names, prefixes, duplicate attributes and end tags. Small helpers build
 * settings, run a lambda of writer calls against a memory stream and decode what reached it, so
 * most tests are tables of call sequences with their exact expected text or exception message.
 * Other tests follow the write state through a document, show that an error is final, that output
 * waits in a buffer until flushed or closed, and that texts longer than the buffer split
 * correctly, and they write sample documents to files and read them back with TORBXMLDocument.
 */
#include "ORB.FileFormats.XML.Writer.h"

#include "Encoding.h"
#include "ORB.FileFormats.XML.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>
#include <windows.h>

namespace {

using TActions = std::function<void(TORBXMLWriter &)>;
using TConfigure = std::function<void(TORBXMLWriterSettings &)>;

// Declaration the writers emit by default; in the expected texts it is followed by the new-line
// characters, CR LF unless NewLineChars is set, before the root.
const std::wstring kDecl = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Starts from default settings but clears WellFormed, so Create returns the bare raw writer (see
// CreateWrapsTheRawWriterWhenAskedTo); the optional callback then adjusts the rest, and a null
// callback keeps every other default.
TORBXMLWriterSettings RawSettings(const TConfigure &configure = nullptr) {
    TORBXMLWriterSettings settings;
    settings.WellFormed = false;
    if (configure) configure(settings);
    return settings;
}

// Copies Size() bytes starting at Memory(), so the result covers everything written to the stream
// so far.
std::vector<uint8_t> StreamBytes(TMemoryStream &stream) {
    const auto *data = static_cast<const uint8_t *>(stream.Memory());
    return {data, data + stream.Size()};
}

// Decodes the bytes as UTF-8; the writers emit no byte-order mark, so the text starts with the
// first written character.
std::wstring StreamText(TMemoryStream &stream) { return TEncoding::UTF8()->GetString(StreamBytes(stream)); }

// Runs actions on a writer made by TORBXMLWriter::Create, closes it and returns the text.
std::wstring WriteWith(const TORBXMLWriterSettings &settings, const TActions &actions) {
    TMemoryStream stream;
    auto writer = TORBXMLWriter::Create(&stream, settings);
    actions(*writer);
    // Close is needed before reading: the writer holds output in its buffer, and the stream stays
    // empty until a flush or close (see KeepsTextInTheBufferUntilFlushed).
    writer->Close();
    return StreamText(stream);
}

std::wstring WriteRaw(const TActions &actions, const TConfigure &configure = nullptr) {
    return WriteWith(RawSettings(configure), actions);
}

// Used as a TConfigure for cases whose output starts straight with the root element, with no
// declaration line.
void Omit(TORBXMLWriterSettings &s) { s.OmitXmlDeclaration = true; }

// The message of the exception actions raise, and whether it had exactly type E.
template <typename E> std::wstring RaisedMessage(TORBXMLWriter &writer, const TActions &actions) {
    // Only Exception and classes derived from it are caught here; any other throw leaves the test.
    try {
        actions(writer);
    } catch (const Exception &e) {
        // typeid on the caught reference gives the dynamic type, so a subclass of E fails this
        // check even though it was caught as Exception.
        EXPECT_EQ(typeid(e), typeid(E)) << WideToUtf8(e.Message());
        return e.Message();
    }
    // A distinct string, so a missing exception shows up as a mismatched message instead of
    // passing silently.
    return L"<no exception>";
}

} // namespace

// Each case runs on a fresh raw writer and compares the whole output, declaration included unless
// Omit or OmitXmlDeclaration is set.
TEST(TORBXMLRawWriter, WritesCallSequences) {
    struct Case {
        const char *name;
        TConfigure configure;
        TActions actions;
        std::wstring expected;
    };
    const Case cases[] = {
        {"escapes text and attribute values after the declaration", nullptr,
         [](TORBXMLWriter &w) {
             // With no WriteStartDocument call, the writer puts the declaration and a line break
             // before the first start tag; in the value the quote and < become &quot; and &lt;,
             // and in text < and & are escaped.
             w.WriteStartElement(L"a");
             w.WriteAttributeString(L"b", L"x\"<y");
             w.WriteString(L"1 < 2 & 3");
             w.WriteEndElement();
         },
         kDecl + L"\r\n<a b=\"x&quot;&lt;y\">1 &lt; 2 &amp; 3</a>"},
        {"closes an empty element with /> right after its last attribute", Omit,
         [](TORBXMLWriter &w) {
             // A start tag stays open after its attributes, so ending an element with nothing
             // written in it gives "/>" instead of a separate end tag; a has children, so it gets
             // "</a>".
             w.WriteStartElement(L"a");
             w.WriteStartElement(L"b");
             w.WriteAttributeString(L"c", L"1");
             w.WriteEndElement();
             w.WriteStartElement(L"d");
             w.WriteEndElement();
             w.WriteEndElement();
         },
         L"<a><b c=\"1\"/><d/></a>"},
        {"indents children and puts an end tag on its own line only after >",
         [](TORBXMLWriterSettings &s) { s.Indent = true; },
         [](TORBXMLWriter &w) {
             // With Indent, each child start tag goes on a new line with one IndentChars per
             // depth; d holds text, so its end tag stays on the same line, while a and b end right
             // after a child's ">" and their end tags get their own lines.
             w.WriteStartElement(L"a");
             w.WriteStartElement(L"b");
             w.WriteStartElement(L"c");
             w.WriteEndElement();
             w.WriteEndElement();
             w.WriteStartElement(L"d");
             w.WriteString(L"x");
             w.WriteEndElement();
             w.WriteEndElement();
         },
         kDecl + L"\r\n<a>\r\n\t<b>\r\n\t\t<c/>\r\n\t</b>\r\n\t<d>x</d>\r\n</a>"},
        {"writes a full end tag for an element without content", [](TORBXMLWriterSettings &s) { s.Indent = true; },
         [](TORBXMLWriter &w) {
             // WriteFullEndElement never produces "/>"; with Indent the end tag of a still goes on
             // a new line, as the expected text shows.
             w.WriteStartElement(L"a");
             w.WriteFullEndElement();
         },
         kDecl + L"\r\n<a>\r\n</a>"},
        {"omits the declaration and the line break before the root", Omit,
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"a");
             w.WriteEndElement();
         },
         L"<a/>"},
        {"writes standalone yes", nullptr,
         [](TORBXMLWriter &w) {
             // A standalone value passed to WriteStartDocument adds standalone="yes" to the
             // declaration; kXMLStandaloneOmit leaves it out (see the last case).
             w.WriteStartDocument(kXMLStandaloneYes);
             w.WriteStartElement(L"r");
             w.WriteEndElement();
         },
         L"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<r/>"},
        {"writes standalone no", nullptr,
         [](TORBXMLWriter &w) {
             w.WriteStartDocument(kXMLStandaloneNo);
             w.WriteStartElement(L"r");
             w.WriteEndElement();
         },
         L"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n<r/>"},
        {"uses custom indentation and line ends",
         [](TORBXMLWriterSettings &s) {
             s.Indent = true;
             s.IndentChars = L"  ";
             s.NewLineChars = L"\n";
         },
         [](TORBXMLWriter &w) {
             // Two-space IndentChars and LF NewLineChars replace the default tab and CR LF
             // everywhere: after the declaration, before children and before end tags. Depth 2
             // gives four spaces before c.
             w.WriteStartElement(L"a");
             w.WriteStartElement(L"b");
             w.WriteStartElement(L"c");
             w.WriteEndElement();
             w.WriteEndElement();
             w.WriteEndElement();
         },
         kDecl + L"\n<a>\n  <b>\n    <c/>\n  </b>\n</a>"},
        {"separates dashes in comments", Omit,
         [](TORBXMLWriter &w) {
             // A "--" gets a space between its dashes and a trailing "-" gets a space after it, so
             // no comment text holds "--" or touches the closing "-->". Traced: "-a---" becomes
             // "-a- - - ".
             w.WriteStartElement(L"r");
             w.WriteComment(L"a--b");
             w.WriteComment(L"x-");
             w.WriteComment(L"-a---");
             w.WriteEndElement();
         },
         L"<r><!--a- -b--><!--x- --><!---a- - - --></r>"},
        {"splits ]]> inside CDATA", Omit,
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             // The first section ends after "]]" and a new one starts with ">", so neither
             // contains the closing marker; other markup characters stay unescaped inside CDATA.
             w.WriteCData(L"a]]>b<&]>");
             w.WriteEndElement();
         },
         L"<r><![CDATA[a]]]]><![CDATA[>b<&]>]]></r>"},
        {"writes entity and character references", Omit,
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             w.WriteEntityRef(L"amp");
             w.WriteCharEntity(L'\t');
             w.WriteCharEntity(L'\xE9');
             // The arguments are low then high surrogate; 0xD83D and 0xDE00 give 0x10000 + 0x3D ×
             // 0x400 + 0x200 = 0x1F600, written with eight hex digits, while single characters get
             // four.
             w.WriteSurrogateCharEntity(L'\xDE00', L'\xD83D');
             w.WriteEndElement();
         },
         L"<r>&amp;&#x0009;&#x00e9;&#x0001f600;</r>"},
        {"replaces line ends in text", Omit,
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             // Under the default handling each CR LF, lone CR and lone LF becomes NewLineChars,
             // here CR LF, so "a\r\nb\rc\nd\r" comes out with four CR LF pairs.
             w.WriteString(L"a\r\nb\rc\nd\r");
             w.WriteEndElement();
         },
         L"<r>a\r\nb\r\nc\r\nd\r\n</r>"},
        {"replaces line ends in text with custom line ends",
         [](TORBXMLWriterSettings &s) {
             s.OmitXmlDeclaration = true;
             s.NewLineChars = L"\n";
         },
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             // With NewLineChars set to LF, all three kinds of line end become LF.
             w.WriteString(L"a\r\nb\rc\nd");
             w.WriteEndElement();
         },
         L"<r>a\nb\nc\nd</r>"},
        {"entitizes CR in text",
         [](TORBXMLWriterSettings &s) {
             s.OmitXmlDeclaration = true;
             s.NewLineHandling = kXMLNewLineEntitize;
         },
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             // Entitize writes each CR as &#xD; and keeps LF as it is, so a CR LF pair becomes
             // "&#xD;" followed by LF.
             w.WriteString(L"a\r\nb\rc");
             w.WriteEndElement();
         },
         L"<r>a&#xD;\nb&#xD;c</r>"},
        {"keeps line ends in text and attributes with handling none",
         [](TORBXMLWriterSettings &s) {
             s.OmitXmlDeclaration = true;
             s.NewLineHandling = kXMLNewLineNone;
         },
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             // With handling none, line ends in text and in attribute values are neither changed
             // nor referenced, and the tab in the value stays literal too.
             w.WriteAttributeString(L"v", L"\t1\r\n2\r");
             w.WriteString(L"a\r\nb\rc");
             w.WriteEndElement();
         },
         L"<r v=\"\t1\r\n2\r\">a\r\nb\rc</r>"},
        {"references TAB, LF and CR in attribute values; keeps apostrophes", Omit,
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             // In attribute values TAB, LF and CR become hex references, so a reader's attribute
             // value normalisation cannot turn them into spaces; apostrophes stay literal because
             // values use double quotes, and ">" becomes &gt; in both values and text.
             w.WriteAttributeString(L"v", L"t\tl\nc\r'>&");
             w.WriteString(L"'\"\t>");
             w.WriteEndElement();
         },
         L"<r v=\"t&#x9;l&#xA;c&#xD;'&gt;&amp;\">'\"\t&gt;</r>"},
        {"puts each attribute on its own line",
         [](TORBXMLWriterSettings &s) {
             s.OmitXmlDeclaration = true;
             s.NewLineOnAttributes = true;
         },
         [](TORBXMLWriter &w) {
             // Each attribute starts on a new line indented by IndentChars plus one space, and
             // "/>" follows the last value directly.
             w.WriteStartElement(L"a");
             w.WriteAttributeString(L"x", L"1");
             w.WriteAttributeString(L"y", L"2");
             w.WriteEndElement();
         },
         L"<a\r\n\t x=\"1\"\r\n\t y=\"2\"/>"},
        {"writes prefixes as given", Omit,
         [](TORBXMLWriter &w) {
             // The raw writer joins prefix and local name with ":" without checking that the
             // prefix is declared; an empty prefix gives an unprefixed name.
             w.WriteStartElement(L"p", L"a");
             w.WriteStartAttribute(L"q", L"b");
             w.WriteString(L"1");
             w.WriteEndAttribute();
             // An attribute ended with no content still gets an empty quoted value.
             w.WriteStartAttribute(L"", L"e");
             w.WriteEndAttribute();
             w.WriteFullEndElement();
         },
         L"<p:a q:b=\"1\" e=\"\"></p:a>"},
        {"replaces disallowed characters when not checking",
         [](TORBXMLWriterSettings &s) {
             s.OmitXmlDeclaration = true;
             s.CheckCharacters = false;
         },
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             // With CheckCharacters off and the default replacement, each disallowed character in
             // values and text becomes "_x", four lowercase hex digits and "_", for example 0x1B
             // as "_x001b_"; comment text is written unchanged.
             w.WriteAttributeString(L"v", std::wstring(L"a\x1b", 2));
             w.WriteString(std::wstring(L"\x01x\xFFFE", 3));
             w.WriteComment(std::wstring(L"\x01", 1));
             w.WriteEndElement();
         },
         std::wstring(L"<r v=\"a_x001b_\">_x0001_x_xfffe_<!--\x01--></r>")},
        {"references disallowed characters when neither checking nor replacing",
         [](TORBXMLWriterSettings &s) {
             s.OmitXmlDeclaration = true;
             s.CheckCharacters = false;
             s.ReplaceInvalidChars = false;
         },
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             // With ReplaceInvalidChars off as well, disallowed characters in text come out as hex
             // character references, the same form WriteCharEntity gives 0x02.
             w.WriteString(std::wstring(L"\x01\xFFFF", 2));
             w.WriteCharEntity(L'\x02');
             w.WriteEndElement();
         },
         L"<r>&#x0001;&#xffff;&#x0002;</r>"},
        {"writes raw text unescaped with line ends replaced", Omit,
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             w.WriteRaw(L"<b>&amp;\r\n</b>\n");
             const wchar_t chars[] = L"xy<z>w";
             // Writes count 3 characters from index 2 of the six-character buffer, that is "<z>";
             // raw text is not escaped, but a LF in it still becomes CR LF.
             w.WriteRaw(chars, 6, 2, 3);
             w.WriteEndElement();
         },
         L"<r><b>&amp;\r\n</b>\r\n<z></r>"},
        {"passes surrogate pairs and characters above U+007F unchanged", Omit,
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             // Characters above U+007F and valid surrogate pairs stay characters, not references;
             // escaping touches only markup characters.
             w.WriteAttributeString(L"v", L"\xD83D\xDE00\xE9");
             w.WriteString(L"\xFFFD\xD83D\xDE00\x20AC");
             w.WriteEndElement();
         },
         L"<r v=\"\xD83D\xDE00\xE9\">\xFFFD\xD83D\xDE00\x20AC</r>"},
        {"writes the declaration once", nullptr,
         [](TORBXMLWriter &w) {
             // After an explicit WriteStartDocument the writer adds no second declaration at the
             // first start tag, and WriteEndDocument after the root adds nothing.
             w.WriteStartDocument(kXMLStandaloneOmit);
             w.WriteStartElement(L"r");
             w.WriteEndElement();
             w.WriteEndDocument();
         },
         kDecl + L"\r\n<r/>"},
    };
    // The case name goes into the failure message, so a mismatch points at its row.
    for (const Case &c : cases) EXPECT_EQ(WriteRaw(c.actions, c.configure), c.expected) << c.name;
}

// The inner scope frees the writer before the bytes are read; freeing closes it and moves its
// buffer to the stream.
TEST(TORBXMLRawWriter, EncodesUtf8WithoutByteOrderMark) {
    TMemoryStream stream;
    {
        auto writer = TORBXMLWriter::Create(&stream, RawSettings(Omit));
        writer->WriteStartElement(L"r");
        writer->WriteString(L"\xE9\xD83D\xDE00");
        writer->WriteEndElement();
    }
    // é (U+00E9) encodes as C3 A9, and the pair D83D DE00 as the single four-byte sequence F0 9F
    // 98 80 for U+1F600; the first byte is '<', so no byte-order mark comes first.
    const std::vector<uint8_t> expected = {'<', 'r', '>', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, '<', '/', 'r', '>'};
    EXPECT_EQ(StreamBytes(stream), expected);
}

// Each message names the writer's state number and the token number of the refused call; for
// example WriteEndElement on a new writer gives state 0 and token 3, and WriteStartElement gives
// token 2 in the cases below.
TEST(TORBXMLRawWriter, RejectsCallsInAWrongOrder) {
    struct Case {
        TActions actions;
        std::wstring message;
    };
    // Writes and ends a complete root element, after which the writer accepts no further content.
    const auto root = [](TORBXMLWriter &w) {
        w.WriteStartElement(L"a");
        w.WriteEndElement();
    };
    const Case cases[] = {
        {[](TORBXMLWriter &w) { w.WriteEndElement(); }, L"Invalid state (FState = 0, AToken = 3)"},
        {[](TORBXMLWriter &w) { w.WriteString(L"x"); }, L"Invalid state (FState = 0, AToken = 6)"},
        {[](TORBXMLWriter &w) { w.WriteStartAttribute(L"", L"x"); }, L"Invalid state (FState = 0, AToken = 4)"},
        {[](TORBXMLWriter &w) { w.WriteEndAttribute(); }, L"Invalid state (FState = 0, AToken = 5)"},
        {[](TORBXMLWriter &w) {
             // A second declaration is refused, and so is a comment right after the declaration,
             // as the next case shows.
             w.WriteStartDocument(0);
             w.WriteStartDocument(0);
         },
         L"Invalid state (FState = 2, AToken = 0)"},
        {[](TORBXMLWriter &w) {
             w.WriteStartDocument(0);
             w.WriteComment(L"c");
         },
         L"Invalid state (FState = 2, AToken = 6)"},
        {[](TORBXMLWriter &w) {
             w.WriteStartElement(L"a");
             w.WriteStartDocument(0);
         },
         L"Invalid state (FState = 3, AToken = 0)"},
        {[](TORBXMLWriter &w) {
             w.WriteStartElement(L"a");
             w.WriteEndAttribute();
         },
         L"Invalid state (FState = 3, AToken = 5)"},
        {[](TORBXMLWriter &w) {
             w.WriteStartElement(L"a");
             w.WriteString(L"x");
             // Once text is written the start tag is closed, so an attribute can no longer be
             // started.
             w.WriteStartAttribute(L"", L"b");
         },
         L"Invalid state (FState = 4, AToken = 4)"},
        {[](TORBXMLWriter &w) {
             w.WriteStartElement(L"a");
             w.WriteStartAttribute(L"", L"b");
             // While an attribute is open only its value may be written; starting an element or
             // ending the element inside it is refused.
             w.WriteStartElement(L"c");
         },
         L"Invalid state (FState = 5, AToken = 2)"},
        {[](TORBXMLWriter &w) {
             w.WriteStartElement(L"a");
             w.WriteStartAttribute(L"", L"b");
             w.WriteString(L"1");
             w.WriteEndElement();
         },
         L"Invalid state (FState = 6, AToken = 3)"},
        {[&](TORBXMLWriter &w) {
             // After the root has ended, a second root, text (even whitespace) and another end tag
             // are all refused.
             root(w);
             w.WriteStartElement(L"b");
         },
         L"Invalid state (FState = 1, AToken = 2)"},
        {[&](TORBXMLWriter &w) {
             root(w);
             w.WriteString(L" ");
         },
         L"Invalid state (FState = 1, AToken = 6)"},
        {[&](TORBXMLWriter &w) {
             root(w);
             w.WriteEndElement();
         },
         L"Invalid state (FState = 1, AToken = 3)"},
        {[&](TORBXMLWriter &w) {
             root(w);
             // Close ends the document, and any later write is refused with its own state number.
             w.Close();
             w.WriteComment(L"c");
         },
         L"Invalid state (FState = 7, AToken = 6)"},
    };
    for (const Case &c : cases) {
        TMemoryStream stream;
        auto writer = TORBXMLWriter::Create(&stream, RawSettings());
        EXPECT_EQ(RaisedMessage<Exception>(*writer, c.actions), c.message);
        // Any refused call leaves the writer in kXMLWriteError, whatever state it was in before.
        EXPECT_EQ(writer->GetWriteState(), kXMLWriteError) << WideToUtf8(c.message);
        // The error state is final: every further call fails the same way.
        EXPECT_EQ(RaisedMessage<Exception>(*writer, [](TORBXMLWriter &w) { w.WriteStartElement(L"z"); }),
                  L"Invalid state (FState = 8, AToken = 2)");
    }
}

// Shows that the error state also drops pending output: the start tag and "buffered" were still
// only in the buffer when the call failed.
TEST(TORBXMLRawWriter, WritesNothingAfterAnError) {
    TMemoryStream stream;
    auto writer = TORBXMLWriter::Create(&stream, RawSettings());
    writer->WriteStartElement(L"a");
    writer->WriteString(L"buffered");
    EXPECT_THROW(writer->WriteEndAttribute(), Exception);
    // Flush, Close and freeing must not raise even in the error state, and none of them moves the
    // buffer to the stream.
    writer->Flush();
    writer->Close();
    writer.reset();
    EXPECT_EQ(stream.Size(), 0);
}

// Records GetWriteState before the first step and after each one, so the expected list has one
// entry more than the steps.
TEST(TORBXMLRawWriter, ReportsWriteStates) {
    TMemoryStream stream;
    auto writer = TORBXMLWriter::Create(&stream, RawSettings());
    std::vector<uint8_t> states{writer->GetWriteState()};
    const std::vector<std::function<void()>> steps = {
        [&] { writer->WriteStartDocument(0); },
        [&] { writer->WriteStartElement(L"a"); },
        [&] { writer->WriteStartAttribute(L"", L"b"); },
        [&] { writer->WriteString(L"v"); },
        [&] { writer->WriteEndAttribute(); },
        [&] { writer->WriteString(L"t"); },
        [&] { writer->WriteEndElement(); },
        [&] { writer->Close(); },
    };
    for (const auto &step : steps) {
        step();
        states.push_back(writer->GetWriteState());
    }
    // The attribute state lasts until WriteEndAttribute, then the writer is back in the element
    // state until text is written; the content state holds past the root's end tag until Close.
    const std::vector<uint8_t> expected = {kXMLWriteStart,     kXMLWriteProlog,    kXMLWriteElement,
                                           kXMLWriteAttribute, kXMLWriteAttribute, kXMLWriteElement,
                                           kXMLWriteContent,   kXMLWriteContent,   kXMLWriteClosed};
    EXPECT_EQ(states, expected);
}

// Each case runs on a fresh writer with character checking on, as by default, and checks both the
// message and the exact exception type.
TEST(TORBXMLRawWriter, RejectsDisallowedCharacters) {
    struct Case {
        TActions actions;
        bool surrogatePair; // raised as EORBXMLInvalidSurrogatePairException
        std::wstring message;
    };
    // Wraps a call so it runs inside an open root element, where text, attributes and comments are
    // allowed.
    const auto inRoot = [](std::function<void(TORBXMLWriter &)> body) {
        return [body](TORBXMLWriter &w) {
            w.WriteStartElement(L"r");
            body(w);
        };
    };
    // The pair is shown high surrogate first, as it appears in the text: D83D followed by 'x'
    // (0x0078).
    const std::wstring pairMessage =
        L"The surrogate pair (d83d, 0078) is invalid. A high surrogate character (0xD800 - 0xDBFF) must always be "
        L"paired with a low surrogate character (0xDC00 - 0xDFFF).";
    // Code points in messages are four lowercase hex digits; a high surrogate at the end of text
    // reports a missing low surrogate, and a lone low surrogate is reported as an invalid high
    // surrogate.
    const Case cases[] = {
        {inRoot([](TORBXMLWriter &w) { w.WriteString(std::wstring(L"a\x01", 2)); }), false,
         L"The 0001 is an invalid character."},
        {inRoot([](TORBXMLWriter &w) { w.WriteAttributeString(L"v", L"\xFFFF"); }), false,
         L"The ffff is an invalid character."},
        {inRoot([](TORBXMLWriter &w) { w.WriteComment(L"\x0B"); }), false, L"The 000b is an invalid character."},
        {inRoot([](TORBXMLWriter &w) { w.WriteCharEntity(L'\x1F'); }), false, L"The 001f is an invalid character."},
        {inRoot([](TORBXMLWriter &w) { w.WriteString(L"ab\xD83D"); }), false,
         L"The surrogate pair is invalid. Missing a low surrogate character."},
        {inRoot([](TORBXMLWriter &w) { w.WriteCData(L"\xD83Dx"); }), true, pairMessage},
        {inRoot([](TORBXMLWriter &w) { w.WriteString(L"\xDE00"); }), false,
         L"Invalid high surrogate character (de00). A high surrogate character must have a value from range "
         L"(0xD800 - 0xDBFF)."},
    };
    for (const Case &c : cases) {
        TMemoryStream stream;
        auto writer = TORBXMLWriter::Create(&stream, RawSettings());
        const std::wstring message = c.surrogatePair
                                         ? RaisedMessage<EORBXMLInvalidSurrogatePairException>(*writer, c.actions)
                                         : RaisedMessage<EORBXMLArgumentException>(*writer, c.actions);
        EXPECT_EQ(message, c.message);
    }
}

// Shows that writes stay in the writer's buffer until Flush, Close or freeing moves them to the
// stream.
TEST(TORBXMLRawWriter, KeepsTextInTheBufferUntilFlushed) {
    TMemoryStream stream;
    TORBXMLWriterSettings settings = RawSettings([](TORBXMLWriterSettings &s) { s.Indent = true; });
    auto writer = TORBXMLWriter::Create(&stream, settings);
    writer->WriteStartElement(L"a");
    writer->WriteStartElement(L"b");
    writer->WriteEndElement();
    EXPECT_EQ(stream.Size(), 0);
    writer->Flush();
    // After the flush "<b/>" is complete in the stream, but the end tag of a has not been written
    // yet.
    EXPECT_EQ(StreamText(stream), kDecl + L"\r\n<a>\r\n\t<b/>");
    // The end tag still sees the ">" that went out with the flush.
    writer->WriteEndElement();
    writer.reset(); // freeing closes
    // The end tag of a follows the flushed "<b/>" on a new line, just as if no flush had happened.
    EXPECT_EQ(StreamText(stream), kDecl + L"\r\n<a>\r\n\t<b/>\r\n</a>");
}

// The buffer holds 65,535 characters; after "<r>", a lead of 65,531 characters puts the
// high half of a surrogate pair into its last place.
TEST(TORBXMLRawWriter, WritesTextsLongerThanItsBuffer) {
    // Each loop adds six characters: "ab", é, a surrogate pair and either "<" (when i is a
    // multiple of 7, from i = 0) or "c"; escaped gets the same with "&lt;" for "<". At over
    // 200,000 characters the text spans several buffer fills.
    std::wstring pattern, escaped;
    for (int i = 0; pattern.size() < 200000; ++i) {
        pattern += L"ab\xE9\xD83D\xDE00";
        escaped += L"ab\xE9\xD83D\xDE00";
        pattern += i % 7 == 0 ? L"<" : L"c";
        escaped += i % 7 == 0 ? L"&lt;" : L"c";
    }
    // With lead 65,532 the pair instead starts at the first place after a full buffer: 3 + 65,532
    // = 65,535 characters come before it.
    for (size_t lead : {65531u, 65532u}) {
        const std::wstring head = std::wstring(lead, L'a') + L"\xD83D\xDE00";
        TMemoryStream stream;
        {
            auto writer = TORBXMLWriter::Create(&stream, RawSettings(Omit));
            writer->WriteStartElement(L"r");
            // The head's surrogate pair, placed at the buffer edge by the lead, comes right before
            // the repeating pattern.
            writer->WriteString(head + pattern);
            writer->WriteEndElement();
        }
        // Compared as bytes: a pair encoded in two halves may still decode leniently.
        const std::wstring expected = L"<r>" + head + escaped + L"</r>";
        // Comparing with GetBytes of the expected text also checks that each pair is encoded as
        // one four-byte sequence.
        EXPECT_TRUE(StreamBytes(stream) == TEncoding::UTF8()->GetBytes(expected)) << "lead " << lead;
    }
}

// Default settings have WellFormed on, and Create then returns a TORBXMLWellFormedWriter whose
// Inner() is a raw writer; with WellFormed off the raw writer is returned directly.
TEST(TORBXMLWriter, CreateWrapsTheRawWriterWhenAskedTo) {
    TMemoryStream stream;
    TORBXMLWriterSettings settings;
    auto wellFormed = TORBXMLWriter::Create(&stream, settings);
    auto *outer = dynamic_cast<TORBXMLWellFormedWriter *>(wellFormed.get());
    ASSERT_NE(outer, nullptr);
    EXPECT_NE(dynamic_cast<TORBXMLRawWriter *>(outer->Inner()), nullptr);
    settings.WellFormed = false;
    auto raw = TORBXMLWriter::Create(&stream, settings);
    EXPECT_NE(dynamic_cast<TORBXMLRawWriter *>(raw.get()), nullptr);
}

// Runs through the well-formed writer and expects exactly the raw writer's text, so the checks
// that pass here add no output.
TEST(TORBXMLWellFormedWriter, PassesWellFormedSequencesThrough) {
    TORBXMLWriterSettings settings;
    settings.OmitXmlDeclaration = true;
    const std::wstring written = WriteWith(settings, [](TORBXMLWriter &w) {
        w.WriteStartElement(L"r");
        w.WriteStartElement(L"a");
        // A prefixed attribute may come before the declaration that binds it.
        w.WriteStartAttribute(L"p", L"x");
        w.WriteString(L"1");
        w.WriteEndAttribute();
        // WriteStartAttribute("xmlns", "p") writes the declaration xmlns:p, and it binds the
        // earlier p:x because prefixes are checked once the start tag is complete.
        w.WriteStartAttribute(L"xmlns", L"p");
        w.WriteString(L"urn:p");
        w.WriteEndAttribute();
        w.WriteAttributeString(L"xmlns", L"urn:default");
        // The element's prefix p is bound by the declaration on its parent a.
        w.WriteStartElement(L"p", L"c");
        w.WriteEndElement();
        w.WriteFullEndElement();
        w.WriteEntityRef(L"lt");
        w.WriteCharEntity(L'A');
        w.WriteSurrogateCharEntity(L'\xDE00', L'\xD83D');
        w.WriteRaw(L"<!-- raw -->");
        w.WriteEndElement();
    });
    // The entity reference, the character references and the raw markup pass through unchanged.
    EXPECT_EQ(written, L"<r><a p:x=\"1\" xmlns:p=\"urn:p\" xmlns=\"urn:default\"><p:c/></a>&lt;&#x0041;&#x0001f600;"
                       L"<!-- raw --></r>");
}

// Every case runs on a fresh well-formed writer with default settings; each must throw with the
// exact type and message and then leave the writer in the error state.
TEST(TORBXMLWellFormedWriter, RejectsWhatIsNotWellFormed) {
    struct Case {
        TActions actions;
        const std::type_info &type;
        std::wstring message;
    };
    // Declares prefix on the open element by writing an xmlns:prefix attribute with the URI as its
    // value.
    const auto declare = [](TORBXMLWriter &w, const std::wstring &prefix, const std::wstring &uri) {
        w.WriteStartAttribute(L"xmlns", prefix);
        w.WriteString(uri);
        w.WriteEndAttribute();
    };
    // Leaves a namespace declaration attribute open, where only its URI text is accepted.
    const auto inDeclaration = [](TORBXMLWriter &w) {
        w.WriteStartElement(L"r");
        w.WriteStartAttribute(L"xmlns", L"p");
    };
    // Name errors give the zero-based position and code point of the first bad character: in "1a"
    // the digit at 0 (0031) cannot start a name, and in "a:b" the colon at 1 (003a) is refused,
    // since prefixes are passed separately.
    const Case cases[] = {
        {[](TORBXMLWriter &w) { w.WriteStartElement(L""); }, typeid(EORBXMLArgumentException),
         L"The empty string is not a valid local name."},
        {[](TORBXMLWriter &w) { w.WriteStartElement(L"1a"); }, typeid(EORBXMLException),
         L"Invalid name character in \"1a\". The 0 character, hexadecimal value 0031, cannot be included in a name."},
        {[](TORBXMLWriter &w) { w.WriteStartElement(L"a:b"); }, typeid(EORBXMLException),
         L"Invalid name character in \"a:b\". The 1 character, hexadecimal value 003a, cannot be included in a name."},
        {[](TORBXMLWriter &w) { w.WriteStartElement(L"x y", L"a"); }, typeid(EORBXMLException),
         L"Invalid name character in \"x y\". The 1 character, hexadecimal value 0020, cannot be included in a name."},
        {[](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             w.WriteStartAttribute(L"", L"");
         },
         typeid(EORBXMLArgumentException), L"The empty string is not a valid local name."},
        {[](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             w.WriteStartAttribute(L"xmlns", L"xml");
         },
         typeid(EORBXMLArgumentException), L"The xml is invalid for local name"},
        {[](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             w.WriteAttributeString(L"a", L"1");
             // A second attribute with the same local name and no prefix is refused.
             w.WriteAttributeString(L"a", L"2");
         },
         typeid(EORBXMLException), L"\"a\" is a duplicate attribute name."},
        {[&](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             declare(w, L"p", L"urn:same");
             declare(w, L"q", L"urn:same");
             w.WriteStartAttribute(L"p", L"x");
             w.WriteEndAttribute();
             w.WriteStartAttribute(L"q", L"x");
             w.WriteEndAttribute();
             // p and q are bound to the same URI, so p:x and q:x name the same attribute; the
             // duplicate is reported only when the text closes the start tag.
             w.WriteString(L"t");
         },
         typeid(EORBXMLException), L"\"q:x\" is a duplicate attribute name."},
        {[](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             w.WriteStartAttribute(L"p", L"x");
             w.WriteEndAttribute();
             // The undeclared prefix is found when the start tag closes, here at WriteEndElement.
             w.WriteEndElement();
         },
         typeid(EORBXMLException), L"Unable to find namespace for the \"p\" prefix"},
        {[](TORBXMLWriter &w) {
             w.WriteStartElement(L"p", L"r");
             // Element prefixes are checked the same way; the comment is what closes the start tag
             // here.
             w.WriteComment(L"c");
         },
         typeid(EORBXMLException), L"Unable to find namespace for the \"p\" prefix"},
        {[&](TORBXMLWriter &w) {
             // A declaration goes out of scope with its element.
             w.WriteStartElement(L"r");
             // The binding of p on a covers b, but once a has ended the later p:c has no
             // declaration in scope.
             w.WriteStartElement(L"a");
             declare(w, L"p", L"urn:p");
             w.WriteStartElement(L"p", L"b");
             w.WriteEndElement();
             w.WriteEndElement();
             w.WriteStartElement(L"p", L"c");
             w.WriteEndElement();
         },
         typeid(EORBXMLException), L"Unable to find namespace for the \"p\" prefix"},
        {[](TORBXMLWriter &w) { w.WriteEndElement(); }, typeid(EORBXMLArgumentException),
         L"There was no XML start tag open."},
        {[](TORBXMLWriter &w) { w.WriteFullEndElement(); }, typeid(EORBXMLException),
         L"There was no XML start tag open."},
        {[](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             // An empty entity name is refused; the two cases before this show that
             // WriteEndElement and WriteFullEndElement without an open start tag give the same
             // message with different exception types.
             w.WriteEntityRef(L"");
         },
         typeid(EORBXMLArgumentException), L"The empty string is not a valid name."},
        {[&](TORBXMLWriter &w) {
             inDeclaration(w);
             // While a namespace declaration is open only its text is accepted, so references and
             // raw text are refused with the kind of call named in the message.
             w.WriteEntityRef(L"amp");
         },
         typeid(EORBXMLArgumentException), L"The Namespace expected, but EntityRef specified."},
        {[&](TORBXMLWriter &w) {
             inDeclaration(w);
             w.WriteCharEntity(L'a');
         },
         typeid(EORBXMLArgumentException), L"The Namespace expected, but CharEntity specified."},
        {[&](TORBXMLWriter &w) {
             inDeclaration(w);
             w.WriteSurrogateCharEntity(L'\xDE00', L'\xD83D');
         },
         typeid(EORBXMLArgumentException), L"The Namespace expected, but CharEntity specified."},
        {[&](TORBXMLWriter &w) {
             inDeclaration(w);
             w.WriteRaw(L"x");
         },
         typeid(EORBXMLArgumentException), L"The Namespace expected, but Raw specified."},
        {[](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             // A lone low surrogate passed to WriteCharEntity is refused with the
             // missing-low-surrogate message.
             w.WriteCharEntity(L'\xDC00');
         },
         typeid(EORBXMLArgumentException), L"The surrogate pair is invalid. Missing a low surrogate character."},
        {[](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             // As in the raw writer's message, the second argument is shown first: 'b' (0062),
             // then 'a' (0061).
             w.WriteSurrogateCharEntity(L'a', L'b');
         },
         typeid(EORBXMLInvalidSurrogatePairException),
         L"The surrogate pair (0062, 0061) is invalid. A high surrogate character (0xD800 - 0xDBFF) must always be "
         L"paired with a low surrogate character (0xDC00 - 0xDFFF)."},
        {[](TORBXMLWriter &w) { w.WriteRaw(nullptr, 0, 0, 0); }, typeid(EORBXMLArgumentNullException), L"buffer"},
        {[](TORBXMLWriter &w) { w.WriteRaw(L"abc", 3, -1, 1); }, typeid(EORBXMLArgumentOutOfRangeException), L"index"},
        {[](TORBXMLWriter &w) { w.WriteRaw(L"abc", 3, 1, 3); }, typeid(EORBXMLArgumentOutOfRangeException), L"count"},
        {[](TORBXMLWriter &w) { w.WriteRaw(L"abc", 3, 0, -1); }, typeid(EORBXMLArgumentOutOfRangeException), L"count"},
        {[](TORBXMLWriter &w) {
             // The inner writer's own errors also put the outer one into the error state.
             w.WriteStartElement(L"r");
             // The WriteRaw cases above name the failing parameter: a null buffer, a negative
             // index or count, and index 1 with count 3 running past three characters. Here the
             // root has ended, so the inner raw writer refuses a second root with its state
             // message.
             w.WriteEndElement();
             w.WriteStartElement(L"s");
         },
         typeid(Exception), L"Invalid state (FState = 1, AToken = 2)"},
    };
    for (const Case &c : cases) {
        TMemoryStream stream;
        auto writer = TORBXMLWriter::Create(&stream, TORBXMLWriterSettings());
        try {
            c.actions(*writer);
            // Reached only when nothing was thrown, so a missing error fails the case instead of
            // passing.
            ADD_FAILURE() << "no exception for " << WideToUtf8(c.message);
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(typeid(e), c.type) << WideToUtf8(c.message);
        }
        // Checked after the catch, so the state must be set whichever exception class was raised.
        EXPECT_EQ(writer->GetWriteState(), kXMLWriteError) << WideToUtf8(c.message);
    }
}

namespace {

// Holds the output file name without ".xml", an optional settings change and the calls that write
// the document.
struct TSample {
    const wchar_t *file;
    TConfigure configure;
    TActions actions;
};

// Documents that exercise every escape and layout the writers produce; each must be
// well-formed XML.
std::vector<TSample> WellFormedSamples() {
    // Local TConfigure that omits the declaration, for the raw sample whose content starts with
    // markup.
    const auto omit = [](TORBXMLWriterSettings &s) { s.OmitXmlDeclaration = true; };
    std::wstring longText;
    // Every fifth piece, from i = 0, is "<&>" with a CR LF and the rest are text with é and a
    // surrogate pair; at over 140,000 characters the value and the text each exceed the writer's
    // buffer.
    for (int i = 0; longText.size() < 140000; ++i) longText += i % 5 ? L"text \xE9\xD83D\xDE00 " : L"<&>\r\n";
    return {
        {L"escapes", nullptr,
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"root");
             w.WriteAttributeString(L"quote", L"x\"<y>&'z");
             w.WriteAttributeString(L"breaks", L"a\tb\nc\rd\r\ne");
             w.WriteString(L"1 < 2 & 3 > 0 \"q\" 'a'\r\nline\rline\n");
             w.WriteEndElement();
         }},
        {L"indented",
         [](TORBXMLWriterSettings &s) {
             s.Indent = true;
             s.NewLineOnAttributes = true;
         },
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"a");
             w.WriteAttributeString(L"x", L"1");
             w.WriteStartElement(L"b");
             w.WriteStartElement(L"c");
             w.WriteAttributeString(L"y", L"2");
             w.WriteAttributeString(L"z", L"3");
             w.WriteEndElement();
             w.WriteFullEndElement();
             w.WriteStartElement(L"d");
             w.WriteString(L"text");
             w.WriteEndElement();
             w.WriteEndElement();
         }},
        {L"entitized", [](TORBXMLWriterSettings &s) { s.NewLineHandling = kXMLNewLineEntitize; },
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             w.WriteAttributeString(L"v", L"\r\n\t");
             w.WriteString(L"a\r\nb\rc\n");
             w.WriteEndElement();
         }},
        {L"newlines-kept", [](TORBXMLWriterSettings &s) { s.NewLineHandling = kXMLNewLineNone; },
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             w.WriteAttributeString(L"v", L"\r\n\t");
             w.WriteString(L"a\r\nb\rc\n");
             w.WriteEndElement();
         }},
        {L"comments", nullptr,
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             w.WriteComment(L"a--b");
             w.WriteComment(L"ends with -");
             w.WriteComment(L"-");
             w.WriteComment(L"----");
             w.WriteComment(L"line\r\nbreak");
             w.WriteEndElement();
         }},
        {L"cdata", nullptr,
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             w.WriteCData(L"]]>");
             w.WriteCData(L"a]]>b]]]>c]>]]");
             w.WriteCData(L"<&>");
             w.WriteEndElement();
         }},
        {L"references", nullptr,
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             w.WriteEntityRef(L"amp");
             w.WriteEntityRef(L"lt");
             w.WriteCharEntity(L'\t');
             w.WriteCharEntity(L'\xE9');
             w.WriteCharEntity(L'\xFFFD');
             w.WriteSurrogateCharEntity(L'\xDE00', L'\xD83D');
             w.WriteSurrogateCharEntity(L'\xDFFF', L'\xDBFF');
             w.WriteEndElement();
         }},
        {L"replaced", [](TORBXMLWriterSettings &s) { s.CheckCharacters = false; },
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             w.WriteAttributeString(L"v", std::wstring(L"\x01\x1F\xFFFE", 3));
             // Built with an explicit length so the embedded zero character stays in the string
             // instead of ending it.
             w.WriteString(std::wstring(L"a\x00\x0B\xFFFF", 4));
             w.WriteEndElement();
         }},
        {L"namespaces", nullptr,
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"root");
             w.WriteStartElement(L"a");
             // The attribute with prefix p comes before the declaration of p, as in
             // PassesWellFormedSequencesThrough, so the well-formed writer must accept this order.
             w.WriteStartAttribute(L"p", L"x");
             w.WriteString(L"1");
             w.WriteEndAttribute();
             w.WriteStartAttribute(L"xmlns", L"p");
             w.WriteString(L"urn:p");
             w.WriteEndAttribute();
             w.WriteAttributeString(L"xmlns", L"urn:default");
             w.WriteStartElement(L"p", L"c");
             w.WriteStartAttribute(L"p", L"y");
             w.WriteEndAttribute();
             w.WriteEndElement();
             w.WriteEndElement();
             w.WriteEndElement();
         }},
        {L"standalone-yes", nullptr,
         [](TORBXMLWriter &w) {
             w.WriteStartDocument(kXMLStandaloneYes);
             w.WriteStartElement(L"r");
             w.WriteEndElement();
             w.WriteEndDocument();
         }},
        {L"standalone-no", nullptr,
         [](TORBXMLWriter &w) {
             w.WriteStartDocument(kXMLStandaloneNo);
             w.WriteStartElement(L"r");
             w.WriteEndElement();
         }},
        {L"raw", omit,
         [](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             // Raw text is written as given, so it must itself be well-formed for the file to load
             // back.
             w.WriteRaw(L"<b a=\"1\">&amp;</b>\r\n<c/>\n");
             w.WriteEndElement();
         }},
        {L"long-text", nullptr,
         [longText](TORBXMLWriter &w) {
             w.WriteStartElement(L"r");
             w.WriteAttributeString(L"v", longText);
             w.WriteString(longText);
             w.WriteEndElement();
         }},
        {L"unicode-names", nullptr,
         [](TORBXMLWriter &w) {
             // Names with characters above U+007F are written unchanged.
             w.WriteStartElement(L"\xE9l\xE9ment");
             w.WriteAttributeString(L"\x540D\x524D", L"\x20AC");
             w.WriteEndElement();
         }},
    };
}

// The folder named by QIRO_XMLLINT_OUT (kept for a checker outside), else a fresh temp folder.
class TSampleFolder {
public:
    TSampleFolder() {
        wchar_t buffer[MAX_PATH];
        // GetEnvironmentVariableW returns 0 when the variable is not set and a size of MAX_PATH or
        // more when the buffer is too small; only a value that fits is used.
        const DWORD length = GetEnvironmentVariableW(L"QIRO_XMLLINT_OUT", buffer, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            FPath = buffer;
            return;
        }
        GetTempPathW(MAX_PATH, buffer);
        // The process id keeps concurrent runs from sharing a folder; only this folder is marked
        // temporary.
        FPath = std::wstring(buffer) + L"xmlwriter-" + std::to_wstring(GetCurrentProcessId());
        FTemporary = true;
        // The result is not checked, so a folder that already exists is simply reused.
        CreateDirectoryW(FPath.c_str(), nullptr);
    }
    ~TSampleFolder() {
        // Files in a folder named by the variable are left in place for the external checker.
        if (!FTemporary) return;
        // Deletes only the files handed out by File, then the folder, which RemoveDirectoryW
        // removes only when it is empty.
        for (const std::wstring &file : FFiles) DeleteFileW(file.c_str());
        RemoveDirectoryW(FPath.c_str());
    }
    // Records each path for cleanup and returns it; asking twice for one name gives the same path,
    // recorded twice.
    std::wstring File(const std::wstring &name) {
        FFiles.push_back(FPath + L"\\" + name + L".xml");
        return FFiles.back();
    }

private:
    std::wstring FPath;
    bool FTemporary = false;
    std::vector<std::wstring> FFiles;
};

} // namespace

// Writes the samples as files and reads each back. tests/base/scripts/xmllint_writer.sh
// runs this with QIRO_XMLLINT_OUT set and checks the same files with xmllint.
TEST(TORBXMLWriter, WritesWellFormedSampleDocuments) {
    // Each sample is written with the raw writer through RawSettings, then loaded with
    // TORBXMLDocument, which must not throw and must report a count of 1.
    TSampleFolder folder;
    for (const TSample &sample : WellFormedSamples()) {
        const std::wstring file = folder.File(sample.file);
        {
            TFileStream stream(file, fmCreate);
            auto writer = TORBXMLWriter::Create(&stream, RawSettings(sample.configure));
            sample.actions(*writer);
            // Closing inside the scope moves the buffer into the file before the stream is
            // destroyed, so the file is complete when reopened for reading.
            writer->Close();
        }
        TFileStream stream(file, fmOpenRead);
        TORBXMLDocument document;
        EXPECT_NO_THROW(document.LoadFromStream(&stream)) << WideToUtf8(sample.file);
        EXPECT_EQ(document.GetCount(), 1) << WideToUtf8(sample.file);
    }
    // The same through the well-formed writer and the document's own text form.
    {
        TFileStream stream(folder.File(L"well-formed-writer"), fmCreate);
        // Default settings give the well-formed writer; it is not closed explicitly, so freeing it
        // at the end of the scope writes out its buffer.
        auto writer = TORBXMLWriter::Create(&stream, TORBXMLWriterSettings());
        for (const TSample &sample : WellFormedSamples()) {
            // Only the namespaces sample goes through the well-formed writer, whose checks must
            // accept its prefix-before-declaration order.
            if (std::wstring(sample.file) != L"namespaces") continue;
            sample.actions(*writer);
        }
    }
    TORBXMLDocument document;
    TORBXMLNode *root = document.Add(L"Setup");
    // The value holds quotes and markup characters that the document's text form must escape.
    root->Attributes()->Add(L"Version", L"5 \"beta\" <&>");
    // Declares p as an ordinary attribute so that the p:File element below is bound in the saved
    // text.
    root->Attributes()->Add(L"xmlns:p", L"urn:p");
    TORBXMLNode *files = root->Add(L"Files");
    files->Add(L"p:File")->Attributes()->Add(L"Name", L"a.exe");
    // The CR LF in the value exercises line-end handling in the document's text output.
    files->Add(L"File")->SetNodeValue(L"text\r\nwith a break & more");
    root->Add(L"Empty");
    // Saves the same document twice, compact and then indented with attributes on their own lines,
    // into separate files for the external checker.
    for (bool indent : {false, true}) {
        TFileStream stream(folder.File(indent ? L"document-indented" : L"document"), fmCreate);
        TORBXMLDocumentSettings settings;
        settings.Format = kXMLFormatText;
        settings.Indent = indent;
        settings.NewLineOnAttributes = indent;
        document.SaveToStream(&stream, settings);
    }
}
