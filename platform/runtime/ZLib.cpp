/*
 * zlib's message for a return code, widened; empty when zError gives null.
 */
#include "ZLib.h"

#include <zlib.h>

std::wstring obZLibErrorText(int code) {
    const char *text = zError(code);
    return Utf8ToWide(text ? text : "");
}
