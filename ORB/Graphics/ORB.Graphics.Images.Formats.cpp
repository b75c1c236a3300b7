// The image formats: detection from the first bytes, the sizes their headers declare, the
// repository, GDI+ loading and saving, the GDI+ encoder lookup and WebP through libwebp.
#include "ORB.Graphics.Images.h"

#include "ORB.Graphics.Ex.Gdip.h"

#include "ApiLookup.h"
#include "Format.h"
#include "Handles.h"
#include "Finally.h"

#include <wrl/client.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

using Microsoft::WRL::ComPtr;
using namespace Gdiplus;

namespace {

// kNoCodec is a format string: its %s takes the mime-type that Save found no GDI+ encoder for.
const wchar_t *const kNoCodec = L"GDI+ has no codec for the \"%s\" mime-type";
const wchar_t *const kWebPEncodeFailed = L"WebP failed to encode the image";
const wchar_t *const kWebPLibrary = L"libwebp.dll";

// ---- Reading helpers ---------------------------------------------------------------------

bool ReadExact(TStream *stream, void *buffer, int32_t count) { return stream->Read(buffer, count) == count; }

// Reads exactly two bytes at p, most significant first: 0x01 0x02 gives 0x0102 = 258.
uint16_t BigEndian16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Four bytes, most significant first: 00 00 01 00 gives 256. Each byte is widened to 32 bits
// before shifting, so p[0] << 24 cannot overflow a signed int.
uint32_t BigEndian32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}
// Least significant byte first: 0x02 0x01 gives 0x0102 = 258.
uint16_t LittleEndian16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Assembled unsigned and then cast, so FF FF FF FF gives -1; the BMP reader relies on that sign
// for top-down heights.
int32_t LittleEndian32(const uint8_t *p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Accepts only positive dimensions that fit in LONG, and writes size only on success. It takes
// int64 so that a PNG's unsigned 32-bit value above 2^31-1 is rejected instead of wrapping to a
// negative LONG.
bool ValidSize(int64_t width, int64_t height, SIZE &size) {
    if (width < 1 || height <= 0 || width > std::numeric_limits<int32_t>::max() ||
        height > std::numeric_limits<int32_t>::max())
        return false;
    size.cx = static_cast<LONG>(width);
    size.cy = static_cast<LONG>(height);
    return true;
}

// True when text, without its terminating zero, lies at offset within the first size bytes. A
// header too short for offset + length fails instead of reading past its end. For example, PNG
// checks "PNG" at offset 1 and so needs size >= 4.
bool StartsWith(const void *header, int32_t size, const char *text, int32_t offset = 0) {
    const auto length = static_cast<int32_t>(std::strlen(text));
    return size >= offset + length && std::memcmp(static_cast<const uint8_t *>(header) + offset, text, length) == 0;
}

// The bytes from the stream's position to its end: the memory of a memory stream directly,
// else a copy held in `copy`.
struct TRemainingBytes {
    // Data points either into the memory stream's buffer or into Copy. Copying the record would
    // leave Data pointing into the original's Copy.
    const uint8_t *Data = nullptr;
    size_t Size = 0;
    std::vector<uint8_t> Copy;
};

TRemainingBytes RemainingBytes(TStream *stream) {
    TRemainingBytes bytes;
    const int64_t position = stream->Position();
    // Clamped at 0, so a position past the end yields an empty range rather than a negative size.
    const int64_t rest = std::max<int64_t>(stream->Size() - position, 0);
    // A memory stream is read in place and its position does not move; any other stream is read to
    // its end. The two paths therefore leave the stream's position differently.
    if (auto *memory = dynamic_cast<TCustomMemoryStream *>(stream)) {
        // std::min keeps the pointer inside the buffer when the position lies beyond its end; rest
        // is then 0.
        bytes.Data = static_cast<const uint8_t *>(memory->Memory()) + std::min(position, memory->Size());
        bytes.Size = static_cast<size_t>(rest);
        return bytes;
    }
    bytes.Copy.resize(static_cast<size_t>(rest));
    if (rest > 0) stream->ReadBuffer(bytes.Copy.data(), rest);
    bytes.Data = bytes.Copy.data();
    bytes.Size = bytes.Copy.size();
    return bytes;
}

// ---- libwebp, loaded at run time ---------------------------------------------------------

using TWebPGetInfo = int(__cdecl *)(const uint8_t *data, size_t dataSize, int *width, int *height);
using TWebPDecodeBGRA = uint8_t *(__cdecl *)(const uint8_t *data, size_t dataSize, int *width, int *height);
using TWebPEncodeBGRA = size_t(__cdecl *)(const uint8_t *bgra, int width, int height, int stride, float quality,
                                          uint8_t **output);
using TWebPFree = void(__cdecl *)(void *memory);

// Loaded needs all four entry points, so a library that lacks any one of them counts as absent.
struct TWebPLibrary {
    TModule Module;
    bool Tried = false;
    TWebPGetInfo GetInfo = nullptr;
    TWebPDecodeBGRA DecodeBGRA = nullptr;
    TWebPEncodeBGRA EncodeBGRA = nullptr;
    TWebPFree Free = nullptr;

    bool Loaded() const { return GetInfo && DecodeBGRA && EncodeBGRA && Free; }

    // One attempt per start of the unit. The library is not a system one: it is taken from
    // the program's folder, the system folder or a folder added with AddDllDirectory, never
    // from the current folder or PATH, where anyone could have put a file of that name.
    bool Load() {
        // Later calls report the first attempt's result without loading again, until Unload resets
        // Tried.
        if (Tried) return Loaded();
        Tried = true;
        Module.Reset(LoadLibraryExW(kWebPLibrary, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
        GetInfo = obGetApi<TWebPGetInfo>(Module.Get(), "WebPGetInfo");
        DecodeBGRA = obGetApi<TWebPDecodeBGRA>(Module.Get(), "WebPDecodeBGRA");
        EncodeBGRA = obGetApi<TWebPEncodeBGRA>(Module.Get(), "WebPEncodeBGRA");
        Free = obGetApi<TWebPFree>(Module.Get(), "WebPFree");
        // A partial load is dropped entirely. Unload clears Tried, so it is set again to keep the
        // failure from being retried on every call.
        if (!Loaded()) {
            Unload();
            Tried = true;
        }
        return Loaded();
    }

    // Frees the module and resets Tried, so the next Load makes a fresh attempt; obFinalizeImages
    // calls it when the unit shuts down.
    void Unload() {
        GetInfo = nullptr;
        DecodeBGRA = nullptr;
        EncodeBGRA = nullptr;
        Free = nullptr;
        Module.Reset();
        Tried = false;
    }
};

// A function-local static: one library record per process, built on first use.
TWebPLibrary &WebP() {
    static TWebPLibrary library;
    return library;
}

// A buffer that libwebp allocated, handed back to it.
struct TWebPBuffer {
    // Freed through WebP().Free, so it may only hold memory that a libwebp call returned while the
    // library was loaded.
    uint8_t *Data = nullptr;
    ~TWebPBuffer() {
        if (Data) WebP().Free(Data);
    }
};

// ---- Repository --------------------------------------------------------------------------

struct TRepository {
    // Kept in registration order. FindByHeader returns the first match, so earlier entries win.
    std::vector<TORBImageFormatClass> Formats;
    // The largest HeaderSize among registered formats; FindByStream reads this many bytes.
    int32_t MaxHeaderSize = 0;
};

TRepository &Repository() {
    static TRepository repository;
    return repository;
}

// ---- GDI+ --------------------------------------------------------------------------------

bool SameTextIgnoringCase(const wchar_t *a, const std::wstring &b) {
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, -1, b.c_str(), -1) == CSTR_EQUAL;
}

// Asks GDI+ for the encoder count and byte size, fills one buffer with the codec array (its
// strings live in the same buffer), then compares mime-types case-insensitively under the user's
// locale. It returns false when there are no encoders or when either call fails; clsid is written
// only on a match.
bool FindEncoder(const std::wstring &mimeType, CLSID &clsid) {
    UINT count = 0;
    UINT bytes = 0;
    if (DllExports::GdipGetImageEncodersSize(&count, &bytes) != Ok || count == 0) return false;
    std::vector<uint8_t> buffer(bytes);
    auto *codecs = reinterpret_cast<ImageCodecInfo *>(buffer.data());
    if (DllExports::GdipGetImageEncoders(count, bytes, codecs) != Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        if (codecs[i].MimeType && SameTextIgnoringCase(codecs[i].MimeType, mimeType)) {
            clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

} // namespace

bool obGdipGetEncoderClsid(const std::wstring &mimeType, CLSID &clsid) {
    if (FindEncoder(mimeType, clsid)) return true;
    // The non-standard "image/jpg" falls back to the "image/jpeg" encoder.
    return SameTextIgnoringCase(L"image/jpg", mimeType) && FindEncoder(L"image/jpeg", clsid);
}

// ---- TORBGdiplusStream -------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE TORBGdiplusStream::Stat(STATSTG *stat, DWORD flags) {
    // Zeroes the whole record first, so every field the base Stat leaves unset reads as zero.
    if (stat) std::memset(stat, 0, sizeof(STATSTG));
    return TStreamAdapter::Stat(stat, flags);
}

// ---- TORBImageFormat ---------------------------------------------------------------------

void TORBImageFormat::Load(TStream *stream, TORBImage *image) const {
    // GDI+ reads the image lazily and keeps the IStream: it gets a private copy of the rest
    // of the stream, which lives as long as GDI+ holds the adapter.
    auto *memory = new TMemoryStream;
    // With soOwned the adapter owns memory and frees it when the adapter goes, which may be after
    // this function returns.
    ComPtr<IStream> source(new TORBGdiplusStream(memory, soOwned));
    // Only the bytes after the current position are copied, and the copy is rewound so that GDI+
    // reads it from its start.
    const int64_t rest = stream->Size() - stream->Position();
    if (rest > 0) memory->CopyFrom(stream, rest);
    memory->SetPosition(0);

    GpImage *handle = nullptr;
    // If the ICM load fails, the adapter is rewound and GDI+ tries again as a plain bitmap; that
    // second call is checked by obGdipCheck.
    if (DllExports::GdipLoadImageFromStreamICM(source.Get(), &handle) != Ok) {
        handle = nullptr;
        LARGE_INTEGER start{};
        source->Seek(start, STREAM_SEEK_SET, nullptr);
        GpBitmap *bitmap = nullptr;
        obGdipCheck(DllExports::GdipCreateBitmapFromStream(source.Get(), &bitmap));
        handle = bitmap;
    }
    // The image takes the handle. Passing this records the format that loaded it, which SetHandle
    // may still replace from the raw format.
    image->SetHandle(handle, this);
}

void TORBImageFormat::Save(TStream *stream, const TORBImage *image) const {
    CLSID clsid;
    // The encoder is looked up by this format's mime-type on every save. When none is found,
    // EORBImageFormatError is thrown with that mime-type.
    if (!obGdipGetEncoderClsid(MimeType(), clsid)) throw EORBImageFormatError(Format(kNoCodec, MimeType()));
    // With soReference the adapter writes to the caller's stream without taking ownership of it.
    ComPtr<IStream> target(new TORBGdiplusStream(stream, soReference));
    obGdipCheck(DllExports::GdipSaveImageToStream(image->Handle(), target.Get(), &clsid, nullptr));
}

// ---- PNG ---------------------------------------------------------------------------------

TORBImageFormatClass TORBImageFormatPNG::Class() {
    // One immutable instance per format. A TORBImageFormatClass points to it, so formats compare
    // by address, and SetHandle relies on that.
    static const TORBImageFormatPNG instance;
    return &instance;
}

bool TORBImageFormatPNG::CheckHeader(const void *header, int32_t size) const {
    // PNG's signature has "PNG" after its first byte, so bytes 1 to 3 are checked.
    return StartsWith(header, size, "PNG", 1);
}

uint16_t TORBImageFormatPNG::ClipboardFormat() const {
    // Registered once, on the first call; every later caller gets the same id.
    static const auto format = static_cast<uint16_t>(RegisterClipboardFormatW(L"PNG"));
    return format;
}

// Signature 89 50 4E 47 0D 0A 1A 0A, then the first chunk: length (4 bytes), "IHDR",
// width and height (big-endian 32-bit).
bool TORBImageFormatPNG::GetSize(TStream *stream, SIZE &size) const {
    static const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t header[24];
    // Reads 24 bytes from the current position: signature at 0-7, chunk length at 8-11, "IHDR" at
    // 12-15, width at 16-19 and height at 20-23. A short read, a wrong signature or a different
    // first chunk gives false.
    if (!ReadExact(stream, header, sizeof header)) return false;
    if (std::memcmp(header, kSignature, sizeof kSignature) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0)
        return false;
    return ValidSize(BigEndian32(header + 16), BigEndian32(header + 20), size);
}

// ---- BMP ---------------------------------------------------------------------------------

TORBImageFormatClass TORBImageFormatBMP::Class() {
    static const TORBImageFormatBMP instance;
    return &instance;
}

bool TORBImageFormatBMP::CheckHeader(const void *header, int32_t size) const { return StartsWith(header, size, "BM"); }

// A 14-byte file header ("BM", file size, reserved, pixel offset), then the info header
// whose first 4 bytes are its size: 12 (core: 16-bit width and height) or larger (32-bit
// width and height; a negative height means rows stored top-down).
bool TORBImageFormatBMP::GetSize(TStream *stream, SIZE &size) const {
    uint8_t fileHeader[14];
    // The file header's other fields are read but not checked.
    if (!ReadExact(stream, fileHeader, sizeof fileHeader) || fileHeader[0] != 'B' || fileHeader[1] != 'M') return false;
    uint8_t info[40];
    if (!ReadExact(stream, info, 4)) return false;
    // The info header's size decides the layout: 12 means a core header with 16-bit dimensions;
    // any other value is read as 40 bytes with 32-bit dimensions.
    const int32_t headerSize = LittleEndian32(info);
    if (headerSize == 12) {
        if (!ReadExact(stream, info + 4, 8)) return false;
        // Core header: unsigned width at bytes 4-5 and height at 6-7.
        return ValidSize(LittleEndian16(info + 4), LittleEndian16(info + 6), size);
    }
    if (!ReadExact(stream, info + 4, 36)) return false;
    // The height is widened to 64 bits before it is negated, so a top-down height of -480 gives
    // 480.
    const int64_t height = LittleEndian32(info + 8);
    return ValidSize(LittleEndian32(info + 4), height < 0 ? -height : height, size);
}

// ---- GIF ---------------------------------------------------------------------------------

TORBImageFormatClass TORBImageFormatGIF::Class() {
    static const TORBImageFormatGIF instance;
    return &instance;
}

bool TORBImageFormatGIF::CheckHeader(const void *header, int32_t size) const { return StartsWith(header, size, "GIF"); }

// "GIF87a" or "GIF89a", then the logical screen's width and height (little-endian 16-bit).
bool TORBImageFormatGIF::GetSize(TStream *stream, SIZE &size) const {
    uint8_t header[10];
    if (!ReadExact(stream, header, sizeof header)) return false;
    // Bytes 0-5 are the signature, which is not checked here; width is at 6-7 and height at 8-9,
    // so 40 01 F0 00 gives 320 x 240.
    return ValidSize(LittleEndian16(header + 6), LittleEndian16(header + 8), size);
}

// ---- JPEG --------------------------------------------------------------------------------

TORBImageFormatClass TORBImageFormatJPEG::Class() {
    static const TORBImageFormatJPEG instance;
    return &instance;
}

TORBImageFormatClass TORBImageFormatJPEG2::Class() {
    static const TORBImageFormatJPEG2 instance;
    return &instance;
}

TORBImageFormatClass TORBImageFormatJPG::Class() {
    static const TORBImageFormatJPG instance;
    return &instance;
}

bool TORBImageFormatJPEG::CheckHeader(const void *header, int32_t size) const {
    return StartsWith(header, size, "\xFF\xD8\xFF");
}

namespace {
// Markers C0 to CF start a frame, except C4, C8 and CC, which share the range but carry no
// dimensions.
bool IsStartOfFrame(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
} // namespace

// A chain of markers FF xx. SOI (D8) and EOI (D9) stand alone; every other marker is followed
// by a big-endian length that counts itself. A start-of-frame segment holds the precision,
// then height and width (big-endian 16-bit). The walk stops at EOI or at the start of the scan
// (DA), and on a length that cannot be right (below 2, or past the end of the stream): the
// position only ever moves forward, so a hostile stream cannot make it loop.
bool TORBImageFormatJPEG::GetSize(TStream *stream, SIZE &size) const {
    const int64_t streamSize = stream->Size();
    for (;;) {
        uint8_t marker[2];
        // Every segment must begin with FF. Any other byte where a marker should be ends the walk
        // with false.
        if (!ReadExact(stream, marker, 2) || marker[0] != 0xFF) return false;
        // SOI has no length, so the walk moves straight on to the next marker.
        if (marker[1] == 0xD8) continue;
        if (marker[1] == 0xD9 || marker[1] == 0xDA) return false;
        uint8_t length[2];
        if (!ReadExact(stream, length, 2)) return false;
        // The length counts its own two bytes, so 00 10 means 14 more bytes of payload.
        const int32_t segment = BigEndian16(length);
        if (segment < 2) return false;
        if (IsStartOfFrame(marker[1])) {
            uint8_t frame[5];
            if (!ReadExact(stream, frame, sizeof frame)) return false;
            // frame holds precision (1 byte), height (2) and width (2): 08 01 E0 02 80 gives a
            // width of 640 and a height of 480.
            return ValidSize(BigEndian16(frame + 3), BigEndian16(frame + 1), size);
        }
        // Skips the rest of the segment. Because segment >= 2, next never lies behind the current
        // position.
        const int64_t next = stream->Position() + segment - 2;
        if (next > streamSize) return false;
        stream->SetPosition(next);
    }
}

// ---- WebP --------------------------------------------------------------------------------

TORBImageFormatClass TORBImageFormatWebP::Class() {
    static const TORBImageFormatWebP instance;
    return &instance;
}

// Available only when libwebp loads with all four entry points; otherwise Register drops the
// format.
bool TORBImageFormatWebP::IsAvailable() const { return WebP().Load(); }

bool TORBImageFormatWebP::CheckHeader(const void *header, int32_t size) const {
    // Looks for "WEBP" at any offset within at most the first 16 bytes, so a RIFF container with
    // it at offset 8 matches.
    const int32_t scanned = std::min(16, size);
    for (int32_t offset = 0; offset + 4 <= scanned; ++offset)
        if (StartsWith(header, scanned, "WEBP", offset)) return true;
    return false;
}

void TORBImageFormatWebP::Load(TStream *stream, TORBImage *image) const {
    // Without libwebp, or when decoding fails below, the image is left unchanged and nothing is
    // thrown.
    if (!WebP().Load()) return;
    // bytes must stay alive through the decode, which reads from bytes.Data.
    const TRemainingBytes bytes = RemainingBytes(stream);
    int width = 0;
    int height = 0;
    TWebPBuffer pixels;
    // Returns a buffer of width * height BGRA pixels allocated by libwebp; TWebPBuffer frees it
    // when Load returns.
    pixels.Data = WebP().DecodeBGRA(bytes.Data, bytes.Size, &width, &height);
    if (!pixels.Data || width < 1 || height < 1) return;
    // AssignBits copies the pixels, so the buffer may be freed afterwards. afDefined means
    // straight alpha, which gives a 32bppARGB bitmap.
    image->AssignBits(reinterpret_cast<const TORBPixel32 *>(pixels.Data), width, height, afDefined);
}

void TORBImageFormatWebP::Save(TStream *stream, const TORBImage *image) const {
    if (!WebP().Load()) throw EORBImageFormatError(kWebPEncodeFailed);
    BitmapData data{};
    // Locks as straight-alpha 32-bit ARGB, whose bytes lie in memory in B, G, R, A order, the
    // order EncodeBGRA reads.
    if (!image->LockBits(data, PixelFormat32bppARGB)) throw EORBImageFormatError(kWebPEncodeFailed);
    // Unlocks on every exit, including the throws below.
    const auto unlock = obScopeExit([&] { image->UnlockBits(data); });
    TWebPBuffer output;
    const auto width = static_cast<int>(data.Width);
    // Encodes at quality 100 with a stride of width * 4. output owns the encoded buffer until the
    // function returns.
    const size_t size = WebP().EncodeBGRA(static_cast<const uint8_t *>(data.Scan0), width,
                                          static_cast<int>(data.Height), width * 4, 100.0f, &output.Data);
    if (size == 0 || !output.Data) throw EORBImageFormatError(kWebPEncodeFailed);
    stream->WriteBuffer(output.Data, static_cast<int64_t>(size));
}

// Unlike the other formats, this one needs the whole rest of the stream, which RemainingBytes
// copies (or reads in place for a memory stream).
bool TORBImageFormatWebP::GetSize(TStream *stream, SIZE &size) const {
    if (!WebP().Load()) return false;
    const TRemainingBytes bytes = RemainingBytes(stream);
    int width = 0;
    int height = 0;
    if (!WebP().GetInfo(bytes.Data, bytes.Size, &width, &height)) return false;
    return ValidSize(width, height, size);
}

// ---- TORBImageFormatRepository -----------------------------------------------------------

void TORBImageFormatRepository::Register(TORBImageFormatClass formatClass) {
    // Null and unavailable formats are ignored, so a missing libwebp just leaves WebP
    // unregistered. Registering the same class twice adds it twice.
    if (!formatClass || !formatClass->IsAvailable()) return;
    TRepository &repository = Repository();
    repository.Formats.push_back(formatClass);
    // MaxHeaderSize only grows; only Clear resets it.
    repository.MaxHeaderSize = std::max(repository.MaxHeaderSize, formatClass->HeaderSize());
}

TORBImageFormatClass TORBImageFormatRepository::FindByHeader(const void *header, int32_t size) {
    for (TORBImageFormatClass format : Repository().Formats)
        if (format->HeaderSize() <= size && format->CheckHeader(header, size)) return format;
    return nullptr;
}

TORBImageFormatClass TORBImageFormatRepository::FindByStream(TStream *stream) {
    const int32_t size = MaxHeaderSize();
    std::vector<uint8_t> header(static_cast<size_t>(size));
    const int64_t position = stream->Position();
    TORBImageFormatClass found = nullptr;
    obWithFinally(
        [&] {
            // Exactly MaxHeaderSize bytes must be read. A stream shorter than that, or an empty
            // repository, finds no format.
            if (size > 0 && stream->Read(header.data(), size) == size) found = FindByHeader(header.data(), size);
        },
        [&] { stream->SetPosition(position); });
    return found;
}

int32_t TORBImageFormatRepository::MaxHeaderSize() { return Repository().MaxHeaderSize; }

const std::vector<TORBImageFormatClass> &TORBImageFormatRepository::Formats() { return Repository().Formats; }

void TORBImageFormatRepository::Clear() {
    Repository().Formats.clear();
    Repository().MaxHeaderSize = 0;
}

// ---- Unit start-up -----------------------------------------------------------------------

void obInitializeImages() {
    // The order matters to FindByHeader: when formats accept the same header, the one registered
    // first is returned. Among the JPEG classes, JPEG comes before JPEG2 and JPG.
    TORBImageFormatRepository::Register(TORBImageFormatPNG::Class());
    TORBImageFormatRepository::Register(TORBImageFormatBMP::Class());
    TORBImageFormatRepository::Register(TORBImageFormatGIF::Class());
    TORBImageFormatRepository::Register(TORBImageFormatJPEG::Class());
    TORBImageFormatRepository::Register(TORBImageFormatJPEG2::Class());
    TORBImageFormatRepository::Register(TORBImageFormatJPG::Class());
    TORBImageFormatRepository::Register(TORBImageFormatWebP::Class());
}

void obFinalizeImages() {
    TORBImageFormatRepository::Clear();
    // Unload comes after Clear, so the WebP format is no longer reachable through the repository
    // once its entry points are gone.
    WebP().Unload();
}
