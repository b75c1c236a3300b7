// ORB.Modules.h — start-up and shut-down of the library's process-wide state, in module
// order. The program calls these once from its main block; the tests from their
// environment. Nothing here runs in static constructors.
#pragma once

void obInitializeModules();
void obFinalizeModules(); // in reverse order
