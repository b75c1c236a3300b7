#include "ORB.Modules.h"

#include "ORB.FastCode.h"

void obInitializeModules() { InitializeORBFastCode(); }

void obFinalizeModules() {}
