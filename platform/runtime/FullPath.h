// FullPath.h — the system's full form of a path (made absolute against the current folder,
// "." and ".." resolved), asked once in the one way every layer shares.
#pragma once

#include <string>

// Empty for an empty path, or when the system cannot tell.
std::wstring obFullPathName(const std::wstring &path);
