/*
 * Checks TRTTI, a registry that describes classes by lists of properties. obRttiProperty builds a
 * property with a reader, while obRttiPublished only records kind and default. GetPropList lists
 * the published properties of a class and its described ancestors, ancestors first, and GetType
 * finds the nearest described class. EnumClassProperties walks object-valued properties of chosen
 * visibilities, hands values of the requested type to a callback and can descend recursively. The
 * fixture registers each probe class in SetUp and unregisters it in TearDown, because registering
 * a class twice raises.
 */
#include "ORB.Utils.RTTI.h"

#include "Component.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <string>
#include <vector>

namespace {
using TNames = std::vector<std::wstring>;
using V = TMemberVisibility;

// The type the walks look for; Name tells which property produced it, and Nested shows whether a
// recursive walk enters a style.
class TProbeStyle : public TPersistent {
public:
    explicit TProbeStyle(std::wstring name) : Name(std::move(name)) {}
    std::wstring Name;
    TProbeStyle *Nested = nullptr;
};

// Two published styles, a private one, a published integer and a published nil style.
class TProbeControl : public TPersistent {
public:
    TProbeStyle *Style() const { return FStyle.get(); }
    TProbeStyle *HintStyle() const { return FHintStyle.get(); }
    // Always null: a published object property with no value, which the walks below never report.
    TProbeStyle *Empty() const { return nullptr; }
    // A non-object property: GetPropList lists it, but a walk never hands it to the callback.
    int32_t Width() const { return 0; }

    // The order here is the order of lists and walks. Hidden is private, so GetPropList leaves it
    // out, while a walk including mvPrivate finds it.
    static std::vector<TRttiProperty> Describe() {
        return {
            obRttiProperty<&TProbeControl::Style>(L"Style", V::mvPublished),
            obRttiProperty<&TProbeControl::FHidden>(L"Hidden", V::mvPrivate),
            obRttiProperty<&TProbeControl::Width>(L"Width", V::mvPublished),
            obRttiProperty<&TProbeControl::HintStyle>(L"HintStyle", V::mvPublished),
            obRttiProperty<&TProbeControl::Empty>(L"Empty", V::mvPublished),
        };
    }

private:
    TOwned<TProbeStyle> FStyle = New<TProbeStyle>(L"style");
    TOwned<TProbeStyle> FHintStyle = New<TProbeStyle>(L"hint");
    TOwned<TProbeStyle> FHiddenStyle = New<TProbeStyle>(L"hidden");
    // Declared after FHiddenStyle, so it is initialised from an object that already exists.
    TProbeStyle *FHidden = FHiddenStyle.get();
};

// Registered in SetUp with Extra alone. A walk reports Extra before the ancestor's styles, while
// GetPropList puts it after them.
class TDerivedControl : public TProbeControl {
public:
    TProbeStyle *Extra() const { return FExtra.get(); }

private:
    TOwned<TProbeStyle> FExtra = New<TProbeStyle>(L"extra");
};

// Declares nothing of its own: it is described by its ancestors.
class TUndescribedControl : public TDerivedControl {};

// Never registered and no ancestor is, so GetType raises for it.
class TUndescribed : public TObject {};

// Only a public property: nothing published.
class TPublicOnly : public TPersistent {
public:
    // Registered as mvPublic, so GetPropList finds nothing published and reports a count of 0.
    TProbeStyle *Style = nullptr;
};

class TPlainComponent : public TComponent {
public:
    TPlainComponent() : TComponent(nullptr) {}
};

// Holds a component and a style; only the style may come out of a walk.
class TComponentHolder : public TPersistent {
public:
    TOwned<TPlainComponent> Component = New<TPlainComponent>();
    TOwned<TProbeStyle> Style = New<TProbeStyle>(L"style");
    TPlainComponent *GetComponent() const { return Component.get(); }
    TProbeStyle *GetStyle() const { return Style.get(); }
};

// Forward declaration so TPanel can point back at its container, which makes a cycle for the
// recursive walk.
class TContainer;
class TPanel : public TPersistent {
public:
    TProbeStyle *Style = nullptr;
    TContainer *Back = nullptr;
};
class TContainer : public TPersistent {
public:
    TPanel *Panel = nullptr;
    TProbeStyle *Style = nullptr;
};

// The getter of Broken throws, and it is registered between First and Last, so the point where a
// walk stops is visible.
class TBroken : public TPersistent {
public:
    TProbeStyle *First = nullptr;
    TProbeStyle *Last = nullptr;
    TProbeStyle *Broken() const { throw EInvalidOperation(L"getter failed"); }
};

enum class TColor { clRed, clBlue };
struct TPoint {
    int32_t X, Y;
};
// One field per value type, so obRttiProperty can be checked for the kind it derives from each.
struct TKinds : public TObject {
    int32_t Integer = 0;
    uint8_t Byte = 0;
    int64_t Big = 0;
    bool Flag = false;
    TColor Color = TColor::clRed;
    double Ratio = 0;
    std::wstring Text;
    TSet<TColor> Colors;
    std::function<void(TObject *)> OnChange;
    TPoint Point{};
    TObject *Object = nullptr;
};

class RTTI : public ::testing::Test {
protected:
    void SetUp() override {
        // TUndescribedControl is deliberately not registered: it is described only through its
        // ancestors.
        TRTTI::RegisterType<TProbeControl>(TProbeControl::Describe());
        TRTTI::RegisterType<TDerivedControl>({obRttiProperty<&TDerivedControl::Extra>(L"Extra", V::mvPublished)});
        TRTTI::RegisterType<TPublicOnly>({obRttiProperty<&TPublicOnly::Style>(L"Style", V::mvPublic)});
        TRTTI::RegisterType<TComponentHolder>({
            obRttiProperty<&TComponentHolder::GetComponent>(L"Component", V::mvPublished),
            obRttiProperty<&TComponentHolder::GetStyle>(L"Style", V::mvPublished),
        });
        TRTTI::RegisterType<TPanel>({
            obRttiProperty<&TPanel::Style>(L"Style", V::mvPublished),
            obRttiProperty<&TPanel::Back>(L"Back", V::mvPublished),
        });
        TRTTI::RegisterType<TContainer>({
            obRttiProperty<&TContainer::Panel>(L"Panel", V::mvPublished),
            obRttiProperty<&TContainer::Style>(L"Style", V::mvPublished),
        });
        TRTTI::RegisterType<TProbeStyle>({obRttiProperty<&TProbeStyle::Nested>(L"Nested", V::mvPublished)});
        TRTTI::RegisterType<TBroken>({
            obRttiProperty<&TBroken::First>(L"First", V::mvPublished),
            obRttiProperty<&TBroken::Broken>(L"Broken", V::mvPublished),
            obRttiProperty<&TBroken::Last>(L"Last", V::mvPublished),
        });
    }
    void TearDown() override {
        // The same classes SetUp registered; TRepublishing is removed by its own test.
        for (TClass cls :
             {ClassOf<TProbeControl>(), ClassOf<TDerivedControl>(), ClassOf<TPublicOnly>(), ClassOf<TComponentHolder>(),
              ClassOf<TPanel>(), ClassOf<TContainer>(), ClassOf<TProbeStyle>(), ClassOf<TBroken>()})
            TRTTI::UnregisterType(cls);
    }

    // The names of the styles the walk finds, in order.
    template <typename T = TProbeStyle>
    static TNames Walk(TObject *obj, bool recursive, TMemberVisibilities visibilities) {
        TNames found;
        // For style types the Name is recorded. Any other object is cast back to a style and, when
        // it is none, its class name is recorded, so an unexpected object shows up in the result.
        TRTTI::EnumClassProperties<T>(
            obj,
            [&found](T *value) {
                if constexpr (std::is_base_of_v<TProbeStyle, T>) {
                    found.push_back(value->Name);
                } else {
                    auto *style = dynamic_cast<TProbeStyle *>(value);
                    found.push_back(style ? style->Name : value->ClassName());
                }
            },
            recursive, visibilities);
        return found;
    }

    static TNames Names(const TRTTI::TPropList &list) {
        TNames names;
        for (const TRttiProperty *property : list) names.push_back(property->Name());
        return names;
    }
};
} // namespace

TEST_F(RTTI, GetPropListListsPublishedPropertiesAncestorsFirst) {
    auto control = New<TUndescribedControl>();
    TRTTI::TPropList list;
    int32_t count = -1;
    ASSERT_TRUE(TRTTI::GetPropList(control.get(), list, count));
    // 5 = TProbeControl's four published properties (Hidden is private) plus Extra, taken from
    // TDerivedControl.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(Names(list), (TNames{L"Style", L"Width", L"HintStyle", L"Empty", L"Extra"}));
    // The class overload gives the same list without an instance, here without TDerivedControl's
    // Extra.
    ASSERT_TRUE(TRTTI::GetPropList(ClassOf<TProbeControl>(), list, count));
    EXPECT_EQ(Names(list), (TNames{L"Style", L"Width", L"HintStyle", L"Empty"}));
}

TEST_F(RTTI, GetPropListWithoutPublishedPropertiesLeavesTheListAlone) {
    // The list starts with one null entry so any write to it would show.
    TRTTI::TPropList list{nullptr};
    int32_t count = -1;
    // A null object returns false and leaves count at -1. A class with nothing published also
    // returns false but sets count to 0.
    EXPECT_FALSE(TRTTI::GetPropList(static_cast<const TObject *>(nullptr), list, count));
    EXPECT_EQ(count, -1);
    auto publicOnly = New<TPublicOnly>();
    EXPECT_FALSE(TRTTI::GetPropList(publicOnly.get(), list, count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(TRTTI::GetPropList(ClassOf<TUndescribed>(), list, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, TRTTI::TPropList{nullptr});
}

TEST_F(RTTI, GetTypeFindsTheNearestDescribedClass) {
    auto control = New<TUndescribedControl>();
    const TRttiType *type = TRTTI::GetType(control.get());
    // The type found belongs to TDerivedControl. Its base chain stops at TProbeControl because no
    // class above it is described.
    EXPECT_TRUE(SameClass(type->ClassType(), ClassOf<TDerivedControl>()));
    ASSERT_NE(type->BaseType(), nullptr);
    EXPECT_TRUE(SameClass(type->BaseType()->ClassType(), ClassOf<TProbeControl>()));
    EXPECT_EQ(type->BaseType()->BaseType(), nullptr);
    // GetProperties lists the type's own property before the ancestor's and, unlike GetPropList,
    // includes private Hidden.
    EXPECT_EQ(Names(type->GetProperties()), (TNames{L"Extra", L"Style", L"Hidden", L"Width", L"HintStyle", L"Empty"}));
}

TEST_F(RTTI, GetTypeOfAnUndescribedClassRaises) {
    auto undescribed = New<TUndescribed>();
    struct Case {
        const TObject *Object;
        std::wstring Message;
    };
    const Case cases[] = {
        {undescribed.get(), L"The TUndescribed has no RTTI info"},
        {nullptr, L"The nil has no RTTI info"},
    };
    for (const Case &c : cases) {
        try {
            TRTTI::GetType(c.Object);
            // Reached only when GetType returned instead of raising.
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidOperation &e) { EXPECT_EQ(e.Message(), c.Message); }
    }
    // A walk over an undescribed object raises as GetType does.
    EXPECT_THROW(Walk(undescribed.get(), false, {V::mvPublished}), EInvalidOperation);
}

TEST_F(RTTI, DescribingAClassTwiceRaises) {
    // SetUp already registered TProbeControl, so a second registration throws EListError.
    EXPECT_THROW(TRTTI::RegisterType<TProbeControl>({}), EListError);
    TRTTI::UnregisterType(ClassOf<TUndescribed>()); // never described: nothing happens
}

TEST_F(RTTI, WalkFindsStylesInPropertyOrderByVisibility) {
    auto control = New<TDerivedControl>();
    struct Case {
        const char *Name;
        TMemberVisibilities Visibilities;
        TNames Found;
    };
    // Traced for published: own Extra gives extra, then Style and HintStyle. Width is no object
    // and Empty is null. With mvPrivate, Hidden joins at its declared place between Style and
    // HintStyle.
    const Case cases[] = {
        {"published", {V::mvPublished}, {L"extra", L"style", L"hint"}},
        {"published and private", {V::mvPublished, V::mvPrivate}, {L"extra", L"style", L"hidden", L"hint"}},
        {"private", {V::mvPrivate}, {L"hidden"}},
        {"public", {V::mvPublic}, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(Walk(control.get(), false, c.Visibilities), c.Found) << c.Name;
}

TEST_F(RTTI, WalkPassesOverComponents) {
    auto holder = New<TComponentHolder>();
    // The component is a TPersistent too, yet it is not reported.
    EXPECT_EQ(Walk<TPersistent>(holder.get(), false, {V::mvPublished}), TNames{L"style"});
    // Even when TComponent itself is requested and the walk recurses, no component is handed over.
    EXPECT_EQ(Walk<TComponent>(holder.get(), true, {V::mvPublished}), TNames{});
}

TEST_F(RTTI, RecursiveWalkDescendsIntoOtherObjectsButNotIntoStyles) {
    auto outer = New<TProbeStyle>(L"outer");
    auto nested = New<TProbeStyle>(L"nested");
    outer->Nested = nested.get();
    auto inner = New<TProbeStyle>(L"inner");
    auto panel = New<TPanel>();
    auto container = New<TContainer>();
    panel->Style = inner.get();
    panel->Back = container.get(); // refers back to the object being walked
    container->Panel = panel.get();
    container->Style = outer.get();
    // The recursive walk enters Panel and finds inner. Back leads to the container again without
    // repeating it, then Style gives outer, and Nested inside outer is never entered. Without
    // recursion, only the container's own Style is reported.
    EXPECT_EQ(Walk(container.get(), true, {V::mvPublished}), (TNames{L"inner", L"outer"}));
    EXPECT_EQ(Walk(container.get(), false, {V::mvPublished}), TNames{L"outer"});
}

TEST_F(RTTI, WalkStopsAtARaisingGetter) {
    auto first = New<TProbeStyle>(L"first");
    auto last = New<TProbeStyle>(L"last");
    auto broken = New<TBroken>();
    broken->First = first.get();
    broken->Last = last.get();
    TNames found;
    // The getter's exception passes out of EnumClassProperties itself.
    EXPECT_THROW(TRTTI::EnumClassProperties<TProbeStyle>(broken.get(),
                                                         [&found](TProbeStyle *style) { found.push_back(style->Name); },
                                                         false, {V::mvPublished}),
                 EInvalidOperation);
    // First was reported before Broken raised, and Last was never reached.
    EXPECT_EQ(found, TNames{L"first"});
}

TEST(obRttiProperty, KindFollowsTheValueType) {
    struct Case {
        TRttiProperty Property;
        TTypeKind Kind;
    };
    // bool counts as an enumeration, and uint8_t as an integer while int64_t has its own kind. A
    // std::function is a method, and a plain struct a record.
    const Case cases[] = {
        {obRttiProperty<&TKinds::Integer>(L"Integer", V::mvPublished), TTypeKind::tkInteger},
        {obRttiProperty<&TKinds::Byte>(L"Byte", V::mvPublished), TTypeKind::tkInteger},
        {obRttiProperty<&TKinds::Big>(L"Big", V::mvPublished), TTypeKind::tkInt64},
        {obRttiProperty<&TKinds::Flag>(L"Flag", V::mvPublished), TTypeKind::tkEnumeration},
        {obRttiProperty<&TKinds::Color>(L"Color", V::mvPublished), TTypeKind::tkEnumeration},
        {obRttiProperty<&TKinds::Ratio>(L"Ratio", V::mvPublished), TTypeKind::tkFloat},
        {obRttiProperty<&TKinds::Text>(L"Text", V::mvPublished), TTypeKind::tkUString},
        {obRttiProperty<&TKinds::Colors>(L"Colors", V::mvPublished), TTypeKind::tkSet},
        {obRttiProperty<&TKinds::OnChange>(L"OnChange", V::mvPublished), TTypeKind::tkMethod},
        {obRttiProperty<&TKinds::Point>(L"Point", V::mvPublished), TTypeKind::tkRecord},
        {obRttiProperty<&TKinds::Object>(L"Object", V::mvPublic), TTypeKind::tkClass},
    };
    TKinds kinds;
    // Object points at kinds itself, so a successful read gives a non-null value that can be told
    // apart from nothing read.
    kinds.Object = &kinds;
    for (const Case &c : cases) {
        EXPECT_EQ(c.Property.Kind(), c.Kind) << WideToUtf8(c.Property.Name());
        // Only object-valued properties can be read.
        EXPECT_EQ(c.Property.GetObjectValue(&kinds), c.Kind == TTypeKind::tkClass ? &kinds : nullptr)
            << WideToUtf8(c.Property.Name());
    }
}

TEST_F(RTTI, APropertyPublishedAgainIsListedOnceInTheAncestorsPlace) {
    // A class below the described ones publishes Width again, with a default of its own.
    class TRepublishing : public TDerivedControl {};
    // width in lower case takes the place of the ancestor's Width, so names match without regard
    // to case, and the newer description is kept.
    TRTTI::RegisterType<TRepublishing>({
        obRttiPublished<bool>(L"Visible", true),
        obRttiPublished<int32_t>(L"width", 75),
    });
    auto control = New<TRepublishing>();
    TRTTI::TPropList list;
    int32_t count = 0;
    ASSERT_TRUE(TRTTI::GetPropList(control.get(), list, count));
    // 6 = the ancestor's four, Extra, and Visible appended last as the only new name.
    EXPECT_EQ(count, 6);
    EXPECT_EQ(Names(list), (TNames{L"Style", L"width", L"HintStyle", L"Empty", L"Extra", L"Visible"}));
    // list[1] is the republished width, carrying its own default of 75.
    EXPECT_TRUE(list[1]->HasDefault());
    EXPECT_EQ(list[1]->Default(), 75);
    TRTTI::UnregisterType(ClassOf<TRepublishing>());
}

TEST(obRttiPublished, RowsByTypeCarryTheKindAndTheDefaultButNoReader) {
    enum class TMode : uint8_t { mOne, mTwo, mThree };
    struct Case {
        TRttiProperty Property;
        TTypeKind Kind;
        bool HasDefault;
        int64_t Default;
    };
    // Defaults are held as int64_t: true becomes 1 and TMode::mThree becomes 2, its underlying
    // value. Rows without a default report 0.
    const Case cases[] = {
        {obRttiPublished<bool>(L"AutoSize", true), TTypeKind::tkEnumeration, true, 1},
        {obRttiPublished<TMode>(L"Mode", TMode::mThree), TTypeKind::tkEnumeration, true, 2},
        {obRttiPublished<int16_t>(L"Cursor", -21), TTypeKind::tkInteger, true, -21},
        {obRttiPublished<std::wstring>(L"Caption"), TTypeKind::tkUString, false, 0},
        {obRttiPublished<TObject *>(L"Action"), TTypeKind::tkClass, false, 0},
        {obRttiPublishedEvent(L"OnClick"), TTypeKind::tkMethod, false, 0},
    };
    TKinds kinds;
    for (const Case &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Property.Name()));
        EXPECT_EQ(c.Property.Kind(), c.Kind);
        EXPECT_EQ(c.Property.Visibility(), TMemberVisibility::mvPublished);
        EXPECT_EQ(c.Property.HasDefault(), c.HasDefault);
        EXPECT_EQ(c.Property.Default(), c.Default);
        // With no reader, nothing can be read, written or returned as text.
        EXPECT_EQ(c.Property.GetObjectValue(&kinds), nullptr);
        EXPECT_FALSE(c.Property.HasStringValue());
        EXPECT_FALSE(c.Property.IsWritable());
    }
    // A string property described with its reader gives its text.
    kinds.Text = L"read through the reader";
    const TRttiProperty text = obRttiProperty<&TKinds::Text>(L"Text", TMemberVisibility::mvPublished);
    ASSERT_TRUE(text.HasStringValue());
    EXPECT_EQ(text.GetStringValue(&kinds), L"read through the reader");
}
