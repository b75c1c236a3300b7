// ORB.Classes.StringList.h — the library's list of strings. Every entry carries a text, an
// object and an interface; the list offers name=value access, case-insensitive search by
// default, text import and export with line breaks, stream loading with encoding
// detection, duplicate removal and sorting (plain and natural order).
//
// Index arguments out of range never raise: getters give an empty string or nullptr,
// SetString and Insert do nothing, DeleteRange returns false. Objects stored in entries are
// never freed by the list. The list has no lock.
#pragma once

#include "Generics.h"
#include "ORB.Classes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TEncoding;
class TStream;

// Receives strings one by one (file searches hand their results to it).
class IStringReceiver : public virtual IInterface {
public:
    virtual void Add(const std::wstring &s) = 0;
};

struct TORBStringListEntry {
    IInterface *Interface = nullptr;
    TObject *Object = nullptr;
    std::wstring Text;
};

class TORBStringList : public TORBUnknownPersistent, public IStringReceiver, public IORBUpdateLock {
public:
    // Compares two entries: negative, 0 or positive.
    using TEntryCompare = std::function<int(const TORBStringListEntry &, const TORBStringListEntry &)>;

    TORBStringList();
    ~TORBStringList() override;

    // Adding and inserting
    virtual void Insert(int32_t index, const std::wstring &s, TObject *object = nullptr, IInterface *intf = nullptr);
    int32_t Add(const std::wstring &s, TObject *object, IInterface *intf = nullptr);
    void Add(const std::wstring &s) override { Add(s, nullptr, nullptr); }
    int32_t AddObject(const std::wstring &s, TObject *object) { return Add(s, object, nullptr); }
    void AddStrings(const TORBStringList &source);
    void EnsureCapacity(int32_t additionalCount);
    void SetCapacity(int32_t value);

    // Reading
    int32_t Count() const { return FCount; }
    int32_t Capacity() const { return FCapacity; }
    std::wstring GetString(int32_t index) const;
    TObject *GetObject(int32_t index) const;
    IInterface *GetInterface(int32_t index) const;
    std::wstring GetName(int32_t index) const;           // text before the first separator; "" without one
    std::wstring GetValueFromIndex(int32_t index) const; // text after the first separator; all without one
    std::wstring GetValue(const std::wstring &name) const;
    std::wstring GetText() const; // every entry followed by CR LF
    std::wstring GetDelimitedText(const std::wstring &delimiter, bool trailingDelimiter) const;
    const TORBStringListEntry &Entry(int32_t index) const { return FEntries[index]; } // index must be valid

    // Searching, with the case rule of IgnoreCase and the user's locale
    virtual int32_t IndexOf(const std::wstring &s) const;
    int32_t IndexOfName(const std::wstring &name) const; // the last entry with that name wins

    // Changing
    virtual void SetString(int32_t index, const std::wstring &s);
    void SetValue(const std::wstring &name, const std::wstring &value);
    void Delete(int32_t index) { DeleteRange(index, 1); }
    bool DeleteRange(int32_t index, int32_t count);
    virtual void Clear();
    int32_t RemoveDuplicates(); // keeps the first occurrence of every text; returns how many went
    virtual void SetText(const std::wstring &s);

    // Copying: from another string list or a platform string list (TStrings: texts and
    // objects); anything else is ignored.
    void Assign(const TPersistent *source) override;

    // Streams: text with a byte-order mark is decoded by it; otherwise with `encoding`, or
    // the library's default ANSI encoding when that is nullptr. Saving writes the preamble
    // and the text of `encoding`, or UTF-16 LE with its mark when that is nullptr.
    virtual void LoadFromStream(TStream *stream, TEncoding *encoding = nullptr);
    virtual void SaveToStream(TStream *stream, TEncoding *encoding = nullptr);

    // Sorting (not stable): Sort orders by case-sensitive locale comparison, SortLogical by
    // the natural order ignoring case (file2 before file10).
    void Sort();
    void SortLogical();
    void Sort(const TEntryCompare &compare, bool multithreaded);

    // Update lock hooks: empty here; descendants count locks and tell their owner.
    void BeginUpdate() override {}
    void EndUpdate() override {}

    wchar_t NameValueSeparator = L'=';
    bool IgnoreCase = true;

protected:
    virtual void Changed() {} // after every change of the content
    // Into a platform string list (TStrings): its texts and objects, inside its update
    // bracket; any other destination raises the platform's conversion error.
    void AssignTo(TPersistent *dest) const override;

private:
    void Grow();
    bool InRange(int32_t index) const { return index >= 0 && index < FCount; }

    int32_t FCapacity = 0;
    int32_t FCount = 0;
    std::unique_ptr<TORBStringListEntry[]> FEntries;
};
