/*
 * Keeps one list of the product's HKEY_LOCAL_MACHINE registration keys and gives it to the gate
 * twice: first as registry roots, then as keys held in the run's journal under the product's
 * registry view.
 */
#include "Setup.Product.QIRO.Registrations.h"

#include "Setup.Core.AppRepo.h"
#include "Setup.Gate.h"

#include <windows.h>

// Built on the first call and returned by reference, so both functions below walk the same keys in
// the same order.
const std::vector<std::wstring> &QIRORegistrationKeys() {
    static const std::vector<std::wstring> keys = {
        L"Software\\Classes\\QIRO.AudioFile",                                // the player's file type
        L"Software\\Classes\\Applications\\QIRO.exe",                        // the player in "Open with"
        L"Software\\QIRO",                                                   // its Default Programs entry
        L"Software\\Classes\\CLSID\\{5A7C3E10-8B2D-4F61-9C4A-2E6B1D0F3A85}", // the shell menu's class
        L"Software\\Classes\\*\\shellex\\ContextMenuHandlers\\QIRO",         // and its handler
    };
    return keys;
}

void QIROAddRegistrationRoots(TSetupGate &gate) {
    for (const std::wstring &key : QIRORegistrationKeys()) gate.AddRegistryRoot(HKEY_LOCAL_MACHINE, key);
}

void QIROHoldRegistrations() {
    TSetupGate *gate = SetupGate();
    // Every key is held in TSetupAppRepo::kProductView; the roots added above pass no view.
    for (const std::wstring &key : QIRORegistrationKeys())
        gate->HoldKey(HKEY_LOCAL_MACHINE, TSetupAppRepo::kProductView, key);
}
