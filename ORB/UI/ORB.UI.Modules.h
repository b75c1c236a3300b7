// ORB.UI.Modules.h — start-up and shut-down of the user-interface units' process-wide state,
// in module order. Called after the graphics modules have started and before they stop.
#pragma once

void obInitializeUIModules();
void obFinalizeUIModules(); // in reverse order
