/*
 * Keeps a skin image's pixels either unpacked in a DIB section or deflated in a
 * TORBSkinImageBitsStorage, the dormant form; Unpack and Dormant switch between the two, and each
 * pixel accessor unpacks first. Every setter stores a value and calls Changed only when it
 * differs; Changed and EndUpdate mark the cached per-frame states stale and notify listeners once
 * no BeginUpdate is pending. Frame states come from TScan runs over each frame's rectangle, cached
 * by UpdateFrameInfo. GetHasAlpha, SetColorsPremultiplied and PremultipliedCopy share one rule:
 * pixels whose alpha is 0 everywhere form a key-colour image. Equality falls back to premultiplied
 * copies and hashing always uses them, so the packed and unpacked forms of one picture compare and
 * hash alike.
 */
#include "ORB.Graphics.SkinImage.h"

#include "Format.h"
#include "ORB.Graphics.SkinImage.Pixels.h"
#include "ORB.Hashes.h"
#include "ZLib.h"
#include "Finally.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <zlib.h>

namespace {
const wchar_t kCannotCreateHandle[] = L"Cannot create image handle (%d x %d)";
const wchar_t kDormantCorrupted[] = L"Dormant data has been corrupted";
const wchar_t kInvalidFrameInfoIndex[] = L"Invalid FrameInfo Index";
const wchar_t kImageTooLarge[] = L"Image size (%d x %d) is too large";
const wchar_t kDormantSizeInvalid[] = L"Dormant data size %d is not within the %d bytes available";

// zlib levels of TORBSkinImageCompression.
constexpr int kZLibLevels[] = {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_DEFAULT_COMPRESSION, Z_BEST_COMPRESSION};
// The process-wide compression setting used by every Deflate call and read by WritePixelChunk to
// choose the chunk kind; its underlying integer indexes kZLibLevels.
TORBSkinImageCompression GCompression = TORBSkinImageCompression::Fastest;

// The output of deflate grows in steps of this size and is cut back when more is spare.
constexpr uint32_t kDeflateStep = 256;

// Compresses in a Z_FINISH loop, starting with an output buffer of half the input plus 12 bytes
// and growing it by kDeflateStep each time deflate stops for lack of room.
std::vector<uint8_t> Deflate(const void *data, uint32_t bytes) {
    z_stream z{};
    int rc = deflateInit(&z, kZLibLevels[static_cast<int>(GCompression)]);
    if (rc != Z_OK) throw EZCompressionError(obZLibErrorText(rc));
    // Example: a 100 x 100 image of 40000 bytes starts with 20012 bytes of room; 60 bytes start
    // with 30 + 12 + 20 = 62.
    std::vector<uint8_t> out((bytes >> 1) + 12 + (bytes < 100 ? bytes / 3 : 0));
    z.next_in = static_cast<Bytef *>(const_cast<void *>(data));
    z.avail_in = bytes;
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    for (;;) {
        rc = deflate(&z, Z_FINISH);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) { // a buffer error only asks for more room
            deflateEnd(&z);
            throw EZCompressionError(obZLibErrorText(rc));
        }
        // resize may move the buffer, so next_out is rebuilt from the count of bytes already
        // written rather than from the old pointer.
        const size_t done = out.size() - z.avail_out;
        out.resize(out.size() + kDeflateStep);
        z.next_out = out.data() + done;
        z.avail_out = static_cast<uInt>(out.size() - done);
    }
    // total_out is the compressed length; the vector is cut to it, and spare capacity beyond one
    // step is released.
    const size_t size = z.total_out;
    deflateEnd(&z);
    out.resize(size);
    if (out.capacity() - size > kDeflateStep) out.shrink_to_fit();
    return out;
}
} // namespace

TORBSkinImageCompression obSkinImageCompression() { return GCompression; }
// Affects only later compressions; dormant data already held keeps its bytes and is written as it
// is.
void obSetSkinImageCompression(TORBSkinImageCompression value) { GCompression = value; }

// ---- Tiled areas -------------------------------------------------------------------------

// For a target [start, finish) and the frame's size W along the axis, with a = Area1Start,
// b = Area1Size, c = Area2Start, d = Area2Size and M = c - a - b the fixed middle: the edges
// keep their sizes, the middle keeps M pixels (centred between the two areas when both
// stretch), and the two areas take what is left on either side of it.
TORBSkinImageTiledParts obSkinImageSplitTiled(int32_t start, int32_t finish, int32_t frameSize,
                                              const TORBSkinImageTiledAreas &areas) {
    const int32_t a = areas.Area1Start, b = areas.Area1Size, c = areas.Area2Start, d = areas.Area2Size;
    const int32_t middle = c - a - b;
    const int32_t leftEnd = start + a;
    const int32_t rightStart = finish - (frameSize - c - d);
    int32_t midStart = leftEnd, midFinish = rightStart;
    // Example: start 0, finish 100, frame 30, areas a 5, b 5, c 20, d 5: middle 10, leftEnd 5,
    // rightStart 95, the middle lands on [45, 55), and each area takes 40 pixels.
    if (b > 0 && d > 0) {
        midStart += b;
        midFinish -= d;
        // Centres the middle in the span between the two areas: half of (span start + span end -
        // middle), as in (10 + 90 - 10) / 2 = 45.
        midStart = static_cast<int32_t>(static_cast<uint32_t>(midStart + midFinish - middle) >> 1);
        midFinish = midStart + middle;
    } else if (d > 0) {
        midFinish = midStart + middle;
    } else if (b > 0) {
        midStart = midFinish - middle;
    }
    return {TORBRange{start, leftEnd}, TORBRange{leftEnd, midStart}, TORBRange{midStart, midFinish},
            TORBRange{midFinish, rightStart}, TORBRange{rightStart, finish}};
}

// ---- Analyser ----------------------------------------------------------------------------

namespace {
// The scan of one run of pixels against a reference: the colour mixes while the alpha stays,
// the first other alpha ends everything.
struct TScan {
    // The first pixel seen; every later pixel, across all rows handed to Run, is compared with it.
    TORBPixel32 Reference{};
    bool Started = false;
    bool ColorMixed = false;
    bool AlphaMixed = false;

    // False once the alpha mixed (nothing more to learn).
    bool Run(const TORBPixel32 *pixels, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            const TORBPixel32 &p = pixels[i];
            if (!Started) {
                Reference = p;
                Started = true;
                continue;
            }
            // A different alpha ends the scan at once, because no later pixel can change a
            // semi-transparent result.
            if (p.A != Reference.A) {
                AlphaMixed = true;
                return false;
            }
            // Alpha already matched, so only B, G or R can differ here.
            if (!ColorMixed && std::memcmp(&p, &Reference, sizeof(p)) != 0) ColorMixed = true;
        }
        return true;
    }

    // The order of the checks matters: mixed alpha wins, then an empty scan or alpha 0 means
    // transparent, then one colour becomes its un-premultiplied colour value, and mixed colours
    // report opaque or semi-transparent by the shared alpha.
    TORBSkinImageFrameState State() const {
        if (AlphaMixed) return sifsSemiTransparent;
        if (!Started || Reference.A == 0) return sifsTransparent;
        if (!ColorMixed) return obSkinImagePixelToState(obSkinImageUnpremultiplied(Reference));
        return Reference.A < 255 ? sifsSemiTransparent : sifsOpaque;
    }
};
} // namespace

// All count pixels form one run; a count of 0 yields sifsTransparent.
TORBSkinImageFrameState TORBSkinImageAnalyzer::Analyze(const TORBPixel32 *pixels, int32_t count) {
    TScan scan;
    scan.Run(pixels, count);
    return scan.State();
}

// Feeds each row of the rectangle into one shared scan and stops at the first row that mixes
// alpha; an empty or inverted rectangle scans nothing and yields sifsTransparent. The rectangle
// must lie inside the width-wide buffer, since nothing here clips it.
TORBSkinImageFrameState TORBSkinImageAnalyzer::AnalyzeArea(const TORBPixel32 *pixels, int32_t width, const RECT &area) {
    TScan scan;
    const int32_t rowLength = area.right - area.left;
    if (rowLength > 0)
        for (int32_t y = area.top; y < area.bottom; ++y)
            if (!scan.Run(pixels + static_cast<ptrdiff_t>(y) * width + area.left, rowLength)) break;
    return scan.State();
}

// ---- Bits storage ------------------------------------------------------------------------

TORBSkinImageBitsStorage::TORBSkinImageBitsStorage(const TORBPixel32 *colors, int32_t count, TORBBoolean hasAlpha,
                                                   bool colorsPremultiplied)
    : FData(Deflate(colors, static_cast<uint32_t>(count) * 4)), FHasAlpha(hasAlpha),
      FColorsPremultiplied(colorsPremultiplied) {}

// Reads a four-byte compressed size and then that many bytes. available bounds the size by the
// chunk; a negative or too large value falls back to the rest of the stream. Example: with 100
// bytes left in the chunk, a size of 150 throws before anything is allocated.
TORBSkinImageBitsStorage::TORBSkinImageBitsStorage(TStream *stream, TORBBoolean hasAlpha, bool colorsPremultiplied,
                                                   int64_t available)
    : FHasAlpha(hasAlpha), FColorsPremultiplied(colorsPremultiplied) {
    int32_t size = 0;
    stream->ReadBuffer(&size, 4);
    const int64_t rest = stream->Size() - stream->Position();
    if (available < 0 || available > rest) available = rest;
    if (size < 0 || size > available)
        throw EORBSkinImageException(Format(kDormantSizeInvalid, size, std::max<int64_t>(available, 0)));
    FData.resize(static_cast<size_t>(size));
    stream->ReadBuffer(FData.data(), size);
}

// Writes the same size-then-bytes form the stream constructor reads.
void TORBSkinImageBitsStorage::WriteToStream(TStream *stream) const {
    const uint32_t size = Size();
    stream->WriteBuffer(&size, 4);
    stream->WriteBuffer(FData.data(), size);
}

// Inflates in one Z_FINISH call straight into colors, which must hold count pixels; the result
// must fill exactly count * 4 bytes.
void TORBSkinImageBitsStorage::Decompress(TORBPixel32 *colors, int32_t count, TORBBoolean &hasAlpha,
                                          bool &colorsPremultiplied) const {
    const uint32_t expected = static_cast<uint32_t>(count) * 4;
    z_stream z{};
    int rc = inflateInit(&z);
    if (rc != Z_OK) throw EZDecompressionError(obZLibErrorText(rc));
    z.next_in = const_cast<Bytef *>(FData.data());
    z.avail_in = Size();
    z.next_out = reinterpret_cast<Bytef *>(colors);
    z.avail_out = expected;
    rc = inflate(&z, Z_FINISH);
    const uLong produced = z.total_out;
    inflateEnd(&z);
    // Z_BUF_ERROR: the data wants more room than the image has, or ends before its end mark.
    if (rc == Z_BUF_ERROR || (rc == Z_STREAM_END && produced != expected))
        throw EORBSkinImageException(kDormantCorrupted);
    // Any other zlib failure, such as damaged data, is reported as a decompression error.
    if (rc != Z_STREAM_END) throw EZDecompressionError(obZLibErrorText(rc));
    // The flags are handed back only after a complete inflate, so a failure leaves the caller's
    // flags untouched.
    hasAlpha = FHasAlpha;
    colorsPremultiplied = FColorsPremultiplied;
}

// Copies the compressed bytes as they are, with no recompression.
TOwned<TORBSkinImageBitsStorage> TORBSkinImageBitsStorage::Clone() const {
    TOwned<TORBSkinImageBitsStorage> copy(new TORBSkinImageBitsStorage());
    copy->FData = FData;
    copy->FHasAlpha = FHasAlpha;
    copy->FColorsPremultiplied = FColorsPremultiplied;
    return copy;
}

// Compares only the compressed bytes, not the flags, so copies of one picture compressed at
// different levels compare unequal.
bool TORBSkinImageBitsStorage::Equals(const TObject *other) const {
    if (other == this) return true;
    if (!other || typeid(*other) != typeid(*this)) return false;
    return static_cast<const TORBSkinImageBitsStorage *>(other)->FData == FData;
}

// Hashes the same compressed bytes Equals compares, so equal storages hash alike.
uint32_t TORBSkinImageBitsStorage::GetHashCode() const { return obSkinImageCRC32(FData.data(), Size()); }

// ---- Skin image: life, updates, parameters -------------------------------------------------

TORBSkinImage::TORBSkinImage() = default;

TORBSkinImage::~TORBSkinImage() {
    FDormantData.reset();
    FreePixels();
}

void TORBSkinImage::Assign(const TPersistent *source) {
    // Returning early here matters because AssignFromImage clears the target before it reads the
    // source.
    if (source == this) return;
    obWithUpdate(*this, [&] {
        DoAssign(source);
        Changed();
    });
}

// Sources of any other type are ignored and leave the image as it was.
void TORBSkinImage::DoAssign(const TPersistent *source) {
    if (auto image = dynamic_cast<const TORBSkinImage *>(source)) {
        AssignFromImage(image);
    } else if (auto bitmap = dynamic_cast<const TBitmap *>(source)) {
        AssignFromBitmap(bitmap);
    }
}

void TORBSkinImage::AssignFromImage(const TORBSkinImage *source) {
    Clear();
    // A dormant source stays dormant: its compressed bytes are cloned and the flags are taken from
    // them, without inflating.
    if (source->FDormantData) {
        FWidth = source->FWidth;
        FHeight = source->FHeight;
        FColorCount = source->FColorCount;
        FDormantData = source->FDormantData->Clone();
        FHasAlpha = FDormantData->HasAlpha();
        FColorsPremultiplied = FDormantData->ColorsPremultiplied();
    } else if (source->FColors) {
        // Unpacked pixels are copied into a new DIB section of the same size.
        AllocatePixels(source->FWidth, source->FHeight);
        std::memcpy(FColors, source->FColors, static_cast<size_t>(FColorCount) * 4);
        FHasAlpha = source->FHasAlpha;
        FColorsPremultiplied = source->FColorsPremultiplied;
    }
    // Parameters go through the setters, so each one that differs calls Changed.
    DoAssignParams(source);
}

void TORBSkinImage::DoAssignParams(const TORBSkinImage *source) {
    SetAllowColoration(source->FAllowColoration);
    SetSizingMode(source->FSizingMode);
    SetHitTestMask(source->FHitTestMask);
    SetLayout(source->FLayout);
    SetMargins(source->FMargins);
    SetStretchMode(source->FStretchMode);
    SetTiledAreas(source->FTiledAreas);
    SetTiledAreasMode(source->FTiledAreasMode);
    SetContentOffsets(source->FContentOffsets);
    // SetFrameCount runs after SetLayout and after the size is copied, because its clamp reads
    // FLayout, FWidth and FHeight.
    SetFrameCount(source->FFrameCount);
    SetHitTestMaskFrameIndex(source->FHitTestMaskFrameIndex);
}

// Drops both pixel forms and resets the alpha flag to Default, so the next GetHasAlpha analyses
// afresh. Parameters such as margins and frame count are kept, and no listener is notified.
void TORBSkinImage::Clear() {
    FDormantData.reset();
    FreePixels();
    FWidth = FHeight = FColorCount = 0;
    FHasAlpha = TORBBoolean::Default;
    FColorsPremultiplied = false;
    FFrameInfoValid = false;
}

void TORBSkinImage::BeginUpdate() { ++FUpdateCount; }

void TORBSkinImage::EndUpdate() { EndUpdateCore(true); }

// LoadFromStream passes false so that frame states read from the stream stay valid; EndUpdate
// passes true. Listeners run only when the count returns to 0.
void TORBSkinImage::EndUpdateCore(bool invalidateFrameInfo) {
    --FUpdateCount;
    if (invalidateFrameInfo) FFrameInfoValid = false;
    if (FUpdateCount == 0) NotifyListeners();
}

// Every parameter change invalidates the cached frame states, since layout, frame count and
// margins all feed them.
void TORBSkinImage::Changed() {
    FFrameInfoValid = false;
    if (FUpdateCount == 0) NotifyListeners();
}

void TORBSkinImage::NotifyListeners() {
    // A listener may remove itself (or others) while it is called.
    const std::vector<TORBSkinImageListener> listeners = FListeners;
    for (const TORBSkinImageListener &listener : listeners) listener(this);
}

// Duplicates are allowed and each copy is called; RemoveListener takes out only the first match.
void TORBSkinImage::AddListener(const TORBSkinImageListener &listener) { FListeners.push_back(listener); }

void TORBSkinImage::RemoveListener(const TORBSkinImageListener &listener) {
    auto it = std::find(FListeners.begin(), FListeners.end(), listener);
    if (it != FListeners.end()) FListeners.erase(it);
}

namespace {
// Assigns and reports true only when the value differs, so setters call Changed only for real
// changes.
template <typename T> bool Store(T &field, const T &value) {
    if (field == value) return false;
    field = value;
    return true;
}
// RECT has no == operator, so it is compared byte by byte.
bool SameRect(const RECT &a, const RECT &b) { return std::memcmp(&a, &b, sizeof(RECT)) == 0; }
bool Store(RECT &field, const RECT &value) {
    if (SameRect(field, value)) return false;
    field = value;
    return true;
}
} // namespace

void TORBSkinImage::SetAllowColoration(bool value) {
    if (Store(FAllowColoration, value)) Changed();
}
void TORBSkinImage::SetContentOffsets(const RECT &value) {
    if (Store(FContentOffsets, value)) Changed();
}
void TORBSkinImage::SetFrameCount(int32_t value) {
    // min runs before max, so even an image of width 0 gets a count of 1. Example: layout 0, width
    // 100: a value of 0 becomes 1, and 250 becomes 100.
    value = std::max(std::min(value, FLayout == 1 ? FHeight : FWidth), 1);
    if (Store(FFrameCount, value)) Changed();
}
void TORBSkinImage::SetHitTestMask(uint8_t value) {
    if (Store(FHitTestMask, value)) Changed();
}
void TORBSkinImage::SetHitTestMaskFrameIndex(int32_t value) {
    if (Store(FHitTestMaskFrameIndex, value)) Changed();
}
void TORBSkinImage::SetLayout(uint8_t value) {
    if (Store(FLayout, value)) Changed();
}
void TORBSkinImage::SetMargins(const RECT &value) {
    if (Store(FMargins, value)) Changed();
}
void TORBSkinImage::SetSizingMode(uint8_t value) {
    if (Store(FSizingMode, value)) Changed();
}
void TORBSkinImage::SetStretchMode(uint8_t value) {
    if (Store(FStretchMode, value)) Changed();
}
void TORBSkinImage::SetTiledAreas(const TORBSkinImageTiledAreas &value) {
    if (Store(FTiledAreas, value)) Changed();
}
void TORBSkinImage::SetTiledAreasMode(uint8_t value) {
    if (Store(FTiledAreasMode, value)) Changed();
}

// ---- Skin image: pixels ------------------------------------------------------------------

void TORBSkinImage::AllocatePixels(int32_t width, int32_t height) {
    // Freeing first means a failed allocation leaves no pixels behind.
    FreePixels();
    // Keeps width * height * 4 within int32. Example: 30000 x 20000 = 600000000 pixels exceeds
    // INT32_MAX / 4 = 536870911 and throws.
    if (width < 0 || height < 0 || static_cast<int64_t>(width) * height > INT32_MAX / 4)
        throw EORBSkinImageException(Format(kImageTooLarge, width, height));
    FWidth = width;
    FHeight = height;
    FColorCount = width * height;
    // An empty image keeps its width and height but gets no handle and no colour pointer.
    if (FColorCount == 0) return;
    BITMAPINFO info{};
    obInitBitmapInfoHeader(info.bmiHeader, width, height);
    void *bits = nullptr;
    // With no section handle, CreateDIBSection allocates the pixels itself and returns their
    // address in bits; FHandle owns that memory and FColors only points into it.
    FHandle.Reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!FHandle || !bits) {
        FHandle.Reset();
        // Resetting the size keeps FColorCount from claiming pixels that do not exist.
        FWidth = FHeight = FColorCount = 0;
        throw EORBSkinImageException(Format(kCannotCreateHandle, width, height));
    }
    FColors = static_cast<TORBPixel32 *>(bits);
}

void TORBSkinImage::FreePixels() {
    // FColors is only a view into the DIB section, so it is cleared together with the handle that
    // owns the memory.
    FColors = nullptr;
    FHandle.Reset();
}

// Does nothing when pixels exist or nothing is packed. Otherwise it allocates, inflates into the
// new pixels, and drops the compressed copy only after that succeeded.
void TORBSkinImage::Unpack() {
    if (FColors || !FDormantData) return;
    AllocatePixels(FWidth, FHeight);
    // Still dormant on failure: the size stays, and the next use fails the same way.
    obWithRollback([this] { FDormantData->Decompress(FColors, FColorCount, FHasAlpha, FColorsPremultiplied); },
                   [this] { FreePixels(); });
    FDormantData.reset();
}

// Returns null for an empty image; access through here always unpacks first.
TORBPixel32 *TORBSkinImage::Colors() {
    Unpack();
    return FColors;
}

// Compresses at the current global level and frees the pixels. Width, height and flags stay, so
// the image still reports its size; an already dormant or empty image is left as it is.
void TORBSkinImage::Dormant() {
    if (!FColors) return;
    FDormantData = New<TORBSkinImageBitsStorage>(FColors, FColorCount, FHasAlpha, FColorsPremultiplied);
    FreePixels();
}

void TORBSkinImage::SetColorsPremultiplied(bool value) {
    Unpack();
    if (FColors && value != FColorsPremultiplied) {
        if (value) {
            // An image whose alpha is all 0 is an image without alpha channel; it must be
            // recognised before premultiplying, which would wipe every pixel.
            if (FHasAlpha == TORBBoolean::Default) GetHasAlpha();
            obSkinImagePremultiply(FColors, FColorCount);
        } else {
            obSkinImageUnpremultiply(FColors, FColorCount);
        }
    }
    // The flag is stored even when there are no pixels to convert.
    FColorsPremultiplied = value;
}

// Once decided, the answer is cached in FHasAlpha; until then every pixel is analysed.
bool TORBSkinImage::GetHasAlpha() {
    if (FHasAlpha != TORBBoolean::Default) return FHasAlpha == TORBBoolean::True;
    Unpack();
    // An empty image reports no alpha and stays Default, so pixels added later are analysed.
    if (!FColors) return false;
    const TORBSkinImageFrameState state = TORBSkinImageAnalyzer::Analyze(FColors, FColorCount);
    if (state == sifsTransparent) {
        // An all-zero alpha means an alpha-less picture: it is turned into a key-colour image and
        // has alpha only if a key pixel was found. The pixels changed, so the cached frame states
        // are stale.
        FHasAlpha = obBooleanFrom(obSkinImageMakeKeyed(FColors, FColorCount));
        FFrameInfoValid = false;
    } else {
        // A single colour at full alpha counts as opaque; state >> 24 is its alpha byte, for
        // example 0xFF302010 >> 24 = 255.
        const bool opaque = state == sifsOpaque || (obSkinImageStateIsColor(state) && (state >> 24) == 255);
        FHasAlpha = obBooleanFrom(!opaque);
    }
    return FHasAlpha == TORBBoolean::True;
}

bool TORBSkinImage::GetPixel(int32_t x, int32_t y, TORBPixel32 &pixel) {
    Unpack();
    // Pixels come back premultiplied, because the whole image is converted first and stays
    // converted.
    SetColorsPremultiplied(true);
    // Both coordinates are checked, so that a point left or right of the image does not
    // wrap to a neighbouring row.
    if (!FColors || x < 0 || y < 0 || x >= FWidth || y >= FHeight) return false;
    // Row-major index: at width 10, point (3, 2) is element 23.
    pixel = FColors[static_cast<ptrdiff_t>(y) * FWidth + x];
    return true;
}

void TORBSkinImage::ApplyColorSchema(const TORBColorSchema &schema) {
    // Nothing happens unless coloration is allowed and the schema is assigned; after that, Changed
    // is called even for an empty image.
    if (!FAllowColoration || !schema.IsAssigned()) return;
    Unpack();
    if (FColors) TORBColors::ApplyColorSchema(FColors, FColorCount, schema);
    Changed();
}

// ---- Skin image: frames ------------------------------------------------------------------

int32_t TORBSkinImage::GetFrameWidth() const { return FLayout == 1 ? FWidth : FWidth / FFrameCount; }

// Layout 1 stacks frames vertically, and any other layout places them side by side; integer
// division drops spare pixels, so a width of 100 in 3 frames gives 33 each.
int32_t TORBSkinImage::GetFrameHeight() const { return FLayout == 1 ? FHeight / FFrameCount : FHeight; }

// An index out of range falls back to frame 0 instead of throwing. Example: layout 0, width 100, 4
// frames, index 2 gives left 50 and right 75.
RECT TORBSkinImage::GetFrameRect(int32_t index) const {
    if (index < 0 || index >= FFrameCount) index = 0;
    const int32_t w = GetFrameWidth(), h = GetFrameHeight();
    if (FLayout == 1) return RECT{0, index * h, w, (index + 1) * h};
    return RECT{index * w, 0, (index + 1) * w, h};
}

// Tiled areas win unless mode 1 is set, and margins apply unless mode 2 is set; mode 0 with both
// areas and margins set gives 2.
uint8_t TORBSkinImage::GetActualSizingMode() const {
    if (FSizingMode != 1 && !FTiledAreas.IsEmpty()) return 2;
    if (FSizingMode != 2 && (FMargins.left || FMargins.top || FMargins.right || FMargins.bottom)) return 1;
    return 0;
}

// Recomputes the state of each frame and, when margins are in use, of its inner area. The result
// stays cached until Changed, EndUpdate, Clear or GetHasAlpha clears the valid flag.
void TORBSkinImage::UpdateFrameInfo() {
    if (FFrameInfoValid) return;
    Unpack();
    // The analysis runs on premultiplied pixels, so the image is converted first.
    SetColorsPremultiplied(true);
    // An empty image still gets FrameCount entries, all transparent.
    FFrameInfo.assign(static_cast<size_t>(FFrameCount), sifsTransparent);
    FFrameInfoContent.assign(static_cast<size_t>(FFrameCount), sifsTransparent);
    const bool margins = GetActualSizingMode() == 1;
    for (int32_t i = 0; i < FFrameCount; ++i) {
        const RECT frame = GetFrameRect(i);
        TORBSkinImageFrameState state = sifsTransparent;
        if (FColors) state = TORBSkinImageAnalyzer::AnalyzeArea(FColors, FWidth, frame);
        FFrameInfo[i] = state;
        FFrameInfoContent[i] = state;
        // Only mixed or opaque frames get a separate content scan; a transparent or single-colour
        // frame's content keeps the frame's state.
        if (margins && FColors && (state == sifsSemiTransparent || state == sifsOpaque)) {
            RECT content = obRectContent(frame, FMargins);
            // Clamps the content rectangle into the frame and keeps right >= left and bottom >=
            // top, so margins larger than the frame leave an empty area that scans as transparent.
            content.right = std::max(content.left, std::min<LONG>(content.right, frame.right));
            content.bottom = std::max(content.top, std::min<LONG>(content.bottom, frame.bottom));
            content.left = std::max(content.left, frame.left);
            content.top = std::max(content.top, frame.top);
            FFrameInfoContent[i] = TORBSkinImageAnalyzer::AnalyzeArea(FColors, FWidth, content);
        }
    }
    FFrameInfoValid = true;
}

TORBSkinImageFrameState TORBSkinImage::GetFrameState(int32_t index) {
    UpdateFrameInfo();
    // Unlike GetFrameRect, an index outside 0 to FrameCount - 1 throws here.
    if (index < 0 || index >= static_cast<int32_t>(FFrameInfo.size()))
        throw EORBSkinImageException(kInvalidFrameInfoIndex);
    return FFrameInfo[index];
}

TORBSkinImageFrameState TORBSkinImage::GetFrameContentState(int32_t index) {
    UpdateFrameInfo();
    if (index < 0 || index >= static_cast<int32_t>(FFrameInfoContent.size()))
        throw EORBSkinImageException(kInvalidFrameInfoIndex);
    return FFrameInfoContent[index];
}

// ---- Skin image: equality ------------------------------------------------------------------

std::vector<TORBPixel32> TORBSkinImage::PremultipliedCopy() const {
    // Works on a copy, so a const object's pixels and flags stay as they are; an image without
    // data returns an empty vector.
    std::vector<TORBPixel32> copy(static_cast<size_t>(FColorCount));
    bool premultiplied = FColorsPremultiplied;
    TORBBoolean hasAlpha = FHasAlpha;
    if (FColors)
        std::memcpy(copy.data(), FColors, copy.size() * 4);
    else if (FDormantData)
        FDormantData->Decompress(copy.data(), FColorCount, hasAlpha, premultiplied);
    else
        return {};
    if (!premultiplied) {
        // The same recognition of alpha-less pixels as before a real premultiplication.
        if (hasAlpha == TORBBoolean::Default &&
            TORBSkinImageAnalyzer::Analyze(copy.data(), FColorCount) == sifsTransparent)
            obSkinImageMakeKeyed(copy.data(), FColorCount);
        obSkinImagePremultiply(copy.data(), FColorCount);
    }
    return copy;
}

// Compares parameters and size first, then runs cheap byte checks, and only last compares
// premultiplied copies of both images.
bool TORBSkinImage::Equals(const TObject *other) const {
    if (!other || typeid(*other) != typeid(*this)) return false;
    const auto *o = static_cast<const TORBSkinImage *>(other);
    const bool sameParams = FHeight == o->FHeight && FWidth == o->FWidth && SameRect(FMargins, o->FMargins) &&
                            FAllowColoration == o->FAllowColoration && FHitTestMask == o->FHitTestMask &&
                            FHitTestMaskFrameIndex == o->FHitTestMaskFrameIndex && FLayout == o->FLayout &&
                            FStretchMode == o->FStretchMode && FTiledAreas == o->FTiledAreas &&
                            FTiledAreasMode == o->FTiledAreasMode && SameRect(FContentOffsets, o->FContentOffsets) &&
                            FSizingMode == o->FSizingMode && FFrameCount == o->FFrameCount &&
                            FColorCount == o->FColorCount;
    if (!sameParams) return false;
    const bool hasData = FColors || FDormantData, otherHasData = o->FColors || o->FDormantData;
    // An image without data equals nothing, itself included, because this test comes before the
    // identity check.
    if (!hasData || !otherHasData) return false;
    if (other == this) return true;
    // Equal compressed bytes prove equal pixels; unequal ones prove nothing, so the comparison
    // continues.
    if (FDormantData && o->FDormantData && FDormantData->Equals(o->FDormantData.get())) return true;
    // When both images share the premultiplied flag, their raw bytes are compared directly.
    if (FColors && o->FColors && FColorsPremultiplied == o->FColorsPremultiplied)
        return std::memcmp(FColors, o->FColors, static_cast<size_t>(FColorCount) * 4) == 0;
    // Mixed forms, such as one image packed and the other unpacked, or different
    // premultiplication, are compared through premultiplied copies.
    const std::vector<TORBPixel32> mine = PremultipliedCopy(), theirs = o->PremultipliedCopy();
    return mine.size() == theirs.size() && std::memcmp(mine.data(), theirs.data(), mine.size() * 4) == 0;
}

// Hashes premultiplied pixels, so the packed and unpacked forms of one picture hash alike; an
// image without data hashes to 0.
uint32_t TORBSkinImage::GetHashCode() const {
    const std::vector<TORBPixel32> pixels = PremultipliedCopy();
    if (pixels.empty()) return 0;
    return obSkinImageCRC32(pixels.data(), static_cast<uint32_t>(pixels.size() * 4));
}
