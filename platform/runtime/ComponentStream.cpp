/*
 * Turns a component stream into a tree of TStreamObject values and back, and gives TStreamValue
 * its constructors and typed readers. ReadComponentStream runs a TComponentStreamReader from the
 * stream's current position. The reader checks the signature, then descends recursively through
 * objects, properties, values and collection items. It tracks its own offset, so every length is
 * checked against the bytes left and every error names where it happened. WriteComponentStream
 * runs TComponentStreamWriter the same way in reverse, writing each value with the kind it
 * carries. 80-bit floats are converted to and from double, and strings between UTF-16 and the ANSI
 * code page or UTF-8 through the Windows conversion calls.
 */
#include "ComponentStream.h"

#include "Exceptions.h"
#include "Format.h"
#include "Streams.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <windows.h>

namespace {

const char kSignature[4] = {'T', 'P', 'F', '0'};
// An object whose first byte has this high nibble carries a flags prefix; the low three bits are
// the TFilerFlags, and bit 0x08 is rejected on reading.
constexpr uint8_t kPrefixMark = 0xF0;
// Deepest nesting the reader accepts; it bounds the recursion of ReadObject, ReadValue and
// ReadItem whatever the input holds.
constexpr int32_t kMaxDepth = 256;
// The highest kind byte ReadKind accepts, which relies on vaDouble being the last enumerator of
// TValueType.
constexpr uint8_t kLastKind = static_cast<uint8_t>(TValueType::vaDouble);

// Two passes: the first call measures the UTF-16 length, and the second fills a string of exactly
// that size. Empty input returns early because the conversion call fails on a zero length.
std::wstring Decode(const std::string &bytes, UINT codePage) {
    if (bytes.empty()) return {};
    const int size = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(size, L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
    return text;
}

// Same two-pass scheme as Decode, measuring the byte count first; an empty string returns early
// for the same reason.
std::string Encode(const std::wstring &text, UINT codePage) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size, '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// True when every code unit is below 0x80; Str uses this to choose between the 8-bit string kinds
// and the Unicode ones.
bool IsAscii(const std::wstring &text) {
    for (wchar_t c : text)
        if (c > 0x7F) return false;
    return true;
}

// vaCurrency is not among these kinds, so AsInt64 and AsFloat refuse it even though its payload
// lives in Integer.
bool IsIntegerKind(TValueType kind) {
    return kind == TValueType::vaInt8 || kind == TValueType::vaInt16 || kind == TValueType::vaInt32 ||
           kind == TValueType::vaInt64;
}

// ---- 80-bit floating point ----------------------------------------------------------------

double ExtendedToDouble(const uint8_t bytes[10]) {
    // The low 8 bytes are the 64-bit mantissa with its explicit integer bit; bytes 8 and 9 hold
    // the sign bit and the 15-bit exponent, little-endian.
    uint64_t mantissa = 0;
    std::memcpy(&mantissa, bytes, 8);
    const uint16_t top = static_cast<uint16_t>(bytes[8] | bytes[9] << 8);
    const bool negative = (top & 0x8000) != 0;
    const int exponent = top & 0x7FFF;
    // Finite values scale the mantissa as an integer: mantissa × 2^(exponent − 16383 − 63), where
    // 16383 is the format's exponent bias; exponent 0 is taken as 1. Example: exponent 0x3FFF with
    // mantissa 0x8000000000000000 gives 2^63 × 2^-63 = 1.
    double value;
    // With the exponent all ones, the shift drops the integer bit: the result is infinity when the
    // remaining fraction bits are zero, else NaN.
    if (exponent == 0x7FFF)
        value =
            (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    else
        value = std::ldexp(static_cast<double>(mantissa), (exponent == 0 ? 1 : exponent) - 16383 - 63);
    // The sign is applied last, so a stored negative zero reads back as −0.0.
    return negative ? -value : value;
}

void DoubleToExtended(double value, uint8_t bytes[10]) {
    uint64_t mantissa = 0;
    // The sign comes from signbit, so negative zero keeps it as well.
    uint16_t top = std::signbit(value) ? 0x8000 : 0;
    if (std::isnan(value)) {
        top |= 0x7FFF;
        // Exponent all ones, with the integer bit and the top fraction bit set: a quiet NaN. The
        // original NaN's payload is not kept.
        mantissa = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
        top |= 0x7FFF;
        // Only the integer bit is set, which ExtendedToDouble reads back as infinity.
        mantissa = 0x8000000000000000ull;
    } else if (value != 0) {
        // frexp gives a fraction in [0.5, 1) and a power of two. Scaling the fraction by 2^64 puts
        // its leading one in bit 63, and the stored exponent is exponent − 1 + bias. Example: 1.0
        // gives fraction 0.5 and exponent 1, so mantissa 0x8000000000000000 and top 0x3FFF. Zero
        // skips this and stays all zero apart from the sign.
        int exponent = 0;
        const double fraction = std::frexp(std::fabs(value), &exponent); // [0.5, 1)
        mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));      // exact: 53 bits at most
        top |= static_cast<uint16_t>(exponent - 1 + 16383);
    }
    std::memcpy(bytes, &mantissa, 8);
    bytes[8] = static_cast<uint8_t>(top);
    bytes[9] = static_cast<uint8_t>(top >> 8);
}

// ---- Reading ----------------------------------------------------------------------------

class TComponentStreamReader {
public:
    // The start position and the size are taken once. FPosition then follows each read, so error
    // offsets count from where reading began.
    explicit TComponentStreamReader(TStream *stream)
        : FStream(stream), FStart(stream->Position()), FPosition(FStart), FEnd(stream->Size()) {}

    // The signature is checked first. The root object is read at depth 0, and nothing after its
    // closing byte is read.
    TStreamObject ReadRoot() {
        char signature[4];
        Need(4);
        ReadBytes(signature, 4);
        if (std::memcmp(signature, kSignature, 4) != 0) Fail(L"Invalid stream format: no \"TPF0\" signature");
        return ReadObject(0);
    }

private:
    // The reported offset is FPosition − FStart, counted from where reading began rather than from
    // the stream's start.
    [[noreturn]] void Fail(const std::wstring &what) const {
        throw EReadError(Format(L"Error reading component stream at offset %d: %s",
                                {static_cast<int64_t>(FPosition - FStart), what}));
    }

    // Every read is checked against the stream's end before anything is allocated for it.
    void Need(int64_t count) const {
        // The test is written as count > FEnd − FPosition so no sum can overflow; a negative count
        // fails too.
        if (count < 0 || count > FEnd - FPosition) Fail(L"the stream ends early");
    }
    // Advances FPosition by exactly the bytes read; callers run Need first.
    void ReadBytes(void *buffer, int64_t count) {
        FStream->ReadBuffer(buffer, count);
        FPosition += count;
    }
    template <typename T> T ReadRaw() {
        Need(sizeof(T));
        T value;
        ReadBytes(&value, sizeof(T));
        return value;
    }
    uint8_t ReadByte() { return ReadRaw<uint8_t>(); }
    // Reads one byte, then steps both the stream and FPosition back, so the next read sees the
    // same byte.
    uint8_t PeekByte() {
        const uint8_t value = ReadByte();
        FStream->Seek(-1, soCurrent);
        --FPosition;
        return value;
    }
    // A length of count units of unitSize bytes that must lie within the stream.
    int32_t ReadLength(int64_t unitSize) {
        // The product is taken in int64, so int32's maximum times 2 cannot overflow. Example: a
        // vaWString length of 10 needs 20 bytes left after the length field, or the read fails
        // before the string is sized.
        const int32_t length = ReadRaw<int32_t>();
        if (length < 0 || static_cast<int64_t>(length) * unitSize > FEnd - FPosition)
            Fail(Format(L"length %d is out of range", {length}));
        return length;
    }
    // Need runs before the string is allocated, so a count past the end fails without allocating.
    std::string ReadChars(int64_t count) {
        Need(count);
        std::string bytes(static_cast<size_t>(count), '\0');
        if (count > 0) ReadBytes(bytes.data(), count);
        return bytes;
    }
    // One length byte limits names and identifiers to 255 bytes, which are decoded as UTF-8.
    std::wstring ReadShortString() { return Decode(ReadChars(ReadByte()), CP_UTF8); }

    void Enter(int32_t depth) const {
        if (depth > kMaxDepth) Fail(L"nesting too deep");
    }

    TValueType ReadKind() {
        const uint8_t kind = ReadByte();
        if (kind > kLastKind) {
            // The kind byte was already consumed; both the stream and FPosition step back so the
            // error offset points at it.
            --FPosition; // report where the kind byte stands
            FStream->Seek(-1, soCurrent);
            Fail(Format(L"unknown value kind %d", {static_cast<int32_t>(kind)}));
        }
        return static_cast<TValueType>(kind);
    }

    // A 0x00 byte ends properties, children, lists, collections and items. It is consumed only
    // when present; otherwise the next element is left unread.
    bool EndOfList() {
        if (PeekByte() != 0) return false;
        ReadByte();
        return true;
    }

    // A vaInt64 value fails here. The writer writes ChildPos and Order through Int, which for any
    // int32 picks one of the three accepted kinds.
    int32_t ReadIntegerValue() {
        const TStreamValue value = ReadValue(0);
        if (value.Kind != TValueType::vaInt8 && value.Kind != TValueType::vaInt16 && value.Kind != TValueType::vaInt32)
            Fail(L"an integer was expected");
        return static_cast<int32_t>(value.Integer);
    }

    TStreamObject ReadObject(int32_t depth) {
        Enter(depth);
        TStreamObject object;
        // The prefix is recognised only by the high nibble 0xF; otherwise this byte is the class
        // name's length.
        const uint8_t first = PeekByte();
        if ((first & 0xF0) == kPrefixMark) {
            ReadByte();
            // Example: 0xF2 sets ffChildPos only, so an integer value with the child position
            // follows.
            object.Flags = TFilerFlags::FromBits(first & 0x07);
            if (first & 0x08) Fail(L"unknown object flags");
            if (object.Flags.Contains(TFilerFlag::ffChildPos)) object.ChildPos = ReadIntegerValue();
        }
        object.ClassName = ReadShortString();
        object.Name = ReadShortString();
        // Properties run to their 0x00, then the children run to a second 0x00, each child one
        // level deeper.
        object.Properties = ReadProperties(depth);
        while (!EndOfList()) object.Children.push_back(ReadObject(depth + 1));
        return object;
    }

    std::vector<TStreamProperty> ReadProperties(int32_t depth) {
        std::vector<TStreamProperty> properties;
        while (!EndOfList()) {
            TStreamProperty property;
            property.Name = ReadShortString();
            // Property values start one level below their object, so nested lists count toward the
            // same depth limit as objects.
            property.Value = ReadValue(depth + 1);
            properties.push_back(std::move(property));
        }
        return properties;
    }

    // Each case reads only its own payload; lists and collections read elements up to a 0x00, each
    // one level deeper.
    TStreamValue ReadValue(int32_t depth) {
        Enter(depth);
        TStreamValue value;
        value.Kind = ReadKind();
        switch (value.Kind) {
        case TValueType::vaNull:
        case TValueType::vaFalse:
        case TValueType::vaTrue:
        case TValueType::vaNil:
            break;
        case TValueType::vaList:
            while (!EndOfList()) value.List.push_back(ReadValue(depth + 1));
            break;
        case TValueType::vaInt8:
            value.Integer = ReadRaw<int8_t>();
            break;
        case TValueType::vaInt16:
            value.Integer = ReadRaw<int16_t>();
            break;
        case TValueType::vaInt32:
            value.Integer = ReadRaw<int32_t>();
            break;
        case TValueType::vaInt64:
        case TValueType::vaCurrency:
            // vaCurrency keeps its raw int64, the value times 10000, with no scaling.
            value.Integer = ReadRaw<int64_t>();
            break;
        case TValueType::vaExtended: {
            uint8_t bytes[10];
            // Need runs first because these ten bytes are read directly, not through ReadRaw.
            Need(10);
            ReadBytes(bytes, 10);
            value.Float = ExtendedToDouble(bytes);
            break;
        }
        case TValueType::vaSingle:
            value.Float = ReadRaw<float>();
            break;
        case TValueType::vaDouble:
        case TValueType::vaDate:
            value.Float = ReadRaw<double>();
            break;
        case TValueType::vaString:
            value.Text = Decode(ReadChars(ReadByte()), CP_ACP);
            break;
        case TValueType::vaLString:
            value.Text = Decode(ReadChars(ReadLength(1)), CP_ACP);
            break;
        case TValueType::vaUTF8String:
            value.Text = Decode(ReadChars(ReadLength(1)), CP_UTF8);
            break;
        case TValueType::vaWString: {
            // The count is in UTF-16 code units, checked at two bytes each. The units are copied
            // straight into the wstring, whose units are 16-bit on Windows.
            const int32_t count = ReadLength(2);
            value.Text.resize(count);
            if (count > 0) ReadBytes(value.Text.data(), int64_t{count} * 2);
            break;
        }
        case TValueType::vaIdent:
            value.Text = ReadShortString();
            break;
        case TValueType::vaSet:
            // Members run until an empty name, so an empty name can never be a member; the writer
            // refuses one for that reason.
            for (std::wstring name = ReadShortString(); !name.empty(); name = ReadShortString())
                value.Names.push_back(std::move(name));
            break;
        case TValueType::vaBinary: {
            const int32_t size = ReadLength(1);
            value.Bytes.resize(size);
            if (size > 0) ReadBytes(value.Bytes.data(), size);
            break;
        }
        case TValueType::vaCollection:
            while (!EndOfList()) value.Items.push_back(ReadItem(depth + 1));
            break;
        }
        return value;
    }

    TStreamCollectionItem ReadItem(int32_t depth) {
        Enter(depth);
        TStreamCollectionItem item;
        // The order is present only when the next byte is one of the three small integer kinds;
        // after it, the vaList byte 0x01 must follow.
        const uint8_t next = PeekByte();
        if (next == static_cast<uint8_t>(TValueType::vaInt8) || next == static_cast<uint8_t>(TValueType::vaInt16) ||
            next == static_cast<uint8_t>(TValueType::vaInt32)) {
            item.HasOrder = true;
            item.Order = ReadIntegerValue();
        }
        if (ReadByte() != static_cast<uint8_t>(TValueType::vaList)) {
            --FPosition;
            FStream->Seek(-1, soCurrent);
            Fail(L"a collection item was expected");
        }
        item.Properties = ReadProperties(depth);
        return item;
    }

    TStream *FStream;
    int64_t FStart;
    int64_t FPosition;
    int64_t FEnd;
};

// ---- Writing ----------------------------------------------------------------------------

class TComponentStreamWriter {
public:
    // The writer keeps no position of its own; bytes go straight to the stream at its current
    // position.
    explicit TComponentStreamWriter(TStream *stream) : FStream(stream) {}

    void WriteRoot(const TStreamObject &object) {
        Write(kSignature, 4);
        WriteObject(object);
    }

private:
    [[noreturn]] static void Fail(const std::wstring &what) {
        throw EWriteError(L"Error writing component stream: " + what);
    }
    void Write(const void *buffer, int64_t count) { FStream->WriteBuffer(buffer, count); }
    template <typename T> void WriteRaw(T value) { Write(&value, sizeof(T)); }
    void WriteByte(uint8_t value) { WriteRaw(value); }
    void WriteKind(TValueType kind) { WriteByte(static_cast<uint8_t>(kind)); }
    void WriteEnd() { WriteByte(0); }

    void WriteShortBytes(const std::string &bytes, const std::wstring &text) {
        // The limit is on encoded bytes, not characters: 100 characters of three UTF-8 bytes each
        // (300 bytes) fail. The original text is used in the message.
        if (bytes.size() > 255) Fail(Format(L"\"%s\" is longer than 255 bytes", {text}));
        WriteByte(static_cast<uint8_t>(bytes.size()));
        Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    void WriteShortString(const std::wstring &text) { WriteShortBytes(Encode(text, CP_UTF8), text); }
    // An int32 byte count, then the bytes; used by vaLString and vaUTF8String.
    void WriteLongBytes(const std::string &bytes) {
        WriteRaw(static_cast<int32_t>(bytes.size()));
        Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    }

    void WriteObject(const TStreamObject &object) {
        if (!object.Flags.Empty()) {
            // The flag bits sit under the 0xF0 mark, the layout ReadObject expects.
            WriteByte(static_cast<uint8_t>(kPrefixMark | object.Flags.Bits()));
            if (object.Flags.Contains(TFilerFlag::ffChildPos)) WriteValue(TStreamValue::Int(object.ChildPos));
        }
        WriteShortString(object.ClassName);
        WriteShortString(object.Name);
        WriteProperties(object.Properties);
        for (const TStreamObject &child : object.Children) WriteObject(child);
        WriteEnd();
    }

    void WriteProperties(const std::vector<TStreamProperty> &properties) {
        for (const TStreamProperty &property : properties) {
            WriteShortString(property.Name);
            WriteValue(property.Value);
        }
        WriteEnd();
    }

    // Integer must fit the kind it is stored as. Int never builds a mismatch, but a value made
    // with Of can. Example: 300 as vaInt8 fails instead of being truncated.
    void CheckRange(const TStreamValue &value, int64_t low, int64_t high) {
        if (value.Integer < low || value.Integer > high)
            Fail(Format(L"%d does not fit value kind %d", {value.Integer, static_cast<int32_t>(value.Kind)}));
    }

    // Mirrors ReadValue case by case; the kind is written as the value carries it and is never
    // changed to fit the payload.
    void WriteValue(const TStreamValue &value) {
        WriteKind(value.Kind);
        switch (value.Kind) {
        case TValueType::vaNull:
        case TValueType::vaFalse:
        case TValueType::vaTrue:
        case TValueType::vaNil:
            break;
        case TValueType::vaList:
            for (const TStreamValue &item : value.List) WriteValue(item);
            WriteEnd();
            break;
        case TValueType::vaInt8:
            CheckRange(value, INT8_MIN, INT8_MAX);
            WriteRaw(static_cast<int8_t>(value.Integer));
            break;
        case TValueType::vaInt16:
            CheckRange(value, INT16_MIN, INT16_MAX);
            WriteRaw(static_cast<int16_t>(value.Integer));
            break;
        case TValueType::vaInt32:
            CheckRange(value, INT32_MIN, INT32_MAX);
            WriteRaw(static_cast<int32_t>(value.Integer));
            break;
        case TValueType::vaInt64:
        case TValueType::vaCurrency:
            WriteRaw(value.Integer);
            break;
        case TValueType::vaExtended: {
            uint8_t bytes[10];
            DoubleToExtended(value.Float, bytes);
            Write(bytes, 10);
            break;
        }
        case TValueType::vaSingle:
            WriteRaw(static_cast<float>(value.Float));
            break;
        case TValueType::vaDouble:
        case TValueType::vaDate:
            WriteRaw(value.Float);
            break;
        case TValueType::vaString:
            WriteShortBytes(Encode(value.Text, CP_ACP), value.Text);
            break;
        case TValueType::vaLString:
            WriteLongBytes(Encode(value.Text, CP_ACP));
            break;
        case TValueType::vaUTF8String:
            WriteLongBytes(Encode(value.Text, CP_UTF8));
            break;
        case TValueType::vaWString:
            // The count is in UTF-16 code units; the byte count is twice that, as ReadValue
            // expects.
            WriteRaw(static_cast<int32_t>(value.Text.size()));
            Write(value.Text.data(), static_cast<int64_t>(value.Text.size()) * 2);
            break;
        case TValueType::vaIdent:
            WriteShortString(value.Text);
            break;
        case TValueType::vaSet:
            for (const std::wstring &name : value.Names) {
                // On reading, an empty name would end the set early.
                if (name.empty()) Fail(L"a set member without a name");
                WriteShortString(name);
            }
            WriteEnd();
            break;
        case TValueType::vaBinary:
            WriteRaw(static_cast<int32_t>(value.Bytes.size()));
            Write(value.Bytes.data(), static_cast<int64_t>(value.Bytes.size()));
            break;
        case TValueType::vaCollection:
            for (const TStreamCollectionItem &item : value.Items) {
                // The order, when present, comes before the vaList byte, as ReadItem expects.
                if (item.HasOrder) WriteValue(TStreamValue::Int(item.Order));
                WriteKind(TValueType::vaList);
                WriteProperties(item.Properties);
            }
            WriteEnd();
            break;
        // Reached for a kind outside the enumerators, such as one cast from a number and passed to
        // Of.
        default:
            Fail(Format(L"unknown value kind %d", {static_cast<int32_t>(value.Kind)}));
        }
    }

    TStream *FStream;
};

[[noreturn]] void InvalidPropertyValue() { throw EReadError(L"Invalid property value"); }

} // namespace

// ---- Values -------------------------------------------------------------------------------

bool TStreamCollectionItem::operator==(const TStreamCollectionItem &other) const {
    return HasOrder == other.HasOrder && Order == other.Order && Properties == other.Properties;
}

TStreamValue TStreamValue::Of(TValueType kind) {
    TStreamValue value;
    value.Kind = kind;
    return value;
}

// Picks the smallest kind that holds v. Example: 200 is above INT8_MAX but fits int16, so vaInt16;
// 100000 gives vaInt32; anything beyond int32 stays vaInt64.
TStreamValue TStreamValue::Int(int64_t v) {
    TValueType kind = TValueType::vaInt64;
    if (v >= INT8_MIN && v <= INT8_MAX)
        kind = TValueType::vaInt8;
    else if (v >= INT16_MIN && v <= INT16_MAX)
        kind = TValueType::vaInt16;
    else if (v >= INT32_MIN && v <= INT32_MAX)
        kind = TValueType::vaInt32;
    TStreamValue value = Of(kind);
    value.Integer = v;
    return value;
}

TStreamValue TStreamValue::Str(const std::wstring &text) {
    TValueType kind;
    // ASCII text of up to 255 characters fits vaString's one-byte length. Other text uses UTF-8
    // while its byte count is at most twice its UTF-16 unit count, the size of a vaWString
    // payload. "é" takes 2 bytes against 2, so vaUTF8String; a character taking 3 bytes against 2
    // gives vaWString.
    if (IsAscii(text))
        kind = text.size() <= 255 ? TValueType::vaString : TValueType::vaLString;
    else
        kind = Encode(text, CP_UTF8).size() <= text.size() * 2 ? TValueType::vaUTF8String : TValueType::vaWString;
    TStreamValue value = Of(kind);
    value.Text = text;
    return value;
}

TStreamValue TStreamValue::Ident(const std::wstring &name) {
    TStreamValue value = Of(TValueType::vaIdent);
    value.Text = name;
    return value;
}

TStreamValue TStreamValue::Bool(bool v) { return Of(v ? TValueType::vaTrue : TValueType::vaFalse); }

TStreamValue TStreamValue::Set(std::vector<std::wstring> names) {
    TStreamValue value = Of(TValueType::vaSet);
    value.Names = std::move(names);
    return value;
}

TStreamValue TStreamValue::Binary(std::vector<uint8_t> bytes) {
    TStreamValue value = Of(TValueType::vaBinary);
    value.Bytes = std::move(bytes);
    return value;
}

TStreamValue TStreamValue::Collection(std::vector<TStreamCollectionItem> items) {
    TStreamValue value = Of(TValueType::vaCollection);
    value.Items = std::move(items);
    return value;
}

int32_t TStreamValue::AsInteger() const {
    // Only int8, int16 and int32 pass; vaInt64 fails even when its value would fit, so the cast
    // never truncates.
    if (!IsIntegerKind(Kind) || Kind == TValueType::vaInt64) InvalidPropertyValue();
    return static_cast<int32_t>(Integer);
}

int64_t TStreamValue::AsInt64() const {
    if (!IsIntegerKind(Kind)) InvalidPropertyValue();
    return Integer;
}

std::wstring TStreamValue::AsString() const {
    switch (Kind) {
    case TValueType::vaString:
    case TValueType::vaLString:
    case TValueType::vaWString:
    case TValueType::vaUTF8String:
        return Text;
    default:
        // InvalidPropertyValue never returns, so no value follows it.
        InvalidPropertyValue();
    }
}

std::wstring TStreamValue::AsIdent() const {
    switch (Kind) {
    case TValueType::vaIdent:
        return Text;
    case TValueType::vaFalse:
        // The payload-free kinds read back as their names, so an identifier property may be stored
        // as vaFalse, vaTrue, vaNil or vaNull.
        return L"False";
    case TValueType::vaTrue:
        return L"True";
    case TValueType::vaNil:
        return L"nil";
    case TValueType::vaNull:
        return L"Null";
    default:
        InvalidPropertyValue();
    }
}

bool TStreamValue::AsBoolean() const {
    // Only the two boolean kinds pass; an integer 0 or 1 raises.
    if (Kind != TValueType::vaFalse && Kind != TValueType::vaTrue) InvalidPropertyValue();
    return Kind == TValueType::vaTrue;
}

double TStreamValue::AsFloat() const {
    switch (Kind) {
    case TValueType::vaExtended:
    case TValueType::vaSingle:
    case TValueType::vaDouble:
        return Float;
    default:
        // Integer kinds are converted to double; vaDate and vaCurrency fall through to here and
        // raise.
        if (!IsIntegerKind(Kind)) InvalidPropertyValue();
        return static_cast<double>(Integer);
    }
}

const TStreamProperty *TStreamObject::Find(const std::wstring &name) const {
    // CompareStringOrdinal with TRUE as its last argument compares ignoring case; the first match
    // in stored order wins.
    for (const TStreamProperty &property : Properties)
        if (CompareStringOrdinal(property.Name.c_str(), static_cast<int>(property.Name.size()), name.c_str(),
                                 static_cast<int>(name.size()), TRUE) == CSTR_EQUAL)
            return &property;
    return nullptr;
}

// ---- Streams ------------------------------------------------------------------------------

TStreamObject ReadComponentStream(TStream *stream) { return TComponentStreamReader(stream).ReadRoot(); }

// Output goes straight to the stream. If a value fails part way, the bytes already written stay in
// the stream.
void WriteComponentStream(TStream *stream, const TStreamObject &object) {
    TComponentStreamWriter(stream).WriteRoot(object);
}
