#include "ORB.Graphics.Modules.h"

#include "GdiPlus.h"
#include "ORB.Graphics.h"

// GDI+ starts before, and stops after, every unit that holds GDI+ objects.
void obInitializeGraphicsModules() {
    GdiPlusStartup();
    obInitializeGraphics();
}

void obFinalizeGraphicsModules() {
    obFinalizeGraphics();
    GdiPlusShutdown();
}
