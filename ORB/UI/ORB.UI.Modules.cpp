#include "ORB.UI.Modules.h"

#include "ORB.UI.Application.h"

void obInitializeUIModules() { InitializeORBUIApplication(); }

void obFinalizeUIModules() { FinalizeORBUIApplication(); }
