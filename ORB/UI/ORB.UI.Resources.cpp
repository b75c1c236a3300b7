/*
 * Implements the resource base class and the colour, margins, integer and font resources, plus
 * stream converters and a class registry. A resource has an owner, an optional ID and a listener
 * list. The ID links it to a master of the same class, found through the owner if the owner
 * implements IORBResourceProvider. Changes go out as ResourceChanged to the listeners and to the
 * owner. A master's change or removal reaches every resource linked to it, because linked
 * resources sit in the master's listener list. Getters resolve each value in order: own value,
 * then master, then default. The class registry is a heap vector that exists only while at least
 * one class is registered.
 */
#include "ORB.UI.Resources.h"

#include "ORB.UI.Resources.Streams.h"

#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.FontCache.h"
#include "ORB.Utils.DPIAware.h"

#include "Exceptions.h"
#include "Format.h"

#include <algorithm>
#include <vector>

// ---- Listener list -----------------------------------------------------------------------

void TORBResourceListenerList::NotifyBeginUpdate() {
    // Each of these four forwards one call to the listeners that Enum yields for the named
    // interface.
    Enum<IORBUpdateLock>([](IORBUpdateLock *lock) { lock->BeginUpdate(); });
}

void TORBResourceListenerList::NotifyEndUpdate() {
    Enum<IORBUpdateLock>([](IORBUpdateLock *lock) { lock->EndUpdate(); });
}

void TORBResourceListenerList::NotifyRemoving(TObject *obj) {
    Enum<IORBObjectRemoveNotify>([obj](IORBObjectRemoveNotify *listener) { listener->Removing(obj); });
}

void TORBResourceListenerList::NotifyResourceChanged(TObject *sender, TORBResource *resource) {
    Enum<IORBResourceChangeListener>(
        [sender, resource](IORBResourceChangeListener *listener) { listener->ResourceChanged(sender, resource); });
}

namespace {

// Closes every ReadProperty chain. A name that no class in the chain recognised throws an
// EReadError that names it.
[[noreturn]] void UnknownProperty(const std::wstring &name) {
    throw EReadError(Format(L"Error reading %s: Property does not exist", name));
}

} // namespace

// ---- Stream values -----------------------------------------------------------------------

TORBBoolean obResourceBooleanFromStream(const TStreamValue &value) {
    // Accepts a literal boolean, or the identifiers Default, False and True. Any other identifier
    // throws.
    if (value.Kind == TValueType::vaFalse || value.Kind == TValueType::vaTrue) return obBooleanFrom(value.AsBoolean());
    std::wstring name = value.AsIdent();
    if (name == L"Default") return TORBBoolean::Default;
    if (name == L"False") return TORBBoolean::False;
    if (name == L"True") return TORBBoolean::True;
    throw EReadError(L"Invalid property value");
}

TStreamValue obResourceBooleanToStream(TORBBoolean value) {
    static const wchar_t *const kNames[] = {L"Default", L"False", L"True"};
    // The index is the enum value mod 3, so round trips depend on this array following
    // TORBBoolean's enumerator order.
    return TStreamValue::Ident(kNames[static_cast<uint8_t>(value) % 3]);
}

TAlphaColor obResourceColorFromStream(const TStreamValue &value) {
    // A value that is not an identifier is read as an integer, and its 32 bits become the colour.
    if (value.Kind != TValueType::vaIdent) return static_cast<TAlphaColor>(static_cast<uint32_t>(value.AsInteger()));
    const std::wstring &name = value.Text;
    // Only "x" or "X" followed by exactly eight hex digits is parsed as a number. Other lengths
    // fall through to the name lookups below.
    if (name.size() == 9 && (name[0] == L'x' || name[0] == L'X')) {
        uint32_t v = 0;
        for (size_t i = 1; i < name.size(); ++i) {
            wchar_t c = name[i];
            uint32_t digit;
            if (c >= L'0' && c <= L'9')
                digit = static_cast<uint32_t>(c - L'0');
            else if (c >= L'a' && c <= L'f')
                digit = static_cast<uint32_t>(c - L'a' + 10);
            else if (c >= L'A' && c <= L'F')
                digit = static_cast<uint32_t>(c - L'A' + 10);
            else
                throw EReadError(L"Invalid property value");
            // Digits go in from the most significant end. For example, "x0000001F" becomes 31.
            v = v << 4 | digit;
        }
        return static_cast<TAlphaColor>(v);
    }
    if (name == L"None" || name == L"Null") return TAlphaColor::None;
    if (name == L"Default") return TAlphaColor::Default;
    // A named colour of the platform, opaque.
    TColor color = clNone;
    // The platform name is tried as written and then with "cl" in front, so "Red" and "clRed" both
    // match. Unknown names throw.
    if (IdentToColor(name, color) || IdentToColor(L"cl" + name, color)) return obAlphaColorFromColor(color, 255);
    throw EReadError(L"Invalid property value");
}

TStreamValue obResourceColorToStream(TAlphaColor value) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    const uint32_t v = obAlphaColorValue(value);
    std::wstring text = L"x";
    // Writes the most significant nibble first in upper case, so 31 becomes "x0000001F", the form
    // obResourceColorFromStream parses.
    for (int i = 0; i < 8; ++i) text += kHex[(v >> (28 - 4 * i)) & 0xF];
    return TStreamValue::Ident(text);
}

// ---- Resource ----------------------------------------------------------------------------

TORBResource::TORBResource(TObject *owner) : FListeners(New<TORBResourceListenerList>()), FOwner(owner) {}

// The DPI starts at 96 before InitializeCore and ResolveLink, which run inside
// obWithCancelledUpdate. Registration with the owner happens only after that, if the owner
// implements IORBResourceChangeNotifier.
void TORBResource::AfterConstruction() {
    TORBLockablePersistent::AfterConstruction();
    obWithCancelledUpdate(*this, [this] {
        FTargetDPI = 96;
        InitializeCore();
        ResolveLink();
    });
    if (auto *notifier = dynamic_cast<IORBResourceChangeNotifier *>(FOwner)) notifier->AddListener(this);
}

// The owner forgets this resource first. Then this resource's own listeners, such as resources
// linked to it, get Removing(this) and look for another master. Then its own master link is
// dropped.
void TORBResource::BeforeDestruction() {
    BeginUpdate();
    TORBLockablePersistent::BeforeDestruction();
    if (auto *notifier = dynamic_cast<IORBResourceChangeNotifier *>(FOwner)) notifier->RemoveListener(this);
    FListeners->NotifyRemoving(this);
    SetMaster(nullptr);
}

// A new ID always triggers a fresh lookup of the master.
void TORBResource::SetID(const std::wstring &value) {
    if (FID == value) return;
    FID = value;
    ResolveLink();
}

// The ID follows the default only while it still equals the old default, so an ID set explicitly
// survives. For example, with ID and default both "A", a new default "B" also moves the ID to "B".
// With ID "C", only the default changes.
void TORBResource::SetDefaultID(const std::wstring &value) {
    if (FID != FDefaultID) {
        FDefaultID = value;
        return;
    }
    FDefaultID = value;
    SetID(value);
}

void TORBResource::SetMaster(TORBResource *value) {
    // Walks the chain starting at value. If it reaches this resource, linking would form a cycle,
    // so no master is set. For example, with A already following B, B.SetMaster(A) walks A, then
    // A's master B, and ends with no master.
    for (TORBResource *link = value; link; link = link->FMaster)
        if (link == this) {
            value = nullptr;
            break;
        }
    if (FMaster == value) return;
    // The listener registration moves from the old master to the new one before MasterChanged, all
    // inside one update.
    obWithUpdate(*this, [&] {
        if (FMaster) FMaster->RemoveListener(this);
        FMaster = value;
        if (FMaster) FMaster->AddListener(this);
        MasterChanged();
    });
}

void TORBResource::SetTargetDPI(int32_t value) {
    // The DPI is held between 96 and 480, so 72 becomes 96 and 600 becomes 480.
    value = std::clamp(value, 96, 480);
    if (FTargetDPI == value) return;
    FTargetDPI = value;
    TargetDPIChanged();
}

// An empty ID gives no master. A lookup that returns this resource itself is rejected.
void TORBResource::ResolveLink() {
    TORBResource *result =
        FID.empty() ? nullptr : dynamic_cast<TORBResource *>(GetOwnersResource(FID, GetResourceClass(), this));
    if (result == this) result = nullptr;
    SetMaster(result);
}

void TORBResource::Refresh() {
    ResetCache();
    ResolveLink();
}

// Setting the default ID resolves the link again only when the ID actually changes.
void TORBResource::Reset() { SetID(FDefaultID); }

void TORBResource::InitializeCore() {
    obWithUpdate(*this, [this] {
        Reset();
        ResetCache();
    });
}

// The ID is appended only to non-empty text, giving for example "(1, 2, 3, 4) - Border".
std::wstring TORBResource::ToString() const {
    std::wstring text = ToStringCore();
    if (!text.empty() && !FID.empty()) text += L" - " + FID;
    return text;
}

// Removes the "TORBResource" prefix from the class name, so TORBResourceColor gives "Color". Find
// accepts either form.
std::wstring TORBResource::GetTypeName() const {
    std::wstring name = ClassName();
    const std::wstring prefix = L"TORBResource";
    if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
    return name;
}

// A null on either side gives false, even when both are null. The classes are compared first
// because subclasses' IsEqual static_casts the other resource.
bool TORBResource::Equals(const TORBResource *a, const TORBResource *b) {
    if (!a || !b) return false;
    return a->GetResourceClass() == b->GetResourceClass() && a->IsEqual(b);
}

// The copy is created with no owner, so its ID finds no provider and it ends up with no master. If
// the source has an ID, DoAssign passes assignValue false.
TOwned<TORBResource> TORBResource::Clone() const {
    TOwned<TORBResource> copy = GetResourceClass()->Create(nullptr);
    copy->Assign(this);
    return copy;
}

// The text is inset 2 pixels on both sides, drawn on a clear brush, left-aligned and vertically
// centred.
void TORBResource::DrawPreview(TCanvas *canvas, const RECT &r) const {
    RECT text = r;
    InflateRect(&text, -2, 0);
    canvas->Brush()->SetStyle(bsClear);
    obTextDraw(canvas, ToString(), text, TAlignment::taLeftJustify, TVerticalAlignment::taVerticalCenter, true);
}

void TORBResource::DrawPreviewWithSwatch(TCanvas *canvas, const RECT &r, TAlphaColor color) const {
    // The swatch is a square as wide as r is tall, at the left edge, and the text starts at its
    // right edge.
    RECT swatch{r.left, r.top, r.left + (r.bottom - r.top), r.bottom};
    // The swatch keeps itself out of the clip while the text is drawn; the caller's clip
    // comes back afterwards.
    TORBClipRegionGuard guard(canvas->Handle());
    obDrawColorPreview(canvas, swatch, color);
    TORBResource::DrawPreview(canvas, RECT{swatch.right, r.top, r.right, r.bottom});
}

// The base class reads only ID. Every other name ends in UnknownProperty.
void TORBResource::ReadProperty(const std::wstring &name, const TStreamValue &value) {
    if (name == L"ID")
        SetID(value.AsString());
    else
        UnknownProperty(name);
}

// Published properties are written before defined ones, so subclass data such as a texture's Data
// comes last.
std::vector<TStreamProperty> TORBResource::WriteProperties() const {
    std::vector<TStreamProperty> properties;
    WritePublishedProperties(properties);
    WriteDefinedProperties(properties);
    return properties;
}

void TORBResource::WriteIDProperty(std::vector<TStreamProperty> &properties) const {
    if (IsIDStored()) properties.push_back({L"ID", TStreamValue::Str(FID)});
}

void TORBResource::WritePublishedProperties(std::vector<TStreamProperty> &properties) const {
    WriteIDProperty(properties);
}

// Returns null when the owner is missing or does not implement IORBResourceProvider.
TObject *TORBResource::GetOwnersResource(const std::wstring &id, TORBResourceClass resourceClass,
                                         TObject *sender) const {
    if (auto *provider = dynamic_cast<IORBResourceProvider *>(FOwner))
        return provider->GetResource(id, resourceClass, sender);
    return nullptr;
}

// The cache is dropped before ResourceChangedCore, and both run inside one update.
void TORBResource::ResourceChanged(TObject *sender, TORBResource *resource) {
    obWithUpdate(*this, [&] {
        ResetCache();
        ResourceChangedCore(sender, resource);
    });
}

// A null resource signals a change elsewhere, such as in a collection, and makes the resource look
// up its link again. A change in the master is a content change. Changes in other resources are
// ignored.
void TORBResource::ResourceChangedCore(TObject *, TORBResource *resource) {
    if (!resource)
        ResolveLink();
    else if (resource == FMaster)
        Changed(rcContent);
}

void TORBResource::Removing(TObject *obj) {
    // Only the departure of this resource's own master matters.
    if (obj != FMaster || !FMaster) return;
    // The departing master may still answer the lookup; it must not be taken again.
    TORBResource *departing = FMaster;
    TORBResource *result =
        FID.empty() ? nullptr : dynamic_cast<TORBResource *>(GetOwnersResource(FID, GetResourceClass(), this));
    if (result == this || result == departing) result = nullptr;
    SetMaster(result);
}

void TORBResource::AssignCore(const TORBResource *, bool) {}

// A source of a different class goes to the base Assign. Otherwise the ID is copied first, which
// relinks. The value is copied only when the resulting ID is empty, so a linked copy keeps getting
// its value from its master.
void TORBResource::DoAssign(const TPersistent *source) {
    auto *resource = dynamic_cast<const TORBResource *>(source);
    if (!resource || resource->GetResourceClass() != GetResourceClass()) {
        TORBLockablePersistent::DoAssign(source);
        return;
    }
    SetID(resource->FID);
    AssignCore(resource, FID.empty());
}

// The kind of change is ignored. The cache goes first, then the listeners hear of the change, then
// the owner if it implements IORBResourceChangeListener, each with this resource as both sender
// and resource.
void TORBResource::DoChanged(uint8_t) {
    ResetCache();
    FListeners->NotifyResourceChanged(this, this);
    if (auto *listener = dynamic_cast<IORBResourceChangeListener *>(FOwner)) listener->ResourceChanged(this, this);
}

// ---- Colour ------------------------------------------------------------------------------

TAlphaColor TORBResourceColor::GetValue() const {
    // Default marks the cache as empty, so a value that resolves to Default is computed again on
    // every call.
    if (FCache != TAlphaColor::Default) return FCache;
    TAlphaColor value = TORBResourceSimple<TAlphaColor>::GetValue();
    // Below full opacity, the alpha component (index 3) is replaced by the TORBColors::Mul entry
    // for the current alpha and FOpacity.
    if (FOpacity < 255) {
        uint8_t alpha = obAlphaColorGetAlpha(value);
        value = obAlphaColorSetComponent(value, 3, TORBColors::Mul[alpha][FOpacity]);
    }
    // The schema is applied only to a colour that stores its own value and allows coloration.
    // Linked colours receive an already tinted value from their master.
    if (IsValueStored() && ResolvedAllowColoration()) value = obApplyColorSchema(value, FColorSchema);
    FCache = value;
    return value;
}

// Sets up a colour whose value is Default, taken from its link, and records whether it supports
// alpha.
void TORBResourceColor::InitializeLink(const std::wstring &defaultID, bool supportsAlpha) {
    Initialize(defaultID, TAlphaColor::Default);
    FSupportsAlpha = supportsAlpha;
}

// Sets up a fully opaque colour from a platform colour, with alpha support turned off.
void TORBResourceColor::InitializeColor(const std::wstring &defaultID, TColor color) {
    Initialize(defaultID, obAlphaColorFromColor(color, 255));
    FSupportsAlpha = false;
}

// Opacity and the cache sentinel are set before the base initialization resets the ID and relinks.
void TORBResourceColor::InitializeCore() {
    FCache = TAlphaColor::Default;
    FSupportsAlpha = true;
    FOpacity = 255;
    TORBResourceSimple<TAlphaColor>::InitializeCore();
}

void TORBResourceColor::Reset() {
    FAllowColoration = TORBBoolean::Default;
    FOpacity = 255;
    TORBResourceSimple<TAlphaColor>::Reset();
}

void TORBResourceColor::SetAllowColoration(TORBBoolean value) {
    if (FAllowColoration == value) return;
    FAllowColoration = value;
    Changed(rcContent);
}

// Walks this colour and its masters, and the first AllowColoration that is not Default decides. If
// every one is Default, the result is true.
bool TORBResourceColor::ResolvedAllowColoration() const {
    for (const TORBResourceColor *color = this; color; color = static_cast<TORBResourceColor *>(color->Master()))
        if (color->FAllowColoration != TORBBoolean::Default) return obBooleanActual(color->FAllowColoration, true);
    return true;
}

void TORBResourceColor::SetOpacity(uint8_t value) {
    if (FOpacity == value) return;
    FOpacity = value;
    Changed(rcContent);
}

void TORBResourceColor::ApplyColorSchema(const TORBColorSchema &schema) {
    // The schema is always kept. A change is raised only when the colour stores its own value,
    // since GetValue tints only such values.
    if (FColorSchema != schema) FColorSchema = schema;
    if (IsValueStored()) Changed(rcColorSchema);
}

// Equality extends the simple value comparison with opacity and the coloration flag.
bool TORBResourceColor::IsEqual(const TORBResource *resource) const {
    auto *other = static_cast<const TORBResourceColor *>(resource);
    return TORBResourceSimple<TAlphaColor>::IsEqual(resource) && FOpacity == other->FOpacity &&
           FAllowColoration == other->FAllowColoration;
}

// The colour's own flags and schema are copied before the base class copies the ID-dependent
// value.
void TORBResourceColor::AssignCore(const TORBResource *source, bool assignValue) {
    auto *other = static_cast<const TORBResourceColor *>(source);
    FAllowColoration = other->FAllowColoration;
    FOpacity = other->FOpacity;
    FColorSchema = other->FColorSchema;
    TORBResourceSimple<TAlphaColor>::AssignCore(source, assignValue);
}

std::wstring TORBResourceColor::ToStringCore() const {
    std::wstring text = obAlphaColorToString(GetValue());
    // The opacity is shown as a percentage. For example, 128 gives MulDiv(100, 128, 255) = 50, so
    // the text is "… (50%)".
    if (FOpacity < 255) text = Format(L"%s (%d%%)", text, MulDiv(100, FOpacity, 255));
    return text;
}

void TORBResourceColor::ReadProperty(const std::wstring &name, const TStreamValue &value) {
    if (name == L"AllowColoration")
        SetAllowColoration(obResourceBooleanFromStream(value));
    else if (name == L"Opacity") {
        int32_t opacity = value.AsInteger();
        // Opacity must lie between 0 and 255. Anything else throws before the value is set.
        if (opacity < 0 || opacity > 255) throw EReadError(L"Invalid property value");
        SetOpacity(static_cast<uint8_t>(opacity));
    } else if (name == L"Value")
        SetValue(obResourceColorFromStream(value));
    else
        TORBResource::ReadProperty(name, value);
}

// The ID comes last: a value read before it ends the link, the ID read after it restores it.
void TORBResourceColor::WritePublishedProperties(std::vector<TStreamProperty> &properties) const {
    if (FAllowColoration != TORBBoolean::Default)
        properties.push_back({L"AllowColoration", obResourceBooleanToStream(FAllowColoration)});
    if (FOpacity != 255) properties.push_back({L"Opacity", TStreamValue::Int(FOpacity)});
    // OwnValue is written rather than GetValue, so opacity and schema are not baked into the
    // stored colour.
    if (IsValueStored()) properties.push_back({L"Value", obResourceColorToStream(OwnValue())});
    WriteIDProperty(properties);
}

void TORBResourceColor::DrawPreview(TCanvas *canvas, const RECT &r) const {
    DrawPreviewWithSwatch(canvas, r, GetValue());
}

// ---- Margins -----------------------------------------------------------------------------

void TORBResourceMargins::SetSide(LONG RECT::*side, int32_t value) {
    // Starts from the resolved rectangle, replaces one side with the value clamped to at least 0,
    // and stores all four sides. For example, SetLeft(-3) stores 0.
    RECT r = GetValue();
    r.*side = std::max(0, value);
    SetValue(r);
}

void TORBResourceMargins::SetLeft(int32_t value) { SetSide(&RECT::left, value); }
void TORBResourceMargins::SetTop(int32_t value) { SetSide(&RECT::top, value); }
void TORBResourceMargins::SetRight(int32_t value) { SetSide(&RECT::right, value); }
void TORBResourceMargins::SetBottom(int32_t value) { SetSide(&RECT::bottom, value); }

int32_t TORBResourceMargins::All() const {
    RECT r = GetValue();
    // Returns the common value only when all four sides match. For example, (2,2,2,2) gives 2 and
    // (2,2,2,3) gives 0.
    return r.left == r.top && r.top == r.right && r.right == r.bottom ? r.left : 0;
}

void TORBResourceMargins::SetAll(int32_t value) {
    // Negative values become 0 on all four sides.
    value = std::max(0, value);
    SetValue(RECT{value, value, value, value});
}

std::wstring TORBResourceMargins::ToStringCore() const {
    RECT r = GetValue();
    return Format(L"(%d, %d, %d, %d)", r.left, r.top, r.right, r.bottom);
}

void TORBResourceMargins::ReadProperty(const std::wstring &name, const TStreamValue &value) {
    if (name == L"All")
        SetAll(value.AsInteger());
    else if (name == L"Bottom")
        SetBottom(value.AsInteger());
    else if (name == L"Left")
        SetLeft(value.AsInteger());
    else if (name == L"Right")
        SetRight(value.AsInteger());
    else if (name == L"Top")
        SetTop(value.AsInteger());
    else
        TORBResource::ReadProperty(name, value);
}

// All four sides: reading one side copies the others from the resolved rectangle, which for a
// resource with a default value or a link is not the empty one.
void TORBResourceMargins::WritePublishedProperties(std::vector<TStreamProperty> &properties) const {
    if (IsValueStored()) {
        const RECT &r = OwnValue();
        properties.push_back({L"Bottom", TStreamValue::Int(r.bottom)});
        properties.push_back({L"Left", TStreamValue::Int(r.left)});
        properties.push_back({L"Right", TStreamValue::Int(r.right)});
        properties.push_back({L"Top", TStreamValue::Int(r.top)});
    }
    WriteIDProperty(properties);
}

// ---- Integer -----------------------------------------------------------------------------

std::wstring TORBResourceInteger::ToStringCore() const { return std::to_wstring(GetValue()); }

void TORBResourceInteger::ReadProperty(const std::wstring &name, const TStreamValue &value) {
    if (name == L"Value")
        SetValue(value.AsInteger());
    else
        TORBResource::ReadProperty(name, value);
}

void TORBResourceInteger::WritePublishedProperties(std::vector<TStreamProperty> &properties) const {
    // The ID is written first here, then Value only when the integer stores its own.
    WriteIDProperty(properties);
    if (IsValueStored()) properties.push_back({L"Value", TStreamValue::Int(OwnValue())});
}

// ---- Font --------------------------------------------------------------------------------

namespace {

const wchar_t *const kQualityNames[] = {L"fqDefault",     L"fqDraft",     L"fqProof",           L"fqNonAntialiased",
                                        L"fqAntialiased", L"fqClearType", L"fqClearTypeNatural"};
const wchar_t *const kStyleNames[] = {L"fsBold", L"fsItalic", L"fsUnderline", L"fsStrikeOut"};

// Uses the application's default font when there is one, otherwise a function-local TFont built
// once.
const TFont &PlatformDefaultFont() {
    if (TFont *font = TORBApplication::GetDefaultFont()) return *font;
    static TFont fallback;
    return fallback;
}

} // namespace

void TORBResourceFont::BeforeDestruction() {
    TORBResource::BeforeDestruction();
    FColorResource.reset();
}

void TORBResourceFont::InitializeCore() {
    if (!FColorResource) FColorResource = New<TORBResourceColor>(this);
    FColorResource->InitializeCore();
    TORBResource::InitializeCore();
}

// Each getter returns its own field when its bit is assigned, then the master font's value, then
// the platform default.
std::wstring TORBResourceFont::Name() const {
    if (FAssignedValues & rfavName) return FName;
    if (MasterFont()) return MasterFont()->Name();
    return PlatformDefaultFont().Name();
}

int32_t TORBResourceFont::Height() const {
    if (FAssignedValues & rfavHeight) return FHeight;
    if (MasterFont()) return MasterFont()->Height();
    // The platform height is converted from system DPI to 96. For example, height -16 at 144 DPI
    // gives MulDiv(-16, 96, 144) = -11.
    return MulDiv(PlatformDefaultFont().Height(), 96, obGetSystemDpi());
}

TFontStyles TORBResourceFont::Style() const {
    if (FAssignedValues & rfavStyle) return FStyle;
    if (MasterFont()) return MasterFont()->Style();
    return PlatformDefaultFont().Style();
}

TFontQuality TORBResourceFont::Quality() const {
    if (FAssignedValues & rfavQuality) return FQuality;
    if (MasterFont()) return MasterFont()->Quality();
    return PlatformDefaultFont().Quality();
}

TAlphaColor TORBResourceFont::Color() const {
    // Default marks the colour cache as empty. An unassigned colour with no master stays Default.
    if (FColorCache != TAlphaColor::Default) return FColorCache;
    if (FAssignedValues & rfavColor)
        FColorCache = FColorResource->GetValue();
    else if (MasterFont())
        FColorCache = MasterFont()->Color();
    return FColorCache;
}

// Size is in points from a 96-DPI pixel height: height -16 gives 12. SetSize(12) sets height
// -MulDiv(12, 96, 72) = -16, so the two calls round-trip.
int32_t TORBResourceFont::Size() const { return -MulDiv(Height(), 72, 96); }

void TORBResourceFont::SetSize(int32_t value) { SetHeight(-MulDiv(value, 96, 72)); }

// The attribute is marked assigned even when the value is unchanged. A change is raised when the
// bit is newly set or the value differs, and both happen inside one update.
template <typename T> void TORBResourceFont::SetAttribute(uint8_t bit, T &field, const T &value) {
    obWithUpdate(*this, [&] {
        Assigned(bit);
        if (field != value) {
            field = value;
            Changed(rcContent);
        }
    });
}

void TORBResourceFont::Assigned(uint8_t bit) {
    if (FAssignedValues & bit) return;
    FAssignedValues |= bit;
    Changed(rcContent);
}

void TORBResourceFont::SetName(const std::wstring &value) { SetAttribute(rfavName, FName, value); }

void TORBResourceFont::SetHeight(int32_t value) { SetAttribute(rfavHeight, FHeight, value); }

void TORBResourceFont::SetStyle(TFontStyles value) { SetAttribute(rfavStyle, FStyle, value); }

void TORBResourceFont::SetQuality(TFontQuality value) { SetAttribute(rfavQuality, FQuality, value); }

void TORBResourceFont::SetColor(TAlphaColor value) {
    obWithUpdate(*this, [&] {
        Assigned(rfavColor);
        FColorResource->SetValue(value);
    });
}

void TORBResourceFont::SetColorID(const std::wstring &value) {
    obWithUpdate(*this, [&] {
        Assigned(rfavColor);
        FColorResource->SetID(value);
    });
}

void TORBResourceFont::SetAllowColoration(bool value) { FColorResource->SetAllowColoration(obBooleanFrom(value)); }

// When the colour bit is cleared, the nested colour is initialised again so it drops its own value
// and ID.
void TORBResourceFont::SetAssignedValues(uint8_t value) {
    if (FAssignedValues == value) return;
    obWithUpdate(*this, [&] {
        const bool colorRemoved = (FAssignedValues & rfavColor) && !(value & rfavColor);
        FAssignedValues = value;
        if (colorRemoved) FColorResource->InitializeCore();
        Changed(rcContent);
    });
}

TORBFontInfo *TORBResourceFont::GetFontInfo() const {
    // The font info is fetched once for name, style, height, target DPI and quality, and kept
    // until ResetCache clears it.
    if (!FFontInfo) FFontInfo = TORBFontCache::GetInfo(Name(), Style(), Height(), TargetDPI(), Quality());
    return FFontInfo;
}

// Changes in the nested colour count as a change to the font itself, not as a link change.
void TORBResourceFont::ResourceChangedCore(TObject *sender, TORBResource *resource) {
    // The nested colour is the font's own value.
    if (resource && resource == FColorResource.get())
        Changed(rcContent);
    else
        TORBResource::ResourceChangedCore(sender, resource);
}

void TORBResourceFont::ResetCache() {
    // The nested colour's cache is cleared along with the font's own caches.
    if (FColorResource) FColorResource->ResetCache();
    FColorCache = TAlphaColor::Default;
    FFontInfo = nullptr;
}

// The nested colour resolves its own ID again after the font does.
void TORBResourceFont::Refresh() {
    TORBResource::Refresh();
    FColorResource->Refresh();
}

void TORBResourceFont::Reset() {
    // The assigned bits are cleared before the base Reset, so the getters fall back to the master
    // or the default once relinked.
    FAssignedValues = 0;
    TORBResource::Reset();
}

// Compares the resolved attributes, not the stored fields, so a font linked to a master can equal
// one holding the same values itself.
bool TORBResourceFont::IsEqual(const TORBResource *resource) const {
    auto *other = static_cast<const TORBResourceFont *>(resource);
    return Height() == other->Height() && Name() == other->Name() && Style() == other->Style() &&
           Quality() == other->Quality() && TORBResource::Equals(FColorResource.get(), other->FColorResource.get());
}

bool TORBResourceFont::IsValueStored() const {
    // The mask covers height, style, name and colour. A colour ID on the nested resource also
    // counts as a stored value.
    return (FAssignedValues & (rfavHeight | rfavStyle | rfavName | rfavColor)) != 0 || FColorResource->IsIDStored();
}

// The resolved attributes are copied into the fields, but the assigned bits are copied unchanged.
// Attributes that were unassigned in the source stay unassigned, and their getters still resolve
// through the master.
void TORBResourceFont::AssignCore(const TORBResource *source, bool) {
    auto *other = static_cast<const TORBResourceFont *>(source);
    FHeight = other->Height();
    FName = other->Name();
    FStyle = other->Style();
    FQuality = other->Quality();
    FColorResource->Assign(other->FColorResource.get());
    FAssignedValues = other->FAssignedValues;
    Changed(rcContent);
}

// Every setter marks its attribute assigned, so a font copied from a TFont has all five attributes
// assigned. Its colour is made fully opaque.
void TORBResourceFont::Assign(const TPersistent *source) {
    if (auto *font = dynamic_cast<const TFont *>(source)) {
        obWithUpdate(*this, [&] {
            SetColor(obAlphaColorFromColor(font->Color(), 255));
            SetHeight(font->Height());
            SetStyle(font->Style());
            SetQuality(font->Quality());
            SetName(font->Name());
        });
        return;
    }
    TORBResource::Assign(source);
}

// A TFont target takes the cached font info, if any, and then the resolved colour converted to a
// platform colour.
void TORBResourceFont::AssignTo(TPersistent *dest) const {
    if (auto *font = dynamic_cast<TFont *>(dest)) {
        if (TORBFontInfo *info = GetFontInfo()) font->Assign(info);
        font->SetColor(obAlphaColorToColor(Color()));
        return;
    }
    TORBResource::AssignTo(dest);
}

// Shows the name and the absolute point size, such as "Name, 12pt".
std::wstring TORBResourceFont::ToStringCore() const { return Format(L"%s, %dpt", Name(), std::abs(Size())); }

TObject *TORBResourceFont::GetResource(const std::wstring &id, TORBResourceClass resourceClass, TObject *sender) {
    return GetOwnersResource(id, resourceClass, sender);
}

void TORBResourceFont::ReadProperty(const std::wstring &name, const TStreamValue &value) {
    if (name == L"AllowColoration")
        SetAllowColoration(value.AsBoolean());
    else if (name == L"Color")
        SetColor(obResourceColorFromStream(value));
    else if (name == L"ColorID")
        SetColorID(value.AsString());
    else if (name == L"Size")
        SetSize(value.AsInteger());
    else if (name == L"Height")
        SetHeight(value.AsInteger());
    else if (name == L"Name")
        SetName(value.AsString());
    else if (name == L"Quality") {
        // The position of the identifier in kQualityNames becomes the quality enum value. An
        // unknown name throws.
        std::wstring ident = value.AsIdent();
        auto found = std::find(std::begin(kQualityNames), std::end(kQualityNames), ident);
        if (found == std::end(kQualityNames)) throw EReadError(L"Invalid property value");
        SetQuality(static_cast<TFontQuality>(found - std::begin(kQualityNames)));
    } else if (name == L"Style") {
        if (value.Kind != TValueType::vaSet) throw EReadError(L"Invalid property value");
        TFontStyles style;
        // Each set member maps to the TFontStyle at its position in kStyleNames. Members that do
        // not match throw.
        for (const std::wstring &member : value.Names) {
            auto found = std::find(std::begin(kStyleNames), std::end(kStyleNames), member);
            if (found == std::end(kStyleNames)) throw EReadError(L"Invalid property value");
            style.Include(static_cast<TFontStyle>(found - std::begin(kStyleNames)));
        }
        SetStyle(style);
    } else if (name == L"AssignedValues") {
        // Each member sets bit 1 << its position in kNames. For example, {rfavColor} gives 2.
        static const wchar_t *const kNames[] = {L"rfavName", L"rfavColor", L"rfavHeight", L"rfavQuality", L"rfavStyle"};
        if (value.Kind != TValueType::vaSet) throw EReadError(L"Invalid property value");
        uint8_t bits = 0;
        for (const std::wstring &member : value.Names) {
            auto found = std::find(std::begin(kNames), std::end(kNames), member);
            if (found == std::end(kNames)) throw EReadError(L"Invalid property value");
            bits |= static_cast<uint8_t>(1 << (found - std::begin(kNames)));
        }
        SetAssignedValues(bits);
    } else
        TORBResource::ReadProperty(name, value);
}

// Each assigned attribute is written, and reading it assigns it again, so the assigned
// values need no property of their own.
void TORBResourceFont::WritePublishedProperties(std::vector<TStreamProperty> &properties) const {
    WriteIDProperty(properties);
    // AllowColoration is written as a plain boolean holding the resolved value. A colour ID takes
    // the place of Color whenever one is set.
    if (FColorResource->AllowColoration() != TORBBoolean::Default)
        properties.push_back({L"AllowColoration", TStreamValue::Bool(FColorResource->ResolvedAllowColoration())});
    if ((FAssignedValues & rfavColor) && FColorResource->ID().empty())
        properties.push_back({L"Color", obResourceColorToStream(FColorResource->OwnValue())});
    if (!FColorResource->ID().empty()) properties.push_back({L"ColorID", TStreamValue::Str(FColorResource->ID())});
    if (FAssignedValues & rfavHeight) properties.push_back({L"Height", TStreamValue::Int(FHeight)});
    if (FAssignedValues & rfavName) properties.push_back({L"Name", TStreamValue::Str(FName)});
    // The quality is written as the name at its enum index mod 7.
    if (FAssignedValues & rfavQuality)
        properties.push_back({L"Quality", TStreamValue::Ident(kQualityNames[static_cast<size_t>(FQuality) % 7])});
    if (FAssignedValues & rfavStyle) {
        std::vector<std::wstring> names;
        for (size_t i = 0; i < std::size(kStyleNames); ++i)
            if (FStyle.Contains(static_cast<TFontStyle>(i))) names.push_back(kStyleNames[i]);
        properties.push_back({L"Style", TStreamValue::Set(std::move(names))});
    }
}

// The swatch shows the resolved font colour.
void TORBResourceFont::DrawPreview(TCanvas *canvas, const RECT &r) const { DrawPreviewWithSwatch(canvas, r, Color()); }

// ---- Classes -----------------------------------------------------------------------------

namespace {

const TORBResourceClassOf<TORBResourceColor> kColorClass(L"TORBResourceColor");
const TORBResourceClassOf<TORBResourceMargins> kMarginsClass(L"TORBResourceMargins");
const TORBResourceClassOf<TORBResourceInteger> kIntegerClass(L"TORBResourceInteger");
const TORBResourceClassOf<TORBResourceFont> kFontClass(L"TORBResourceFont");

// The vector is allocated on the first Register and deleted when the last class is unregistered.
// Before any registration, Find returns null.
std::vector<TORBResourceClass> *gClasses = nullptr;

} // namespace

template <> TORBResourceClass obResourceClassOf<TORBResourceColor>() { return &kColorClass; }
template <> TORBResourceClass obResourceClassOf<TORBResourceMargins>() { return &kMarginsClass; }
template <> TORBResourceClass obResourceClassOf<TORBResourceInteger>() { return &kIntegerClass; }
template <> TORBResourceClass obResourceClassOf<TORBResourceFont>() { return &kFontClass; }

TORBResourceClass TORBResourceColor::GetResourceClass() const { return &kColorClass; }
TORBResourceClass TORBResourceMargins::GetResourceClass() const { return &kMarginsClass; }
TORBResourceClass TORBResourceInteger::GetResourceClass() const { return &kIntegerClass; }
TORBResourceClass TORBResourceFont::GetResourceClass() const { return &kFontClass; }

void TORBResourceClassRepository::Register(TORBResourceClass cls) {
    if (!gClasses) gClasses = new std::vector<TORBResourceClass>();
    gClasses->push_back(cls);
}

void TORBResourceClassRepository::Unregister(TORBResourceClass cls) {
    if (!gClasses) return;
    auto found = std::find(gClasses->begin(), gClasses->end(), cls);
    if (found != gClasses->end()) gClasses->erase(found);
    if (gClasses->empty()) {
        delete gClasses;
        gClasses = nullptr;
    }
}

TORBResourceClass TORBResourceClassRepository::Find(const std::wstring &name) {
    if (!gClasses) return nullptr;
    // Every class is first checked against the exact name, and only then against the name with
    // "TORBResource" in front. So "Color" finds the class registered as TORBResourceColor.
    for (const std::wstring &candidate : {name, L"TORBResource" + name})
        for (TORBResourceClass cls : *gClasses)
            if (cls->Name() == candidate) return cls;
    return nullptr;
}
