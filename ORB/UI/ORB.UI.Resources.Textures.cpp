/*
 * A texture either follows a master texture through its ID or owns a skin image set. Only a
 * texture with no master keeps an image set. The drawn image (FImage) is picked from the root of
 * the master chain for the current target DPI and colour schema, and is held by a COM reference.
 * Every event that can change that pick goes through UpdateImage and SetImage: master, DPI,
 * schema, coloration, an image-set change or a resource change. SetImage also recomputes
 * FScaleDPI. The metric getters pass the image's values through Scale and return zero or empty
 * without an image. TORBGlyph adds a frame index kept within the image's frame count.
 */
#include "ORB.UI.Resources.h"

#include "ORB.UI.Resources.Streams.h"

#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.Ex.BitmapLayer.h"
#include "ORB.Graphics.SkinImageSet.h"

#include "Exceptions.h"
#include "Format.h"
#include "Streams.h"

#include <algorithm>

TORBResourceTexture::~TORBResourceTexture() = default;

void TORBResourceTexture::BeforeDestruction() {
    TORBResource::BeforeDestruction();
    FImage.Reset();
    FImageSet.reset();
}

// The defaults are set before the base initialization, which resets the ID and may link a master.
// If no master was linked and no image set exists yet, MasterChanged is called directly so a
// standalone texture gets its own image set.
void TORBResourceTexture::InitializeCore() {
    FScaleDPI = 96;
    FScalable = TORBBoolean::Default;
    TORBResource::InitializeCore();
    if (!Master() && !FImageSet) MasterChanged();
}

void TORBResourceTexture::SetAllowColoration(TORBBoolean value) {
    if (FAllowColoration == value) return;
    FAllowColoration = value;
    // Picks the image again, because the coloration flag decides whether the tinted or untinted
    // item is used.
    SetImage(GetImage(TargetDPI(), value));
}

void TORBResourceTexture::SetScalable(TORBBoolean value) {
    if (FScalable == value) return;
    FScalable = value;
    UpdateScaleDPI();
}

// Walks from this texture up through its masters, and the first Scalable that is not Default wins.
// If every one is Default, the result is true. For example, this texture Default with master False
// gives false.
bool TORBResourceTexture::ResolvedScalable() const {
    for (const TORBResourceTexture *texture = this; texture;
         texture = static_cast<const TORBResourceTexture *>(texture->Master()))
        if (texture->FScalable != TORBBoolean::Default) return texture->FScalable == TORBBoolean::True;
    return true;
}

// A linked texture hands the request to its master, passing its own FAllowColoration when the
// caller gave Default. So the tint comes from the root texture's FColorSchema, not this texture's.
TORBSkinImageSetItem *TORBResourceTexture::GetImage(int32_t dpi, TORBBoolean allowColoration) {
    if (auto *master = static_cast<TORBResourceTexture *>(Master())) {
        if (allowColoration == TORBBoolean::Default) allowColoration = FAllowColoration;
        return master->GetImage(dpi, allowColoration);
    }
    if (!FImageSet) return nullptr;
    // At the root, a Default flag is taken from the 96-DPI item's own AllowColoration. A missing
    // item counts as allowed.
    if (allowColoration == TORBBoolean::Default) {
        TORBSkinImageSetItem *item = FImageSet->GetImage(96);
        allowColoration = obBooleanFrom(!item || item->AllowColoration());
    }
    return FImageSet->GetTintedImage(dpi,
                                     allowColoration == TORBBoolean::True ? FColorSchema : TORBColorSchema::Default());
}

void TORBResourceTexture::UpdateImage() {
    if (IsDestroying()) return;
    SetImage(GetImage(TargetDPI(), FAllowColoration));
}

void TORBResourceTexture::SetImage(TORBSkinImageSetItem *image) {
    // Content changes only when the pointer differs. UpdateScaleDPI always runs, because the
    // target DPI can change while the same item stays.
    obWithUpdate(*this, [&] {
        if (FImage.Get() != image) {
            // The new reference is taken before the old one goes.
            Microsoft::WRL::ComPtr<TORBSkinImageSetItem>(image).Swap(FImage);
            Changed(rcContent);
        }
        UpdateScaleDPI();
    });
}

void TORBResourceTexture::UpdateScaleDPI() {
    if (!FImage) return;
    // Scalable gives 96 × target / image DPI, and non-scalable gives 96. For example, target 192
    // with a 96-DPI image gives 192, and target 192 with a 192-DPI image gives 96. Without an
    // image, the old value stays.
    FScaleDPI = ResolvedScalable() ? MulDiv(96, TargetDPI(), FImage->DPI()) : 96;
}

void TORBResourceTexture::ImageSetChanged(TObject *) {
    obWithUpdate(*this, [this] {
        UpdateImage();
        Changed(rcContent);
    });
}

// Gaining a master drops the texture's own image set. Losing it, when not being destroyed, creates
// a fresh set whose change event feeds ImageSetChanged. Either way the drawn image is picked
// again.
void TORBResourceTexture::MasterChanged() {
    TORBResource::MasterChanged();
    if (Master())
        FImageSet.reset();
    else if (!IsDestroying() && !FImageSet) {
        FImageSet = New<TORBSkinImageSet>();
        FImageSet->SetOnChange([this](TObject *sender) { ImageSetChanged(sender); });
    }
    UpdateImage();
}

void TORBResourceTexture::ResourceChangedCore(TObject *sender, TORBResource *resource) {
    TORBResource::ResourceChangedCore(sender, resource);
    UpdateImage();
}

void TORBResourceTexture::TargetDPIChanged() {
    TORBResource::TargetDPIChanged();
    UpdateImage();
}

void TORBResourceTexture::ApplyColorSchema(const TORBColorSchema &schema) {
    if (FColorSchema == schema) return;
    FColorSchema = schema;
    UpdateImage();
}

void TORBResourceTexture::AssignImage(const TBitmap *bitmap, int32_t dpi) {
    // Marking the texture overriden comes before loading the bitmap into its own image set, in the
    // same order the Data property is read.
    SetOverriden(true);
    FImageSet->AssignImage(bitmap, dpi);
}

// Follows Master() to the end of the chain and returns that texture's image set, which may be
// null.
const TORBSkinImageSet *TORBResourceTexture::ResolvedImageSet() const {
    const TORBResourceTexture *texture = this;
    while (texture->Master()) texture = static_cast<const TORBResourceTexture *>(texture->Master());
    return texture->FImageSet.get();
}

RECT TORBResourceTexture::ContentOffsets() const {
    if (!FImage) return RECT{};
    RECT r = FImage->ContentOffsets();
    return RECT{Scale(r.left), Scale(r.top), Scale(r.right), Scale(r.bottom)};
}

RECT TORBResourceTexture::Margins() const {
    if (!FImage) return RECT{};
    RECT r = FImage->Margins();
    return RECT{Scale(r.left), Scale(r.top), Scale(r.right), Scale(r.bottom)};
}

int32_t TORBResourceTexture::FrameWidth() const { return FImage ? Scale(FImage->GetFrameWidth()) : 0; }
int32_t TORBResourceTexture::FrameHeight() const { return FImage ? Scale(FImage->GetFrameHeight()) : 0; }
int32_t TORBResourceTexture::FrameCount() const { return FImage ? FImage->FrameCount() : 0; }
bool TORBResourceTexture::IsEmpty() const { return !FImage || FImage->IsEmpty(); }

bool TORBResourceTexture::HasAlpha() const { return FImage && FImage->GetHasAlpha(); }

uint8_t TORBResourceTexture::StretchMode() const { return FImage ? FImage->StretchMode() : 0; }

bool TORBResourceTexture::HitTest(const RECT &bounds, int32_t x, int32_t y) const {
    return !FImage || FImage->HitTest(bounds, x, y);
}

void TORBResourceTexture::Draw(TCanvas *canvas, const RECT &r, int32_t frameIndex, bool enabled, uint8_t alpha) {
    if (FImage) FImage->Draw(canvas, r, frameIndex, enabled, alpha);
}

// Borders in borders keep their edge. When every border is in the set, or the image has no content
// offsets, the texture is drawn as is.
void TORBResourceTexture::DrawClipped(TCanvas *canvas, const RECT &r, TORBBorders borders, int32_t frameIndex) {
    const RECT offsets = ContentOffsets();
    if (kAllBorders.SubsetOf(borders) ||
        (offsets.left == 0 && offsets.top == 0 && offsets.right == 0 && offsets.bottom == 0)) {
        Draw(canvas, r, frameIndex);
        return;
    }
    // Each side left out of borders is pushed outward by its content offset, and clipping to r
    // then cuts that edge off. For example, left offset 4 and r.left 10 with mLeft absent draws
    // from 6 and clips at 10, hiding the 4-pixel left edge.
    RECT widened = r;
    if (!borders.Contains(TORBBorder::mLeft)) widened.left -= offsets.left;
    if (!borders.Contains(TORBBorder::mTop)) widened.top -= offsets.top;
    if (!borders.Contains(TORBBorder::mRight)) widened.right += offsets.right;
    if (!borders.Contains(TORBBorder::mBottom)) widened.bottom += offsets.bottom;
    // The guard keeps the caller's clip region, and drawing happens only when obIntersectClipRect
    // reports success.
    TORBClipRegionGuard guard(canvas->Handle());
    if (obIntersectClipRect(canvas->Handle(), r)) Draw(canvas, widened, frameIndex);
}

// Compares the image sets at the roots of both master chains. Two null sets are equal, and a
// single null set is unequal. TORBResource::Equals checks the class first, so the static_cast
// holds there.
bool TORBResourceTexture::IsEqual(const TORBResource *resource) const {
    const TORBSkinImageSet *own = ResolvedImageSet();
    const TORBSkinImageSet *other = static_cast<const TORBResourceTexture *>(resource)->ResolvedImageSet();
    if (!own || !other) return own == other;
    return own->Equals(other);
}

// A texture counts as storing a value when it has data or a Scalable other than Default.
bool TORBResourceTexture::IsValueStored() const { return IsDataStored() || FScalable != TORBBoolean::Default; }

// Both flags are always copied. With assignValue, which DoAssign sets when the ID is empty, the
// schema and the source's resolved image set are copied into this texture's own set. Otherwise
// only the schema is applied, which picks the image again if it differs.
void TORBResourceTexture::AssignCore(const TORBResource *source, bool assignValue) {
    auto *other = static_cast<const TORBResourceTexture *>(source);
    FAllowColoration = other->FAllowColoration;
    FScalable = other->FScalable;
    if (assignValue) {
        FColorSchema = other->FColorSchema;
        if (FImageSet && other->ResolvedImageSet()) FImageSet->Assign(other->ResolvedImageSet());
        UpdateImage();
    } else {
        ApplyColorSchema(other->FColorSchema);
    }
}

std::wstring TORBResourceTexture::ToStringCore() const {
    // An empty texture reads "No Image". Otherwise the text is the scaled frame size, such as
    // "32x16".
    if (IsEmpty()) return L"No Image";
    return Format(L"%dx%d", FrameWidth(), FrameHeight());
}

TObject *TORBResourceTexture::GetResource(const std::wstring &id, TORBResourceClass resourceClass, TObject *sender) {
    return GetOwnersResource(id, resourceClass, sender);
}

void TORBResourceTexture::ReadProperty(const std::wstring &name, const TStreamValue &value) {
    if (name == L"Overriden")
        SetOverriden(value.AsBoolean());
    else if (name == L"AllowColoration")
        SetAllowColoration(obResourceBooleanFromStream(value));
    else if (name == L"Scalable")
        SetScalable(obResourceBooleanFromStream(value));
    else if (name == L"Data") {
        // Data must be a binary value, and any other kind throws EReadError.
        if (value.Kind != TValueType::vaBinary) throw EReadError(L"Invalid property value");
        SetOverriden(true);
        TMemoryStream stream;
        // The bytes go into a memory stream that is rewound to position 0 before the image set
        // loads it. No bytes gives an empty stream.
        if (!value.Bytes.empty()) stream.WriteBuffer(value.Bytes.data(), static_cast<int64_t>(value.Bytes.size()));
        stream.SetPosition(0);
        FImageSet->LoadFromStream(&stream);
    } else
        TORBResource::ReadProperty(name, value);
}

// Writes the ID, then each flag only when it is not Default.
void TORBResourceTexture::WritePublishedProperties(std::vector<TStreamProperty> &properties) const {
    WriteIDProperty(properties);
    if (FAllowColoration != TORBBoolean::Default)
        properties.push_back({L"AllowColoration", obResourceBooleanToStream(FAllowColoration)});
    if (FScalable != TORBBoolean::Default) properties.push_back({L"Scalable", obResourceBooleanToStream(FScalable)});
}

// "Data" is the image set's own stream; reading it makes the texture overriden again.
void TORBResourceTexture::WriteDefinedProperties(std::vector<TStreamProperty> &properties) const {
    // Nothing is written unless data is stored and this texture has its own image set. The saved
    // stream is rewound and copied out whole.
    if (!IsDataStored() || !FImageSet) return;
    TMemoryStream stream;
    FImageSet->SaveToStream(&stream);
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
    stream.SetPosition(0);
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    properties.push_back({L"Data", TStreamValue::Binary(std::move(bytes))});
}

// ---- Glyph -------------------------------------------------------------------------------

int32_t TORBGlyph::Clamped(int32_t value) const {
    // Negative values become 0. With an image, the upper bound is FrameCount() − 1, and it is
    // never below 0. For example, 5 frames with 9 gives 4. An empty texture applies only the lower
    // bound.
    value = std::max(0, value);
    if (!IsEmpty()) value = std::min(value, std::max(0, FrameCount() - 1));
    return value;
}

void TORBGlyph::SetFrameIndex(int32_t value) {
    value = Clamped(value);
    if (FFrameIndex == value) return;
    FFrameIndex = value;
    Changed(rcColorSchema);
}

void TORBGlyph::DoChanged(uint8_t changes) {
    TORBResourceTexture::DoChanged(changes);
    // After any change, the index is clamped again because a new image may have fewer frames. For
    // example, index 4 becomes 1 when the image drops to 2 frames.
    FFrameIndex = Clamped(FFrameIndex);
}

// Renders the current frame at its own size into an offscreen layer at full opacity, then blends
// that layer into r using alpha. The argument order differs from the base Draw.
void TORBGlyph::Draw(TCanvas *canvas, const RECT &r, uint8_t alpha, bool enabled) {
    TORBSkinImageSetItem *image = Image();
    if (!image || image->IsEmpty()) return;
    TORBBitmapLayer layer(image->GetFrameWidth(), image->GetFrameHeight());
    layer.Reset();
    image->Draw(layer.Canvas(), layer.ClientRect(), FFrameIndex, enabled, 255);
    layer.DrawBlend(canvas, r, alpha, true);
}

void TORBGlyph::WritePublishedProperties(std::vector<TStreamProperty> &properties) const {
    TORBResourceTexture::WritePublishedProperties(properties);
    // WriteProperties writes published properties before defined ones, so FrameIndex comes before
    // Data. If the stream is read back in that order, the image is still empty when the index
    // arrives and only the lower bound is applied.
    if (FFrameIndex != 0) properties.push_back({L"FrameIndex", TStreamValue::Int(FFrameIndex)});
}

void TORBGlyph::ReadProperty(const std::wstring &name, const TStreamValue &value) {
    if (name == L"FrameIndex")
        SetFrameIndex(value.AsInteger());
    else
        TORBResourceTexture::ReadProperty(name, value);
}

namespace {
// The class object carries the name that TORBResourceClassRepository::Find matches against.
const TORBResourceClassOf<TORBResourceTexture> kTextureClass(L"TORBResourceTexture");
} // namespace

template <> TORBResourceClass obResourceClassOf<TORBResourceTexture>() { return &kTextureClass; }
TORBResourceClass TORBResourceTexture::GetResourceClass() const { return &kTextureClass; }
