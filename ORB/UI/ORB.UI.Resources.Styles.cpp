/*
 * Keeps a style's resources (colours, fonts, integers, margins and textures) in five maps keyed by
 * index. Each resource is created on first request, is owned by the style and gets the style's
 * current DPI. When a resource looks up an ID, the style answers from its assigned collection,
 * then from its owner's collection, then from the root collection. The style listens to its
 * collection and to the root, so a change or removal there refreshes every resource. Changes to
 * the style's own resources become content changes, and DoChanged forwards them to the owner.
 */
#include "ORB.UI.Resources.h"

#include "ORB.Utils.RTTI.h"

TORBStyle::TORBStyle(TPersistent *owner) : FOwner(owner) {}

// The root collection gets the listener before the resources exist. InitializeResources runs
// inside obWithCancelledUpdate, the same wrapper DoChanged uses around notifying the owner.
void TORBStyle::AfterConstruction() {
    TORBLockablePersistent::AfterConstruction();
    TORBRootResourceCollection::AddListener(this);
    obWithCancelledUpdate(*this, [this] { InitializeResources(); });
}

void TORBStyle::BeforeDestruction() {
    BeginUpdate();
    TORBLockablePersistent::BeforeDestruction();
    TORBRootResourceCollection::RemoveListener(this);
    // Detaching here drops the collection's listener entry for this style before the maps are
    // emptied below.
    SetCollection(nullptr);
    // The resources go while the style still answers their owner's calls.
    FColorsMap.clear();
    FFontsMap.clear();
    FIntegersMap.clear();
    FMarginsMap.clear();
    FTexturesMap.clear();
}

// Returns the resource already stored at index, or creates one owned by the style. A new resource
// is given the style's current DPI before it is stored, so it matches the ones that SetTargetDPI
// has already updated. For example, the first GetColor(3) creates the colour and any later
// GetColor(3) returns that same pointer.
template <typename T> T *TORBStyle::Get(TMap<T> &map, int32_t index) {
    auto found = map.find(index);
    if (found != map.end()) return found->second.get();
    TOwned<T> resource = New<T>(this);
    T *result = resource.get();
    result->SetTargetDPI(FTargetDPI);
    map.emplace(index, std::move(resource));
    return result;
}

TORBResourceColor *TORBStyle::GetColor(int32_t index) { return Get(FColorsMap, index); }
TORBResourceFont *TORBStyle::GetFont(int32_t index) { return Get(FFontsMap, index); }
TORBResourceInteger *TORBStyle::GetInteger(int32_t index) { return Get(FIntegersMap, index); }
TORBResourceMargins *TORBStyle::GetMargins(int32_t index) { return Get(FMarginsMap, index); }
TORBResourceTexture *TORBStyle::GetTexture(int32_t index) { return Get(FTexturesMap, index); }

// Equal values return at once. Otherwise the field, every resource's DPI and the rcDPI change
// happen inside one update.
void TORBStyle::SetTargetDPI(int32_t value) {
    if (FTargetDPI == value) return;
    obWithUpdate(*this, [&] {
        FTargetDPI = value;
        SetTargetDPIForResources(value);
        Changed(rcDPI);
    });
}

void TORBStyle::SetTargetDPIForResources(int32_t dpi) {
    for (auto &entry : FColorsMap) entry.second->SetTargetDPI(dpi);
    for (auto &entry : FFontsMap) entry.second->SetTargetDPI(dpi);
    for (auto &entry : FIntegersMap) entry.second->SetTargetDPI(dpi);
    for (auto &entry : FMarginsMap) entry.second->SetTargetDPI(dpi);
    for (auto &entry : FTexturesMap) entry.second->SetTargetDPI(dpi);
}

void TORBStyle::Enumerate(const std::function<void(TORBResource *)> &proc) const {
    for (auto &entry : FColorsMap) proc(entry.second.get());
    for (auto &entry : FFontsMap) proc(entry.second.get());
    for (auto &entry : FIntegersMap) proc(entry.second.get());
    for (auto &entry : FMarginsMap) proc(entry.second.get());
    for (auto &entry : FTexturesMap) proc(entry.second.get());
}

// Lookup order is the assigned collection, then the owner's collection if the owner implements
// IORBResourceCollection, then the root instance. The result is null only when all three are
// missing.
TObject *TORBStyle::GetResource(const std::wstring &id, TORBResourceClass resourceClass, TObject *sender) {
    TORBCustomResourceCollection *collection = FCollection;
    if (!collection)
        if (auto *source = dynamic_cast<IORBResourceCollection *>(FOwner)) collection = source->GetCollection();
    if (!collection) collection = TORBRootResourceCollection::GetInstance();
    return collection ? collection->GetResource(id, resourceClass, sender) : nullptr;
}

// Moves the listener registration from the old collection to the new one. Unless the style is
// being destroyed, it then treats the switch as a change from outside, which makes every resource
// resolve its ID again.
void TORBStyle::SetCollection(TORBCustomResourceCollection *value) {
    if (FCollection == value) return;
    // The collection tells its listeners when it goes (Removing), so no other link is needed.
    if (FCollection) FCollection->RemoveListener(this);
    FCollection = value;
    if (FCollection) FCollection->AddListener(this);
    if (!IsDestroying()) ResourceChanged(this, nullptr);
}

void TORBStyle::Removing(TObject *obj) {
    // Only the removal of the assigned collection matters. After the field is cleared, the refresh
    // sends lookups on to the owner's collection or the root.
    if (obj != FCollection) return;
    // The departing collection already cleared its listeners.
    FCollection = nullptr;
    if (!IsDestroying()) ResourceChanged(this, nullptr);
}

// A resource owned by this style only makes the style report a content change. Any other source,
// including a null resource from a collection, makes every resource reset its cache and resolve
// its link again inside one update.
void TORBStyle::ResourceChanged(TObject *sender, TORBResource *resource) {
    if (resource && resource->Owner() == this) {
        Changed(rcContent);
        return;
    }
    obWithUpdate(*this, [&] { RefreshResources(resource); });
    (void)sender;
}

// Each resource gets ResetCache and then ResourceChanged with a null resource. In
// TORBResource::ResourceChangedCore, a null resource means ResolveLink, so linked IDs are looked
// up again. The maps are visited as colours, margins, textures, fonts, integers.
void TORBStyle::RefreshResources(TORBResource *sender) {
    auto refresh = [sender](TORBResource *resource) {
        obWithUpdate(*resource, [&] {
            resource->ResetCache();
            resource->ResourceChanged(sender, nullptr);
        });
    };
    for (auto &entry : FColorsMap) refresh(entry.second.get());
    for (auto &entry : FMarginsMap) refresh(entry.second.get());
    for (auto &entry : FTexturesMap) refresh(entry.second.get());
    for (auto &entry : FFontsMap) refresh(entry.second.get());
    for (auto &entry : FIntegersMap) refresh(entry.second.get());
}

// Only resources that implement IORBColorSchema take the schema. The others are passed over.
void TORBStyle::ApplyColorSchema(const TORBColorSchema &schema) {
    obWithUpdate(*this, [&] {
        Enumerate([&schema](TORBResource *resource) {
            if (auto *target = dynamic_cast<IORBColorSchema *>(resource)) target->ApplyColorSchema(schema);
        });
    });
}

namespace {

// Empties map and rebuilds it under the same keys. Each entry is a new resource owned by owner
// that copies its source through Assign, so the two maps share no objects.
template <typename TMap> void AssignMap(TMap &map, const TMap &source, TPersistent *owner) {
    map.clear();
    for (auto &entry : source) {
        using T = typename TMap::mapped_type::element_type;
        TOwned<T> resource = New<T>(owner);
        resource->Assign(entry.second.get());
        map.emplace(entry.first, std::move(resource));
    }
}

} // namespace

void TORBStyle::DoAssignResources(const TORBStyle *source) {
    AssignMap(FColorsMap, source->FColorsMap, this);
    AssignMap(FFontsMap, source->FFontsMap, this);
    AssignMap(FIntegersMap, source->FIntegersMap, this);
    AssignMap(FMarginsMap, source->FMarginsMap, this);
    AssignMap(FTexturesMap, source->FTexturesMap, this);
}

// A source that is not a style goes to the base class. A style source shares its collection and
// has its resources deep-copied.
void TORBStyle::DoAssign(const TPersistent *source) {
    auto *style = dynamic_cast<const TORBStyle *>(source);
    if (!style) {
        TORBLockablePersistent::DoAssign(source);
        return;
    }
    SetCollection(style->FCollection);
    DoAssignResources(style);
    // The copies are made without a DPI, so they take this style's DPI, not the source's.
    SetTargetDPIForResources(FTargetDPI);
    Changed(rcContent);
}

// Drops every resource and builds the initial set again, so indexes requested earlier get new
// objects on their next lookup.
void TORBStyle::DoReset() {
    FColorsMap.clear();
    FFontsMap.clear();
    FIntegersMap.clear();
    FMarginsMap.clear();
    FTexturesMap.clear();
    InitializeResources();
}

// The kind of change is ignored. The owner hears about it only if it implements
// IORBResourceChangeListener, and it receives the style as sender.
void TORBStyle::DoChanged(uint8_t) {
    obWithCancelledUpdate(*this, [this] {
        if (auto *listener = dynamic_cast<IORBResourceChangeListener *>(FOwner))
            listener->ResourceChanged(this, nullptr);
    });
}

// Every published TORBStyle property of obj gets ResourceChanged(nullptr, nullptr), which
// refreshes all of that style's resources.
void TORBStyle::Refresh(TObject *obj) {
    TRTTI::EnumClassProperties<TORBStyle>(obj, [](TORBStyle *style) { style->ResourceChanged(nullptr, nullptr); },
                                          false, {TMemberVisibility::mvPublished});
}

// Pushes schema into every published property of obj that implements IORBColorSchema.
void obApplyColorSchemaToProperties(TObject *obj, const TORBColorSchema &schema) {
    TRTTI::EnumClassProperties<IORBColorSchema>(
        obj, [&schema](IORBColorSchema *target) { target->ApplyColorSchema(schema); }, true,
        {TMemberVisibility::mvPublished});
}
