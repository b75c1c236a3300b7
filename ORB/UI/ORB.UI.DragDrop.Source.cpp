// ORB.UI.DragDrop.Source.cpp — the data object and drop source of one drag, its format
// enumerator, the configuration-data provider and the weak proxy of the drag's starter.
#include "ORB.UI.DragDrop.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.ObjectLinks.h"
#include "ORB.Threading.h"
#include "ORB.Utils.Clipboard.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.Desktop.h"

#include "Boundary.h"
#include "Finally.h"
#include "Thread.h"

#include <atomic>

// ---- Effects -----------------------------------------------------------------------------

DWORD obDropSourceActionsToEffect(TORBDropSourceActions actions) {
    // Each allowed action adds its own effect bit, so an empty action set gives DROPEFFECT_NONE.
    DWORD effect = DROPEFFECT_NONE;
    if (actions.Contains(TORBDropSourceAction::dsaCopy)) effect |= DROPEFFECT_COPY;
    if (actions.Contains(TORBDropSourceAction::dsaMove)) effect |= DROPEFFECT_MOVE;
    if (actions.Contains(TORBDropSourceAction::dsaLink)) effect |= DROPEFFECT_LINK;
    return effect;
}

// Only the copy, move and link bits are read; any other bit in effect adds no action.
TORBDropSourceActions obEffectToDropSourceActions(DWORD effect) {
    TORBDropSourceActions actions;
    if (effect & DROPEFFECT_COPY) actions.Include(TORBDropSourceAction::dsaCopy);
    if (effect & DROPEFFECT_MOVE) actions.Include(TORBDropSourceAction::dsaMove);
    if (effect & DROPEFFECT_LINK) actions.Include(TORBDropSourceAction::dsaLink);
    return actions;
}

TORBDropAction obEffectToDropAction(DWORD effect) {
    // Only the low word is compared, so the scroll bit does not matter, and the value must be
    // exactly one of these effects. COPY|MOVE (3) is neither DROPEFFECT_MOVE (2) nor
    // DROPEFFECT_LINK (4), so it falls to daCopy, as does DROPEFFECT_NONE.
    switch (effect & 0xFFFF) {
    case DROPEFFECT_MOVE:
        return TORBDropAction::daMove;
    case DROPEFFECT_LINK:
        return TORBDropAction::daLink;
    default:
        return TORBDropAction::daCopy;
    }
}

// Any action other than move or link maps to DROPEFFECT_COPY.
DWORD obDropActionToEffect(TORBDropAction action) {
    switch (action) {
    case TORBDropAction::daMove:
        return DROPEFFECT_MOVE;
    case TORBDropAction::daLink:
        return DROPEFFECT_LINK;
    default:
        return DROPEFFECT_COPY;
    }
}

// ---- Providers ---------------------------------------------------------------------------

bool TORBDragDropDataProvider::HasFormat(const FORMATETC &format) {
    // The request must name the provider's clipboard format and include every storage bit the
    // provider gives. For example, a provider on TYMED_HGLOBAL matches a request for
    // TYMED_HGLOBAL|TYMED_ISTREAM, but not one for TYMED_ISTREAM alone. The aspect is not compared
    // here.
    FORMATETC own{};
    GetFormat(own);
    return format.cfFormat == own.cfFormat && (format.tymed & own.tymed) == own.tymed;
}

TORBDragDropDataProviderConfig::TORBDragDropDataProviderConfig(TORBIniFile *config)
    : FConfig(TORBIniFile::CreateInMemory()) {
    // A null config leaves the in-memory copy empty; otherwise the provider holds its own copy of
    // the data as it stood at construction.
    if (config) FConfig->Assign(config);
}

TORBDragDropDataProviderConfig::~TORBDragDropDataProviderConfig() = default;

void TORBDragDropDataProviderConfig::GetFormat(FORMATETC &format) {
    format = obMakeFormatEtc(obConfigClipboardFormat());
}

bool TORBDragDropDataProviderConfig::Store(STGMEDIUM &medium, const FORMATETC &, TORBIniFile *) {
    medium.tymed = TYMED_HGLOBAL;
    // A new block is made from the held copy on every call, and pUnkForRelease is null, so each
    // GetData hands the receiver a block of its own. The requested format and the received config
    // are not used.
    medium.hGlobal = TORBGlobalMemory::AllocFromConfig(FConfig.get());
    medium.pUnkForRelease = nullptr;
    // A block that could not be made is no data: the next provider may still serve.
    if (!medium.hGlobal) medium.tymed = TYMED_NULL;
    return medium.hGlobal != nullptr;
}

// ---- Owner proxy -------------------------------------------------------------------------

TORBDropSourceOwnerProxy::TORBDropSourceOwnerProxy(TObject *owner) {
    // A null owner registers nothing, and Operation and QueryInterface then answer as if the
    // starter were gone.
    if (owner) TORBObjectLinks::RegisterWeakReference(owner, FOwner);
}

// Unregistering stops the link system from writing to FOwner once the proxy is gone.
TORBDropSourceOwnerProxy::~TORBDropSourceOwnerProxy() { TORBObjectLinks::UnregisterWeakReference(FOwner); }

IORBDropSourceOperation *TORBDropSourceOwnerProxy::Operation() const {
    // This is null when the starter is gone or when it does not implement the drag operation
    // interface.
    return FOwner ? dynamic_cast<IORBDropSourceOperation *>(FOwner) : nullptr;
}

HRESULT TORBDropSourceOwnerProxy::QueryInterface(REFIID iid, void **object) const {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The call is forwarded to the starter's own COM identity; a starter without IUnknown gives
    // E_NOINTERFACE, with *object already null.
    auto *unknown = FOwner ? dynamic_cast<IUnknown *>(FOwner) : nullptr;
    return unknown ? unknown->QueryInterface(iid, object) : E_NOINTERFACE;
}

// ---- DoDragDrop seam -----------------------------------------------------------------------

namespace {
// Null means the system's DoDragDrop; the value is atomic because the drag runs on a thread of its
// own.
std::atomic<TORBDoDragDropFunc> gDoDragDrop{nullptr};

HRESULT CallDoDragDrop(IDataObject *data, IDropSource *source, DWORD okEffects, DWORD *effect) {
    TORBDoDragDropFunc func = gDoDragDrop.load();
    return func ? func(data, source, okEffects, effect) : ::DoDragDrop(data, source, okEffects, effect);
}

// The thread whose input the drag shares: the foreground window's, else the one under the
// cursor, else the main thread.
DWORD InputThread() {
    HWND wnd = GetForegroundWindow();
    if (!wnd) wnd = obWindowFromCursor();
    if (wnd) return GetWindowThreadProcessId(wnd, nullptr);
    return MainThreadID();
}
} // namespace

// It returns the previous function so that a caller can put it back.
TORBDoDragDropFunc obSetDoDragDropFunc(TORBDoDragDropFunc func) { return gDoDragDrop.exchange(func); }

// ---- Drop source -------------------------------------------------------------------------

TORBDropSource::TORBDropSource(TORBDropSourceOwnerProxy *owner)
    : FDataProviders(New<TORBObjectList<TORBDragDropDataProvider>>()), FOwner(owner) {
    // The drop source holds a reference to the proxy for its whole life, so the drag thread can
    // still ask it after the starter has let it go.
    if (FOwner) FOwner->_AddRef();
}

TORBDropSource::~TORBDropSource() {
    if (FOwner) FOwner->_Release();
}

HRESULT TORBDropSource::QueryInterface(REFIID iid, void **object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // IUnknown answers with the IDataObject pointer, so every IUnknown query on this object yields
    // the same pointer.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject))
        *object = static_cast<IDataObject *>(this);
    else if (IsEqualIID(iid, IID_IDropSource))
        *object = static_cast<IDropSource *>(this);
    else // a target in this process reaches the starter's own interfaces through the data object
        return FOwner ? FOwner->QueryInterface(iid, object) : E_NOINTERFACE;
    // Only the object's own interfaces are counted here; a forwarded interface is counted by the
    // starter.
    AddRef();
    return S_OK;
}

ULONG TORBDropSource::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&FRefCount)); }

ULONG TORBDropSource::Release() {
    const LONG count = InterlockedDecrement(&FRefCount);
    // The count is returned after the decrement; at zero the object deletes itself.
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

HRESULT TORBDropSource::GetData(FORMATETC *format, STGMEDIUM *medium) {
    if (!format || !medium) return E_INVALIDARG;
    *medium = STGMEDIUM{};
    HRESULT result = DV_E_FORMATETC;
    // Providers are tried in list order, and the first one that matches, is supported and stores
    // the data wins. A provider whose Store fails lets a later one serve. An exception leaves
    // DV_E_FORMATETC.
    obDropExceptions([&] {
        for (int32_t i = 0; i < FDataProviders->Count(); ++i) {
            TORBDragDropDataProvider *provider = FDataProviders->Items(i);
            if (provider->HasFormat(*format) && provider->IsSupported() &&
                provider->Store(*medium, *format, FReceivedConfig.get())) {
                result = S_OK;
                return;
            }
        }
    });
    return result;
}

HRESULT TORBDropSource::GetDataHere(FORMATETC *, STGMEDIUM *) { return E_NOTIMPL; }

HRESULT TORBDropSource::QueryGetData(FORMATETC *format) {
    if (!format) return E_INVALIDARG;
    // Only the content aspect is offered; GetData does not check the aspect.
    if (format->dwAspect != DVASPECT_CONTENT) return DV_E_FORMATETC;
    HRESULT result = DV_E_FORMATETC;
    obDropExceptions([&] {
        for (int32_t i = 0; i < FDataProviders->Count(); ++i) {
            TORBDragDropDataProvider *provider = FDataProviders->Items(i);
            if (provider->HasFormat(*format) && provider->IsSupported()) {
                result = S_OK;
                return;
            }
        }
    });
    return result;
}

HRESULT TORBDropSource::GetCanonicalFormatEtc(FORMATETC *, FORMATETC *out) {
    // Only the target device of the output is cleared; no canonical format is worked out.
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
}

HRESULT TORBDropSource::SetData(FORMATETC *format, STGMEDIUM *medium, BOOL release) {
    HRESULT result = E_NOTIMPL;
    // Only the configuration format in global memory is taken, and everything else gives
    // E_NOTIMPL.
    if (format && medium && format->tymed == TYMED_HGLOBAL && format->cfFormat == obConfigClipboardFormat() &&
        medium->tymed == TYMED_HGLOBAL) {
        // Outside a drag there is no document to receive the data.
        result = E_UNEXPECTED;
        // FReceivedConfig exists only between Begin and End.
        if (FReceivedConfig)
            result = obHResultFromException([&] {
                // A load that throws is turned into a failing HRESULT instead of escaping through
                // COM.
                TORBGlobalMemoryStream stream(medium->hGlobal);
                FReceivedConfig->LoadFromStream(&stream);
            });
    }
    // When asked to release, the medium is freed even if the data was refused.
    if (release && medium) ReleaseStgMedium(medium);
    return result;
}

HRESULT TORBDropSource::EnumFormatEtc(DWORD direction, IEnumFORMATETC **enumerator) {
    if (!enumerator) return E_POINTER;
    *enumerator = nullptr;
    // Only the get direction is listed; setting data has no enumerator.
    if (direction != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> formats;
    obDropExceptions([&] {
        for (int32_t i = 0; i < FDataProviders->Count(); ++i) {
            TORBDragDropDataProvider *provider = FDataProviders->Items(i);
            // Unsupported providers are left out; the others keep their list order.
            if (!provider->IsSupported()) continue;
            FORMATETC format{};
            provider->GetFormat(format);
            formats.push_back(format);
        }
    });
    // With no formats there is no enumerator at all, rather than an empty one.
    if (formats.empty()) return E_NOTIMPL;
    *enumerator = new (std::nothrow) TORBDropFormatEtcList(std::move(formats));
    return *enumerator ? S_OK : E_OUTOFMEMORY;
}

HRESULT TORBDropSource::DAdvise(FORMATETC *, DWORD, IAdviseSink *, DWORD *) { return OLE_E_ADVISENOTSUPPORTED; }

HRESULT TORBDropSource::DUnadvise(DWORD) { return OLE_E_ADVISENOTSUPPORTED; }

HRESULT TORBDropSource::EnumDAdvise(IEnumSTATDATA **enumerator) {
    if (enumerator) *enumerator = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT TORBDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
    // Checks run in order: Esc cancels; a starter that is gone cancels; a held mouse button keeps
    // the drag going; only a released button leads on to asking the starter.
    if (escapePressed) return DRAGDROP_S_CANCEL;
    if (FOwner && !FOwner->Owner()) return DRAGDROP_S_CANCEL;
    if (keyState & (MK_LBUTTON | MK_RBUTTON)) return S_OK;
    bool allowDrop = true;
    const bool asked = obDropExceptions([&] {
        // DetachInput clears FAttachedThread, so the detach that Run does on the way out finds
        // nothing left to undo.
        DetachInput();
        // The shift state is taken at the moment the buttons are released, and End later passes it
        // to DropSourceEnd.
        FShift = obGetShiftState();
        // The starter lives in the main thread: ask it there, never from the drag thread.
        TORBMainThread::RunProc([this, &allowDrop] {
            if (IORBDropSourceOperation *operation = FOwner ? FOwner->Operation() : nullptr)
                operation->DropSourceDrop(allowDrop);
        });
    });
    // The starter may veto the drop by clearing allowDrop. A starter without the operation
    // interface leaves allowDrop true, so the drop goes ahead. An exception while asking cancels
    // the drop.
    return asked && allowDrop ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL;
}

HRESULT TORBDropSource::GiveFeedback(DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }

void TORBDropSource::Begin() {
    // The received config is made on the main thread before the drag starts, so SetData has
    // somewhere to load into during the drag.
    TORBMainThread::RunProc([this] {
        FReceivedConfig = TORBIniFile::CreateInMemory();
        if (IORBDropSourceOperation *operation = FOwner ? FOwner->Operation() : nullptr) operation->DropSourceBegin();
    });
}

void TORBDropSource::End() {
    TORBMainThread::RunProc([this] {
        // The config is freed even when DropSourceEnd throws, so a SetData after End returns
        // E_UNEXPECTED.
        auto freeConfig = obScopeExit([this] { FReceivedConfig.reset(); });
        if (IORBDropSourceOperation *operation = FOwner ? FOwner->Operation() : nullptr)
            operation->DropSourceEnd(FDropResult, FShift);
    });
}

void TORBDropSource::AttachInput() {
    const DWORD current = GetCurrentThreadId();
    FDragThread = current;
    const DWORD other = InputThread();
    // The other thread's input is joined to this one only when the two threads differ and the call
    // succeeds, and only then is it recorded for DetachInput.
    if (other && other != current && AttachThreadInput(other, current, TRUE)) FAttachedThread = other;
}

void TORBDropSource::DetachInput() {
    const DWORD other = FAttachedThread;
    FAttachedThread = 0;
    if (other && other != GetCurrentThreadId()) AttachThreadInput(other, GetCurrentThreadId(), FALSE);
}

void TORBDropSource::Run() {
    // Keeps the object alive through the run even if OLE drops its last reference.
    const Microsoft::WRL::ComPtr<TORBDropSource> keep(this);
    Begin();
    // The scope exits run in reverse order, so OLE is uninitialized and input is detached before
    // End tells the main thread. Exceptions thrown by End are swallowed.
    auto end = obScopeExit([this] { obDropExceptions([this] { End(); }); });
    AttachInput();
    auto detach = obScopeExit([this] { DetachInput(); });
    // Both S_OK and S_FALSE count as success, so each successful initialization is balanced by an
    // uninitialize.
    const HRESULT init = OleInitialize(nullptr);
    auto uninit = obScopeExit([init] {
        if (SUCCEEDED(init)) OleUninitialize();
    });
    // The result is cleared first, so a cancelled or failed drag reports no actions.
    FDropResult = TORBDropSourceActions();
    DWORD effect = DROPEFFECT_NONE;
    // The effect is intersected with the allowed actions. For example, AllowedActions {copy} with
    // a reported COPY|MOVE yields {copy}. Any result other than DRAGDROP_S_DROP leaves the result
    // empty.
    const HRESULT result = CallDoDragDrop(static_cast<IDataObject *>(this), static_cast<IDropSource *>(this),
                                          obDropSourceActionsToEffect(AllowedActions), &effect);
    // The effect is what the target performed; only the actions this source allowed count.
    if (result == DRAGDROP_S_DROP) FDropResult = obEffectToDropSourceActions(effect) * AllowedActions;
}

void TORBDropSource::Execute() {
    // Under Wine the drag runs in the calling thread; elsewhere it runs in a thread of its own.
    // Either way, one reference is released after the run, so Execute consumes a reference the
    // caller already holds.
    if (IsWine) {
        auto release = obScopeExit([this] { Release(); });
        Run();
        return;
    }
    obStartThread([this] {
        obDropExceptions([this] { Run(); });
        Release();
    });
}

// ---- Format enumerator -------------------------------------------------------------------

TORBDropFormatEtcList::TORBDropFormatEtcList(std::vector<FORMATETC> items, size_t index)
    : FItems(std::move(items)), FIndex(index) {}

HRESULT TORBDropFormatEtcList::QueryInterface(REFIID iid, void **object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IEnumFORMATETC)) return E_NOINTERFACE;
    *object = static_cast<IEnumFORMATETC *>(this);
    AddRef();
    return S_OK;
}

ULONG TORBDropFormatEtcList::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&FRefCount)); }

ULONG TORBDropFormatEtcList::Release() {
    const LONG count = InterlockedDecrement(&FRefCount);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

HRESULT TORBDropFormatEtcList::Next(ULONG count, FORMATETC *items, ULONG *fetched) {
    if (!items && count > 0) return E_POINTER;
    ULONG copied = 0;
    while (copied < count && FIndex < FItems.size()) items[copied++] = FItems[FIndex++];
    if (fetched) *fetched = copied;
    // Fewer items than asked gives S_FALSE, with the number actually copied put in fetched.
    return copied == count ? S_OK : S_FALSE;
}

HRESULT TORBDropFormatEtcList::Skip(ULONG count) {
    const size_t size = FItems.size();
    // For example, with 3 items, index 1 and Skip(5), the skip goes past the end: the index stops
    // at 3 and the result is S_FALSE.
    const bool beyond = count > size - FIndex;
    FIndex = beyond ? size : FIndex + count;
    return beyond ? S_FALSE : S_OK;
}

HRESULT TORBDropFormatEtcList::Reset() {
    FIndex = 0;
    return S_OK;
}

HRESULT TORBDropFormatEtcList::Clone(IEnumFORMATETC **enumerator) {
    if (!enumerator) return E_POINTER;
    *enumerator = new (std::nothrow) TORBDropFormatEtcList(FItems, FIndex);
    return *enumerator ? S_OK : E_OUTOFMEMORY;
}
