#include "ClassInfo.h"

#include "Generics.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace {
struct TAnimal : public TObject {};
struct TDog : public TAnimal {};
class IWalks : public virtual IInterface {};
class IBarks : public virtual IInterface {};
// The class being extended comes first, interfaces after it.
struct TPuppy : public TDog, public virtual IWalks {};
// Only the virtual bases come first: the class being extended is still the parent.
struct TRobotDog : public virtual IWalks, public TDog {};
// No class base at all: the first interface stands in.
struct TOnlyInterfaces : public virtual IWalks, public virtual IBarks {};
// A second type_info object naming an existing class, as a class seen through another
// module may have: class references must match by the class named, not by the address.
class TSecondTypeInfo : public std::type_info {
public:
    explicit TSecondTypeInfo(const char *name) : std::type_info(name) {}
};
} // namespace

TEST(ClassParent, WalksTheExtendedClassUpToTheRoot) {
    struct Case {
        const char *Name;
        TClass Class;
        TClass Parent;
    };
    const Case cases[] = {
        {"single base", ClassOf<TDog>(), ClassOf<TAnimal>()},
        {"root", ClassOf<TObject>(), nullptr},
        {"class base before interfaces", ClassOf<TPuppy>(), ClassOf<TDog>()},
        {"class base after virtual interfaces", ClassOf<TRobotDog>(), ClassOf<TDog>()},
        {"virtual bases only", ClassOf<TOnlyInterfaces>(), ClassOf<IWalks>()},
        {"not a class", ClassOf<int>(), nullptr},
        {"nil", nullptr, nullptr},
    };
    for (const Case &c : cases) EXPECT_TRUE(SameClass(ClassParent(c.Class), c.Parent)) << c.Name;
}

TEST(ClassOf, NamesTheMostDerivedClassOfAnObject) {
    TPuppy puppy;
    const TObject *asObject = &puppy;
    EXPECT_TRUE(SameClass(ClassOf(asObject), ClassOf<TPuppy>()));
    EXPECT_FALSE(SameClass(ClassOf(asObject), ClassOf<TDog>()));
    EXPECT_EQ(ClassOf(static_cast<const TObject *>(nullptr)), nullptr);
    EXPECT_FALSE(SameClass(nullptr, ClassOf<TObject>()));
    EXPECT_TRUE(SameClass(nullptr, nullptr));
}

TEST(SameClass, MatchesTheClassNamedNotTheTypeInfoObject) {
    const std::string objectName = ClassOf<TObject>()->name();
    const TSecondTypeInfo objectAgain(objectName.c_str());
    ASSERT_NE(static_cast<TClass>(&objectAgain), ClassOf<TObject>());
    EXPECT_TRUE(SameClass(&objectAgain, ClassOf<TObject>()));
    EXPECT_TRUE(SameClass(ClassOf<TObject>(), &objectAgain));
    EXPECT_FALSE(SameClass(&objectAgain, ClassOf<TDog>()));
    EXPECT_FALSE(SameClass(&objectAgain, nullptr));
}
