// Setup.Gate.Paths.h — how the system reads a path, which the gate's checks and the engine
// share: the full and final forms of a path and a name the system would not keep as written.
#pragma once

#include <string>
#include <windows.h>

// The platform's full form of path (made absolute, "." and ".." resolved); empty for an
// empty path or when the platform cannot tell.
std::wstring SetupFullPathName(const std::wstring &path);

// path as the file system resolves it: the deepest part of it that exists is opened and
// its final name asked (links and junctions followed, short names made long, dots and blanks
// at the ends of names dropped as the system drops them, "\\?\" removed), and the rest is
// appended as written. A trailing backslash stays. Empty when no part of it can be opened.
std::wstring SetupFinalPathName(const std::wstring &path);
// The final path of an open file or folder, in the same form; empty when the system cannot tell.
std::wstring SetupFinalPathNameOf(HANDLE file);
// path with each short (8.3) name of the part of it that exists made long ("C:\Users\ADMINI~1"
// gives "C:\Users\Administrator"), no link followed; the rest as written. A short name is
// another spelling of the same folder, not another place: compared with a final path, this is
// what the path must read as when no link stands on it.
std::wstring SetupLongPathName(const std::wstring &path);
// A path component that the system would not keep as written: one ending in a dot or a blank
// ("...", "name.") or consisting of them.
bool SetupIsAlteredName(const std::wstring &name);
