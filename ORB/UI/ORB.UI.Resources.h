// ORB.UI.Resources.h — skin resources: small persistent values (colours, fonts, margins,
// integers) that either hold their own value or link by a dotted ID ("Buttons.Colors.Text")
// to a resource of the same kind, which then answers every read. Collections hold named
// resources; one root collection, loaded from the program's default skin, is the last
// place where IDs are looked up. Styles group the resources of one control kind.
// Main thread only.
#pragma once

#include "ORB.Classes.Collections.Hashed.h"
#include "ORB.Classes.Components.h"
#include "ORB.Classes.h"
#include "ORB.Geometry.h"
#include "ORB.Graphics.Colors.h"
#include "ORB.Graphics.SkinImageSet.h"
#include "ORB.ObjectLinks.h"
#include "ORB.UI.Application.h"
#include "ORB.Utils.Common.h"

#include "ComponentStream.h"
#include "Graphics.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>
#include <windows.h>
#include <wrl/client.h>

class TORBResource;
class TORBCustomResourceCollection;
class TCanvas;
class TStream;
class TORBFontInfo;

// Change bits of a resource.
constexpr uint8_t rcContent = 1;
constexpr uint8_t rcDPI = 2;
constexpr uint8_t rcColorSchema = 4;

// A resource class known at run time: its name, a test of membership and a factory.
class TORBResourceClassRef {
public:
    virtual ~TORBResourceClassRef() = default;
    virtual std::wstring Name() const = 0;
    virtual bool IsInstance(const TObject *obj) const = 0;
    virtual TOwned<TORBResource> Create(TObject *owner) const = 0;
};
using TORBResourceClass = const TORBResourceClassRef *;

template <typename T> class TORBResourceClassOf final : public TORBResourceClassRef {
public:
    explicit TORBResourceClassOf(std::wstring name) : FName(std::move(name)) {}
    std::wstring Name() const override { return FName; }
    bool IsInstance(const TObject *obj) const override { return dynamic_cast<const T *>(obj) != nullptr; }
    TOwned<TORBResource> Create(TObject *owner) const override { return New<T>(owner); }

private:
    std::wstring FName;
};

class IORBResourceProvider : public virtual IInterface {
public:
    // The resource of that class under that ID, or nil; never sender itself.
    virtual TObject *GetResource(const std::wstring &id, TORBResourceClass resourceClass, TObject *sender) = 0;
};

class IORBResourceCollection : public virtual IInterface {
public:
    virtual TORBCustomResourceCollection *GetCollection() = 0;
};

class IORBResourceCollectionSetter : public virtual IInterface {
public:
    virtual void SetCollection(TORBCustomResourceCollection *value) = 0;
};

class IORBResourceChangeListener : public virtual IInterface {
public:
    // A nil resource means that anything may have changed.
    virtual void ResourceChanged(TObject *sender, TORBResource *resource) = 0;
};

class IORBResourceChangeNotifier : public virtual IInterface {
public:
    virtual void AddListener(IInterface *listener) = 0;
    virtual void RemoveListener(IInterface *listener) = 0;
};

// Listener list with the broadcasts that resources, collections and styles make.
class TORBResourceListenerList : public TORBListenerList {
public:
    void NotifyBeginUpdate();
    void NotifyEndUpdate();
    void NotifyRemoving(TObject *obj);
    void NotifyResourceChanged(TObject *sender, TORBResource *resource);
};

// ---- Resource ----------------------------------------------------------------------------

class TORBResource : public TORBLockablePersistent,
                     public IORBResourceChangeNotifier,
                     public IORBResourceChangeListener,
                     public IORBObjectRemoveNotify {
public:
    explicit TORBResource(TObject *owner);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    const std::wstring &ID() const { return FID; }
    virtual void SetID(const std::wstring &value);
    const std::wstring &DefaultID() const { return FDefaultID; }
    void SetDefaultID(const std::wstring &value);
    TORBResource *Master() const { return FMaster; }
    // A master whose chain leads back to this resource is refused (no master instead), so
    // a chain of links never forms a loop.
    void SetMaster(TORBResource *value);
    TObject *Owner() const { return FOwner; }
    int32_t TargetDPI() const { return FTargetDPI; }
    void SetTargetDPI(int32_t value); // clamped to 96..480

    void ResolveLink();
    virtual void Refresh();
    virtual void Reset();
    virtual void Initialize(const std::wstring &defaultID) { SetDefaultID(defaultID); }
    virtual void InitializeCore();
    // Drops every cached read-out.
    virtual void ResetCache() {}

    std::wstring ToString() const;
    bool IsDefault() const { return !IsIDStored() && !IsValueStored(); }
    virtual bool IsIDStored() const { return FID != FDefaultID; }
    virtual bool IsValueStored() const { return FMaster == nullptr; }
    virtual bool IsEqual(const TORBResource *resource) const = 0;
    virtual TORBResourceClass GetResourceClass() const = 0;
    std::wstring GetTypeName() const;
    static bool Equals(const TORBResource *a, const TORBResource *b);
    TOwned<TORBResource> Clone() const;
    // The resource as text (ToString) left-aligned and vertically centred in r, 2 pixels in
    // from the sides, cut with an ellipsis; colours and fonts put a swatch before it.
    virtual void DrawPreview(TCanvas *canvas, const RECT &r) const;

    // One property of a skin stream ("Value", "ID", ...). EReadError for an unknown name.
    virtual void ReadProperty(const std::wstring &name, const TStreamValue &value);
    // The properties that differ from their defaults, in the order a skin stream keeps them
    // (names without the item's "Resource." prefix); ReadProperty takes them back.
    std::vector<TStreamProperty> WriteProperties() const;

    // IORBResourceChangeNotifier
    void AddListener(IInterface *listener) override { FListeners->Add(listener); }
    void RemoveListener(IInterface *listener) override { FListeners->Remove(listener); }
    // IORBResourceChangeListener (from the master or the owner)
    void ResourceChanged(TObject *sender, TORBResource *resource) override;
    // IORBObjectRemoveNotify
    void Removing(TObject *obj) override;

protected:
    ~TORBResource() override = default;

    virtual void AssignCore(const TORBResource *source, bool assignValue);
    virtual void MasterChanged() { Changed(rcContent); }
    virtual void ResourceChangedCore(TObject *sender, TORBResource *resource);
    virtual void TargetDPIChanged() { ResetCache(); }
    virtual std::wstring ToStringCore() const { return {}; }
    void DoAssign(const TPersistent *source) override;
    void DoChanged(uint8_t changes) override;
    TORBResourceListenerList *Listeners() const { return FListeners.get(); }
    // A square swatch of r's height at its left in that colour, and the text to its right.
    void DrawPreviewWithSwatch(TCanvas *canvas, const RECT &r, TAlphaColor color) const;
    // The published properties (base: the ID when stored), then the binary ones.
    virtual void WritePublishedProperties(std::vector<TStreamProperty> &properties) const;
    virtual void WriteDefinedProperties(std::vector<TStreamProperty> &) const {}
    void WriteIDProperty(std::vector<TStreamProperty> &properties) const;
    // The owner's answer as a resource provider; nil when the owner is none.
    TObject *GetOwnersResource(const std::wstring &id, TORBResourceClass resourceClass, TObject *sender) const;

private:
    std::wstring FID;
    std::wstring FDefaultID;
    TOwned<TORBResourceListenerList> FListeners;
    TORBResource *FMaster = nullptr;
    TObject *FOwner;
    int32_t FTargetDPI = 96;
};

// A resource with a value of type T. Value holds its own value; the empty value means
// "none", so DefaultValue shows.
template <typename T> class TORBResourceSimple : public TORBResource {
public:
    using TORBResource::TORBResource;

    virtual T GetValue() const {
        if (TORBResource *master = Master()) return static_cast<TORBResourceSimple<T> *>(master)->GetValue();
        return IsEqualValues(FValue, GetEmptyValue()) ? FDefaultValue : FValue;
    }
    const T &OwnValue() const { return FValue; }
    const T &DefaultValue() const { return FDefaultValue; }
    // A value of its own ends the link.
    void SetValue(const T &value) {
        if (ID().empty() && IsEqualValues(FValue, value)) return;
        FValue = value;
        SetID(L"");
        Changed(rcContent);
    }
    void Initialize(const std::wstring &defaultID) override { Initialize(defaultID, GetEmptyValue()); }
    virtual void Initialize(const std::wstring &defaultID, const T &defaultValue) {
        SetID(defaultID);
        SetDefaultID(defaultID);
        if (IsEqualValues(FValue, FDefaultValue)) FValue = defaultValue;
        FDefaultValue = defaultValue;
    }
    void Reset() override {
        FValue = GetEmptyValue();
        TORBResource::Reset();
    }
    void InitializeCore() override {
        FDefaultValue = GetEmptyValue();
        TORBResource::InitializeCore();
    }
    bool IsEqual(const TORBResource *resource) const override {
        return IsEqualValues(GetValue(), static_cast<const TORBResourceSimple<T> *>(resource)->GetValue());
    }
    bool IsValueStored() const override {
        return TORBResource::IsValueStored() && !IsEqualValues(FValue, GetEmptyValue()) &&
               !IsEqualValues(FValue, FDefaultValue);
    }

protected:
    virtual bool IsEqualValues(const T &a, const T &b) const {
        if constexpr (std::is_same_v<T, RECT>)
            return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
        else
            return a == b;
    }
    virtual T GetEmptyValue() const = 0;
    void AssignCore(const TORBResource *source, bool assignValue) override {
        if (assignValue) FValue = static_cast<const TORBResourceSimple<T> *>(source)->GetValue();
    }

private:
    T FValue{};
    T FDefaultValue{};
};

class TORBResourceColor : public TORBResourceSimple<TAlphaColor>, public IORBColorSchema {
public:
    using TORBResourceSimple<TAlphaColor>::TORBResourceSimple;
    using TORBResourceSimple<TAlphaColor>::Initialize;

    TAlphaColor GetValue() const override;
    void InitializeLink(const std::wstring &defaultID, bool supportsAlpha = true);
    void InitializeColor(const std::wstring &defaultID, TColor color);
    void InitializeCore() override;
    void Reset() override;

    TColor GetAsColor() const { return obAlphaColorToColor(GetValue()); }
    void SetAsColor(TColor color) { SetValue(obAlphaColorFromColor(color, 255)); }
    bool HasAlpha() const { return FSupportsAlpha && obAlphaColorGetAlpha(GetValue()) < 255; }
    bool IsEmpty() const { return GetValue() == TAlphaColor::None; }
    bool SupportsAlpha() const { return FSupportsAlpha; }

    TORBBoolean AllowColoration() const { return FAllowColoration; }
    void SetAllowColoration(TORBBoolean value);
    // Own value when not Default, else the master's, True at the end of the chain.
    bool ResolvedAllowColoration() const;
    uint8_t Opacity() const { return FOpacity; }
    void SetOpacity(uint8_t value);
    const TORBColorSchema &ColorSchema() const { return FColorSchema; }
    void ApplyColorSchema(const TORBColorSchema &schema) override;

    bool IsEqual(const TORBResource *resource) const override;
    TORBResourceClass GetResourceClass() const override;
    void ReadProperty(const std::wstring &name, const TStreamValue &value) override;
    void DrawPreview(TCanvas *canvas, const RECT &r) const override;

protected:
    ~TORBResourceColor() override = default;
    TAlphaColor GetEmptyValue() const override { return TAlphaColor::Default; }
    void AssignCore(const TORBResource *source, bool assignValue) override;
    std::wstring ToStringCore() const override;
    void WritePublishedProperties(std::vector<TStreamProperty> &properties) const override;

public:
    void ResetCache() override { FCache = TAlphaColor::Default; }

private:
    mutable TAlphaColor FCache = TAlphaColor::Default;
    TORBBoolean FAllowColoration = TORBBoolean::Default;
    uint8_t FOpacity = 255;
    TORBColorSchema FColorSchema;
    bool FSupportsAlpha = true;
};

// The rectangle holds left, top, right, bottom.
class TORBResourceMargins : public TORBResourceSimple<RECT> {
public:
    using TORBResourceSimple<RECT>::TORBResourceSimple;

    int32_t Left() const { return GetValue().left; }
    int32_t Top() const { return GetValue().top; }
    int32_t Right() const { return GetValue().right; }
    int32_t Bottom() const { return GetValue().bottom; }
    // Writing a side stores max(0, value) in a copy of the resolved rectangle (and so ends a link).
    void SetLeft(int32_t value);
    void SetTop(int32_t value);
    void SetRight(int32_t value);
    void SetBottom(int32_t value);
    // The common value when all four sides are equal, else 0.
    int32_t All() const;
    void SetAll(int32_t value);

    TORBResourceClass GetResourceClass() const override;
    void ReadProperty(const std::wstring &name, const TStreamValue &value) override;

protected:
    ~TORBResourceMargins() override = default;
    RECT GetEmptyValue() const override { return RECT{0, 0, 0, 0}; }
    std::wstring ToStringCore() const override;
    void WritePublishedProperties(std::vector<TStreamProperty> &properties) const override;

private:
    void SetSide(LONG RECT::*side, int32_t value);
};

class TORBResourceInteger : public TORBResourceSimple<int32_t> {
public:
    using TORBResourceSimple<int32_t>::TORBResourceSimple;
    TORBResourceClass GetResourceClass() const override;
    void ReadProperty(const std::wstring &name, const TStreamValue &value) override;

protected:
    ~TORBResourceInteger() override = default;
    int32_t GetEmptyValue() const override { return 0; }
    std::wstring ToStringCore() const override;
    void WritePublishedProperties(std::vector<TStreamProperty> &properties) const override;
};

// Bits of TORBResourceFont::AssignedValues.
constexpr uint8_t rfavName = 1;
constexpr uint8_t rfavColor = 2;
constexpr uint8_t rfavHeight = 4;
constexpr uint8_t rfavQuality = 8;
constexpr uint8_t rfavStyle = 16;

// Each attribute is its own when its bit is assigned, else the master's, else the
// platform's default font's. The colour is a nested colour resource, so it may link on its own.
class TORBResourceFont : public TORBResource, public IORBResourceProvider {
public:
    explicit TORBResourceFont(TObject *owner) : TORBResource(owner) {}
    void BeforeDestruction() override;

    std::wstring Name() const;
    void SetName(const std::wstring &value);
    int32_t Height() const;
    void SetHeight(int32_t value);
    int32_t Size() const;
    void SetSize(int32_t value);
    TFontStyles Style() const;
    void SetStyle(TFontStyles value);
    TFontQuality Quality() const;
    void SetQuality(TFontQuality value);
    TAlphaColor Color() const;
    void SetColor(TAlphaColor value);
    std::wstring ColorID() const { return FColorResource ? FColorResource->ID() : std::wstring(); }
    void SetColorID(const std::wstring &value);
    bool AllowColoration() const { return FColorResource->ResolvedAllowColoration(); }
    void SetAllowColoration(bool value);
    uint8_t AssignedValues() const { return FAssignedValues; }
    void SetAssignedValues(uint8_t value);
    TORBResourceColor *ColorResource() const { return FColorResource.get(); }
    // The cached font for the resolved attributes at the target DPI.
    TORBFontInfo *GetFontInfo() const;

    void InitializeCore() override;
    void Refresh() override;
    void Reset() override;
    bool IsEqual(const TORBResource *resource) const override;
    bool IsValueStored() const override;
    TORBResourceClass GetResourceClass() const override;
    void ReadProperty(const std::wstring &name, const TStreamValue &value) override;
    void DrawPreview(TCanvas *canvas, const RECT &r) const override;
    using TORBResource::Assign;
    void Assign(const TPersistent *source) override; // also from a platform TFont

    // IORBResourceProvider: the owner's provider, so the nested colour resolves where the font does.
    TObject *GetResource(const std::wstring &id, TORBResourceClass resourceClass, TObject *sender) override;

protected:
    ~TORBResourceFont() override = default;
    void AssignTo(TPersistent *dest) const override;
    void AssignCore(const TORBResource *source, bool assignValue) override;
    void ResourceChangedCore(TObject *sender, TORBResource *resource) override;
    std::wstring ToStringCore() const override;
    void WritePublishedProperties(std::vector<TStreamProperty> &properties) const override;

public:
    void ResetCache() override;

private:
    TORBResourceFont *MasterFont() const { return static_cast<TORBResourceFont *>(Master()); }
    void Assigned(uint8_t bit);
    // Within one update: the bit is assigned and a different value stored.
    template <typename T> void SetAttribute(uint8_t bit, T &field, const T &value);

    mutable TAlphaColor FColorCache = TAlphaColor::Default;
    mutable TORBFontInfo *FFontInfo = nullptr;
    uint8_t FAssignedValues = 0;
    int32_t FHeight = 0;
    std::wstring FName;
    TFontQuality FQuality = fqDefault;
    TFontStyles FStyle;
    TOwned<TORBResourceColor> FColorResource;
};

class TBitmap;
class TCanvas;

// An image from a skin image set of its own, or its master's. Read-outs are scaled from
// 96 dpi by ScaleDPI.
class TORBResourceTexture : public TORBResource, public IORBResourceProvider, public IORBColorSchema {
public:
    explicit TORBResourceTexture(TObject *owner) : TORBResource(owner) {}
    void BeforeDestruction() override;

    // True without a master. True ends the link, False restores the default ID.
    bool Overriden() const { return Master() == nullptr; }
    void SetOverriden(bool value) { SetID(value ? std::wstring() : DefaultID()); }
    TORBBoolean AllowColoration() const { return FAllowColoration; }
    void SetAllowColoration(TORBBoolean value);
    TORBBoolean Scalable() const { return FScalable; }
    void SetScalable(TORBBoolean value);
    // Not Default: its value; no master: True; else the master's.
    bool ResolvedScalable() const;
    int32_t ScaleDPI() const { return FScaleDPI; }
    TORBSkinImageSet *ImageSet() const { return FImageSet.get(); }
    TORBSkinImageSetItem *Image() const { return FImage.Get(); }
    virtual TORBSkinImageSetItem *GetImage(int32_t dpi, TORBBoolean allowColoration);
    // Overriden, then the bitmap becomes the own set's only image.
    void AssignImage(const TBitmap *bitmap, int32_t dpi);

    RECT ContentOffsets() const;
    RECT Margins() const;
    int32_t FrameWidth() const;
    int32_t FrameHeight() const;
    SIZE FrameSize() const { return SIZE{FrameWidth(), FrameHeight()}; }
    int32_t FrameCount() const;
    bool IsEmpty() const;
    // Whether the shown image has pixels that are not opaque.
    bool HasAlpha() const;
    uint8_t StretchMode() const;
    // Whether (x, y) hits the image drawn into bounds; without an image every point does.
    bool HitTest(const RECT &bounds, int32_t x, int32_t y) const;
    void Draw(TCanvas *canvas, const RECT &r, int32_t frameIndex, bool enabled = true, uint8_t alpha = 255);
    // The frame drawn into r, where the sides not in borders are widened by the content
    // offsets and then cut off by clipping to r: a piece of a larger picture whose edges lie
    // outside r. All four borders, or no offsets: a plain Draw.
    void DrawClipped(TCanvas *canvas, const RECT &r, TORBBorders borders, int32_t frameIndex);

    void InitializeCore() override;
    bool IsEqual(const TORBResource *resource) const override;
    bool IsValueStored() const override;
    TORBResourceClass GetResourceClass() const override;
    void ReadProperty(const std::wstring &name, const TStreamValue &value) override;
    // "Data": the image set, stored when overriden without an ID.
    bool IsDataStored() const { return Overriden() && ID().empty(); }
    void ApplyColorSchema(const TORBColorSchema &schema) override;
    TObject *GetResource(const std::wstring &id, TORBResourceClass resourceClass, TObject *sender) override;

protected:
    ~TORBResourceTexture() override;
    void AssignCore(const TORBResource *source, bool assignValue) override;
    void MasterChanged() override;
    void ResourceChangedCore(TObject *sender, TORBResource *resource) override;
    void TargetDPIChanged() override;
    std::wstring ToStringCore() const override;
    void WritePublishedProperties(std::vector<TStreamProperty> &properties) const override;
    void WriteDefinedProperties(std::vector<TStreamProperty> &properties) const override;
    int32_t Scale(int32_t value) const { return MulDiv(value, FScaleDPI, 96); }
    void UpdateImage();

private:
    void SetImage(TORBSkinImageSetItem *image);
    void UpdateScaleDPI();
    void ImageSetChanged(TObject *sender);
    const TORBSkinImageSet *ResolvedImageSet() const;

    TORBBoolean FAllowColoration = TORBBoolean::Default;
    TORBColorSchema FColorSchema;
    Microsoft::WRL::ComPtr<TORBSkinImageSetItem> FImage; // one reference held
    int32_t FScaleDPI = 96;
    TOwned<TORBSkinImageSet> FImageSet;
    TORBBoolean FScalable = TORBBoolean::Default;
};

// A texture that draws one frame; looked up and compared as a texture.
class TORBGlyph : public TORBResourceTexture {
public:
    using TORBResourceTexture::TORBResourceTexture;
    int32_t FrameIndex() const { return FFrameIndex; }
    // Clamped to 0 and, when the image has pixels, to FrameCount - 1.
    void SetFrameIndex(int32_t value);
    // The frame at the image's own size, scaled smoothly into r with the constant alpha.
    void Draw(TCanvas *canvas, const RECT &r, uint8_t alpha = 255, bool enabled = true);
    void ReadProperty(const std::wstring &name, const TStreamValue &value) override;

protected:
    ~TORBGlyph() override = default;
    void DoChanged(uint8_t changes) override;
    void WritePublishedProperties(std::vector<TStreamProperty> &properties) const override;

private:
    int32_t Clamped(int32_t value) const;
    int32_t FFrameIndex = 0;
};

// The resource classes that skin streams may name; each is also found by its short name.
class TORBResourceClassRepository {
public:
    TORBResourceClassRepository() = delete;
    static void Register(TORBResourceClass cls);
    static void Unregister(TORBResourceClass cls);
    // By class name, else by "TORBResource" followed by the name; nil when unknown.
    static TORBResourceClass Find(const std::wstring &name);
};

template <typename T> TORBResourceClass obResourceClassOf();
template <> TORBResourceClass obResourceClassOf<TORBResourceColor>();
template <> TORBResourceClass obResourceClassOf<TORBResourceMargins>();
template <> TORBResourceClass obResourceClassOf<TORBResourceInteger>();
template <> TORBResourceClass obResourceClassOf<TORBResourceFont>();
template <> TORBResourceClass obResourceClassOf<TORBResourceTexture>();

// ---- Collections -------------------------------------------------------------------------

class TORBResourceCollectionItems;

class TORBResourceCollectionItem : public TORBCollectionItem,
                                   public IORBResourceChangeListener,
                                   public IORBResourceCollection,
                                   public IORBResourceProvider {
public:
    using TORBCollectionItem::TORBCollectionItem;
    void BeforeDestruction() override;

    const std::wstring &ID() const { return FID; }
    // The item takes the ID in the lookup (from any other item that had it).
    void SetID(const std::wstring &value);
    const std::wstring &Description() const { return FDescription; }
    void SetDescription(const std::wstring &value) { FDescription = value; }
    std::wstring ResourceClassName() const;
    // EInvalidCast "The %s is not valid resource" for a name that names no resource class;
    // the old resource then stays.
    void SetResourceClassName(const std::wstring &value);
    TORBResource *Resource() const { return FResource.get(); }
    void SetResource(const TORBResource *value);
    void Assign(const TPersistent *source) override;

    // IORBResourceChangeListener
    void ResourceChanged(TObject *sender, TORBResource *resource) override;
    // IORBResourceCollection
    TORBCustomResourceCollection *GetCollection() override;
    // IORBResourceProvider
    TObject *GetResource(const std::wstring &id, TORBResourceClass resourceClass, TObject *sender) override;

protected:
    ~TORBResourceCollectionItem() override = default;
    std::wstring GetDisplayName() const override;

private:
    TORBResourceCollectionItems *Items() const;

    std::wstring FID;
    std::wstring FDescription;
    TOwned<TORBResource> FResource;
};

class TORBResourceCollectionItems : public TORBCollection {
public:
    explicit TORBResourceCollectionItems(TORBCustomResourceCollection *owner);

    TORBCustomResourceCollection *Owner() const { return FOwner; }
    TORBResourceCollectionItem *Add() { return static_cast<TORBResourceCollectionItem *>(TCollection::Add()); }
    TORBResourceCollectionItem *Items(int32_t index) const {
        return static_cast<TORBResourceCollectionItem *>(TCollection::Items(index));
    }
    // The item that took the ID last, or nil.
    TORBResourceCollectionItem *Find(const std::wstring &id) const;
    // The resource under the ID when it is of that class, else nil.
    TORBResource *FindResource(const std::wstring &id, TORBResourceClass resourceClass) const;
    // Every item with a resource, in item order.
    void Enumerate(const std::function<void(TORBResource *)> &proc) const;

protected:
    ~TORBResourceCollectionItems() override = default;
    void UpdateCore(TCollectionItem *item) override;

private:
    friend class TORBResourceCollectionItem;
    void IndexAdd(TORBResourceCollectionItem *item);
    // Only when the lookup points at the item; another item with the ID takes its place.
    void IndexRemove(TORBResourceCollectionItem *item);

    TORBCustomResourceCollection *FOwner;
    std::unordered_map<std::wstring, TORBResourceCollectionItem *> FIndex;
};

class TORBCustomResourceCollection : public TORBComponent,
                                     public IORBUpdateLock,
                                     public IORBResourceProvider,
                                     public IORBResourceChangeNotifier,
                                     public IORBResourceChangeListener,
                                     public IORBColorSchema {
public:
    explicit TORBCustomResourceCollection(TComponent *owner);
    void BeforeDestruction() override;

    TORBResourceCollectionItems *Items() const { return FItems.get(); }

    void BeginUpdate() override;
    void EndUpdate() override;

    // Every resource is refreshed, then the listeners hear of the change, in one update.
    virtual void ResourceChangedCore(TORBResource *resource);
    void ApplyColorSchema(const TORBColorSchema &schema) override;

    // Reads a skin stream. The whole stream is read and checked before the items change, so
    // a stream that fails to load leaves the collection as it was.
    void LoadFromStream(TStream *stream);
    void LoadFromResource(HINSTANCE instance, const std::wstring &name);
    // Writes the collection as a skin stream: every item's ID, description, resource class
    // and the resource's stored properties, so LoadFromStream reads the same items back.
    void SaveToStream(TStream *stream) const;

    // IORBResourceProvider
    TObject *GetResource(const std::wstring &id, TORBResourceClass resourceClass, TObject *sender) override;
    // IORBResourceChangeNotifier
    void AddListener(IInterface *listener) override { FListeners->Add(listener); }
    void RemoveListener(IInterface *listener) override { FListeners->Remove(listener); }
    // IORBResourceChangeListener
    void ResourceChanged(TObject *sender, TORBResource *resource) override;

protected:
    ~TORBCustomResourceCollection() override = default;
    virtual TObject *GetResourceFallback(const std::wstring &id, TORBResourceClass resourceClass, TObject *sender);

private:
    TOwned<TORBResourceListenerList> FListeners;
    TOwned<TORBResourceCollectionItems> FItems;
};

// The root collection: the program's default skin, reloaded when dark mode switches.
class TORBRootResourceCollectionImpl : public TORBCustomResourceCollection, public IORBApplicationListener {
public:
    TORBRootResourceCollectionImpl();
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // "ORBDEFAULTSKIN" (with "_DARK" in dark mode), then, on Windows 11, the ".W11" redirects.
    void LoadDefaults();
    // IORBApplicationListener: dark mode switched reloads the skin. A failed reload keeps the
    // skin that was loaded and goes to the application's exception handler.
    void ApplicationSettingsChanged(uint8_t changes) override;

protected:
    ~TORBRootResourceCollectionImpl() override = default;
};

class TORBRootResourceCollection {
public:
    TORBRootResourceCollection() = delete;

    // Made on first use (nil once the unit is finalized).
    static TORBRootResourceCollectionImpl *GetInstance();
    static TObject *GetResource(const std::wstring &id, TORBResourceClass resourceClass, TObject *sender);
    static void AddListener(IInterface *listener);
    // Never makes the root.
    static void RemoveListener(IInterface *listener);

    // Seam: the skin stream by resource name (default: the program's RCDATA resource).
    using TSkinOpener = std::function<TOwned<TStream>(const std::wstring &name)>;
    static void SetSkinOpener(TSkinOpener opener); // empty restores the default
};

// Screen cursor numbers of the skin's own drag cursors.
constexpr int16_t crDragLink = -26;
constexpr int16_t crDragRemove = -25;
// Fills the screen's cursor table with the system cursors and the program's drag cursors.
void obRegisterResourceCursors();

// ---- Styles ------------------------------------------------------------------------------

class TORBStyle : public TORBLockablePersistent,
                  public IORBResourceProvider,
                  public IORBResourceCollectionSetter,
                  public IORBResourceCollection,
                  public IORBResourceChangeListener,
                  public IORBColorSchema,
                  public IORBObjectRemoveNotify {
public:
    explicit TORBStyle(TPersistent *owner);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    TPersistent *Owner() const { return FOwner; }
    TORBCustomResourceCollection *Collection() const { return FCollection; }
    int32_t TargetDPI() const { return FTargetDPI; }
    virtual void SetTargetDPI(int32_t value);
    int32_t ScaleForDPI(int32_t value) const { return MulDiv(value, FTargetDPI, 96); }

    // The resource for the index, made on first use.
    TORBResourceColor *GetColor(int32_t index);
    TORBResourceFont *GetFont(int32_t index);
    TORBResourceInteger *GetInteger(int32_t index);
    TORBResourceMargins *GetMargins(int32_t index);
    TORBResourceTexture *GetTexture(int32_t index);
    void SetTexture(int32_t index, const TORBResourceTexture *value) { GetTexture(index)->Assign(value); }
    bool IsTextureStored(int32_t index) { return !GetTexture(index)->IsDefault(); }
    void SetColor(int32_t index, const TORBResourceColor *value) { GetColor(index)->Assign(value); }
    void SetFont(int32_t index, const TORBResourceFont *value) { GetFont(index)->Assign(value); }
    void SetInteger(int32_t index, const TORBResourceInteger *value) { GetInteger(index)->Assign(value); }
    void SetMargins(int32_t index, const TORBResourceMargins *value) { GetMargins(index)->Assign(value); }
    bool IsColorStored(int32_t index) { return !GetColor(index)->IsDefault(); }
    bool IsFontStored(int32_t index) { return !GetFont(index)->IsDefault(); }
    bool IsIntegerStored(int32_t index) { return !GetInteger(index)->IsDefault(); }
    bool IsMarginsStored(int32_t index) { return !GetMargins(index)->IsDefault(); }

    void Reset() { DoReset(); }
    // Every style held directly in a published property of obj re-resolves its resources
    // (ResourceChanged(nil, nil)). Raises EInvalidOperation when obj's class is not described
    // to the type information unit.
    static void Refresh(TObject *obj);
    virtual void Enumerate(const std::function<void(TORBResource *)> &proc) const;

    // IORBResourceProvider
    TObject *GetResource(const std::wstring &id, TORBResourceClass resourceClass, TObject *sender) override;
    // IORBResourceCollectionSetter
    void SetCollection(TORBCustomResourceCollection *value) override;
    // IORBResourceCollection
    TORBCustomResourceCollection *GetCollection() override { return FCollection; }
    // IORBResourceChangeListener
    void ResourceChanged(TObject *sender, TORBResource *resource) override;
    // IORBColorSchema
    void ApplyColorSchema(const TORBColorSchema &schema) override;
    // IORBObjectRemoveNotify
    void Removing(TObject *obj) override;

protected:
    ~TORBStyle() override = default;

    virtual void DoAssignResources(const TORBStyle *source);
    virtual void DoReset();
    virtual void RefreshResources(TORBResource *sender);
    virtual void SetTargetDPIForResources(int32_t dpi);
    // Each style class makes and initializes its resources here.
    virtual void InitializeResources() {}
    void DoAssign(const TPersistent *source) override;
    void DoChanged(uint8_t changes) override;

private:
    template <typename T> using TMap = std::map<int32_t, TOwned<T>>;
    template <typename T> T *Get(TMap<T> &map, int32_t index);

    TORBCustomResourceCollection *FCollection = nullptr;
    TMap<TORBResourceColor> FColorsMap;
    TMap<TORBResourceFont> FFontsMap;
    TMap<TORBResourceInteger> FIntegersMap;
    TMap<TORBResourceMargins> FMarginsMap;
    TPersistent *FOwner;
    int32_t FTargetDPI = 96;
    TMap<TORBResourceTexture> FTexturesMap;
};

// Applies the schema to every object in a published property of obj that takes one; other
// objects (not components) are searched the same way, down through their own properties.
// Raises EInvalidOperation when obj's class is not described to the type information unit.
void obApplyColorSchemaToProperties(TObject *obj, const TORBColorSchema &schema);

// Points field at value. The old collection loses notifier's free notification and (when
// given) the listener; the new one gains both, so notifier hears when it is destroyed. False
// when field already was value.
bool obSetResourceCollection(TORBCustomResourceCollection *&field, TComponent *notifier, IInterface *listener,
                             TORBCustomResourceCollection *value);

// Unit start-up registers the resource classes; shut-down frees the root and unregisters them.
void InitializeORBUIResources();
void FinalizeORBUIResources();
