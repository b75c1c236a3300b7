// ORB.Utils.Stream.Files.h — opening files for buffered reading and writing. Every file the
// library and the setup engine read or write whole goes through these, with a 256 KiB buffer.
#pragma once

#include "ORB.Utils.FileSystem.h"

#include <string>

// The buffer of the file helpers.
constexpr int32_t kFileStreamBufferSize = 262144;

// Opens an existing file for reading, shared for reading and writing by others. False, with
// stream empty, when that fails for any reason; never raises.
bool obStreamTryCreateReading(const std::wstring &fileName, TOwned<TORBBufferedFileStream> &stream);
// Creates or truncates a file for reading and writing, not shared. False, with stream empty,
// when that fails; never raises. Call Flush before the stream goes when a write error matters.
bool obStreamTryCreateWriting(const std::wstring &fileName, TOwned<TORBBufferedFileStream> &stream);
