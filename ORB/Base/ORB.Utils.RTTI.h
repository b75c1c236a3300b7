// ORB.Utils.RTTI.h — type descriptions of the library's own classes, and the walk over an
// object's object-valued properties that finds the style objects it holds.
//
// C++ keeps no list of a class's properties, so each class that has properties to show
// describes them once, at its module's start-up: TRTTI::RegisterType<TFoo>({...}) with
// one entry per property, in declaration order:
//
//     TRTTI::RegisterType<TFoo>({
//         obRttiProperty<&TFoo::Style>(L"Style", TMemberVisibility::mvPublished),
//         obRttiProperty<&TFoo::Caption>(L"Caption", TMemberVisibility::mvPublished),
//     });
//
// Properties that are only listed, never read through their description (strings,
// ordinals, events), are described by their value type, one row each, with the default
// value the class publishes where it has one:
//
//     obRttiPublished<bool>(L"AutoSize", true),
//     obRttiPublished<std::wstring>(L"Hint"),
//     obRttiPublishedEvent(L"OnClick"),
//
// A class inherits the descriptions of its ancestors (its parent as ClassInfo.h defines
// it); a class that declares nothing of its own needs no description. The descriptions
// live in the module's context, from its start-up to its shut-down; describe and withdraw
// classes from one thread at a time, before and after the walks that use them.
#pragma once

#include "ClassInfo.h"
#include "Set.h"

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

enum class TMemberVisibility : uint8_t { mvPrivate = 0, mvProtected = 1, mvPublic = 2, mvPublished = 3 };
using TMemberVisibilities = TSet<TMemberVisibility>;

// The kind of value a property holds; only tkClass properties can be read through their
// description.
enum class TTypeKind : uint8_t {
    tkInteger,
    tkInt64,
    tkEnumeration,
    tkFloat,
    tkUString,
    tkSet,
    tkClass,
    tkMethod,
    tkRecord
};

class TRttiProperty {
public:
    // Reads an object-valued property of an instance of the declaring class (or of a descendant).
    using TObjectGetter = TObject *(*)(TObject *instance);
    // Writes an object-valued property; false when value is not of the property's class.
    using TObjectSetter = bool (*)(TObject *instance, TObject *value);
    // Reads a string property of an instance of the declaring class (or of a descendant).
    using TStringGetter = std::wstring (*)(TObject *instance);

    TRttiProperty(std::wstring name, TTypeKind kind, TMemberVisibility visibility, TObjectGetter getter = nullptr,
                  TObjectSetter setter = nullptr)
        : FName(std::move(name)), FKind(kind), FVisibility(visibility), FGetter(getter), FSetter(setter) {}

    // This description with the default value of an ordinal property (Boolean, enumeration
    // or integer): a value equal to it is the one the class starts with and does not store.
    template <typename V> TRttiProperty WithDefault(V value) const {
        static_assert(std::is_integral_v<V> || std::is_enum_v<V>, "only ordinal properties have a default");
        TRttiProperty result = *this;
        result.FHasDefault = true;
        result.FDefault = static_cast<int64_t>(value);
        return result;
    }

    const std::wstring &Name() const { return FName; }
    TTypeKind Kind() const { return FKind; }
    TMemberVisibility Visibility() const { return FVisibility; }
    // The value of an object-valued property of instance; nil for other kinds. Whatever the
    // property's reader raises passes to the caller.
    TObject *GetObjectValue(TObject *instance) const { return FGetter ? FGetter(instance) : nullptr; }
    // Whether the property was described with a writer (obRttiProperty<Getter, Setter>).
    TObjectGetter Getter() const { return FGetter; }
    bool IsWritable() const { return FSetter != nullptr; }
    // Writes an object-valued property of instance; false, with nothing written, when the
    // property has no writer or value is not of its class. Whatever the writer raises passes on.
    bool SetObjectValue(TObject *instance, TObject *value) const { return FSetter && FSetter(instance, value); }
    // The value of a string property described with its reader (obRttiProperty<Getter>);
    // empty for other properties. Whatever the reader raises passes to the caller.
    bool HasStringValue() const { return FStringGetter != nullptr; }
    std::wstring GetStringValue(TObject *instance) const {
        return FStringGetter ? FStringGetter(instance) : std::wstring();
    }
    TRttiProperty WithStringGetter(TStringGetter getter) const {
        TRttiProperty result = *this;
        result.FStringGetter = getter;
        return result;
    }
    // Whether an ordinal default was given (WithDefault), and its value as a 64-bit integer.
    bool HasDefault() const { return FHasDefault; }
    int64_t Default() const { return FDefault; }

private:
    std::wstring FName;
    TTypeKind FKind;
    TMemberVisibility FVisibility;
    TObjectGetter FGetter;
    TObjectSetter FSetter;
    TStringGetter FStringGetter = nullptr;
    bool FHasDefault = false;
    int64_t FDefault = 0;
};

namespace RttiDetail {
template <typename T> struct IsSet : std::false_type {};
template <typename E> struct IsSet<TSet<E>> : std::true_type {};
template <typename T> struct IsFunction : std::false_type {};
template <typename F> struct IsFunction<std::function<F>> : std::true_type {};

template <typename V> constexpr TTypeKind KindOf() {
    if constexpr (std::is_pointer_v<V> && std::is_base_of_v<TObject, std::remove_cv_t<std::remove_pointer_t<V>>>)
        return TTypeKind::tkClass;
    else if constexpr (std::is_same_v<V, bool> || std::is_enum_v<V>)
        return TTypeKind::tkEnumeration;
    else if constexpr (std::is_integral_v<V>)
        return sizeof(V) > 4 ? TTypeKind::tkInt64 : TTypeKind::tkInteger;
    else if constexpr (std::is_floating_point_v<V>)
        return TTypeKind::tkFloat;
    else if constexpr (std::is_same_v<V, std::wstring>)
        return TTypeKind::tkUString;
    else if constexpr (IsSet<V>::value)
        return TTypeKind::tkSet;
    else if constexpr (IsFunction<V>::value)
        return TTypeKind::tkMethod;
    else
        return TTypeKind::tkRecord;
}

// The class and value type of a reader: a member function without arguments or a member variable.
template <auto Getter> struct TReader;
template <typename C, typename R, R (C::*Getter)() const> struct TReader<Getter> {
    using TOwnerClass = C;
    using TValue = std::remove_cvref_t<R>;
    static decltype(auto) Read(C *instance) { return (instance->*Getter)(); }
};
template <typename C, typename R, R (C::*Getter)()> struct TReader<Getter> {
    using TOwnerClass = C;
    using TValue = std::remove_cvref_t<R>;
    static decltype(auto) Read(C *instance) { return (instance->*Getter)(); }
};
template <typename C, typename R, R C::*Field>
requires(!std::is_function_v<R>) struct TReader<Field> {
    using TOwnerClass = C;
    using TValue = std::remove_cv_t<R>;
    static R &Read(C *instance) { return instance->*Field; }
};
} // namespace RttiDetail

// Describes the property `name` read by Getter (a member function without arguments or a
// member variable of the declaring class). Its kind follows the value type; pointers to
// objects make tkClass properties that the walk can read, strings properties whose text
// can be read (GetStringValue).
template <auto Getter> TRttiProperty obRttiProperty(std::wstring name, TMemberVisibility visibility) {
    using TReader = RttiDetail::TReader<Getter>;
    constexpr TTypeKind kind = RttiDetail::KindOf<typename TReader::TValue>();
    TRttiProperty::TObjectGetter getter = nullptr;
    if constexpr (kind == TTypeKind::tkClass) {
        getter = [](TObject *instance) -> TObject * {
            return const_cast<TObject *>(
                static_cast<const TObject *>(TReader::Read(dynamic_cast<typename TReader::TOwnerClass *>(instance))));
        };
    }
    TRttiProperty property(std::move(name), kind, visibility, getter);
    if constexpr (kind == TTypeKind::tkUString) {
        return property.WithStringGetter([](TObject *instance) -> std::wstring {
            auto *owner = dynamic_cast<typename TReader::TOwnerClass *>(instance);
            return owner ? std::wstring(TReader::Read(owner)) : std::wstring();
        });
    }
    return property;
}

// Describes the writable object-valued property `name`: read by Getter as above, written by
// Setter (a member function taking the property's pointer type).
template <auto Getter, auto Setter> TRttiProperty obRttiProperty(std::wstring name, TMemberVisibility visibility) {
    using TReader = RttiDetail::TReader<Getter>;
    using TOwnerClass = typename TReader::TOwnerClass;
    using TValue = typename TReader::TValue;
    static_assert(RttiDetail::KindOf<TValue>() == TTypeKind::tkClass, "only object-valued properties are written");
    TRttiProperty property = obRttiProperty<Getter>(name, visibility);
    TRttiProperty::TObjectSetter setter = [](TObject *instance, TObject *value) {
        auto *owner = dynamic_cast<TOwnerClass *>(instance);
        auto *typed = dynamic_cast<std::remove_const_t<std::remove_pointer_t<TValue>> *>(value);
        if (!owner || (value && !typed)) return false;
        (owner->*Setter)(typed);
        return true;
    };
    return TRttiProperty(property.Name(), property.Kind(), property.Visibility(), property.Getter(), setter);
}

// Describes the published property `name` of value type V, which is listed but never read
// through its description.
template <typename V> TRttiProperty obRttiPublished(std::wstring name) {
    return TRttiProperty(std::move(name), RttiDetail::KindOf<V>(), TMemberVisibility::mvPublished);
}
// The same with the property's default value (ordinal properties only).
template <typename V> TRttiProperty obRttiPublished(std::wstring name, V defaultValue) {
    return obRttiPublished<V>(std::move(name)).WithDefault(defaultValue);
}
// Describes the published event `name`.
inline TRttiProperty obRttiPublishedEvent(std::wstring name) {
    return TRttiProperty(std::move(name), TTypeKind::tkMethod, TMemberVisibility::mvPublished);
}

// The description of one class.
class TRttiType {
public:
    TRttiType(TClass classType, std::vector<TRttiProperty> properties)
        : FClassType(classType), FDeclaredProperties(std::move(properties)) {}

    TClass ClassType() const { return FClassType; }
    // The nearest ancestor that is described; nil when there is none.
    const TRttiType *BaseType() const;
    const std::vector<TRttiProperty> &GetDeclaredProperties() const { return FDeclaredProperties; }
    // The class's own properties in declaration order, then those of its base type, and so
    // on up the ancestry.
    std::vector<const TRttiProperty *> GetProperties() const;

private:
    TClass FClassType;
    std::vector<TRttiProperty> FDeclaredProperties;
};

class TRTTI {
public:
    using TPropList = std::vector<const TRttiProperty *>;

    TRTTI() = delete;

    // Describes a class. EListError "Duplicates not allowed" for a class described before;
    // EInvalidOperation outside the module's lifetime.
    static void RegisterType(TClass cls, std::vector<TRttiProperty> properties);
    template <typename C> static void RegisterType(std::vector<TRttiProperty> properties) {
        RegisterType(ClassOf<C>(), std::move(properties));
    }
    // Withdraws a description; nothing for a class not described.
    static void UnregisterType(TClass cls);

    // False for nil; otherwise GetPropList of the object's class.
    static bool GetPropList(const TObject *obj, TPropList &list, int32_t &count);
    // count := the number of published properties of the class, inherited ones included.
    // When there are none the result is false and list is left as it was; otherwise list
    // := those properties, the farthest ancestor's first, each class's in declaration
    // order, and the result is true. A property published again by a descendant (with
    // another default) is listed once, in the ancestor's place, as the descendant describes it.
    static bool GetPropList(TClass typeInfo, TPropList &list, int32_t &count);

    // The description of the object's class, or of its nearest described ancestor.
    // EInvalidOperation "The <class name> has no RTTI info" when there is none (also for nil).
    static const TRttiType *GetType(const TObject *obj);

    // Calls proc with every object of class T (or a descendant) held in an object-valued
    // property of obj whose visibility is in visibilities, in the order of
    // GetType(obj)->GetProperties(). Nil values and components are passed over; with
    // recursive, other values are walked the same way (objects already being walked on the
    // way down, and values of classes with no description, are not entered). Raises as
    // GetType for obj, and whatever a property's reader raises, which ends the walk.
    template <typename T>
    static void EnumClassProperties(TObject *obj, const std::function<void(T *)> &proc, bool recursive,
                                    TMemberVisibilities visibilities) {
        EnumClassPropertiesCore(
            obj,
            [&proc](TObject *value) {
                T *match = dynamic_cast<T *>(value);
                if (match) proc(match);
                return match != nullptr;
            },
            recursive, visibilities);
    }

private:
    // match calls the caller's proc when the value is of its class, and says whether it was.
    static void EnumClassPropertiesCore(TObject *obj, const std::function<bool(TObject *)> &match, bool recursive,
                                        TMemberVisibilities visibilities);
};

// Module start-up and shut-down: the context that keeps the descriptions.
void InitializeORBUtilsRTTI();
void FinalizeORBUtilsRTTI();
