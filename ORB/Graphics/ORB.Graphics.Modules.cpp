#include "ORB.Graphics.Modules.h"

#include "ORB.Graphics.Ex.h"

void obInitializeGraphicsModules() { InitializeORBGraphicsEx(); }

void obFinalizeGraphicsModules() { FinalizeORBGraphicsEx(); }
