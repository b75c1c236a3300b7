#include "ORB.Graphics.Modules.h"

#include "GdiPlus.h"
#include "ORB.Graphics.Ex.Blend.h"
#include "ORB.Graphics.Ex.Gdip.h"
#include "ORB.Graphics.FontCache.h"
#include "ORB.Graphics.Images.h"
#include "ORB.Graphics.SkinImage.h"
#include "ORB.Graphics.h"

// GDI+ starts before, and stops after, every unit that holds GDI+ objects. The units follow
// the program's module order: font cache, render, image formats, skin images, blend modes,
// drawing helpers.
void obInitializeGraphicsModules() {
    GdiPlusStartup();
    InitializeORBGraphicsFontCache();
    InitializeORBGraphicsExGdip();
    obInitializeImages();
    obInitializeSkinImages();
    obInitializeGraphics();
    InitializeORBGraphicsExBlend();
}

void obFinalizeGraphicsModules() {
    FinalizeORBGraphicsExBlend();
    obFinalizeGraphics();
    obFinalizeSkinImages();
    obFinalizeImages();
    FinalizeORBGraphicsExGdip();
    FinalizeORBGraphicsFontCache();
    GdiPlusShutdown();
}
