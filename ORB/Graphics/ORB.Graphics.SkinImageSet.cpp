/*
 * Keeps one skin image per DPI, picks the image to use for a given DPI, and caches hue-tinted
 * copies of those images. Items are reference counted. The set holds one reference to each item in
 * FItems through the collection's notification hook: adding an item takes a reference and a
 * listener, and removing it detaches and releases it. When only one reference is left, an item
 * packs its pixels dormant. Any change to a listed item empties the tinted cache, and the set
 * takes no references on those copies. A set is saved as its items' streams with "NEXT" between
 * them and is loaded back in the same order.
 */
#include "ORB.Graphics.SkinImageSet.h"

#include "Format.h"
#include "Streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace {
const wchar_t kInvalidDPI[] = L"The %d dpi is not valid.";
const wchar_t kDPIExists[] = L"Image for %d dpi is already exists.";
const wchar_t kItemFormat[] = L"%d%% / %d dpi - %dx%d";
constexpr char kNext[] = "NEXT";
} // namespace

// ---- Items -------------------------------------------------------------------------------

TORBSkinImageSetItem::TORBSkinImageSetItem(int32_t dpi) : FDPI(dpi) {}

void TORBSkinImageSetItem::AddRef() { ++FRefCount; }

// When the count falls to 1, only one holder is left (for a listed item, the set), so the pixels
// are packed dormant unless the item is detached. At 0 the item frees itself. Returns the count
// that is left.
int32_t TORBSkinImageSetItem::Release() {
    const int32_t left = --FRefCount;
    if (left == 1 && !FDetached) {
        Dormant();
    } else if (left == 0) {
        FreeObject(this);
    }
    return left;
}

// Called when the item leaves its set or its tinted list, so that later releases by other holders
// no longer make it dormant.
void TORBSkinImageSetItem::Detach() { FDetached = true; }

void TORBSkinImageSetItem::BeforeDestruction() {
    FDetached = true;
    TORBSkinImage::BeforeDestruction();
}

// Assign copies the pixels and parameters, and DoAssign carries the DPI across as well.
TORBSkinImageSetItem *TORBSkinImageSetItem::Clone() const {
    TOwned<TORBSkinImageSetItem> copy = New<TORBSkinImageSetItem>(FDPI);
    copy->Assign(this);
    return copy.release();
}

// Items with equal pixels and parameters still differ when their DPIs differ.
bool TORBSkinImageSetItem::Equals(const TObject *other) const {
    return TORBSkinImage::Equals(other) && static_cast<const TORBSkinImageSetItem *>(other)->FDPI == FDPI;
}

// For 144 dpi and a 32 x 32 image this gives "150% / 144 dpi - 32x32", since MulDiv(100, 144, 96)
// is 150.
std::wstring TORBSkinImageSetItem::ToString() const {
    return Format(kItemFormat, MulDiv(100, FDPI, 96), FDPI, Width(), Height());
}

// The DPI is copied only from another item; a bitmap or a plain skin image leaves it unchanged.
void TORBSkinImageSetItem::DoAssign(const TPersistent *source) {
    TORBSkinImage::DoAssign(source);
    if (auto item = dynamic_cast<const TORBSkinImageSetItem *>(source)) FDPI = item->FDPI;
}

void TORBSkinImageSetItem::ReadChunk(TStream *stream, uint32_t id, int32_t size) {
    if (id != kSkinImageChunkDPI) return TORBSkinImage::ReadChunk(stream, id, size);
    uint8_t bytes[2];
    ReadChunkData(stream, bytes, 2);
    // Little-endian 16 bits: the bytes 0x90 0x00 give 144.
    FDPI = bytes[0] | bytes[1] << 8;
}

void TORBSkinImageSetItem::WriteChunks(TStream *stream, int32_t &count) {
    // The DPI chunk goes after the base chunks, is cut to 16 bits and is counted with them.
    TORBSkinImage::WriteChunks(stream, count);
    int64_t start = 0;
    obStreamBeginWriteChunk(stream, kSkinImageChunkDPI, start);
    obStreamWriteWord(stream, static_cast<uint16_t>(FDPI));
    obStreamEndWriteChunk(stream, start);
    ++count;
}

void TORBSkinImageSetTintedItem::Detach() {
    TORBSkinImageSetItem::Detach();
    // Forgetting the list keeps BeforeDestruction from removing the item from a list that has
    // already let it go.
    FList = nullptr;
}

void TORBSkinImageSetTintedItem::BeforeDestruction() {
    // A copy that is still listed takes itself out when its last release frees it.
    if (FList) FList->Remove(this);
    FList = nullptr;
    TORBSkinImageSetItem::BeforeDestruction();
}

// ---- Tinted items ------------------------------------------------------------------------

TORBSkinImageSetTintedItemList::~TORBSkinImageSetTintedItemList() { Clear(); }

void TORBSkinImageSetTintedItemList::Add(TORBSkinImageSetTintedItem *item) {
    FList.push_back(item);
    // The item records its list so that it can remove itself when destroyed.
    item->FList = this;
}

void TORBSkinImageSetTintedItemList::Remove(TORBSkinImageSetTintedItem *item) {
    auto it = std::find(FList.begin(), FList.end(), item);
    if (it != FList.end()) FList.erase(it);
}

TORBSkinImageSetTintedItem *TORBSkinImageSetTintedItemList::Find(int32_t dpi, TAlphaColor color) const {
    for (TORBSkinImageSetTintedItem *item : FList)
        if (item->DPI() == dpi && item->Color() == color) return item;
    return nullptr;
}

void TORBSkinImageSetTintedItemList::Clear() {
    std::vector<TORBSkinImageSetTintedItem *> items;
    // Swapping the vector out first means Remove finds nothing while items are freed. A detached
    // item that someone still holds stays alive until its last Release frees it.
    items.swap(FList);
    for (TORBSkinImageSetTintedItem *item : items) {
        item->Detach();
        // A copy that no texture ever took would otherwise be lost with the list.
        if (item->RefCount() == 0) FreeObject(item);
    }
}

// ---- Set ---------------------------------------------------------------------------------

TORBSkinImageSet::TORBSkinImageSet() {
    // Every insertion, removal or replacement in FItems passes through ItemNotify, which maintains
    // the reference counts. Clear then gives the new set its single minimum-DPI item.
    FItems.SetOnNotify([this](TObject *, TORBSkinImageSetItem *const &item, TCollectionNotification action) {
        ItemNotify(item, action);
    });
    Clear();
}

TORBSkinImageSet::~TORBSkinImageSet() {
    // Cleared so that the removals made by RemoveAll do not fire OnChange during destruction.
    FOnChange = nullptr;
    RemoveAll();
}

void TORBSkinImageSet::ItemNotify(TORBSkinImageSetItem *item, TCollectionNotification action) {
    const TORBSkinImageListener listener = obSkinImageListener<&TORBSkinImageSet::ItemChanged>(this);
    if (action == TCollectionNotification::cnAdded) {
        item->AddRef();
        item->AddListener(listener);
    } else {
        // The item is detached before it is released, so a holder outside the set that later drops
        // the count to 1 does not make the item dormant.
        item->Detach();
        item->RemoveListener(listener);
        item->Release();
    }
    Changed(kChangeContent);
}

void TORBSkinImageSet::ItemChanged(TObject *) {
    // The tinted copies were made from the old pixels, so the cache is dropped.
    FTintedItems.Clear();
    Changed(kChangeContent);
}

void TORBSkinImageSet::DoChanged(uint8_t) {
    if (FOnChange) FOnChange(this);
}

void TORBSkinImageSet::RemoveAll() {
    // Leaves the set with no items at all; every caller except the destructor adds one afterwards.
    FItems.Clear();
    FTintedItems.Clear();
}

void TORBSkinImageSet::Clear() {
    obWithUpdate(*this, [&] {
        FTintedItems.Clear();
        // Deleting from the end keeps the remaining indices valid. The minimum-DPI item is kept
        // and emptied rather than replaced, so existing references to it stay valid.
        for (int32_t i = FItems.Count() - 1; i >= 0; --i)
            if (FItems.Items(i)->DPI() != kSkinImageSetMinDPI) FItems.Delete(i);
        if (FItems.Count() > 0)
            FItems.Items(0)->Clear();
        else
            InsertInOrder(New<TORBSkinImageSetItem>(kSkinImageSetMinDPI).release());
    });
}

void TORBSkinImageSet::CheckDPI(int32_t dpi) {
    if (dpi < kSkinImageSetMinDPI || dpi > kSkinImageSetMaxDPI) throw Exception(Format(kInvalidDPI, dpi));
}

void TORBSkinImageSet::InsertInOrder(TORBSkinImageSetItem *item) {
    // Right after the last item of a smaller DPI, so before any item of the same DPI.
    int32_t index = 0;
    // For DPIs 96, 144 and 192 and a new item at 120, the index ends at 1.
    for (int32_t i = 0; i < FItems.Count(); ++i)
        if (FItems.Items(i)->DPI() < item->DPI()) index = i + 1;
    FItems.Insert(index, item);
}

TORBSkinImageSetItem *TORBSkinImageSet::CreateImage(int32_t dpi) {
    CheckDPI(dpi);
    // Unlike Add, this refuses a DPI that is already present instead of replacing its item.
    if (Find(dpi)) throw Exception(Format(kDPIExists, dpi));
    TORBSkinImageSetItem *item = New<TORBSkinImageSetItem>(dpi).release();
    InsertInOrder(item);
    return item;
}

TORBSkinImageSetItem *TORBSkinImageSet::AddImage(const TBitmap *bitmap, int32_t dpi) {
    CheckDPI(dpi);
    // If Add throws, TOwned frees the item. After Add succeeds, the set holds the reference and
    // the returned pointer is only borrowed.
    TOwned<TORBSkinImageSetItem> item = New<TORBSkinImageSetItem>(dpi);
    item->Assign(bitmap);
    Add(item.get());
    return item.release();
}

void TORBSkinImageSet::Add(TORBSkinImageSetItem *item) {
    obWithUpdate(*this, [&] {
        TORBSkinImageSetItem *existing = GetImage(item->DPI());
        // GetImage may return a nearer item at a lower DPI, so only an exact DPI match is
        // replaced.
        if (existing && existing->DPI() == item->DPI()) FItems.Remove(existing);
        InsertInOrder(item);
    });
}

void TORBSkinImageSet::AssignImage(const TBitmap *bitmap, int32_t dpi) {
    // Checked before anything is removed: a refused DPI must not leave the set without images.
    CheckDPI(dpi);
    obWithUpdate(*this, [&] {
        RemoveAll();
        AddImage(bitmap, dpi);
    });
}

TORBSkinImageSetItem *TORBSkinImageSet::GetImage(int32_t dpi) const {
    // GetImage returns the item with the nearest DPI not above the request, or item 0 when no item
    // qualifies. With items 96, 144 and 192, a request for 168 gives 144 and a request for 72
    // gives 96.
    if (FItems.Count() == 0) return nullptr;
    TORBSkinImageSetItem *candidate = FItems.Items(0);
    for (int32_t i = 1; i < FItems.Count(); ++i) {
        TORBSkinImageSetItem *item = FItems.Items(i);
        if (item->DPI() <= dpi && std::abs(item->DPI() - dpi) < std::abs(candidate->DPI() - dpi)) candidate = item;
    }
    return candidate;
}

TORBSkinImageSetItem *TORBSkinImageSet::Find(int32_t dpi) const {
    for (int32_t i = 0; i < FItems.Count(); ++i)
        if (FItems.Items(i)->DPI() == dpi) return FItems.Items(i);
    return nullptr;
}

TORBSkinImageSetItem *TORBSkinImageSet::GetTintedImage(int32_t dpi, const TORBColorSchema &schema) {
    if (!schema.IsAssigned()) return GetImage(dpi);
    uint8_t r = 0, g = 0, b = 0;
    // The hue and the intensity (a percentage scaled to 0..255, so 50 gives 128) are combined with
    // lightness 128 into the colour that keys the cache.
    TORBColors::HSLtoRGB(schema.Hue, static_cast<uint8_t>(std::min(MulDiv(255, schema.HueIntensity, 100), 255)), 128, r,
                         g, b);
    const TAlphaColor color = obMakeAlphaColor(255, r, g, b);
    if (TORBSkinImageSetTintedItem *tinted = FTintedItems.Find(dpi, color)) return tinted;
    TORBSkinImageSetItem *source = GetImage(dpi);
    if (!source) return nullptr;
    // Copies are made at the source's DPI, so DPIs that fall back to the same source share one
    // copy.
    if (source->DPI() != dpi)
        if (TORBSkinImageSetTintedItem *tinted = FTintedItems.Find(source->DPI(), color)) return tinted;
    TOwned<TORBSkinImageSetTintedItem> owned = New<TORBSkinImageSetTintedItem>(source->DPI(), color);
    owned->Assign(source);
    // The pixels are converted to straight alpha before the hue change. Colors unpacks dormant
    // pixels first.
    owned->SetColorsPremultiplied(false);
    uint8_t h = 0, s = 0, l = 0;
    // Hue and saturation are taken back from the rounded RGB colour, and the saturation is turned
    // back into a percentage for ChangeHue.
    TORBColors::RGBtoHSL(r, g, b, h, s, l);
    if (TORBPixel32 *pixels = owned->Colors())
        TORBColors::ChangeHue(pixels, owned->ColorCount(), h, static_cast<uint8_t>(MulDiv(100, s, 255)));
    TORBSkinImageSetTintedItem *tinted = owned.release();
    // The list holds the copy, not the set. The copy is freed when the list is cleared and no one
    // else holds it.
    FTintedItems.Add(tinted);
    return tinted;
}

// A loaded DPI that is out of range or already used by another item removes the item and raises an
// error. A duplicate is reported before a range error.
void TORBSkinImageSet::CheckLoadedDPI(TORBSkinImageSetItem *item) {
    const int32_t dpi = item->DPI();
    bool duplicate = false;
    for (int32_t i = 0; i < FItems.Count(); ++i)
        if (FItems.Items(i) != item && FItems.Items(i)->DPI() == dpi) duplicate = true;
    if (dpi >= kSkinImageSetMinDPI && dpi <= kSkinImageSetMaxDPI && !duplicate) return;
    FItems.Remove(item);
    if (duplicate) throw Exception(Format(kDPIExists, dpi));
    CheckDPI(dpi);
}

void TORBSkinImageSet::LoadFromStream(TStream *stream) {
    obWithUpdate(*this, [&] {
        Clear();
        for (;;) {
            // Each item starts at the minimum DPI and takes its DPI from its own DPI chunk. Items
            // are appended in stream order and are not sorted.
            TORBSkinImageSetItem *item = FItems.Items(FItems.Count() - 1);
            item->LoadFromStream(stream);
            CheckLoadedDPI(item);
            char next[4];
            const int32_t got = stream->Read(next, 4);
            if (got == 4 && std::memcmp(next, kNext, 4) == 0) {
                FItems.Add(New<TORBSkinImageSetItem>(kSkinImageSetMinDPI).release());
                continue;
            }
            // Seeking back by the bytes read leaves whatever follows the set in the stream
            // untouched, including a short read at its end.
            stream->Seek(-got, soCurrent);
            break;
        }
        Changed(kChangeContent);
    });
}

void TORBSkinImageSet::SaveToStream(TStream *stream) {
    obWithUpdate(*this, [&] {
        for (int32_t i = 0; i < FItems.Count(); ++i) {
            // The separator goes only between items, which matches what the loader looks for.
            if (i > 0) stream->WriteBuffer(kNext, 4);
            FItems.Items(i)->SaveToStream(stream);
        }
    });
}

void TORBSkinImageSet::Unshare() {
    obWithUpdate(*this, [&] {
        for (int32_t i = 0; i < FItems.Count(); ++i)
            if (FItems.Items(i)->RefCount() > 1) FItems.SetItems(i, FItems.Items(i)->Clone());
    });
}

bool TORBSkinImageSet::Equals(const TObject *other) const {
    // Items are compared pairwise in order, so the same items in a different order are not equal.
    if (!other || typeid(*other) != typeid(*this)) return false;
    const auto *o = static_cast<const TORBSkinImageSet *>(other);
    if (o->Count() != Count()) return false;
    for (int32_t i = 0; i < Count(); ++i)
        if (!Items(i)->Equals(o->Items(i))) return false;
    return true;
}

void TORBSkinImageSet::DoAssign(const TPersistent *source) {
    if (auto set = dynamic_cast<const TORBSkinImageSet *>(source)) {
        RemoveAll();
        // The sets share the same item objects, and each item gains a reference. Unshare separates
        // them later.
        FItems.AddRange(set->FItems);
        return;
    }
    // Any other source goes into the single minimum-DPI item, which is first cloned if it is
    // shared.
    Clear();
    Unshare();
    FItems.Items(0)->Assign(source);
}
