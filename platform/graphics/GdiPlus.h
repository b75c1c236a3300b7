// GdiPlus.h — start-up and shut-down of GDI+ for the whole process. Every module that holds
// GDI+ objects starts after GdiPlusStartup and has freed them before GdiPlusShutdown.
#pragma once

// Starts GDI+ (once; later calls only count). Raises EInvalidGraphicOperation when it fails.
void GdiPlusStartup();
// Shuts GDI+ down when the last start-up is matched.
void GdiPlusShutdown();
// True between the first start-up and the matching shut-down.
bool GdiPlusStarted();
