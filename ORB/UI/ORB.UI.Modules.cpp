#include "ORB.UI.Modules.h"

#include "ORB.UI.Animation.h"
#include "ORB.UI.Application.h"

// The animation manager is made on first use; shut-down frees it first.
void obInitializeUIModules() { InitializeORBUIApplication(); }

void obFinalizeUIModules() {
    FinalizeORBUIAnimation();
    FinalizeORBUIApplication();
}
