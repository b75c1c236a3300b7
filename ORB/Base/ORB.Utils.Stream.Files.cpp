#include "ORB.Utils.Stream.Files.h"
#include "Boundary.h"

namespace {
constexpr uint16_t kReadingMode = fmOpenRead | fmShareDenyNone; // 0x0040
constexpr uint16_t kWritingMode = fmCreate | fmShareDenyNone;   // 0xFF40: the create mode shares nothing

bool TryCreate(const std::wstring &fileName, uint16_t mode, TOwned<TORBBufferedFileStream> &stream) {
    stream.reset();
    // Reported by the result: these helpers never raise.
    return obDropExceptions([&] { stream = New<TORBBufferedFileStream>(fileName, kFileStreamBufferSize, mode); });
}
} // namespace

bool obStreamTryCreateReading(const std::wstring &fileName, TOwned<TORBBufferedFileStream> &stream) {
    return TryCreate(fileName, kReadingMode, stream);
}

bool obStreamTryCreateWriting(const std::wstring &fileName, TOwned<TORBBufferedFileStream> &stream) {
    return TryCreate(fileName, kWritingMode, stream);
}
