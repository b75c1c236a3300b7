// Setup.Product.QIRO.Registrations.h — the registry keys in which the product's own
// registering programs ("Zentrix.exe" and the shell-menu libraries) keep the file
// associations, the Windows integration and the context menu of an installation: keys of
// HKEY_LOCAL_MACHINE in the product's view, each wholly the product's own. Setup never writes
// them itself; another program does, so a run holds them in its journal as they are before it
// starts one, and a failed, stopped or killed run puts them back exactly: what the run
// registered is gone again, and what it unregistered of a previous installation is back.
#pragma once

#include <string>
#include <vector>

class TSetupGate;

// The keys, below HKEY_LOCAL_MACHINE.
const std::vector<std::wstring> &QIRORegistrationKeys();
// Makes each a registry root of the gate: a run may hold it, and its replay may put it back.
void QIROAddRegistrationRoots(TSetupGate &gate);
// Holds each key with everything below it in the run's journal (outside a run, nothing is
// recorded); called before a registering program is started.
void QIROHoldRegistrations();
