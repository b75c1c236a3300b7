/*
 * Turns a sequence of write calls into UTF-8 XML on a TStream through two layered writers.
 * TORBXMLRawWriter emits markup and escaped text into a UTF-16 buffer, which FlushBuffer encodes
 * and writes out. It checks call order with a nine-state machine that AdvanceState moves before
 * any output, and an illegal call leaves it permanently in the error state.
 * TORBXMLWellFormedWriter, chosen by Create when settings.WellFormed is set, owns a raw writer and
 * forwards each call after checking names, duplicate attributes, surrogates and namespace
 * prefixes. It keeps a stack of declared namespaces that is cut back when each element ends, and
 * its Write, Flush and Close calls run under Guarded, which marks the wrapper as failed on any
 * exception.
 */
#include "ORB.FileFormats.XML.Writer.h"

#include "Boundary.h"
#include "Encoding.h"
#include "Finally.h"
#include "Format.h"
#include "ORB.Utils.Strings.Encodings.h"

#include <utility>

namespace {

// Reports the state number (0..8, as listed above AdvanceState) and the numeric token that was
// refused.
const wchar_t *const kErrInvalidState = L"Invalid state (FState = %d, AToken = %d)";
const wchar_t *const kErrInvalidChar = L"The %s is an invalid character.";
const wchar_t *const kErrMissingLowSurrogate = L"The surrogate pair is invalid. Missing a low surrogate character.";
const wchar_t *const kErrInvalidSurrogatePair =
    L"The surrogate pair (%s, %s) is invalid. A high surrogate character (0xD800 - 0xDBFF) must always be paired "
    L"with a low surrogate character (0xDC00 - 0xDFFF).";
const wchar_t *const kErrInvalidHighSurrogate =
    L"Invalid high surrogate character (%s). A high surrogate character must have a value from range (0xD800 - "
    L"0xDBFF).";
const wchar_t *const kErrUnboundPrefix = L"Unable to find namespace for the \"%s\" prefix";
const wchar_t *const kErrDuplicateAttribute = L"\"%s\" is a duplicate attribute name.";
const wchar_t *const kErrEmptyLocalName = L"The empty string is not a valid local name.";
const wchar_t *const kErrEmptyName = L"The empty string is not a valid name.";
const wchar_t *const kErrNoStartTag = L"There was no XML start tag open.";
const wchar_t *const kErrInvalidLocalName = L"The %s is invalid for local name";
const wchar_t *const kErrExpectedButSpecified = L"The %s expected, but %s specified.";
const wchar_t *const kErrInvalidNameChar =
    L"Invalid name character in \"%s\". The %d character, hexadecimal value %s, cannot be included in a name.";
// These labels fill the second %s of kErrExpectedButSpecified and name the call that was refused
// while a namespace declaration's value is open.
const wchar_t *const kNamespace = L"Namespace";
const wchar_t *const kEntityRef = L"EntityRef";
const wchar_t *const kCharEntity = L"CharEntity";
const wchar_t *const kRaw = L"Raw";
// Each of these is used on its own as the message of the argument exceptions in the checked
// WriteRaw.
const wchar_t *const kArgBuffer = L"buffer";
const wchar_t *const kArgIndex = L"index";
const wchar_t *const kArgCount = L"count";

const wchar_t *const kXmlVersion = L"1.0";
const wchar_t *const kPrefixXmlns = L"xmlns";
const wchar_t *const kPrefixXml = L"xml";
// The fixed bindings of the "xmlns" and "xml" prefixes, which sit at the bottom of the namespace
// stack.
const wchar_t *const kNamespaceXmlns = L"http://www.w3.org/2000/xmlns/";
const wchar_t *const kNamespaceXml = L"http://www.w3.org/XML/1998/namespace";

// The digits are lower case, so Hex4 and every character reference the writer emits use lower
// case.
constexpr wchar_t kXmlHexDigits[] = L"0123456789abcdef";

// Always gives four zero-padded digits: 0x1F becomes "001f" and 0xD83D becomes "d83d".
std::wstring Hex4(wchar_t ch) {
    const auto code = static_cast<uint16_t>(ch);
    return {kXmlHexDigits[code >> 12], kXmlHexDigits[(code >> 8) & 15], kXmlHexDigits[(code >> 4) & 15],
            kXmlHexDigits[code & 15]};
}

// Used only to name attributes in duplicate-attribute messages.
std::wstring QualifiedName(const std::wstring &prefix, const std::wstring &localName) {
    return prefix.empty() ? localName : prefix + L':' + localName;
}

// The first character must start a name and the others continue it; ':' is neither.
void CheckName(const std::wstring &name) {
    // An empty name passes without any check, so an empty prefix is accepted and callers that need
    // a non-empty name test for it themselves.
    for (size_t i = 0; i < name.size(); ++i) {
        const uint8_t wanted = i == 0 ? kXMLCharNameStart : kXMLCharName;
        // The message quotes the zero-based index i, so in "a:b" the ':' is reported as character
        // 1.
        if (!obXMLIsCharClass(name[i], wanted))
            throw EORBXMLException(Format(kErrInvalidNameChar, name, static_cast<int32_t>(i), Hex4(name[i])));
    }
}

// The entity for a markup character, nullptr for any other.
const wchar_t *MarkupEntity(wchar_t ch) {
    switch (ch) {
    case L'<':
        return L"&lt;";
    case L'>':
        return L"&gt;";
    case L'&':
        return L"&amp;";
    default:
        return nullptr;
    }
}

// The reference that keeps TAB, LF or CR in an attribute value; nullptr for any other.
const wchar_t *LineEndReference(wchar_t ch) {
    switch (ch) {
    case L'\t':
        return L"&#x9;";
    case L'\n':
        return L"&#xA;";
    case L'\r':
        return L"&#xD;";
    default:
        return nullptr;
    }
}

// The message names the code unit only by its four hex digits, so 0x1 appears as "0001".
[[noreturn]] void RaiseInvalidChar(wchar_t ch) { throw EORBXMLArgumentException(Format(kErrInvalidChar, Hex4(ch))); }

} // namespace

// ---- TORBXMLWriter ------------------------------------------------------------------------

TOwned<TORBXMLWriter> TORBXMLWriter::Create(TStream *stream, const TORBXMLWriterSettings &settings) {
    // The raw writer is always built; with WellFormed off it is returned as is, with no name or
    // namespace checks.
    TOwned<TORBXMLWriter> raw = New<TORBXMLRawWriter>(stream, settings);
    if (!settings.WellFormed) return raw;
    // The wrapper takes ownership of the raw writer and forwards every call to it.
    return New<TORBXMLWellFormedWriter>(std::move(raw));
}

void TORBXMLWriter::WriteAttributeString(const std::wstring &localName, std::wstring_view value) {
    // The calls are virtual, so on the well-formed writer each step goes through its checks. The
    // attribute gets no prefix.
    WriteStartAttribute(std::wstring(), localName);
    WriteString(value);
    WriteEndAttribute();
}

// ---- TORBXMLRawWriter: state and buffer ---------------------------------------------------

TORBXMLRawWriter::TORBXMLRawWriter(TStream *stream, const TORBXMLWriterSettings &settings)
    : FStream(stream), FBuffer(kBufferLength + kBufferSpare), FCheckCharacters(settings.CheckCharacters),
      FReplaceInvalidChars(settings.ReplaceInvalidChars), FIndentChars(settings.IndentChars),
      FNewLineChars(settings.NewLineChars), FNewLineHandling(settings.NewLineHandling),
      FNewLineOnAttributes(settings.NewLineOnAttributes), FIndent(settings.Indent),
      FOmitXmlDeclaration(settings.OmitXmlDeclaration) {
    // Room for eight open elements before the vector grows; this is only a capacity hint.
    FElements.reserve(8);
}

// Runs Close so that buffered output reaches the stream; Close does nothing if the writer is
// already closed or failed.
void TORBXMLRawWriter::BeforeDestruction() {
    // Nothing can report a failure here; Close() called before freeing does.
    obDropExceptions([this] { Close(); });
    TORBXMLWriter::BeforeDestruction();
}

uint8_t TORBXMLRawWriter::GetWriteState() const {
    // Indexed by FState, so entry k is the public state for machine state k: states 1 and 4 both
    // report content, and states 5 and 6 both report attribute.
    static constexpr uint8_t kWriteStates[] = {kXMLWriteStart,     kXMLWriteContent, kXMLWriteProlog,
                                               kXMLWriteElement,   kXMLWriteContent, kXMLWriteAttribute,
                                               kXMLWriteAttribute, kXMLWriteClosed,  kXMLWriteError};
    return kWriteStates[FState];
}

// The state machine: 0 start, 1 after the root element, 2 prolog, 3 start tag open,
// 4 content, 5 attribute started, 6 attribute value, 7 closed, 8 error.
void TORBXMLRawWriter::AdvanceState(TToken token) {
    const uint8_t old = FState;
    // next starts at 8, so any state and token pair not listed below is an error.
    uint8_t next = 8;
    switch (old) {
    case 0:
        // From the start state only a declaration (leading to the prolog) or a root element is
        // allowed.
        if (token == tkStartDocument)
            next = 2;
        else if (token == tkStartElement)
            next = 3;
        break;
    case 2:
        // In the prolog only the root element may follow, so a comment or text there fails.
        if (token == tkStartElement) next = 3;
        break;
    case 3:
    case 4:
        if (token == tkStartElement || token == tkContent)
            next = token == tkStartElement ? 3 : 4;
        else if (token == tkEndElement)
            next = FElements.size() == 1 ? 1 : 4;
        else if (token == tkStartAttribute && old == 3)
            next = 5;
        break;
    case 5:
    case 6:
        if (token == tkEndAttribute)
            next = 3;
        else if (token == tkContent)
            next = 6;
        break;
    default:
        break;
    }
    if (next == 8) {
        // The state is set to 8 before throwing, so the failure sticks and later Flush and Close
        // return without writing.
        FState = 8;
        throw Exception(Format(kErrInvalidState, static_cast<int32_t>(old), static_cast<int32_t>(token)));
    }
    // A start tag is left without its '>' so that attributes can still be added; the first child
    // or content closes it here. End tokens close the tag themselves with "/>" or '>'.
    if (old == 3 && (token == tkStartElement || token == tkContent)) PutChar(L'>');
    FState = next;
}

void TORBXMLRawWriter::PutChar(wchar_t ch) {
    // Flushes before storing, so FBufferPos never passes kBufferLength.
    if (FBufferPos >= kBufferLength) FlushBuffer();
    FBuffer[FBufferPos++] = ch;
}

void TORBXMLRawWriter::PutText(std::wstring_view text) {
    for (wchar_t ch : text) PutChar(ch);
}

void TORBXMLRawWriter::PutHex4(wchar_t ch) { PutText(Hex4(ch)); }

void TORBXMLRawWriter::PutQualifiedName(const std::wstring &prefix, const std::wstring &localName) {
    if (!prefix.empty()) {
        PutText(prefix);
        PutChar(L':');
    }
    PutText(localName);
}

void TORBXMLRawWriter::PutLineBreak() {
    PutText(FNewLineChars);
    // The indent is FIndentLevel copies of IndentChars written after NewLineChars.
    for (int32_t i = 0; i < FIndentLevel; ++i) PutText(FIndentChars);
}

void TORBXMLRawWriter::PopElement() {
    FElements.pop_back();
    --FIndentLevel;
}

// Encodes positions 1 .. FBufferPos - 1. A high surrogate at the very end waits for its
// partner, so that a pair is never encoded in two halves.
void TORBXMLRawWriter::FlushBuffer() {
    int32_t end = FBufferPos;
    // For example, FBufferPos 5 with slots 1..4 holding "abc" and a high surrogate gives end 4.
    // "abc" is encoded, 'c' moves to slot 0, the surrogate moves to slot 1, and FBufferPos becomes
    // 2.
    if (end > 1 && obXMLIsHighSurrogate(FBuffer[end - 1])) --end;
    if (end > 1) {
        const std::vector<uint8_t> bytes =
            TEncoding::UTF8()->GetBytes(std::wstring_view(FBuffer.data() + 1, static_cast<size_t>(end - 1)));
        // The rollback step given to obWithRollback puts the writer in state 8 when the stream
        // write fails.
        obWithRollback([&] { FStream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); },
                       [this] { FState = 8; });
        // Slot 0 keeps the last character written, so WriteFullEndElement can look back at
        // FBuffer[FBufferPos - 1] even right after a flush.
        FBuffer[0] = FBuffer[end - 1];
    }
    const int32_t kept = FBufferPos - end;
    if (kept > 0) FBuffer[1] = FBuffer[end];
    FBufferPos = 1 + kept;
}

void TORBXMLRawWriter::Flush() {
    // Closed or failed writers ignore Flush, so nothing more reaches the stream after an error.
    if (FState == 7 || FState == 8) return;
    FlushBuffer();
}

void TORBXMLRawWriter::Close() {
    if (FState == 7 || FState == 8) return;
    // Close flushes but neither ends open elements nor releases the stream; state 7 refuses every
    // later token.
    FlushBuffer();
    FState = 7;
}

// ---- TORBXMLRawWriter: escaping -----------------------------------------------------------

size_t TORBXMLRawWriter::PutLineEnd(std::wstring_view text, size_t i) {
    const bool crlf = text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n';
    // Without Replace the unit is copied and i is returned unchanged, so a CR LF pair takes two
    // calls, one per unit.
    if (FNewLineHandling != kXMLNewLineReplace) {
        PutChar(text[i]);
        return i;
    }
    PutText(FNewLineChars);
    // Returns the index of the last unit consumed so that the caller's ++i moves past it: "\r\n"
    // at i under Replace writes one NewLineChars and returns i + 1.
    return crlf ? i + 1 : i;
}

size_t TORBXMLRawWriter::PutOther(std::wstring_view text, size_t i, bool allowCharRef) {
    const wchar_t ch = text[i];
    if (obXMLIsHighSurrogate(ch)) {
        if (i + 1 >= text.size()) throw EORBXMLArgumentException(kErrMissingLowSurrogate);
        if (!obXMLIsLowSurrogate(text[i + 1]))
            throw EORBXMLInvalidSurrogatePairException(Format(kErrInvalidSurrogatePair, Hex4(ch), Hex4(text[i + 1])));
        PutChar(ch);
        PutChar(text[i + 1]);
        // A valid pair is copied as two units, and both are consumed.
        return i + 1;
    }
    if (obXMLIsLowSurrogate(ch)) throw EORBXMLArgumentException(Format(kErrInvalidHighSurrogate, Hex4(ch)));
    // Surrogates were handled above, so this copies every other unit from 0x80 up to 0xFFFD
    // unchanged.
    if (ch >= 0x80 && ch <= 0xFFFD) {
        PutChar(ch);
        return i;
    }
    // What remains are units below 0x80 that the caller did not handle, plus 0xFFFE and 0xFFFF;
    // with CheckCharacters set they throw.
    if (FCheckCharacters) RaiseInvalidChar(ch);
    // Raw, CDATA and comment output cannot hold a reference, so the unit is written as is.
    if (!allowCharRef) {
        PutChar(ch);
    } else if (FReplaceInvalidChars) {
        // 0x1 becomes "_x0001_" with ReplaceInvalidChars set, and "&#x0001;" otherwise.
        PutText(L"_x");
        PutHex4(ch);
        PutChar(L'_');
    } else {
        PutText(L"&#x");
        PutHex4(ch);
        PutChar(L';');
    }
    return i;
}

void TORBXMLRawWriter::PutEscapedText(std::wstring_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t ch = text[i];
        // Quotes and TAB need no escaping in element text, so they are copied along with the
        // attribute-value class.
        if (obXMLIsCharClass(ch, kXMLCharAttrValue) || ch == L'\'' || ch == L'"' || ch == L'\t')
            PutChar(ch);
        else if (const wchar_t *entity = MarkupEntity(ch))
            PutText(entity);
        else if (ch == L'\r' && FNewLineHandling == kXMLNewLineEntitize)
            PutText(L"&#xD;");
        else if (ch == L'\r' || ch == L'\n')
            i = PutLineEnd(text, i);
        else
            i = PutOther(text, i, true);
    }
}

void TORBXMLRawWriter::PutEscapedAttribute(std::wstring_view text) {
    const bool keepLineEnds = FNewLineHandling == kXMLNewLineNone;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t ch = text[i];
        if (obXMLIsCharClass(ch, kXMLCharAttrValue) || ch == L'\'')
            PutChar(ch);
        else if (ch == L'"')
            PutText(L"&quot;");
        else if (const wchar_t *entity = MarkupEntity(ch))
            PutText(entity);
        else if (const wchar_t *reference = LineEndReference(ch))
            keepLineEnds ? PutChar(ch) : PutText(reference);
        else
            i = PutOther(text, i, true);
    }
}

void TORBXMLRawWriter::PutRaw(std::wstring_view text, TRawKind kind) {
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t ch = text[i];
        // Line ends in raw, CDATA and comment text follow NewLineHandling just as in element text.
        if (ch == L'\r' || ch == L'\n') {
            i = PutLineEnd(text, i);
        } else if (kind == TRawKind::CData && ch == L'>' && i >= 2 && text[i - 1] == L']' && text[i - 2] == L']') {
            PutText(L"]]><![CDATA[>");
        } else if (kind == TRawKind::Comment && ch == L'-') {
            PutChar(ch);
            if (i + 1 == text.size() || text[i + 1] == L'-') PutChar(L' ');
        } else if (obXMLIsCharClass(ch, kXMLCharData)) {
            PutChar(ch);
        } else {
            // Invalid units are checked under CheckCharacters but are never turned into references
            // here.
            i = PutOther(text, i, false);
        }
    }
}

// ---- TORBXMLRawWriter: operations ---------------------------------------------------------

void TORBXMLRawWriter::WriteStartDocument(uint8_t standalone) {
    // AdvanceState runs first, so a second call, or a call after an element has started, throws
    // before anything is written.
    AdvanceState(tkStartDocument);
    if (FOmitXmlDeclaration || FDeclarationWritten) return;
    PutText(L"<?xml version=\"");
    PutText(kXmlVersion);
    PutText(L"\" encoding=\"");
    // The declared encoding is the name of the same UTF-8 encoding that FlushBuffer uses.
    PutText(TORBEncodings::GetName(TEncoding::UTF8()));
    PutChar(L'"');
    // Any other standalone value leaves the attribute out.
    if (standalone == kXMLStandaloneYes || standalone == kXMLStandaloneNo) {
        PutText(L" standalone=\"");
        PutText(standalone == kXMLStandaloneYes ? L"yes" : L"no");
        PutChar(L'"');
    }
    PutText(L"?>");
    FDeclarationWritten = true;
}

void TORBXMLRawWriter::WriteStartElement(const std::wstring &prefix, const std::wstring &localName) {
    // Writes the declaration automatically before the root element unless it is omitted; this
    // moves state 0 to 2, so the StartElement token below is accepted.
    if (FState == 0 && !FOmitXmlDeclaration) WriteStartDocument(kXMLStandaloneOmit);
    AdvanceState(tkStartElement);
    // The root gets a line break only when a declaration precedes it; nested elements get one only
    // when Indent is set.
    if (FElements.empty() ? !FOmitXmlDeclaration : FIndent) PutLineBreak();
    // Incremented after the break, so an element's own indent equals its parent's depth: a child
    // of the root gets one IndentChars.
    ++FIndentLevel;
    PutChar(L'<');
    PutQualifiedName(prefix, localName);
    FElements.push_back({prefix, localName});
}

void TORBXMLRawWriter::WriteEndElement() {
    // Once content has been written the tag cannot be self-closed, so the full end tag is used.
    if (FState != 3) return WriteFullEndElement();
    AdvanceState(tkEndElement);
    PopElement();
    PutText(L"/>");
}

void TORBXMLRawWriter::WriteFullEndElement() {
    // The open start tag is closed here because AdvanceState adds '>' only for start and content
    // tokens, so an empty element becomes "<a></a>".
    if (FState == 3) PutChar(L'>');
    AdvanceState(tkEndElement);
    // Moved out before PopElement removes the entry.
    const TElement element = std::move(FElements.back());
    PopElement();
    // A break goes before the end tag only when the last output was '>', that is markup rather
    // than text. The level has already been lowered, so the end tag lines up with its start tag.
    if (FIndent && FBuffer[FBufferPos - 1] == L'>') PutLineBreak();
    PutText(L"</");
    PutQualifiedName(element.Prefix, element.LocalName);
    PutChar(L'>');
}

void TORBXMLRawWriter::WriteStartAttribute(const std::wstring &prefix, const std::wstring &localName) {
    AdvanceState(tkStartAttribute);
    if (FNewLineOnAttributes) PutLineBreak();
    PutChar(L' ');
    PutQualifiedName(prefix, localName);
    // The value is written by WriteChars in state 6 and closed with '"' by WriteEndAttribute.
    PutText(L"=\"");
}

void TORBXMLRawWriter::WriteEndAttribute() {
    AdvanceState(tkEndAttribute);
    PutChar(L'"');
}

void TORBXMLRawWriter::WriteChars(const wchar_t *buffer, int32_t count) {
    // The token advances even for count 0, so an empty write still closes an open start tag or
    // enters the attribute value.
    AdvanceState(tkContent);
    if (count < 1) return;
    const std::wstring_view text(buffer, static_cast<size_t>(count));
    // State 6 means inside an attribute value; the first content token after WriteStartAttribute
    // sets it.
    if (FState == 6)
        PutEscapedAttribute(text);
    else
        PutEscapedText(text);
}

void TORBXMLRawWriter::WriteCData(std::wstring_view text) {
    AdvanceState(tkContent);
    PutText(L"<![CDATA[");
    PutRaw(text, TRawKind::CData);
    PutText(L"]]>");
}

void TORBXMLRawWriter::WriteComment(std::wstring_view text) {
    AdvanceState(tkContent);
    PutText(L"<!--");
    PutRaw(text, TRawKind::Comment);
    PutText(L"-->");
}

void TORBXMLRawWriter::WriteEntityRef(const std::wstring &name) {
    AdvanceState(tkContent);
    PutChar(L'&');
    PutText(name);
    PutChar(L';');
}

void TORBXMLRawWriter::WriteCharEntity(wchar_t ch) {
    AdvanceState(tkContent);
    if (FCheckCharacters && !obXMLIsCharClass(ch, kXMLCharData)) RaiseInvalidChar(ch);
    PutText(L"&#x");
    PutHex4(ch);
    PutChar(L';');
}

// The code point of a pair takes two code units, so it is written with eight digits.
void TORBXMLRawWriter::WriteSurrogateCharEntity(wchar_t lowChar, wchar_t highChar) {
    AdvanceState(tkContent);
    // For example, low 0xDE00 and high 0xD83D combine to 0x1F600, which is written as
    // "&#x0001f600;".
    const uint32_t code = obXMLCombineSurrogates(lowChar, highChar);
    PutText(L"&#x");
    PutHex4(static_cast<wchar_t>(code >> 16));
    PutHex4(static_cast<wchar_t>(code & 0xFFFF));
    PutChar(L';');
}

// length is not used and index and count are not checked here; the well-formed writer validates
// them.
void TORBXMLRawWriter::WriteRaw(const wchar_t *buffer, int32_t /*length*/, int32_t index, int32_t count) {
    AdvanceState(tkContent);
    if (count < 1) return;
    PutRaw(std::wstring_view(buffer + index, static_cast<size_t>(count)), TRawKind::Raw);
}

void TORBXMLRawWriter::WriteRaw(std::wstring_view text) {
    AdvanceState(tkContent);
    PutRaw(text, TRawKind::Raw);
}

// ---- TORBXMLWellFormedWriter --------------------------------------------------------------

TORBXMLWellFormedWriter::TORBXMLWellFormedWriter(TOwned<TORBXMLWriter> inner) : FInner(std::move(inner)) {
    FElements.reserve(8);
    // The two fixed bindings occupy slots 0 and 1, and LookupNamespace searches from FNamespaceTop
    // down to slot 0.
    FNamespaces = {{kNamespaceXmlns, kPrefixXmlns}, {kNamespaceXml, kPrefixXml}};
}

void TORBXMLWellFormedWriter::BeforeDestruction() {
    // Nothing can report a failure here; Close() called before freeing does.
    obDropExceptions([this] {
        // Close is skipped when the writer is already closed; errors cannot be reported here
        // either way.
        if (GetWriteState() != kXMLWriteClosed) Close();
    });
    FInner.reset();
    TORBXMLWriter::BeforeDestruction();
}

template <typename F> void TORBXMLWellFormedWriter::Guarded(F &&operation) {
    // The rollback step sets FError, after which GetWriteState reports error whatever the inner
    // writer says, and Close does nothing.
    obWithRollback(std::forward<F>(operation), [this] { FError = true; });
}

uint8_t TORBXMLWellFormedWriter::GetWriteState() const { return FError ? kXMLWriteError : FInner->GetWriteState(); }

const std::wstring *TORBXMLWellFormedWriter::LookupNamespace(const std::wstring &prefix) const {
    // Searching downward makes the innermost declaration of a prefix win over outer ones. The
    // returned pointer refers into FNamespaces and stays valid only until the vector grows.
    for (int32_t i = FNamespaceTop; i >= 0; --i)
        if (FNamespaces[i].Prefix == prefix) return &FNamespaces[i].NamespaceURI;
    return nullptr;
}

// Resolves the prefixes of the open start tag once all its attributes are known, so that
// declarations written after a prefixed attribute still count.
void TORBXMLWellFormedWriter::FinishStartTag() {
    // Acts only while the inner start tag is still open; inside an attribute value or after
    // content there is nothing to resolve.
    if (FInner->GetWriteState() != kXMLWriteElement) return;
    bool anyPrefix = false;
    for (TAttribute &attribute : FAttributes) {
        if (attribute.Prefix.empty()) continue;
        const std::wstring *uri = LookupNamespace(attribute.Prefix);
        if (!uri) throw EORBXMLException(Format(kErrUnboundPrefix, attribute.Prefix));
        attribute.NamespaceURI = *uri;
        anyPrefix = true;
    }
    // Namespace duplicates are possible only once some attribute has a prefix, and each later
    // attribute is compared with all earlier ones. For example, with xmlns:a and xmlns:b bound to
    // the same URI, "a:x" and "b:x" clash although their written names differ.
    if (anyPrefix) {
        for (size_t i = 0; i < FAttributes.size(); ++i) {
            const TAttribute &later = FAttributes[i];
            // Unprefixed attributes keep an empty URI and are never compared as the later one;
            // WriteStartAttribute already refused literal duplicates among them.
            if (later.NamespaceURI.empty()) continue;
            for (size_t j = 0; j < i; ++j)
                if (FAttributes[j].LocalName == later.LocalName && FAttributes[j].NamespaceURI == later.NamespaceURI)
                    throw EORBXMLException(
                        Format(kErrDuplicateAttribute, QualifiedName(later.Prefix, later.LocalName)));
        }
    }
    // The element's own prefix must also be bound, either by an outer element or by this tag's
    // declarations.
    if (!FElements.empty() && !FElements.back().Prefix.empty() && !LookupNamespace(FElements.back().Prefix))
        throw EORBXMLException(Format(kErrUnboundPrefix, FElements.back().Prefix));
    // Cleared only on success, so the next start tag begins with an empty list.
    FAttributes.clear();
}

void TORBXMLWellFormedWriter::CheckNotInDeclaration(const wchar_t *specified) const {
    // While an xmlns attribute's value is open only WriteChars is captured into the URI, so calls
    // that would bypass it are refused.
    if (FInDeclaration) throw EORBXMLArgumentException(Format(kErrExpectedButSpecified, kNamespace, specified));
}

void TORBXMLWellFormedWriter::WriteStartDocument(uint8_t standalone) {
    Guarded([&] { FInner->WriteStartDocument(standalone); });
}

void TORBXMLWellFormedWriter::WriteEndDocument() {
    Guarded([&] { FInner->WriteEndDocument(); });
}

void TORBXMLWellFormedWriter::WriteStartElement(const std::wstring &prefix, const std::wstring &localName) {
    Guarded([&] {
        // Checks the parent's open start tag first, since writing this element closes it.
        FinishStartTag();
        if (localName.empty()) throw EORBXMLArgumentException(kErrEmptyLocalName);
        CheckName(localName);
        // An empty prefix passes CheckName.
        CheckName(prefix);
        FInner->WriteStartElement(prefix, localName);
        ++FDepth;
        // Records the stack top from before this element's own declarations, which arrive later as
        // attributes; EndElement restores it.
        FElements.push_back({prefix, FNamespaceTop});
    });
}

void TORBXMLWellFormedWriter::WriteEndElement() { EndElement(false); }

void TORBXMLWellFormedWriter::WriteFullEndElement() { EndElement(true); }

// The element's namespace declarations go out of scope with it.
void TORBXMLWellFormedWriter::EndElement(bool full) {
    Guarded([&] {
        FinishStartTag();
        // Ending with no open element is refused, with the plain XML exception for the full form
        // and the argument exception otherwise.
        if (FDepth == 0) {
            if (full) throw EORBXMLException(kErrNoStartTag);
            throw EORBXMLArgumentException(kErrNoStartTag);
        }
        if (full)
            FInner->WriteFullEndElement();
        else
            FInner->WriteEndElement();
        // Drops the declarations made on this element and inside it; later declarations reuse
        // their slots.
        FNamespaceTop = FElements.back().NamespaceTop;
        FElements.pop_back();
        --FDepth;
    });
}

void TORBXMLWellFormedWriter::WriteStartAttribute(const std::wstring &prefix, const std::wstring &localName) {
    Guarded([&] {
        if (localName.empty()) throw EORBXMLArgumentException(kErrEmptyLocalName);
        CheckName(localName);
        CheckName(prefix);
        if (prefix == kPrefixXmlns) {
            // Redeclaring the xml or xmlns prefix is refused.
            if (localName == kPrefixXml || localName == kPrefixXmlns)
                throw EORBXMLArgumentException(Format(kErrInvalidLocalName, localName));
            FInDeclaration = true;
            // For "xmlns:p" the declared prefix is p; for a plain "xmlns" below, it is empty, the
            // default namespace.
            FDeclarationPrefix = localName;
            FDeclarationURI.clear();
        } else if (prefix.empty() && localName == kPrefixXmlns) {
            FInDeclaration = true;
            FDeclarationPrefix.clear();
            FDeclarationURI.clear();
        }
        // The inner writer runs first, so a duplicate found below has already been written when
        // the exception marks the writer as failed.
        FInner->WriteStartAttribute(prefix, localName);
        // Compares written names only; FinishStartTag finds namespace duplicates later.
        for (const TAttribute &attribute : FAttributes)
            if (attribute.LocalName == localName && attribute.Prefix == prefix)
                throw EORBXMLException(Format(kErrDuplicateAttribute, QualifiedName(prefix, localName)));
        // The URI stays empty until FinishStartTag resolves the prefix.
        FAttributes.push_back({localName, prefix, std::wstring()});
    });
}

void TORBXMLWellFormedWriter::WriteEndAttribute() {
    Guarded([&] {
        if (FInDeclaration) {
            // Slots above the top are left over from closed elements and are overwritten, so the
            // vector grows only when the stack is deeper than ever before. For example, with slots
            // 0..3 filled and top 1, the next declaration overwrites slot 2.
            ++FNamespaceTop;
            const TNamespace declared{FDeclarationURI, FDeclarationPrefix};
            if (FNamespaceTop < static_cast<int32_t>(FNamespaces.size()))
                FNamespaces[FNamespaceTop] = declared;
            else
                FNamespaces.push_back(declared);
            FInDeclaration = false;
        }
        FInner->WriteEndAttribute();
    });
}

void TORBXMLWellFormedWriter::WriteChars(const wchar_t *buffer, int32_t count) {
    Guarded([&] {
        FinishStartTag();
        // The URI accumulates across several WriteChars calls on the same declaration.
        // FinishStartTag does nothing here, because inside a value the inner state is attribute.
        if (FInDeclaration && count > 0) FDeclarationURI.append(buffer, static_cast<size_t>(count));
        FInner->WriteChars(buffer, count);
    });
}

void TORBXMLWellFormedWriter::WriteCData(std::wstring_view text) {
    Guarded([&] {
        FinishStartTag();
        FInner->WriteCData(text);
    });
}

void TORBXMLWellFormedWriter::WriteComment(std::wstring_view text) {
    Guarded([&] {
        FinishStartTag();
        FInner->WriteComment(text);
    });
}

void TORBXMLWellFormedWriter::WriteEntityRef(const std::wstring &name) {
    Guarded([&] {
        if (name.empty()) throw EORBXMLArgumentException(kErrEmptyName);
        CheckName(name);
        CheckNotInDeclaration(kEntityRef);
        FinishStartTag();
        FInner->WriteEntityRef(name);
    });
}

void TORBXMLWellFormedWriter::WriteCharEntity(wchar_t ch) {
    Guarded([&] {
        // A single surrogate cannot be referenced alone; pairs must go through
        // WriteSurrogateCharEntity.
        if (ch >= 0xD800 && ch <= 0xDFFF) throw EORBXMLArgumentException(kErrMissingLowSurrogate);
        CheckNotInDeclaration(kCharEntity);
        FinishStartTag();
        FInner->WriteCharEntity(ch);
    });
}

void TORBXMLWellFormedWriter::WriteSurrogateCharEntity(wchar_t lowChar, wchar_t highChar) {
    Guarded([&] {
        if (!obXMLIsHighSurrogate(highChar) || !obXMLIsLowSurrogate(lowChar))
            throw EORBXMLInvalidSurrogatePairException(Format(kErrInvalidSurrogatePair, Hex4(highChar), Hex4(lowChar)));
        CheckNotInDeclaration(kCharEntity);
        FinishStartTag();
        FInner->WriteSurrogateCharEntity(lowChar, highChar);
    });
}

void TORBXMLWellFormedWriter::WriteRaw(const wchar_t *buffer, int32_t length, int32_t index, int32_t count) {
    Guarded([&] {
        if (!buffer) throw EORBXMLArgumentNullException(kArgBuffer);
        if (index < 0) throw EORBXMLArgumentOutOfRangeException(kArgIndex);
        // Comparing count with length - index avoids computing index + count. For example, length
        // 10, index 8 and count 3 is refused because 3 > 2.
        if (count < 0 || count > length - index) throw EORBXMLArgumentOutOfRangeException(kArgCount);
        CheckNotInDeclaration(kRaw);
        FinishStartTag();
        FInner->WriteRaw(buffer, length, index, count);
    });
}

void TORBXMLWellFormedWriter::WriteRaw(std::wstring_view text) {
    Guarded([&] {
        CheckNotInDeclaration(kRaw);
        FinishStartTag();
        FInner->WriteRaw(text);
    });
}

void TORBXMLWellFormedWriter::Close() {
    const uint8_t state = GetWriteState();
    // A closed or failed writer is left alone, so Close may be called repeatedly and after errors.
    if (state == kXMLWriteClosed || state == kXMLWriteError) return;
    Guarded([&] { FInner->Close(); });
}

void TORBXMLWellFormedWriter::Flush() {
    Guarded([&] { FInner->Flush(); });
}
