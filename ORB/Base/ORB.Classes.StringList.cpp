/*
 * Keeps an ordered array of entries, each a text with an optional object and interface pointer,
 * and grows it in steps. Each changing operation runs inside obWithUpdate and calls Changed, so
 * nested edits such as Clear inside SetText or Add inside AddStrings fold into the outer update.
 * Bad indexes are ignored or answered with an empty string, nullptr or false rather than raising.
 * Text is joined with CRLF and split by SetText, name=value pairs are found by NameValueSeparator,
 * and Assign and AssignTo copy entries to and from the platform's TStrings.
 */
#include "ORB.Classes.StringList.h"

#include "Encoding.h"
#include "ORB.Threading.Sorting.h"
#include "ORB.Utils.Stream.h"
#include "ORB.Utils.Strings.Encodings.h"
#include "ORB.Utils.Strings.h"
#include "Streams.h"
#include "Strings.h"

#include <algorithm>

namespace {
// GetText ends every line with this, the last line included.
const wchar_t kLineBreak[] = L"\r\n";
constexpr wchar_t kLineSeparator = L'\u2028';
// Natural-order sorting goes to the pool only for lists this large.
constexpr int32_t kLogicalSortThreadsFrom = 1000;
} // namespace

TORBStringList::TORBStringList() = default;

TORBStringList::~TORBStringList() {
    // Only this class's own clearing runs here; descendants clear in their destructors.
    TORBStringList::Clear();
}

void TORBStringList::Grow() {
    // Zero becomes 4, 8 becomes 12 (+4), 12 becomes 28 (+16), and 100 becomes 125 (+25).
    int32_t delta = FCapacity > 64 ? FCapacity / 4 : FCapacity > 8 ? 16 : 4;
    SetCapacity(FCapacity + delta);
}

void TORBStringList::SetCapacity(int32_t value) {
    // Capacity never drops below the count, so SetCapacity(0) frees the array only once the
    // entries are deleted, as Clear does.
    value = std::max(value, FCount);
    if (value == FCapacity) return;
    std::unique_ptr<TORBStringListEntry[]> entries;
    if (value > 0) {
        entries.reset(new TORBStringListEntry[value]);
        std::move(FEntries.get(), FEntries.get() + FCount, entries.get());
    }
    FEntries = std::move(entries);
    FCapacity = value;
}

void TORBStringList::EnsureCapacity(int32_t additionalCount) {
    // Only grows; a larger current capacity is kept.
    SetCapacity(std::max(FCapacity, FCount + additionalCount));
}

void TORBStringList::Insert(int32_t index, const std::wstring &s, TObject *object, IInterface *intf) {
    // An index outside 0..Count leaves the list unchanged and fires no Changed.
    if (index < 0 || index > FCount) return;
    obWithUpdate(*this, [&] {
        if (FCount == FCapacity) Grow();
        // Shifts the tail up one slot into the free slot that Grow guarantees.
        std::move_backward(FEntries.get() + index, FEntries.get() + FCount, FEntries.get() + FCount + 1);
        FEntries[index] = TORBStringListEntry{intf, object, s};
        ++FCount;
        Changed();
    });
}

int32_t TORBStringList::Add(const std::wstring &s, TObject *object, IInterface *intf) {
    int32_t index = FCount;
    Insert(index, s, object, intf);
    return index;
}

void TORBStringList::AddStrings(const TORBStringList &source) {
    obWithUpdate(*this, [&] {
        // Reserves room for all source entries at once, so the Adds below do not grow step by
        // step.
        EnsureCapacity(source.FCount);
        for (int32_t i = 0; i < source.FCount; ++i) {
            const TORBStringListEntry &entry = source.FEntries[i];
            Add(entry.Text, entry.Object, entry.Interface);
        }
    });
}

std::wstring TORBStringList::GetString(int32_t index) const { return InRange(index) ? FEntries[index].Text : L""; }

TObject *TORBStringList::GetObject(int32_t index) const { return InRange(index) ? FEntries[index].Object : nullptr; }

IInterface *TORBStringList::GetInterface(int32_t index) const {
    return InRange(index) ? FEntries[index].Interface : nullptr;
}

std::wstring TORBStringList::GetName(int32_t index) const {
    std::wstring text = GetString(index);
    // Splits at the first separator, so "a=b=c" has name "a" and value "b=c"; without a separator
    // the name is empty and the value is the whole text.
    size_t separator = text.find(NameValueSeparator);
    return separator == std::wstring::npos ? L"" : text.substr(0, separator);
}

std::wstring TORBStringList::GetValueFromIndex(int32_t index) const {
    std::wstring text = GetString(index);
    size_t separator = text.find(NameValueSeparator);
    return separator == std::wstring::npos ? text : text.substr(separator + 1);
}

std::wstring TORBStringList::GetValue(const std::wstring &name) const {
    int32_t index = IndexOfName(name);
    return index < 0 ? L"" : GetValueFromIndex(index);
}

std::wstring TORBStringList::GetText() const { return GetDelimitedText(kLineBreak, true); }

std::wstring TORBStringList::GetDelimitedText(const std::wstring &delimiter, bool trailingDelimiter) const {
    if (FCount == 0) return L"";
    // With three entries, a two-character delimiter and trailingDelimiter, this counts 6
    // characters before the texts are added.
    size_t length = delimiter.size() * (trailingDelimiter ? FCount : FCount - 1);
    for (int32_t i = 0; i < FCount; ++i) length += FEntries[i].Text.size();
    std::wstring result;
    result.reserve(length);
    for (int32_t i = 0; i < FCount; ++i) {
        result += FEntries[i].Text;
        if (trailingDelimiter || i + 1 < FCount) result += delimiter;
    }
    return result;
}

int32_t TORBStringList::IndexOf(const std::wstring &s) const {
    for (int32_t i = 0; i < FCount; ++i)
        if (obCompareStrings(s, FEntries[i].Text, IgnoreCase) == 0) return i;
    return -1;
}

int32_t TORBStringList::IndexOfName(const std::wstring &name) const {
    // Searches from the end, so the last entry starting with name plus separator wins; IgnoreCase
    // applies to the name.
    std::wstring prefix = name + NameValueSeparator;
    for (int32_t i = FCount - 1; i >= 0; --i) {
        if (obStartsWith(FEntries[i].Text, prefix, IgnoreCase)) return i;
    }
    return -1;
}

void TORBStringList::SetString(int32_t index, const std::wstring &s) {
    if (!InRange(index)) return;
    FEntries[index].Text = s;
    Changed();
}

void TORBStringList::SetValue(const std::wstring &name, const std::wstring &value) {
    // An existing entry keeps its object and interface and only gets the new text.
    std::wstring text = name + NameValueSeparator + value;
    int32_t index = IndexOfName(name);
    if (index >= 0)
        SetString(index, text);
    else
        Add(text);
}

bool TORBStringList::DeleteRange(int32_t index, int32_t count) {
    // A zero count is rejected, so DeleteRange(0, 0) on an empty list returns false without an
    // update.
    if (index < 0 || index >= FCount || count < 1 || count > FCount - index) return false;
    obWithUpdate(*this, [&] {
        std::move(FEntries.get() + index + count, FEntries.get() + FCount, FEntries.get() + index);
        // Resets the vacated tail slots to empty entries, so they hold no text or pointers.
        std::fill(FEntries.get() + FCount - count, FEntries.get() + FCount, TORBStringListEntry{});
        FCount -= count;
        Changed();
    });
    return true;
}

void TORBStringList::Clear() {
    obWithUpdate(*this, [&] {
        DeleteRange(0, FCount);
        SetCapacity(0);
    });
}

int32_t TORBStringList::RemoveDuplicates() {
    int32_t removed = 0;
    obWithUpdate(*this, [&] {
        // Walks backward so each deletion shifts only entries already checked; an equal text at a
        // lower index means a duplicate, so the first occurrence stays.
        for (int32_t i = FCount - 1; i >= 0; --i) {
            if (IndexOf(FEntries[i].Text) < i) {
                Delete(i);
                ++removed;
            }
        }
    });
    return removed;
}

// Lines end at LF, CR or U+2028; one break is at most one U+2028, then one CR, then one
// LF. A text ending with a break gives no empty last line.
void TORBStringList::SetText(const std::wstring &s) {
    obWithUpdate(*this, [&] {
        Clear();
        size_t start = 0, pos = 0;
        const size_t length = s.size();
        // "a\r\nb" gives "a" and "b", while "a\n\rb" gives "a", "", "b" because LF followed by CR
        // is two breaks.
        while (pos < length) {
            wchar_t c = s[pos];
            if (c != L'\n' && c != L'\r' && c != kLineSeparator) {
                ++pos;
                continue;
            }
            Add(s.substr(start, pos - start));
            if (pos < length && s[pos] == kLineSeparator) ++pos;
            if (pos < length && s[pos] == L'\r') ++pos;
            if (pos < length && s[pos] == L'\n') ++pos;
            start = pos;
        }
        // Adds the last line when the text does not end with a break.
        if (start < length) Add(s.substr(start));
    });
}

void TORBStringList::Assign(const TPersistent *source) {
    // The platform string list is checked first; its entries carry no interface, so each is added
    // with nullptr.
    if (auto *strings = dynamic_cast<const TStrings *>(source)) {
        obWithUpdate(*this, [&] {
            Clear();
            EnsureCapacity(strings->Count());
            for (int32_t i = 0; i < strings->Count(); ++i) Add(strings->Strings(i), strings->Objects(i), nullptr);
        });
        return;
    }
    auto *list = dynamic_cast<const TORBStringList *>(source);
    // Self-assignment and sources of any other type leave the list unchanged.
    if (!list || list == this) return;
    obWithUpdate(*this, [&] {
        Clear();
        AddStrings(*list);
    });
}

void TORBStringList::AssignTo(TPersistent *dest) const {
    auto *strings = dynamic_cast<TStrings *>(dest);
    if (!strings) {
        // Destinations that are not a platform string list go to the inherited AssignTo.
        TORBUnknownPersistent::AssignTo(dest);
        return;
    }
    obWithUpdate(*strings, [&] {
        strings->Clear();
        strings->SetCapacity(FCount);
        // Only text and object are copied; interfaces are dropped.
        for (int32_t i = 0; i < FCount; ++i) strings->AddObject(FEntries[i].Text, FEntries[i].Object);
    });
}

void TORBStringList::LoadFromStream(TStream *stream, TEncoding *encoding) {
    std::wstring text;
    obStreamReadText(stream, encoding, text);
    SetText(text);
}

void TORBStringList::SaveToStream(TStream *stream, TEncoding *encoding) {
    // Without an encoding both write UTF-16 LE, with its byte-order mark.
    obStreamWritePreamble(stream, encoding);
    obStreamWriteText(stream, GetText(), encoding);
}

void TORBStringList::Sort() {
    // Case-sensitive order, always asking for the multithreaded sorter.
    Sort([](const TORBStringListEntry &a,
            const TORBStringListEntry &b) { return obCompareStrings(a.Text, b.Text, false); },
         true);
}

void TORBStringList::SortLogical() {
    Sort([](const TORBStringListEntry &a,
            const TORBStringListEntry &b) { return obLogicalCompare(a.Text, b.Text, true); },
         FCount > kLogicalSortThreadsFrom);
}

void TORBStringList::Sort(const TEntryCompare &compare, bool multithreaded) {
    // An empty list fires no Changed.
    if (FCount == 0) return;
    obWithUpdate(*this, [&] { // a compare that raises still ends the update
        TORBMultithreadedSorter<TORBStringListEntry>::Sort(FEntries.get(), FCount, multithreaded, compare);
        Changed();
    });
}
