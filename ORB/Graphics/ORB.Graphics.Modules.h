// ORB.Graphics.Modules.h — start-up and shut-down of the graphics units' process-wide state
// (GDI+, colour tables, caches), in module order. Called after the base library has started
// and before it stops.
#pragma once

void obInitializeGraphicsModules();
void obFinalizeGraphicsModules(); // in reverse order
