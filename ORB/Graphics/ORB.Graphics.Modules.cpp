#include "ORB.Graphics.Modules.h"

#include "GdiPlus.h"
#include "ORB.Graphics.Ex.Blend.h"
#include "ORB.Graphics.Ex.Gdip.h"
#include "ORB.Graphics.FontCache.h"
#include "ORB.Graphics.h"
#include "ORB.Graphics.Images.h"

// GDI+ starts before, and stops after, every unit that holds GDI+ objects.
void obInitializeGraphicsModules() {
    GdiPlusStartup();
    InitializeORBGraphicsFontCache();
    InitializeORBGraphicsExGdip();
    obInitializeGraphics();
    obInitializeImages();
    InitializeORBGraphicsExBlend();
}

void obFinalizeGraphicsModules() {
    FinalizeORBGraphicsExBlend();
    obFinalizeImages();
    obFinalizeGraphics();
    FinalizeORBGraphicsExGdip();
    FinalizeORBGraphicsFontCache();
    GdiPlusShutdown();
}
