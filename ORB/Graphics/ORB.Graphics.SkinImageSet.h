// ORB.Graphics.SkinImageSet.h — one skin image per screen DPI: the set picks the image made
// for the nearest lower DPI, keeps tinted copies for colour schemas, and reads and writes all
// its images as one stream (each image's chunk stream with an "XDPI" chunk, "NEXT" between
// images). Images are shared by counted references: the set holds one while an image is
// listed, every texture one while it shows it; an image that only the set holds is packed.
#pragma once

#include "ORB.Classes.Collections.h"
#include "ORB.Graphics.SkinImage.h"

#include <cstdint>
#include <string>
#include <vector>

class TORBSkinImageSetTintedItemList;

constexpr uint32_t kSkinImageChunkDPI = obChunkID("XDPI");
constexpr int32_t kSkinImageSetMinDPI = 96;
constexpr int32_t kSkinImageSetMaxDPI = 480;

class TORBSkinImageSetItem : public TORBSkinImage {
public:
    explicit TORBSkinImageSetItem(int32_t dpi = kSkinImageSetMinDPI);

    // Counted references. The item frees itself when the count drops to 0; when only the
    // set still holds it (the count drops to 1) and it is still listed, its pixels are packed.
    // Release answers the count left, so ComPtr can hold an item.
    void AddRef();
    int32_t Release();
    int32_t RefCount() const { return FRefCount; }
    bool Detached() const { return FDetached; }
    virtual void Detach();

    // A new item (no references yet) with the same DPI, assigned from this one.
    TORBSkinImageSetItem *Clone() const;
    bool Equals(const TObject *other) const override; // the image's Equals and the same DPI
    // "<percent>% / <dpi> dpi - <width>x<height>"
    std::wstring ToString() const;

    int32_t DPI() const { return FDPI; }
    void SetDPI(int32_t value) { FDPI = value; }

    void BeforeDestruction() override;

protected:
    void DoAssign(const TPersistent *source) override;
    void ReadChunk(TStream *stream, uint32_t id, int32_t size) override;
    void WriteChunks(TStream *stream, int32_t &count) override;

private:
    int32_t FDPI;
    int32_t FRefCount = 0;
    bool FDetached = false;
};

// A tinted copy of an item for one tint colour. Never packed: recolouring it again would cost
// more than the memory it keeps.
class TORBSkinImageSetTintedItem : public TORBSkinImageSetItem {
public:
    TORBSkinImageSetTintedItem(int32_t dpi, TAlphaColor color) : TORBSkinImageSetItem(dpi), FColor(color) {}

    void Dormant() override {}
    void Detach() override;
    void BeforeDestruction() override; // leaves its list

    TAlphaColor Color() const { return FColor; }
    TORBSkinImageSetTintedItemList *List() const { return FList; }

private:
    friend class TORBSkinImageSetTintedItemList;
    TORBSkinImageSetTintedItemList *FList = nullptr;
    TAlphaColor FColor;
};

class TORBSkinImageSet;

// The tinted copies of a set. The list does not own them: an item lives by its references.
class TORBSkinImageSetTintedItemList : public TObject {
public:
    explicit TORBSkinImageSetTintedItemList(TORBSkinImageSet *owner) : FOwner(owner) {}
    ~TORBSkinImageSetTintedItemList() override;

    void Add(TORBSkinImageSetTintedItem *item);
    void Remove(TORBSkinImageSetTintedItem *item);
    TORBSkinImageSetTintedItem *Find(int32_t dpi, TAlphaColor color) const;
    // Detaches every item and forgets it; items nobody ever referenced are freed, the others
    // live on while their holders keep them.
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(FList.size()); }
    TORBSkinImageSet *Owner() const { return FOwner; }

private:
    std::vector<TORBSkinImageSetTintedItem *> FList;
    TORBSkinImageSet *FOwner;
};

class TORBSkinImageSet : public TORBLockablePersistent {
public:
    static constexpr uint8_t kChangeContent = 1;

    TORBSkinImageSet();
    ~TORBSkinImageSet() override;

    // One empty 96-dpi image remains.
    void Clear();
    int32_t Count() const { return FItems.Count(); }
    TORBSkinImageSetItem *Items(int32_t index) const { return FItems.Items(index); }

    // Raises Exception "The %d dpi is not valid." outside 96..480.
    static void CheckDPI(int32_t dpi);
    // A new empty image for dpi; raises for an invalid DPI or one that already has an image.
    TORBSkinImageSetItem *CreateImage(int32_t dpi);
    // A new image of dpi loaded from the bitmap, replacing any image of that DPI.
    TORBSkinImageSetItem *AddImage(const TBitmap *bitmap, int32_t dpi);
    // Inserts item in DPI order, replacing the image of exactly its DPI.
    void Add(TORBSkinImageSetItem *item);
    // The bitmap becomes the only image. An invalid DPI raises and leaves the set as it was.
    void AssignImage(const TBitmap *bitmap, int32_t dpi);

    // The image of the largest DPI not above dpi, else the smallest; nullptr for an empty set.
    TORBSkinImageSetItem *GetImage(int32_t dpi) const;
    // With an assigned schema the tinted copy of GetImage(dpi) (made once per DPI and tint);
    // else GetImage(dpi). A new copy has no references: its first holder takes one.
    TORBSkinImageSetItem *GetTintedImage(int32_t dpi, const TORBColorSchema &schema);
    TORBSkinImageSetItem *Find(int32_t dpi) const;
    const TORBSkinImageSetTintedItemList &TintedItems() const { return FTintedItems; }

    // Reads images up to the first that is not followed by "NEXT"; the stream is left right
    // after the last image. A DPI outside 96..480 or met twice raises; the images read
    // before stay.
    void LoadFromStream(TStream *stream);
    void SaveToStream(TStream *stream);

    // Replaces every image shared with someone else by its own copy.
    void Unshare();

    bool Equals(const TObject *other) const override;
    int32_t GetHashCode() const { return Count(); }

    const TNotifyEvent &OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

protected:
    void DoAssign(const TPersistent *source) override;
    void DoChanged(uint8_t changes) override;

private:
    void ItemNotify(TORBSkinImageSetItem *item, TCollectionNotification action);
    void ItemChanged(TObject *sender);
    void InsertInOrder(TORBSkinImageSetItem *item);
    void RemoveAll();
    void CheckLoadedDPI(TORBSkinImageSetItem *item);

    TORBList<TORBSkinImageSetItem *> FItems;
    TORBSkinImageSetTintedItemList FTintedItems{this};
    TNotifyEvent FOnChange;
};
