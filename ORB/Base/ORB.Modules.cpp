/*
 * Starts and stops the library's process-wide modules in a fixed order: the control layer first,
 * then encodings, common helpers, messaging and threading, and after them the units built on them.
 * Shut-down runs mostly in reverse. The two lists do not pair up fully: FastCode, common helpers
 * and XML types have no finalizer call here, and Shell and Strings have no initializer call.
 */
#include "ORB.Modules.h"

#include "Application.h"

#include "ORB.FastCode.h"
#include "ORB.FileFormats.XML.Types.h"
#include "ORB.MUI.h"
#include "ORB.ObjectLinks.h"
#include "ORB.Threading.Pool.h"
#include "ORB.Threading.h"
#include "ORB.Timers.h"
#include "ORB.Utils.CommandLine.h"
#include "ORB.Utils.Clipboard.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.Watcher.h"
#include "ORB.Utils.Messaging.h"
#include "ORB.Utils.RTTI.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.Encodings.h"
#include "ORB.Utils.Strings.h"

void obInitializeModules() {
    InitializeControls(); // the platform's control layer stands under every unit
    InitializeORBFastCode();
    InitializeORBUtilsStringsEncodings();
    InitializeORBUtilsCommon(); // nothing to undo at shut-down
    InitializeORBUtilsMessaging();
    InitializeORBThreading();
    // Comes after threading, because it creates its own critical section.
    InitializeORBObjectLinks();
    InitializeORBUtilsClipboard();
    InitializeORBTimers();
    InitializeORBThreadingPool();
    // Sets LangsFolder, so it must run before anything loads a language file.
    InitializeORBMUI();
    InitializeORBUtilsCommandLine();
    InitializeORBUtilsRTTI();
    InitializeORBFileFormatsXMLTypes();
    InitializeORBUtilsFileSystemWatcher();
}

void obFinalizeModules() {
    FinalizeORBUtilsFileSystemWatcher();
    FinalizeORBUtilsRTTI();
    FinalizeORBUtilsCommandLine();
    FinalizeORBMUI();
    FinalizeORBUtilsShell(); // frees the desktop root made on first use; nothing to start
    FinalizeORBThreadingPool();
    FinalizeORBTimers();
    FinalizeORBUtilsClipboard();
    // Releases the links still registered and tells their listeners, so it runs while threading
    // and messaging are still up.
    FinalizeORBObjectLinks();
    FinalizeORBThreading();
    FinalizeORBUtilsMessaging();
    FinalizeORBUtilsStringsEncodings();
    FinalizeORBUtilsStrings(); // the string helpers start first
    FinalizeControls();
}
