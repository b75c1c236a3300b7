/*
 * Keeps the gate's journal in the registry: each record is a string value named by its zero-padded
 * number, its fields joined by tabs with the few characters that would break that escaped as "%"
 * codes. Begin makes the run's key and refuses while one stands; Append numbers records upward,
 * Pending reads them back in number order, and Done and Remove delete a record or the whole key.
 * Waiting journals are keys beside the run's, named by the run's GUID and a volume serial, each
 * with the Dest value and, if asked, the commit mark. Every path is taken from Place(), so
 * SetPlace moves all of them.
 */
#include "Setup.Gate.Journal.h"

#include "Setup.Gate.Errors.h"
#include "Setup.Gate.h"

#include "ORB.Utils.Common.h"
#include "ORB.Utils.Registry.h"

#include "Format.h"

#include <algorithm>
#include <cwctype>

namespace {
struct TPlace {
    HKEY Root = HKEY_LOCAL_MACHINE;
    std::wstring Path = L"Software\\QIRO Setup Journal";
};

// Made on first use: a test may move it while its program starts.
TPlace &Place() {
    static TPlace place;
    return place;
}

const wchar_t kDestValue[] = L"Dest";
const wchar_t kCommittedValue[] = L"Committed";
const wchar_t kOlderHeldValue[] = L"Held";
// The run's own name, which names its waiting journals.
const wchar_t kRunValue[] = L"Run";
// Beside the run's key: "<place> (waiting)\<run> <volume serial>".
const wchar_t kWaitingSuffix[] = L" (waiting)";

// Built from the current place on each call, so a moved place moves the waiting journals too:
// "Software\QIRO Setup Journal (waiting)" by default.
std::wstring WaitingPlace() { return Place().Path + kWaitingSuffix; }
// Said by the gate of the run, in the run's language.
const TSetupGateText kCannotWrite{L"G12", L"Setup cannot keep the record of its changes (HKEY_LOCAL_MACHINE\\%s): %s."};
const TSetupGateText kAnotherRecord{L"G13", L"another run's record is still there"};
constexpr size_t kNumberDigits = 8;

// Pads to eight digits, so 42 becomes "00000042"; a number of nine digits or more is written as it
// is.
std::wstring NumberName(size_t number) {
    std::wstring name = std::to_wstring(number);
    return std::wstring(kNumberDigits > name.size() ? kNumberDigits - name.size() : 0, L'0') + name;
}

// A record's name: digits only, and few enough that its number fits (a value under any other
// name is none of the journal's).
bool IsNumberName(const std::wstring &name) {
    // At most nine digits keeps std::stoul in Pending in range: 999999999 fits an unsigned 32-bit
    // long.
    return !name.empty() && name.size() <= 9 &&
           std::all_of(name.begin(), name.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

[[noreturn]] void RaiseCannotWrite(LONG code) {
    throw EInstallerInstallError(
        SetupGate()->Say(kCannotWrite, Place().Path, SysErrorMessage(static_cast<DWORD>(code))));
}

void WriteText(HKEY key, const std::wstring &name, const std::wstring &text) {
    // The byte count includes the terminating null, so "1" is written as 4 bytes.
    const LONG result = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    if (result != ERROR_SUCCESS) RaiseCannotWrite(result);
}

// Encode writes "%", then "2" for "%" itself or "0" for the others, then the table's digit: tab
// becomes "%09", "%" becomes "%25", newline "%0A" and carriage return "%0D". A raw tab thus only
// ever separates fields.
const wchar_t kEscapes[][2] = {{L'%', L'5'}, {L'\t', L'9'}, {L'\n', L'A'}, {L'\r', L'D'}};
} // namespace

// Hands back the old place so a test can put it back afterwards.
std::pair<HKEY, std::wstring> TSetupJournal::SetPlace(HKEY root, const std::wstring &path) {
    std::pair<HKEY, std::wstring> previous{Place().Root, Place().Path};
    Place() = {root, path};
    return previous;
}

std::wstring TSetupJournal::PlaceName() {
    // Only HKEY_LOCAL_MACHINE gets a prefix; for any other root the bare path is given.
    return (Place().Root == HKEY_LOCAL_MACHINE ? L"HKEY_LOCAL_MACHINE\\" : L"") + Place().Path;
}

// For example {"a\tb", "5%"} is encoded as "a%09b\t5%25".
std::wstring TSetupJournal::Encode(const TRecord &record) {
    std::wstring text;
    for (size_t i = 0; i < record.size(); ++i) {
        if (i > 0) text += L'\t';
        for (wchar_t c : record[i]) {
            const auto *escape =
                std::find_if(std::begin(kEscapes), std::end(kEscapes), [c](const wchar_t *e) { return e[0] == c; });
            if (escape == std::end(kEscapes))
                text += c;
            else
                text += {L'%', c == L'%' ? L'2' : L'0', (*escape)[1]};
        }
    }
    return text;
}

TSetupJournal::TRecord TSetupJournal::Decode(const std::wstring &text) {
    // Starts with one empty field, so empty text decodes to a single empty field, and each tab
    // opens the next one.
    TRecord record(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\t') {
            record.emplace_back();
            continue;
        }
        // A "%" without two characters after it, or followed by a code the table does not hold, is
        // kept as it stands.
        if (c == L'%' && i + 2 < text.size()) {
            const std::wstring code = text.substr(i + 1, 2);
            const auto *escape = std::find_if(std::begin(kEscapes), std::end(kEscapes), [&code](const wchar_t *e) {
                return code == std::wstring{e[0] == L'%' ? L'2' : L'0', e[1]};
            });
            if (escape != std::end(kEscapes)) {
                record.back() += (*escape)[0];
                i += 2;
                continue;
            }
        }
        record.back() += c;
    }
    return record;
}

TSetupJournal::TSetupJournal(HKEY key, std::wstring path) : FKey(key), FPath(std::move(path)) {
    FDest = obRegReadStr(FKey.Get(), kDestValue);
    // Continues after the highest record still present, so Append on a reopened journal never
    // writes over a pending record.
    for (const auto &[number, record] : Pending()) FNext = std::max(FNext, number + 1);
}

TOwned<TSetupJournal> TSetupJournal::Begin(const std::wstring &dest) {
    // The run changes nothing before its journal stands: a journal it cannot begin says so.
    auto refuse = [](const std::wstring &reason) {
        return EInstallerInstallError(reason + L" " + SetupGate()->Say(kSetupNothingChanged));
    };
    // A journal on record belongs to a run not yet undone: it is never started over.
    if (Exists()) throw refuse(SetupGate()->Say(kCannotWrite, Place().Path, SetupGate()->Say(kAnotherRecord)));
    // Any failure in making the key or writing Run and Dest is rethrown with the nothing-changed
    // text added, since no change has been made yet.
    try {
        HKEY key = nullptr;
        DWORD disposition = 0;
        const LONG result = RegCreateKeyExW(Place().Root, Place().Path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            KEY_READ | KEY_WRITE, nullptr, &key, &disposition);
        if (result != ERROR_SUCCESS) RaiseCannotWrite(result);
        // The journal takes the key handle before the first write, so a throw from WriteText still
        // leaves the handle owned.
        TOwned<TSetupJournal> journal = New<TSetupJournal>(key, Place().Path);
        WriteText(key, kRunValue, obCreateGUIDString());
        WriteText(key, kDestValue, dest);
        journal->FDest = dest;
        return journal;
    } catch (const EInstallerInstallError &e) { throw refuse(e.Message()); }
}

TOwned<TSetupJournal> TSetupJournal::Open() {
    HKEY key = obRegOpen(Place().Root, Place().Path, KEY_READ | KEY_WRITE);
    // Null when no journal key is there.
    return key ? New<TSetupJournal>(key, Place().Path) : nullptr;
}

TOwned<TSetupJournal> TSetupJournal::WaitingFor(const std::wstring &volumeSerial, bool committed) {
    std::wstring run = obRegReadStr(FKey.Get(), kRunValue);
    if (run.empty()) { // an older build's journal names no run: it gets a name now
        run = obCreateGUIDString();
        WriteText(FKey.Get(), kRunValue, run);
    }
    // For example "...Journal (waiting)\{GUID} 1A2B3C4D"; RegCreateKeyExW opens this key if it
    // already exists, and Dest is then written again.
    const std::wstring path = WaitingPlace() + L"\\" + run + L" " + volumeSerial;
    HKEY key = nullptr;
    const LONG result = RegCreateKeyExW(Place().Root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) RaiseCannotWrite(result);
    TOwned<TSetupJournal> waiting = New<TSetupJournal>(key, path);
    WriteText(key, kRunValue, run);
    waiting->SetDest(FDest);
    if (committed) waiting->SetCommitted();
    return waiting;
}

std::vector<TOwned<TSetupJournal>> TSetupJournal::OpenWaiting() {
    std::vector<TOwned<TSetupJournal>> journals;
    const TRegistryKey parent(obRegOpen(Place().Root, WaitingPlace(), KEY_READ));
    if (!parent) return journals;
    std::vector<std::pair<FILETIME, std::wstring>> names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = 256;
        FILETIME written{};
        const LONG result = RegEnumKeyExW(parent.Get(), index, name, &nameLength, nullptr, nullptr, nullptr, &written);
        // A name longer than the 255-character buffer is passed over, and the index still moves on
        // to the next key.
        if (result == ERROR_MORE_DATA) continue;
        if (result != ERROR_SUCCESS) break;
        names.emplace_back(written, std::wstring(name, nameLength));
    }
    // Ordered by each key's last write time, oldest first.
    std::sort(names.begin(), names.end(),
              [](const auto &a, const auto &b) { return CompareFileTime(&a.first, &b.first) < 0; });
    for (const auto &[written, name] : names) {
        const std::wstring path = WaitingPlace() + L"\\" + name;
        if (HKEY key = obRegOpen(Place().Root, path, KEY_READ | KEY_WRITE))
            journals.push_back(New<TSetupJournal>(key, path));
    }
    return journals;
}

// Decided by comparing the key's path with the current place, not by anything stored in the key.
bool TSetupJournal::Waiting() const { return FPath != Place().Path; }

void TSetupJournal::SetDest(const std::wstring &dest) {
    WriteText(FKey.Get(), kDestValue, dest);
    FDest = dest;
}

bool TSetupJournal::Exists() {
    TRegistryKey key(obRegOpen(Place().Root, Place().Path, KEY_READ));
    return static_cast<bool>(key);
}

void TSetupJournal::SetCommitted() { WriteText(FKey.Get(), kCommittedValue, L"1"); }

std::wstring TSetupJournal::OlderHeldFolder() const { return obRegReadStr(FKey.Get(), kOlderHeldValue); }

// Only the exact text "1" counts as committed.
bool TSetupJournal::Committed() const { return obRegReadStr(FKey.Get(), kCommittedValue) == L"1"; }

size_t TSetupJournal::Append(const TRecord &record) {
    // FNext moves on before the write, so a write that throws leaves that number unused rather
    // than used twice.
    const size_t number = FNext++;
    WriteText(FKey.Get(), NumberName(number), Encode(record));
    return number;
}

void TSetupJournal::Rewrite(size_t number, const TRecord &record) {
    WriteText(FKey.Get(), NumberName(number), Encode(record));
}

std::vector<std::pair<size_t, TSetupJournal::TRecord>> TSetupJournal::Pending() const {
    std::vector<std::pair<size_t, TRecord>> records;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = 256, type = 0, size = 0;
        // Only the name and type are asked for here; a record's text is read again by its name
        // below.
        const LONG result = RegEnumValueW(FKey.Get(), index, name, &nameLength, nullptr, &type, nullptr, &size);
        if (result == ERROR_MORE_DATA) continue; // a name no record has
        if (result != ERROR_SUCCESS) break;
        const std::wstring valueName(name, nameLength);
        // Dest, Run, Committed and Held are skipped here, as is any value that is not a string or
        // whose name is not digits.
        if (type != REG_SZ || !IsNumberName(valueName)) continue;
        records.emplace_back(std::stoul(valueName), Decode(obRegReadStr(FKey.Get(), valueName)));
    }
    std::sort(records.begin(), records.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return records;
}

bool TSetupJournal::Done(size_t number) {
    const LONG result = RegDeleteValueW(FKey.Get(), NumberName(number).c_str());
    // A value that is already gone counts as done, so the same number may be passed again.
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

bool TSetupJournal::Remove() {
    // The open handle is closed first; success needs the delete to report true and the key to no
    // longer open.
    FKey.Reset();
    const bool removed =
        obRegDeleteKeyRecursive(Place().Root, FPath) && !TRegistryKey(obRegOpen(Place().Root, FPath, KEY_READ));
    // The waiting journals' key goes with the last of them (it keeps any other).
    if (FPath != Place().Path) RegDeleteKeyW(Place().Root, WaitingPlace().c_str());
    return removed;
}
