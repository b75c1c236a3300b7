/*
 * Keeps named skin resources in collections and finds them by ID. Each item holds an ID, a
 * description and one resource created from a class name found in TORBResourceClassRepository. The
 * item list keeps an ID-to-item index that follows every rename and removal. The owning collection
 * refreshes its resources and tells its listeners about changes inside an update bracket, and it
 * reads and writes its items as a component stream. A single root collection is made on first
 * request, loads the default skin (dark when dark mode is on), and reloads it when the dark-mode
 * setting changes.
 */
#include "ORB.UI.Resources.h"

#include "ORB.Utils.RTTI.h"

#include "Application.h"
#include "Boundary.h"
#include "Exceptions.h"
#include "Format.h"
#include "Forms.h"
#include "OSVersion.h"
#include "Streams.h"
#include "UpdateBracket.h"

#include <utility>

// ---- Collection item ---------------------------------------------------------------------

TORBResourceCollectionItems *TORBResourceCollectionItem::Items() const {
    // Null while the item belongs to no collection; every caller below checks for that.
    return static_cast<TORBResourceCollectionItems *>(Collection());
}

// IndexRemove looks the item up by FID, so the ID must leave the index before it is cleared; the
// resource is released only after the base teardown.
void TORBResourceCollectionItem::BeforeDestruction() {
    // The ID leaves the lookup before the resource goes.
    if (Items() && !FID.empty()) Items()->IndexRemove(this);
    FID.clear();
    TORBCollectionItem::BeforeDestruction();
    FResource.reset();
}

void TORBResourceCollectionItem::SetID(const std::wstring &value) {
    // Setting the same ID again sends no change notification.
    if (FID == value) return;
    TORBResourceCollectionItems *items = Items();
    // Empty IDs are never put in the index, so they cannot be looked up.
    if (items && !FID.empty()) items->IndexRemove(this);
    FID = value;
    if (items && !FID.empty()) items->IndexAdd(this);
    Changed(true);
}

std::wstring TORBResourceCollectionItem::ResourceClassName() const {
    return FResource ? FResource->ClassName() : std::wstring();
}

void TORBResourceCollectionItem::SetResourceClassName(const std::wstring &value) {
    // An empty name just clears the resource. An unknown name throws before the old resource is
    // released, so the item keeps what it had.
    TORBResourceClass cls = value.empty() ? nullptr : TORBResourceClassRepository::Find(value);
    if (!value.empty() && !cls) throw EInvalidCast(Format(L"The %s is not valid resource", value));
    FResource.reset();
    if (cls) FResource = cls->Create(this);
    Changed(false);
}

void TORBResourceCollectionItem::SetResource(const TORBResource *value) {
    // Copies into the resource that already exists; with no resource class set this does nothing,
    // which is why Assign sets the class first.
    if (FResource) FResource->Assign(value);
}

void TORBResourceCollectionItem::Assign(const TPersistent *source) {
    auto *item = dynamic_cast<const TORBResourceCollectionItem *>(source);
    if (!item) {
        TORBCollectionItem::Assign(source);
        return;
    }
    // Class first so SetResource has a target; ID last so the index sees the final state.
    SetResourceClassName(item->ResourceClassName());
    SetResource(item->Resource());
    FDescription = item->FDescription;
    SetID(item->FID);
}

std::wstring TORBResourceCollectionItem::GetDisplayName() const {
    // With type name "Color", no description and ID "Text", this gives "Color - Text"; a
    // description, when set, takes the ID's place.
    if (!FResource) return L"<empty>";
    return FResource->GetTypeName() + L" - " + (FDescription.empty() ? FID : FDescription);
}

void TORBResourceCollectionItem::ResourceChanged(TObject *, TORBResource *) { Changed(false); }

TORBCustomResourceCollection *TORBResourceCollectionItem::GetCollection() {
    return Items() ? Items()->Owner() : nullptr;
}

// Lookups made for this item's resource go to the owning collection, or return null when the item
// belongs to none.
TObject *TORBResourceCollectionItem::GetResource(const std::wstring &id, TORBResourceClass resourceClass,
                                                 TObject *sender) {
    TORBCustomResourceCollection *collection = GetCollection();
    return collection ? collection->GetResource(id, resourceClass, sender) : nullptr;
}

// ---- Items -------------------------------------------------------------------------------

TORBResourceCollectionItems::TORBResourceCollectionItems(TORBCustomResourceCollection *owner)
    : TORBCollection(&CreateCollectionItem<TORBResourceCollectionItem>), FOwner(owner) {}

// Overwrites any entry with the same ID, so among duplicates the item indexed most recently is the
// one found.
void TORBResourceCollectionItems::IndexAdd(TORBResourceCollectionItem *item) { FIndex[item->ID()] = item; }

void TORBResourceCollectionItems::IndexRemove(TORBResourceCollectionItem *item) {
    auto found = FIndex.find(item->ID());
    // Nothing changes when the index points at a different item with this ID.
    if (found == FIndex.end() || found->second != item) return;
    // Another item with the same ID stays findable: the last one in item order.
    for (int32_t index = Count() - 1; index >= 0; --index) {
        TORBResourceCollectionItem *other = Items(index);
        if (other != item && other->ID() == item->ID()) {
            found->second = other;
            return;
        }
    }
    FIndex.erase(found);
}

TORBResourceCollectionItem *TORBResourceCollectionItems::Find(const std::wstring &id) const {
    auto found = FIndex.find(id);
    return found == FIndex.end() ? nullptr : found->second;
}

TORBResource *TORBResourceCollectionItems::FindResource(const std::wstring &id, TORBResourceClass resourceClass) const {
    TORBResourceCollectionItem *item = Find(id);
    if (!item || !item->Resource()) return nullptr;
    // A null resourceClass, or a resource not of that class, gives null even when the ID exists.
    return resourceClass && resourceClass->IsInstance(item->Resource()) ? item->Resource() : nullptr;
}

void TORBResourceCollectionItems::Enumerate(const std::function<void(TORBResource *)> &proc) const {
    // Visits the resources in item order and skips items that have none.
    for (int32_t index = 0; index < Count(); ++index)
        if (TORBResource *resource = Items(index)->Resource()) proc(resource);
}

void TORBResourceCollectionItems::UpdateCore(TCollectionItem *item) {
    TORBCollection::UpdateCore(item);
    auto *resourceItem = static_cast<TORBResourceCollectionItem *>(item);
    // A null item gives the owner a null resource.
    FOwner->ResourceChangedCore(resourceItem ? resourceItem->Resource() : nullptr);
}

// ---- Collection --------------------------------------------------------------------------

TORBCustomResourceCollection::TORBCustomResourceCollection(TComponent *owner)
    : TORBComponent(owner), FListeners(New<TORBResourceListenerList>()),
      FItems(New<TORBResourceCollectionItems>(this)) {}

void TORBCustomResourceCollection::BeforeDestruction() {
    // Listeners hear of the removal and are dropped before the base teardown; the items go last.
    FListeners->NotifyRemoving(this);
    FListeners->Clear();
    TORBComponent::BeforeDestruction();
    FItems->Clear();
}

void TORBCustomResourceCollection::BeginUpdate() {
    // Listeners open their bracket before the items open theirs and, in EndUpdate, close theirs
    // after the items close, so the items' final update falls inside the listeners' bracket.
    FListeners->NotifyBeginUpdate();
    FItems->BeginUpdate();
}

void TORBCustomResourceCollection::EndUpdate() {
    FItems->EndUpdate();
    FListeners->NotifyEndUpdate();
}

void TORBCustomResourceCollection::ResourceChangedCore(TORBResource *resource) {
    // Every resource is refreshed before listeners are told, inside one update bracket.
    obWithUpdate(*this, [&] {
        FItems->Enumerate([](TORBResource *r) { r->Refresh(); });
        FListeners->NotifyResourceChanged(this, resource);
    });
}

void TORBCustomResourceCollection::ApplyColorSchema(const TORBColorSchema &schema) {
    obWithUpdate(*this, [&] {
        FItems->Enumerate([&schema](TORBResource *r) {
            // Only resources that implement IORBColorSchema take the schema; all others stay as
            // they are.
            if (auto *target = dynamic_cast<IORBColorSchema *>(r)) target->ApplyColorSchema(schema);
        });
    });
}

TObject *TORBCustomResourceCollection::GetResource(const std::wstring &id, TORBResourceClass resourceClass,
                                                   TObject *sender) {
    TORBResource *resource = FItems->FindResource(id, resourceClass);
    // A resource looking up its own ID is never handed itself; that case, like a miss, goes to the
    // fallback.
    if (resource && resource != sender) return resource;
    return GetResourceFallback(id, resourceClass, sender);
}

TObject *TORBCustomResourceCollection::GetResourceFallback(const std::wstring &, TORBResourceClass, TObject *) {
    // Here the fallback finds nothing.
    return nullptr;
}

void TORBCustomResourceCollection::ResourceChanged(TObject *, TORBResource *resource) { ResourceChangedCore(resource); }

namespace {

// In a stream, "Resource.Value" becomes ReadProperty("Value") on the item's resource.
const std::wstring kResourcePrefix = L"Resource.";

// Puts the stream item's properties into item (or, without one, only checks them against a
// resource that belongs to nothing).
void ApplyItemProperties(const TStreamCollectionItem &source, TORBResourceCollectionItem *item) {
    // Owns the check-only resource made when no item is given; it is freed on return.
    TOwned<TORBResource> probe;
    TORBResource *resource = nullptr;
    for (const TStreamProperty &property : source.Properties) {
        if (property.Name == L"ID") {
            std::wstring id = property.Value.AsString();
            if (item) item->SetID(id);
        } else if (property.Name == L"Description") {
            std::wstring description = property.Value.AsString();
            if (item) item->SetDescription(description);
        } else if (property.Name == L"ResourceClassName") {
            std::wstring name = property.Value.AsString();
            if (item) {
                item->SetResourceClassName(name);
                resource = item->Resource();
            } else {
                TORBResourceClass cls = name.empty() ? nullptr : TORBResourceClassRepository::Find(name);
                if (!name.empty() && !cls) throw EInvalidCast(Format(L"The %s is not valid resource", name));
                probe = cls ? cls->Create(nullptr) : nullptr;
                resource = probe.get();
            }
        } else if (property.Name.compare(0, kResourcePrefix.size(), kResourcePrefix) == 0 && resource) {
            resource->ReadProperty(property.Name.substr(kResourcePrefix.size()), property.Value);
        } else {
            // Any other property name fails the whole load.
            throw EReadError(Format(L"Error reading %s: Property does not exist", property.Name));
        }
    }
}

} // namespace

void TORBCustomResourceCollection::LoadFromStream(TStream *stream) {
    TStreamObject root = ReadComponentStream(stream);
    const TStreamProperty *items = root.Find(L"Items");
    // A stream with no Items property just empties the collection; an Items value that is not a
    // collection throws.
    if (items && items->Value.Kind != TValueType::vaCollection) throw EReadError(L"Invalid property value");
    // Every item is tried on its own first, so that a bad stream fails before anything changes.
    if (items)
        for (const TStreamCollectionItem &source : items->Value.Items) ApplyItemProperties(source, nullptr);

    // Clearing and refilling happen in one update bracket, so listeners see a single change.
    obWithUpdate(*this, [&] {
        FItems->Clear();
        if (items)
            for (const TStreamCollectionItem &source : items->Value.Items) ApplyItemProperties(source, FItems->Add());
    });
}

void TORBCustomResourceCollection::SaveToStream(TStream *stream) const {
    std::vector<TStreamCollectionItem> items;
    for (int32_t index = 0; index < FItems->Count(); ++index) {
        TORBResourceCollectionItem *item = FItems->Items(index);
        TStreamCollectionItem target;
        // Empty IDs and descriptions are left out, and an item with no resource saves only those
        // two.
        if (!item->ID().empty()) target.Properties.push_back({L"ID", TStreamValue::Str(item->ID())});
        if (!item->Description().empty())
            target.Properties.push_back({L"Description", TStreamValue::Str(item->Description())});
        if (TORBResource *resource = item->Resource()) {
            // ResourceClassName is written before the prefixed properties, which is the order
            // ApplyItemProperties needs on reading.
            target.Properties.push_back({L"ResourceClassName", TStreamValue::Str(item->ResourceClassName())});
            for (TStreamProperty &property : resource->WriteProperties())
                target.Properties.push_back({kResourcePrefix + property.Name, std::move(property.Value)});
        }
        items.push_back(std::move(target));
    }
    TStreamObject root;
    root.ClassName = ClassName();
    root.Name = Name();
    root.Properties.push_back({L"Items", TStreamValue::Collection(std::move(items))});
    WriteComponentStream(stream, root);
}

void TORBCustomResourceCollection::LoadFromResource(HINSTANCE instance, const std::wstring &name) {
    // Reads the RT_RCDATA resource with this name from the given module.
    TResourceStream stream(instance, name, RT_RCDATA);
    LoadFromStream(&stream);
}

bool obSetResourceCollection(TORBCustomResourceCollection *&field, TComponent *notifier, IInterface *listener,
                             TORBCustomResourceCollection *value) {
    // Returns true only when the field changes; a null notifier or listener is simply skipped.
    if (field == value) return false;
    if (field) {
        if (notifier) field->RemoveFreeNotification(notifier);
        if (listener) field->RemoveListener(listener);
    }
    field = value;
    // Attaches in the reverse order of detaching: listener first, then free notification.
    if (field) {
        if (listener) field->AddListener(listener);
        if (notifier) field->FreeNotification(notifier);
    }
    return true;
}

// ---- Root collection ---------------------------------------------------------------------

namespace {

// Null until the first GetInstance. gFinalized stops the root from being made again after unit
// shut-down.
TORBRootResourceCollectionImpl *gRoot = nullptr;
bool gFinalized = false;
TORBRootResourceCollection::TSkinOpener gSkinOpener;

// On Windows 11, each of these IDs is switched to a ".W11" variant if the skin has one.
const wchar_t *const kWindows11Redirects[] = {L"Buttons.Textures.Button", L"Popup.Margins.Borders",
                                              L"Popup.Margins.CornerRadius", L"Slider.Textures.Thumb"};

} // namespace

TORBRootResourceCollectionImpl::TORBRootResourceCollectionImpl() : TORBCustomResourceCollection(nullptr) {}

void TORBRootResourceCollectionImpl::AfterConstruction() {
    TORBCustomResourceCollection::AfterConstruction();
    // Registering with the application is what brings ApplicationSettingsChanged calls.
    TORBApplication::RegisterListener(this);
}

void TORBRootResourceCollectionImpl::BeforeDestruction() {
    TORBApplication::UnregisterListener(this);
    TORBCustomResourceCollection::BeforeDestruction();
}

void TORBRootResourceCollectionImpl::LoadDefaults() {
    std::wstring name = L"ORBDEFAULTSKIN";
    // In dark mode this is "ORBDEFAULTSKIN_DARK".
    if (TORBApplication::IsDarkMode()) name += L"_DARK";
    obWithUpdate(*this, [&] {
        // A skin opener, when set, supplies the stream; otherwise the RCDATA resource of the
        // executable's module is used.
        if (gSkinOpener) {
            TOwned<TStream> stream = gSkinOpener(name);
            LoadFromStream(stream.get());
        } else {
            LoadFromResource(GetModuleHandleW(nullptr), name);
        }
        if (obOSVersion().IsWindows11OrLater())
            for (const wchar_t *id : kWindows11Redirects) {
                // The item that lookups return is the one redirected.
                TORBResourceCollectionItem *item = Items()->Find(id);
                std::wstring variant = std::wstring(id) + L".W11";
                // The base item's resource takes the variant's ID, but only when both the base
                // item with a resource and the variant item exist.
                if (item && item->Resource() && Items()->Find(variant)) item->Resource()->SetID(variant);
            }
    });
}

void TORBRootResourceCollectionImpl::ApplicationSettingsChanged(uint8_t changes) {
    // Only a change to the dark-mode bit reloads the skin.
    if (!(changes & apcAppsDarkMode)) return;
    // Called from the window procedure that hears the settings change: a skin that fails to
    // load is reported, never unwound through it.
    obRouteExceptions([this] { LoadDefaults(); });
}

TORBRootResourceCollectionImpl *TORBRootResourceCollection::GetInstance() {
    // Once the unit is finalized, gRoot is null and stays null, so callers get null.
    if (gRoot || gFinalized) return gRoot;
    gRoot = New<TORBRootResourceCollectionImpl>().release();
    // Cursors are registered once, when the root is made and before the first skin loads.
    obRegisterResourceCursors();
    gRoot->LoadDefaults();
    return gRoot;
}

TObject *TORBRootResourceCollection::GetResource(const std::wstring &id, TORBResourceClass resourceClass,
                                                 TObject *sender) {
    TORBRootResourceCollectionImpl *root = GetInstance();
    // GetResource and AddListener make the root on demand; RemoveListener only acts on one that
    // already exists.
    return root ? root->GetResource(id, resourceClass, sender) : nullptr;
}

void TORBRootResourceCollection::AddListener(IInterface *listener) {
    if (TORBRootResourceCollectionImpl *root = GetInstance()) root->AddListener(listener);
}

void TORBRootResourceCollection::RemoveListener(IInterface *listener) {
    if (gRoot) gRoot->RemoveListener(listener);
}

// An opener set before the first GetInstance serves the first load; one set later serves the next
// LoadDefaults.
void TORBRootResourceCollection::SetSkinOpener(TSkinOpener opener) { gSkinOpener = std::move(opener); }

// ---- Cursors -----------------------------------------------------------------------------

void obRegisterResourceCursors() {
    struct TRow {
        int16_t Cursor;
        // Rows with a System ID take the stock system cursor of that ID.
        int32_t System; // 0: another source
    };
    static const TRow kRows[] = {{-18, 32648}, {-19, 32650}, {-12, 0},     {-21, 32649}, {-11, 32514},
                                 {-22, 32646}, {-6, 32643},  {-7, 32645},  {-8, 32642},  {-9, 32644},
                                 {-13, 32648}, {-14, 32644}, {-15, 32645}, {-26, 0},     {-25, 0}};
    TScreen *screen = Screen();
    // Without a screen no cursor is registered.
    if (!screen) return;
    for (const TRow &row : kRows) {
        HCURSOR cursor = nullptr;
        // Of the rows with a zero System value, -12 comes from ole32 and the other two come from
        // named resources in the executable's module.
        if (row.System)
            cursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(row.System));
        else if (row.Cursor == -12) {
            // ole32 stays loaded: the screen keeps using its cursor.
            if (HMODULE ole = LoadLibraryW(L"ole32.dll")) cursor = LoadCursorW(ole, MAKEINTRESOURCEW(3));
        } else
            cursor =
                LoadCursorW(GetModuleHandleW(nullptr), row.Cursor == crDragLink ? L"CR_DRAGLINK" : L"CR_DRAGREMOVE");
        // A cursor that fails to load leaves the screen's cursor for that number unchanged.
        if (cursor) screen->SetCursors(row.Cursor, cursor);
    }
}

// ---- Unit --------------------------------------------------------------------------------

void InitializeORBUIResources() {
    // Cleared so the root can be made again after a later start.
    gFinalized = false;
    TORBResourceClassRepository::Register(obResourceClassOf<TORBResourceColor>());
    TORBResourceClassRepository::Register(obResourceClassOf<TORBResourceFont>());
    TORBResourceClassRepository::Register(obResourceClassOf<TORBResourceMargins>());
    TORBResourceClassRepository::Register(obResourceClassOf<TORBResourceTexture>());
    TORBResourceClassRepository::Register(obResourceClassOf<TORBResourceInteger>());
    TRTTI::RegisterType<TORBStyle>({obRttiProperty<&TORBStyle::Collection, &TORBStyle::SetCollection>(
        L"Collection", TMemberVisibility::mvPublished)});
}

void FinalizeORBUIResources() {
    // Set first so nothing during teardown can make a new root.
    gFinalized = true;
    TRTTI::UnregisterType(ClassOf<TORBStyle>());
    // The hint window paints with skin resources: switching hints off and on again replaces
    // it with one made without them before the root goes.
    if (TApplication *application = Application(); application && application->ShowHint()) {
        application->SetShowHint(false);
        application->SetShowHint(true);
    }
    // gRoot is cleared before the free, so RemoveListener calls during destruction find no root.
    if (TORBRootResourceCollectionImpl *root = std::exchange(gRoot, nullptr)) FreeObject(root);
    // Classes are unregistered in reverse order, after the root whose resources were made from
    // them has been freed.
    TORBResourceClassRepository::Unregister(obResourceClassOf<TORBResourceInteger>());
    TORBResourceClassRepository::Unregister(obResourceClassOf<TORBResourceTexture>());
    TORBResourceClassRepository::Unregister(obResourceClassOf<TORBResourceMargins>());
    TORBResourceClassRepository::Unregister(obResourceClassOf<TORBResourceFont>());
    TORBResourceClassRepository::Unregister(obResourceClassOf<TORBResourceColor>());
}
