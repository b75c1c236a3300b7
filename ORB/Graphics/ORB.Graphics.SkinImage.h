// ORB.Graphics.SkinImage.h — the picture behind every skinned element: a 32-bit BGRA bitmap
// of one or more frames (control states side by side or stacked) with the rules that fit a
// frame into a target (nine-patch margins, two stretchable or tiled areas, stretch, tile or
// centre), hit-test it and tint it. Pixels that are not drawn can be kept dormant (zlib in
// memory). Images are stored in the chunk stream "ORBIMG32"; two older header formats, BMP
// and every registered image format are read as well.
#pragma once

#include "Handles.h"
#include "ORB.Classes.h"
#include "ORB.Geometry.h"
#include "ORB.Graphics.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.Stream.h"

#include <array>
#include <cstdint>
#include <vector>
#include <windows.h>

class TBitmap;
class TCanvas;
class TStream;

// The state of a frame or of an area of it, as found by the analyser: one of the three
// constants below, or else the one colour of the whole area as a straight-alpha pixel
// (bytes B, G, R, A with A > 0, so the value is always above 2).
using TORBSkinImageFrameState = uint32_t;
using TORBSkinImageFrameStateArray = std::vector<TORBSkinImageFrameState>;
constexpr TORBSkinImageFrameState sifsTransparent = 0;     // alpha 0 everywhere
constexpr TORBSkinImageFrameState sifsSemiTransparent = 1; // alpha varies or is below 255
constexpr TORBSkinImageFrameState sifsOpaque = 2;          // alpha 255, several colours

// True for a state that is a single colour.
constexpr bool obSkinImageStateIsColor(TORBSkinImageFrameState state) { return state > sifsOpaque; }

// Two areas of a frame along one axis that are stretched or tiled while the rest keeps its size.
struct TORBSkinImageTiledAreas {
    int32_t Area1Start = 0;
    int32_t Area1Size = 0;
    int32_t Area2Start = 0;
    int32_t Area2Size = 0;

    bool IsEmpty() const { return Area1Size == 0 && Area2Size == 0; }
    bool operator==(const TORBSkinImageTiledAreas &) const = default;
};

// The five parts of a target along the tiled axis: edge, area 1, middle, area 2, edge. Each
// pair is (start, finish) along the axis.
using TORBSkinImageTiledParts = std::array<TORBRange, 5>;
// Splits [start, finish) for a frame of frameSize pixels along the axis (see the .cpp).
TORBSkinImageTiledParts obSkinImageSplitTiled(int32_t start, int32_t finish, int32_t frameSize,
                                              const TORBSkinImageTiledAreas &areas);

class EORBSkinImageException : public Exception {
public:
    using Exception::Exception;
};

// The zlib level used whenever pixels are compressed, for the whole library; the stream
// writer stores uncompressed pixels ("bits") when it is None.
enum class TORBSkinImageCompression : uint8_t { None = 0, Fastest = 1, Default = 2, Maximum = 3 };
TORBSkinImageCompression obSkinImageCompression();
void obSetSkinImageCompression(TORBSkinImageCompression value); // starts as Fastest

// Unit start-up and shut-down (module order): the shared renderer's lock and memory DC.
void obInitializeSkinImages();
void obFinalizeSkinImages();

// Frame states of pixel arrays (premultiplied or not: only a single colour is read as
// premultiplied and given back straight).
class TORBSkinImageAnalyzer {
public:
    // The state of count pixels in order.
    static TORBSkinImageFrameState Analyze(const TORBPixel32 *pixels, int32_t count);
    // The state of area inside an image of the given width (rows top-down); the area must lie
    // inside the image.
    static TORBSkinImageFrameState AnalyzeArea(const TORBPixel32 *pixels, int32_t width, const RECT &area);
};

// Dormant pixels: a zlib stream of Count * 4 bytes and the state the pixels had.
class TORBSkinImageBitsStorage : public TObject {
public:
    // Compresses count pixels at the library's level. Raises EZCompressionError.
    TORBSkinImageBitsStorage(const TORBPixel32 *colors, int32_t count, TORBBoolean hasAlpha, bool colorsPremultiplied);
    // Reads a 32-bit size and that many bytes. A size below 0, beyond the stream's end or
    // beyond `available` bytes after the size (when that is not negative) raises
    // EORBSkinImageException before anything is allocated.
    TORBSkinImageBitsStorage(TStream *stream, TORBBoolean hasAlpha, bool colorsPremultiplied, int64_t available = -1);

    void WriteToStream(TStream *stream) const; // the size, then the bytes
    // Inflates into count pixels. Anything but exactly count * 4 bytes raises
    // EORBSkinImageException "Dormant data has been corrupted"; zlib failures raise
    // EZDecompressionError.
    void Decompress(TORBPixel32 *colors, int32_t count, TORBBoolean &hasAlpha, bool &colorsPremultiplied) const;
    TOwned<TORBSkinImageBitsStorage> Clone() const;
    bool Equals(const TObject *other) const override; // same class, size and bytes
    uint32_t GetHashCode() const;                     // CRC-32 of the bytes

    const uint8_t *Data() const { return FData.data(); }
    uint32_t Size() const { return static_cast<uint32_t>(FData.size()); }
    TORBBoolean HasAlpha() const { return FHasAlpha; }
    bool ColorsPremultiplied() const { return FColorsPremultiplied; }

private:
    TORBSkinImageBitsStorage() = default;
    std::vector<uint8_t> FData;
    TORBBoolean FHasAlpha = TORBBoolean::Default;
    bool FColorsPremultiplied = false;
};

// A change listener of a skin image, comparable so that it can be removed again.
struct TORBSkinImageListener {
    void (*Code)(void *data, TObject *sender) = nullptr;
    void *Data = nullptr;

    explicit operator bool() const { return Code != nullptr; }
    void operator()(TObject *sender) const { Code(Data, sender); }
    bool operator==(const TORBSkinImageListener &) const = default;
};
template <auto Member> struct TORBSkinImageListenerThunk;
template <typename C, void (C::*Member)(TObject *)> struct TORBSkinImageListenerThunk<Member> {
    static void Call(void *data, TObject *sender) { (static_cast<C *>(data)->*Member)(sender); }
};
template <auto Member, typename C> TORBSkinImageListener obSkinImageListener(C *object) {
    return {&TORBSkinImageListenerThunk<Member>::Call, static_cast<void *>(object)};
}

// Chunk identifiers of the stream format.
constexpr uint32_t kSkinImageChunkBits = obChunkID("bits");
constexpr uint32_t kSkinImageChunkBitz = obChunkID("bitz");
constexpr uint32_t kSkinImageChunkDraw = obChunkID("draw");
constexpr uint32_t kSkinImageChunkLayout = obChunkID("layt");
constexpr uint32_t kSkinImageChunkFrameInfo = obChunkID("ifam");
constexpr uint32_t kSkinImageChunkFrameInfoOld = obChunkID("fram");

class TORBSkinImage : public TORBUnknownPersistent, public IORBColorSchema {
public:
    TORBSkinImage();
    ~TORBSkinImage() override;

    // Nothing for the image itself; otherwise DoAssign and one change.
    void Assign(const TPersistent *source) override;
    // Frees the pixels and the dormant data: 0 x 0, HasAlpha Default, not premultiplied. The
    // drawing parameters stay.
    virtual void Clear();

    void BeginUpdate();
    void EndUpdate(); // the outermost end signals a change
    void Changed();   // the frame states become stale; listeners are called outside updates
    void AddListener(const TORBSkinImageListener &listener);
    void RemoveListener(const TORBSkinImageListener &listener);

    // Reads any format this unit knows (see the .cpp for the layouts). Raises
    // EORBSkinImageException for inconsistent sizes, EReadError for a stream that ends early.
    void LoadFromStream(TStream *stream);
    virtual void SaveToStream(TStream *stream);

    // Packs the pixels into dormant data and releases them; nothing without pixels.
    virtual void Dormant();

    void ApplyColorSchema(const TORBColorSchema &schema) override;
    void Draw(TCanvas *canvas, const RECT &rect, int32_t frameIndex, bool enabled = true, uint8_t alpha = 255);
    bool HitTest(const RECT &bounds, int32_t x, int32_t y);
    // The pixel (premultiplied) at (x, y); false outside the image.
    bool GetPixel(int32_t x, int32_t y, TORBPixel32 &pixel);

    // Equal parameters and equal pixels, however either side holds them (unpacked or dormant).
    bool Equals(const TObject *other) const override;
    uint32_t GetHashCode() const; // CRC-32 of the premultiplied pixels; 0 when empty

    bool IsEmpty() const { return FColorCount == 0; }
    int32_t GetFrameWidth() const;
    int32_t GetFrameHeight() const;
    RECT GetFrameRect(int32_t index) const;
    TORBSkinImageFrameState GetFrameState(int32_t index); // raises "Invalid FrameInfo Index"
    TORBSkinImageFrameState GetFrameContentState(int32_t index);
    bool GetHasAlpha();
    uint8_t GetActualSizingMode() const;

    void SetColorsPremultiplied(bool value);

    // Properties.
    HBITMAP Handle() const { return FHandle.Get(); }
    // The pixels, unpacked first; nullptr for an empty image.
    TORBPixel32 *Colors();
    bool HasPixels() const { return FColors != nullptr; }
    const TORBSkinImageBitsStorage *DormantData() const { return FDormantData.get(); }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    int32_t ColorCount() const { return FColorCount; }
    bool ColorsPremultiplied() const { return FColorsPremultiplied; }
    TORBBoolean HasAlpha() const { return FHasAlpha; }
    bool FrameInfoValid() const { return FFrameInfoValid; }
    const TORBSkinImageFrameStateArray &FrameInfo() const { return FFrameInfo; }
    const TORBSkinImageFrameStateArray &FrameInfoContent() const { return FFrameInfoContent; }
    int32_t UpdateCount() const { return FUpdateCount; }

    bool AllowColoration() const { return FAllowColoration; }
    void SetAllowColoration(bool value);
    const RECT &ContentOffsets() const { return FContentOffsets; }
    void SetContentOffsets(const RECT &value);
    int32_t FrameCount() const { return FFrameCount; }
    void SetFrameCount(int32_t value);
    uint8_t HitTestMask() const { return FHitTestMask; }
    void SetHitTestMask(uint8_t value);
    int32_t HitTestMaskFrameIndex() const { return FHitTestMaskFrameIndex; }
    void SetHitTestMaskFrameIndex(int32_t value);
    uint8_t Layout() const { return FLayout; }
    void SetLayout(uint8_t value);
    const RECT &Margins() const { return FMargins; }
    void SetMargins(const RECT &value);
    uint8_t SizingMode() const { return FSizingMode; }
    void SetSizingMode(uint8_t value);
    uint8_t StretchMode() const { return FStretchMode; }
    void SetStretchMode(uint8_t value);
    const TORBSkinImageTiledAreas &TiledAreas() const { return FTiledAreas; }
    void SetTiledAreas(const TORBSkinImageTiledAreas &value);
    uint8_t TiledAreasMode() const { return FTiledAreasMode; }
    void SetTiledAreasMode(uint8_t value);

protected:
    // A platform bitmap (its pixels, top-down 32-bit) or another skin image; anything else is ignored.
    virtual void DoAssign(const TPersistent *source);
    virtual void DoAssignParams(const TORBSkinImage *source);
    // Reads one chunk whose data starts at the position and has size bytes; reading past
    // those bytes raises EORBSkinImageException. Unknown identifiers are left alone.
    virtual void ReadChunk(TStream *stream, uint32_t id, int32_t size);
    // Writes this class's chunks and adds their number to count.
    virtual void WriteChunks(TStream *stream, int32_t &count);

    // Bounded reads inside the chunk that ReadChunk is handling.
    void ReadChunkData(TStream *stream, void *buffer, int32_t count);
    uint8_t ReadChunkByte(TStream *stream);
    int32_t ReadChunkInt(TStream *stream);

    // Unpacks dormant pixels (nothing when there are pixels or no dormant data).
    void Unpack();

private:
    void AllocatePixels(int32_t width, int32_t height);
    void FreePixels();
    void EndUpdateCore(bool invalidateFrameInfo);
    void NotifyListeners();
    void UpdateFrameInfo();
    void AssignFromBitmap(const TBitmap *bitmap);
    void AssignFromImage(const TORBSkinImage *source);
    void LoadChunks(TStream *stream);
    void LoadLegacy(TStream *stream, bool withFrameTrailer);
    void LoadForeign(TStream *stream);
    void ReadPixelChunk(TStream *stream, bool compressed);
    void ReadFrameInfoChunk(TStream *stream, int32_t size, bool withStates);
    void WritePixelChunk(TStream *stream);
    // The premultiplied pixel bytes, from the pixels or decompressed from the dormant data.
    std::vector<TORBPixel32> PremultipliedCopy() const;

    TBitmapHandle FHandle;
    bool FAllowColoration = true;
    int32_t FColorCount = 0;
    TORBPixel32 *FColors = nullptr;
    bool FColorsPremultiplied = false;
    RECT FContentOffsets{};
    TOwned<TORBSkinImageBitsStorage> FDormantData;
    int32_t FFrameCount = 1;
    TORBSkinImageFrameStateArray FFrameInfo;
    TORBSkinImageFrameStateArray FFrameInfoContent;
    bool FFrameInfoValid = false;
    TORBBoolean FHasAlpha = TORBBoolean::Default;
    int32_t FHeight = 0;
    uint8_t FHitTestMask = 0;
    int32_t FHitTestMaskFrameIndex = 0;
    uint8_t FLayout = 0;
    RECT FMargins{};
    uint8_t FSizingMode = 0;
    uint8_t FStretchMode = 0;
    TORBSkinImageTiledAreas FTiledAreas;
    uint8_t FTiledAreasMode = 0;
    int32_t FUpdateCount = 0;
    int32_t FWidth = 0;
    std::vector<TORBSkinImageListener> FListeners;
    // End of the chunk that ReadChunk is handling (stream position).
    int64_t FChunkEnd = 0;
    uint32_t FChunkID = 0;
    int32_t FChunkSize = 0;
};
