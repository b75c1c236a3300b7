// ORB.FileFormats.XML.h — XML kept in memory as a small tree: nodes with a name, ordered
// attributes, child nodes and one text value. TORBXMLDocument is the root holder; it loads
// the binary forms "SXML" and "BXML" or XML text (chosen by the first four bytes) and
// saves "SXML" or XML text.
//
// The tree is poorer than XML: comments, processing instructions, declarations and
// whitespace-only text are not kept, and names are stored as written, prefix included
// (namespaces are not resolved). Names given to the searching functions match with
// ASCII-only case folding.
#pragma once

#include "Encoding.h"
#include "Exceptions.h"
#include "ORB.Classes.Collections.h"
#include "ORB.FileFormats.XML.Writer.h"
#include "Object.h"
#include "Streams.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The deepest nesting of elements the loaders accept: deeper input is refused with an
// EORBXMLException, so that walking a loaded tree can never exhaust the stack.
constexpr int32_t kXMLMaxNesting = 1000;

// Raised only with "Only one Root available".
class EORBXMLDocument : public Exception {
public:
    using Exception::Exception;
};

class TORBXMLAttribute : public TObject {
public:
    TORBXMLAttribute() = default;
    TORBXMLAttribute(std::wstring name, std::wstring value) : Name(std::move(name)), Value(std::move(value)) {}

    std::wstring Name; // the qualified name as written
    std::wstring Value;

    void Assign(const TORBXMLAttribute *source);
};

// The ordered attributes of one node; duplicates are allowed. Owns its items.
class TORBXMLAttributes : public TORBObjectList<> {
public:
    TORBXMLAttributes() : TORBObjectList<>(true) {}

    // Appends a new attribute and returns it.
    TORBXMLAttribute *Add();
    TORBXMLAttribute *Add(const std::wstring &name, const std::wstring &value);
    // Clears, then appends a copy of each attribute of source, in order.
    void Assign(const TORBXMLAttributes *source);
    // The first attribute whose name matches name (ASCII-only case folding).
    bool Find(const std::wstring &name, TORBXMLAttribute *&attr) const;
    // The found attribute's value, or an empty string.
    std::wstring GetValue(const std::wstring &name) const;
    bool TryGetValue(const std::wstring &name, std::wstring &value) const;
    // nullptr for an index outside 0 .. Count() - 1.
    TORBXMLAttribute *Items(int32_t index) const;
    // The same number of attributes, and each own attribute found by name in obj with an
    // exactly equal value.
    bool Equals(const TObject *obj) const override;
};

class TORBXMLNode : public TObject {
public:
    // Stores parent only: Add() inserts a child into its parent's list.
    explicit TORBXMLNode(TORBXMLNode *parent);
    // Detaches from the parent, then frees the children and the attributes.
    ~TORBXMLNode() override;

    // A new child of this class's base type (always TORBXMLNode), appended and returned.
    virtual TORBXMLNode *Add(const std::wstring &name);
    // Clear, then copies source's attributes, children (recursively), name and value;
    // the parent is kept.
    virtual void Assign(const TORBXMLNode *source);
    // Frees all children; attributes, name and value stay.
    virtual void Clear();
    // Same class, equal attributes, exactly equal name and value, and pairwise equal
    // children in order.
    bool Equals(const TObject *obj) const override;

    int32_t GetCount() const { return FSubNodes ? FSubNodes->Count() : 0; }
    // nullptr when there are no children or the index is out of range.
    TORBXMLNode *GetSubNode(int32_t index) const;
    // The first direct child whose name matches (ASCII-only case folding); nullptr when absent.
    TORBXMLNode *FindNode(const std::wstring &name) const;
    bool TryFindNode(const std::wstring &name, TORBXMLNode *&node) const;
    // Walks path from this node by FindNode, creating missing levels with Add when
    // canCreate is set. An empty path gives nullptr and false; the result tells whether
    // node is not nullptr at the end.
    bool FindNodeByPath(const std::vector<std::wstring> &path, TORBXMLNode *&node, bool canCreate);
    // node is a child, or a child of a child, of this node.
    bool IsChild(const TORBXMLNode *node) const;

    TORBXMLAttributes *Attributes() const { return FAttributes.get(); }
    const std::wstring &NodeName() const { return FNodeName; }
    void SetNodeName(const std::wstring &value) { FNodeName = value; }
    const std::wstring &NodeValue() const { return FNodeValue; }
    void SetNodeValue(const std::wstring &value) { FNodeValue = value; }
    TORBXMLNode *Parent() const { return FParent; }
    // Moves the node to the end of value's children (none for nullptr) without freeing it.
    // Ignored when value is the node itself, its parent, or one of its descendants.
    void SetParent(TORBXMLNode *value);
    // The children's list; nullptr until the first child is added.
    TORBObjectList<> *SubNodes() const { return FSubNodes.get(); }

private:
    TOwned<TORBObjectList<>> FSubNodes;
    TOwned<TORBXMLAttributes> FAttributes;
    std::wstring FNodeName;
    std::wstring FNodeValue;
    TORBXMLNode *FParent;
};

// Format of TORBXMLDocumentSettings.
constexpr uint8_t kXMLFormatBinary = 0; // "SXML"
constexpr uint8_t kXMLFormatText = 1;

struct TORBXMLDocumentSettings {
    bool NewLineOnAttributes = false; // text only
    bool Indent = false;              // text only
    uint8_t Format = kXMLFormatBinary;
};

class TORBXMLDocument : public TORBXMLNode {
public:
    TORBXMLDocument() : TORBXMLNode(nullptr) {}
    ~TORBXMLDocument() override;

    // A new document loaded from stream (no default encoding).
    static TOwned<TORBXMLDocument> CreateFromStream(TStream *stream);

    // Raises EORBXMLDocument "Only one Root available" for a second top-level node
    // unless AllowMultipleRoots is set.
    TORBXMLNode *Add(const std::wstring &name) override;

    // Clears the children, then reads "SXML", "BXML" or XML text as the first four bytes
    // tell. Text is decoded with defaultEncoding when given, else as its start announces.
    // Errors: EReadError for fewer than four bytes or a binary stream that ends early,
    // EORBXMLException for malformed text or binary data, EORBXMLDocument for a second
    // root; the nodes read before the error stay.
    virtual void LoadFromStream(TStream *stream, TEncoding *defaultEncoding = nullptr);
    // Writes the top-level nodes in settings.Format. Text holds one root element only:
    // a second one raises the writer's "Invalid state (FState = 1, AToken = 2)".
    virtual void SaveToStream(TStream *stream, const TORBXMLDocumentSettings &settings);

    bool AllowMultipleRoots() const { return FAllowMultipleRoots; }
    void SetAllowMultipleRoots(bool value) { FAllowMultipleRoots = value; }

private:
    void LoadFromText(TStream *stream, TEncoding *defaultEncoding);

    bool FAllowMultipleRoots = false;
};

// Writers of a document. Build writes the children of the node it is given (a document's
// top-level nodes), not the node itself.
class TORBXMLBuilder : public TObject {
public:
    virtual void Build(TORBXMLNode *node) = 0;
};

using TORBXMLBuilderFactory = TOwned<TORBXMLBuilder> (*)(TStream *stream, const TORBXMLDocumentSettings &settings);

// XML text through the raw writer: UTF-8 without byte-order mark, the XML declaration,
// each node as an element with its attributes and its value as text.
class TORBTextXMLBuilder : public TORBXMLBuilder {
public:
    TORBTextXMLBuilder(TStream *stream, const TORBXMLDocumentSettings &settings);
    static TOwned<TORBXMLBuilder> Create(TStream *stream, const TORBXMLDocumentSettings &settings);
    void BeforeDestruction() override; // frees (so closes and flushes) the writer

    // Writes the document and flushes it, so that stream failures reach the caller.
    void Build(TORBXMLNode *node) override;

private:
    void WriteNode(const TORBXMLNode *node);

    TOwned<TORBXMLWriter> FWriter;
};
