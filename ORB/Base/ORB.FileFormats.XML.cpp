/*
 * Keeps an XML tree of nodes, each with a name, a value, attributes and owned children, and moves
 * it to and from streams. Loading looks at the first four bytes: either signature hands the rest
 * of the stream to a binary parser, and anything else is read as text with a reader that turns
 * elements into nodes. Saving picks a builder from kBuilders by TORBXMLDocumentSettings::Format;
 * the text builder walks the tree and drives a raw writer. Attribute and child-node lookups by
 * name ignore ASCII case, but Equals compares node names exactly.
 */
#include "ORB.FileFormats.XML.h"

#include "ORB.FileFormats.XML.Binary.h"
#include "ORB.FileFormats.XML.Reader.h"
#include "ORB.FileFormats.XML.Writer.h"

#include <cstring>
#include <iterator>
#include <typeinfo>

namespace {

const wchar_t *const kErrOnlyOneRoot = L"Only one Root available";
const wchar_t *const kErrTooDeep = L"XML nested deeper than %d levels";

constexpr char kSignatureSXML[4] = {'S', 'X', 'M', 'L'};
constexpr char kSignatureBXML[4] = {'B', 'X', 'M', 'L'};

// Only 'A' to 'Z' are folded, by adding 32; every other character, accented letters included,
// compares exactly.
wchar_t FoldAscii(wchar_t ch) { return ch >= L'A' && ch <= L'Z' ? static_cast<wchar_t>(ch + 32) : ch; }

// Equal names, ignoring the case of the ASCII letters only.
bool SameName(const std::wstring &a, const std::wstring &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// Indexed by TORBXMLDocumentSettings::Format: 0 picks the binary builder, 1 the text builder.
const TORBXMLBuilderFactory kBuilders[] = {TORBBinaryXMLBuilder::Create, TORBTextXMLBuilder::Create};

} // namespace

// ---- TORBXMLAttribute(s) ------------------------------------------------------------------

void TORBXMLAttribute::Assign(const TORBXMLAttribute *source) {
    Name = source->Name;
    Value = source->Value;
}

TORBXMLAttribute *TORBXMLAttributes::Add() { return Add(std::wstring(), std::wstring()); }

TORBXMLAttribute *TORBXMLAttributes::Add(const std::wstring &name, const std::wstring &value) {
    auto attr = New<TORBXMLAttribute>(name, value);
    TORBObjectList<>::Add(attr.get());
    // Released only after the list has it, so the new attribute is freed if Add throws.
    return attr.release();
}

void TORBXMLAttributes::Assign(const TORBXMLAttributes *source) {
    // Without this, Clear would empty the source before copying from it.
    if (source == this) return;
    Clear();
    for (int32_t i = 0; i < source->Count(); ++i) Add()->Assign(source->Items(i));
}

// The first attribute whose name matches wins when names repeat; on a miss attr is set to nullptr
// rather than left as it was.
bool TORBXMLAttributes::Find(const std::wstring &name, TORBXMLAttribute *&attr) const {
    for (int32_t i = 0; i < Count(); ++i) {
        attr = Items(i);
        if (SameName(attr->Name, name)) return true;
    }
    attr = nullptr;
    return false;
}

// A missing attribute and an empty value both give ""; TryGetValue tells them apart.
std::wstring TORBXMLAttributes::GetValue(const std::wstring &name) const {
    TORBXMLAttribute *attr;
    return Find(name, attr) ? attr->Value : std::wstring();
}

bool TORBXMLAttributes::TryGetValue(const std::wstring &name, std::wstring &value) const {
    TORBXMLAttribute *attr;
    const bool found = Find(name, attr);
    value = found ? attr->Value : std::wstring();
    return found;
}

TORBXMLAttribute *TORBXMLAttributes::Items(int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return static_cast<TORBXMLAttribute *>(TORBObjectList<>::Items(index));
}

// Order does not matter: each of this list's attributes must be found in other by name, ignoring
// ASCII case, with an exactly equal value.
bool TORBXMLAttributes::Equals(const TObject *obj) const {
    const auto *other = dynamic_cast<const TORBXMLAttributes *>(obj);
    if (!other || other->Count() != Count()) return false;
    for (int32_t i = 0; i < Count(); ++i) {
        TORBXMLAttribute *found;
        if (!other->Find(Items(i)->Name, found) || found->Value != Items(i)->Value) return false;
    }
    return true;
}

// ---- TORBXMLNode --------------------------------------------------------------------------

TORBXMLNode::TORBXMLNode(TORBXMLNode *parent) : FAttributes(New<TORBXMLAttributes>()), FParent(parent) {}

TORBXMLNode::~TORBXMLNode() {
    // Detaches from the parent's list first so the parent does not keep a pointer to a freed node.
    SetParent(nullptr);
    TORBXMLNode::Clear();
}

TORBXMLNode *TORBXMLNode::Add(const std::wstring &name) {
    // The child list is created on first use and owns its nodes.
    if (!FSubNodes) FSubNodes = New<TORBObjectList<>>(true);
    auto node = New<TORBXMLNode>(this);
    node->FNodeName = name;
    FSubNodes->Add(node.get());
    return node.release();
}

void TORBXMLNode::Assign(const TORBXMLNode *source) {
    if (source == this) return;
    // IsChild searches the whole subtree, so a source that is a grandchild also takes the copy
    // path.
    if (IsChild(source)) {
        // Clear() would free the source: copy it out first.
        TORBXMLNode copy(nullptr);
        copy.Assign(source);
        return Assign(&copy);
    }
    Clear();
    FAttributes->Assign(source->Attributes());
    for (int32_t i = 0; i < source->GetCount(); ++i) Add(std::wstring())->Assign(source->GetSubNode(i));
    FNodeName = source->FNodeName;
    FNodeValue = source->FNodeValue;
}

void TORBXMLNode::Clear() {
    // Moving the list out makes GetCount see no children, and the children are freed when the
    // local goes out of scope.
    TOwned<TORBObjectList<>> children = std::move(FSubNodes);
    if (!children) return;
    // The children are leaving with the list: they need not take themselves out of it.
    for (int32_t i = 0; i < children->Count(); ++i) static_cast<TORBXMLNode *>(children->Items(i))->FParent = nullptr;
}

bool TORBXMLNode::Equals(const TObject *obj) const {
    const auto *other = dynamic_cast<const TORBXMLNode *>(obj);
    // Nodes of different dynamic types never compare equal; children are compared in order.
    if (!other || typeid(*other) != typeid(*this)) return false;
    if (!FAttributes->Equals(other->FAttributes.get()) || FNodeName != other->FNodeName ||
        FNodeValue != other->FNodeValue || GetCount() != other->GetCount())
        return false;
    for (int32_t i = 0; i < GetCount(); ++i)
        if (!GetSubNode(i)->Equals(other->GetSubNode(i))) return false;
    return true;
}

TORBXMLNode *TORBXMLNode::GetSubNode(int32_t index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return static_cast<TORBXMLNode *>(FSubNodes->Items(index));
}

TORBXMLNode *TORBXMLNode::FindNode(const std::wstring &name) const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (SameName(GetSubNode(i)->FNodeName, name)) return GetSubNode(i);
    return nullptr;
}

bool TORBXMLNode::TryFindNode(const std::wstring &name, TORBXMLNode *&node) const {
    node = FindNode(name);
    return node != nullptr;
}

bool TORBXMLNode::FindNodeByPath(const std::vector<std::wstring> &path, TORBXMLNode *&node, bool canCreate) {
    node = nullptr;
    if (path.empty()) return false;
    node = this;
    for (const std::wstring &name : path) {
        if (!node) break;
        TORBXMLNode *next = node->FindNode(name);
        // With canCreate, a missing step is added; e.g. path {"a","b"} where "a" exists without
        // "b" adds "b" under "a". Without it, a miss leaves node null and the loop stops.
        node = next || !canCreate ? next : node->Add(name);
    }
    return node != nullptr;
}

bool TORBXMLNode::IsChild(const TORBXMLNode *node) const {
    for (int32_t i = 0; i < GetCount(); ++i) {
        const TORBXMLNode *child = GetSubNode(i);
        if (child == node || child->IsChild(node)) return true;
    }
    return false;
}

void TORBXMLNode::SetParent(TORBXMLNode *value) {
    // Refuses a descendant as the new parent, which would make a cycle.
    if (value == this || value == FParent || (value && IsChild(value))) return;
    // Extract takes the node out of the old list without going through Clear, which is what lets
    // the destructor call this.
    if (FParent && FParent->FSubNodes) FParent->FSubNodes->Extract(this);
    FParent = value;
    if (!value) return;
    if (!value->FSubNodes) value->FSubNodes = New<TORBObjectList<>>(true);
    value->FSubNodes->Add(this);
}

// ---- TORBXMLDocument ----------------------------------------------------------------------

TORBXMLDocument::~TORBXMLDocument() { Clear(); }

TOwned<TORBXMLDocument> TORBXMLDocument::CreateFromStream(TStream *stream) {
    auto document = New<TORBXMLDocument>();
    document->LoadFromStream(stream, nullptr);
    return document;
}

TORBXMLNode *TORBXMLDocument::Add(const std::wstring &name) {
    // A second root raises unless FAllowMultipleRoots is set.
    if (GetCount() > 0 && !FAllowMultipleRoots) throw EORBXMLDocument(kErrOnlyOneRoot);
    return TORBXMLNode::Add(name);
}

void TORBXMLDocument::LoadFromStream(TStream *stream, TEncoding *defaultEncoding) {
    Clear();
    char signature[4];
    stream->ReadBuffer(signature, sizeof(signature));
    if (std::memcmp(signature, kSignatureSXML, 4) == 0) return TORBBinaryXMLParser::Parse(stream, this);
    if (std::memcmp(signature, kSignatureBXML, 4) == 0) return TORBLegacyBinaryXMLParser::Parse(stream, this);
    // Steps back over the four bytes so the text reader sees the document from its start.
    stream->Seek(-4, soCurrent);
    LoadFromText(stream, defaultEncoding);
}

// Each element becomes a node; the last text of an element is its value.
void TORBXMLDocument::LoadFromText(TStream *stream, TEncoding *defaultEncoding) {
    TORBXMLReaderSettings settings;
    settings.CheckCharacters = false;
    settings.IgnoreComments = true;
    settings.IgnoreWhitespace = true;
    settings.IgnoreProcessingInstructions = false;
    // Without namespace support, a prefixed name such as "x:a" is kept as written in the node
    // name.
    settings.SupportNamespaces = false;
    settings.ConformanceLevel = FAllowMultipleRoots ? xclFragment : xclDocument;
    settings.DefaultEncoding = defaultEncoding;
    settings.MaxCharactersInDocument = 0;
    auto reader = New<TORBXMLTextReader>(settings, stream);
    TORBXMLNode *current = this;
    int32_t depth = 0;
    while (reader->Read()) {
        switch (reader->NodeType()) {
        case xntElement: {
            const bool empty = reader->IsEmptyElement();
            // depth counts the open non-empty elements, checked before the node is added.
            if (depth >= kXMLMaxNesting) throw EORBXMLException(Format(kErrTooDeep, kXMLMaxNesting));
            TORBXMLNode *node = current->Add(reader->Name());
            while (reader->MoveToNextAttribute()) node->Attributes()->Add(reader->Name(), reader->GetValue());
            // Returns the reader from the last attribute to the element.
            reader->MoveToElement();
            // An empty element gets no end-element node, so current stays put and depth is not
            // raised.
            if (!empty) {
                current = node;
                ++depth;
            }
            break;
        }
        case xntText:
        case xntCDATA:
        case xntSignificantWhitespace:
            // Each text replaces the previous value; in "<a>x<b/>y</a>" a's value ends as "y".
            // Text outside any element goes to the document itself.
            current->SetNodeValue(reader->GetValue());
            break;
        case xntEndElement:
            current = current->Parent();
            --depth;
            break;
        default:
            break;
        }
    }
}

void TORBXMLDocument::SaveToStream(TStream *stream, const TORBXMLDocumentSettings &settings) {
    // Rejects any Format of 2 or more before indexing kBuilders.
    if (settings.Format >= std::size(kBuilders)) throw EArgumentOutOfRangeException();
    TOwned<TORBXMLBuilder> builder = kBuilders[settings.Format](stream, settings);
    builder->Build(this);
    Free(builder);
}

// ---- TORBTextXMLBuilder -------------------------------------------------------------------

TORBTextXMLBuilder::TORBTextXMLBuilder(TStream *stream, const TORBXMLDocumentSettings &settings) {
    TORBXMLWriterSettings writerSettings;
    // The builder drives the raw writer directly, with no name or namespace checks;
    // CheckCharacters keeps its default, so a disallowed character in a name or value raises.
    writerSettings.WellFormed = false;
    writerSettings.NewLineOnAttributes = settings.NewLineOnAttributes;
    writerSettings.Indent = settings.Indent;
    FWriter = New<TORBXMLRawWriter>(stream, writerSettings);
}

TOwned<TORBXMLBuilder> TORBTextXMLBuilder::Create(TStream *stream, const TORBXMLDocumentSettings &settings) {
    return New<TORBTextXMLBuilder>(stream, settings);
}

void TORBTextXMLBuilder::BeforeDestruction() {
    // Freeing the writer closes it, which writes any buffered text to the stream before the base
    // class is torn down.
    FWriter.reset();
    TORBXMLBuilder::BeforeDestruction();
}

void TORBTextXMLBuilder::Build(TORBXMLNode *node) {
    FWriter->WriteStartDocument(kXMLStandaloneOmit);
    // Only the children are written as root elements; the node's own name, value and attributes
    // are not output.
    for (int32_t i = 0; i < node->GetCount(); ++i) WriteNode(node->GetSubNode(i));
    FWriter->WriteEndDocument();
    // Nothing reaches the stream before a flush, and a stream failure raises here instead of being
    // lost when the writer is freed.
    FWriter->Flush();
}

void TORBTextXMLBuilder::WriteNode(const TORBXMLNode *node) {
    FWriter->WriteStartElement(node->NodeName());
    const TORBXMLAttributes *attributes = node->Attributes();
    for (int32_t i = 0; i < attributes->Count(); ++i)
        FWriter->WriteAttributeString(attributes->Items(i)->Name, attributes->Items(i)->Value);
    // The value is written before the children, so text that stood after a child element when
    // loaded comes out ahead of it.
    if (!node->NodeValue().empty()) FWriter->WriteString(node->NodeValue());
    for (int32_t i = 0; i < node->GetCount(); ++i) WriteNode(node->GetSubNode(i));
    FWriter->WriteEndElement();
}
