// Setup.Core.Space.h — whether an install can be carried out where it is to go, asked before
// anything is changed: the drive has room for all the install writes, and the folder that
// will hold the installation may be written into. A run that found out only midway would
// fail with a file's name and a write error, or on a sub-folder the person never chose.
#pragma once

#include <cstdint>
#include <string>

// The bytes an install into destPath writes onto the drive, counted high rather than low:
// the product package unpacked (every file it holds; the package header declares the size,
// so nothing is unpacked to learn it), the components that come from the setup package, the
// uninstaller, a cluster for every file, a margin for the uninstaller's data, and the backup
// archive the run writes there, as large as the files it takes (the product's BackupSize: an
// update's installation, its users' settings and its configuration, and the user's files a
// fresh install replaces). An update frees nothing of what it replaces while it runs:
// the replaced files are held on the drive until the run is committed, so the whole size
// counts. Reads the setup object's resources and flags.
int64_t SetupSpaceNeeded(const std::wstring &destPath);

// Raises EInstallerInstallError, in the loaded language (Common/D14), when the drive of
// destPath lets this process write fewer than needed bytes:
//   "Cannot install into "<folder>": it needs <n> MB, and the drive "<X:>" has only <m> MB free."
// (the needed size rounded up, the free one down, each to a tenth of a MB, with the
// language's decimal separator, and below a megabyte in whole kilobytes, "<k> KB", the units
// in the language's words (Common/lMB, lKB); a share is named as "\\server\share"). Nothing
// for a drive whose free space the system does not tell.
void SetupCheckFreeSpace(const std::wstring &destPath, int64_t needed);

// Raises EInstallerInstallError (Common/D15) when destPath, or the nearest folder above it
// that exists when it does not yet, cannot be written into, with the system's reason:
//   "Cannot install into "<folder>": Setup may not write into "<existing>" (<reason>)."
// Tried by making and removing an empty folder there (TSetupGate::ProbeWrite).
void SetupCheckWritable(const std::wstring &destPath);

// Every check an install's destination must pass before the run changes anything:
// SetupCheckInstallDestination, then the room for SetupSpaceNeeded, then SetupCheckWritable.
// The folder page's Next and the run's start both ask it.
void SetupCheckInstallPlace(const std::wstring &destPath);
