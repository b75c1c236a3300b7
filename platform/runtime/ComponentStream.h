// ComponentStream.h — the platform's binary component stream ("TPF0"): one object with its
// class name, name, properties and child objects, read into a tree of values and written back
// from one. Form layouts and the default skins are stored this way.
//
// Layout (all numbers little-endian; a "short string" is a length byte and that many UTF-8
// bytes):
//   stream     = "TPF0" object
//   object     = [prefix] class-name:short-string object-name:short-string
//                property* 0x00 object* 0x00
//   prefix     = one byte 0xF0 | flags (1 inherited, 2 child position, 4 inline), followed,
//                with flag 2, by the child position as an integer value (kind and payload)
//   property   = name:short-string value
//   value      = kind:byte payload, the kinds below. A list's values and a collection's items
//                run to a 0x00 byte; each collection item is an optional integer value (its
//                order), the byte 0x01, its properties and a 0x00.
#pragma once

#include "Set.h"

#include <cstdint>
#include <string>
#include <vector>

class TStream;

// Value kinds, with their payloads.
enum class TValueType : uint8_t {
    vaNull = 0,        // none
    vaList = 1,        // values up to 0x00
    vaInt8 = 2,        // int8
    vaInt16 = 3,       // int16
    vaInt32 = 4,       // int32
    vaExtended = 5,    // 80-bit floating point (sign, 15-bit exponent, 64-bit mantissa)
    vaString = 6,      // length byte, 8-bit characters (ANSI code page)
    vaIdent = 7,       // short string
    vaFalse = 8,       // none
    vaTrue = 9,        // none
    vaBinary = 10,     // int32 size, bytes
    vaSet = 11,        // short strings up to an empty one
    vaLString = 12,    // int32 length, 8-bit characters (ANSI code page)
    vaNil = 13,        // none
    vaCollection = 14, // items up to 0x00
    vaSingle = 15,     // 32-bit floating point
    vaCurrency = 16,   // int64, the value times 10000
    vaDate = 17,       // 64-bit floating point, days since 1899-12-30
    vaWString = 18,    // int32 count of UTF-16 code units, the code units
    vaInt64 = 19,      // int64
    vaUTF8String = 20, // int32 byte count, UTF-8 bytes
    vaDouble = 21,     // 64-bit floating point
};

enum class TFilerFlag : uint8_t { ffInherited, ffChildPos, ffInline };
using TFilerFlags = TSet<TFilerFlag>;

struct TStreamProperty;

// One collection item: its properties, and its order value when the stream has one.
struct TStreamCollectionItem {
    bool HasOrder = false;
    int32_t Order = 0;
    std::vector<TStreamProperty> Properties;
    bool operator==(const TStreamCollectionItem &) const;
};

// One value as stored: its kind and the field that kind uses. Integer holds the integer
// kinds and the scaled vaCurrency; Float the floating-point kinds and vaDate; Text the
// strings and vaIdent; Names the members of a vaSet; Bytes a vaBinary; List a vaList's
// values; Items a vaCollection's items.
struct TStreamValue {
    TValueType Kind = TValueType::vaNull;
    int64_t Integer = 0;
    double Float = 0;
    std::wstring Text;
    std::vector<std::wstring> Names;
    std::vector<uint8_t> Bytes;
    std::vector<TStreamValue> List;
    std::vector<TStreamCollectionItem> Items;

    // Values of one kind. Int picks the smallest integer kind that holds the value; Str picks
    // vaString (ASCII up to 255 characters), vaLString (longer ASCII), else the shorter of
    // vaUTF8String and vaWString.
    static TStreamValue Int(int64_t value);
    static TStreamValue Str(const std::wstring &text);
    static TStreamValue Ident(const std::wstring &name);
    static TStreamValue Bool(bool value);
    static TStreamValue Set(std::vector<std::wstring> names);
    static TStreamValue Binary(std::vector<uint8_t> bytes);
    static TStreamValue Collection(std::vector<TStreamCollectionItem> items);
    static TStreamValue Of(TValueType kind); // a kind without a payload, or an empty one

    // Reading a value as a property type. Each raises EReadError "Invalid property value"
    // when the kind does not fit: AsInteger takes the integer kinds (AsInt64 also vaInt64),
    // AsString the string kinds, AsIdent vaIdent and the named kinds (False, True, nil,
    // Null), AsBoolean vaFalse and vaTrue, AsFloat the floating-point and integer kinds.
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    std::wstring AsString() const;
    std::wstring AsIdent() const;
    bool AsBoolean() const;
    double AsFloat() const;

    bool operator==(const TStreamValue &) const = default;
};

struct TStreamProperty {
    std::wstring Name;
    TStreamValue Value;
    bool operator==(const TStreamProperty &) const = default;
};

struct TStreamObject {
    TFilerFlags Flags;
    int32_t ChildPos = 0; // with ffChildPos
    std::wstring ClassName;
    std::wstring Name;
    std::vector<TStreamProperty> Properties;
    std::vector<TStreamObject> Children;

    // The first property of that name (compared ignoring case), or nullptr.
    const TStreamProperty *Find(const std::wstring &name) const;
    bool operator==(const TStreamObject &) const = default;
};

// Reads the signature and the object that follows, from the stream's position. Raises
// EReadError with the offset for a wrong signature, an unknown value kind, a length that is
// negative or runs past the end of the stream, a stream that ends early and nesting deeper
// than 256 levels. Every length is checked against the bytes left before anything is
// allocated for it, so the tree never takes more than a fixed multiple of the stream's size.
TStreamObject ReadComponentStream(TStream *stream);

// Writes the signature and the object with exactly the kinds its values carry. Raises
// EWriteError for a name or short string longer than 255 bytes, or a value whose kind cannot
// carry it.
void WriteComponentStream(TStream *stream, const TStreamObject &object);
