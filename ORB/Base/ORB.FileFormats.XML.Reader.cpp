// The XML text reader's names, namespaces, nodes, public interface and error path. The
// scanners live in ORB.FileFormats.XML.Reader.Parser.cpp, the decoding input in
// ORB.FileFormats.XML.Reader.Input.cpp.
#include "ORB.FileFormats.XML.Reader.h"

#include "Finally.h"
#include "ORB.Utils.Strings.h"

#include <functional>

namespace {

// These namespace names are interned by the reader and the namespace manager, so later checks can
// compare the interned pointers instead of comparing text.
const wchar_t kXmlNsNamespace[] = L"http://www.w3.org/2000/xmlns/";
const wchar_t kXmlNamespace[] = L"http://www.w3.org/XML/1998/namespace";
const wchar_t kXml[] = L"xml";
const wchar_t kXmlNs[] = L"xmlns";
const wchar_t kSpace[] = L"space";
const wchar_t kLang[] = L"lang";
const wchar_t kPreserve[] = L"preserve";
const wchar_t kDefault[] = L"default";
const wchar_t kInput[] = L"input";

// The message templates are filled by Format or by the EORBXMLException constructor, which
// receives one argument for each %s.
const wchar_t kXmlPrefix[] = L"Prefix 'xml' is reserved for use by XML and can be mapped only to namespace name '%s'.";
const wchar_t kXmlnsPrefix[] = L"Prefix 'xmlns' is reserved for use by XML.";
const wchar_t kNamespaceDeclXmlXmlns[] =
    L"Prefix '%s' cannot be mapped to namespace name reserved for 'xml' or 'xmlns'.";
const wchar_t kBadNamespaceDecl[] = L"Invalid namespace declaration.";
const wchar_t kInvalidXmlSpace[] = L"'%s' is an invalid xml:space value.";
const wchar_t kUnknownNs[] = L"'%s' is an undeclared namespace.";
const wchar_t kDupAttributeName[] = L"%s is a duplicate attribute name";
const wchar_t kInvalidCharacter[] = L"'%s', hexadecimal value %s, is an invalid character.";
const wchar_t kUnexpectedEOF1[] = L"Unexpected end of file has occurred.";
const wchar_t kUnexpectedEOFInElementContent[] =
    L"Unexpected end of file has occurred. The following elements are not closed: %s";
const wchar_t kUnexpectedToken[] = L"'%s' is an unexpected token. The expected token is '%s'.";
const wchar_t kUnexpectedToken2[] = L"'%s' is an unexpected token. The expected token is '%s' or '%s'.";
const wchar_t kExpectingWhiteSpace[] = L"'%s' is an unexpected token. Expecting white space.";
const wchar_t kTagMismatch[] = L"The '%s' start tag on line '%s' position '%s' does not match the end tag of '%s'.";

// The name table picks a bucket by masking the hash with size minus one, so the bucket count has
// to stay a power of two; Grow keeps that true by doubling it.
constexpr size_t kInitialBuckets = 256;
constexpr size_t kInitialDecls = 8;
// Once the namespace manager's last declaration index reaches 16, it stops scanning its
// declaration array and builds a prefix map.
constexpr int32_t kMinDeclsForHashtable = 16;
// An element with fewer than 16 attributes is checked for duplicates pair by pair; one with 16 or
// more uses a map.
constexpr int32_t kMaxAttrsForPairwiseCheck = 16;

} // namespace

// ---- TORBXMLNameTable ----

TORBXMLNameTable::TORBXMLNameTable() : FBuckets(kInitialBuckets) {}

TORBXMLNameTable::~TORBXMLNameTable() {
    // Unlink the chains iteratively so that a long chain cannot exhaust the stack.
    for (auto &bucket : FBuckets) {
        while (bucket) bucket = std::move(bucket->Next);
    }
}

// The hash rotates its value left by 2 bits and XORs in the low byte of each character, so
// characters that differ only in their high byte hash alike. For "ab": 0x61 gives 0x61, then
// rotating gives 0x184, and XOR with 0x62 gives 0x1E6.
uint32_t TORBXMLNameTable::Hash(const wchar_t *text, int32_t length) {
    uint32_t hash = 0;
    for (int32_t i = 0; i < length; ++i) hash = ((hash << 2) | (hash >> 30)) ^ (static_cast<uint16_t>(text[i]) & 0xFF);
    return hash;
}

// Walks one bucket's chain and compares the full hash and the length before the text, so most
// entries that don't match are rejected without a string compare.
const std::wstring *TORBXMLNameTable::Find(const wchar_t *text, int32_t length, uint32_t hash) const {
    for (const TItem *item = FBuckets[hash & (FBuckets.size() - 1)].get(); item; item = item->Next.get()) {
        if (item->Hash == hash && item->Name.size() == static_cast<size_t>(length) &&
            item->Name.compare(0, length, text, length) == 0)
            return &item->Name;
    }
    return nullptr;
}

// Returns a reference to the interned copy. Equal text always gives the same object, which lets
// callers compare names by address.
const std::wstring &TORBXMLNameTable::Add(const std::wstring &name) {
    return Add(name.data(), 0, static_cast<int32_t>(name.size()));
}

// An existing entry is returned unchanged. A new item is pushed at the head of its bucket, and its
// string stays at the same address until the table is destroyed, because Grow moves items and not
// strings.
const std::wstring &TORBXMLNameTable::Add(const wchar_t *buffer, int32_t start, int32_t length) {
    const wchar_t *text = buffer + start;
    const uint32_t hash = Hash(text, length);
    // The lookup has to come before growing. Otherwise a duplicate name could trigger a rehash and
    // then be added a second time.
    if (const std::wstring *found = Find(text, length, hash)) return *found;
    // Keep chains short for documents with very many distinct names.
    if (FCount >= FBuckets.size() * 2) Grow();
    auto item = std::make_unique<TItem>();
    item->Hash = hash;
    item->Name.assign(text, length);
    auto &bucket = FBuckets[hash & (FBuckets.size() - 1)];
    item->Next = std::move(bucket);
    bucket = std::move(item);
    ++FCount;
    return bucket->Name;
}

// Looks up without adding, so a null result means no code has interned the name yet.
const std::wstring *TORBXMLNameTable::Get(const std::wstring &name) const {
    const int32_t length = static_cast<int32_t>(name.size());
    return Find(name.data(), length, Hash(name.data(), length));
}

// Doubles the bucket array and moves each item to its new chain, reusing the hash stored in the
// item. For example, with 256 buckets, growth happens when the 513th distinct name is added.
void TORBXMLNameTable::Grow() {
    std::vector<std::unique_ptr<TItem>> buckets(FBuckets.size() * 2);
    for (auto &bucket : FBuckets) {
        while (bucket) {
            std::unique_ptr<TItem> item = std::move(bucket);
            bucket = std::move(item->Next);
            auto &target = buckets[item->Hash & (buckets.size() - 1)];
            item->Next = std::move(target);
            target = std::move(item);
        }
    }
    FBuckets = std::move(buckets);
}

// ---- TORBXMLNamespaceManager ----

TORBXMLNamespaceManager::TORBXMLNamespaceManager(TORBXMLNameTable *nameTable)
    : FNameTable(nameTable), FDecls(kInitialDecls) {
    // Entries 0 to 2 are fixed. Entry 0 maps the empty prefix to the empty namespace, entry 1 maps
    // xmlns, and entry 2 maps xml. xmlns and xml are bound to their reserved namespace names, and
    // all three have no previous declaration.
    FEmpty = &nameTable->Add(L"");
    FXml = &nameTable->Add(kXml);
    FXmlNs = &nameTable->Add(kXmlNs);
    FDecls[0] = {FEmpty, FEmpty, -1, -1};
    FDecls[1] = {FXmlNs, &nameTable->Add(kXmlNsNamespace), -1, -1};
    FDecls[2] = {FXml, &nameTable->Add(kXmlNamespace), 0, -1};
    FLastDecl = 2;
}

// A scope is only a counter. A declaration belongs to a scope through the ScopeId stored when it
// is added, so pushing a scope allocates nothing.
void TORBXMLNamespaceManager::PushScope() { ++FScopeId; }

// At scope 1 nothing is popped, and the result is false. Otherwise the declarations tagged with
// the current scope are dropped from the top of the array. In map mode, each dropped prefix is
// pointed back at the declaration it shadowed.
bool TORBXMLNamespaceManager::PopScope() {
    if (FScopeId == 1) return false;
    int32_t decl = FLastDecl;
    while (decl >= 0 && FDecls[decl].ScopeId == FScopeId) {
        if (FUseHashtable) FHashtable[*FDecls[decl].Prefix] = FDecls[decl].PreviousDeclIndex;
        --decl;
    }
    FLastDecl = decl;
    --FScopeId;
    return true;
}

// The reserved prefixes are checked through the interned pointers. xml may only be bound to its
// own namespace name, and xmlns may never be declared.
void TORBXMLNamespaceManager::AddNamespace(const std::wstring &prefix, const std::wstring &namespaceURI) {
    const std::wstring *internedPrefix = &FNameTable->Add(prefix);
    const std::wstring *internedURI = &FNameTable->Add(namespaceURI);
    if (internedPrefix == FXml && namespaceURI != kXmlNamespace)
        throw EORBXMLArgumentException(Format(kXmlPrefix, kXmlNamespace));
    if (internedPrefix == FXmlNs) throw EORBXMLArgumentException(kXmlnsPrefix);

    // If the prefix was already declared in this same scope, the new URI simply replaces the old
    // one. A declaration from an outer scope is shadowed instead, and its index is kept as
    // PreviousDeclIndex so that PopScope can restore it.
    const int32_t decl = LookupNamespaceDecl(prefix);
    int32_t previous = -1;
    if (decl != -1) {
        if (FDecls[decl].ScopeId == FScopeId) {
            FDecls[decl].NamespaceURI = internedURI;
            return;
        }
        previous = decl;
    }
    // The array doubles when the last slot is used, so indexes stored in the map and in
    // PreviousDeclIndex remain valid.
    if (FLastDecl == static_cast<int32_t>(FDecls.size()) - 1) FDecls.resize(FDecls.size() * 2);
    FDecls[++FLastDecl] = {internedPrefix, internedURI, FScopeId, previous};
    if (FUseHashtable) {
        FHashtable[prefix] = FLastDecl;
    } else if (FLastDecl >= kMinDeclsForHashtable) {
        // When the map is first built, the array is walked from oldest to newest so that each
        // prefix ends up pointing at its newest declaration.
        for (int32_t i = 0; i <= FLastDecl; ++i) FHashtable[*FDecls[i].Prefix] = i;
        FUseHashtable = true;
    }
}

// A declaration with an empty URI counts as an undeclaration. Both lookup paths skip it and fall
// back to the previous declaration, or to none. Looking up the empty prefix with no default
// declared therefore finds only entry 0, which is skipped, and the result is -1.
int32_t TORBXMLNamespaceManager::LookupNamespaceDecl(const std::wstring &prefix) const {
    if (FUseHashtable) {
        auto found = FHashtable.find(prefix);
        if (found == FHashtable.end()) return -1;
        int32_t decl = found->second;
        while (decl != -1 && FDecls[decl].NamespaceURI->empty()) decl = FDecls[decl].PreviousDeclIndex;
        return decl;
    }
    // Every declared prefix is interned, so a prefix the table lacks is not declared.
    const std::wstring *interned = FNameTable->Get(prefix);
    if (!interned) return -1;
    for (int32_t decl = FLastDecl; decl >= 0; --decl) {
        if (FDecls[decl].Prefix == interned && !FDecls[decl].NamespaceURI->empty()) return decl;
    }
    return -1;
}

// Returns the shared empty name when nothing is declared. Callers treat an empty result as
// undeclared.
const std::wstring &TORBXMLNamespaceManager::LookupNamespace(const std::wstring &prefix) const {
    const int32_t decl = LookupNamespaceDecl(prefix);
    return decl == -1 ? *FEmpty : *FDecls[decl].NamespaceURI;
}

// ---- TORBXMLNodeData ----

const std::wstring &TORBXMLNodeData::NameWithPrefix(TORBXMLNameTable &nameTable) {
    // The prefixed name is built at most once for each use of the node and is interned, so
    // repeated calls and comparisons cost nothing. SetNamedNode clears this cache whenever the
    // node is reused.
    if (!FNameWithPrefix) {
        if (!Prefix || Prefix->empty())
            FNameWithPrefix = LocalName;
        else
            FNameWithPrefix = &nameTable.Add(*Prefix + L":" + *LocalName);
    }
    return *FNameWithPrefix;
}

// ---- TORBXMLReader ----

TORBXMLReader::TORBXMLReader(TORBXMLNameTable *nameTable) : FNameTable(nameTable) {
    // With no name table given, the reader owns one. Passing a shared table lets names from
    // several readers be compared by address.
    if (!FNameTable) {
        FOwnNameTable = New<TORBXMLNameTable>();
        FNameTable = FOwnNameTable.get();
    }
    FEmptyString = &FNameTable->Add(L"");
}

TORBXMLReader::~TORBXMLReader() = default;

// On an element that has content, this reads until the depth drops back to the element's own
// depth, which is its end tag, and then reads once more to step past it. Any other node, or an
// empty element, is skipped with a single Read.
void TORBXMLReader::Skip() {
    if (FReadState != xrsInteractive) return;
    MoveToElement();
    if (NodeType() != xntElement || IsEmptyElement()) {
        Read();
        return;
    }
    const int32_t depth = Depth();
    while (Read() && depth < Depth()) {}
    Read();
}

// ---- TORBXMLTextReader: construction and public interface ----

TORBXMLTextReader::TORBXMLTextReader(const TORBXMLReaderSettings &settings, TStream *stream)
    : TORBXMLReader(settings.NameTable), FSettings(settings), FFragmentType(settings.ConformanceLevel) {
    // The reader's reserved names are interned in the same table as the manager's, so the address
    // comparisons in AddNamespace match both.
    if (!stream) throw EORBXMLArgumentNullException(kInput);
    FXml = &FNameTable->Add(kXml);
    FXmlNs = &FNameTable->Add(kXmlNs);
    FXmlNsNamespace = &FNameTable->Add(kXmlNsNamespace);
    FXmlNamespace = &FNameTable->Add(kXmlNamespace);
    FNamespaceManager = New<TORBXMLNamespaceManager>(FNameTable);
    FXmlContext = std::make_unique<TXmlContext>();
    FXmlContext->DefaultNamespace = FEmptyString;
    // Node 0 is the document level at depth 0. Element levels are added above it by
    // EnterElementContent.
    FCurNode = AddNode(0, 0);
    // The line and column counters start from the configured offsets, so reported positions can be
    // shifted to match text embedded in a larger file.
    FPs.LineNo = settings.LineNumberOffset + 1;
    FPs.LineStartPos = -1 - settings.LinePositionOffset;
    InitStreamInput(stream, settings.DefaultEncoding);
}

// Each element that declares namespaces or xml: attributes links one context into the chain.
// Freeing the chain recursively could overflow the stack.
TORBXMLTextReader::~TORBXMLTextReader() {
    // Unlink the contexts iteratively: a deeply nested document has a long chain.
    while (FXmlContext) FXmlContext = std::move(FXmlContext->Previous);
}

// Text is returned trimmed unless the innermost context has xml:space="preserve".
std::wstring TORBXMLTextReader::GetValue() {
    if (FXmlContext->XmlSpace == xsPreserve) return FCurNode->Value;
    return obTrim(FCurNode->Value);
}

// All attribute names are interned. If either argument is missing from the table, no attribute can
// match it, so the table lookups double as a quick rejection before the address comparisons.
std::wstring TORBXMLTextReader::GetAttribute(const std::wstring &localName, const std::wstring &namespaceURI) {
    const std::wstring *local = FNameTable->Get(localName);
    const std::wstring *ns = FNameTable->Get(namespaceURI);
    if (!local || !ns) return std::wstring();
    for (int32_t i = 0; i < FAttrCount; ++i) {
        const TORBXMLNodeData *attr = FAttrs[i].get();
        if (attr->LocalName == local && attr->NamespaceURI == ns) return attr->Value;
    }
    return std::wstring();
}

// With namespace support off, no prefix resolves and the result is always empty.
std::wstring TORBXMLTextReader::LookupNamespace(const std::wstring &prefix) {
    if (!FSettings.SupportNamespaces) return std::wstring();
    return FNamespaceManager->LookupNamespace(prefix);
}

// Returns false when the reader is already on the element, which is when no attribute is selected.
bool TORBXMLTextReader::MoveToElement() {
    if (FCurAttrIndex < 0) return false;
    FCurAttrIndex = -1;
    FCurNode = FNodes[FIndex].get();
    return true;
}

// FCurAttrIndex starts at -1, so the first call selects attribute 0. Once the last attribute is
// reached, later calls return false and leave the position unchanged.
bool TORBXMLTextReader::MoveToNextAttribute() {
    if (FCurAttrIndex + 1 >= FAttrCount) return false;
    ++FCurAttrIndex;
    FCurNode = FAttrs[FCurAttrIndex].get();
    return true;
}

// A name that contains a colon is compared with each attribute's prefixed name. A plain name only
// matches attributes without a prefix, so "id" does not find "a:id".
bool TORBXMLTextReader::TryGetAttribute(const std::wstring &name, std::wstring &value) {
    const bool qualified = name.find(L':') != std::wstring::npos;
    for (int32_t i = 0; i < FAttrCount; ++i) {
        TORBXMLNodeData *attr = FAttrs[i].get();
        const bool match =
            qualified ? attr->NameWithPrefix(*FNameTable) == name : attr->Prefix->empty() && *attr->LocalName == name;
        if (match) {
            value = attr->Value;
            return true;
        }
    }
    return false;
}

// An empty namespace name means the attribute is matched by prefix. Otherwise the namespace name
// decides and the prefix is ignored.
bool TORBXMLTextReader::TryGetAttribute(const std::wstring &prefix, const std::wstring &localName,
                                        const std::wstring &namespaceURI, std::wstring &value) {
    for (int32_t i = 0; i < FAttrCount; ++i) {
        const TORBXMLNodeData *attr = FAttrs[i].get();
        if (*attr->LocalName != localName) continue;
        const bool match = namespaceURI.empty() ? *attr->Prefix == prefix : *attr->NamespaceURI == namespaceURI;
        if (match) {
            value = attr->Value;
            return true;
        }
    }
    return false;
}

// Any attribute selection is dropped first, because the steps below rebuild FCurNode from the node
// array.
bool TORBXMLTextReader::Read() {
    if (FCurAttrIndex >= 0) MoveToElement();
    // Whatever ends the parse (also a stream or memory failure) ends the reader.
    return obWithRollback(
        [&]() -> bool {
            for (;;) {
                // Each step either returns the node it produced or changes FStep and loops. This
                // lets a call that only does bookkeeping, such as leaving an element, continue
                // straight on to the next real node within the same Read.
                switch (FStep) {
                case TStep::Start:
                    FReadState = xrsInteractive;
                    FStep = FNextStep;
                    // The declaration is optional. When there is none, the loop moves on to the
                    // step stored in FNextStep without returning a node.
                    if (ParseXmlDeclaration()) return true;
                    continue;
                case TStep::DocumentContent:
                    return ParseDocumentContent();
                case TStep::ElementContent:
                    return ParseElementContent();
                case TStep::EnterElementContent:
                    // Entering content opens a new level one deeper than the element. The node at
                    // the new FIndex is reused, and its depth equals its index.
                    ResetAttributes();
                    ++FIndex;
                    FCurNode = AddNode(FIndex, FIndex);
                    FStep = TStep::ElementContent;
                    continue;
                case TStep::LeaveElement:
                    PopElementContext();
                    FStep = FNextStep;
                    continue;
                case TStep::LeaveEmptyElement:
                    // The empty element is current again with its flag cleared, and its scopes are
                    // popped before the next step runs.
                    FCurNode = FNodes[FIndex].get();
                    FCurNode->IsEmptyOrDefault = false;
                    ResetAttributes();
                    PopElementContext();
                    FStep = FNextStep;
                    continue;
                case TStep::ResetAttributesRootLevel:
                    ResetAttributes();
                    FCurNode = FNodes[FIndex].get();
                    // Index 0 is the document level, so returning there switches back to
                    // document-level parsing.
                    FStep = FIndex == 0 ? TStep::DocumentContent : TStep::ElementContent;
                    continue;
                case TStep::Error:
                case TStep::EndOfInput:
                    return false;
                }
            }
        },
        [this] { SetErrorState(); });
}

// ---- Errors ----

void TORBXMLTextReader::SetErrorState() {
    FReadState = xrsError;
    FStep = TStep::Error;
}

void TORBXMLTextReader::ThrowAt(int32_t lineNo, int32_t linePos, const std::wstring &msg,
                                std::initializer_list<TFormatArg> args) {
    // The error state is set before throwing, so every later Read returns false. The current node
    // records where the error happened.
    SetErrorState();
    EORBXMLException error(msg, args, lineNo, linePos);
    FCurNode->LineNumber = error.LineNumber();
    FCurNode->LinePosition = error.LinePosition();
    throw error;
}

void TORBXMLTextReader::Throw(int32_t pos, const std::wstring &msg, std::initializer_list<TFormatArg> args) {
    ThrowAt(FPs.LineNo, LinePosOf(pos), msg, args);
}

void TORBXMLTextReader::ThrowWithoutLineInfo(const std::wstring &msg, std::initializer_list<TFormatArg> args) {
    ThrowAt(0, 0, msg, args);
}

void TORBXMLTextReader::ThrowUnexpectedEOF(int32_t pos) { Throw(pos, kUnexpectedEOF1); }

// The formatting arguments are derived from the character and the one after it. A zero second
// character means there is no valid following character to quote.
void TORBXMLTextReader::ThrowInvalidCharAt(int32_t lineNo, int32_t linePos, wchar_t ch, wchar_t next) {
    const auto args = obXMLInvalidCharArgs(ch, next);
    ThrowAt(lineNo, linePos, kInvalidCharacter, {args[0], args[1]});
}

// A high surrogate without its low half is quoted alone, not combined with what follows.
void TORBXMLTextReader::ThrowInvalidChar(int32_t pos) {
    const wchar_t ch = FPs.Chars[pos];
    const wchar_t next = pos + 1 < FPs.CharsUsed ? FPs.Chars[pos + 1] : L'\0';
    ThrowInvalidCharAt(FPs.LineNo, LinePosOf(pos), ch,
                       obXMLIsHighSurrogate(ch) && !obXMLIsLowSurrogate(next) ? L'\0' : next);
}

// The name that starts at pos, or the single character there; empty at the end of the input.
std::wstring TORBXMLTextReader::ParseUnexpectedToken(int32_t &pos) {
    // At the end of the buffered data this tries to read more. The position is kept as an offset
    // from CharPos because ReadData may move the buffer contents, and pos is rebased after the
    // refill.
    if (pos >= FPs.CharsUsed) {
        const int32_t offset = pos - FPs.CharPos;
        ReadData();
        pos = FPs.CharPos + offset;
        if (pos >= FPs.CharsUsed) return std::wstring();
    }
    const wchar_t *chars = FPs.Chars.data();
    // A character that cannot appear in a name is reported on its own. Otherwise the whole run of
    // name characters is reported, cut at the end of the buffered data.
    if (!obXMLIsCharClass(chars[pos], kXMLCharName)) return std::wstring(1, chars[pos]);
    int32_t end = pos + 1;
    while (end < FPs.CharsUsed && obXMLIsCharClass(chars[end], kXMLCharName)) ++end;
    return std::wstring(chars + pos, end - pos);
}

void TORBXMLTextReader::ThrowUnexpectedToken(int32_t pos, const std::wstring &expected1,
                                             const std::wstring &expected2) {
    // An empty token means the input ended, so the end-of-file error is thrown instead. Each Throw
    // call raises, so only one of the later messages is used.
    const std::wstring token = ParseUnexpectedToken(pos);
    if (token.empty()) ThrowUnexpectedEOF(pos);
    if (expected2.empty()) Throw(pos, kUnexpectedToken, {token, expected1});
    Throw(pos, kUnexpectedToken2, {token, expected1, expected2});
}

void TORBXMLTextReader::ThrowExpectingWhitespace(int32_t pos) {
    const std::wstring token = ParseUnexpectedToken(pos);
    if (token.empty()) ThrowUnexpectedEOF(pos);
    Throw(pos, kExpectingWhiteSpace, {token});
}

// The open elements, innermost first; just the end-of-file message when none is open.
void TORBXMLTextReader::ThrowUnclosedElements() {
    // Outside any element, only the plain end-of-file message is given.
    if (FIndex == 0 && FCurNode->NodeType != xntElement) ThrowUnexpectedEOF(FPs.CharsUsed);
    std::wstring names;
    // Element names are collected from the innermost level outward. The level at index 0 is
    // followed by "." and each other level by ", ".
    for (int32_t i = FIndex; i >= 0; --i) {
        TORBXMLNodeData *node = FNodes[i].get();
        if (node->NodeType != xntElement) continue;
        names += node->NameWithPrefix(*FNameTable);
        names += i > 0 ? L", " : L".";
    }
    Throw(FPs.CharsUsed, kUnexpectedEOFInElementContent, {names});
}

// Quotes the name after "</" (at CharPos) against the open element's.
void TORBXMLTextReader::ThrowTagMismatch(TORBXMLNodeData *startTag) {
    int32_t colonPos = -1;
    // The end tag's name is parsed only so it can be quoted in the message. The parse starts at
    // CharPos, just after "</".
    const int32_t endPos = ParseQName(colonPos);
    const std::wstring endName(FPs.Chars.data() + FPs.CharPos, endPos - FPs.CharPos);
    Throw(FPs.CharPos, kTagMismatch,
          {startTag->NameWithPrefix(*FNameTable), std::to_wstring(startTag->LineNumber),
           std::to_wstring(startTag->LinePosition), endName});
}

// ---- Nodes and attributes ----

TORBXMLNodeData *TORBXMLTextReader::AddNode(int32_t nodeIndex, int32_t depth) {
    while (static_cast<int32_t>(FNodes.size()) <= nodeIndex) FNodes.push_back(std::make_unique<TORBXMLNodeData>());
    // Node objects are created once and kept. Each slot is reset here, so a reused node keeps
    // nothing from an earlier element.
    TORBXMLNodeData *node = FNodes[nodeIndex].get();
    SetNamedNode(node, xntNone, *FEmptyString, *FEmptyString);
    node->Depth = depth;
    return node;
}

void TORBXMLTextReader::SetNamedNode(TORBXMLNodeData *node, TORBXMLNodeType type, const std::wstring &localName,
                                     const std::wstring &prefix) {
    // The name and the namespace name are pointers to interned strings, so the referenced strings
    // must come from the name table, or otherwise outlive the node.
    node->NodeType = type;
    node->LocalName = &localName;
    node->Prefix = &prefix;
    node->NamespaceURI = FEmptyString;
    node->FNameWithPrefix = nullptr;
    node->IsEmptyOrDefault = false;
    node->XmlContextPushed = false;
    node->Value.clear();
}

// An attribute named by the characters from CharPos to endNamePos.
TORBXMLNodeData *TORBXMLTextReader::AddAttribute(int32_t endNamePos, int32_t colonPos) {
    // Attribute objects are pooled like nodes. FAttrCount marks how many of them belong to the
    // current element.
    if (FAttrCount == static_cast<int32_t>(FAttrs.size())) FAttrs.push_back(std::make_unique<TORBXMLNodeData>());
    TORBXMLNodeData *attr = FAttrs[FAttrCount++].get();
    const wchar_t *chars = FPs.Chars.data();
    const int32_t start = FPs.CharPos;
    // When namespace support is off, a colon stays part of the local name and the prefix is empty.
    if (colonPos == -1 || !FSettings.SupportNamespaces) {
        SetNamedNode(attr, xntAttribute, FNameTable->Add(chars, start, endNamePos - start), *FEmptyString);
    } else {
        const std::wstring &prefix = FNameTable->Add(chars, start, colonPos - start);
        SetNamedNode(attr, xntAttribute, FNameTable->Add(chars, colonPos + 1, endNamePos - colonPos - 1), prefix);
    }
    // Attributes are reported one level below their element.
    attr->Depth = FIndex + 1;
    return attr;
}

void TORBXMLTextReader::ResetAttributes() {
    FAttrCount = 0;
    FCurAttrIndex = -1;
}

// Two attributes with one local name and namespace name: the error names the later one
// of the pair whose first attribute comes first.
void TORBXMLTextReader::AttributeDuplCheck() {
    // Names are interned, so a duplicate means the same pair of local-name and namespace
    // addresses. The pairwise loop throws at the first match, which is the smallest first index
    // and then the smallest second.
    if (FAttrCount < 2) return;
    if (FAttrCount < kMaxAttrsForPairwiseCheck) {
        for (int32_t i = 0; i < FAttrCount; ++i) {
            for (int32_t j = i + 1; j < FAttrCount; ++j) {
                TORBXMLNodeData *second = FAttrs[j].get();
                if (FAttrs[i]->LocalName != second->LocalName || FAttrs[i]->NamespaceURI != second->NamespaceURI)
                    continue;
                ThrowAt(second->LineNumber, second->LinePosition, kDupAttributeName,
                        {second->NameWithPrefix(*FNameTable)});
            }
        }
        return;
    }
    // Many attributes: one pass with a map instead of comparing every pair.
    struct TKeyHash {
        size_t operator()(const std::pair<const void *, const void *> &key) const {
            return std::hash<const void *>()(key.first) * 31 + std::hash<const void *>()(key.second);
        }
    };
    std::unordered_map<std::pair<const void *, const void *>, int32_t, TKeyHash> first;
    int32_t bestFirst = FAttrCount;
    int32_t bestSecond = -1;
    for (int32_t i = 0; i < FAttrCount; ++i) {
        const TORBXMLNodeData *attr = FAttrs[i].get();
        // The map keeps the index of each key's first occurrence. It tracks the repeat whose first
        // occurrence is earliest, which gives the same error as the pairwise loop. For attributes
        // a, b, b, a, index 2 first pairs with index 1, then index 3 pairs with 0 and wins, so the
        // second a is reported.
        auto [found, added] = first.emplace(std::make_pair(attr->LocalName, attr->NamespaceURI), i);
        if (!added && found->second < bestFirst) {
            bestFirst = found->second;
            bestSecond = i;
        }
    }
    if (bestSecond < 0) return;
    TORBXMLNodeData *second = FAttrs[bestSecond].get();
    ThrowAt(second->LineNumber, second->LinePosition, kDupAttributeName, {second->NameWithPrefix(*FNameTable)});
}

// xml:space="preserve" always wins and marks whitespace as significant. Otherwise whitespace is
// reported unless the settings ignore it, and ignored whitespace gets the type None.
TORBXMLNodeType TORBXMLTextReader::GetWhitespaceType() const {
    if (FXmlContext->XmlSpace == xsPreserve) return xntSignificantWhitespace;
    if (!FSettings.IgnoreWhitespace) return xntWhitespace;
    return xntNone;
}

// ---- XML contexts and namespaces ----

void TORBXMLTextReader::PushXmlContext() {
    // The new context inherits xml:space, xml:lang and the default namespace. The current node is
    // marked so that PopElementContext knows to pop exactly this one.
    auto context = std::make_unique<TXmlContext>();
    context->XmlSpace = FXmlContext->XmlSpace;
    context->XmlLang = FXmlContext->XmlLang;
    context->DefaultNamespace = FXmlContext->DefaultNamespace;
    context->Previous = std::move(FXmlContext);
    FXmlContext = std::move(context);
    FCurNode->XmlContextPushed = true;
}

void TORBXMLTextReader::PopXmlContext() {
    // The bottom context, created in the constructor, is never popped.
    if (FXmlContext->Previous) FXmlContext = std::move(FXmlContext->Previous);
}

// The namespace scope is popped for every element. The xml context is popped only for an element
// that pushed one.
void TORBXMLTextReader::PopElementContext() {
    FNamespaceManager->PopScope();
    if (FCurNode->XmlContextPushed) {
        PopXmlContext();
        FCurNode->XmlContextPushed = false;
    }
}

// The declaring attribute itself is placed in the xmlns namespace. The default namespace is kept
// in the element's context, and it is also registered in the manager under the empty prefix.
void TORBXMLTextReader::OnDefaultNamespaceDecl(TORBXMLNodeData *attr) {
    if (!FSettings.SupportNamespaces) return;
    const std::wstring &ns = FNameTable->Add(attr->Value);
    attr->NamespaceURI = FXmlNsNamespace;
    if (!FCurNode->XmlContextPushed) PushXmlContext();
    FXmlContext->DefaultNamespace = &ns;
    AddNamespace(*FEmptyString, ns, attr);
}

// A prefixed declaration with an empty value would undeclare the prefix, and that is rejected
// here.
void TORBXMLTextReader::OnNamespaceDecl(TORBXMLNodeData *attr) {
    if (!FSettings.SupportNamespaces) return;
    const std::wstring &ns = FNameTable->Add(attr->Value);
    if (ns.empty()) ThrowAt(attr->LineNumber, attr->LinePosition, kBadNamespaceDecl);
    AddNamespace(*attr->LocalName, ns, attr);
}

// Errors about the reserved namespace names point at the value's opening quote.
void TORBXMLTextReader::AddNamespace(const std::wstring &prefix, const std::wstring &uri, TORBXMLNodeData *attr) {
    // The value's position is decreased by one so that errors point at the opening quote rather
    // than at the first character of the value.
    const int32_t quoteLine = attr->ValueLineNumber;
    const int32_t quotePos = attr->ValueLinePosition - 1;
    // No prefix may be bound to the xmlns namespace name, including xmlns itself, which gets its
    // own message. Only the xml prefix may be bound to the xml namespace name.
    if (&uri == FXmlNsNamespace) {
        if (&prefix == FXmlNs) ThrowAt(quoteLine, quotePos, kXmlnsPrefix);
        ThrowAt(quoteLine, quotePos, kNamespaceDeclXmlXmlns, {prefix});
    }
    if (&uri == FXmlNamespace && &prefix != FXml) ThrowAt(quoteLine, quotePos, kNamespaceDeclXmlXmlns, {prefix});
    if (uri.empty() && !prefix.empty()) ThrowAt(attr->LineNumber, attr->LinePosition, kBadNamespaceDecl);
    FNamespaceManager->AddNamespace(prefix, uri);
}

void TORBXMLTextReader::OnXmlReservedAttribute(TORBXMLNodeData *attr) {
    // Only xml:space and xml:lang change the context, and each pushes at most one context per
    // element. xml:space is compared after trimming, but an error quotes the raw value.
    if (*attr->LocalName == kSpace) {
        if (!FCurNode->XmlContextPushed) PushXmlContext();
        const std::wstring value = obTrim(attr->Value);
        if (value == kPreserve)
            FXmlContext->XmlSpace = xsPreserve;
        else if (value == kDefault)
            FXmlContext->XmlSpace = xsDefault;
        else
            ThrowAt(attr->LineNumber, attr->LinePosition, kInvalidXmlSpace, {attr->Value});
    } else if (*attr->LocalName == kLang) {
        if (!FCurNode->XmlContextPushed) PushXmlContext();
        FXmlContext->XmlLang = attr->Value;
    }
}

// The manager returns the empty name for a prefix that is not declared, so an empty result is
// reported as an undeclared prefix.
const std::wstring &TORBXMLTextReader::LookupNamespace(TORBXMLNodeData *node) {
    const std::wstring &ns = FNamespaceManager->LookupNamespace(*node->Prefix);
    if (ns.empty()) ThrowAt(node->LineNumber, node->LinePosition, kUnknownNs, {*node->Prefix});
    return ns;
}

// An element without a prefix takes the default namespace of the innermost context. The lookup
// only sees declarations already added to the context and the manager.
void TORBXMLTextReader::ElementNamespaceLookup() {
    if (!FSettings.SupportNamespaces) return;
    if (FCurNode->Prefix->empty())
        FCurNode->NamespaceURI = FXmlContext->DefaultNamespace;
    else
        FCurNode->NamespaceURI = &LookupNamespace(FCurNode);
}

// Attributes without a prefix keep the empty namespace set by SetNamedNode. The default namespace
// never applies to attributes.
void TORBXMLTextReader::AttributeNamespaceLookup() {
    if (!FSettings.SupportNamespaces) return;
    for (int32_t i = 0; i < FAttrCount; ++i) {
        TORBXMLNodeData *attr = FAttrs[i].get();
        if (!attr->Prefix->empty()) attr->NamespaceURI = &LookupNamespace(attr);
    }
}
