/*
 * Keeps a dictionary from class to its property description, filled by RegisterType and emptied by
 * UnregisterType and shut-down. Lookups climb the class's parent chain to the first described
 * class, so a class with no entry of its own uses its nearest described ancestor's. GetProperties
 * lists the class's own properties before its ancestors'. GetPropList lists them ancestor first
 * and keeps one entry per published name. The walk reads object-valued properties through their
 * getters and hands each to a match callback. Every entry point goes through Context(), so
 * InitializeORBUtilsRTTI must run before any of them and FinalizeORBUtilsRTTI after all of them.
 */
#include "ORB.Utils.RTTI.h"

#include "Component.h"
#include "Exceptions.h"
#include "Format.h"
#include "ORB.Classes.Collections.Hashed.h"

#include <algorithm>
#include <cwchar>
#include <memory>

namespace {
const wchar_t kNoRttiInfo[] = L"The %s has no RTTI info";
const wchar_t kNil[] = L"nil";
const wchar_t kContextNotRunning[] = L"The type information context is not running";

// The descriptions by class, owned.
using TRttiContext = TORBDictionary<TClass, TRttiType *>;

// Null outside the module's lifetime, which is what Context() checks before every use.
TOwned<TRttiContext> gContext;

TRttiContext &Context() {
    if (!gContext) throw EInvalidOperation(kContextNotRunning);
    return *gContext;
}

// The description of cls or of its nearest described ancestor; nil when there is none.
const TRttiType *FindType(TClass cls) {
    // Climbs one parent per step until ClassParent gives nil: for an undescribed TChild whose
    // parent TBase is described, the second pass returns TBase's description.
    for (; cls; cls = ClassParent(cls)) {
        TRttiType *type = nullptr;
        if (Context().TryGetValue(cls, type)) return type;
    }
    return nullptr;
}

// path holds only the objects on the current branch, pushed on entry and popped on exit. The cycle
// check therefore covers ancestors of a value, not its siblings, and an object reached by two
// branches is walked twice.
void Walk(TObject *obj, const std::function<bool(TObject *)> &match, bool recursive, TMemberVisibilities visibilities,
          std::vector<TObject *> &path) {
    path.push_back(obj);
    for (const TRttiProperty *property : TRTTI::GetType(obj)->GetProperties()) {
        if (property->Kind() != TTypeKind::tkClass || !visibilities.Contains(property->Visibility())) continue;
        TObject *value = property->GetObjectValue(obj);
        if (!value || dynamic_cast<TComponent *>(value)) continue;
        // A value the caller matched is not descended into, and without recursive no value is.
        if (match(value) || !recursive) continue;
        // An object that refers back to one being walked would otherwise be walked forever.
        if (std::find(path.begin(), path.end(), value) != path.end()) continue;
        // A value whose class declares no properties (a font, a list) has nothing to walk.
        if (!FindType(ClassOf(value))) continue;
        Walk(value, match, recursive, visibilities, path);
    }
    // Popped so that later siblings are not mistaken for back-references to this object.
    path.pop_back();
}
} // namespace

// ---------------------------------------------------------------------------------------
// TRttiType

const TRttiType *TRttiType::BaseType() const { return FindType(ClassParent(FClassType)); }

// Own properties come first, then each described ancestor's, so a property declared again by a
// descendant appears twice here, unlike in GetPropList.
std::vector<const TRttiProperty *> TRttiType::GetProperties() const {
    std::vector<const TRttiProperty *> result;
    for (const TRttiType *type = this; type; type = type->BaseType())
        for (const TRttiProperty &property : type->FDeclaredProperties) result.push_back(&property);
    return result;
}

// ---------------------------------------------------------------------------------------
// TRTTI

void TRTTI::RegisterType(TClass cls, std::vector<TRttiProperty> properties) {
    // The unique_ptr frees the description if Add raises, as it does for a duplicate class.
    // Ownership is released only once the dictionary, which owns its values, holds it.
    auto type = std::make_unique<TRttiType>(cls, std::move(properties));
    Context().Add(cls, type.get());
    type.release();
}

void TRTTI::UnregisterType(TClass cls) { Context().Remove(cls); }

bool TRTTI::GetPropList(const TObject *obj, TPropList &list, int32_t &count) {
    if (!obj) return false;
    return GetPropList(ClassOf(obj), list, count);
}

// Example: TBase publishes Visible, TChild publishes Caption and Visible again. The chain is
// [TChild, TBase]; read in reverse, TBase adds Visible, then TChild appends Caption and overwrites
// slot 0, giving [Visible as TChild describes it, Caption].
bool TRTTI::GetPropList(TClass typeInfo, TPropList &list, int32_t &count) {
    std::vector<const TRttiType *> chain; // the class first, its farthest described ancestor last
    for (const TRttiType *type = FindType(typeInfo); type; type = type->BaseType()) chain.push_back(type);
    TPropList published;
    for (auto type = chain.rbegin(); type != chain.rend(); ++type)
        for (const TRttiProperty &property : (*type)->GetDeclaredProperties()) {
            if (property.Visibility() != TMemberVisibility::mvPublished) continue;
            // A class that publishes an inherited property again (with another default) describes it in the
            // ancestor's place.
            auto same = std::find_if(published.begin(), published.end(), [&](const TRttiProperty *known) {
                // Names are matched without regard to case.
                return _wcsicmp(known->Name().c_str(), property.Name().c_str()) == 0;
            });
            if (same != published.end())
                *same = &property;
            else
                published.push_back(&property);
        }
    count = static_cast<int32_t>(published.size());
    // count is set even when the result is false, while list keeps its old contents.
    if (count <= 0) return false;
    list = std::move(published);
    return true;
}

const TRttiType *TRTTI::GetType(const TObject *obj) {
    const TRttiType *type = obj ? FindType(ClassOf(obj)) : nullptr;
    if (!type) throw EInvalidOperation(Format(kNoRttiInfo, obj ? obj->ClassName() : std::wstring(kNil)));
    return type;
}

void TRTTI::EnumClassPropertiesCore(TObject *obj, const std::function<bool(TObject *)> &match, bool recursive,
                                    TMemberVisibilities visibilities) {
    std::vector<TObject *> path;
    Walk(obj, match, recursive, visibilities, path);
}

// ---------------------------------------------------------------------------------------
// Module

void InitializeORBUtilsRTTI() {
    // doOwnsValues makes the dictionary delete each description on removal and on its own
    // destruction.
    gContext = New<TRttiContext>(TORBDictionaryOwnerships{TORBDictionaryOwnership::doOwnsValues});
}

// Destroys every description; any later call raises "The type information context is not running"
// until the module is started again.
void FinalizeORBUtilsRTTI() { gContext.reset(); }
