#include "ORB.FileFormats.XML.Binary.h"

#include "Encoding.h"
#include "Format.h"
#include "ORB.FileFormats.XML.Types.h"
#include "ORB.Utils.Strings.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

const wchar_t *const kErrBlockLength = L"Invalid binary XML: the node block length %d does not fit the stream";
const wchar_t *const kErrPastBlock = L"Invalid binary XML: the data at offset %d runs past the end of the node block";
const wchar_t *const kErrTooLarge = L"Invalid binary XML: the %s %u at offset %d exceeds the %d bytes left";
const wchar_t *const kErrVarUInt = L"Invalid binary XML: the number at offset %d does not fit 32 bits";
const wchar_t *const kErrNameIndex =
    L"Invalid binary XML: the name index %u at offset %d is outside the string table of %d names";
const wchar_t *const kErrBinaryTooDeep = L"Invalid binary XML: nodes nested deeper than %d levels";
const wchar_t *const kWhatNodeCount = L"node count";
const wchar_t *const kWhatAttributeCount = L"attribute count";
const wchar_t *const kWhatValueLength = L"value length";
const wchar_t *const kWhatNameLength = L"name length";
const wchar_t *const kWhatNameCount = L"name count";

constexpr char kSignature[4] = {'S', 'X', 'M', 'L'};

// Node flags, shared by both forms.
constexpr uint8_t kHasAttributes = 0x01;
constexpr uint8_t kHasChildren = 0x02;
constexpr uint8_t kHasValue = 0x04;

// Reads the binary forms from a stream with the checks that keep malformed data from
// allocating or recursing without bound. End is where the current block ends (the node
// block of "SXML", else the end of the stream).
class TBinaryInput {
public:
    TBinaryInput(TStream *stream, int64_t end)
        : FStream(stream), FPos(stream->Position()), FStreamEnd(stream->Size()), FEnd(std::min(end, FStreamEnd)),
          FBlockEnd(end) {}

    int64_t Position() const { return FPos; }
    int64_t Left() const { return FEnd - FPos; }

    // A read past the stream's end raises the stream's EReadError; one past a block that
    // ends before the stream, EORBXMLException.
    void Read(void *buffer, int64_t count) {
        if (FBlockEnd < FStreamEnd && count > FBlockEnd - FPos) throw EORBXMLException(Format(kErrPastBlock, FPos));
        FStream->ReadBuffer(buffer, count);
        FPos += count;
    }
    template <typename T> T ReadValue() {
        T value;
        Read(&value, sizeof(T));
        return value;
    }

    // Unsigned LEB128 of a 32-bit value: at most five bytes.
    uint32_t ReadVarUInt() {
        const int64_t start = FPos;
        uint32_t value = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = ReadValue<uint8_t>();
            if (shift == 28 && (byte & 0xF0) != 0) throw EORBXMLException(Format(kErrVarUInt, start));
            value |= static_cast<uint32_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return value;
        }
    }

    // count items of at least minBytes bytes each must fit the data left.
    int32_t CheckCount(uint32_t count, int64_t minBytes, const wchar_t *what, int64_t at) const {
        if (static_cast<int64_t>(count) * minBytes > Left())
            throw EORBXMLException(Format(kErrTooLarge, what, count, at, Left()));
        return static_cast<int32_t>(count);
    }

    // count UTF-16 code units; at is where their count was stored.
    std::wstring ReadUtf16(uint32_t count, int64_t at) {
        CheckCount(count, 2, kWhatValueLength, at);
        std::wstring text(count, L'\0');
        Read(text.data(), static_cast<int64_t>(count) * 2);
        return text;
    }

    std::string ReadAnsi(uint32_t count, int64_t at) {
        CheckCount(count, 1, kWhatNameLength, at);
        std::string bytes(count, '\0');
        Read(bytes.data(), count);
        return bytes;
    }

    // A value or name whose length precedes it as a T (VarUInt for void).
    template <typename T = void> std::wstring ReadCountedUtf16() {
        const int64_t at = FPos;
        return ReadUtf16(ReadLength<T>(), at);
    }
    template <typename T = void> std::string ReadCountedAnsi() {
        const int64_t at = FPos;
        return ReadAnsi(ReadLength<T>(), at);
    }

private:
    template <typename T> uint32_t ReadLength() {
        if constexpr (std::is_void_v<T>)
            return ReadVarUInt();
        else
            return static_cast<uint32_t>(ReadValue<T>());
    }

    TStream *FStream;
    int64_t FPos;
    int64_t FStreamEnd;
    int64_t FEnd;
    int64_t FBlockEnd;
};

void CheckDepth(int32_t depth) {
    if (depth >= kXMLMaxNesting) throw EORBXMLException(Format(kErrBinaryTooDeep, kXMLMaxNesting));
}

// ---- "SXML" -------------------------------------------------------------------------------
// All integers little-endian; VarUInt is unsigned LEB128 of a 32-bit value.
//   "SXML" | Int64 N | node block (N bytes) | string table
//   node list:      VarUInt Count, Count x (VarUInt NameIndex, node body)
//   node body:      flags byte (1 attributes, 2 children, 4 value), then the value (when 4),
//                   the attribute list (when 1), the node list of the children (when 2)
//   value:          VarUInt CharCount, CharCount UTF-16LE code units
//   attribute list: VarUInt Count, Count x (VarUInt NameIndex, value)
//   string table:   VarUInt Count, Count x (VarUInt ByteLength, ANSI bytes)
// Names of elements and attributes share the table; an index is a 0-based position in it.

class TSXMLReader {
public:
    TSXMLReader(TBinaryInput &input, const std::vector<std::wstring> &names) : FInput(input), FNames(names) {}

    void ReadNodeList(TORBXMLNode *parent, int32_t depth) {
        CheckDepth(depth);
        const int64_t at = FInput.Position();
        // Each node needs at least its name index and its flags.
        const int32_t count = FInput.CheckCount(FInput.ReadVarUInt(), 2, kWhatNodeCount, at);
        for (int32_t i = 0; i < count; ++i) {
            TORBXMLNode *node = parent->Add(ReadName());
            const auto flags = FInput.ReadValue<uint8_t>();
            if (flags & kHasValue) node->SetNodeValue(FInput.ReadCountedUtf16());
            if (flags & kHasAttributes) ReadAttributes(node);
            if (flags & kHasChildren) ReadNodeList(node, depth + 1);
        }
    }

private:
    const std::wstring &ReadName() {
        const int64_t at = FInput.Position();
        const uint32_t index = FInput.ReadVarUInt();
        if (index >= FNames.size())
            throw EORBXMLException(Format(kErrNameIndex, index, at, static_cast<int32_t>(FNames.size())));
        return FNames[index];
    }

    void ReadAttributes(TORBXMLNode *node) {
        const int64_t at = FInput.Position();
        const int32_t count = FInput.CheckCount(FInput.ReadVarUInt(), 2, kWhatAttributeCount, at);
        for (int32_t i = 0; i < count; ++i) {
            const std::wstring &name = ReadName();
            node->Attributes()->Add(name, FInput.ReadCountedUtf16());
        }
    }

    TBinaryInput &FInput;
    const std::vector<std::wstring> &FNames;
};

std::vector<std::wstring> ReadStringTable(TStream *stream) {
    TBinaryInput input(stream, stream->Size());
    const int64_t at = input.Position();
    const int32_t count = input.CheckCount(input.ReadVarUInt(), 1, kWhatNameCount, at);
    std::vector<std::wstring> names;
    names.reserve(count);
    for (int32_t i = 0; i < count; ++i) names.push_back(obAnsiToString(input.ReadCountedAnsi()));
    return names;
}

// ---- "BXML" -------------------------------------------------------------------------------
// Little-endian:
//   "BXML" | node list
//   node list: Int32 Count (nothing follows when Count <= 0), Count x (name, node body)
//   name:      UInt16 ByteLength, ANSI bytes
//   node body: flags byte (as in "SXML"), then when 4: Int32 CharCount, UTF-16LE value
//              (empty when CharCount <= 0); when 1: Int32 Count, Count x (name, UInt16
//              CharCount, UTF-16LE value); when 2: the node list of the children

class TBXMLReader {
public:
    explicit TBXMLReader(TBinaryInput &input) : FInput(input) {}

    void ReadNodeList(TORBXMLNode *parent, int32_t depth) {
        CheckDepth(depth);
        const int32_t count = ReadCount(3, kWhatNodeCount);
        for (int32_t i = 0; i < count; ++i) {
            TORBXMLNode *node = parent->Add(ReadName());
            const auto flags = FInput.ReadValue<uint8_t>();
            if (flags & kHasValue) {
                const int64_t at = FInput.Position();
                const auto length = FInput.ReadValue<int32_t>();
                if (length > 0) node->SetNodeValue(FInput.ReadUtf16(static_cast<uint32_t>(length), at));
            }
            if (flags & kHasAttributes) ReadAttributes(node);
            if (flags & kHasChildren) ReadNodeList(node, depth + 1);
        }
    }

private:
    // An Int32 count of items of at least minBytes bytes each; 0 for a count <= 0.
    int32_t ReadCount(int64_t minBytes, const wchar_t *what) {
        const int64_t at = FInput.Position();
        const auto count = FInput.ReadValue<int32_t>();
        return count <= 0 ? 0 : FInput.CheckCount(static_cast<uint32_t>(count), minBytes, what, at);
    }

    std::wstring ReadName() { return obAnsiToString(FInput.ReadCountedAnsi<uint16_t>()); }

    void ReadAttributes(TORBXMLNode *node) {
        const int32_t count = ReadCount(4, kWhatAttributeCount);
        for (int32_t i = 0; i < count; ++i) {
            const std::wstring name = ReadName();
            node->Attributes()->Add(name, FInput.ReadCountedUtf16<uint16_t>());
        }
    }

    TBinaryInput &FInput;
};

} // namespace

// ---- TORBBinaryXMLBuilder -----------------------------------------------------------------

TORBBinaryXMLBuilder::TORBBinaryXMLBuilder(TStream *stream, const TORBXMLDocumentSettings & /*settings*/)
    : FStream(stream), FNames(New<TORBDictionary<std::wstring, int32_t>>()) {}

TOwned<TORBXMLBuilder> TORBBinaryXMLBuilder::Create(TStream *stream, const TORBXMLDocumentSettings &settings) {
    return New<TORBBinaryXMLBuilder>(stream, settings);
}

// Indexes are handed out in order of first use.
uint32_t TORBBinaryXMLBuilder::NameIndex(const std::wstring &name) {
    int32_t index;
    if (FNames->TryGetValue(name, index)) return static_cast<uint32_t>(index);
    index = FNames->Count();
    FNames->Add(name, index);
    return static_cast<uint32_t>(index);
}

void TORBBinaryXMLBuilder::WriteVarUInt(uint32_t value) {
    while (value >= 0x80) {
        FBlock.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    FBlock.push_back(static_cast<uint8_t>(value));
}

void TORBBinaryXMLBuilder::WriteValue(const std::wstring &value) {
    WriteVarUInt(static_cast<uint32_t>(value.size()));
    const auto *bytes = reinterpret_cast<const uint8_t *>(value.data());
    FBlock.insert(FBlock.end(), bytes, bytes + value.size() * 2);
}

void TORBBinaryXMLBuilder::WriteNodeList(const TORBXMLNode *parent) {
    WriteVarUInt(static_cast<uint32_t>(parent->GetCount()));
    for (int32_t i = 0; i < parent->GetCount(); ++i) {
        const TORBXMLNode *node = parent->GetSubNode(i);
        const TORBXMLAttributes *attributes = node->Attributes();
        WriteVarUInt(NameIndex(node->NodeName()));
        uint8_t flags = 0;
        if (attributes->Count() > 0) flags |= kHasAttributes;
        if (node->GetCount() > 0) flags |= kHasChildren;
        if (!node->NodeValue().empty()) flags |= kHasValue;
        FBlock.push_back(flags);
        if (flags & kHasValue) WriteValue(node->NodeValue());
        if (flags & kHasAttributes) {
            WriteVarUInt(static_cast<uint32_t>(attributes->Count()));
            for (int32_t a = 0; a < attributes->Count(); ++a) {
                WriteVarUInt(NameIndex(attributes->Items(a)->Name));
                WriteValue(attributes->Items(a)->Value);
            }
        }
        if (flags & kHasChildren) WriteNodeList(node);
    }
}

// The block is built in memory, so its length is known before it is written.
void TORBBinaryXMLBuilder::Build(TORBXMLNode *node) {
    FNames->Clear();
    FBlock.clear();
    WriteNodeList(node);
    const auto blockLength = static_cast<int64_t>(FBlock.size());
    FStream->WriteBuffer(kSignature, sizeof(kSignature));
    FStream->WriteBuffer(&blockLength, sizeof(blockLength));
    FStream->WriteBuffer(FBlock.data(), blockLength);

    std::vector<std::wstring> names(FNames->Count());
    FNames->Enum([&](const std::wstring &name, const int32_t &index) { names[index] = name; });
    FBlock.clear();
    WriteVarUInt(static_cast<uint32_t>(names.size()));
    for (const std::wstring &name : names) {
        const std::vector<uint8_t> bytes = TEncoding::ANSI()->GetBytes(name);
        WriteVarUInt(static_cast<uint32_t>(bytes.size()));
        FBlock.insert(FBlock.end(), bytes.begin(), bytes.end());
    }
    FStream->WriteBuffer(FBlock.data(), static_cast<int64_t>(FBlock.size()));
    FBlock.clear();
}

// ---- Parsers ------------------------------------------------------------------------------

void TORBBinaryXMLParser::Parse(TStream *stream, TORBXMLNode *target) {
    int64_t blockLength;
    stream->ReadBuffer(&blockLength, sizeof(blockLength));
    const int64_t blockStart = stream->Position();
    if (blockLength < 0 || blockLength > stream->Size() - blockStart)
        throw EORBXMLException(Format(kErrBlockLength, blockLength));
    stream->Seek(blockStart + blockLength, soBeginning);
    const std::vector<std::wstring> names = ReadStringTable(stream);
    stream->Seek(blockStart, soBeginning);
    TBinaryInput input(stream, blockStart + blockLength);
    TSXMLReader(input, names).ReadNodeList(target, 0);
    stream->Seek(blockStart + blockLength, soBeginning);
}

void TORBLegacyBinaryXMLParser::Parse(TStream *stream, TORBXMLNode *target) {
    TBinaryInput input(stream, stream->Size());
    TBXMLReader(input).ReadNodeList(target, 0);
}
