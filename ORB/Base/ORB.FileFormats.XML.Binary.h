// ORB.FileFormats.XML.Binary.h — the binary forms of a TORBXMLDocument: "SXML", read and
// written, and the older "BXML", read only. The readers take the stream just after the
// four-byte signature (TORBXMLDocument::LoadFromStream reads and dispatches on it).
//
// Malformed data (an index outside the string table, a count or length larger than the
// data left, a number wider than 32 bits, nesting deeper than kXMLMaxNesting) raises
// EORBXMLException before anything is allocated for it; a stream that simply ends early
// raises the stream's EReadError. The nodes read before an error stay in the target.
#pragma once

#include "ORB.Classes.Collections.Hashed.h"
#include "ORB.FileFormats.XML.h"

#include <cstdint>
#include <string>
#include <vector>

// Writes "SXML": the signature, the Int64 length of the node block, the node block (the
// top-level nodes), then the string table of all element and attribute names.
class TORBBinaryXMLBuilder : public TORBXMLBuilder {
public:
    TORBBinaryXMLBuilder(TStream *stream, const TORBXMLDocumentSettings &settings);
    static TOwned<TORBXMLBuilder> Create(TStream *stream, const TORBXMLDocumentSettings &settings);

    void Build(TORBXMLNode *node) override;

private:
    uint32_t NameIndex(const std::wstring &name);
    void WriteNodeList(const TORBXMLNode *parent);
    void WriteVarUInt(uint32_t value);
    void WriteValue(const std::wstring &value);

    TStream *FStream;
    TOwned<TORBDictionary<std::wstring, int32_t>> FNames; // name -> string-table index, exact keys
    std::vector<uint8_t> FBlock;                          // the node block being built
};

// Reads "SXML" after its signature into target's children; leaves the stream at the end
// of the node block.
class TORBBinaryXMLParser {
public:
    TORBBinaryXMLParser() = delete;
    static void Parse(TStream *stream, TORBXMLNode *target);
};

// Reads "BXML" after its signature into target's children.
class TORBLegacyBinaryXMLParser {
public:
    TORBLegacyBinaryXMLParser() = delete;
    static void Parse(TStream *stream, TORBXMLNode *target);
};
