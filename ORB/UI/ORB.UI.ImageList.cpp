/*
 * Implements an image list that records the DPI its images were drawn for, draws every image
 * through a bitmap layer, and stores its image data in form files as a zlib stream behind a small
 * header. Deflate, Inflate and ReadUInt32 serve that format: WriteData writes it, and ReadData
 * reads it back before handing the inflated bytes to the platform reader. Free helpers draw an
 * image scaled or unscaled into a rectangle, compute a list's size for a DPI and rewire a
 * control's image-list field. The replacer walks the published properties of a root's components,
 * reduces each image list's name to a base name and looks up siblings in the list's owner by scale
 * suffix and dark mode, caching each answer per list.
 */
#include "ORB.UI.ImageList.h"

#include "Exceptions.h"
#include "Finally.h"
#include "Graphics.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.UI.Application.h"
#include "ORB.Utils.RTTI.h"
#include "ORB.Utils.Stream.h"
#include "Streams.h"
#include "ZLib.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace {
// Only the first four bytes of the image data are compared with these signatures, as raw bytes
// without a terminator.
const char kSignatureCompressed[4] = {'L', 'I', 'C', 'Z'};
const char kSignatureForeign[4] = {'L', 'I', 'a', 'L'};
const wchar_t kForeignNotSupported[] = L"LCL-imagelists are not supported.";
const wchar_t kDark[] = L"Dark";

// SourceDPI is clamped to [kDefaultDPI, kMaxDPI], and kDefaultDPI is also the 100 % reference from
// which scale suffixes are derived.
constexpr int32_t kDefaultDPI = 96;
constexpr int32_t kMaxDPI = 480;
// The scale steps below a target DPI that the replacer falls back to: 100 % to 300 %.
constexpr int32_t kScaleSteps[] = {96, 120, 144, 168, 192, 216, 240, 288};
// The scale suffixes in per cent that a sibling's name may carry.
constexpr int32_t kMinScaleSuffix = 100;
constexpr int32_t kMaxScaleSuffix = 300;
// Size of the input and output buffers in Deflate and Inflate; larger data passes through them in
// several rounds.
constexpr int32_t kZBuffer = 65536;

// Compresses data at level 9 into stream as one zlib stream.
void Deflate(const uint8_t *data, int64_t size, TStream *stream) {
    z_stream z{};
    int rc = deflateInit(&z, Z_BEST_COMPRESSION);
    if (rc != Z_OK) throw EZCompressionError(obZLibErrorText(rc));
    auto end = obScopeExit([&z] { deflateEnd(&z); });
    std::vector<uint8_t> out(kZBuffer);
    int64_t left = size;
    const uint8_t *next = data;
    for (;;) {
        // zlib counts input in uInt, so input is fed in slices of at most 2^30 bytes: a 3 GiB
        // buffer goes in as three slices, the last one with Z_FINISH.
        const uInt chunk = static_cast<uInt>(std::min<int64_t>(left, 1 << 30));
        z.next_in = const_cast<Bytef *>(next);
        z.avail_in = chunk;
        next += chunk;
        left -= chunk;
        // For size 0 the single empty slice is already the last, so a complete empty zlib stream
        // is still written.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) throw EZCompressionError(obZLibErrorText(rc));
            // The inner loop repeats while the output buffer came back full, because deflate may
            // still have output pending.
            stream->WriteBuffer(out.data(), static_cast<int64_t>(out.size() - z.avail_out));
        } while (z.avail_out == 0);
        // After Z_FINISH the inner loop has drained every pending byte, so the zlib stream is
        // complete.
        if (flush == Z_FINISH) break;
    }
}

// Inflates the zlib stream read from source until exactly size bytes are in target. A
// stream that ends early raises EReadError "Stream read error"; corrupt data the
// decompressor's error.
void Inflate(TStream *source, uint8_t *target, int64_t size) {
    z_stream z{};
    int rc = inflateInit(&z);
    if (rc != Z_OK) throw EZDecompressionError(obZLibErrorText(rc));
    auto end = obScopeExit([&z] { inflateEnd(&z); });
    std::vector<uint8_t> in(kZBuffer);
    int64_t produced = 0;
    // For size 0 the loop never runs and nothing is read from source.
    while (produced < size) {
        // Input is refilled only once the previous block is fully consumed, in reads of up to 64
        // KiB.
        if (z.avail_in == 0) {
            const int32_t read = source->Read(in.data(), static_cast<int32_t>(in.size()));
            if (read <= 0) throw EReadError(L"Stream read error");
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(read);
        }
        z.next_out = target + produced;
        // Output is capped at 2^30 bytes per call for the same uInt reason as in Deflate; produced
        // then counts what this call actually wrote.
        z.avail_out = static_cast<uInt>(std::min<int64_t>(size - produced, 1 << 30));
        const uInt before = z.avail_out;
        rc = inflate(&z, Z_NO_FLUSH);
        produced += before - z.avail_out;
        if (rc == Z_STREAM_END && produced < size) throw EReadError(L"Stream read error");
        // Z_BUF_ERROR only says no progress was possible with these buffers, so the loop goes on
        // and fetches more input.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw EZDecompressionError(obZLibErrorText(rc));
    }
}

uint32_t ReadUInt32(TStream *stream) {
    uint8_t bytes[4];
    stream->ReadBuffer(bytes, 4);
    // The value is assembled as little-endian whatever the host's byte order: the bytes 10 27 00
    // 00 (hex) give 10000.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The layer with image index of list drawn into it, enabled, at (0, 0).
TOwned<TORBBitmapLayer> NewImageLayer(TCustomImageList *list, int32_t index) {
    auto layer = New<TORBBitmapLayer>(list->Width(), list->Height());
    layer->Reset();
    list->Draw(layer->Canvas(), 0, 0, index, true);
    return layer;
}

// name without a trailing scale suffix (three digits from 100 to 300), then without a
// trailing "Dark". Other digits are part of the name: Images2 is not a scaled Images.
std::wstring BaseName(std::wstring name) {
    // Only a trailing run of exactly three digits counts. ImagesDark150 loses 150 here and Dark
    // below, giving Images, while Images050 keeps its digits because 50 is under 100.
    if (name.size() >= 3 && std::all_of(name.end() - 3, name.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
        const int32_t scale = std::stoi(name.substr(name.size() - 3));
        if (scale >= kMinScaleSuffix && scale <= kMaxScaleSuffix) name.resize(name.size() - 3);
    }
    // Dark is matched ignoring case and only after the scale suffix is removed, so Images150Dark
    // becomes Images150, not Images.
    const size_t dark = std::size(kDark) - 1;
    if (name.size() >= dark &&
        CompareStringOrdinal(name.c_str() + name.size() - dark, -1, kDark, -1, TRUE) == CSTR_EQUAL)
        name.resize(name.size() - dark);
    return name;
}
} // namespace

// ---------------------------------------------------------------------------------------
// TORBImageList

TORBImageList::TORBImageList(TComponent *owner) : TImageList(owner) {
    // A new list starts at 32-bit colour without a mask, so DoDraw takes its per-pixel alpha path.
    SetColorDepth(TColorDepth::cd32Bit);
    SetMasked(false);
}

void TORBImageList::SetScalable(bool value) {
    if (value == Scalable()) return;
    // Only the two defaults are set. Turning scaling off after SetSourceDPI(144) and on again
    // gives 96, not 144.
    FSourceDPI = value ? kDefaultDPI : 0;
    Change();
}

void TORBImageList::SetSourceDPI(int32_t value) {
    // 0 stays 0, meaning not scalable. Other values are clamped first, so 72 becomes 96 and 600
    // becomes 480, and Change fires only if the clamped value differs.
    if (value != 0) value = std::clamp(value, kDefaultDPI, kMaxDPI);
    if (value == FSourceDPI) return;
    FSourceDPI = value;
    Change();
}

// obDrawImage builds the same layer through NewImageLayer for lists of other classes.
TOwned<TORBBitmapLayer> TORBImageList::CreateLayer(int32_t index) { return NewImageLayer(this, index); }

void TORBImageList::DoDraw(int32_t index, TCanvas *canvas, int32_t x, int32_t y, uint32_t style, bool enabled) {
    // A list with no area draws nothing, so no zero-sized layer is created.
    if (Width() < 1 || Height() < 1) return;
    auto layer = New<TORBBitmapLayer>(Width(), Height());
    if (ColorDepth() == TColorDepth::cd32Bit) {
        layer->Reset();
        // The image is always drawn enabled into the layer; the disabled look is applied to the
        // layer afterwards, the same way for every colour depth.
        TImageList::DoDraw(index, layer->Canvas(), 0, 0, style, true);
    } else {
        TCanvas *layerCanvas = layer->Canvas();
        // Lower depths carry no alpha. The layer is filled with clFuchsia and that colour is made
        // transparent after drawing, so clFuchsia pixels of the image itself turn transparent too.
        layerCanvas->Brush()->SetColor(clFuchsia);
        layerCanvas->Brush()->SetStyle(bsSolid);
        layerCanvas->FillRect(layer->ClientRect());
        TImageList::DoDraw(index, layerCanvas, 0, 0, style, true);
        layer->MakeTransparent(clFuchsia);
    }
    if (!enabled) layer->MakeDisabled();
    layer->DrawBlendAt(canvas, POINT{x, y}, 255);
}

/* Form-file format of the image data:
     offset 0   4 bytes  "LICZ"
     offset 4   u32 LE   U, the size of the platform's own image-list data
     offset 8   u32 LE   P, the size of the zlib stream that follows
     offset 12  P bytes  zlib stream (level 9) inflating to the U bytes of platform data
   Anything that does not begin with "LICZ" (or the foreign "LIaL") is platform data. */
void TORBImageList::ReadData(TStream *stream) {
    char signature[4];
    stream->ReadBuffer(signature, 4);
    // The foreign signature is checked first, so such data is rejected instead of being handed to
    // the platform reader.
    if (std::memcmp(signature, kSignatureForeign, 4) == 0) throw EInvalidGraphic(kForeignNotSupported);
    if (std::memcmp(signature, kSignatureCompressed, 4) != 0) {
        // Unrecognised data is platform data. The four bytes are put back so the platform reader
        // sees its own header, which requires a seekable stream.
        stream->Seek(-4, soCurrent);
        TImageList::ReadData(stream);
        return;
    }
    const uint32_t unpacked = ReadUInt32(stream);
    const uint32_t packed = ReadUInt32(stream);
    const int64_t start = stream->Position();
    auto data = New<TMemoryStream>();
    // The buffer is sized to U before Inflate writes straight into its memory, and Inflate fails
    // if the zlib stream ends before filling it.
    data->SetSize(unpacked);
    {
        // Inflate reads through a window over the P packed bytes that begin at start.
        auto window = New<TORBSubStream>(stream, soReference, start, packed);
        Inflate(window.get(), static_cast<uint8_t *>(data->Memory()), unpacked);
    }
    // The decompressor reads ahead in blocks: what follows the packed data starts at its end.
    stream->SetPosition(start + packed);
    // The platform reader parses the inflated bytes as if they had come straight from the form
    // file.
    TImageList::ReadData(data.get());
}

void TORBImageList::WriteData(TStream *stream) {
    // The compressed format is used only while writing a form file; any other WriteData call gets
    // the platform's plain format, which ReadData also accepts.
    if (!ComponentState().Contains(TComponentStateItem::csWriting)) {
        TImageList::WriteData(stream);
        return;
    }
    auto data = New<TMemoryStream>();
    // The platform data goes to memory first because U must be known before the header is written.
    TImageList::WriteData(data.get());
    stream->WriteBuffer(kSignatureCompressed, 4);
    obStreamWriteDWord(stream, static_cast<uint32_t>(data->Size()));
    // P is unknown until deflating ends, so a zero is written as a placeholder and patched below.
    obStreamWriteDWord(stream, 0);
    const int64_t start = stream->Position();
    Deflate(static_cast<const uint8_t *>(data->Memory()), data->Size(), stream);
    const int64_t end = stream->Position();
    // start - 4 is P's offset. If U = 1000 compresses to 300 bytes, 300 is written there and the
    // position returns to end, so later writes follow the zlib stream; the stream must be
    // seekable.
    stream->SetPosition(start - 4);
    obStreamWriteDWord(stream, static_cast<uint32_t>(end - start));
    stream->SetPosition(end);
}

// ---------------------------------------------------------------------------------------
// Free functions

void obDrawImage(TCanvas *canvas, const RECT &r, TCustomImageList *imageList, int32_t imageIndex, bool enabled,
                 bool smooth) {
    if (!imageList || imageIndex < 0 || !obRectVisible(canvas, r)) return;
    // The layer path runs only when both sides differ. For a 16x16 list, r of 24x24 scales the
    // image, while r of 16x24 draws it unscaled at r's top-left.
    if (r.right - r.left != imageList->Width() && r.bottom - r.top != imageList->Height()) {
        auto *orbList = dynamic_cast<TORBImageList *>(imageList);
        TOwned<TORBBitmapLayer> layer =
            orbList ? orbList->CreateLayer(imageIndex) : NewImageLayer(imageList, imageIndex);
        // The layer is greyed before blending, so the disabled look is scaled into r along with
        // the image.
        if (!enabled) layer->MakeDisabled();
        layer->DrawBlend(canvas, r, 255, smooth);
    } else {
        imageList->Draw(canvas, r.left, r.top, imageIndex, enabled);
    }
}

SIZE obGetImageListSize(TCustomImageList *imageList, int32_t targetDPI) {
    if (!imageList) return SIZE{0, 0};
    SIZE size{imageList->Width(), imageList->Height()};
    auto *orbList = dynamic_cast<TORBImageList *>(imageList);
    // Only a scalable TORBImageList is rescaled. 16x16 images for 96 DPI give MulDiv(16, 144, 96)
    // = 24 at 144 DPI, and the same images declared for 192 DPI give 12.
    if (orbList && orbList->Scalable()) {
        size.cx = MulDiv(size.cx, targetDPI, orbList->SourceDPI());
        size.cy = MulDiv(size.cy, targetDPI, orbList->SourceDPI());
    }
    return size;
}

void obSetImageList(TCustomImageList *value, TCustomImageList *&field, TChangeLink *changeLink, TComponent *notifier) {
    // Assigning the current list again fires no Change.
    if (value == field) return;
    if (field) {
        // The old list is unhooked before field is overwritten, so it no longer notifies notifier
        // or the link.
        field->RemoveFreeNotification(notifier);
        if (changeLink) field->UnRegisterChanges(changeLink);
    }
    field = value;
    if (field) {
        if (changeLink) field->RegisterChanges(changeLink);
        field->FreeNotification(notifier);
    }
    // Change runs on every real assignment, including one that sets field to null.
    if (changeLink) changeLink->Change();
}

// ---------------------------------------------------------------------------------------
// TORBImageListReplacer

TORBImageListReplacer::TORBImageListReplacer(int32_t targetDPI, bool darkMode)
    : FCache(New<TORBObjectDictionary>()), FDarkMode(darkMode), FTargetDPI(targetDPI) {}

void TORBImageListReplacer::Execute(int32_t targetDPI, TComponent *root) {
    // One replacer serves all components, so its cache spans the whole root; it is freed when
    // Execute returns.
    auto replacer = New<TORBImageListReplacer>(targetDPI, TORBApplication::IsDarkMode());
    // Only components owned directly by root are started from; ProcessObject walks down from each.
    for (int32_t i = 0; i < root->ComponentCount(); ++i) replacer->Process(root->Components(i));
}

void TORBImageListReplacer::Process(TObject *obj) {
    std::vector<TObject *> path;
    ProcessObject(obj, path);
}

void TORBImageListReplacer::ProcessObject(TObject *obj, std::vector<TObject *> &path) {
    TRTTI::TPropList properties;
    int32_t count = 0;
    // An object whose class is not described to TRTTI is skipped before it joins path, so push and
    // pop stay paired.
    if (!TRTTI::GetPropList(obj, properties, count)) return;
    path.push_back(obj);
    for (const TRttiProperty *property : properties) {
        if (property->Kind() != TTypeKind::tkClass) continue;
        TObject *value = property->GetObjectValue(obj);
        if (!value) continue;
        // Components are never entered. Image lists among them are replaced, and other referenced
        // components are neither replaced nor walked from here.
        if (auto *component = dynamic_cast<TComponent *>(value)) {
            auto *list = dynamic_cast<TCustomImageList *>(component);
            if (!list) continue;
            TCustomImageList *replacement = Replacement(list);
            // The setter is called only when the replacement differs.
            if (replacement != list) property->SetObjectValue(obj, replacement);
        } else if (dynamic_cast<TPersistent *>(value)) {
            // An object that refers back to one on the way down would be walked forever.
            if (std::find(path.begin(), path.end(), value) == path.end()) ProcessObject(value, path);
        }
    }
    path.pop_back();
}

TCustomImageList *TORBImageListReplacer::Replacement(TCustomImageList *list) {
    TObject *cached = nullptr;
    // Lists without a sibling are cached too, mapped to themselves, so each list is searched at
    // most once per replacer.
    if (FCache->TryGetValue(list, cached)) return static_cast<TCustomImageList *>(cached);
    TCustomImageList *replacement = FindReplacement(list);
    FCache->AddOrSetValue(list, replacement);
    return replacement;
}

TCustomImageList *TORBImageListReplacer::FindReplacement(TCustomImageList *list) {
    const std::wstring base = BaseName(list->Name());
    // Siblings are found among the owner's components, so an ownerless list stays, and so does one
    // whose name reduces to nothing, such as Dark.
    if (base.empty() || !list->Owner()) return list;
    // The target comes first, then each step below it from the largest down. At 144 DPI this tries
    // suffixes 150, 125, 100 and then the bare base name; at 200 DPI it tries 208, then 200, 175,
    // 150, 125 and 100.
    if (TCustomImageList *found = Try(list, base, FTargetDPI)) return found;
    for (auto step = std::rbegin(kScaleSteps); step != std::rend(kScaleSteps); ++step) {
        if (*step >= FTargetDPI) continue;
        if (TCustomImageList *found = Try(list, base, *step)) return found;
    }
    return list;
}

TCustomImageList *TORBImageListReplacer::Try(TCustomImageList *list, const std::wstring &base, int32_t dpi) {
    // MulDiv rounds: 120 DPI gives 125, 168 gives 175 and 288 gives 300.
    const std::wstring scale = std::to_wstring(MulDiv(100, dpi, kDefaultDPI));
    auto lookup = [list](const std::wstring &name) {
        // A component with that name that is not an image list counts as not found.
        return dynamic_cast<TCustomImageList *>(list->Owner()->FindComponent(name));
    };
    // In dark mode, the Dark sibling of a scale wins over the light one of the same scale.
    if (FDarkMode)
        if (TCustomImageList *found = lookup(base + kDark + scale)) return found;
    if (TCustomImageList *found = lookup(base + scale)) return found;
    // The unsuffixed base name counts only as 100 %.
    if (dpi == kDefaultDPI) return lookup(base);
    return nullptr;
}
