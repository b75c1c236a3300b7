// The XML text reader's scanners. They work directly in the character buffer: `pos` is an
// index into it, and before anything that may refill the buffer (which can move the
// characters from CharPos on to its front) CharPos is set to the first character still
// needed and positions are carried across as offsets from it.
#include "ORB.FileFormats.XML.Reader.h"

#include "ORB.Utils.Strings.Encodings.h"

#include <algorithm>
#include <cwchar>

namespace {

// Compared case-sensitively at the very start of the input; ParseXmlDeclaration also requires the
// character after these five to end the name, so a longer name that starts with these letters is
// left to the processing-instruction path.
const wchar_t kXmlDeclBeginning[] = L"<?xml";
const wchar_t kVersion[] = L"version";
const wchar_t kEncoding[] = L"encoding";
const wchar_t kStandalone[] = L"standalone";
// Six characters, which is why the callers set CharPos to p + 6 and first ensure nine characters
// from '<': "<![" plus these six.
const wchar_t kCDataStart[] = L"CDATA[";
// Seven characters: ParseDoctypeDecl ensures eight from pos so that it can demand whitespace at
// pos + 7, right after the keyword.
const wchar_t kDoctype[] = L"DOCTYPE";
// PUBLIC and SYSTEM are both six characters long, so one EnsureChars(pos, 6) and one CharPos = pos
// + 6 serve either keyword.
const wchar_t kPublic[] = L"PUBLIC";
const wchar_t kSystem[] = L"SYSTEM";

// Token texts fill the %s of kUnexpectedEOF or are passed to ThrowUnexpectedToken as what was
// expected; they are never matched against the input.
const wchar_t kTokenName[] = L"Name";
const wchar_t kTokenCData[] = L"CDATA";
const wchar_t kTokenComment[] = L"Comment";
const wchar_t kTokenPI[] = L"PI";
const wchar_t kTokenGreater[] = L">";
const wchar_t kTokenQuotedGreater[] = L"'>'";
const wchar_t kTokenDeclEnd[] = L"?>";
const wchar_t kTokenEquals[] = L"=";
const wchar_t kTokenDoubleQuote[] = L"\"";
const wchar_t kTokenSingleQuote[] = L"'";
const wchar_t kTokenEitherQuote[] = L"\", '";
const wchar_t kTokenHyphen[] = L"-";
const wchar_t kTokenCommentStart[] = L"<!--";
const wchar_t kTokenCDataStart[] = L"<[CDATA[";

const wchar_t kUnexpectedEOF[] = L"Unexpected end of file while parsing %s has occurred.";
const wchar_t kMissingRoot[] = L"Root element is missing.";
const wchar_t kMultipleRoots[] = L"There are multiple root elements.";
const wchar_t kInvalidRootData[] = L"Data at the root level is invalid.";
const wchar_t kUnexpectedEndTag[] = L"Unexpected end tag.";
const wchar_t kBadDTDLocation[] = L"Unexpected DTD declaration.";
const wchar_t kBadStartNameChar[] = L"Name cannot begin with the '%s' character, hexadecimal value %s.";
const wchar_t kBadNameChar[] = L"The '%s' character, hexadecimal value %s, cannot be included in a name.";
const wchar_t kBadAttributeChar[] = L"'%s', hexadecimal value %s, is an invalid attribute character.";
const wchar_t kUnclosedQuote[] = L"There is an unclosed literal string.";
const wchar_t kCDataEndInText[] = L"']]&gt;' is not allowed in character data.";
const wchar_t kBadHexEntity[] = L"Invalid syntax for a hexadecimal numeric entity reference.";
const wchar_t kBadDecimalEntity[] = L"Invalid syntax for a decimal numeric entity reference.";
const wchar_t kCharEntityOverflow[] = L"Invalid value of a character entity reference.";
const wchar_t kInvalidCommentChars[] = L"An XML comment cannot contain '--', and '-' cannot be the last character.";
const wchar_t kXmlDeclNotFirst[] = L"Unexpected XML declaration. The XML declaration must be the first node in the "
                                   L"document, and no white space characters are allowed to appear before it.";
const wchar_t kInvalidXmlDecl[] = L"Syntax for an XML declaration is invalid.";
const wchar_t kExpectExternalOrClose[] = L"Expecting external ID, '[' or '&gt;'.";
const wchar_t kExpectSubOrClose[] = L"Expecting an internal subset or the end of the DOCTYPE declaration.";

// The predefined entities: the text after '&' and the character it stands for.
struct TPredefinedEntity {
    // Includes the closing ';', so a match also consumes the terminator and ParseNamedCharRef can
    // return pos + 1 + its length.
    const wchar_t *Text;
    wchar_t Char;
};
// None of the five texts is a prefix of another, so at most one of them can match and the order of
// the entries has no effect.
const TPredefinedEntity kPredefinedEntities[] = {
    {L"lt;", L'<'}, {L"gt;", L'>'}, {L"amp;", L'&'}, {L"apos;", L'\''}, {L"quot;", L'"'},
};
// The '&' plus the five characters of "apos;". ParseNamedCharRef ensures this many characters from
// the '&'; near the end of the input fewer may be available, and StrEqual's bounds check then
// simply fails the match.
constexpr int32_t kLongestEntity = 6; // "&apos;"

bool IsWhitespace(wchar_t ch) { return obXMLIsCharClass(ch, kXMLCharWhitespace); }
bool IsNameStart(wchar_t ch) { return obXMLIsCharClass(ch, kXMLCharNameStart); }
bool IsNameChar(wchar_t ch) { return obXMLIsCharClass(ch, kXMLCharName); }
bool IsTextChar(wchar_t ch) { return obXMLIsCharClass(ch, kXMLCharText); }
bool IsAttrValueChar(wchar_t ch) { return obXMLIsCharClass(ch, kXMLCharAttrValue); }
// Takes the code point of a numeric reference, so "&#32;" or "&#x0A;" still counts as whitespace
// and a text run made only of such references can stay whitespace-only.
bool IsXmlWhitespaceValue(uint32_t ch) { return ch == 0x20 || ch == 0x09 || ch == 0x0A || ch == 0x0D; }

// Digit value of ch in base 16 or 10; -1 when ch is no digit there.
int32_t DigitValue(wchar_t ch, bool hex) {
    if (ch >= L'0' && ch <= L'9') return ch - L'0';
    // Decimal references stop at the first letter: in "&#1a;" the scan stops at 'a', which is not
    // ';', so the syntax error is raised.
    if (!hex) return -1;
    if (ch >= L'a' && ch <= L'f') return ch - L'a' + 10;
    if (ch >= L'A' && ch <= L'F') return ch - L'A' + 10;
    return -1;
}

// Case-insensitive only for ASCII A-Z; any other character must match exactly.
bool SameTextAscii(const std::wstring &a, const wchar_t *b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x + 32);
        if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y + 32);
        if (x != y) return false;
    }
    // True only when both strings end together: a string one character longer than b leaves i
    // short of a.size() and fails.
    return i == a.size() && !b[i];
}

} // namespace

// ---- Scanning helpers ----

void TORBXMLTextReader::OnNewLine(int32_t pos) {
    // Callers pass the position just past the line end, past both characters of a CR LF pair.
    ++FPs.LineNo;
    FPs.LineStartPos = pos - 1;
}

// Makes count characters from pos available when the input has them; false when it ends
// first. pos must not lie before CharPos; it is moved with a refill.
bool TORBXMLTextReader::EnsureChars(int32_t &pos, int32_t count) {
    // A refill may move the characters from CharPos on to the front of the buffer, so pos is
    // carried as an offset from CharPos: with CharPos 5000 and pos 5003, after the move CharPos is
    // 0 and pos becomes 3. On false, pos is still valid for the characters that are there.
    while (FPs.CharsUsed - pos < count) {
        const int32_t offset = pos - FPs.CharPos;
        const int32_t read = ReadData();
        pos = FPs.CharPos + offset;
        if (read == 0) return false;
    }
    return true;
}

// Never refills: a text running past CharsUsed compares false, so callers ensure enough characters
// first.
bool TORBXMLTextReader::StrEqual(int32_t pos, const wchar_t *text) const {
    for (int32_t i = 0; text[i]; ++i) {
        if (pos + i >= FPs.CharsUsed || FPs.Chars[pos + i] != text[i]) return false;
    }
    return true;
}

// Skips whitespace from CharPos, counting line ends; with sb the skipped text is appended
// with line ends as LF. CharPos ends on the next other character (or the end of the
// input). Returns the number of characters skipped.
int32_t TORBXMLTextReader::EatWhitespaces(std::wstring *sb) {
    int32_t pos = FPs.CharPos;
    int32_t count = 0;
    for (;;) {
        // Chars[CharsUsed] holds the L'\0' that ReadData writes after the data, so reading one
        // past the data is defined; the pos == CharsUsed test further down tells it apart from a
        // real character.
        const wchar_t ch = FPs.Chars[pos];
        if (ch == L' ' || ch == L'\t') {
            if (sb) *sb += ch;
            ++pos;
            ++count;
            continue;
        }
        if (ch == L'\n' || ch == L'\r') {
            // A CR LF pair counts as two skipped characters but one line and one LF in sb.
            if (ch == L'\r' && FPs.Chars[pos + 1] == L'\n' && pos + 1 < FPs.CharsUsed) {
                pos += 2;
                count += 2;
            } else if (ch == L'\n' || pos + 1 < FPs.CharsUsed || FPs.IsEof) {
                ++pos;
                ++count;
            } else { // a CR at the end of the buffer waits for the next refill
                // Refilling before deciding keeps a CR LF split across two refills from being
                // counted as two lines.
                FPs.CharPos = pos;
                ReadData();
                pos = FPs.CharPos;
                continue;
            }
            if (sb) *sb += L'\n';
            OnNewLine(pos);
            continue;
        }
        // At the sentinel: refill and go on, or, when the input has ended, return with CharPos
        // equal to CharsUsed.
        if (pos == FPs.CharsUsed) {
            FPs.CharPos = pos;
            if (ReadData() == 0) return count;
            pos = FPs.CharPos;
            continue;
        }
        FPs.CharPos = pos;
        return count;
    }
}

// Scans a name from CharPos and returns the position after it. With namespace support
// one ':' may separate prefix and local name (colonPos tells where; -1 for none);
// without it ':' is an ordinary name character. isQName false allows no ':' at all
// under namespace support.
int32_t TORBXMLTextReader::ParseQName(int32_t &colonPos, bool isQName) {
    int32_t pos = FPs.CharPos;
    int32_t colonOffset = -1;
    // Same offset carrying as in EnsureChars, so that pos survives a move of the buffer.
    auto readMore = [&]() {
        const int32_t offset = pos - FPs.CharPos;
        const int32_t read = ReadData();
        pos = FPs.CharPos + offset;
        return read > 0;
    };
    bool atStart = true;
    for (;;) {
        // Set again after a namespace colon, so the local name must also begin with a name-start
        // character; under namespace support "a:1" fails at '1'.
        if (atStart) {
            if (pos == FPs.CharsUsed) {
                if (readMore()) continue;
                Throw(pos, kUnexpectedEOF, {kTokenName});
            }
            const wchar_t ch = FPs.Chars[pos];
            if (IsNameStart(ch)) {
                ++pos;
            } else if (ch != L':' || FSettings.SupportNamespaces) {
                const auto args = obXMLInvalidCharArgsAt(FPs.Chars.data(), FPs.CharsUsed, pos);
                Throw(pos, kBadStartNameChar, {args[0], args[1]});
            }
            atStart = false;
        }
        while (IsNameChar(FPs.Chars[pos])) ++pos;
        // Under namespace support a second colon, or any colon when isQName is false, raises:
        // "a:b:c" fails at the second ':'. Without it each colon just moves colonOffset, which
        // ParseElement then ignores.
        if (pos < FPs.CharsUsed && FPs.Chars[pos] == L':') {
            if (FSettings.SupportNamespaces) {
                if (colonOffset != -1 || !isQName) {
                    const auto args = obXMLInvalidCharArgs(L':', L'\0');
                    Throw(pos, kBadNameChar, {args[0], args[1]});
                }
                atStart = true;
            }
            // Kept as an offset from CharPos and turned back into an index only on return, because
            // a refill inside the loop may move the characters.
            colonOffset = pos - FPs.CharPos;
            ++pos;
            continue;
        }
        // The name reached the end of the buffer: refill and keep scanning, since it may go on. A
        // name that ends the input raises, so on return pos is always below CharsUsed.
        if (pos == FPs.CharsUsed) {
            if (readMore()) continue;
            Throw(pos, kUnexpectedEOF, {kTokenName});
        }
        colonPos = colonOffset == -1 ? -1 : FPs.CharPos + colonOffset;
        return pos;
    }
}

// isQName false: under namespace support any ':' in the name raises; without it ':' is a name
// character as usual.
int32_t TORBXMLTextReader::ParseName() {
    int32_t colonPos = -1;
    return ParseQName(colonPos, false);
}

// ---- Content characters ----

// At pos (< CharsUsed) in text, CDATA, a comment or a PI value, for a character the
// scanner's plain run stopped at: a line end is appended as LF, a surrogate pair as it
// stands, and pos and CharPos move past it. kNeedMoreChars: a CR or high surrogate ends
// the buffer and waits for the next refill. Anything else is an invalid character.
int32_t TORBXMLTextReader::TakeLineEndOrPair(int32_t &pos, std::wstring &sb) {
    const wchar_t ch = FPs.Chars[pos];
    const bool hasNext = pos + 1 < FPs.CharsUsed;
    // A CR followed by LF is taken as one line end of two characters; a CR followed by anything
    // else, or last in the input, is taken alone.
    if (ch == L'\n' || (ch == L'\r' && (hasNext || FPs.IsEof))) {
        pos += ch == L'\r' && hasNext && FPs.Chars[pos + 1] == L'\n' ? 2 : 1;
        OnNewLine(pos);
        sb += L'\n';
        FPs.CharPos = pos;
        return kTookLineEnd;
    }
    // A high surrogate must be followed by a low one; the pair is appended unchanged.
    if (obXMLIsHighSurrogate(ch) && hasNext) {
        if (!obXMLIsLowSurrogate(FPs.Chars[pos + 1])) ThrowInvalidChar(pos);
        sb.append(FPs.Chars.data() + pos, 2);
        pos += 2;
        FPs.CharPos = pos;
        return kTookPair;
    }
    // Here ch is a CR or a high surrogate that is the last character in the buffer. pos and
    // CharPos stay on it, and the caller refills before looking at it again.
    if (ch != L'\r' && !obXMLIsHighSurrogate(ch)) ThrowInvalidChar(pos);
    return kNeedMoreChars;
}

// ---- References ----

// At '&' in text or an attribute value: appends what the reference stands for and moves
// pos after it. A '&' that starts no known reference is taken as it stands. isWhitespace
// tells whether the appended characters are all XML whitespace.
bool TORBXMLTextReader::ParseReference(int32_t &pos, std::wstring &sb, bool &isWhitespace) {
    // Anchors CharPos at the '&' so that a refill in EnsureChars keeps the reference in the buffer
    // and moves pos with it.
    FPs.CharPos = pos;
    EnsureChars(pos, 2);
    if (pos + 1 < FPs.CharsUsed && FPs.Chars[pos + 1] == L'#') {
        pos = ParseNumericCharRef(pos, sb, isWhitespace);
        return true;
    }
    const int32_t end = ParseNamedCharRef(pos, sb);
    // The predefined entities stand for '<', '>', '&', ''' and '"', none of them whitespace; an
    // unknown '&' is not whitespace either.
    isWhitespace = false;
    if (end >= 0) {
        pos = end;
        return true;
    }
    // The '&' alone is taken as literal text and the scan goes on with the character after it.
    sb += L'&';
    ++pos;
    return false;
}

// "&#" digits ";" or "&#x" hex digits ";" at pos. The digits are consumed as they are
// read, so an endless run of leading zeros needs no buffer growth.
int32_t TORBXMLTextReader::ParseNumericCharRef(int32_t pos, std::wstring &sb, bool &isWhitespace) {
    // Skips "&#"; moving CharPos here lets a refill drop them, since only the digits are still
    // needed.
    int32_t p = pos + 2;
    FPs.CharPos = p;
    EnsureChars(p, 1);
    // Only lowercase 'x' starts a hex reference: in "&#X41;" the 'X' is no decimal digit, so the
    // decimal syntax error is raised.
    const bool hex = p < FPs.CharsUsed && FPs.Chars[p] == L'x';
    if (hex) ++p;
    const wchar_t *badSyntax = hex ? kBadHexEntity : kBadDecimalEntity;
    const int32_t lineNo = FPs.LineNo;
    // Taken after the optional 'x', so an invalid-character error points at the first digit.
    const int32_t digitsLinePos = LinePosOf(p);
    int64_t value = 0;
    bool anyDigit = false;
    for (;;) {
        if (p == FPs.CharsUsed) {
            FPs.CharPos = p;
            const int32_t read = ReadData();
            p = FPs.CharPos;
            if (read == 0) break;
        }
        const int32_t digit = DigitValue(FPs.Chars[p], hex);
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + digit;
        // Checked after every digit, so value stays below INT32_MAX * 16 + 16 and the int64 never
        // overflows; "&#x80000000;" raises at its eighth digit.
        if (value > INT32_MAX) Throw(p, kCharEntityOverflow);
        anyDigit = true;
        ++p;
    }
    // At least one digit and a ';' are required: "&#;", "&#12 " and a "&#12" that ends the input
    // all fail.
    if (!anyDigit || p == FPs.CharsUsed || FPs.Chars[p] != L';') Throw(p, badSyntax);
    ++p;
    // A value that fits one UTF-16 unit is appended as that unit; with CheckCharacters it must be
    // in the XML data class.
    if (value <= 0xFFFF) {
        const wchar_t ch = static_cast<wchar_t>(value);
        if (FSettings.CheckCharacters && !obXMLIsCharClass(ch, kXMLCharData))
            ThrowInvalidCharAt(lineNo, digitsLinePos, ch, L'\0');
        sb += ch;
        isWhitespace = IsXmlWhitespaceValue(static_cast<uint32_t>(value));
        return p;
    }
    // Larger values become a surrogate pair: 0x1F600 gives v = 0xF600, high 0xD800 + 0x3D =
    // 0xD83D, low 0xDC00 + 0x200 = 0xDE00.
    const uint32_t v = static_cast<uint32_t>(value) - 0x10000;
    const wchar_t high = static_cast<wchar_t>(0xD800 + (v >> 10));
    const wchar_t low = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
    if (!obXMLIsHighSurrogate(high) || !obXMLIsLowSurrogate(low)) ThrowInvalidCharAt(lineNo, digitsLinePos, high, low);
    sb += high;
    sb += low;
    isWhitespace = false;
    return p;
}

// One of the five predefined entities at pos ('&' at CharPos): its character is appended
// and the position after ';' returned; -1 when none matches.
int32_t TORBXMLTextReader::ParseNamedCharRef(int32_t pos, std::wstring &sb) {
    // The result is not checked: near the end of the input StrEqual fails on its bounds check
    // instead. pos + 1 below skips the '&'.
    EnsureChars(pos, kLongestEntity);
    for (const auto &entity : kPredefinedEntities) {
        if (StrEqual(pos + 1, entity.Text)) {
            sb += entity.Char;
            return pos + 1 + static_cast<int32_t>(wcslen(entity.Text));
        }
    }
    return -1;
}

// ---- XML declaration ----

// At the very start of the input: delivers "<?xml ...?>" as a node and switches to its
// encoding. Without a declaration only the start-up decoder gives way to UTF-8.
bool TORBXMLTextReader::ParseXmlDeclaration() {
    int32_t pos = FPs.CharPos;
    EnsureChars(pos, 6);
    // Six characters: "<?xml" and the one after it, which must end the name, so a name that merely
    // starts with these letters is not a declaration.
    const bool isDecl = FPs.CharsUsed - pos >= 6 && StrEqual(pos, kXmlDeclBeginning) &&
                        !IsNameChar(FPs.Chars[pos + 5]) && FPs.Chars[pos + 5] != L':';
    if (!isDecl) {
        // Without a declaration only the start-up decoder is replaced by UTF-8; a decoder that a
        // byte order mark chose is kept as it is.
        SwitchEncodingToUTF8();
        return false;
    }
    SetNamedNode(FCurNode, xntXmlDeclaration, *FXml, *FEmptyString);
    FCurNode->LineNumber = FPs.LineNo;
    // LinePosOf(pos) points at '<'; adding two moves the reported position past "<?".
    FCurNode->LinePosition = LinePosOf(pos) + 2;
    FPs.CharPos = pos + 5;

    std::wstring sb;
    TEncoding *encoding = nullptr;
    int32_t state = 0; // 0 version next, 1 encoding or standalone, 2 standalone, 3 nothing more
    for (;;) {
        const size_t lengthBefore = sb.size();
        // Whitespace before version is not recorded; from then on it is kept in the node's value
        // text.
        const int32_t whitespace = EatWhitespaces(state == 0 ? nullptr : &sb);
        pos = FPs.CharPos;
        if (pos == FPs.CharsUsed) ThrowUnexpectedEOF(pos);
        if (FPs.Chars[pos] == L'?') {
            // Whitespace just before "?>" is taken out of the value again.
            sb.resize(lengthBefore);
            if (!EnsureChars(pos, 2)) ThrowUnexpectedEOF(pos + 1);
            if (FPs.Chars[pos + 1] != L'>') ThrowUnexpectedToken(pos + 1, kTokenQuotedGreater);
            // A declaration without version, such as "<?xml?>", is invalid.
            if (state == 0) Throw(pos, kInvalidXmlDecl);
            FPs.CharPos = pos + 2;
            FCurNode->Value = sb;
            FNextStep = FStep;
            FStep = TStep::ResetAttributesRootLevel;
            // CharPos is already past "?>", so the switch decodes again only the characters after
            // the declaration.
            if (encoding)
                SwitchEncoding(encoding);
            else
                SwitchEncodingToUTF8();
            FPs.AppendMode = false;
            return true;
        }
        // Pseudo-attributes must be separated by whitespace: version="1.0"encoding="x" raises at
        // 'e', expecting "?>".
        if (whitespace == 0 && state != 0) ThrowUnexpectedToken(pos, kTokenDeclEnd);
        if (!IsNameStart(FPs.Chars[pos])) Throw(pos, kInvalidXmlDecl);

        int32_t nameEnd = pos;
        for (;;) {
            while (IsNameChar(FPs.Chars[nameEnd]) || FPs.Chars[nameEnd] == L':') ++nameEnd;
            if (nameEnd < FPs.CharsUsed) break;
            if (!EnsureChars(nameEnd, 1)) ThrowUnexpectedEOF(nameEnd);
        }
        pos = FPs.CharPos;
        const std::wstring name(FPs.Chars.data() + pos, nameEnd - pos);
        // The order is fixed: version first, encoding only straight after it, standalone after
        // either. A repeat or "standalone" before "encoding" finds no branch and raises.
        if (name == kVersion && state == 0) {
        } else if (name == kEncoding && state == 1) {
        } else if (name == kStandalone && (state == 1 || state == 2)) {
            state = 2;
        } else {
            Throw(pos, kInvalidXmlDecl);
        }
        TORBXMLNodeData *attr = AddAttribute(nameEnd, -1);
        attr->LineNumber = FPs.LineNo;
        attr->LinePosition = LinePosOf(pos);
        sb += name;
        FPs.CharPos = nameEnd;

        // '=' may follow the name directly or after whitespace; that whitespace is kept in sb.
        if (!EnsureChars(FPs.CharPos, 1) || FPs.Chars[FPs.CharPos] != L'=') {
            EatWhitespaces(&sb);
            pos = FPs.CharPos;
            if (pos == FPs.CharsUsed || FPs.Chars[pos] != L'=') ThrowUnexpectedToken(pos, kTokenEquals);
        }
        sb += L'=';
        ++FPs.CharPos;
        pos = FPs.CharPos;
        EnsureChars(pos, 1);
        wchar_t quote = pos < FPs.CharsUsed ? FPs.Chars[pos] : L'\0';
        if (quote != L'"' && quote != L'\'') {
            EatWhitespaces(&sb);
            pos = FPs.CharPos;
            quote = pos < FPs.CharsUsed ? FPs.Chars[pos] : L'\0';
            if (quote != L'"' && quote != L'\'') ThrowUnexpectedToken(pos, kTokenDoubleQuote, kTokenSingleQuote);
        }
        sb += quote;
        FPs.CharPos = ++pos;
        attr->QuoteChar = quote;
        attr->ValueLineNumber = FPs.LineNo;
        attr->ValueLinePosition = LinePosOf(pos);

        // Only attribute-value characters may stand inside the quotes here: a line end or '&'
        // raises, and the end of the input inside the value is an unclosed quote.
        for (;;) {
            while (IsAttrValueChar(FPs.Chars[pos])) ++pos;
            if (pos < FPs.CharsUsed && FPs.Chars[pos] == quote) break;
            if (pos < FPs.CharsUsed) Throw(pos, kInvalidXmlDecl);
            if (!EnsureChars(pos, 1)) Throw(pos, kUnclosedQuote);
        }
        attr->Value.assign(FPs.Chars.data() + FPs.CharPos, pos - FPs.CharPos);
        // Each value moves the state on: version to 1, encoding to 2, standalone to 3, where no
        // name is accepted any more.
        if (state == 0) {
            state = 1;
        } else if (state == 1) {
            try {
                // The name is resolved here, but the switch waits until "?>" is reached; a name
                // that cannot be resolved raises the unknown-encoding error with that name.
                encoding = TORBEncodings::Get(attr->Value);
            } catch (const Exception &) { ThrowUnknownEncoding(FPs.CharPos, attr->Value); }
            state = 2;
        } else {
            state = 3;
        }
        sb += attr->Value;
        sb += quote;
        FPs.CharPos = pos + 1;
    }
}

// ---- Root level ----

bool TORBXMLTextReader::ParseDocumentContent() {
    for (;;) {
        int32_t pos = FPs.CharPos;
        // End of input at the root level. In document mode a missing root raises; in auto mode the
        // kind is decided now: document when a root element was read, fragment otherwise.
        if (pos == FPs.CharsUsed) {
            if (ReadData() != 0) continue;
            if (!FRootElementParsed && FFragmentType == xclDocument) ThrowWithoutLineInfo(kMissingRoot);
            if (FFragmentType == xclAuto) FFragmentType = FRootElementParsed ? xclDocument : xclFragment;
            // The first node slot is reused to deliver the end of the input.
            FCurNode = FNodes[0].get();
            SetNamedNode(FCurNode, xntNone, *FEmptyString, *FEmptyString);
            FCurNode->LineNumber = FPs.LineNo;
            FCurNode->LinePosition = LinePosOf(FPs.CharPos);
            FReadState = xrsEndOfFile;
            FStep = TStep::EndOfInput;
            return false;
        }
        const wchar_t ch = FPs.Chars[pos];
        if (ch == L'<') {
            if (!EnsureChars(pos, 2)) Throw(pos, kInvalidRootData);
            const wchar_t next = FPs.Chars[pos + 1];
            if (next == L'?') {
                FPs.CharPos = pos + 2;
                // ParsePI returns false when processing instructions are ignored; the loop then
                // goes on with what follows.
                if (ParsePI()) return true;
                continue;
            }
            if (next == L'!') {
                // Four characters, enough to tell "<!--" from "<![" and from the rest.
                EnsureChars(pos, 4);
                int32_t p = pos + 2;
                if (p < FPs.CharsUsed && FPs.Chars[p] == L'-') {
                    if (p + 1 < FPs.CharsUsed && FPs.Chars[p + 1] == L'-') {
                        FPs.CharPos = p + 2;
                        ParseCDataOrComment(xntComment);
                        if (FSettings.IgnoreComments) continue;
                        return true;
                    }
                    // "<!-" followed by anything but '-' raises.
                    ThrowUnexpectedToken(p + 1, kTokenHyphen);
                }
                if (p < FPs.CharsUsed && FPs.Chars[p] == L'[') {
                    // CDATA at the root level is allowed only outside document conformance; in
                    // auto mode it makes the input a fragment.
                    if (FFragmentType == xclDocument) Throw(pos, kInvalidRootData);
                    EnsureChars(pos, 9);
                    p = pos + 3;
                    if (!StrEqual(p, kCDataStart)) ThrowUnexpectedToken(p, kCDataStart);
                    FPs.CharPos = p + 6;
                    ParseCDataOrComment(xntCDATA);
                    if (FFragmentType == xclAuto) FFragmentType = xclFragment;
                    return true;
                }
                // Anything else after "<!" is taken as a document type declaration;
                // ParseDoctypeDecl checks the keyword.
                FPs.CharPos = p;
                ParseDoctypeDecl();
                continue;
            }
            if (next == L'/') Throw(pos + 2, kUnexpectedEndTag);
            if (FRootElementParsed) {
                // A second top-level element raises in document mode and makes an auto input a
                // fragment.
                if (FFragmentType == xclDocument) Throw(pos + 1, kMultipleRoots);
                if (FFragmentType == xclAuto) FFragmentType = xclFragment;
            }
            FPs.CharPos = pos + 1;
            FRootElementParsed = true;
            ParseElement();
            return true;
        }
        if (FFragmentType == xclDocument) {
            // In document mode only whitespace may appear between the top-level markup; a
            // reference is rejected before the whitespace scan.
            if (ch == L'&') Throw(pos, kInvalidRootData);
            if (ParseRootLevelWhitespace()) return true;
            continue;
        }
        if (ParseText()) {
            // A whitespace node does not decide the kind; only real text makes an auto input a
            // fragment.
            if (FFragmentType == xclAuto && FCurNode->NodeType == xntText) FFragmentType = xclFragment;
            return true;
        }
    }
}

// Document conformance: only whitespace may stand between the top-level markup.
bool TORBXMLTextReader::ParseRootLevelWhitespace() {
    // GetWhitespaceType gives xntNone when whitespace is not delivered; sb then stays empty and
    // false is returned, so the caller just goes on.
    const TORBXMLNodeType type = GetWhitespaceType();
    const int32_t lineNo = FPs.LineNo;
    const int32_t linePos = LinePosOf(FPs.CharPos);
    std::wstring sb;
    EatWhitespaces(type == xntNone ? nullptr : &sb);
    const int32_t pos = FPs.CharPos;
    if (pos == FPs.CharsUsed || FPs.Chars[pos] == L'<') {
        if (sb.empty()) return false;
        SetNamedNode(FCurNode, type, *FEmptyString, *FEmptyString);
        FCurNode->LineNumber = lineNo;
        FCurNode->LinePosition = linePos;
        FCurNode->Value = std::move(sb);
        return true;
    }
    // The first character after the whitespace: one that is valid data but not allowed here gives
    // the root-level error, anything else the invalid-character error.
    if (obXMLIsCharClass(FPs.Chars[pos], kXMLCharData)) Throw(pos, kInvalidRootData);
    ThrowInvalidChar(pos);
}

// ---- Element content ----

bool TORBXMLTextReader::ParseElementContent() {
    for (;;) {
        int32_t pos = FPs.CharPos;
        if (pos == FPs.CharsUsed) {
            if (ReadData() != 0) continue;
            // FIndex counts the open elements. Outside document mode the input may end at depth 0;
            // with elements still open it raises.
            if (FIndex == 0 && FFragmentType != xclDocument) {
                FReadState = xrsEndOfFile;
                FStep = TStep::EndOfInput;
                return false;
            }
            ThrowUnclosedElements();
        }
        if (FPs.Chars[pos] != L'<') {
            if (ParseText()) return true;
            continue;
        }
        if (!EnsureChars(pos, 2)) ThrowUnclosedElements();
        switch (FPs.Chars[pos + 1]) {
        case L'?':
            FPs.CharPos = pos + 2;
            if (ParsePI()) return true;
            continue;
        case L'/':
            FPs.CharPos = pos + 2;
            ParseEndElement();
            return true;
        case L'!':
            break;
        default:
            FPs.CharPos = pos + 1;
            ParseElement();
            return true;
        }
        EnsureChars(pos, 4);
        int32_t p = pos + 2;
        // Fewer than two characters after "<!" means the input ended inside markup with elements
        // still open.
        if (FPs.CharsUsed - p < 2) ThrowUnclosedElements();
        if (FPs.Chars[p] == L'-') {
            if (FPs.Chars[p + 1] != L'-') ThrowUnexpectedToken(p + 1, kTokenHyphen);
            FPs.CharPos = p + 2;
            ParseCDataOrComment(xntComment);
            if (FSettings.IgnoreComments) continue;
            return true;
        }
        if (FPs.Chars[p] == L'[') {
            EnsureChars(pos, 9);
            p = pos + 3;
            if (FPs.CharsUsed - p < 6) ThrowUnclosedElements();
            if (!StrEqual(p, kCDataStart)) ThrowUnexpectedToken(p, kCDataStart);
            FPs.CharPos = p + 6;
            ParseCDataOrComment(xntCDATA);
            return true;
        }
        EnsureChars(pos, 9);
        p = pos + 2;
        // A DOCTYPE inside an element gets its own message; any other text after "<!" names
        // comment and CDATA as the expected tokens.
        if (ParseUnexpectedToken(p) == kDoctype) Throw(pos, kBadDTDLocation);
        ThrowUnexpectedToken(p, kTokenCommentStart, kTokenCDataStart);
    }
}

// ---- Start tags ----

// At the element name (CharPos, after '<'): the name, then '>', "/>" or the attributes.
void TORBXMLTextReader::ParseElement() {
    FCurNode->LineNumber = FPs.LineNo;
    FCurNode->LinePosition = LinePosOf(FPs.CharPos);
    int32_t colonPos = -1;
    int32_t pos = ParseQName(colonPos);
    // Each start tag pushes a scope, one with no attributes too.
    FNamespaceManager->PushScope();
    // Taken after ParseQName, the last call here that can refill, so start, colonPos and pos all
    // index this same buffer.
    const wchar_t *chars = FPs.Chars.data();
    const int32_t start = FPs.CharPos;
    // For "a:b" starting at s, with colonPos s + 1 and pos s + 3: the prefix is one character at
    // s, the local name one character at s + 2, the full name three characters at s.
    if (colonPos == -1 || !FSettings.SupportNamespaces) {
        SetNamedNode(FCurNode, xntElement, FNameTable->Add(chars, start, pos - start), *FEmptyString);
    } else {
        const std::wstring &prefix = FNameTable->Add(chars, start, colonPos - start);
        SetNamedNode(FCurNode, xntElement, FNameTable->Add(chars, colonPos + 1, pos - colonPos - 1), prefix);
        FCurNode->FNameWithPrefix = &FNameTable->Add(chars, start, pos - start);
    }

    // Valid to read: ParseQName returns only with pos below CharsUsed.
    const wchar_t ch = FPs.Chars[pos];
    // ParseAttributes reads the rest of the start tag and does the namespace lookups itself, so
    // this method returns at once.
    if (IsWhitespace(ch)) {
        FPs.CharPos = pos;
        ParseAttributes();
        return;
    }
    if (ch == L'>') {
        FPs.CharPos = pos + 1;
        FStep = TStep::EnterElementContent;
    } else if (ch == L'/') {
        // CharPos on the '/' keeps it in the buffer if EnsureChars has to refill.
        FPs.CharPos = pos;
        if (!EnsureChars(pos, 2)) Throw(pos + 1, kUnexpectedEOF, {kTokenGreater});
        if (FPs.Chars[pos + 1] != L'>') ThrowUnexpectedToken(pos + 1, kTokenGreater);
        FCurNode->IsEmptyOrDefault = true;
        FNextStep = FStep;
        FStep = TStep::LeaveEmptyElement;
        FPs.CharPos = pos + 2;
    } else {
        const auto args = obXMLInvalidCharArgsAt(FPs.Chars.data(), FPs.CharsUsed, pos);
        Throw(pos, kBadNameChar, {args[0], args[1]});
    }
    // Reached only for a tag without attributes: '>' or "/>" right after the name.
    ElementNamespaceLookup();
}

// From the whitespace after the element name (CharPos) to the end of the start tag.
void TORBXMLTextReader::ParseAttributes() {
    int32_t pos = FPs.CharPos;
    bool hadWhitespace = false;
    for (;;) {
        wchar_t ch = FPs.Chars[pos];
        if (ch == L' ' || ch == L'\t') {
            ++pos;
            hadWhitespace = true;
            continue;
        }
        // Line ends go through EatWhitespaces so that lines are counted and a CR LF pair is taken
        // once.
        if (ch == L'\n' || (ch == L'\r' && pos < FPs.CharsUsed)) {
            FPs.CharPos = pos;
            EatWhitespaces(nullptr);
            pos = FPs.CharPos;
            hadWhitespace = true;
            continue;
        }
        if (!IsNameStart(ch)) {
            // At the sentinel: refill, or, when the input ends inside the start tag, report the
            // open elements.
            if (pos == FPs.CharsUsed) {
                FPs.CharPos = pos;
                if (ReadData() == 0) ThrowUnclosedElements();
                pos = FPs.CharPos;
                continue;
            }
            if (ch == L'>') {
                FPs.CharPos = pos + 1;
                FStep = TStep::EnterElementContent;
                break;
            }
            if (ch == L'/') {
                FPs.CharPos = pos;
                if (!EnsureChars(pos, 2)) ThrowUnclosedElements();
                if (FPs.Chars[pos + 1] != L'>') ThrowUnexpectedToken(pos + 1, kTokenGreater);
                FPs.CharPos = pos + 2;
                FCurNode->IsEmptyOrDefault = true;
                FNextStep = FStep;
                FStep = TStep::LeaveEmptyElement;
                break;
            }
            // A leading ':' without namespace support falls through and is parsed as part of the
            // name.
            if (ch != L':' || FSettings.SupportNamespaces) {
                const auto args = obXMLInvalidCharArgsAt(FPs.Chars.data(), FPs.CharsUsed, pos);
                Throw(pos, kBadStartNameChar, {args[0], args[1]});
            }
        }
        // An attribute must follow whitespace: a="1"b="2" raises at 'b'.
        if (!hadWhitespace) ThrowExpectingWhitespace(pos);
        FPs.CharPos = pos;
        // Recorded before ParseQName, which may refill and move the buffer.
        const int32_t nameLineNo = FPs.LineNo;
        const int32_t nameLinePos = LinePosOf(pos);
        int32_t colonPos = -1;
        pos = ParseQName(colonPos);
        TORBXMLNodeData *attr = AddAttribute(pos, colonPos);
        attr->LineNumber = nameLineNo;
        attr->LinePosition = nameLinePos;

        // Valid to read: ParseQName returns with pos below CharsUsed.
        if (FPs.Chars[pos] != L'=') {
            FPs.CharPos = pos;
            EatWhitespaces(nullptr);
            pos = FPs.CharPos;
            if (pos == FPs.CharsUsed || FPs.Chars[pos] != L'=') ThrowUnexpectedToken(pos, kTokenEquals);
        }
        FPs.CharPos = ++pos;
        EnsureChars(pos, 1);
        wchar_t quote = FPs.Chars[pos];
        // pos == CharsUsed means ch is the sentinel, so this is no quote either, and whitespace
        // before the quote is skipped.
        if ((quote != L'"' && quote != L'\'') || pos == FPs.CharsUsed) {
            EatWhitespaces(nullptr);
            pos = FPs.CharPos;
            quote = FPs.Chars[pos];
            if ((quote != L'"' && quote != L'\'') || pos == FPs.CharsUsed)
                ThrowUnexpectedToken(pos, kTokenDoubleQuote, kTokenSingleQuote);
        }
        FPs.CharPos = ++pos;
        attr->QuoteChar = quote;
        attr->ValueLineNumber = FPs.LineNo;
        attr->ValueLinePosition = LinePosOf(pos);

        while (IsAttrValueChar(FPs.Chars[pos])) ++pos;
        // Fast path: the whole value is one plain run ending at the quote inside the buffer, taken
        // without normalization.
        if (pos < FPs.CharsUsed && FPs.Chars[pos] == quote) {
            attr->Value.assign(FPs.Chars.data() + FPs.CharPos, pos - FPs.CharPos);
            FPs.CharPos = ++pos;
        } else {
            ParseAttributeValueSlow(pos, quote, attr);
            pos = FPs.CharPos;
        }

        // An unprefixed attribute named FXmlNs declares the default namespace; the FXmlNs prefix
        // declares a prefixed namespace; the FXml prefix marks a reserved attribute.
        if (attr->Prefix->empty()) {
            if (attr->LocalName == FXmlNs) OnDefaultNamespaceDecl(attr);
        } else if (attr->Prefix == FXmlNs) {
            OnNamespaceDecl(attr);
        } else if (attr->Prefix == FXml) {
            OnXmlReservedAttribute(attr);
        }
        // Cleared so that the next attribute again needs whitespace before it.
        hadWhitespace = false;
    }
    // Done only after the whole tag, so a namespace declared later in the same tag still applies
    // to names that came before it.
    ElementNamespaceLookup();
    AttributeNamespaceLookup();
    AttributeDuplCheck();
}

// A value that is not one plain run: line ends and TABs become spaces, references are
// expanded. pos is where the plain run stopped; the run starts at CharPos.
void TORBXMLTextReader::ParseAttributeValueSlow(int32_t pos, wchar_t quote, TORBXMLNodeData *attr) {
    // sb starts with the plain run already scanned; the loop goes on from where that run stopped.
    std::wstring sb(FPs.Chars.data() + FPs.CharPos, pos - FPs.CharPos);
    FPs.CharPos = pos;
    for (;;) {
        while (IsAttrValueChar(FPs.Chars[pos])) ++pos;
        sb.append(FPs.Chars.data() + FPs.CharPos, pos - FPs.CharPos);
        FPs.CharPos = pos;
        const wchar_t ch = FPs.Chars[pos];
        const bool atEnd = pos == FPs.CharsUsed;
        if (ch == quote && !atEnd) break;
        if (!atEnd) {
            // LF and TAB each become one space, and an LF also counts a line.
            if (ch == L'\n' || ch == L'\t') {
                ++pos;
                if (ch == L'\n') OnNewLine(pos);
                sb += L' ';
                FPs.CharPos = pos;
                continue;
            }
            // CR LF or a lone CR becomes one space: "a\r\nb" gives "a b". A CR last in the buffer
            // waits for the refill below.
            if (ch == L'\r' && (pos + 1 < FPs.CharsUsed || FPs.IsEof)) {
                pos += FPs.Chars[pos + 1] == L'\n' && pos + 1 < FPs.CharsUsed ? 2 : 1;
                OnNewLine(pos);
                sb += L' ';
                FPs.CharPos = pos;
                continue;
            }
            // The other kind of quote and '>' are ordinary value characters; the matching quote
            // ended the loop above.
            if (ch == L'"' || ch == L'\'' || ch == L'>') {
                sb += ch;
                FPs.CharPos = ++pos;
                continue;
            }
            if (ch == L'<') {
                const auto args = obXMLInvalidCharArgs(L'<', L'\0');
                Throw(pos, kBadAttributeChar, {args[0], args[1]});
            }
            // A reference is appended as it stands, so "&#10;" stays an LF instead of becoming a
            // space.
            if (ch == L'&') {
                bool isWhitespace = false;
                ParseReference(pos, sb, isWhitespace);
                FPs.CharPos = pos;
                continue;
            }
            if (obXMLIsHighSurrogate(ch) && pos + 1 < FPs.CharsUsed) {
                if (!obXMLIsLowSurrogate(FPs.Chars[pos + 1])) ThrowInvalidChar(pos);
                sb.append(FPs.Chars.data() + pos, 2);
                pos += 2;
                FPs.CharPos = pos;
                continue;
            }
            // Any other character outside the value class is invalid; only a CR or high surrogate
            // last in the buffer reaches the refill.
            if (ch != L'\r' && !obXMLIsHighSurrogate(ch)) ThrowInvalidChar(pos);
        }
        // A CR or high surrogate at the end of the buffer, or no character left.
        if (ReadData() == 0) {
            // The input ended. Nothing left means the quote was never closed; a lone high
            // surrogate left over raises end of file. A CR left over is taken as a line end in the
            // next round, since IsEof is now set.
            if (FPs.CharsUsed - FPs.CharPos == 0) Throw(FPs.CharPos, kUnclosedQuote);
            if (FPs.Chars[FPs.CharPos] != L'\r') ThrowUnexpectedEOF(FPs.CharPos);
        }
        pos = FPs.CharPos;
    }
    attr->Value = std::move(sb);
    // CharPos moves past the closing quote.
    FPs.CharPos = pos + 1;
}

// ---- End tags ----

// After "</" (CharPos): the name must be the innermost open element's.
void TORBXMLTextReader::ParseEndElement() {
    // The innermost open element is the node just below FIndex.
    TORBXMLNodeData *startTag = FNodes[FIndex - 1].get();
    const std::wstring &name = startTag->NameWithPrefix(*FNameTable);
    const int32_t length = static_cast<int32_t>(name.size());
    int32_t pos = FPs.CharPos;
    // Asks for one character beyond the name; the name counts as complete even when only its own
    // characters are left.
    const bool complete = EnsureChars(pos, length + 1) || FPs.CharsUsed - pos >= length;
    const int32_t available = std::min(length, FPs.CharsUsed - pos);
    const bool prefixMatches = name.compare(0, available, FPs.Chars.data() + pos, available) == 0;
    // The input ended inside a name that matches so far, so the elements are reported as unclosed,
    // not as a mismatch.
    if (!complete && prefixMatches) ThrowUnclosedElements(); // the input ends inside the name
    if (!prefixMatches) ThrowTagMismatch(startTag);
    const int32_t endLineNo = FPs.LineNo;
    const int32_t endLinePos = LinePosOf(pos);
    pos += length;
    if (pos == FPs.CharsUsed) ThrowUnclosedElements();
    // A longer name fails here: for "<ab>" the end tag "</abc>" matches "ab" but then meets 'c'.
    if (IsNameChar(FPs.Chars[pos]) || FPs.Chars[pos] == L':') ThrowTagMismatch(startTag);
    FPs.CharPos = pos;
    EatWhitespaces(nullptr);
    pos = FPs.CharPos;
    if (pos == FPs.CharsUsed) ThrowUnclosedElements();
    if (FPs.Chars[pos] != L'>') ThrowUnexpectedToken(pos, kTokenGreater);

    // The start tag's slot becomes the end element node and keeps its names; only position and
    // type change.
    --FIndex;
    FCurNode = FNodes[FIndex].get();
    FCurNode->LineNumber = endLineNo;
    FCurNode->LinePosition = endLinePos;
    FCurNode->NodeType = xntEndElement;
    FPs.CharPos = pos + 1;
    // At depth 0 the next step returns to the root level.
    FNextStep = FIndex > 0 ? FStep : TStep::DocumentContent;
    FStep = TStep::LeaveElement;
}

// ---- Text ----

// A run of character data up to '<' or the end of the input. Returns false when it was
// whitespace that is not delivered.
bool TORBXMLTextReader::ParseText() {
    const int32_t lineNo = FPs.LineNo;
    const int32_t linePos = LinePosOf(FPs.CharPos);
    std::wstring sb;
    bool whitespaceOnly = true;
    int32_t pos = FPs.CharPos;
    for (;;) {
        // Only a plain run of spaces keeps whitespaceOnly; TABs, line ends and whitespace
        // references are handled further down.
        for (wchar_t ch; IsTextChar(ch = FPs.Chars[pos]); ++pos) {
            if (ch != L' ') whitespaceOnly = false;
        }
        sb.append(FPs.Chars.data() + FPs.CharPos, pos - FPs.CharPos);
        FPs.CharPos = pos;
        const wchar_t ch = FPs.Chars[pos];
        if (pos < FPs.CharsUsed) {
            if (ch == L'<') break;
            // A TAB leaves whitespaceOnly as it is.
            if (ch == L'\t') {
                sb += ch;
                FPs.CharPos = ++pos;
                continue;
            }
            if (ch == L'&') {
                bool isWhitespace = false;
                ParseReference(pos, sb, isWhitespace);
                // "&#9;" keeps the run whitespace-only, while "&lt;" ends it.
                whitespaceOnly = whitespaceOnly && isWhitespace;
                FPs.CharPos = pos;
                continue;
            }
            // "]]>" is rejected in text; three characters are ensured to see it, and a lone ']' is
            // ordinary text.
            if (ch == L']') {
                EnsureChars(pos, 3);
                if (pos + 2 < FPs.CharsUsed && FPs.Chars[pos + 1] == L']' && FPs.Chars[pos + 2] == L'>')
                    Throw(pos, kCDataEndInText);
                sb += ch;
                whitespaceOnly = false;
                FPs.CharPos = ++pos;
                continue;
            }
            const int32_t taken = TakeLineEndOrPair(pos, sb);
            if (taken == kTookPair) whitespaceOnly = false;
            if (taken != kNeedMoreChars) continue;
        }
        // A CR or high surrogate at the end of the buffer, or no character left.
        if (ReadData() == 0 && FPs.CharPos == FPs.CharsUsed) break;
        // A high surrogate that is the last character of the input has no pair and is invalid.
        if (FPs.IsEof && obXMLIsHighSurrogate(FPs.Chars[FPs.CharPos]) && FPs.CharPos + 1 == FPs.CharsUsed)
            ThrowInvalidChar(FPs.CharPos);
        pos = FPs.CharPos;
    }
    TORBXMLNodeType type = xntText;
    if (whitespaceOnly) {
        // GetWhitespaceType decides what a whitespace-only run becomes; xntNone means it is
        // dropped and false is returned.
        type = GetWhitespaceType();
        if (type == xntNone) return false;
    }
    SetNamedNode(FCurNode, type, *FEmptyString, *FEmptyString);
    FCurNode->LineNumber = lineNo;
    FCurNode->LinePosition = linePos;
    FCurNode->Value = std::move(sb);
    return true;
}

// ---- CDATA sections, comments and processing instructions ----

// Content from CharPos up to its terminator, line ends as LF: stop '>' for processing
// instructions, stop stop '>' when doubled (CDATA "]]>", comments "-->"). In a comment
// "--" must end it. eofToken names the construct when the input ends inside.
std::wstring TORBXMLTextReader::ScanContent(wchar_t stop, bool doubled, const wchar_t *eofToken) {
    const bool isComment = stop == L'-';
    // "]]>" and "-->" have two characters after the first stop, "?>" only one.
    const int32_t tail = doubled ? 2 : 1; // characters of the terminator after the first
    std::wstring sb;
    int32_t pos = FPs.CharPos;
    for (;;) {
        for (wchar_t ch; IsTextChar(ch = FPs.Chars[pos]) && ch != stop;) ++pos;
        sb.append(FPs.Chars.data() + FPs.CharPos, pos - FPs.CharPos);
        FPs.CharPos = pos;
        const wchar_t ch = FPs.Chars[pos];
        bool needMore = pos == FPs.CharsUsed;
        if (!needMore && ch == stop) {
            // Waits until the whole possible terminator is in the buffer, unless the input has
            // ended.
            needMore = pos + tail >= FPs.CharsUsed && !FPs.IsEof;
            if (!needMore) {
                const bool repeated = !doubled || (pos + 1 < FPs.CharsUsed && FPs.Chars[pos + 1] == stop);
                // The terminator is not part of the value; CharPos moves past its '>'.
                if (repeated && pos + tail < FPs.CharsUsed && FPs.Chars[pos + tail] == L'>') {
                    FPs.CharPos = pos + tail + 1;
                    return sb;
                }
                // In a comment "--" must be followed by '>': "<!-- a -- b -->" raises, and so does
                // "--->", whose first "--" is followed by '-'.
                if (repeated && isComment) Throw(pos, kInvalidCommentChars);
                // A stop character that is no terminator is content: a single ']' in CDATA, a
                // single '-' in a comment, a '?' in a PI.
                sb += ch;
                FPs.CharPos = ++pos;
                continue;
            }
        } else if (!needMore) {
            // These are ordinary content here, even where text scanning treats them specially.
            if (ch == L'<' || ch == L'&' || ch == L']' || ch == L'\t') {
                sb += ch;
                FPs.CharPos = ++pos;
                continue;
            }
            if (TakeLineEndOrPair(pos, sb) != kNeedMoreChars) continue;
        }
        // Ending with nothing left, or with only a lone high surrogate, raises at the end of the
        // data.
        if (ReadData() == 0 && (FPs.CharPos == FPs.CharsUsed || obXMLIsHighSurrogate(FPs.Chars[FPs.CharPos])))
            Throw(FPs.CharsUsed, kUnexpectedEOF, {eofToken});
        pos = FPs.CharPos;
    }
}

// After "<!--" or "<![CDATA[" (CharPos). An ignored comment is scanned but not delivered.
void TORBXMLTextReader::ParseCDataOrComment(TORBXMLNodeType type) {
    // Position taken after the opening "<!--" or "<![CDATA[".
    const int32_t lineNo = FPs.LineNo;
    const int32_t linePos = LinePosOf(FPs.CharPos);
    const bool isComment = type == xntComment;
    std::wstring value = ScanContent(isComment ? L'-' : L']', true, isComment ? kTokenComment : kTokenCData);
    // The content is scanned even when comments are ignored, so CharPos still ends past "-->".
    if (isComment && FSettings.IgnoreComments) return;
    SetNamedNode(FCurNode, type, *FEmptyString, *FEmptyString);
    FCurNode->LineNumber = lineNo;
    FCurNode->LinePosition = linePos;
    FCurNode->Value = std::move(value);
}

// After "<?" (CharPos): the target, whitespace, and the value up to "?>". Returns false
// when processing instructions are ignored.
bool TORBXMLTextReader::ParsePI() {
    const int32_t lineNo = FPs.LineNo;
    const int32_t linePos = LinePosOf(FPs.CharPos);
    // A target with a ':' raises under namespace support.
    const int32_t nameEnd = ParseName();
    const std::wstring &target = FNameTable->Add(FPs.Chars.data(), FPs.CharPos, nameEnd - FPs.CharPos);
    // A target equal to FXml in any ASCII case is a declaration that is not at the start of the
    // input.
    if (SameTextAscii(target, FXml->c_str())) Throw(FPs.CharPos, kXmlDeclNotFirst);
    FPs.CharPos = nameEnd;
    // Without whitespace after the target only "?>" may follow, giving an empty value; any other
    // character raises at its position.
    if (EatWhitespaces(nullptr) == 0) {
        int32_t pos = FPs.CharPos;
        if (!EnsureChars(pos, 2)) Throw(FPs.CharsUsed, kUnexpectedEOF, {kTokenPI});
        if (FPs.Chars[pos] != L'?' || FPs.Chars[pos + 1] != L'>') {
            const auto args = obXMLInvalidCharArgsAt(FPs.Chars.data(), FPs.CharsUsed, pos);
            Throw(pos, kBadNameChar, {args[0], args[1]});
        }
    }
    std::wstring value = ScanContent(L'?', false, kTokenPI);
    // The value is scanned even when PIs are ignored, so CharPos moves past "?>".
    if (FSettings.IgnoreProcessingInstructions) return false;
    SetNamedNode(FCurNode, xntProcessingInstruction, target, *FEmptyString);
    FCurNode->LineNumber = lineNo;
    FCurNode->LinePosition = linePos;
    FCurNode->Value = std::move(value);
    return true;
}

// ---- Document type declaration ----

// After "<!" at the root level (CharPos): checked and skipped; nothing is delivered.
void TORBXMLTextReader::ParseDoctypeDecl() {
    int32_t pos = FPs.CharPos;
    // Eight characters: the keyword and the whitespace that must follow it.
    EnsureChars(pos, 8);
    // After the root element the message names "<!--" as expected, since no DOCTYPE is allowed
    // there.
    if (!StrEqual(pos, kDoctype)) ThrowUnexpectedToken(pos, FRootElementParsed ? kTokenCommentStart : kDoctype);
    if (pos + 7 >= FPs.CharsUsed || !IsWhitespace(FPs.Chars[pos + 7])) ThrowExpectingWhitespace(pos + 7);
    // pos - 2 points the error at "<!".
    if (FRootElementParsed) Throw(pos - 2, kBadDTDLocation);
    FPs.CharPos = pos + 7;
    EatWhitespaces(nullptr);

    int32_t colonPos = -1;
    // The name is checked but not kept.
    FPs.CharPos = ParseQName(colonPos);
    EatWhitespaces(nullptr);
    pos = FPs.CharPos;
    if (pos == FPs.CharsUsed) ThrowUnexpectedEOF(pos);
    const wchar_t ch = FPs.Chars[pos];
    // PUBLIC needs two literals, the public and the system identifier, SYSTEM only one, each
    // preceded by whitespace.
    if (ch == L'P' || ch == L'S') {
        const bool isPublic = ch == L'P';
        const wchar_t *keyword = isPublic ? kPublic : kSystem;
        if (!EnsureChars(pos, 6)) ThrowUnexpectedEOF(pos);
        if (!StrEqual(pos, keyword)) ThrowUnexpectedToken(pos, keyword);
        FPs.CharPos = pos + 6;
        for (int32_t literals = isPublic ? 2 : 1; literals > 0; --literals) {
            if (EatWhitespaces(nullptr) == 0) ThrowExpectingWhitespace(FPs.CharPos);
            SkipPublicOrSystemIdLiteral();
        }
        EatWhitespaces(nullptr);
        pos = FPs.CharPos;
        if (pos == FPs.CharsUsed) ThrowUnexpectedEOF(pos);
        if (FPs.Chars[pos] != L'[' && FPs.Chars[pos] != L'>') Throw(pos, kExpectSubOrClose);
    } else if (ch != L'[' && ch != L'>') {
        Throw(pos, kExpectExternalOrClose);
    }
    // The internal subset is skipped to its ']'; SkipUntil ignores a ']' inside literals, comments
    // and PIs.
    if (FPs.Chars[pos] == L'[') {
        FPs.CharPos = pos + 1;
        SkipUntil(L']', true);
        EatWhitespaces(nullptr);
        pos = FPs.CharPos;
        if (pos == FPs.CharsUsed || FPs.Chars[pos] != L'>') ThrowUnexpectedToken(pos, kTokenGreater);
    }
    FPs.CharPos = pos + 1;
}

void TORBXMLTextReader::SkipPublicOrSystemIdLiteral() {
    int32_t pos = FPs.CharPos;
    const wchar_t quote = FPs.Chars[pos];
    // pos == CharsUsed means the sentinel, so the end of the input also gives the quote error.
    if ((quote != L'"' && quote != L'\'') || pos == FPs.CharsUsed) ThrowUnexpectedToken(pos, kTokenEitherQuote);
    FPs.CharPos = pos + 1;
    // recognizeLiterals is false here, so the literal ends at the first matching quote.
    SkipUntil(quote, false);
}

// Skips to stopChar and past it. With recognizeLiterals, quoted literals, comments and
// processing instructions are recognized so that a stopChar inside them does not count.
void TORBXMLTextReader::SkipUntil(wchar_t stopChar, bool recognizeLiterals) {
    bool inLiteral = false, inComment = false, inPI = false;
    wchar_t literalQuote = L'"';
    // Gives L'\0' beyond the data, so the look-ahead works on the last characters of the input.
    auto at = [this](int32_t i) { return i < FPs.CharsUsed ? FPs.Chars[i] : L'\0'; };
    int32_t pos = FPs.CharPos;
    for (;;) {
        const wchar_t ch = FPs.Chars[pos];
        const bool atEnd = pos == FPs.CharsUsed;
        bool needMore = atEnd;
        if (!atEnd && ch == stopChar && !inLiteral && !inComment && !inPI) {
            FPs.CharPos = pos + 1;
            return;
        }
        if (!atEnd) {
            // Three characters of look-ahead, so that a "<!--" split by a refill is still
            // recognized.
            const bool canLookAhead3 = pos + 3 < FPs.CharsUsed || FPs.IsEof;
            switch (ch) {
            case L'\n':
            case L'\r':
                // A CR last in the buffer waits for the refill so that a following LF is not
                // counted as a second line.
                if (ch == L'\r' && pos + 1 >= FPs.CharsUsed && !FPs.IsEof) {
                    needMore = true;
                    break;
                }
                pos += ch == L'\r' && at(pos + 1) == L'\n' ? 2 : 1;
                OnNewLine(pos);
                continue;
            case L'<':
                // '<' opens a PI or comment only outside literals, comments and PIs; any other '<'
                // is skipped.
                if (recognizeLiterals && !inLiteral && !inComment && !inPI) {
                    if (!canLookAhead3) {
                        needMore = true;
                        break;
                    }
                    if (at(pos + 1) == L'?') {
                        inPI = true;
                        pos += 2;
                        continue;
                    }
                    if (at(pos + 1) == L'!' && at(pos + 2) == L'-' && at(pos + 3) == L'-') {
                        inComment = true;
                        pos += 4;
                        continue;
                    }
                }
                ++pos;
                continue;
            case L'-':
                // Only "-->" ends a comment; a '-' alone is skipped.
                if (inComment) {
                    if (pos + 2 >= FPs.CharsUsed && !FPs.IsEof) {
                        needMore = true;
                        break;
                    }
                    if (at(pos + 1) == L'-' && at(pos + 2) == L'>') {
                        inComment = false;
                        pos += 3;
                        continue;
                    }
                }
                ++pos;
                continue;
            case L'?':
                if (inPI) {
                    if (pos + 1 >= FPs.CharsUsed && !FPs.IsEof) {
                        needMore = true;
                        break;
                    }
                    if (at(pos + 1) == L'>') {
                        inPI = false;
                        pos += 2;
                        continue;
                    }
                }
                ++pos;
                continue;
            case L'"':
            case L'\'':
                // Only the quote that opened a literal closes it: inside "a'b" the ''' is skipped.
                if (inLiteral) {
                    if (ch == literalQuote) inLiteral = false;
                } else if (recognizeLiterals && !inComment && !inPI) {
                    inLiteral = true;
                    literalQuote = ch;
                }
                ++pos;
                continue;
            default:
                if (IsAttrValueChar(ch) || ch == L'\t' || ch == L'>' || ch == L']' || ch == L'&') {
                    ++pos;
                    continue;
                }
                // A high surrogate must be followed by a low one; the pair is skipped together.
                if (obXMLIsHighSurrogate(ch)) {
                    if (pos + 1 >= FPs.CharsUsed && !FPs.IsEof) {
                        needMore = true;
                        break;
                    }
                    if (obXMLIsLowSurrogate(at(pos + 1))) {
                        pos += 2;
                        continue;
                    }
                }
                ThrowInvalidChar(pos);
            }
        }
        if (!needMore) continue;
        FPs.CharPos = pos;
        // After a refill the loop goes on with the characters still there; it raises only when the
        // input has ended with nothing left.
        if (ReadData() == 0 && FPs.CharPos == FPs.CharsUsed) ThrowUnexpectedEOF(FPs.CharPos);
        pos = FPs.CharPos;
    }
}
