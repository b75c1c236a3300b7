#include "ORB.ObjectLinks.h"

#include "Boundary.h"
#include "Component.h"
#include "Exceptions.h"
#include "ORB.Classes.Collections.Hashed.h"
#include "ORB.Threading.h"

#include <exception>
#include <vector>

namespace {
const wchar_t kLinksNotSupported[] = L"Object must implement the IORBObjectLinksSupport interface";
const wchar_t kLinksNotRunning[] = L"The object link registry is not running";

struct TORBWeakReference {
    void *Address;
    void (*Clear)(void *address);
};

// The record of one watched object: what to clear and whom to tell when it goes.
class TORBObjectLink : public TObject {
public:
    explicit TORBObjectLink(TObject *owner) : FOwner(owner) {}

    void AddListener(IORBObjectRemoveNotify *listener) {
        if (!FRemoveListeners) FRemoveListeners = New<TORBList<IORBObjectRemoveNotify *>>();
        FRemoveListeners->Add(listener);
    }
    void RemoveListener(IORBObjectRemoveNotify *listener) {
        if (FRemoveListeners) FRemoveListeners->Remove(listener);
    }

    void AddWeakReference(void *address, void (*clear)(void *)) {
        if (!FWeakReferences) FWeakReferences = New<TORBList<TORBWeakReference>>();
        FWeakReferences->Add({address, clear});
    }
    void RemoveWeakReference(void *address) {
        if (!FWeakReferences) return;
        for (int32_t i = 0; i < FWeakReferences->Count(); ++i)
            if (FWeakReferences->Items(i).Address == address) return FWeakReferences->Delete(i);
    }

    // Clears every weak reference, then tells the listeners, newest first. Every listener
    // is told even when one raises; the first exception is raised again afterwards.
    void Unlink() {
        if (auto references = std::move(FWeakReferences))
            for (const TORBWeakReference &reference : *references) reference.Clear(reference.Address);
        auto listeners = std::move(FRemoveListeners);
        if (!listeners) return;
        TORBExceptionSlot failure;
        for (int32_t i = listeners->Count() - 1; i >= 0; --i)
            failure.Capture([&] { listeners->Items(i)->Removing(FOwner); });
        failure.Rethrow();
    }

private:
    TObject *FOwner;
    TOwned<TORBList<IORBObjectRemoveNotify *>> FRemoveListeners;
    TOwned<TORBList<TORBWeakReference>> FWeakReferences;
};

using TLinkMap = TORBDictionary<TObject *, TORBObjectLink *>;

// Releases the links of plain components, which cannot do it themselves.
class TFreeNotifier : public TComponent {
public:
    TFreeNotifier() : TComponent(nullptr) {}

protected:
    void Notification(TComponent *component, TOperation operation) override {
        TComponent::Notification(component, operation);
        if (operation == TOperation::opRemove) TORBObjectLinks::Release(component);
    }
};

// The map holds the links without owning them: a released link leaves the map under the
// lock and is freed outside it.
TOwned<TLinkMap> gLinks;
TOwned<TORBCriticalSection> gLock;
TOwned<TFreeNotifier> gFreeNotifier;

void ReleaseLink(TORBObjectLink *link) {
    TOwned<TORBObjectLink> owned(link);
    owned->Unlink();
}

void CheckRunning() {
    if (!gLinks) throw EInvalidOperation(kLinksNotRunning);
}

// Under the lock: the object's link, created on first use.
TORBObjectLink *GetLink(TObject *obj) {
    TORBObjectLink *link = nullptr;
    if (gLinks->TryGetValue(obj, link)) return link;
    if (!Supports<IORBObjectLinksSupport>(obj)) {
        auto *component = dynamic_cast<TComponent *>(obj);
        if (!component) throw Exception(kLinksNotSupported);
        component->FreeNotification(gFreeNotifier.get());
    }
    TOwned<TORBObjectLink> created = New<TORBObjectLink>(obj);
    gLinks->Add(obj, created.get());
    return created.release();
}
} // namespace

void TORBObjectLinks::RegisterRemoveListener(TObject *obj, IORBObjectRemoveNotify *listener) {
    CheckRunning();
    auto guard = gLock->Lock();
    GetLink(obj)->AddListener(listener);
}

void TORBObjectLinks::UnregisterRemoveListener(IORBObjectRemoveNotify *listener, TObject *obj) {
    if (!gLinks) return;
    auto guard = gLock->Lock();
    TORBObjectLink *link = nullptr;
    if (!obj)
        gLinks->Enum([listener](TObject *, TORBObjectLink *each) { each->RemoveListener(listener); });
    else if (gLinks->TryGetValue(obj, link))
        link->RemoveListener(listener);
}

void TORBObjectLinks::RegisterWeakReferenceCore(TObject *obj, void *address, TClearProc clear) {
    CheckRunning();
    auto guard = gLock->Lock();
    GetLink(obj)->AddWeakReference(address, clear);
}

void TORBObjectLinks::UnregisterWeakReferenceCore(TObject *obj, void *address) {
    if (!gLinks) return;
    auto guard = gLock->Lock();
    TORBObjectLink *link = nullptr;
    if (gLinks->TryGetValue(obj, link)) link->RemoveWeakReference(address);
}

void TORBObjectLinks::Release(TObject *obj) {
    if (!gLinks) return;
    TORBObjectLink *link = nullptr;
    {
        auto guard = gLock->Lock();
        if (!gLinks->TryGetValue(obj, link)) return;
        gLinks->Remove(obj);
    }
    ReleaseLink(link);
}

int32_t TORBObjectLinks::LinkCount() {
    if (!gLinks) return 0;
    auto guard = gLock->Lock();
    return gLinks->Count();
}

void InitializeORBObjectLinks() {
    gLock = New<TORBCriticalSection>();
    gFreeNotifier = New<TFreeNotifier>();
    gLinks = New<TLinkMap>();
}

void FinalizeORBObjectLinks() {
    gFreeNotifier.reset();
    // Out of reach first, so that listeners told now find no registry to change.
    TOwned<TLinkMap> links = std::move(gLinks);
    if (links) {
        std::vector<TORBObjectLink *> remaining;
        links->Enum([&remaining](TObject *, TORBObjectLink *link) { remaining.push_back(link); });
        links.reset();
        // Nobody is left to report to at shut-down; the other links are still released.
        for (TORBObjectLink *link : remaining) obDropExceptions([link] { ReleaseLink(link); });
    }
    gLock.reset();
}
