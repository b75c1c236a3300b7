/*
 * TStrings builds adding, searching, text conversion, copying and update brackets on its abstract
 * Get, Insert, PutObject and Clear, so a descendant gets them by storing strings. TStringList
 * keeps string and object pairs in one vector and checks every index it is given. Each of its
 * changes calls Changing before and Changed after, and these fire OnChanging and OnChange only
 * while no update bracket is open; bulk operations run inside obWithUpdate, so listeners hear of
 * them once, when the bracket closes.
 */
#include "Strings.h"

#include "Exceptions.h"
#include "Format.h"
#include "UpdateBracket.h"

#include <windows.h>

// ---- TStrings ---------------------------------------------------------------------------------

int32_t TStrings::Add(const std::wstring &s) {
    // Taking Count before inserting makes Insert append, and that index is returned.
    const int32_t index = Count();
    Insert(index, s);
    return index;
}

int32_t TStrings::AddObject(const std::wstring &s, TObject *object) {
    const int32_t index = Add(s);
    PutObject(index, object);
    return index;
}

void TStrings::InsertObject(int32_t index, const std::wstring &s, TObject *object) {
    Insert(index, s);
    PutObject(index, object);
}

void TStrings::AddStrings(const TStrings *strings) {
    obWithUpdate(*this, [&] {
        for (int32_t i = 0; i < strings->Count(); ++i) AddObject(strings->Get(i), strings->GetItemObject(i));
    });
}

int32_t TStrings::IndexOf(const std::wstring &s) const {
    for (int32_t i = 0; i < Count(); ++i) {
        const std::wstring item = Get(i);
        // Compares by the user's locale, ignoring case; the search is linear and the first match
        // wins.
        if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, item.c_str(), static_cast<int>(item.size()), s.c_str(),
                           static_cast<int>(s.size())) == CSTR_EQUAL)
            return i;
    }
    return -1;
}

std::wstring TStrings::Text() const {
    std::wstring text;
    // The last string gets CR LF as well; an empty list gives an empty string.
    for (int32_t i = 0; i < Count(); ++i) text += Get(i) + L"\r\n";
    return text;
}

void TStrings::SetText(const std::wstring &text) {
    obWithUpdate(*this, [&] {
        Clear();
        size_t start = 0;
        // Text a CR LF b LF c gives a, b and c; a trailing line break adds no empty last line,
        // while a LF LF b keeps the empty line in the middle.
        while (start < text.size()) {
            size_t end = text.find_first_of(L"\r\n", start);
            if (end == std::wstring::npos) end = text.size();
            Add(text.substr(start, end - start));
            // Only a CR directly followed by LF counts as one break, so CR CR gives two empty
            // lines.
            if (end < text.size() && text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n') ++end;
            start = end + 1;
        }
    });
}

void TStrings::BeginUpdate() {
    if (FUpdateCount++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes below 0.
    if (FUpdateCount == 0) return;
    if (--FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::Assign(const TPersistent *source) {
    auto *strings = dynamic_cast<const TStrings *>(source);
    if (!strings) {
        TPersistent::Assign(source);
        return;
    }
    // Without this return, Clear would empty the source before AddStrings copies it.
    if (strings == this) return;
    obWithUpdate(*this, [&] {
        Clear();
        AddStrings(strings);
    });
}

void TStrings::Error(int32_t index) const { throw EListError(Format(kListIndexError, {index})); }

// ---- TStringList ------------------------------------------------------------------------------

void TStringList::CheckIndex(int32_t index) const {
    if (index < 0 || index >= Count()) Error(index);
}

std::wstring TStringList::Get(int32_t index) const {
    CheckIndex(index);
    return FItems[static_cast<size_t>(index)].first;
}

TObject *TStringList::GetItemObject(int32_t index) const {
    CheckIndex(index);
    return FItems[static_cast<size_t>(index)].second;
}

void TStringList::Put(int32_t index, const std::wstring &s) {
    CheckIndex(index);
    Changing();
    FItems[static_cast<size_t>(index)].first = s;
    Changed();
}

void TStringList::PutObject(int32_t index, TObject *object) {
    CheckIndex(index);
    Changing();
    FItems[static_cast<size_t>(index)].second = object;
    Changed();
}

void TStringList::Insert(int32_t index, const std::wstring &s) {
    // Index Count is allowed here and appends.
    if (index < 0 || index > Count()) Error(index);
    Changing();
    FItems.insert(FItems.begin() + index, {s, nullptr});
    Changed();
}

void TStringList::Delete(int32_t index) {
    CheckIndex(index);
    Changing();
    FItems.erase(FItems.begin() + index);
    Changed();
}

void TStringList::Clear() {
    // Clearing an empty list fires no events.
    if (FItems.empty()) return;
    Changing();
    FItems.clear();
    Changed();
}

void TStringList::SetCapacity(int32_t value) {
    // Only reserves space: zero or negative values are ignored, and the vector never shrinks.
    if (value > 0) FItems.reserve(static_cast<size_t>(value));
}

void TStringList::Changing() {
    if (UpdateCount() == 0 && FOnChanging) FOnChanging(this);
}

void TStringList::Changed() {
    if (UpdateCount() == 0 && FOnChange) FOnChange(this);
}

// EndUpdate calls this after the count is back at 0, so Changed fires OnChange once for the whole
// bracket, even when nothing changed inside it.
void TStringList::SetUpdateState(bool updating) {
    if (updating)
        Changing();
    else
        Changed();
}
