// Each run of the setup tests keeps its runs' journals in a key of its own: a journal one
// test leaves on purpose (a run killed half-way) is never replayed by another program.
#include "Setup.Gate.Journal.h"

#include <string>
#include <windows.h>

namespace {
const auto gPreviousJournalPlace = TSetupJournal::SetPlace(
    HKEY_LOCAL_MACHINE, L"Software\\QIRO.Tests\\Journal." + std::to_wstring(GetCurrentProcessId()));
} // namespace
