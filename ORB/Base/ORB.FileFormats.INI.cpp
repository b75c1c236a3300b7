/*
 * Keeps an INI document in memory as a list of sections, each a string list of raw "key=value"
 * lines. Loading splits text into lines and routes each line to the section opened by the last
 * bracket line; saving writes non-empty sections back in order. Lookups compare ELF hashes before
 * text, caching each key's hash in its line's object slot and remembering the last section found.
 * Section changes reach the document, which sets its modified flag and calls OnChanged, folded by
 * update locks; UpdateFile writes back only when the document is modified and its load did not
 * fail.
 */
#include "ORB.FileFormats.INI.h"

#include "Encoding.h"
#include "Format.h"
#include "ORB.Hashes.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Stream.Files.h"
#include "ORB.Utils.Stream.h"
#include "ORB.Utils.Strings.Encodings.h"
#include "ORB.Utils.Strings.h"
#include "Streams.h"
#include "Boundary.h"

#include <climits>
#include <string_view>

namespace {
const wchar_t kIniLineBreak[] = L"\r\n";
const wchar_t kIniRectFormat[] = L"%d,%d,%d,%d";
constexpr wchar_t kSectionOpen = L'[';
constexpr wchar_t kSectionClose = L']';
constexpr wchar_t kKeySeparator = L'=';
constexpr wchar_t kIniLineSeparator = L'\u2028';

bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The integer grammar of ReadInteger (see the header); false for anything else.
bool TryParseInteger(std::wstring_view s, int32_t &value) {
    // Only leading spaces are skipped; any trailing character, a space included, makes the parse
    // fail.
    size_t i = 0;
    const size_t n = s.size();
    while (i < n && s[i] == L' ') ++i;
    bool negative = false;
    // A sign with nothing after it is rejected by the next test.
    if (i < n && (s[i] == L'+' || s[i] == L'-')) negative = s[i++] == L'-';
    if (i >= n) return false;

    bool hex = false;
    // A leading $, x or X, or a 0x pair, selects hexadecimal; "0" alone stays decimal because the
    // pair test needs a following x.
    if (s[i] == L'$' || s[i] == L'x' || s[i] == L'X') {
        hex = true;
        ++i;
    } else if (s[i] == L'0' && i + 1 < n && (s[i + 1] == L'x' || s[i + 1] == L'X')) {
        hex = true;
        i += 2;
    }
    // A prefix with no digits after it, such as "$" or "-0x", is rejected.
    if (i >= n) return false;

    if (hex) {
        uint32_t pattern = 0;
        int32_t significant = 0;
        for (; i < n; ++i) {
            uint8_t digit;
            if (!TORBHexcode::TryHexDigit(s[i], digit)) return false;
            // Leading zeros are not counted, so "$000000FF" passes; a ninth significant digit
            // fails, which keeps the pattern within 32 bits.
            if (significant > 0 || digit != 0) ++significant;
            if (significant > 8) return false;
            pattern = pattern << 4 | digit;
        }
        // The digits form a bit pattern: "$FFFFFFFF" gives -1, and a minus sign negates modulo
        // 2^32, so "-$1" also gives -1.
        value = static_cast<int32_t>(negative ? 0u - pattern : pattern);
        return true;
    }

    // The loop stops once the magnitude passes 2147483648, the largest a negative value may have,
    // so the 64-bit sum cannot overflow.
    int64_t magnitude = 0;
    for (; i < n; ++i) {
        if (!IsAsciiDigit(s[i])) return false;
        magnitude = magnitude * 10 + (s[i] - L'0');
        if (magnitude > int64_t(INT32_MAX) + 1) return false;
    }
    // Only a minus sign allows 2147483648: "-2147483648" parses, "2147483648" fails.
    if (!negative && magnitude > INT32_MAX) return false;
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

// Text outside the grammar yields the default, never a partial value: "12abc" with default 5 gives
// 5.
int32_t IntegerOrDefault(const std::wstring &text, int32_t defaultValue) {
    int32_t value;
    return TryParseInteger(text, value) ? value : defaultValue;
}

// Decodes hexadecimal text into stream at its position, then rewinds the stream.
bool DecodeHexInto(const std::wstring &text, TStream *stream) {
    if (!TORBHexcode::Decode(text, stream)) return false;
    stream->SetPosition(0);
    return true;
}

bool DecodeHexAndCall(const std::wstring &text, const TORBIniStreamProc &proc) {
    auto stream = New<TMemoryStream>();
    // A value that decodes to no bytes counts as absent, so proc runs only with data.
    if (!DecodeHexInto(text, stream.get()) || stream->Size() == 0) return false;
    proc(stream.get());
    return true;
}
} // namespace

// ---------------------------------------------------------------------------------------
// TORBIniFileSection

TORBIniFileSection::TORBIniFileSection(const std::wstring &name) : FName(name) {}

void TORBIniFileSection::SetName(const std::wstring &name) {
    // Setting the same name, compared case-sensitively, sends no notification.
    if (name == FName) return;
    FName = name;
    // Zero marks the cached hash as stale; NameHash recomputes it on the next lookup.
    FNameHash = 0;
    Changed();
}

uint32_t TORBIniFileSection::NameHash() {
    // Zero also means "not computed", so a name whose hash is 0 is hashed again on every call.
    if (FNameHash == 0) FNameHash = obElfHash(FName, true);
    return FNameHash;
}

// The entry's object slot is the hash cache; it moves with its entry when lines are
// inserted, deleted or sorted. The string list hands out its entries read-only, but the
// entries themselves are never const objects, so writing the cache slot is well defined.
void TORBIniFileSection::SetKeyHash(int32_t index, uint32_t hash) {
    // Writing the slot directly, not through SetString, sends no change notification.
    const_cast<TORBStringListEntry &>(Entry(index)).Object = reinterpret_cast<TObject *>(static_cast<uintptr_t>(hash));
}

uint32_t TORBIniFileSection::KeyHash(int32_t index) {
    const TORBStringListEntry &entry = Entry(index);
    auto hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry.Object));
    if (hash != 0) return hash;
    size_t separator = entry.Text.find(NameValueSeparator);
    if (separator == std::wstring::npos) return 0; // no key: the empty key hashes to 0
    // Only the text before the first separator is hashed: "Width=10" caches the hash of "Width".
    hash = obElfHash(entry.Text.data(), static_cast<int32_t>(separator), true);
    SetKeyHash(index, hash);
    return hash;
}

bool TORBIniFileSection::FindKey(const std::wstring &key, int32_t &index) {
    if (Count() == 0) return false;
    // The key is hashed once, then lines are scanned in order; the first line whose hash and key
    // text both match wins, so with duplicate keys reads, writes and deletes all go to the first.
    const uint32_t hash = obElfHash(key, true);
    for (int32_t i = 0; i < Count(); ++i) {
        if (KeyHash(i) != hash) continue;
        std::wstring_view text = Entry(i).Text;
        size_t separator = text.find(NameValueSeparator);
        // A line without a separator has an empty key, so only the empty key can match it.
        std::wstring_view lineKey =
            separator == std::wstring_view::npos ? std::wstring_view() : text.substr(0, separator);
        if (obSameText(lineKey, key)) {
            index = i;
            return true;
        }
    }
    return false;
}

bool TORBIniFileSection::TryReadString(const std::wstring &key, std::wstring &value) {
    // Cleared first so a missing key leaves value empty.
    value.clear();
    int32_t index;
    if (!FindKey(key, index)) return false;
    // The value starts after the first separator, so the line "a=b=c" read as key "a" gives "b=c".
    value = GetValueFromIndex(index);
    return true;
}

std::wstring TORBIniFileSection::ReadString(const std::wstring &key, const std::wstring &defaultValue) {
    std::wstring value;
    return TryReadString(key, value) ? value : defaultValue;
}

int32_t TORBIniFileSection::ReadInteger(const std::wstring &key, int32_t defaultValue) {
    std::wstring value;
    // A present but unparsable value also gives the default, so "abc" reads like a missing key.
    return TryReadString(key, value) ? IntegerOrDefault(value, defaultValue) : defaultValue;
}

bool TORBIniFileSection::ReadBool(const std::wstring &key, bool defaultValue) {
    // Any non-zero integer is true: "2" and "-1" are true, "0" is false.
    return ReadInteger(key, defaultValue ? 1 : 0) != 0;
}

RECT TORBIniFileSection::ReadRect(const std::wstring &key, const RECT &defaultValue) {
    std::wstring value;
    // The default applies only when the key is missing; present text always goes to
    // obStringToRect.
    return TryReadString(key, value) ? obStringToRect(value) : defaultValue;
}

bool TORBIniFileSection::ReadStream(const std::wstring &key, TStream *stream) {
    std::wstring value;
    // A missing key leaves the stream untouched.
    return TryReadString(key, value) && DecodeHexInto(value, stream);
}

void TORBIniFileSection::WriteString(const std::wstring &key, const std::wstring &value) {
    // Hashed before FindKey so the hash can go straight into the slot of the line written.
    const uint32_t hash = obElfHash(key, true);
    const std::wstring line = key + kKeySeparator + value;
    int32_t index;
    if (FindKey(key, index)) {
        SetString(index, line);
        // SetString has reset the slot to 0; storing the known hash spares a recompute on the next
        // lookup.
        SetKeyHash(index, hash);
    } else {
        // A new key is appended at the end with its hash already in the object slot.
        Add(line, reinterpret_cast<TObject *>(static_cast<uintptr_t>(hash)));
    }
}

void TORBIniFileSection::WriteStream(const std::wstring &key, TStream *stream) {
    // A null or empty stream removes the key instead of storing an empty value.
    if (!stream || stream->Size() == 0) {
        DeleteKey(key);
        return;
    }
    WriteString(key, TORBHexcode::Encode(stream));
}

bool TORBIniFileSection::DeleteKey(const std::wstring &key) {
    int32_t index;
    if (!FindKey(key, index)) return false;
    Delete(index);
    return true;
}

void TORBIniFileSection::SetString(int32_t index, const std::wstring &s) {
    if (index < 0 || index >= Count()) return;
    SetKeyHash(index, 0); // before the change is announced, so listeners never see a stale hash
    TORBStringList::SetString(index, s);
}

void TORBIniFileSection::BeginUpdate() { ++FLockCount; }

// The outermost EndUpdate notifies once even when nothing changed, because Changed keeps no record
// while locked.
void TORBIniFileSection::EndUpdate() {
    if (--FLockCount == 0) Changed();
}

void TORBIniFileSection::Changed() {
    // While a lock is held the call is dropped; EndUpdate makes up for it with its own call.
    if (FLockCount == 0 && FOnChange) FOnChange(this);
}

// ---------------------------------------------------------------------------------------
// TORBIniFile: construction and files

TORBIniFile::TORBIniFile(const std::wstring &fileName, bool autoSave)
    : FAutoSave(autoSave), FEncoding(TEncoding::Unicode()), FFileName(fileName) {}

TORBIniFile::~TORBIniFile() {
    // Reset before the sections are freed so the last-found cache never refers to a freed section.
    FLastSection = nullptr;
    FSections.Clear();
}

TOwned<TORBIniFile> TORBIniFile::CreateInMemory() { return New<TORBIniFile>(L"", false); }

void TORBIniFile::AfterConstruction() {
    TORBUnknownObject::AfterConstruction();
    // A named file is loaded once construction has finished; an in-memory document starts empty.
    if (!FFileName.empty()) LoadFromFile(std::wstring(FFileName));
}

void TORBIniFile::BeforeDestruction() {
    // Destruction cannot fail; callers that must know call UpdateFile themselves.
    if (FAutoSave) obDropExceptions([this] { UpdateFile(); });
    TORBUnknownObject::BeforeDestruction();
}

void TORBIniFile::LoadFromFile(const std::wstring &fileName) {
    const std::wstring name = fileName; // fileName may be our own FFileName
    obWithUpdate(*this, [&] {
        Clear();
        FFileName = name;
        FLoadFailed = false;
        TOwned<TORBBufferedFileStream> stream;
        if (!obStreamTryCreateReading(name, stream)) {
            // A file that is there but cannot be read must not be replaced by this empty document.
            FLoadFailed = obFileGetAttr(name) != kInvalidFileAttributes;
            return;
        }
        FLoadFailed = true; // stays set when reading raises: the document is partial then
        LoadFromStream(stream.get());
        FLoadFailed = false;
    });
    // Clear and the added lines set FModified, and so does the EndUpdate at the end of the lock;
    // resetting it afterwards makes a freshly loaded document count as unmodified.
    FModified = false;
}

void TORBIniFile::LoadFromStream(TStream *stream) {
    std::wstring text;
    TEncoding *encoding = nullptr;
    // encoding receives the one the reader used; it is kept so that UpdateFile writes the file
    // back in it.
    obStreamReadText(stream, nullptr, text, encoding);
    FEncoding = encoding;
    LoadFromText(text.data(), static_cast<int32_t>(text.size()));
}

void TORBIniFile::LoadFromText(const wchar_t *buffer, int32_t length) {
    obWithUpdate(*this, [&] {
        Clear();
        TORBIniFileSection *current = nullptr;
        auto handleLine = [&](size_t start, size_t finish) {
            // Empty lines are dropped.
            if (finish == start) return;
            if (buffer[start] == kSectionOpen) {
                // The name drops the first and the last character, whatever the last one is.
                size_t nameLength = finish - start >= 2 ? finish - start - 2 : 0;
                // "[Main]" opens "Main", "[Main" opens "Mai", and "[" alone opens a section with
                // an empty name; a name already present reuses that section, so repeated headers
                // merge.
                current = GetSection(std::wstring(buffer + start + 1, nameLength), true);
            } else if (current) {
                // Lines before the first header have no section and are dropped; other lines are
                // stored as they stand, untrimmed.
                current->Add(std::wstring(buffer + start, finish - start));
            }
        };
        // A line ends at LF, CR or U+2028; one break is at most one U+2028, then one CR,
        // then one LF.
        const size_t n = buffer && length > 0 ? static_cast<size_t>(length) : 0;
        size_t start = 0, pos = 0;
        while (pos < n) {
            wchar_t c = buffer[pos];
            if (c != L'\n' && c != L'\r' && c != kIniLineSeparator) {
                ++pos;
                continue;
            }
            handleLine(start, pos);
            // Thus CR LF is one break, but LF CR is two and gives an empty line, which is dropped.
            if (pos < n && buffer[pos] == kIniLineSeparator) ++pos;
            if (pos < n && buffer[pos] == L'\r') ++pos;
            if (pos < n && buffer[pos] == L'\n') ++pos;
            start = pos;
        }
        // The last line needs no terminator.
        if (start < n) handleLine(start, n);
    });
}

// Every section with lines: "[name]" CR LF, each line and CR LF, then one empty line.
std::wstring TORBIniFile::SaveToText() const {
    // The first pass sizes the output so the second appends without reallocating: 6 covers the two
    // brackets and two CR LF pairs per section, 2 the CR LF after each line.
    size_t length = 0;
    for (int32_t i = 0; i < FSections.Count(); ++i) {
        const TORBIniFileSection *section = FSections.Items(i);
        // A section without lines is not written, so it does not survive a save and reload.
        if (section->Count() == 0) continue;
        length += section->Name().size() + 6;
        for (int32_t j = 0; j < section->Count(); ++j) length += section->Entry(j).Text.size() + 2;
    }
    std::wstring text;
    text.reserve(length);
    for (int32_t i = 0; i < FSections.Count(); ++i) {
        const TORBIniFileSection *section = FSections.Items(i);
        if (section->Count() == 0) continue;
        text += kSectionOpen;
        text += section->Name();
        text += kSectionClose;
        text += kIniLineBreak;
        for (int32_t j = 0; j < section->Count(); ++j) {
            text += section->Entry(j).Text;
            text += kIniLineBreak;
        }
        text += kIniLineBreak;
    }
    return text;
}

// Always UTF-16 LE, whatever encoding the document was loaded with.
void TORBIniFile::SaveToStream(TStream *stream) { SaveToStreamWithEncoding(stream, TEncoding::Unicode()); }

void TORBIniFile::SaveToStreamWithEncoding(TStream *stream, TEncoding *encoding) {
    const std::wstring text = SaveToText();
    obStreamWritePreamble(stream, encoding);
    // UTF-16 LE text, or a null encoding, writes the string's memory directly after the preamble.
    if (!encoding || obIsUTF16LE(encoding)) {
        if (!text.empty()) stream->WriteBuffer(text.data(), static_cast<int64_t>(text.size() * sizeof(wchar_t)));
        return;
    }
    obStreamWriteText(stream, text, encoding);
}

bool TORBIniFile::SaveToFile(const std::wstring &fileName, TEncoding *encoding) {
    // An existing file's attributes are set to normal before it is opened for writing, so a
    // read-only file can still be replaced.
    if (obFileGetAttr(fileName) != kInvalidFileAttributes) obFileSetAttr(fileName, FILE_ATTRIBUTE_NORMAL);
    TOwned<TORBBufferedFileStream> stream;
    if (!obStreamTryCreateWriting(fileName, stream)) return false;
    SaveToStreamWithEncoding(stream.get(), encoding);
    stream->Flush(); // here, where a failing write can still be reported
    return true;
}

bool TORBIniFile::UpdateFile() {
    // An in-memory document or one whose load failed is never written, so an unreadable file is
    // not overwritten by an empty or partial copy.
    if (FFileName.empty() || FLoadFailed) return false;
    // An unmodified document counts as saved without touching the file.
    if (!FModified) return true;
    const bool saved = SaveToFile(FFileName, FEncoding);
    if (saved) FModified = false;
    return saved;
}

// ---------------------------------------------------------------------------------------
// Sections

TORBIniFileSection *TORBIniFile::FindSection(const std::wstring &name) {
    // The last section found is tried first, so repeated access to one section skips the scan.
    if (FSections.Count() > 0 && FLastSection && obSameText(FLastSection->Name(), name)) return FLastSection;
    const uint32_t hash = obElfHash(name, true);
    for (int32_t i = 0; i < FSections.Count(); ++i) {
        TORBIniFileSection *section = FSections.Items(i);
        // Hashes rule out most sections cheaply; obSameText decides.
        if (section->NameHash() == hash && obSameText(section->Name(), name)) {
            FLastSection = section;
            return section;
        }
    }
    return nullptr;
}

TORBIniFileSection *TORBIniFile::GetSection(const std::wstring &name, bool canCreate) {
    if (TORBIniFileSection *section = FindSection(name)) return section;
    if (!canCreate) return nullptr;
    auto section = New<TORBIniFileSection>(name);
    // Every change to a section marks the whole document modified and reaches OnChanged.
    section->SetOnChange([this](TObject *) { Changed(); });
    FSections.Add(section.get());
    // From here FSections holds the section; callers receive a pointer they do not own.
    return section.release();
}

bool TORBIniFile::ExistsSection(const std::wstring &section) { return GetSection(section, false) != nullptr; }

bool TORBIniFile::IsEmpty() const { return FSections.Count() == 0; }

bool TORBIniFile::DeleteSection(const std::wstring &section) {
    TORBIniFileSection *found = GetSection(section, false);
    if (!found) return false;
    // Cleared before removal so FindSection cannot return the removed section.
    if (FLastSection == found) FLastSection = nullptr;
    FSections.Remove(found);
    Changed();
    return true;
}

void TORBIniFile::ReadKeys(const std::wstring &section, TORBStringList *keys) {
    TORBIniFileSection *found = GetSection(section, false);
    if (!found || !keys) return;
    for (int32_t i = 0; i < found->Count(); ++i) {
        // Keys are appended to the list, which is not cleared; lines without a key are skipped and
        // a duplicate key appears once per line.
        std::wstring key = found->GetName(i);
        if (!key.empty()) keys->Add(key);
    }
}

std::wstring TORBIniFile::ReadSectionText(const std::wstring &section) {
    TORBIniFileSection *found = GetSection(section, false);
    // GetText ends every line with CR LF, so the result can be given back to WriteSectionText.
    return found ? found->GetText() : std::wstring();
}

void TORBIniFile::WriteSectionText(const std::wstring &section, const std::wstring &text) {
    // Creates the section when missing and replaces all its lines.
    GetSection(section, true)->SetText(text);
}

void TORBIniFile::Clear() {
    obWithUpdate(*this, [&] {
        FLastSection = nullptr;
        FSections.Clear();
        // Called even when nothing was there, so Clear always marks the document modified.
        Changed();
    });
}

void TORBIniFile::BeginUpdate() { ++FLockCount; }

void TORBIniFile::EndUpdate() {
    // The outermost EndUpdate always calls Changed, so any locked block marks the document
    // modified, whether or not it changed anything.
    if (--FLockCount == 0) Changed();
}

void TORBIniFile::Changed() {
    FModified = true;
    // FModified is set even while locked; only the OnChanged call waits for the lock to end.
    if (FLockCount == 0 && OnChanged) OnChanged(this);
}

// ---------------------------------------------------------------------------------------
// Keys

bool TORBIniFile::ExistsKey(const std::wstring &section, const std::wstring &key) {
    TORBIniFileSection *found = GetSection(section, false);
    int32_t index;
    return found && found->FindKey(key, index);
}

bool TORBIniFile::TryReadString(const std::wstring &section, const std::wstring &key, std::wstring &value) {
    value.clear();
    TORBIniFileSection *found = GetSection(section, false);
    return found && found->TryReadString(key, value);
}

std::wstring TORBIniFile::ReadString(const std::wstring &section, const std::wstring &key,
                                     const std::wstring &defaultValue) {
    std::wstring value;
    return TryReadString(section, key, value) ? value : defaultValue;
}

int32_t TORBIniFile::ReadInteger(const std::wstring &section, const std::wstring &key, int32_t defaultValue) {
    std::wstring value;
    return TryReadString(section, key, value) ? IntegerOrDefault(value, defaultValue) : defaultValue;
}

bool TORBIniFile::ReadBool(const std::wstring &section, const std::wstring &key, bool defaultValue) {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

RECT TORBIniFile::ReadRect(const std::wstring &section, const std::wstring &key, const RECT &defaultValue) {
    std::wstring value;
    return TryReadString(section, key, value) ? obStringToRect(value) : defaultValue;
}

// A missing key gives the rectangle 0,0,0,0.
RECT TORBIniFile::ReadRect(const std::wstring &section, const std::wstring &key) {
    return ReadRect(section, key, RECT{0, 0, 0, 0});
}

bool TORBIniFile::ReadStream(const std::wstring &section, const std::wstring &key, TStream *stream) {
    std::wstring value;
    return TryReadString(section, key, value) && DecodeHexInto(value, stream);
}

bool TORBIniFile::ReadStream(const std::wstring &section, const std::wstring &key, const TORBIniStreamProc &proc) {
    std::wstring value;
    // proc sees the decoded bytes from position 0 in a temporary stream that lives only for this
    // call.
    return TryReadString(section, key, value) && DecodeHexAndCall(value, proc);
}

void TORBIniFile::WriteString(const std::wstring &section, const std::wstring &key, const std::wstring &value) {
    // The lock folds the section's notification and the document's own into one OnChanged call.
    obWithUpdate(*this, [&] { GetSection(section, true)->WriteString(key, value); });
}

void TORBIniFile::WriteInteger(const std::wstring &section, const std::wstring &key, int32_t value) {
    // std::to_wstring writes plain decimal, which ReadInteger parses back exactly, negatives
    // included.
    WriteString(section, key, std::to_wstring(value));
}

void TORBIniFile::WriteIntegerDef(const std::wstring &section, const std::wstring &key, int32_t value,
                                  int32_t defaultValue) {
    // Storing the default removes the key; a later read with the same default still returns that
    // value.
    if (value == defaultValue)
        DeleteKey(section, key);
    else
        WriteInteger(section, key, value);
}

void TORBIniFile::WriteBool(const std::wstring &section, const std::wstring &key, bool value) {
    WriteInteger(section, key, value ? 1 : 0);
}

void TORBIniFile::WriteBoolDef(const std::wstring &section, const std::wstring &key, bool value, bool defaultValue) {
    WriteIntegerDef(section, key, value ? 1 : 0, defaultValue ? 1 : 0);
}

void TORBIniFile::WriteRect(const std::wstring &section, const std::wstring &key, const RECT &r) {
    // Written as left,top,right,bottom, for example "0,0,640,480".
    WriteString(section, key, Format(kIniRectFormat, r.left, r.top, r.right, r.bottom));
}

void TORBIniFile::WriteStream(const std::wstring &section, const std::wstring &key, TStream *stream) {
    // An empty or null stream removes the key; the section is still created when missing.
    obWithUpdate(*this, [&] { GetSection(section, true)->WriteStream(key, stream); });
}

bool TORBIniFile::DeleteKey(const std::wstring &section, const std::wstring &key) {
    TORBIniFileSection *found = GetSection(section, false);
    return found && found->DeleteKey(key);
}

// ---------------------------------------------------------------------------------------
// Whole documents

void TORBIniFile::Assign(TORBIniFile *source) {
    obWithUpdate(*this, [&] {
        if (!source) {
            Clear();
            return;
        }
        // Serialised before clearing, so that assigning a document to itself keeps it.
        auto copy = New<TMemoryStream>();
        source->SaveToStream(copy.get());
        copy->SetPosition(0);
        Clear();
        // Empty sections of source are lost, since SaveToText skips them, and LoadFromStream
        // replaces this document's encoding with the one detected in the copy.
        LoadFromStream(copy.get());
    });
}

void TORBIniFile::Merge(TORBIniFile *source, bool overwrite) {
    if (!source) return;
    obWithUpdate(*this, [&] {
        // A section missing here is copied whole, lines without a key included; an existing one is
        // merged key by key.
        for (int32_t i = 0; i < source->GetSectionCount(); ++i) {
            TORBIniFileSection *from = source->FSections.Items(i);
            const std::wstring &name = from->Name();
            if (!ExistsSection(name)) {
                WriteSectionText(name, from->GetText());
                continue;
            }
            for (int32_t j = 0; j < from->Count(); ++j) {
                const std::wstring key = from->GetName(j);
                // Lines without a key are skipped; without overwrite, keys already present keep
                // their values.
                if (key.empty() || (!overwrite && ExistsKey(name, key))) continue;
                std::wstring value;
                from->TryReadString(key, value); // the first line of that key, as stored
                // A key repeated in source writes the first occurrence's value once per
                // repetition.
                WriteString(name, key, value);
            }
        }
    });
}

void TORBIniFile::Merge(const std::wstring &fileName, bool overwrite) {
    auto source = CreateInMemory();
    // A file that is missing or unreadable leaves source empty, so nothing is merged.
    source->LoadFromFile(fileName);
    Merge(source.get(), overwrite);
}

bool TORBIniFile::Equals(const TObject *other) const {
    auto *ini = dynamic_cast<const TORBIniFile *>(other);
    if (!ini) return false;
    // Documents are equal when their saved texts match exactly, so section order, line order and
    // letter case count, while empty sections and the file encoding do not.
    return ini == this || ini->SaveToText() == SaveToText();
}
