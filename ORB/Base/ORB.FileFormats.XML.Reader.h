// ORB.FileFormats.XML.Reader.h — a forward-only pull parser for XML 1.0 text.
//
// The caller creates a TORBXMLTextReader on a stream and calls Read() until it returns
// false; each call makes the next node current (element, end tag, text, CDATA, comment,
// processing instruction, whitespace, XML declaration). While the reader stands on an
// element or the declaration, MoveToNextAttribute()/MoveToElement() walk its attributes.
// The reader decodes the stream itself (byte-order mark or the first bytes, then the
// declared encoding), normalizes line ends, expands the five predefined entities and
// character references, resolves namespace prefixes when asked to, and skips document
// type declarations. Every parse error is an EORBXMLException whose message ends with
// " Line L, position P"; after one, Read() returns false.
#pragma once

#include "Encoding.h"
#include "ORB.FileFormats.XML.Types.h"
#include "Object.h"
#include "Streams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Kinds of node, with the numbers the reader reports.
enum TORBXMLNodeType : uint8_t {
    xntNone = 0,
    xntElement = 1,
    xntAttribute = 2,
    xntText = 3,
    xntCDATA = 4,
    xntProcessingInstruction = 7,
    xntComment = 8,
    xntWhitespace = 13,
    xntSignificantWhitespace = 14,
    xntEndElement = 15,
    xntXmlDeclaration = 17,
};

enum TORBXMLReadState : uint8_t { xrsInitial = 0, xrsInteractive = 1, xrsError = 2, xrsEndOfFile = 3, xrsClosed = 4 };

// Document: exactly one root element and no text outside it. Fragment: any number of
// top-level elements and text. Auto: decided by the first content.
enum TORBXMLConformanceLevel : uint8_t { xclAuto = 0, xclFragment = 1, xclDocument = 2 };

enum TORBXMLSpace : uint8_t { xsNone = 0, xsDefault = 1, xsPreserve = 2 };

// Interns names: equal names added to one table are one string, so holders may compare
// them by address. No lock: share a table only between readers of one thread.
class TORBXMLNameTable : public TObject {
public:
    TORBXMLNameTable();
    ~TORBXMLNameTable() override;

    // The interned string equal to name, added when absent. The reference stays valid
    // for the table's life.
    const std::wstring &Add(const std::wstring &name);
    const std::wstring &Add(const wchar_t *buffer, int32_t start, int32_t length);
    // The interned string equal to name, or nullptr; never adds.
    const std::wstring *Get(const std::wstring &name) const;

    // Hash of a name: for each code unit, rotate left by 2 bits and xor its low byte.
    static uint32_t Hash(const wchar_t *text, int32_t length);

private:
    struct TItem {
        uint32_t Hash;
        std::wstring Name;
        std::unique_ptr<TItem> Next;
    };
    const std::wstring *Find(const wchar_t *text, int32_t length, uint32_t hash) const;
    void Grow();

    std::vector<std::unique_ptr<TItem>> FBuckets;
    size_t FCount = 0;
};

// Prefix-to-namespace bindings in nested scopes. The empty prefix, "xmlns" and "xml"
// are bound from the start.
class TORBXMLNamespaceManager : public TObject {
public:
    struct TNamespaceDeclaration {
        const std::wstring *Prefix;
        const std::wstring *NamespaceURI;
        int32_t ScopeId;
        int32_t PreviousDeclIndex;
    };

    explicit TORBXMLNamespaceManager(TORBXMLNameTable *nameTable);

    void PushScope();
    // Removes the declarations of the innermost scope; false at the outermost scope.
    bool PopScope();
    // Binds prefix in the current scope (a second binding in one scope replaces the
    // first). Raises EORBXMLArgumentException for "xmlns" and for "xml" with any other
    // namespace name than its reserved one.
    void AddNamespace(const std::wstring &prefix, const std::wstring &namespaceURI);
    // The namespace name of the newest binding of prefix with a non-empty name; empty
    // when there is none.
    const std::wstring &LookupNamespace(const std::wstring &prefix) const;

private:
    int32_t LookupNamespaceDecl(const std::wstring &prefix) const;

    TORBXMLNameTable *FNameTable;
    std::vector<TNamespaceDeclaration> FDecls;
    int32_t FLastDecl = 0;
    int32_t FScopeId = 1;
    bool FUseHashtable = false;
    std::unordered_map<std::wstring, int32_t> FHashtable;
    const std::wstring *FXml;
    const std::wstring *FXmlNs;
    const std::wstring *FEmpty;
};

// One node: an element level, an attribute, or the node the reader stands on.
struct TORBXMLNodeData {
    int32_t Depth = 0;
    bool IsEmptyOrDefault = false; // for an element: written as an empty-element tag
    int32_t LineNumber = 0;        // where the node starts
    int32_t LinePosition = 0;
    int32_t ValueLineNumber = 0; // where an attribute's value starts
    int32_t ValueLinePosition = 0;
    const std::wstring *LocalName = nullptr; // interned; never nullptr once the node is set
    const std::wstring *NamespaceURI = nullptr;
    const std::wstring *Prefix = nullptr;
    wchar_t QuoteChar = L'"';
    TORBXMLNodeType NodeType = xntNone;
    std::wstring Value;
    bool XmlContextPushed = false;

    // Prefix ":" LocalName, or LocalName when there is no prefix; interned on first use.
    const std::wstring &NameWithPrefix(TORBXMLNameTable &nameTable);

private:
    const std::wstring *FNameWithPrefix = nullptr;
    friend class TORBXMLTextReader;
};

// Settings of a TORBXMLTextReader; the defaults are the members' initial values.
struct TORBXMLReaderSettings {
    bool CheckCharacters = true; // character references must name characters allowed in a document
    TORBXMLConformanceLevel ConformanceLevel = xclDocument;
    TEncoding *DefaultEncoding = nullptr; // when given, used without looking at the first bytes
    bool IgnoreComments = false;
    bool IgnoreProcessingInstructions = false;
    bool IgnoreWhitespace = false; // whitespace-only text outside xml:space "preserve" is skipped
    int32_t LineNumberOffset = 0;  // added to every reported line and position
    int32_t LinePositionOffset = 0;
    int64_t MaxCharactersInDocument = 0;   // 0: no limit
    TORBXMLNameTable *NameTable = nullptr; // nullptr: the reader has its own
    bool SupportNamespaces = true;
};

// The reader's interface. The current node's properties are read through the accessors;
// they describe the attribute after MoveToNextAttribute().
class TORBXMLReader : public TObject {
public:
    ~TORBXMLReader() override;

    virtual std::wstring GetValue() = 0;
    virtual std::wstring GetAttribute(const std::wstring &localName, const std::wstring &namespaceURI) = 0;
    virtual std::wstring LookupNamespace(const std::wstring &prefix) = 0;
    virtual bool MoveToElement() = 0;
    virtual bool MoveToNextAttribute() = 0;
    virtual bool Read() = 0;
    // On an element: reads past its end tag; on any other node: reads once.
    virtual void Skip();
    virtual bool TryGetAttribute(const std::wstring &name, std::wstring &value) = 0;
    virtual bool TryGetAttribute(const std::wstring &prefix, const std::wstring &localName,
                                 const std::wstring &namespaceURI, std::wstring &value) = 0;

    TORBXMLNodeData *CurrentNode() const { return FCurNode; }
    TORBXMLNodeType NodeType() const { return FCurNode->NodeType; }
    const std::wstring &LocalName() const { return *FCurNode->LocalName; }
    const std::wstring &Prefix() const { return *FCurNode->Prefix; }
    const std::wstring &NamespaceURI() const { return *FCurNode->NamespaceURI; }
    const std::wstring &Name() const { return FCurNode->NameWithPrefix(*FNameTable); } // qualified name
    int32_t Depth() const { return FCurNode->Depth; }
    bool IsEmptyElement() const { return FCurNode->NodeType == xntElement && FCurNode->IsEmptyOrDefault; }
    int32_t LineNumber() const { return FCurNode->LineNumber; }
    int32_t LinePosition() const { return FCurNode->LinePosition; }
    TORBXMLReadState ReadState() const { return FReadState; }
    TORBXMLNameTable *NameTable() const { return FNameTable; }

protected:
    TORBXMLReader(TORBXMLNameTable *nameTable);

    TORBXMLNodeData *FCurNode = nullptr;
    TORBXMLNameTable *FNameTable;
    TOwned<TORBXMLNameTable> FOwnNameTable;
    TORBXMLReadState FReadState = xrsInitial;
    const std::wstring *FEmptyString;
};

class TORBXMLTextReader : public TORBXMLReader {
public:
    struct TXmlContext {
        TORBXMLSpace XmlSpace = xsNone;
        std::wstring XmlLang;
        const std::wstring *DefaultNamespace = nullptr;
        std::unique_ptr<TXmlContext> Previous;
    };

    // Raises EORBXMLArgumentNullException "input" for a nullptr stream, the platform's
    // ENotImplemented for 32-bit encodings, and the reader's errors for an unknown
    // encoding or a document over MaxCharactersInDocument. Reads the first bytes but
    // parses nothing. The reader never rewinds or frees the stream.
    TORBXMLTextReader(const TORBXMLReaderSettings &settings, TStream *stream);
    ~TORBXMLTextReader() override;

    // The current node's value; trimmed of characters up to U+0020 at both ends unless
    // xml:space "preserve" is in force.
    std::wstring GetValue() override;
    std::wstring GetAttribute(const std::wstring &localName, const std::wstring &namespaceURI) override;
    std::wstring LookupNamespace(const std::wstring &prefix) override;
    bool MoveToElement() override;
    bool MoveToNextAttribute() override;
    // The next node; false at the end of the input and after an error.
    bool Read() override;
    // A name with ':' matches an attribute's qualified name, one without an attribute
    // with that local name and no prefix.
    bool TryGetAttribute(const std::wstring &name, std::wstring &value) override;
    // With a namespace name: matched by local name and namespace; without: by local
    // name and prefix.
    bool TryGetAttribute(const std::wstring &prefix, const std::wstring &localName, const std::wstring &namespaceURI,
                         std::wstring &value) override;

    // Turns whole byte sequences of the input into UTF-16; never splits a character
    // between refills. (Used by the reader's input only.)
    class TDecoder {
    public:
        virtual ~TDecoder() = default;
        // Decodes from count bytes at most maxChars code units (maxChars >= 8) and tells how
        // many bytes it took. final: no more bytes will come. failed is set when the very
        // first character is invalid; 0 characters without failure means "need more bytes"
        // (or, when final, that the rest cannot form a character).
        virtual int32_t Decode(const uint8_t *bytes, int32_t count, bool final, wchar_t *chars, int32_t maxChars,
                               int32_t &bytesUsed, bool &failed) = 0;
        // How many bytes text takes in this encoding.
        virtual int64_t ByteCount(const wchar_t *text, int32_t length) const = 0;
    };

private:
    enum class TStep : uint8_t {
        Start,
        DocumentContent,
        ElementContent,
        EnterElementContent,
        LeaveElement,
        LeaveEmptyElement,
        ResetAttributesRootLevel,
        Error,
        EndOfInput,
    };

    // The decoding input: characters in FChars[0, CharsUsed) with a 0 after them.
    struct TParsingState {
        std::vector<wchar_t> Chars;
        int32_t CharPos = 0;
        int32_t CharsUsed = 0;
        std::vector<uint8_t> Bytes;
        int32_t BytePos = 0;
        int32_t BytesUsed = 0;
        TStream *Stream = nullptr;
        TEncoding *Encoding = nullptr;
        std::unique_ptr<TDecoder> Decoder;
        bool DecoderIsAscii = false;
        bool IsEof = false;
        bool IsStreamEof = false;
        bool AppendMode = false;
        int32_t LineNo = 1;
        int32_t LineStartPos = -1;
        int32_t DocumentStartBytePos = 0;
    };

    // ---- Input (ORB.FileFormats.XML.Reader.Input.cpp) ----
    void InitStreamInput(TStream *stream, TEncoding *defaultEncoding);
    TEncoding *DetectEncoding();
    void SetupEncoding(TEncoding *encoding);
    void SwitchEncoding(TEncoding *newEncoding);
    void SwitchEncodingToUTF8();
    int32_t ReadData();
    void ReadBytes();
    int32_t DecodeChars(int32_t maxChars);
    int32_t CharsCapacity() const { return static_cast<int32_t>(FPs.Chars.size()) - 1; }
    void GrowChars();
    void CountCharacters(int32_t count);

    // ---- Errors ----
    [[noreturn]] void Throw(int32_t pos, const std::wstring &msg, std::initializer_list<TFormatArg> args = {});
    [[noreturn]] void ThrowAt(int32_t lineNo, int32_t linePos, const std::wstring &msg,
                              std::initializer_list<TFormatArg> args = {});
    [[noreturn]] void ThrowWithoutLineInfo(const std::wstring &msg, std::initializer_list<TFormatArg> args = {});
    [[noreturn]] void ThrowInvalidChar(int32_t pos);
    [[noreturn]] void ThrowInvalidCharAt(int32_t lineNo, int32_t linePos, wchar_t ch, wchar_t next);
    [[noreturn]] void ThrowUnexpectedEOF(int32_t pos);
    [[noreturn]] void ThrowUnknownEncoding(int32_t pos, const std::wstring &name);
    [[noreturn]] void ThrowUnexpectedToken(int32_t pos, const std::wstring &expected1,
                                           const std::wstring &expected2 = std::wstring());
    [[noreturn]] void ThrowExpectingWhitespace(int32_t pos);
    [[noreturn]] void ThrowUnclosedElements();
    [[noreturn]] void ThrowTagMismatch(TORBXMLNodeData *startTag);
    void SetErrorState();
    std::wstring ParseUnexpectedToken(int32_t &pos);

    // ---- Scanning helpers ----
    int32_t LinePosOf(int32_t pos) const { return pos - FPs.LineStartPos; }
    void OnNewLine(int32_t pos);
    bool EnsureChars(int32_t &pos, int32_t count);
    bool StrEqual(int32_t pos, const wchar_t *text) const;
    int32_t EatWhitespaces(std::wstring *sb);
    int32_t ParseQName(int32_t &colonPos, bool isQName = true);
    int32_t ParseName();
    static constexpr int32_t kNeedMoreChars = 0, kTookLineEnd = 1, kTookPair = 2;
    int32_t TakeLineEndOrPair(int32_t &pos, std::wstring &sb);

    // ---- Parsing ----
    bool ParseXmlDeclaration();
    bool ParseDocumentContent();
    bool ParseElementContent();
    void ParseElement();
    void ParseAttributes();
    void ParseAttributeValueSlow(int32_t pos, wchar_t quoteChar, TORBXMLNodeData *attr);
    void ParseEndElement();
    bool ParseText();
    bool ParseRootLevelWhitespace();
    std::wstring ScanContent(wchar_t stop, bool doubled, const wchar_t *eofToken);
    void ParseCDataOrComment(TORBXMLNodeType type);
    bool ParsePI();
    void ParseDoctypeDecl();
    void SkipPublicOrSystemIdLiteral();
    void SkipUntil(wchar_t stopChar, bool recognizeLiterals);
    bool ParseReference(int32_t &pos, std::wstring &sb, bool &isWhitespace);
    int32_t ParseNumericCharRef(int32_t pos, std::wstring &sb, bool &isWhitespace);
    int32_t ParseNamedCharRef(int32_t pos, std::wstring &sb);

    // ---- Nodes, attributes and namespaces ----
    TORBXMLNodeData *AddNode(int32_t nodeIndex, int32_t depth);
    TORBXMLNodeData *AddAttribute(int32_t endNamePos, int32_t colonPos);
    void ResetAttributes();
    void PushXmlContext();
    void PopXmlContext();
    void PopElementContext();
    void OnDefaultNamespaceDecl(TORBXMLNodeData *attr);
    void OnNamespaceDecl(TORBXMLNodeData *attr);
    void OnXmlReservedAttribute(TORBXMLNodeData *attr);
    void AddNamespace(const std::wstring &prefix, const std::wstring &uri, TORBXMLNodeData *attr);
    void ElementNamespaceLookup();
    void AttributeNamespaceLookup();
    const std::wstring &LookupNamespace(TORBXMLNodeData *node);
    void AttributeDuplCheck();
    TORBXMLNodeType GetWhitespaceType() const;
    void SetNamedNode(TORBXMLNodeData *node, TORBXMLNodeType type, const std::wstring &localName,
                      const std::wstring &prefix);

    TORBXMLReaderSettings FSettings;
    TParsingState FPs;
    int64_t FCharactersInDocument = 0;
    TStep FStep = TStep::Start;
    TStep FNextStep = TStep::DocumentContent;
    TORBXMLConformanceLevel FFragmentType;
    bool FRootElementParsed = false;

    std::vector<std::unique_ptr<TORBXMLNodeData>> FNodes; // one per nesting level
    int32_t FIndex = 0;
    std::vector<std::unique_ptr<TORBXMLNodeData>> FAttrs; // attributes of the current element
    int32_t FAttrCount = 0;
    int32_t FCurAttrIndex = -1;

    std::unique_ptr<TXmlContext> FXmlContext;
    TOwned<TORBXMLNamespaceManager> FNamespaceManager;
    const std::wstring *FXml;
    const std::wstring *FXmlNs;
    const std::wstring *FXmlNsNamespace; // reserved namespace names
    const std::wstring *FXmlNamespace;
};
