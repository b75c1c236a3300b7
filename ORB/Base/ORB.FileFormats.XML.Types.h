// ORB.FileFormats.XML.Types.h — what the XML reader and writers share: the class table of
// UTF-16 code units, surrogate-pair helpers, the XML exception family with its
// "Line L, position P" message form, and the two texts that quote an offending character.
#pragma once

#include "Exceptions.h"
#include "Format.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

// Class bits of one UTF-16 code unit. Code points above U+FFFF appear only as surrogate
// pairs, which have no bit; callers handle them.
constexpr uint8_t kXMLCharWhitespace = 0x01; // TAB, LF, CR, space
constexpr uint8_t kXMLCharLetter = 0x02;     // the XML 1.0 Letter production (base characters and ideographs)
constexpr uint8_t kXMLCharNameStart = 0x04;  // the XML 1.0 Letter production and '_' (never ':')
constexpr uint8_t kXMLCharName = 0x08;       // letters, digits, '.', '-', '_', combining chars, extenders (never ':')
constexpr uint8_t kXMLCharData = 0x10;       // any character allowed in a document
constexpr uint8_t kXMLCharName2 = 0x20;      // a second name-character set, equal to kXMLCharName
constexpr uint8_t kXMLCharText = 0x40;       // character data but controls, '&', '<', ']'
constexpr uint8_t kXMLCharAttrValue = 0x80;  // character data but controls, '"', '&', '\'', '<', '>'

// The 65,536 class bytes; filled by InitializeORBFileFormatsXMLTypes() and constant afterwards.
extern uint8_t XMLCharClassTable[65536];

inline uint8_t obXMLCharClass(wchar_t ch) { return XMLCharClassTable[static_cast<uint16_t>(ch)]; }
// True when ch has any of the given class bits.
inline bool obXMLIsCharClass(wchar_t ch, uint8_t classes) { return (obXMLCharClass(ch) & classes) != 0; }

// True for U+D800..U+DBFF.
inline bool obXMLIsHighSurrogate(wchar_t ch) { return ch >= 0xD800 && ch <= 0xDBFF; }
// True for U+DC00..U+DFFF.
inline bool obXMLIsLowSurrogate(wchar_t ch) { return ch >= 0xDC00 && ch <= 0xDFFF; }
// The code point of a surrogate pair (no range check: callers test the halves first).
inline uint32_t obXMLCombineSurrogates(wchar_t low, wchar_t high) {
    return ((static_cast<uint32_t>(static_cast<uint16_t>(low)) - 0xDC00) |
            ((static_cast<uint32_t>(static_cast<uint16_t>(high)) - 0xD800) << 10)) +
           0x10000;
}

// The two texts that messages quoting a bad character use: the character itself and its
// code as "0x" + upper-case hex. A high surrogate with a following unit (nextCh != 0) is
// quoted as the pair and its combined code point; otherwise U+0000 shows as "." and the
// code is padded with blanks to two digits ("0x 0", "0x1F").
std::array<std::wstring, 2> obXMLInvalidCharArgs(wchar_t ch, wchar_t nextCh);
// The same for buffer[index], taking buffer[index + 1] as nextCh when index + 1 < length.
// index must lie inside the buffer and below length.
std::array<std::wstring, 2> obXMLInvalidCharArgsAt(const wchar_t *buffer, int32_t length, int32_t index);

// The base of all XML errors. LineNumber and LinePosition are 0 when not given.
class EORBXMLException : public Exception {
public:
    // An empty msg becomes "An XML error has occurred." (with line information when
    // lineNumber is not 0); a msg with both numbers below 1 is taken unchanged and the
    // numbers stay 0; otherwise as the formatting constructor with no arguments.
    explicit EORBXMLException(const std::wstring &msg, int32_t lineNumber = 0, int32_t linePosition = 0);
    // msg formatted with args; when lineNumber is not 0 followed by " Line L, position P".
    // A format that cannot be applied gives an empty message. Both numbers are kept.
    EORBXMLException(const std::wstring &msg, std::initializer_list<TFormatArg> args, int32_t lineNumber,
                     int32_t linePosition);

    int32_t LineNumber() const noexcept { return FLineNumber; }
    int32_t LinePosition() const noexcept { return FLinePosition; }

private:
    struct TMessage {
        std::wstring Text;
        int32_t LineNumber;
        int32_t LinePosition;
    };
    EORBXMLException(TMessage message);
    static TMessage Build(const std::wstring &msg, std::initializer_list<TFormatArg> args, int32_t lineNumber,
                          int32_t linePosition);
    static TMessage BuildPlain(const std::wstring &msg, int32_t lineNumber, int32_t linePosition);

    int32_t FLineNumber = 0;
    int32_t FLinePosition = 0;
};

// Bad arguments of the writers and of the reader's constructor.
class EORBXMLArgumentOutOfRangeException : public EORBXMLException {
public:
    using EORBXMLException::EORBXMLException;
};
class EORBXMLArgumentNullException : public EORBXMLException {
public:
    using EORBXMLException::EORBXMLException;
};
class EORBXMLArgumentException : public EORBXMLException {
public:
    using EORBXMLException::EORBXMLException;
};

// Module start-up: fills the class table. Shut-down has nothing to free.
void InitializeORBFileFormatsXMLTypes();
