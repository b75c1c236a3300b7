/*
 * Checks the default hashing and equality used for keys. Values hash their raw bytes with the
 * lookup3 hash, and strings hash their characters without a terminator. Objects and shared
 * pointers compare by identity, and class references compare and hash by the class name, so two
 * type_info objects for one class agree.
 */
#include "EqualityComparer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace {
// The two 16-bit fields leave no padding, so a point hashes exactly its four bytes.
struct TPoint {
    int16_t X, Y;
};
struct TThing : public TObject {};
// A second type_info object naming an existing class, as a class seen through another
// module may have: class references must match by the class named, not by the address.
class TSecondTypeInfo : public std::type_info {
public:
    // Hands the name to the base type_info, giving an object at a new address that names the same
    // class.
    explicit TSecondTypeInfo(const char *name) : std::type_info(name) {}
};
} // namespace

TEST(DefaultEqualityComparer, HashesTheBytesOfTheValueWithLookup3) {
    // In little-endian memory this number is the bytes 1, 2, 3, 4, which is what the hash is fed;
    // the unsigned hash is cast to the signed 32-bit result.
    const int32_t number = 0x04030201;
    const uint8_t numberBytes[] = {1, 2, 3, 4};
    EXPECT_EQ(DefaultHashCode(number), static_cast<int32_t>(BobJenkinsHash(numberBytes, 4, 0)));
    const uint8_t textBytes[] = {'h', 0, 'i', 0};
    // A wide string hashes two bytes per UTF-16 unit; a narrow one hashes one byte per char.
    EXPECT_EQ(DefaultHashCode(std::wstring(L"hi")), static_cast<int32_t>(BobJenkinsHash(textBytes, 4, 0)));
    EXPECT_EQ(DefaultHashCode(std::string("hi")), static_cast<int32_t>(BobJenkinsHash("hi", 2, 0)));
    const TPoint point{1, 2};
    const uint8_t pointBytes[] = {1, 0, 2, 0};
    EXPECT_EQ(DefaultHashCode(point), static_cast<int32_t>(BobJenkinsHash(pointBytes, 4, 0)));
}

TEST(DefaultEqualityComparer, EqualityMatchesTheHash) {
    auto comparer = TDefaultEqualityComparer<TPoint>::Instance();
    EXPECT_TRUE(comparer->Equals({1, 2}, {1, 2}));
    EXPECT_FALSE(comparer->Equals({1, 2}, {2, 1}));
    // Instance returns the same pointer on every call.
    EXPECT_EQ(comparer, TDefaultEqualityComparer<TPoint>::Instance()); // one shared instance

    TThing a, b;
    EXPECT_TRUE(DefaultEquals<TObject *>(&a, &a));
    EXPECT_FALSE(DefaultEquals<TObject *>(&a, &b)); // objects by identity

    // Two shared pointers to equal values still differ, while a copy of one shared pointer equals
    // it and hashes the same.
    auto shared = std::make_shared<int>(1), other = std::make_shared<int>(1);
    EXPECT_TRUE(DefaultEquals(shared, std::shared_ptr<int>(shared)));
    EXPECT_FALSE(DefaultEquals(shared, other));
    EXPECT_EQ(DefaultHashCode(shared), DefaultHashCode(std::shared_ptr<int>(shared)));

    const std::string objectName = ClassOf<TObject>()->name();
    const TSecondTypeInfo objectAgain(objectName.c_str());
    // The second type_info sits at another address, so comparing pointers would fail; matching by
    // name makes the two equal.
    ASSERT_NE(static_cast<TClass>(&objectAgain), ClassOf<TObject>());
    EXPECT_TRUE(DefaultEquals<TClass>(ClassOf<TObject>(), &objectAgain));
    EXPECT_FALSE(DefaultEquals<TClass>(ClassOf<TThing>(), ClassOf<TObject>()));
    EXPECT_EQ(DefaultHashCode<TClass>(&objectAgain), DefaultHashCode<TClass>(ClassOf<TObject>()));
    // The class hash is obHashBytes over the name's characters, and a null class hashes to 0.
    EXPECT_EQ(DefaultHashCode<TClass>(&objectAgain), obHashBytes(objectName.data(), objectName.size()));
    EXPECT_EQ(DefaultHashCode<TClass>(nullptr), 0);
}
