#include "ORB.Graphics.Modules.h"

#include "GdiPlus.h"
#include "ORB.Graphics.SkinImage.h"
#include "ORB.Graphics.h"
#include "ORB.Graphics.Images.h"

// GDI+ starts before, and stops after, every unit that holds GDI+ objects.
void obInitializeGraphicsModules() {
    GdiPlusStartup();
    obInitializeSkinImages();
    obInitializeGraphics();
    obInitializeImages();
}

void obFinalizeGraphicsModules() {
    obFinalizeImages();
    obFinalizeGraphics();
    obFinalizeSkinImages();
    GdiPlusShutdown();
}
