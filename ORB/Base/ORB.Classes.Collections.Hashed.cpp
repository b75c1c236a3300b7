/*
 * Implements the fixed list-error raisers, the string comparer and the listener list. The listener
 * list passes each notification from its inner interface list to OnChange, and guards Add, Remove
 * and Clear with its critical section. Remove cooperates with Enum through FCurrent.
 */
#include "ORB.Classes.Collections.Hashed.h"

#include "ORB.Utils.Strings.h"

namespace {
const wchar_t *const SDuplicatesNotAllowed = L"Duplicates not allowed";
const wchar_t *const SItemNotFound = L"Item not found";
} // namespace

void obRaiseDuplicatesNotAllowed() { throw EListError(SDuplicatesNotAllowed); }
void obRaiseItemNotFound() { throw EListError(SItemNotFound); }

// ---------------------------------------------------------------------------------------
// TORBStringComparer

int TORBStringComparer::Compare(const std::wstring &left, const std::wstring &right) const {
    return obCompareStrings(left, right, FIgnoreCase);
}

bool TORBStringComparer::Equals(const std::wstring &left, const std::wstring &right) const {
    return FIgnoreCase ? obSameText(left, right) : left == right;
}

int32_t TORBStringComparer::GetHashCode(const std::wstring &value) const {
    if (value.empty()) return 0;
    if (!FIgnoreCase) return obHashBytes(value.data(), value.size() * sizeof(wchar_t));
    // Ignoring case, the upper-cased copy is hashed, so strings that differ only in case hash
    // alike.
    const std::wstring upper = obUpperCase(value);
    return obHashBytes(upper.data(), upper.size() * sizeof(wchar_t));
}

// ---------------------------------------------------------------------------------------
// TORBListenerList

TORBListenerList::TORBListenerList(int32_t capacity) : FList(New<TORBInterfaceList>()) {
    AttachNotification();
    if (capacity > 0) FList->SetCapacity(capacity);
    FLock = New<TORBCriticalSection>();
}

TORBListenerList::~TORBListenerList() {
    // Detaching first stops removals made while the inner list is destroyed from reaching
    // OnChange.
    FList->SetOnNotify(nullptr);
    FLock.reset();
    FList.reset();
}

void TORBListenerList::AttachNotification() {
    FList->SetOnNotify([this](TObject *, IInterface *const &, TCollectionNotification) {
        if (FOnChange) FOnChange(this);
    });
}

void TORBListenerList::Add(IInterface *listener) {
    auto guard = FLock->Lock();
    FList->Add(listener);
}

void TORBListenerList::Remove(IInterface *listener) {
    auto guard = FLock->Lock();
    // Clearing FCurrent tells a running Enum that its listener left, so the walk rereads the same
    // index and does not skip the listener that moves up.
    if (listener == FCurrent) FCurrent = nullptr;
    FList->Remove(listener);
}

void TORBListenerList::Clear() {
    auto guard = FLock->Lock();
    if (FList->Count() == 0) return;
    // Clear detaches the handler so that OnChange fires once, below, and not for each removed
    // listener.
    FList->SetOnNotify(nullptr);
    FList->Clear();
    AttachNotification();
    if (FOnChange) FOnChange(this);
}

int32_t TORBListenerList::Count() const { return FList->Count(); }
