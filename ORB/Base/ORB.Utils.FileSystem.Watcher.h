// ORB.Utils.FileSystem.Watcher.h — the drives that are present.
#pragma once

void InitializeORBUtilsFileSystemWatcher();
void FinalizeORBUtilsFileSystemWatcher();
