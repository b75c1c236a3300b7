#include "ORB.Graphics.Modules.h"

void obInitializeGraphicsModules() {}

void obFinalizeGraphicsModules() {}
