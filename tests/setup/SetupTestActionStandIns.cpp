// Stand-ins for the product's action and update-task classes whose own files are not in the
// tree yet, so that the test executable links while they are written. Each group is
// compiled only while its header is missing and disappears by itself once it exists; the
// file can then be deleted. A stand-in action refuses to run; a stand-in task does nothing.
#include "Setup.Product.QIRO.Actions.h"

#include "Exceptions.h"

#include <string>

namespace {
class TStandInAction : public TSetupAction {
protected:
    void DoExecute() override { throw Exception(L"Not part of this build: " + ClassName()); }
};
class TStandInTask : public TSetupUpdateTask {
public:
    void Execute(TORBStringList *) override {}
};
} // namespace

#if !__has_include("Setup.Product.QIRO.Actions.Install.h")
class TSetupActionConfig : public TStandInAction {};
class TSetupActionIntegrate : public TStandInAction {};
class TSetupActionShortcuts : public TStandInAction {};
class TSetupActionUpdateShellCache : public TStandInAction {};

TOwned<TSetupAction> NewSetupActionConfig() { return New<TSetupActionConfig>(); }
TOwned<TSetupAction> NewSetupActionIntegrate() { return New<TSetupActionIntegrate>(); }
TOwned<TSetupAction> NewSetupActionShortcuts() { return New<TSetupActionShortcuts>(); }
TOwned<TSetupAction> NewSetupActionUpdateShellCache() { return New<TSetupActionUpdateShellCache>(); }
#endif

#if !__has_include("Setup.Product.QIRO.Actions.Uninstall.h")
class TSetupActionUninstallIntegration : public TStandInAction {};
class TSetupActionUninstallFiles : public TStandInAction {};
class TSetupUpdateTaskRemoveShellMenu : public TStandInTask {};
class TSetupUpdateTaskRemoveUninstallInfo : public TStandInTask {};
class TSetupUpdateTaskRemoveShortcuts : public TStandInTask {};

TOwned<TSetupAction> NewSetupActionUninstallIntegration() { return New<TSetupActionUninstallIntegration>(); }
TOwned<TSetupAction> NewSetupActionUninstallFiles() { return New<TSetupActionUninstallFiles>(); }
TOwned<TSetupUpdateTask> NewSetupUpdateTaskRemoveShellMenu() { return New<TSetupUpdateTaskRemoveShellMenu>(); }
TOwned<TSetupUpdateTask> NewSetupUpdateTaskRemoveUninstallInfo() { return New<TSetupUpdateTaskRemoveUninstallInfo>(); }
TOwned<TSetupUpdateTask> NewSetupUpdateTaskRemoveShortcuts() { return New<TSetupUpdateTaskRemoveShortcuts>(); }
#endif
