// ORB.UI.DragDrop.h — OLE drag and drop for the library's controls. The source side is a
// data object and drop source with pluggable data providers, run as one drag on a thread of
// its own; the target side makes a window control an OLE drop target and reports enter,
// over, leave, drop and edge auto-scroll.
#pragma once

#include "ORB.Classes.Collections.h"
#include "ORB.UI.Controls.Base.h"

#include "Component.h"
#include "Controls.h"
#include "Set.h"
#include "Strings.h"
#include "WindowMethodHook.h"

#include <functional>
#include <memory>
#include <vector>
#include <windows.h>
#include <ole2.h>
#include <wrl/client.h>

class TORBIniFile;
class TORBHintWindow;

enum class TORBDropSourceAction : uint8_t { dsaCopy = 0, dsaMove = 1, dsaLink = 2 };
using TORBDropSourceActions = TSet<TORBDropSourceAction>;
enum class TORBDropAction : uint8_t { daCopy = 0, daMove = 1, daLink = 2 };

// The platform's drop effects of a set of actions, and back (the copy, move and link bits).
DWORD obDropSourceActionsToEffect(TORBDropSourceActions actions);
TORBDropSourceActions obEffectToDropSourceActions(DWORD effect);
// One effect offered to a target as one action: exactly move or link, anything else copy.
TORBDropAction obEffectToDropAction(DWORD effect);
DWORD obDropActionToEffect(TORBDropAction action);

// ---- Source side -------------------------------------------------------------------------

// One kind of data that a drag offers.
class TORBDragDropDataProvider : public TObject {
public:
    virtual void GetFormat(FORMATETC &format) = 0;
    virtual bool IsSupported() = 0;
    // The clipboard format matches and the request accepts every medium of the own format.
    virtual bool HasFormat(const FORMATETC &format);
    // Fills medium; config is what a target handed back during the drag (may be nil).
    virtual bool Store(STGMEDIUM &medium, const FORMATETC &format, TORBIniFile *config) = 0;
};

// Configuration data as "text/qiro-config": a copy of the document taken at creation, so
// later changes of the original do not reach the drag.
class TORBDragDropDataProviderConfig : public TORBDragDropDataProvider {
public:
    explicit TORBDragDropDataProviderConfig(TORBIniFile *config);
    ~TORBDragDropDataProviderConfig() override;
    void GetFormat(FORMATETC &format) override;
    bool IsSupported() override { return true; }
    bool Store(STGMEDIUM &medium, const FORMATETC &format, TORBIniFile *config) override;
    TORBIniFile *Config() const { return FConfig.get(); }

private:
    TOwned<TORBIniFile> FConfig;
};

// Followed by the object that starts a drag. Every call comes in the main thread.
class IORBDropSourceOperation : public virtual IInterface {
public:
    virtual void DropSourceBegin() = 0;
    // The buttons were released over a target; allowDrop (true on entry) may refuse it.
    virtual void DropSourceDrop(bool &allowDrop) = 0;
    // The performed actions ([] when canceled or refused) and the key state at the drop.
    virtual void DropSourceEnd(TORBDropSourceActions actions, TShiftState shift) = 0;
};

// A weak link to the object that started a drag: it turns nil when that object is
// destroyed, which cancels the drag and silences its notifications.
class TORBDropSourceOwnerProxy : public TORBInterfacedObject {
public:
    explicit TORBDropSourceOwnerProxy(TObject *owner);
    ~TORBDropSourceOwnerProxy() override;
    TObject *Owner() const { return FOwner; }
    // The owner's operation interface, or nil (no owner, or the owner does not follow drags).
    IORBDropSourceOperation *Operation() const;
    // Asks the owner object for a COM interface: E_NOINTERFACE when the owner is gone or is no
    // COM object, else the owner's own answer.
    HRESULT QueryInterface(REFIID iid, void **object) const;

private:
    TObject *FOwner = nullptr;
};

// The platform's DoDragDrop, replaceable for tests (nullptr restores the platform's).
using TORBDoDragDropFunc = HRESULT(WINAPI *)(IDataObject *data, IDropSource *source, DWORD okEffects, DWORD *effect);
TORBDoDragDropFunc obSetDoDragDropFunc(TORBDoDragDropFunc func);

// The data object and drop source of one drag. A real reference-counted COM object: OLE
// may keep references after DoDragDrop has returned, so it lives until the last one is
// released. The starter owns one reference until Execute hands it over.
class TORBDropSource final : public IDataObject, public IDropSource {
public:
    // Reference count 1, held by the caller. owner may be nil.
    explicit TORBDropSource(TORBDropSourceOwnerProxy *owner);

    TORBDropSourceActions AllowedActions{TORBDropSourceAction::dsaCopy, TORBDropSourceAction::dsaMove,
                                         TORBDropSourceAction::dsaLink};
    TORBObjectList<TORBDragDropDataProvider> &DataProviders() { return *FDataProviders; }
    TORBDropSourceActions DropResult() const { return FDropResult; }
    TShiftState Shift() const { return FShift; }
    TORBIniFile *ReceivedConfig() const { return FReceivedConfig.get(); }
    TORBDropSourceOwnerProxy *Owner() const { return FOwner; }

    // Takes over the caller's reference and runs the drag: under Wine at once in the
    // calling thread, else on a thread of its own (Execute returns at once).
    void Execute();
    // The whole drag in the calling thread; the caller's reference stays its own.
    void Run();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IDataObject
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC *format, STGMEDIUM *medium) override;
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC *format, STGMEDIUM *medium) override;
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC *format) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC *in, FORMATETC *out) override;
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC *format, STGMEDIUM *medium, BOOL release) override;
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC **enumerator) override;
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC *format, DWORD flags, IAdviseSink *sink, DWORD *connection) override;
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) override;
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA **enumerator) override;
    // IDropSource
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override;

private:
    ~TORBDropSource();
    void Begin();
    void End();
    void AttachInput();
    void DetachInput();

    volatile LONG FRefCount = 1;
    TOwned<TORBObjectList<TORBDragDropDataProvider>> FDataProviders;
    TORBDropSourceActions FDropResult;
    TShiftState FShift;
    TOwned<TORBIniFile> FReceivedConfig;
    TORBDropSourceOwnerProxy *FOwner = nullptr; // one reference held
    DWORD FAttachedThread = 0;
    DWORD FDragThread = 0;
};

// The formats of a data object, handed out one by one.
class TORBDropFormatEtcList final : public IEnumFORMATETC {
public:
    explicit TORBDropFormatEtcList(std::vector<FORMATETC> items, size_t index = 0);
    size_t Count() const { return FItems.size(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC *items, ULONG *fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC **enumerator) override;

private:
    ~TORBDropFormatEtcList() = default;
    volatile LONG FRefCount = 1;
    std::vector<FORMATETC> FItems;
    size_t FIndex = 0;
};

// ---- Target side -------------------------------------------------------------------------

// Implemented by drop targets; the hook calls them only through it. p is in screen
// coordinates.
class IORBDropTarget : public virtual IInterface {
public:
    virtual void Drop(TShiftState shift, POINT p, TORBDropAction action) = 0;
    virtual void Enter() = 0;
    virtual void Leave() = 0;
    virtual void Over(TShiftState shift, POINT p, std::wstring &hint, bool &allow, TORBDropAction &action) = 0;
    virtual bool IsInTarget(POINT p) = 0;
    virtual TStrings *GetMimeTypes() = 0;
};

class TORBDropTargetHook;

// The data of the drag in progress, as the drop targets of a window reach it.
class IORBDropTargetHook : public virtual IInterface {
public:
    // The caller owns the medium and releases it (ReleaseStgMedium).
    virtual bool GetData(WORD format, STGMEDIUM &medium) = 0;
    virtual bool HasData(WORD format) = 0;
};

// One per hooked window control, shared by all drop targets of that window and alive while
// any of them holds it. A COM drop target registered while the control's window exists.
class TORBDropTargetHook final : public IDropTarget, public IORBDropTargetHook {
public:
    // The control's hook, made on first use, with a reference for the caller.
    static Microsoft::WRL::ComPtr<TORBDropTargetHook> AddTarget(TWinControl *control, IORBDropTarget *target);
    // Takes target out of the hook; a target that is current gets Leave at once.
    static void RemoveTarget(TORBDropTargetHook *hook, IORBDropTarget *target);
    // The hook of control, or nil.
    static TORBDropTargetHook *Find(TWinControl *control);

    TWinControl *Control() const { return FControl; }
    bool Active() const { return FActive; }
    IORBDropTarget *CurrentTarget() const { return FCurrentTarget; }
    TORBHintWindow *HintWindow() const { return FHintWindow; }
    int32_t TargetCount() const { return static_cast<int32_t>(FTargets.size()); }

    bool GetData(WORD format, STGMEDIUM &medium) override;
    bool HasData(WORD format) override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject *data, DWORD keyState, POINTL p, DWORD *effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL p, DWORD *effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject *data, DWORD keyState, POINTL p, DWORD *effect) override;

private:
    explicit TORBDropTargetHook(TWinControl *control);
    ~TORBDropTargetHook();
    void WndProc(TMessage &message, const TWndMethod &next);
    void DoDragOver(DWORD keyState, POINTL p, DWORD *effect);
    void SetActive(bool value);
    void Detach();
    void SetCurrentTarget(IORBDropTarget *value);
    void FreeHint();

    volatile LONG FRefCount = 0;
    TWinControl *FControl;                          // nil once detached
    std::unique_ptr<TWindowMethodHook> FMethodHook; // on the control until detached
    IORBDropTarget *FCurrentTarget = nullptr;
    TORBHintWindow *FHintWindow = nullptr;
    bool FActive = false;
    std::vector<IORBDropTarget *> FTargets;
    Microsoft::WRL::ComPtr<IDataObject> FDataObject; // the drag in progress
    DWORD FLastEffect = DROPEFFECT_NONE;             // the answer of the last DragOver
};

class TORBDropTarget;
using TORBDropTargetDropEvent =
    std::function<void(TORBDropTarget *sender, TShiftState shift, POINT p, TORBDropAction action)>;
using TORBDropTargetOverEvent = std::function<void(TORBDropTarget *sender, TShiftState shift, POINT p,
                                                   std::wstring &hint, bool &allow, TORBDropAction &action)>;
using TORBDropTargetScrollEvent =
    std::function<void(TObject *sender, POINT p, int32_t lines, TORBMouseWheelDirection direction, bool &handled)>;

class TORBDropTargetOptions : public TPersistent {
public:
    TORBDropTargetOptions();
    ~TORBDropTargetOptions() override;
    // Copies from another options object; any other source is ignored.
    void Assign(const TPersistent *source) override;

    bool AllowURLsInFiles = true;
    bool ExpandShortcuts = true;
    TStrings *MimeTypes() const { return FMimeTypes.get(); }
    void SetMimeTypes(TStrings *value);

private:
    TOwned<TStringList> FMimeTypes;
};

// Makes Target an OLE drop target; events get points in Target's client coordinates.
class TORBDropTarget : public TComponent, public IORBDropTarget {
public:
    explicit TORBDropTarget(TComponent *owner);
    void BeforeDestruction() override;

    TWinControl *Target() const { return FTarget; }
    void SetTarget(TWinControl *value);
    TORBDropTargetOptions *Options() const { return FOptions.get(); }
    void SetOptions(TORBDropTargetOptions *value) { FOptions->Assign(value); }
    IORBDropTargetHook *Hook() const { return FHook.Get(); }

    TNotifyEvent OnEnter;
    TNotifyEvent OnLeave;
    TORBDropTargetDropEvent OnDrop;
    TORBDropTargetOverEvent OnOver;
    TORBDropTargetScrollEvent OnScroll;

    virtual void GetTargetClientRect(RECT &r);
    virtual POINT ScreenToClient(POINT p);
    void Enter() override;
    void Leave() override;
    void Over(TShiftState shift, POINT p, std::wstring &hint, bool &allow, TORBDropAction &action) override;
    void Drop(TShiftState shift, POINT p, TORBDropAction action) override;
    virtual void Scroll(int32_t lines, TORBMouseWheelDirection direction, POINT p);
    bool IsInTarget(POINT p) override;
    TStrings *GetMimeTypes() override { return FOptions->MimeTypes(); }

protected:
    ~TORBDropTarget() override;
    void Notification(TComponent *component, TOperation operation) override;
    void CheckAutoScroll(POINT p);

private:
    Microsoft::WRL::ComPtr<TORBDropTargetHook> FHook;
    TOwned<TORBDropTargetOptions> FOptions;
    TWinControl *FTarget = nullptr;
};
