// ZLib.h — the platform's errors of zlib compression and decompression, with zlib's own
// text for the failing code.
#pragma once

#include "Exceptions.h"

class EZLibError : public Exception {
public:
    using Exception::Exception;
};
class EZCompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};
class EZDecompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

// zlib's message for a return code ("data error", "buffer error", ...).
std::wstring obZLibErrorText(int code);
