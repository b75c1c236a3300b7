// ORB.FileFormats.INI.h — an INI document held in memory: named sections of Key=Value
// lines, loaded from and saved to files and streams in UTF-16 LE, UTF-8 or an ANSI code
// page, with typed reads and writes, merging and change notification.
//
// The text format has no comments, no escapes, no quoting and no trimming: a line is kept
// exactly as it was read. Section names and keys are compared ignoring case; when a key
// occurs twice in a section, the first line wins. Sections and lines keep the order in
// which they were created.
#pragma once

#include "Events.h"
#include "ORB.Classes.Collections.h"
#include "ORB.Classes.StringList.h"
#include "ORB.Classes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <windows.h>

class TEncoding;
class TStream;
class TORBIniFile;

// Called with a stream of decoded bytes, positioned at 0.
using TORBIniStreamProc = std::function<void(TStream *stream)>;

// One section: a string list of lines, normally Key=Value. Each entry's object slot holds
// no object; it caches the hash of the line's key (0 = not computed yet).
class TORBIniFileSection : public TORBStringList {
public:
    explicit TORBIniFileSection(const std::wstring &name);

    const std::wstring &Name() const { return FName; }
    // Renaming to a different name calls Changed.
    void SetName(const std::wstring &name);
    uint32_t NameHash(); // the case-insensitive hash of Name, computed on first use

    // The first line whose key equals key ignoring case. False for an empty section.
    bool FindKey(const std::wstring &key, int32_t &index);

    // Reads, with the meanings of the TORBIniFile operations of the same names.
    bool ReadBool(const std::wstring &key, bool defaultValue);
    virtual int32_t ReadInteger(const std::wstring &key, int32_t defaultValue);
    RECT ReadRect(const std::wstring &key, const RECT &defaultValue);
    bool ReadStream(const std::wstring &key, TStream *stream);
    std::wstring ReadString(const std::wstring &key, const std::wstring &defaultValue);
    virtual bool TryReadString(const std::wstring &key, std::wstring &value);

    // Replaces the first line with that key by key=value, or appends key=value.
    virtual void WriteString(const std::wstring &key, const std::wstring &value);
    // The whole stream as lower-case hexadecimal; an empty stream (or nullptr) deletes the key.
    void WriteStream(const std::wstring &key, TStream *stream);
    // Deletes the first line with that key; true when there was one.
    bool DeleteKey(const std::wstring &key);

    // A replaced line's key hash is computed again on its next lookup.
    void SetString(int32_t index, const std::wstring &s) override;

    // Update lock: changes made while it is held reach OnChange once, when it ends.
    void BeginUpdate() override;
    void EndUpdate() override;
    int32_t LockCount() const { return FLockCount; }

    const TNotifyEvent &OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

protected:
    void Changed() override; // raises OnChange unless a lock is held

private:
    uint32_t KeyHash(int32_t index);
    void SetKeyHash(int32_t index, uint32_t hash);

    int32_t FLockCount = 0;
    TNotifyEvent FOnChange;
    std::wstring FName;
    uint32_t FNameHash = 0;
};

class TORBIniFile : public TORBUnknownObject, public IORBUpdateLock {
public:
    // After construction the document is loaded from fileName when that is not empty. With
    // autoSave, destruction writes the document back (UpdateFile).
    explicit TORBIniFile(const std::wstring &fileName = L"", bool autoSave = false);
    static TOwned<TORBIniFile> CreateInMemory();

    void AfterConstruction() override;
    // Auto-save. A failure to write cannot be reported from here: call UpdateFile first
    // when the result matters.
    void BeforeDestruction() override;

    // ---- Files and streams ----
    // Replaces the document by the file's content and makes fileName the file of
    // UpdateFile; Modified is false afterwards. A missing file gives an empty document. A
    // file that exists but cannot be read (locked, access denied) gives an empty document
    // too, and raises nothing, but LoadFailed is then set and UpdateFile refuses to
    // overwrite that file, so a user's configuration is never replaced by an empty one.
    virtual void LoadFromFile(const std::wstring &fileName);
    // Reads the rest of the stream as text: a byte-order mark decides the encoding, text
    // without one is read in the library's default ANSI encoding. Encoding becomes the
    // encoding found. Decoding errors pass on.
    virtual void LoadFromStream(TStream *stream);
    // Replaces the document by the parsed UTF-16 text.
    virtual void LoadFromText(const wchar_t *buffer, int32_t length);
    // UTF-16 LE with its byte-order mark, whatever Encoding holds.
    void SaveToStream(TStream *stream);
    // The preamble of encoding, then every section that holds lines. nullptr means UTF-16 LE.
    virtual void SaveToStreamWithEncoding(TStream *stream, TEncoding *encoding);
    // Makes an existing file writable, then writes it; false when the file cannot be
    // created. Write errors of the stream pass on.
    bool SaveToFile(const std::wstring &fileName, TEncoding *encoding);
    // False without a file name or after a failed load of that file; true without writing
    // when nothing changed; otherwise SaveToFile(FileName, Encoding), clearing Modified on
    // success.
    virtual bool UpdateFile();

    // ---- Sections ----
    // The section of that name; when there is none, a new one appended at the end when
    // canCreate is set, otherwise nullptr.
    TORBIniFileSection *GetSection(const std::wstring &name, bool canCreate);
    virtual bool ExistsSection(const std::wstring &section);
    virtual bool IsEmpty() const; // no sections at all
    int32_t GetSectionCount() const { return FSections.Count(); }
    // Raises EArgumentOutOfRangeException for an index outside the sections.
    std::wstring GetSectionName(int32_t index) const { return FSections.Items(index)->Name(); }
    // Frees the section; false when there is none.
    bool DeleteSection(const std::wstring &section);
    // Appends to keys the non-empty key of every line of the section, in line order.
    void ReadKeys(const std::wstring &section, TORBStringList *keys);
    // Every line followed by CR LF; empty for a missing section.
    std::wstring ReadSectionText(const std::wstring &section);
    // Replaces the section's lines (creating it) by the lines of text.
    void WriteSectionText(const std::wstring &section, const std::wstring &text);
    void Clear();

    void BeginUpdate() override;
    void EndUpdate() override; // calls Changed when the outermost lock ends

    // ---- Keys (a missing section reads like a missing key) ----
    virtual bool ExistsKey(const std::wstring &section, const std::wstring &key);
    // Value is emptied first.
    virtual bool TryReadString(const std::wstring &section, const std::wstring &key, std::wstring &value);
    // A line Key= gives an empty string, not the default.
    std::wstring ReadString(const std::wstring &section, const std::wstring &key, const std::wstring &defaultValue);
    // The default when the key is missing or its text is no valid integer: optional blanks
    // (U+0020), an optional sign, then decimal digits within the 32-bit range, or a prefix
    // ($, x, X, 0x, 0X) and at most 8 significant hexadecimal digits taken as the 32-bit
    // pattern; nothing may follow the digits.
    virtual int32_t ReadInteger(const std::wstring &section, const std::wstring &key, int32_t defaultValue);
    // Only integers are understood: a non-zero integer is true; "true" or "yes" give the default.
    bool ReadBool(const std::wstring &section, const std::wstring &key, bool defaultValue);
    // Up to four comma-separated integers Left, Top, Right, Bottom (missing or invalid ones 0).
    RECT ReadRect(const std::wstring &section, const std::wstring &key, const RECT &defaultValue);
    RECT ReadRect(const std::wstring &section, const std::wstring &key);
    // Decodes the hexadecimal value into stream at its position and then sets the position
    // to 0. False (stream untouched) for a missing key, an empty value, an odd length or a
    // character that is no hexadecimal digit.
    bool ReadStream(const std::wstring &section, const std::wstring &key, TStream *stream);
    // Calls proc with the decoded bytes when there are any; returns whether it was called.
    bool ReadStream(const std::wstring &section, const std::wstring &key, const TORBIniStreamProc &proc);

    virtual void WriteString(const std::wstring &section, const std::wstring &key, const std::wstring &value);
    void WriteInteger(const std::wstring &section, const std::wstring &key, int32_t value);
    // Deletes the key when value equals defaultValue.
    void WriteIntegerDef(const std::wstring &section, const std::wstring &key, int32_t value, int32_t defaultValue);
    void WriteBool(const std::wstring &section, const std::wstring &key, bool value); // 1 or 0
    void WriteBoolDef(const std::wstring &section, const std::wstring &key, bool value, bool defaultValue);
    void WriteRect(const std::wstring &section, const std::wstring &key, const RECT &r); // "L,T,R,B"
    // The whole stream, whatever its position, as lower-case hexadecimal; an empty stream
    // deletes the key.
    void WriteStream(const std::wstring &section, const std::wstring &key, TStream *stream);
    bool DeleteKey(const std::wstring &section, const std::wstring &key);

    // ---- Whole documents ----
    // Replaces the document by a copy of source (empty for nullptr); Encoding becomes UTF-16 LE.
    void Assign(TORBIniFile *source);
    // A section that Self lacks is copied whole, lines without a key included; of a section
    // both have, every keyed line of source is written unless Self has the key and
    // overwrite is false. Values are copied as stored.
    void Merge(TORBIniFile *source, bool overwrite);
    void Merge(const std::wstring &fileName, bool overwrite);
    // Another document with the same UTF-16 LE serialisation.
    bool Equals(const TObject *other) const override;

    // ---- State ----
    bool AutoSave() const { return FAutoSave; }
    void SetAutoSave(bool value) { FAutoSave = value; }
    TEncoding *Encoding() const { return FEncoding; } // shared; never freed by the document
    void SetEncoding(TEncoding *value) { FEncoding = value; }
    const std::wstring &FileName() const { return FFileName; }
    bool Modified() const { return FModified; }
    // The last LoadFromFile found the file but could not read it.
    bool LoadFailed() const { return FLoadFailed; }
    int32_t LockCount() const { return FLockCount; }

    std::function<void(TORBIniFile *sender)> OnChanged;

protected:
    ~TORBIniFile() override;
    // Sets Modified; raises OnChanged unless a lock is held.
    virtual void Changed();

private:
    TORBIniFileSection *FindSection(const std::wstring &name);
    std::wstring SaveToText() const;

    bool FAutoSave;
    int32_t FLockCount = 0;
    TEncoding *FEncoding;
    std::wstring FFileName;
    TORBIniFileSection *FLastSection = nullptr;
    bool FModified = false;
    bool FLoadFailed = false;
    TORBObjectList<TORBIniFileSection> FSections;
};
