#include "ORB.Utils.FileSystem.Watcher.h"

void InitializeORBUtilsFileSystemWatcher() {}
void FinalizeORBUtilsFileSystemWatcher() {}
