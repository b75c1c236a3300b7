/*
 * Tests the object root, persistent assignment, enumeration sets and exceptions, using small local
 * classes that record each lifecycle step in one shared log. New creates an object and then runs
 * AfterConstruction. Free and FreeObject run BeforeDestruction before the protected destructor,
 * and a throw from BeforeDestruction stops that free. Each lifecycle test clears the log and
 * compares the whole sequence, so the expected lists assume nothing else appends in between.
 * TPoint and TOther reach TPersistent's fallback Assign, which raises EConvertError naming both
 * classes.
 */
#include "Exceptions.h"
#include "Object.h"
#include "Persistent.h"
#include "Set.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {
// Ordered record of hooks, BeforeDestruction calls and destructors, shared by every local class in
// this file.
std::vector<std::string> gLog;

// Logs each lifecycle stage with its virtual Name, so the log shows which override was in force at
// that moment.
class TBase : public TObject {
public:
    TBase() { Hook(); } // a virtual call from a constructor never reaches the override
    // Runs once construction is complete, so Name resolves to the most derived override: a
    // TDerived logs "hook derived" after its constructor's "hook base".
    void AfterConstruction() override { Hook(); }
    // Logged before any destructor runs; when FRefuse is set the throw makes Free raise, and the
    // tests show the object then stays alive and owned.
    void BeforeDestruction() override {
        gLog.push_back("before " + Name());
        if (FRefuse) throw Exception(L"refused");
    }
    virtual std::string Name() const { return "base"; }
    void Hook() { gLog.push_back("hook " + Name()); }
    // A test sets this to make the next free fail; it has to be cleared again before the object
    // can be released.
    bool FRefuse = false;

protected:
    // Protected, so outside code cannot delete these objects directly; the tests release them
    // through TOwned, Free or FreeObject, and this entry comes after every derived destructor's.
    ~TBase() override { gLog.push_back("destroyed"); }
};

class TDerived : public TBase {
public:
    std::string Name() const override { return "derived"; }
};
} // namespace

TEST(ObjectRoot, NewRunsAfterConstructionOnTheWholeObject) {
    gLog.clear();
    {
        // A TDerived held through a TOwned<TBase> still reaches the derived overrides, both in
        // AfterConstruction and when the owner releases it at the end of the block.
        TOwned<TBase> obj = New<TDerived>();
        EXPECT_EQ(gLog, (std::vector<std::string>{"hook base", "hook derived"}));
    }
    EXPECT_EQ(gLog, (std::vector<std::string>{"hook base", "hook derived", "before derived", "destroyed"}));
}

TEST(ObjectRoot, AnExplicitFreeThatIsRefusedLeavesTheObjectOwned) {
    gLog.clear();
    TOwned<TBase> obj = New<TDerived>();
    obj->FRefuse = true;
    // The refusal comes out of Free, and the handle is not cleared, so the same object can be
    // freed again later.
    EXPECT_THROW(Free(obj), Exception);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(gLog.back(), "before derived");
    obj->FRefuse = false;
    // With the flag cleared, the second Free succeeds and sets the handle to null.
    Free(obj);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(gLog.back(), "destroyed");
}

namespace {
// Named by its label so each log entry shows which object it belongs to; its destructor logs
// "gone" before TBase's "destroyed".
class TLabelled : public TBase {
public:
    explicit TLabelled(std::string label) : FLabel(std::move(label)) {}
    std::string Name() const override { return FLabel; }

protected:
    ~TLabelled() override { gLog.push_back("gone " + FLabel); }

private:
    std::string FLabel;
};

// Builds a, b and c as raw pointers taken out of their owners, then clears the log so the
// construction hooks stay out of the expected sequences; the caller must free all three.
std::vector<TLabelled *> MakeLabelled() {
    std::vector<TLabelled *> objects;
    for (const char *label : {"a", "b", "c"}) objects.push_back(New<TLabelled>(label).release());
    gLog.clear();
    return objects;
}
} // namespace

// What others see (BeforeDestruction) goes from the last to the first; the memory goes back in
// list order, once every object has been told.
TEST(ObjectRoot, FreeingLastFirstTellsEveryObjectBeforeAnyGoes) {
    FreeObjectsLastFirst(MakeLabelled());
    EXPECT_EQ(gLog, (std::vector<std::string>{"before c", "before b", "before a", "gone a", "destroyed", "gone b",
                                              "destroyed", "gone c", "destroyed"}));

    // A refusal leaves that object and the ones before it alive; the ones after it go.
    const std::vector<TLabelled *> objects = MakeLabelled();
    objects[1]->FRefuse = true;
    EXPECT_THROW(FreeObjectsLastFirst(objects), Exception);
    // BeforeDestruction ran on c and then threw at b, so a was never told and only c was
    // destroyed; a and b are freed below.
    EXPECT_EQ(gLog, (std::vector<std::string>{"before c", "before b", "gone c", "destroyed"}));
    objects[1]->FRefuse = false;
    gLog.clear();
    // FreeObject releases the survivors one at a time, each being told and destroyed before the
    // next one starts.
    FreeObject(objects[1]);
    FreeObject(objects[0]);
    EXPECT_EQ(gLog, (std::vector<std::string>{"before b", "gone b", "destroyed", "before a", "gone a", "destroyed"}));
}

TEST(ObjectRoot, ClassNameIsTheDeclaredName) {
    auto obj = New<TDerived>();
    // ClassName gives the bare declared name as a wide string, even for a class in an anonymous
    // namespace.
    EXPECT_EQ(obj->ClassName(), L"TDerived");
    // InheritsFrom follows the class chain: true for the base TBase, false for the unrelated
    // TPersistent.
    EXPECT_TRUE(obj->InheritsFrom<TBase>());
    EXPECT_FALSE(obj->InheritsFrom<TPersistent>());
}

namespace {
class TPoint : public TPersistent {
public:
    int X = 0;
    // Copies X from another TPoint and passes any other source, null included, to
    // TPersistent::Assign, which raises EConvertError naming the source class (or "nil") and this
    // class.
    void Assign(const TPersistent *source) override {
        if (auto *point = dynamic_cast<const TPoint *>(source))
            X = point->X;
        else
            TPersistent::Assign(source);
    }
};
// A persistent class that TPoint does not know, used to reach the fallback.
class TOther : public TPersistent {};
} // namespace

TEST(Persistent, AssignCopiesKnownClassesAndRaisesForOthers) {
    TPoint a, b;
    b.X = 7;
    a.Assign(&b);
    EXPECT_EQ(a.X, 7);

    TOther other;
    try {
        a.Assign(&other);
        FAIL();
    } catch (const EConvertError &e) { EXPECT_EQ(e.Message(), L"Cannot assign a TOther to a TPoint"); }
    try {
        a.Assign(nullptr);
        FAIL();
    } catch (const EConvertError &e) { EXPECT_EQ(e.Message(), L"Cannot assign a nil to a TPoint"); }
}

namespace {
// Last is 63, so the set must also hold a member far above the three small values.
enum class TSetColor { Red, Green, Blue, Last = 63 };
}

TEST(Set, AlgebraOverEnumerationValues) {
    TSet<TSetColor> warm{TSetColor::Red};
    TSet<TSetColor> all{TSetColor::Red, TSetColor::Green, TSetColor::Blue, TSetColor::Last};
    EXPECT_TRUE(all.Contains(TSetColor::Last));
    EXPECT_FALSE(warm.Contains(TSetColor::Blue));
    // Here - is the difference of two sets and * is their intersection.
    EXPECT_EQ(all - warm, (TSet<TSetColor>{TSetColor::Green, TSetColor::Blue, TSetColor::Last}));
    EXPECT_EQ(all * warm, warm);
    EXPECT_TRUE(warm.SubsetOf(all));
    EXPECT_FALSE(all.SubsetOf(warm));
    // Include and Exclude return the set, so the calls chain: Green goes in, then Red comes out.
    warm.Include(TSetColor::Green).Exclude(TSetColor::Red);
    EXPECT_EQ(warm, TSet<TSetColor>{TSetColor::Green});
    EXPECT_TRUE(TSet<TSetColor>().Empty());
}

TEST(Exceptions, OSErrorCarriesCodeAndSystemText) {
    try {
        RaiseLastOSError(ERROR_FILE_NOT_FOUND);
        FAIL();
    } catch (const EOSError &e) {
        // ERROR_FILE_NOT_FOUND is 2; the message begins with that code line and then carries the
        // system's own text for it.
        EXPECT_EQ(e.ErrorCode(), 2u);
        EXPECT_EQ(e.Message().rfind(L"System Error.  Code: 2.\r\n", 0), 0u);
        EXPECT_GT(e.Message().size(), std::wstring(L"System Error.  Code: 2.\r\n").size());
        // what() gives a narrow form of the same message.
        EXPECT_EQ(std::string(e.what()).rfind("System Error.", 0), 0u);
    }
}

TEST(Exceptions, RaisingKeepsTheThreadsLastError) {
    SetLastError(ERROR_SHARING_VIOLATION);
    try {
        // Constructing and throwing the exception leaves the thread's last error untouched, so a
        // handler can still read the OS error that came before it.
        throw EConvertError(L"any");
    } catch (const Exception &) { EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)); }
}
