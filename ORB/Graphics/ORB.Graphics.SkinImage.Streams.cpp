// The stream formats of skin images.
//
// "ORBIMG32" (all integers little-endian):
//   0   8  "ORBIMG32"
//   8   4  version, 1
//   12  4  number of chunks that follow
//   16  .. chunks: 4-byte identifier, 4-byte data size S, S bytes of data
// Chunks, each read from its data start and then skipped by its size whatever was read:
//   "bits"  flags, width, height (4 each), width * height * 4 pixel bytes B, G, R, A
//   "bitz"  flags, width, height, then a 4-byte size and that many bytes of a zlib stream of
//           the pixel bytes (kept dormant until first use)
//           flags: bit 0 HasAlpha True (else False), bit 1 ColorsPremultiplied
//   "draw"  4 flags (bit 0 AllowColoration, bit 1 SizingMode 1, bit 2 SizingMode 2), 1 StretchMode
//   "layt"  1 Layout, 4 FrameCount, 16 Margins, 16 ContentOffsets, 1 TiledAreasMode, 16 TiledAreas
//           (rectangles as Left, Top, Right, Bottom)
//   "ifam"  1 HitTestMask, 4 HitTestMaskFrameIndex, FrameCount * 4 frame states and, when the
//           chunk is longer than FrameCount * 4 + 5 bytes, FrameCount * 4 content states
//   "fram"  1 HitTestMask, 4 HitTestMaskFrameIndex (older form, read only)
//
// The older header formats "KWZIMG32" and "ZaDivIve" (read only): the 12-byte signature and
// version as above, then a 58-byte header:
//   0   4  size of the pixel data          32  1  StretchMode ("ZaDivIve": stored value - 1)
//   4   1  ColorsPremultiplied             33  16 TiledAreas
//   5   1  HasAlpha                        49  1  TiledAreasMode
//   6   4  FrameCount                      50  4  Width
//   10  1  HitTestMask                     54  4  Height
//   11  4  HitTestMaskFrameIndex
//   15  1  Layout
//   16  16 Margins
// then the pixels; "KWZIMG32" then has FrameCount bytes to skip; both end with 16 bytes of
// ContentOffsets, or fewer bytes and no offsets.
//
// Every size is checked against width * height * 4 (which must fit in 31 bits), against the
// chunk that holds it and against the stream before anything is allocated.
#include "ORB.Graphics.SkinImage.h"

#include "Format.h"
#include "Streams.h"
#include "Finally.h"

#include <algorithm>
#include <cstring>

namespace {
const wchar_t kInvalidState[] = L"InvalidState";
const wchar_t kDormantDifferentState[] = L"DormantData has a different state";
const wchar_t kInvalidSize[] = L"Invalid image size (%d x %d)";
const wchar_t kChunkTooShort[] = L"Chunk \"%s\" of %d bytes is too short for its data";
const wchar_t kChunkPastEnd[] = L"Stream read error";
const wchar_t kLegacySizeMismatch[] = L"Pixel data size %d does not match the image size (%d x %d)";
const wchar_t kLegacyPastEnd[] = L"Pixel data of %d bytes runs past the end of the stream";
const wchar_t kCompressedTooSmall[] = L"Compressed pixel data of %d bytes cannot hold an image of %d x %d";

constexpr char kSignatureChunks[] = "ORBIMG32";
constexpr char kSignatureLegacyTrailer[] = "KWZIMG32";
constexpr char kSignatureLegacyShift[] = "ZaDivIve";
constexpr int32_t kVersion = 1;
constexpr int32_t kHeaderSize = 12;
constexpr int32_t kLegacyHeaderSize = 58;
// Deflate cannot shrink data by more than about 1032 : 1; a compressed size far below that
// cannot hold the image it claims.
constexpr int64_t kMaxDeflateRatio = 1032;
constexpr int64_t kMaxPixelBytes = INT32_MAX;

uint32_t FlagsOf(bool hasAlpha, bool premultiplied) { return (hasAlpha ? 1u : 0u) | (premultiplied ? 2u : 0u); }

std::wstring ChunkName(uint32_t id) {
    std::wstring name;
    for (int i = 0; i < 4; ++i) {
        const wchar_t c = static_cast<wchar_t>((id >> (8 * i)) & 0xFF);
        name += c >= 0x20 && c < 0x7F ? c : L'?';
    }
    return name;
}

int32_t GetInt(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
RECT GetRect(const uint8_t *p) {
    RECT r;
    std::memcpy(&r, p, 16);
    return r;
}

void WriteInt(TStream *stream, int32_t value) { stream->WriteBuffer(&value, 4); }
void WriteByte(TStream *stream, uint8_t value) { stream->WriteBuffer(&value, 1); }
void WriteRect(TStream *stream, const RECT &r) {
    const int32_t v[4] = {r.left, r.top, r.right, r.bottom};
    stream->WriteBuffer(v, 16);
}

// Width and height of pixel data, checked before any allocation.
int64_t CheckedPixelBytes(int32_t width, int32_t height) {
    if (width < 0 || height < 0) throw EORBSkinImageException(Format(kInvalidSize, width, height));
    const int64_t bytes = static_cast<int64_t>(width) * height * 4;
    if (bytes > kMaxPixelBytes) throw EORBSkinImageException(Format(kInvalidSize, width, height));
    return bytes;
}

int64_t Remaining(TStream *stream) { return std::max<int64_t>(stream->Size() - stream->Position(), 0); }
} // namespace

// ---- Loading -----------------------------------------------------------------------------

void TORBSkinImage::LoadFromStream(TStream *stream) {
    BeginUpdate();
    // A failed load ends the update the plain way; a good one keeps the frame states that the
    // stream brought along.
    obWithRollback(
        [&] {
            if (!IsEmpty() || FDormantData) Clear();
            uint8_t header[kHeaderSize];
            const int32_t got = stream->Read(header, kHeaderSize);
            if (got == kHeaderSize) {
                const bool version1 = GetInt(header + 8) == kVersion;
                if (version1 && std::memcmp(header, kSignatureChunks, 8) == 0)
                    LoadChunks(stream);
                else if (version1 && std::memcmp(header, kSignatureLegacyTrailer, 8) == 0)
                    LoadLegacy(stream, true);
                else if (version1 && std::memcmp(header, kSignatureLegacyShift, 8) == 0)
                    LoadLegacy(stream, false);
                else {
                    stream->Seek(-kHeaderSize, soCurrent);
                    LoadForeign(stream);
                }
            }
        },
        [this] { EndUpdate(); });
    EndUpdateCore(false);
}

void TORBSkinImage::LoadChunks(TStream *stream) {
    int32_t count = 0;
    stream->ReadBuffer(&count, 4);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        int32_t size = 0;
        stream->ReadBuffer(&id, 4);
        stream->ReadBuffer(&size, 4);
        if (size < 0) break;
        const int64_t start = stream->Position();
        if (size > Remaining(stream)) throw EReadError(kChunkPastEnd);
        FChunkID = id;
        FChunkSize = size;
        FChunkEnd = start + size;
        ReadChunk(stream, id, size);
        stream->Seek(start + size, soBeginning);
    }
}

void TORBSkinImage::ReadChunkData(TStream *stream, void *buffer, int32_t count) {
    if (count < 0 || stream->Position() + count > FChunkEnd)
        throw EORBSkinImageException(Format(kChunkTooShort, ChunkName(FChunkID), FChunkSize));
    stream->ReadBuffer(buffer, count);
}

uint8_t TORBSkinImage::ReadChunkByte(TStream *stream) {
    uint8_t value = 0;
    ReadChunkData(stream, &value, 1);
    return value;
}

int32_t TORBSkinImage::ReadChunkInt(TStream *stream) {
    int32_t value = 0;
    ReadChunkData(stream, &value, 4);
    return value;
}

void TORBSkinImage::ReadChunk(TStream *stream, uint32_t id, int32_t size) {
    auto readRect = [&] {
        uint8_t bytes[16];
        ReadChunkData(stream, bytes, 16);
        return GetRect(bytes);
    };
    switch (id) {
    case kSkinImageChunkBits:
        ReadPixelChunk(stream, false);
        break;
    case kSkinImageChunkBitz:
        ReadPixelChunk(stream, true);
        break;
    case kSkinImageChunkDraw: {
        const int32_t flags = ReadChunkInt(stream);
        const uint8_t stretchMode = ReadChunkByte(stream);
        SetAllowColoration((flags & 1) != 0);
        SetSizingMode((flags & 2) != 0 ? 1 : (flags & 4) != 0 ? 2 : 0);
        SetStretchMode(stretchMode);
        break;
    }
    case kSkinImageChunkLayout: {
        SetLayout(ReadChunkByte(stream));
        SetFrameCount(ReadChunkInt(stream));
        SetMargins(readRect());
        SetContentOffsets(readRect());
        SetTiledAreasMode(ReadChunkByte(stream));
        const RECT areas = readRect();
        SetTiledAreas(TORBSkinImageTiledAreas{areas.left, areas.top, areas.right, areas.bottom});
        break;
    }
    case kSkinImageChunkFrameInfo:
        ReadFrameInfoChunk(stream, size, true);
        break;
    case kSkinImageChunkFrameInfoOld:
        ReadFrameInfoChunk(stream, size, false);
        break;
    default:
        break;
    }
}

void TORBSkinImage::ReadFrameInfoChunk(TStream *stream, int32_t size, bool withStates) {
    SetHitTestMask(ReadChunkByte(stream));
    SetHitTestMaskFrameIndex(ReadChunkInt(stream));
    if (!withStates) return;
    const int32_t bytes = FFrameCount * 4; // FrameCount never exceeds the image's width or height
    TORBSkinImageFrameStateArray info(static_cast<size_t>(FFrameCount));
    ReadChunkData(stream, info.data(), bytes);
    TORBSkinImageFrameStateArray content = info;
    if (size > bytes + 5) ReadChunkData(stream, content.data(), bytes);
    FFrameInfo = std::move(info);
    FFrameInfoContent = std::move(content);
    FFrameInfoValid = true;
}

void TORBSkinImage::ReadPixelChunk(TStream *stream, bool compressed) {
    const uint32_t flags = static_cast<uint32_t>(ReadChunkInt(stream));
    const int32_t width = ReadChunkInt(stream);
    const int32_t height = ReadChunkInt(stream);
    const int64_t bytes = CheckedPixelBytes(width, height);
    const TORBBoolean hasAlpha = obBooleanFrom((flags & 1) != 0);
    const bool premultiplied = (flags & 2) != 0;
    if (compressed) {
        if (FColors) throw EORBSkinImageException(kInvalidState);
        const int64_t available = FChunkEnd - stream->Position() - 4;
        if (available < 0) ReadChunkInt(stream); // raises: the size field itself is missing
        TOwned<TORBSkinImageBitsStorage> storage =
            New<TORBSkinImageBitsStorage>(stream, hasAlpha, premultiplied, available);
        if (static_cast<int64_t>(storage->Size()) * kMaxDeflateRatio + kMaxDeflateRatio < bytes)
            throw EORBSkinImageException(Format(kCompressedTooSmall, storage->Size(), width, height));
        Clear();
        if (bytes == 0) return;
        FWidth = width;
        FHeight = height;
        FColorCount = width * height;
        FDormantData = std::move(storage);
    } else {
        if (stream->Position() + bytes > FChunkEnd)
            throw EORBSkinImageException(Format(kChunkTooShort, ChunkName(FChunkID), FChunkSize));
        Clear();
        if (bytes == 0) return;
        AllocatePixels(width, height);
        stream->ReadBuffer(FColors, bytes);
    }
    FHasAlpha = hasAlpha;
    FColorsPremultiplied = premultiplied;
}

void TORBSkinImage::LoadLegacy(TStream *stream, bool withFrameTrailer) {
    uint8_t h[kLegacyHeaderSize];
    stream->ReadBuffer(h, kLegacyHeaderSize);
    const int32_t dataSize = GetInt(h);
    const int32_t width = GetInt(h + 50), height = GetInt(h + 54);
    const int64_t bytes = CheckedPixelBytes(width, height);
    // The header keeps the pixel data's size apart from width and height; an image whose two
    // disagree cannot be read safely either way.
    if (dataSize != bytes) throw EORBSkinImageException(Format(kLegacySizeMismatch, dataSize, width, height));
    if (bytes > Remaining(stream)) throw EORBSkinImageException(Format(kLegacyPastEnd, dataSize));
    if (bytes > 0) {
        AllocatePixels(width, height);
        stream->ReadBuffer(FColors, bytes);
    }
    FColorsPremultiplied = h[4] != 0;
    FHasAlpha = obBooleanFrom(h[5] != 0);
    const int32_t frameCount = GetInt(h + 6);
    SetLayout(h[15]);
    SetFrameCount(frameCount);
    SetHitTestMask(h[10]);
    SetHitTestMaskFrameIndex(GetInt(h + 11));
    SetMargins(GetRect(h + 16));
    SetStretchMode(withFrameTrailer ? h[32] : static_cast<uint8_t>(std::max(h[32] - 1, 0)));
    const RECT areas = GetRect(h + 33);
    SetTiledAreas(TORBSkinImageTiledAreas{areas.left, areas.top, areas.right, areas.bottom});
    SetTiledAreasMode(h[49]);
    if (withFrameTrailer) stream->Seek(std::min<int64_t>(std::max(frameCount, 0), Remaining(stream)), soCurrent);
    RECT offsets{};
    if (Remaining(stream) >= 16) {
        uint8_t bytesOfOffsets[16];
        stream->ReadBuffer(bytesOfOffsets, 16);
        offsets = GetRect(bytesOfOffsets);
    }
    SetContentOffsets(offsets);
}

// ---- Saving ------------------------------------------------------------------------------

void TORBSkinImage::SaveToStream(TStream *stream) {
    GetHasAlpha();
    UpdateFrameInfo();
    stream->WriteBuffer(kSignatureChunks, 8);
    WriteInt(stream, kVersion);
    const int64_t countPosition = stream->Position();
    WriteInt(stream, 0);
    int32_t count = 0;
    WriteChunks(stream, count);
    const int64_t end = stream->Position();
    stream->Seek(countPosition, soBeginning);
    WriteInt(stream, count);
    stream->Seek(end, soBeginning);
}

void TORBSkinImage::WriteChunks(TStream *stream, int32_t &count) {
    int64_t start = 0;
    if (!IsEmpty()) {
        WritePixelChunk(stream);
        ++count;
    }
    obStreamBeginWriteChunk(stream, kSkinImageChunkDraw, start);
    WriteInt(stream, (FAllowColoration ? 1 : 0) | (FSizingMode == 1 ? 2 : 0) | (FSizingMode == 2 ? 4 : 0));
    WriteByte(stream, FStretchMode);
    obStreamEndWriteChunk(stream, start);

    obStreamBeginWriteChunk(stream, kSkinImageChunkLayout, start);
    WriteByte(stream, FLayout);
    WriteInt(stream, FFrameCount);
    WriteRect(stream, FMargins);
    WriteRect(stream, FContentOffsets);
    WriteByte(stream, FTiledAreasMode);
    WriteRect(stream,
              RECT{FTiledAreas.Area1Start, FTiledAreas.Area1Size, FTiledAreas.Area2Start, FTiledAreas.Area2Size});
    obStreamEndWriteChunk(stream, start);

    UpdateFrameInfo();
    obStreamBeginWriteChunk(stream, kSkinImageChunkFrameInfo, start);
    WriteByte(stream, FHitTestMask);
    WriteInt(stream, FHitTestMaskFrameIndex);
    stream->WriteBuffer(FFrameInfo.data(), static_cast<int64_t>(FFrameInfo.size()) * 4);
    stream->WriteBuffer(FFrameInfoContent.data(), static_cast<int64_t>(FFrameInfoContent.size()) * 4);
    obStreamEndWriteChunk(stream, start);
    count += 3;
}

void TORBSkinImage::WritePixelChunk(TStream *stream) {
    const uint32_t flags = FlagsOf(GetHasAlpha(), FColorsPremultiplied);
    int64_t start = 0;
    if (obSkinImageCompression() == TORBSkinImageCompression::None) {
        Unpack();
        obStreamBeginWriteChunk(stream, kSkinImageChunkBits, start);
        WriteInt(stream, static_cast<int32_t>(flags));
        WriteInt(stream, FWidth);
        WriteInt(stream, FHeight);
        stream->WriteBuffer(FColors, static_cast<int64_t>(FColorCount) * 4);
        obStreamEndWriteChunk(stream, start);
        return;
    }
    if (FDormantData &&
        (FDormantData->HasAlpha() != FHasAlpha || FDormantData->ColorsPremultiplied() != FColorsPremultiplied))
        throw EORBSkinImageException(kDormantDifferentState);
    obStreamBeginWriteChunk(stream, kSkinImageChunkBitz, start);
    WriteInt(stream, static_cast<int32_t>(flags));
    WriteInt(stream, FWidth);
    WriteInt(stream, FHeight);
    if (FDormantData)
        FDormantData->WriteToStream(stream);
    else
        TORBSkinImageBitsStorage(FColors, FColorCount, FHasAlpha, FColorsPremultiplied).WriteToStream(stream);
    obStreamEndWriteChunk(stream, start);
}
