// ORB.FileFormats.XML.Writer.h — XML text from a sequence of calls (start element,
// attribute, text, end element ...). TORBXMLRawWriter produces the text: it escapes,
// writes the XML declaration, indents, normalizes line ends and encodes UTF-8 without a
// byte-order mark, and rejects calls in a wrong order. TORBXMLWellFormedWriter, put in
// front of it, checks names, keeps namespace declarations in scope, resolves prefixes
// and rejects duplicate attributes before passing each call on.
//
// A writer belongs to one thread. Hexadecimal digits in output and messages are lower-case,
// four per UTF-16 code unit.
#pragma once

#include "ORB.FileFormats.XML.Types.h"
#include "Object.h"
#include "Streams.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A character the writers refuse because it is half of a broken surrogate pair.
class EORBXMLInvalidSurrogatePairException : public EORBXMLArgumentException {
public:
    using EORBXMLArgumentException::EORBXMLArgumentException;
};

// Line-end handling of TORBXMLWriterSettings::NewLineHandling.
constexpr uint8_t kXMLNewLineReplace = 0;  // LF, CR LF and CR become NewLineChars
constexpr uint8_t kXMLNewLineEntitize = 1; // CR in text becomes "&#xD;"
constexpr uint8_t kXMLNewLineNone = 2;     // line ends are written as they come

// Write states reported by GetWriteState.
constexpr uint8_t kXMLWriteStart = 0;
constexpr uint8_t kXMLWriteProlog = 1;
constexpr uint8_t kXMLWriteElement = 2;
constexpr uint8_t kXMLWriteAttribute = 3;
constexpr uint8_t kXMLWriteContent = 4;
constexpr uint8_t kXMLWriteClosed = 5;
constexpr uint8_t kXMLWriteError = 6;

// Standalone values of WriteStartDocument.
constexpr uint8_t kXMLStandaloneOmit = 0;
constexpr uint8_t kXMLStandaloneYes = 1;
constexpr uint8_t kXMLStandaloneNo = 2;

struct TORBXMLWriterSettings {
    // Characters XML does not allow raise instead of being written.
    bool CheckCharacters = true;
    // TORBXMLWriter::Create wraps the raw writer in a TORBXMLWellFormedWriter.
    bool WellFormed = true;
    // Without CheckCharacters, a disallowed character in text or an attribute value is
    // written as "_xhhhh_" instead of as a character reference.
    bool ReplaceInvalidChars = true;
    std::wstring IndentChars = L"\t";
    std::wstring NewLineChars = L"\r\n";
    uint8_t NewLineHandling = kXMLNewLineReplace;
    bool NewLineOnAttributes = false;
    bool Indent = false;
    bool OmitXmlDeclaration = false;
};

class TORBXMLWriter : public TObject {
public:
    // The raw writer on stream (not owned), behind a well-formed writer when
    // settings.WellFormed is set. Freeing the writer closes it.
    static TOwned<TORBXMLWriter> Create(TStream *stream, const TORBXMLWriterSettings &settings);

    virtual uint8_t GetWriteState() const = 0;
    virtual void WriteStartDocument(uint8_t standalone) = 0;
    virtual void WriteEndDocument() = 0;
    virtual void WriteStartElement(const std::wstring &prefix, const std::wstring &localName) = 0;
    virtual void WriteEndElement() = 0;
    virtual void WriteFullEndElement() = 0;
    virtual void WriteStartAttribute(const std::wstring &prefix, const std::wstring &localName) = 0;
    virtual void WriteEndAttribute() = 0;
    virtual void WriteCData(std::wstring_view text) = 0;
    virtual void WriteComment(std::wstring_view text) = 0;
    virtual void WriteChars(const wchar_t *buffer, int32_t count) = 0;
    virtual void WriteCharEntity(wchar_t ch) = 0;
    virtual void WriteEntityRef(const std::wstring &name) = 0;
    // count characters of the length characters at buffer, from index; nullptr is no buffer.
    virtual void WriteRaw(const wchar_t *buffer, int32_t length, int32_t index, int32_t count) = 0;
    virtual void WriteRaw(std::wstring_view text) = 0;
    virtual void WriteSurrogateCharEntity(wchar_t lowChar, wchar_t highChar) = 0;
    virtual void Close() {}
    virtual void Flush() {}

    void WriteStartElement(const std::wstring &localName) { WriteStartElement(std::wstring(), localName); }
    void WriteString(std::wstring_view text) { WriteChars(text.data(), static_cast<int32_t>(text.size())); }
    void WriteAttributeString(const std::wstring &localName, std::wstring_view value);
};

// The text producer. Nothing reaches the stream before Flush, Close, freeing, or a full
// buffer. A call in a wrong order raises Exception "Invalid state (FState = s, AToken = t)"
// and leaves the writer in its error state, in which nothing more is written.
class TORBXMLRawWriter : public TORBXMLWriter {
public:
    TORBXMLRawWriter(TStream *stream, const TORBXMLWriterSettings &settings);
    // Closes; a stream failure there is lost: call Close first when it matters.
    void BeforeDestruction() override;

    using TORBXMLWriter::WriteStartElement;
    uint8_t GetWriteState() const override;
    void WriteStartDocument(uint8_t standalone) override;
    // Nothing to do: the caller has closed its elements.
    void WriteEndDocument() override {}
    void WriteStartElement(const std::wstring &prefix, const std::wstring &localName) override;
    void WriteEndElement() override;
    void WriteFullEndElement() override;
    void WriteStartAttribute(const std::wstring &prefix, const std::wstring &localName) override;
    void WriteEndAttribute() override;
    void WriteCData(std::wstring_view text) override;
    void WriteComment(std::wstring_view text) override;
    void WriteChars(const wchar_t *buffer, int32_t count) override;
    void WriteCharEntity(wchar_t ch) override;
    void WriteEntityRef(const std::wstring &name) override;
    void WriteRaw(const wchar_t *buffer, int32_t length, int32_t index, int32_t count) override;
    void WriteRaw(std::wstring_view text) override;
    void WriteSurrogateCharEntity(wchar_t lowChar, wchar_t highChar) override;
    // Writes the buffered characters unless closed or in error; a failing stream write
    // puts the writer into its error state before the error propagates.
    void Flush() override;
    void Close() override;

private:
    enum TToken : uint8_t {
        tkStartDocument = 0,
        tkStartElement = 2,
        tkEndElement = 3,
        tkStartAttribute = 4,
        tkEndAttribute = 5,
        tkContent = 6
    };
    struct TElement {
        std::wstring Prefix;
        std::wstring LocalName;
    };
    static constexpr int32_t kBufferLength = 65536;
    static constexpr int32_t kBufferSpare = 32;

    void AdvanceState(TToken token);
    void PutChar(wchar_t ch);
    void PutText(std::wstring_view text);
    void PutHex4(wchar_t ch);
    void PutQualifiedName(const std::wstring &prefix, const std::wstring &localName);
    void PutLineBreak();
    void PopElement();
    void FlushBuffer();
    // Writes text[i]'s line end (CR, CR LF or LF) with NewLineChars under replace handling;
    // returns the index of its last character.
    size_t PutLineEnd(std::wstring_view text, size_t i);
    // Characters that are neither plain nor a markup character: surrogate pairs, U+0080 ..
    // U+FFFD, and the disallowed ones. Returns the index of the last character used.
    size_t PutOther(std::wstring_view text, size_t i, bool allowCharRef);
    void PutEscapedText(std::wstring_view text);
    void PutEscapedAttribute(std::wstring_view text);
    // CDATA, comments and raw text: unescaped, line ends normalized under replace handling.
    enum class TRawKind { Raw, CData, Comment };
    void PutRaw(std::wstring_view text, TRawKind kind);

    TStream *FStream;
    uint8_t FState = 0;
    bool FDeclarationWritten = false;
    std::vector<TElement> FElements; // the open elements, innermost last
    std::vector<wchar_t> FBuffer;
    int32_t FBufferPos = 1; // position 0 keeps the last character already flushed
    int32_t FIndentLevel = 0;
    bool FCheckCharacters;
    bool FReplaceInvalidChars;
    std::wstring FIndentChars;
    std::wstring FNewLineChars;
    uint8_t FNewLineHandling;
    bool FNewLineOnAttributes;
    bool FIndent;
    bool FOmitXmlDeclaration;
};

// Checks what passes through to the inner writer (owned). Any exception raised by one of
// its operations makes it report the error write state from then on.
class TORBXMLWellFormedWriter : public TORBXMLWriter {
public:
    explicit TORBXMLWellFormedWriter(TOwned<TORBXMLWriter> inner);
    // Closes unless closed, then frees the inner writer; stream failures are lost.
    void BeforeDestruction() override;

    using TORBXMLWriter::WriteStartElement;
    uint8_t GetWriteState() const override;
    void WriteStartDocument(uint8_t standalone) override;
    void WriteEndDocument() override;
    void WriteStartElement(const std::wstring &prefix, const std::wstring &localName) override;
    void WriteEndElement() override;
    void WriteFullEndElement() override;
    void WriteStartAttribute(const std::wstring &prefix, const std::wstring &localName) override;
    void WriteEndAttribute() override;
    void WriteCData(std::wstring_view text) override;
    void WriteComment(std::wstring_view text) override;
    void WriteChars(const wchar_t *buffer, int32_t count) override;
    void WriteCharEntity(wchar_t ch) override;
    void WriteEntityRef(const std::wstring &name) override;
    void WriteRaw(const wchar_t *buffer, int32_t length, int32_t index, int32_t count) override;
    void WriteRaw(std::wstring_view text) override;
    void WriteSurrogateCharEntity(wchar_t lowChar, wchar_t highChar) override;
    void Close() override;
    void Flush() override;

    TORBXMLWriter *Inner() const { return FInner.get(); }

private:
    struct TAttribute {
        std::wstring LocalName;
        std::wstring Prefix;
        std::wstring NamespaceURI;
    };
    struct TElement {
        std::wstring Prefix;
        int32_t NamespaceTop;
    };
    struct TNamespace {
        std::wstring NamespaceURI;
        std::wstring Prefix;
    };

    // Runs one operation; an exception sets the error flag on its way out.
    template <typename F> void Guarded(F &&operation);
    void FinishStartTag();
    void EndElement(bool full);
    void CheckNotInDeclaration(const wchar_t *specified) const;
    const std::wstring *LookupNamespace(const std::wstring &prefix) const;

    TOwned<TORBXMLWriter> FInner;
    bool FError = false;
    std::vector<TAttribute> FAttributes; // of the open start tag
    bool FInDeclaration = false;
    std::wstring FDeclarationPrefix;
    std::wstring FDeclarationURI;
    std::vector<TElement> FElements;
    int32_t FDepth = 0;
    std::vector<TNamespace> FNamespaces; // innermost declaration on top
    int32_t FNamespaceTop = 1;
};
