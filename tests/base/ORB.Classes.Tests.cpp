#include "Boundary.h"
#include "Exceptions.h"
#include "ORB.Classes.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace {
class TProbe : public TORBLockablePersistent {
public:
    std::vector<uint8_t> Delivered;
    int Value = 0;
    std::function<void(TProbe &)> OnDelivered;

    void Change(uint8_t changes) { Changed(changes); }
    void SetValue(int value) {
        Value = value;
        Changed(1);
    }

protected:
    void DoChanged(uint8_t changes) override {
        Delivered.push_back(changes);
        if (OnDelivered) OnDelivered(*this);
    }
    void DoAssign(const TPersistent *source) override {
        if (auto *probe = dynamic_cast<const TProbe *>(source)) {
            SetValue(probe->Value);
            Change(2);
        } else {
            TORBLockablePersistent::DoAssign(source);
        }
    }
};
} // namespace

TEST(UpdateLock, FoldsChangesUntilTheOutermostLockEnds) {
    struct Case {
        std::function<void(TProbe &)> run;
        std::vector<uint8_t> delivered;
        int lockCount;
    };
    const Case cases[] = {
        // nested locks: one delivery of the union, by the outer EndUpdate
        {[](TProbe &p) {
             p.BeginUpdate();
             p.BeginUpdate();
             p.Change(1);
             p.EndUpdate();
             p.Change(2);
             p.EndUpdate();
         },
         {3},
         0},
        // without a lock every change is delivered at once
        {[](TProbe &p) {
             p.Change(4);
             p.Change(4);
         },
         {4, 4},
         0},
        // cancelling at the inner level drops everything collected so far
        {[](TProbe &p) {
             p.BeginUpdate();
             p.Change(1);
             p.BeginUpdate();
             p.CancelUpdate();
             p.EndUpdate();
         },
         {},
         0},
        // nothing pending: nothing delivered
        {[](TProbe &p) {
             p.BeginUpdate();
             p.EndUpdate();
         },
         {},
         0},
        // an unbalanced EndUpdate is not clamped: changes wait until the count is 0 again
        {[](TProbe &p) {
             p.EndUpdate();
             p.Change(1);
             p.Change(2);
         },
         {},
         -1},
        {[](TProbe &p) {
             p.EndUpdate();
             p.Change(1);
             p.BeginUpdate();
             p.BeginUpdate();
             p.EndUpdate();
         },
         {1},
         0},
    };
    for (const auto &c : cases) {
        TProbe p;
        c.run(p);
        EXPECT_EQ(p.Delivered, c.delivered);
        EXPECT_EQ(p.LockCount(), c.lockCount);
    }
}

TEST(UpdateLock, AHandlerThatChangesAgainGetsASeparateDelivery) {
    TProbe p;
    p.OnDelivered = [](TProbe &self) {
        if (self.Delivered.size() == 1) self.Change(2);
    };
    p.BeginUpdate();
    p.Change(1);
    p.EndUpdate();
    EXPECT_EQ(p.Delivered, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(p.PendingChanges(), 0);
}

TEST(UpdateLock, BracketHoldsTheLockForItsBody) {
    TProbe p;
    obWithUpdate(p, [&] {
        p.Change(1);
        p.Change(4);
        EXPECT_TRUE(p.Delivered.empty());
    });
    EXPECT_EQ(p.Delivered, (std::vector<uint8_t>{5}));
}

// The end of the update runs the change handler, which may raise: the raise reaches the
// caller (a guard's destructor would have ended the process) and the lock is released.
TEST(UpdateLock, BracketLetsARaisingChangeHandlerThrough) {
    struct Case {
        const char *Name;
        bool BodyRaises;
        const wchar_t *Expected; // the message that reaches the caller
    };
    const Case cases[] = {
        {"handler raises at the end", false, L"from the handler"},
        {"body and handler raise: the end's raise wins", true, L"from the handler"},
    };
    for (const auto &c : cases) {
        TProbe p;
        p.OnDelivered = [](TProbe &) { throw EListError(L"from the handler"); };
        try {
            obWithUpdate(p, [&] {
                p.Change(2);
                if (c.BodyRaises) throw EListError(L"from the body");
            });
            ADD_FAILURE() << c.Name << ": nothing raised";
        } catch (const Exception &e) { EXPECT_EQ(e.Message(), c.Expected) << c.Name; }
        EXPECT_EQ(p.LockCount(), 0) << c.Name;
        EXPECT_EQ(p.Delivered, (std::vector<uint8_t>{2})) << c.Name;
    }
}

TEST(LockablePersistent, AssignFoldsItsChangesIntoOneDelivery) {
    TProbe a, b;
    b.Value = 9;
    a.Assign(&b);
    EXPECT_EQ(a.Value, 9);
    EXPECT_EQ(a.Delivered, (std::vector<uint8_t>{3}));

    a.Delivered.clear();
    a.Assign(&a); // itself: no lock, no delivery
    EXPECT_TRUE(a.Delivered.empty());
}

TEST(LockablePersistent, AFailedAssignStillEndsTheLockAndDeliversWhatChanged) {
    class TOther : public TPersistent {};
    class TPartial : public TProbe {
    protected:
        void DoAssign(const TPersistent *source) override {
            SetValue(1); // changed before the failure
            TORBLockablePersistent::DoAssign(source);
        }
    };
    TPartial p;
    TOther other;
    EXPECT_THROW(p.Assign(&other), EConvertError);
    EXPECT_EQ(p.LockCount(), 0);
    EXPECT_EQ(p.Delivered, (std::vector<uint8_t>{1}));
}

TEST(UnknownPersistent, IsDestroyingIsSetBeforeDescendantsTearDown) {
    static bool seenDestroying = false;
    class TWatcher : public TORBUnknownPersistent {
    public:
        ~TWatcher() override { seenDestroying = IsDestroying(); }
    };
    auto watcher = New<TWatcher>();
    EXPECT_FALSE(watcher->IsDestroying());
    watcher.reset();
    EXPECT_TRUE(seenDestroying);
}

namespace {
int gDestroyed = 0;
class TCounted : public TORBInterfacedObject {
public:
    TCounted() {
        // A reference taken and dropped during construction must not destroy the object.
        _AddRef();
        _Release();
    }

protected:
    ~TCounted() override { ++gDestroyed; }
};
} // namespace

TEST(InterfacedObject, LivesUntilTheLastReferenceIsReleased) {
    gDestroyed = 0;
    TOwned<TCounted> owned = New<TCounted>();
    EXPECT_EQ(gDestroyed, 0);
    EXPECT_EQ(owned->RefCount(), 0);

    TCounted *obj = owned.release(); // hand over to reference counting
    EXPECT_EQ(obj->_AddRef(), 1);
    EXPECT_EQ(obj->_AddRef(), 2);
    EXPECT_EQ(obj->_Release(), 1);
    EXPECT_EQ(gDestroyed, 0);
    EXPECT_EQ(obj->_Release(), 0);
    EXPECT_EQ(gDestroyed, 1);
}

TEST(InterfacedObject, FreeingWhileReferencedRaisesInvalidPointerAndKeepsTheObject) {
    gDestroyed = 0;
    TOwned<TCounted> owned = New<TCounted>();
    owned->_AddRef();
    try {
        Free(owned);
        FAIL();
    } catch (const Exception &e) { EXPECT_EQ(e.Message(), L"Invalid Pointer"); }
    EXPECT_EQ(gDestroyed, 0);
    ASSERT_NE(owned, nullptr);
    owned.release()->_Release(); // the last reference frees it
    EXPECT_EQ(gDestroyed, 1);
}

// An owner that goes out of scope while references are held cannot pass the refusal on:
// the object stays alive for its references and the application's handler hears of it.
TEST(InterfacedObject, AnOwnerLeavingScopeWhileReferencedKeepsTheObjectAndReportsTheRefusal) {
    static std::vector<std::wstring> handled;
    handled.clear();
    obSetExceptionHandler([](std::exception_ptr error) { handled.push_back(obExceptionMessage(error)); });
    gDestroyed = 0;
    TCounted *obj = nullptr;
    {
        TOwned<TCounted> owned = New<TCounted>();
        obj = owned.get();
        obj->_AddRef();
    }
    obSetExceptionHandler(nullptr);
    EXPECT_EQ(handled, std::vector<std::wstring>{L"Invalid Pointer"});
    EXPECT_EQ(gDestroyed, 0);
    EXPECT_EQ(obj->RefCount(), 1);
    EXPECT_EQ(obj->_Release(), 0); // the last reference frees it
    EXPECT_EQ(gDestroyed, 1);
}

TEST(InterfacedObject, CountIsAtomicAcrossThreads) {
    auto owned = New<TCounted>();
    TCounted *obj = owned.release();
    obj->_AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([obj] {
            for (int i = 0; i < 100000; ++i) {
                obj->_AddRef();
                obj->_Release();
            }
        });
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(obj->RefCount(), 1);
    obj->_Release();
}

TEST(Interfaces, AreQueriedByType) {
    TProbe p;
    EXPECT_NE(Supports<IORBUpdateLock>(static_cast<TObject *>(&p)), nullptr);
    EXPECT_EQ(Supports<IORBObjectLinksSupport>(static_cast<TObject *>(&p)), nullptr);
}
