// Drag and drop through the platform's own COM interfaces: the data object's formats, data,
// enumerator and reference counts; the drop source's decisions and the hand-off of a drag
// run on its own thread (with a stand-in for DoDragDrop that records who calls what); drop
// targets registered on real windows and driven through their IDropTarget.
#include "ORB.UI.DragDrop.h"
#include "ORB.UI.Hints.h"
#include "ORB.UI.Resources.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.Clipboard.h"
#include "ORB.Utils.Common.h"

#include "Application.h"
#include "Boundary.h"
#include "Exceptions.h"
#include "Lock.h"
#include "Thread.h"
#include "TestDefaultSkins.h"
#include "TestWineScope.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

using namespace test_controls;

namespace {

// Builds an in-memory INI with one value under [Drag] Key. ReadKey looks up the same section and
// key, so every test can compare the value it sent with the value it got back.
TOwned<TORBIniFile> MakeConfig(const std::wstring &value) {
    auto ini = TORBIniFile::CreateInMemory();
    ini->WriteString(L"Drag", L"Key", value);
    return ini;
}

// The value of [Drag] Key in an INI block handed out by a data object.
std::wstring ReadKey(HGLOBAL block) {
    TORBGlobalMemoryStream stream(block);
    auto ini = TORBIniFile::CreateInMemory();
    ini->LoadFromStream(&stream);
    return ini->ReadString(L"Drag", L"Key", L"<none>");
}

// A provider that is switched on and off and tells when it is freed.
class TProbeProvider : public TORBDragDropDataProvider {
public:
    // The freed flag is optional. When it is given, the destructor sets it, so a test can see the
    // moment the object holding this provider deletes it.
    TProbeProvider(CLIPFORMAT format, bool supported, bool *freed = nullptr)
        : FFormat(format), FSupported(supported), FFreed(freed) {}
    ~TProbeProvider() override {
        if (FFreed) *FFreed = true;
    }
    // Reports only the clipboard format. IsSupported then decides whether the data object lists
    // and serves that format at all.
    void GetFormat(FORMATETC &format) override { format = obMakeFormatEtc(FFormat); }
    bool IsSupported() override { return FSupported; }
    // Ignores the requested format and the configuration. It always answers with a new global
    // block holding "probe" plus its terminating zero, six bytes in all, and hands that block to
    // the caller through the medium.
    bool Store(STGMEDIUM &medium, const FORMATETC &, TORBIniFile *) override {
        const char text[] = "probe";
        medium.tymed = TYMED_HGLOBAL;
        medium.hGlobal = TORBGlobalMemory::Alloc(text, sizeof text);
        return true;
    }

private:
    CLIPFORMAT FFormat;
    bool FSupported;
    bool *FFreed;
};

// Holds one COM reference for a test.
template <typename T> struct TRef {
    // Takes over a reference the caller already holds and releases it once on destruction. Copying
    // is deleted so no reference is released twice.
    T *Ptr = nullptr;
    TRef() = default;
    explicit TRef(T *p) : Ptr(p) {}
    ~TRef() {
        if (Ptr) Ptr->Release();
    }
    TRef(const TRef &) = delete;
    T *operator->() const { return Ptr; }
};

// The AddRef/Release pair leaves the count unchanged and reads it from what Release returns. The
// tests rely on the probed objects returning their real count.
ULONG RefCountOf(IUnknown *unknown) {
    unknown->AddRef();
    return unknown->Release();
}

} // namespace

// ---- Data object -------------------------------------------------------------------------

TEST(DragDropDataObject, OffersTheConfigurationAsItWasWhenTheDragWasMade) {
    // The test captures the value as "first". The change on the next lines shows whether the
    // provider read the configuration when it was added or reads it later.
    auto config = MakeConfig(L"first");
    TRef<TORBDropSource> source(new TORBDropSource(nullptr));
    source->DataProviders().Add(new TORBDragDropDataProviderConfig(config.get()));
    // Written after the provider was added. The test expects the drag to carry "first", not this
    // value.
    config->WriteString(L"Drag", L"Key", L"changed later");

    IDataObject *data = nullptr;
    // QueryInterface adds a reference, which dataRef releases. The reference from new is released
    // by source.
    ASSERT_EQ(S_OK, source->QueryInterface(IID_IDataObject, reinterpret_cast<void **>(&data)));
    TRef<IDataObject> dataRef(data);
    FORMATETC format = obMakeFormatEtc(obConfigClipboardFormat());
    EXPECT_EQ(S_OK, data->QueryGetData(&format));
    STGMEDIUM medium{};
    ASSERT_EQ(S_OK, data->GetData(&format, &medium));
    EXPECT_EQ(DWORD(TYMED_HGLOBAL), medium.tymed);
    // With no pUnkForRelease the receiver owns the block, so ReleaseStgMedium below frees it.
    EXPECT_EQ(nullptr, medium.pUnkForRelease);
    EXPECT_EQ(L"first", ReadKey(medium.hGlobal));
    ReleaseStgMedium(&medium);
}

TEST(DragDropDataObject, AnswersRequestsByFormatAspectAndMedium) {
    // One supported config provider and one unsupported CF_TEXT probe. Each table row checks both
    // QueryGetData and GetData against them.
    TRef<TORBDropSource> source(new TORBDropSource(nullptr));
    auto config = MakeConfig(L"v");
    source->DataProviders().Add(new TORBDragDropDataProviderConfig(config.get()));
    // Reports itself unsupported, so its CF_TEXT format must be refused exactly like a format
    // nobody provides.
    source->DataProviders().Add(new TProbeProvider(CF_TEXT, false));
    IDataObject *data = source.Ptr;
    const CLIPFORMAT cf = obConfigClipboardFormat();
    struct TCase {
        const char *Name;
        CLIPFORMAT Format;
        DWORD Aspect, Tymed;
        HRESULT Query, Get;
    } cases[] = {
        {"config in global memory", cf, DVASPECT_CONTENT, TYMED_HGLOBAL, S_OK, S_OK},
        {"any medium that includes global memory", cf, DVASPECT_CONTENT, TYMED_HGLOBAL | TYMED_ISTREAM, S_OK, S_OK},
        {"stream only", cf, DVASPECT_CONTENT, TYMED_ISTREAM, DV_E_FORMATETC, DV_E_FORMATETC},
        // Other aspects are refused when asked, yet the data itself is still handed out.
        {"thumbnail aspect", cf, DVASPECT_THUMBNAIL, TYMED_HGLOBAL, DV_E_FORMATETC, S_OK},
        {"format of an unsupported provider", CF_TEXT, DVASPECT_CONTENT, TYMED_HGLOBAL, DV_E_FORMATETC, DV_E_FORMATETC},
        {"unknown format", CF_BITMAP, DVASPECT_CONTENT, TYMED_HGLOBAL, DV_E_FORMATETC, DV_E_FORMATETC},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // No target device and lindex -1. The aspect and the tymed mask come from the row, so the
        // checks cover the aspect and the acceptable media, not only the format.
        FORMATETC format{c.Format, nullptr, c.Aspect, -1, c.Tymed};
        EXPECT_EQ(c.Query, data->QueryGetData(&format));
        STGMEDIUM medium{};
        EXPECT_EQ(c.Get, data->GetData(&format, &medium));
        // On success the block must carry the configuration. On failure tymed must still be
        // TYMED_NULL, so the ReleaseStgMedium call below is harmless in both cases.
        if (c.Get == S_OK)
            EXPECT_EQ(L"v", ReadKey(medium.hGlobal));
        else
            EXPECT_EQ(DWORD(TYMED_NULL), medium.tymed);
        ReleaseStgMedium(&medium);
    }
    // The remaining IDataObject methods are expected to refuse with fixed codes.
    FORMATETC any = obMakeFormatEtc(cf), out{};
    // Presets ptd to a non-null value to show that GetCanonicalFormatEtc clears it even while
    // answering E_NOTIMPL.
    out.ptd = reinterpret_cast<DVTARGETDEVICE *>(&any);
    STGMEDIUM medium{};
    EXPECT_EQ(E_NOTIMPL, data->GetCanonicalFormatEtc(&any, &out));
    EXPECT_EQ(nullptr, out.ptd);
    EXPECT_EQ(E_NOTIMPL, data->GetDataHere(&any, &medium));
    DWORD connection = 0;
    EXPECT_EQ(OLE_E_ADVISENOTSUPPORTED, data->DAdvise(&any, 0, nullptr, &connection));
    EXPECT_EQ(OLE_E_ADVISENOTSUPPORTED, data->DUnadvise(0));
    // Preset to a non-null pointer so the test sees EnumDAdvise write null on refusal.
    IEnumSTATDATA *advise = reinterpret_cast<IEnumSTATDATA *>(&any);
    EXPECT_EQ(OLE_E_ADVISENOTSUPPORTED, data->EnumDAdvise(&advise));
    EXPECT_EQ(nullptr, advise);
}

TEST(DragDropDataObject, EnumeratesTheSupportedFormatsInOrder) {
    TRef<TORBDropSource> source(new TORBDropSource(nullptr));
    // The sentinel 1 shows that EnumFormatEtc writes null into its output when it refuses.
    IEnumFORMATETC *none = reinterpret_cast<IEnumFORMATETC *>(1);
    // With no provider at all the answer is E_NOTIMPL, not an empty enumerator.
    EXPECT_EQ(E_NOTIMPL, source->EnumFormatEtc(DATADIR_GET, &none)) << "no provider";
    EXPECT_EQ(nullptr, none);
    source->DataProviders().Add(new TProbeProvider(CF_TEXT, true));
    // Three providers, two of them supported. The enumerator is expected to list CF_TEXT and
    // CF_UNICODETEXT, in the order they were added.
    source->DataProviders().Add(new TProbeProvider(CF_BITMAP, false));
    source->DataProviders().Add(new TProbeProvider(CF_UNICODETEXT, true));
    none = reinterpret_cast<IEnumFORMATETC *>(1);
    // Formats for setting data are refused even when providers exist.
    EXPECT_EQ(E_NOTIMPL, source->EnumFormatEtc(DATADIR_SET, &none));
    EXPECT_EQ(nullptr, none);

    IEnumFORMATETC *list = nullptr;
    ASSERT_EQ(S_OK, source->EnumFormatEtc(DATADIR_GET, &list));
    TRef<IEnumFORMATETC> listRef(list);
    // The enumerator arrives holding a single reference, which listRef owns.
    EXPECT_EQ(1u, RefCountOf(list));
    FORMATETC items[4]{};
    // 99 is preset so the test sees Next overwrite the fetched count.
    ULONG fetched = 99;
    EXPECT_EQ(S_OK, list->Next(1, items, &fetched));
    EXPECT_EQ(1u, fetched);
    EXPECT_EQ(CLIPFORMAT(CF_TEXT), items[0].cfFormat);

    IEnumFORMATETC *clone = nullptr;
    // Cloned after one item was fetched, so the clone stands at position 1 of the two listed
    // formats.
    ASSERT_EQ(S_OK, list->Clone(&clone));
    TRef<IEnumFORMATETC> cloneRef(clone);
    // Four are asked for but only CF_UNICODETEXT is left. The answer is S_FALSE with a count of 1.
    EXPECT_EQ(S_FALSE, list->Next(4, items, &fetched)) << "fewer than asked";
    EXPECT_EQ(1u, fetched);
    EXPECT_EQ(CLIPFORMAT(CF_UNICODETEXT), items[0].cfFormat) << "the unsupported provider is left out";
    EXPECT_EQ(S_FALSE, list->Next(1, items, &fetched));
    EXPECT_EQ(0u, fetched);

    // The clone kept the position of the moment it was made.
    EXPECT_EQ(S_OK, clone->Next(1, items, nullptr));
    EXPECT_EQ(CLIPFORMAT(CF_UNICODETEXT), items[0].cfFormat);

    // Skip(2) lands exactly on the end and counts as S_OK, yet nothing is left to fetch. Skip(3)
    // goes past the end, answers S_FALSE and still leaves nothing.
    EXPECT_EQ(S_OK, list->Reset());
    EXPECT_EQ(S_OK, list->Skip(2));
    EXPECT_EQ(S_FALSE, list->Next(1, items, &fetched));
    EXPECT_EQ(S_OK, list->Reset());
    EXPECT_EQ(S_FALSE, list->Skip(3));
    EXPECT_EQ(S_FALSE, list->Next(1, items, &fetched));
    EXPECT_EQ(0u, fetched);

    IUnknown *unknown = nullptr;
    // Asking for IUnknown adds a reference, raising the count to 2 until it is released. The
    // enumerator refuses any unrelated interface.
    ASSERT_EQ(S_OK, list->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&unknown)));
    EXPECT_EQ(2u, RefCountOf(list));
    unknown->Release();
    EXPECT_EQ(E_NOINTERFACE, list->QueryInterface(IID_IDataObject, reinterpret_cast<void **>(&unknown)));
}

TEST(DragDropDataObject, LivesUntilTheLastReferenceIsReleased) {
    bool freed = false;
    int marker = 0;
    // Kept as a raw pointer with no TRef, because the test releases every reference by hand to
    // watch the object's lifetime.
    auto *source = new TORBDropSource(nullptr);
    source->DataProviders().Add(new TProbeProvider(CF_TEXT, true, &freed));
    // new leaves exactly one reference on the object.
    EXPECT_EQ(1u, RefCountOf(static_cast<IDataObject *>(source)));
    IDropSource *dropSource = nullptr;
    ASSERT_EQ(S_OK, source->QueryInterface(IID_IDropSource, reinterpret_cast<void **>(&dropSource)));
    IDataObject *data = nullptr;
    ASSERT_EQ(S_OK, dropSource->QueryInterface(IID_IDataObject, reinterpret_cast<void **>(&data)));
    // Both QueryInterface calls added to one shared count: 1 from new, plus the drop source, plus
    // the data object gives 3.
    EXPECT_EQ(3u, RefCountOf(data));
    void *other = &marker;
    // A refused interface must also null the output, which was preset to the marker.
    EXPECT_EQ(E_NOINTERFACE, data->QueryInterface(IID_IDropTarget, &other));
    EXPECT_EQ(nullptr, other);
    dropSource->Release();

    // The owner lets go first, as after a drag that OLE still holds on to.
    EXPECT_EQ(1u, source->Release());
    EXPECT_FALSE(freed);
    FORMATETC format = obMakeFormatEtc(CF_TEXT);
    EXPECT_EQ(S_OK, data->QueryGetData(&format));
    // The last release destroys the object and with it the probe provider, which sets freed.
    EXPECT_EQ(0u, data->Release());
    EXPECT_TRUE(freed);
}

TEST(DragDropDataObject, ReceivesConfigurationOnlyDuringADrag) {
    TRef<TORBDropSource> source(new TORBDropSource(nullptr));
    FORMATETC format = obMakeFormatEtc(obConfigClipboardFormat());
    auto config = MakeConfig(L"handed back");
    // The medium is laid out as tymed, the handle union, then pUnkForRelease. The handle is filled
    // in on the next line.
    STGMEDIUM medium{TYMED_HGLOBAL, {}, nullptr};
    medium.hGlobal = TORBGlobalMemory::AllocFromConfig(config.get());
    // Outside a drag there is nowhere to keep received configuration, so SetData is expected to
    // fail.
    EXPECT_TRUE(FAILED(source->SetData(&format, &medium, TRUE))) << "no drag: nowhere to put it";

    FORMATETC text = obMakeFormatEtc(CF_TEXT);
    STGMEDIUM other{TYMED_HGLOBAL, {}, nullptr};
    other.hGlobal = TORBGlobalMemory::Alloc("x", 1);
    // Any other format is E_NOTIMPL. With fRelease FALSE the block stays the caller's, so the test
    // frees it.
    EXPECT_EQ(E_NOTIMPL, source->SetData(&text, &other, FALSE));
    GlobalFree(other.hGlobal);
}

// ---- Drop source and the drag ------------------------------------------------------------

namespace {

// A starter that records every notification with the thread it came in.
class TStarter : public TComponent, public IORBDropSourceOperation {
public:
    // Records each notification with the id of the thread that delivered it. CallsLock guards
    // Calls because the drag may run on another thread. AllowDrop is the answer given to
    // DropSourceDrop. EndActions, EndShift and Ended keep what DropSourceEnd reported.
    TStarter() : TComponent(nullptr) {}
    struct TCall {
        std::wstring What;
        DWORD Thread;
    };
    TLock CallsLock;
    std::vector<TCall> Calls;
    bool AllowDrop = true;
    TORBDropSourceActions EndActions;
    TShiftState EndShift;
    bool Ended = false;

    void Record(const std::wstring &what) {
        const auto locked = CallsLock.Lock();
        Calls.push_back({what, GetCurrentThreadId()});
    }
    void DropSourceBegin() override { Record(L"begin"); }
    void DropSourceDrop(bool &allowDrop) override {
        Record(L"drop");
        allowDrop = AllowDrop;
    }
    void DropSourceEnd(TORBDropSourceActions actions, TShiftState shift) override {
        Record(L"end");
        EndActions = actions;
        EndShift = shift;
        Ended = true;
    }
};

// The stand-in for DoDragDrop: plays a drag against the source and answers as a target
// would.
struct TFakeDrag {
    static inline std::function<HRESULT(IDataObject *, IDropSource *, DWORD, DWORD *)> Play;
    static inline DWORD Thread = 0;
    static inline DWORD Offered = 0;
    static HRESULT WINAPI Call(IDataObject *data, IDropSource *source, DWORD ok, DWORD *effect) {
        Thread = GetCurrentThreadId();
        Offered = ok;
        return Play(data, source, ok, effect);
    }
};

struct TFakeDragScope {
    TORBDoDragDropFunc Old;
    explicit TFakeDragScope(std::function<HRESULT(IDataObject *, IDropSource *, DWORD, DWORD *)> play) {
        TFakeDrag::Play = std::move(play);
        TFakeDrag::Thread = 0;
        Old = obSetDoDragDropFunc(&TFakeDrag::Call);
    }
    ~TFakeDragScope() { obSetDoDragDropFunc(Old); }
};

using test_wine::WithWine;

} // namespace

TEST(DragDropSource, DecidesByEscapeButtonsAndTheStarter) {
    auto starter = New<TStarter>();
    // The test keeps a raw pointer to the proxy so it can still check Owner() after the starter is
    // freed.
    auto *proxy = New<TORBDropSourceOwnerProxy>(starter.get()).release();
    TRef<TORBDropSource> source(new TORBDropSource(proxy));
    // No custom cursors, whatever the effect.
    EXPECT_EQ(DRAGDROP_S_USEDEFAULTCURSORS, source->GiveFeedback(DROPEFFECT_COPY));
    // Escape cancels even with a button still down.
    EXPECT_EQ(DRAGDROP_S_CANCEL, source->QueryContinueDrag(TRUE, MK_LBUTTON));
    // A drag continues while the left or the right button is held. Neither answer consults the
    // starter, which the empty Calls confirms.
    EXPECT_EQ(S_OK, source->QueryContinueDrag(FALSE, MK_LBUTTON));
    EXPECT_EQ(S_OK, source->QueryContinueDrag(FALSE, MK_RBUTTON));
    EXPECT_TRUE(starter->Calls.empty());
    // Releasing all buttons asks the starter through DropSourceDrop. Its AllowDrop decides between
    // drop and cancel, giving the two recorded drop calls.
    EXPECT_EQ(DRAGDROP_S_DROP, source->QueryContinueDrag(FALSE, 0));
    starter->AllowDrop = false;
    EXPECT_EQ(DRAGDROP_S_CANCEL, source->QueryContinueDrag(FALSE, 0));
    ASSERT_EQ(2u, starter->Calls.size());
    EXPECT_EQ(L"drop", starter->Calls[0].What);

    // The starter is gone: the drag ends at the next question and nobody is called.
    starter.reset();
    EXPECT_EQ(nullptr, proxy->Owner());
    EXPECT_EQ(DRAGDROP_S_CANCEL, source->QueryContinueDrag(FALSE, MK_LBUTTON));
}

namespace {
// A starter that is also a COM object: a target may ask the data object for its interfaces.
class TComStarter : public TComponent, public IPersist {
public:
    // Counts references without ever deleting itself, because the owner returned by New frees it.
    // Only IUnknown and IPersist are answered.
    TComStarter() : TComponent(nullptr) {}
    LONG References = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override {
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IPersist)) return E_NOINTERFACE;
        *object = static_cast<IPersist *>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++References); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--References); }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID *id) override {
        *id = CLSID_NULL;
        return S_OK;
    }
};
} // namespace

TEST(DragDropSource, ForwardsOtherInterfacesToTheStarter) {
    auto starter = New<TComStarter>();
    // Three sources: one whose starter is a COM object, one with no owner, and one whose starter
    // is a plain component.
    TRef<TORBDropSource> source(new TORBDropSource(New<TORBDropSourceOwnerProxy>(starter.get()).release()));
    TRef<TORBDropSource> ownerless(new TORBDropSource(nullptr));
    auto plainStarter = New<TStarter>(); // no COM object: nothing to forward to
    TRef<TORBDropSource> plain(new TORBDropSource(New<TORBDropSourceOwnerProxy>(plainStarter.get()).release()));
    int marker = 0;
    void *object = &marker;

    IDataObject *data = nullptr;
    ASSERT_EQ(S_OK, source->QueryInterface(IID_IDataObject, reinterpret_cast<void **>(&data)));
    // IPersist is asked of the data object and answered by the starter. The pointer handed out is
    // the starter itself, with one reference counted by it.
    ASSERT_EQ(S_OK, data->QueryInterface(IID_IPersist, &object));
    EXPECT_EQ(static_cast<IPersist *>(starter.get()), object);
    EXPECT_EQ(1, starter->References) << "the starter counts the reference it handed out";
    static_cast<IPersist *>(object)->Release();
    data->Release();
    object = &marker;
    // The data object answers IStream with E_NOINTERFACE, which is the starter's own answer passed
    // through.
    EXPECT_EQ(E_NOINTERFACE, source->QueryInterface(IID_IStream, &object)) << "the starter's own answer";
    EXPECT_EQ(nullptr, object);

    // With no owner, or an owner that is no COM object, the answer is E_NOINTERFACE and the output
    // is nulled.
    for (TORBDropSource *other : {ownerless.Ptr, plain.Ptr}) {
        object = &marker;
        EXPECT_EQ(E_NOINTERFACE, other->QueryInterface(IID_IPersist, &object));
        EXPECT_EQ(nullptr, object);
    }

    // A starter that is gone answers nothing any more.
    starter.reset();
    object = &marker;
    EXPECT_EQ(E_NOINTERFACE, source->QueryInterface(IID_IPersist, &object));
    EXPECT_EQ(nullptr, object);
}

TEST(DragDropSource, ThreadedDragCallsTheStarterOnlyInTheMainThread) {
    auto starter = New<TStarter>();
    auto *proxy = New<TORBDropSourceOwnerProxy>(starter.get()).release();
    bool freed = false;
    // Not held in a TRef. The test expects the source to be freed after the drag ends, and the
    // probe provider's freed flag shows when that happens.
    auto *source = new TORBDropSource(proxy);
    // Offering copy and move sends DROPEFFECT_COPY | DROPEFFECT_MOVE, which is 3, to DoDragDrop.
    source->AllowedActions = {TORBDropSourceAction::dsaCopy, TORBDropSourceAction::dsaMove};
    auto config = MakeConfig(L"original");
    source->DataProviders().Add(new TORBDragDropDataProviderConfig(config.get()));
    source->DataProviders().Add(new TProbeProvider(CF_TEXT, true, &freed));
    std::wstring received;
    HRESULT setData = E_FAIL;
    std::vector<HRESULT> answers;
    // Runs on the drag thread. It answers one QueryContinueDrag with the button held, hands
    // configuration back through SetData, reads it back, releases the button and reports Move as
    // the target's choice.
    TFakeDragScope fake([&](IDataObject *data, IDropSource *drop, DWORD, DWORD *effect) {
        answers.push_back(drop->QueryContinueDrag(FALSE, MK_LBUTTON));
        // A target hands configuration back, then the buttons are released over it.
        auto back = MakeConfig(L"from target");
        FORMATETC format = obMakeFormatEtc(obConfigClipboardFormat());
        STGMEDIUM medium{TYMED_HGLOBAL, {}, nullptr};
        medium.hGlobal = TORBGlobalMemory::AllocFromConfig(back.get());
        setData = data->SetData(&format, &medium, TRUE);
        // The static_cast holds only because the data object passed to DoDragDrop is the
        // TORBDropSource itself.
        received = static_cast<TORBDropSource *>(data)->ReceivedConfig()->ReadString(L"Drag", L"Key", L"");
        answers.push_back(drop->QueryContinueDrag(FALSE, 0));
        *effect = DROPEFFECT_MOVE; // what the target chose
        return DRAGDROP_S_DROP;
    });
    {
        // With the WithWine(false) override the drag runs on its own thread. With WithWine(true),
        // used in the next test, it runs in the calling thread.
        TOSVersionOverride notWine(WithWine(false));
        source->Execute(); // returns at once; the drag runs on its own thread
        EXPECT_TRUE(WaitFor([&] { return freed; })) << "the drop source is freed when the drag has ended";
    }
    const DWORD mainThread = GetCurrentThreadId();
    EXPECT_NE(0u, TFakeDrag::Thread);
    EXPECT_NE(mainThread, TFakeDrag::Thread) << "DoDragDrop runs on the drag thread";
    // Offered must be exactly the allowed actions translated into effects.
    EXPECT_EQ(DWORD(DROPEFFECT_COPY | DROPEFFECT_MOVE), TFakeDrag::Offered);
    EXPECT_EQ(S_OK, setData);
    EXPECT_EQ(L"from target", received);
    ASSERT_EQ(2u, answers.size());
    EXPECT_EQ(S_OK, answers[0]);
    EXPECT_EQ(DRAGDROP_S_DROP, answers[1]);
    // begin, drop and end arrive in order, all on the main thread. DropSourceDrop was triggered by
    // the QueryContinueDrag made on the drag thread, so the call reaches the starter through the
    // main thread.
    ASSERT_EQ(3u, starter->Calls.size());
    const wchar_t *order[] = {L"begin", L"drop", L"end"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(order[i], starter->Calls[i].What);
        EXPECT_EQ(mainThread, starter->Calls[i].Thread) << "call " << i;
    }
    // End reports only the move the target chose, not the whole offer.
    EXPECT_EQ(TORBDropSourceActions{TORBDropSourceAction::dsaMove}, starter->EndActions);
}

TEST(DragDropSource, EndReportsOnlyWhatTheDropPerformed) {
    // Answer and Effect are what the fake DoDragDrop returns. Allowed is the offer, and Expected
    // is what End must report.
    struct TCase {
        const char *Name;
        HRESULT Answer;
        DWORD Effect;
        TORBDropSourceActions Allowed, Expected;
    } cases[] = {
        {"copy chosen",
         DRAGDROP_S_DROP,
         DROPEFFECT_COPY,
         {TORBDropSourceAction::dsaCopy, TORBDropSourceAction::dsaMove},
         {TORBDropSourceAction::dsaCopy}},
        {"target answered none", DRAGDROP_S_DROP, DROPEFFECT_NONE, {TORBDropSourceAction::dsaMove}, {}},
        {"canceled", DRAGDROP_S_CANCEL, DROPEFFECT_MOVE, {TORBDropSourceAction::dsaMove}, {}},
        {"failed", E_OUTOFMEMORY, DROPEFFECT_COPY, {TORBDropSourceAction::dsaCopy}, {}},
        // A move the source never offered is not reported as one.
        {"effect beyond the offer",
         DRAGDROP_S_DROP,
         DROPEFFECT_COPY | DROPEFFECT_MOVE,
         {TORBDropSourceAction::dsaCopy},
         {TORBDropSourceAction::dsaCopy}},
    };
    // For example, the "effect beyond the offer" row returns effect 3 against an offer of copy
    // (1), and End reports copy alone. A cancel or failure reports nothing, whatever the effect.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto starter = New<TStarter>();
        // A fresh starter and source for each row, so no state passes from one case to the next.
        auto *source = new TORBDropSource(New<TORBDropSourceOwnerProxy>(starter.get()).release());
        source->AllowedActions = c.Allowed;
        TFakeDragScope fake([&](IDataObject *, IDropSource *, DWORD, DWORD *effect) {
            *effect = c.Effect;
            return c.Answer;
        });
        // WithWine(true) makes Execute play the drag in this thread, so Ended and EndActions are
        // already set when Execute returns.
        TOSVersionOverride wine(WithWine(true));
        source->Execute(); // in the calling thread
        EXPECT_TRUE(starter->Ended);
        EXPECT_EQ(c.Expected, starter->EndActions);
        EXPECT_EQ(GetCurrentThreadId(), TFakeDrag::Thread);
    }
}

// ---- Drop target -------------------------------------------------------------------------

namespace {

// A drop target that records what reaches it and answers Over as told.
class TRecordingTarget : public TORBDropTarget {
public:
    // Logs enter and leave under its name into a shared log, so one log shows the order across
    // several targets. The log must outlive the target.
    explicit TRecordingTarget(std::vector<std::wstring> *log, const std::wstring &name)
        : TORBDropTarget(nullptr), FLog(log), FName(name) {
        OnEnter = [this](TObject *) { FLog->push_back(FName + L" enter"); };
        OnLeave = [this](TObject *) { FLog->push_back(FName + L" leave"); };
    }

private:
    std::vector<std::wstring> *FLog;
    std::wstring FName;
};

// Returns the IDropTarget of the hook attached to the control, with the reference QueryInterface
// added, which the caller's TRef releases. Without a hook the result is null.
IDropTarget *DropTargetOf(TWinControl *control) {
    TORBDropTargetHook *hook = TORBDropTargetHook::Find(control);
    if (!hook) return nullptr;
    IDropTarget *target = nullptr;
    hook->QueryInterface(IID_IDropTarget, reinterpret_cast<void **>(&target));
    return target;
}

// Whether the platform holds a drop target for the window: registering another is refused.
bool IsRegistered(HWND wnd) {
    // Reports fixed counts so the stack object is never deleted. A successful registration means
    // the window had no target, and it is revoked at once so the probe leaves nothing behind. Any
    // other failure counts as not registered.
    struct TDummy : IDropTarget {
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **o) override {
            *o = this;
            return S_OK;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
        HRESULT STDMETHODCALLTYPE DragEnter(IDataObject *, DWORD, POINTL, DWORD *) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD *) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
        HRESULT STDMETHODCALLTYPE Drop(IDataObject *, DWORD, POINTL, DWORD *) override { return S_OK; }
    } dummy;
    const HRESULT result = RegisterDragDrop(wnd, &dummy);
    if (result == S_OK) RevokeDragDrop(wnd);
    return result == DRAGDROP_E_ALREADYREGISTERED;
}

// IDropTarget methods take screen coordinates. Handlers are expected to get client coordinates
// back, as overAt shows with 50,60.
POINTL ScreenPoint(TControl *control, int x, int y) {
    const POINT p = control->ClientToScreen(POINT{x, y});
    return POINTL{p.x, p.y};
}

} // namespace

TEST(DragDropTarget, ReceivesTheSourcesConfigurationAndDropsWhatItChose) {
    auto form = MakeForm();
    auto *panel = MakeChild<TColorPanel>(form.get(), {10, 10, 210, 160});
    std::vector<std::wstring> log;
    auto target = New<TRecordingTarget>(&log, L"A");
    std::wstring dropped;
    POINT overAt{}, dropAt{};
    // Starts as daLink, which is never the expected value, so the test sees the drop overwrite it.
    TORBDropAction dropAction = TORBDropAction::daLink;
    std::vector<TORBDropAction> offered;
    target->OnOver = [&](TORBDropTarget *, TShiftState, POINT p, std::wstring &hint, bool &allow,
                         TORBDropAction &action) {
        overAt = p;
        offered.push_back(action);
        allow = true;
        // The handler turns the offered copy into a move. That is why DragOver and Drop answer
        // DROPEFFECT_MOVE below.
        action = TORBDropAction::daMove; // the target would rather move
        hint = L"Move here";
    };
    target->OnDrop = [&](TORBDropTarget *sender, TShiftState, POINT p, TORBDropAction action) {
        dropAt = p;
        dropAction = action;
        STGMEDIUM medium{};
        // Reads the data through the hook while the drop is still in progress, before the data
        // object is let go.
        if (sender->Hook()->GetData(obConfigClipboardFormat(), medium)) {
            dropped = ReadKey(medium.hGlobal);
            ReleaseStgMedium(&medium);
        }
    };
    // Creates the window first, so SetTarget can register it with OLE at once.
    panel->Handle();
    target->SetTarget(panel);
    EXPECT_TRUE(IsRegistered(panel->Handle()));
    TRef<IDropTarget> drop(DropTargetOf(panel));
    ASSERT_NE(nullptr, drop.Ptr);

    auto config = MakeConfig(L"dragged text");
    TRef<TORBDropSource> source(new TORBDropSource(nullptr));
    source->DataProviders().Add(new TORBDragDropDataProviderConfig(config.get()));
    // Taken before the drag so the end can prove the hook released every reference it took on the
    // source.
    const ULONG before = RefCountOf(static_cast<IDataObject *>(source.Ptr));

    // Copy, move and link together: 1 | 2 | 4 gives 7.
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    EXPECT_EQ(S_OK, drop->DragEnter(source.Ptr, MK_LBUTTON, ScreenPoint(panel, 50, 60), &effect));
    // No target is entered yet. The first DragOver picks one by position, so DragEnter neither
    // changes the effect nor logs anything.
    EXPECT_EQ(DWORD(7), effect) << "DragEnter leaves the effect alone";
    EXPECT_TRUE(log.empty()) << "the first DragOver finds the target";
    // HasData answers for the data object that entered: the config format is present and CF_BITMAP
    // is not.
    EXPECT_TRUE(TORBDropTargetHook::Find(panel)->HasData(obConfigClipboardFormat()));
    EXPECT_FALSE(TORBDropTargetHook::Find(panel)->HasData(CF_BITMAP));

    effect = 7;
    EXPECT_EQ(S_OK, drop->DragOver(MK_LBUTTON, ScreenPoint(panel, 50, 60), &effect));
    EXPECT_EQ(DWORD(DROPEFFECT_MOVE), effect);
    EXPECT_EQ(50, overAt.x);
    EXPECT_EQ(60, overAt.y);
    ASSERT_EQ(1u, offered.size());
    EXPECT_EQ(TORBDropAction::daCopy, offered[0]) << "a source offering everything enters as copy";
    ASSERT_NE(nullptr, TORBDropTargetHook::Find(panel)->HintWindow());
    TORBHintWindow *hintWindow = TORBDropTargetHook::Find(panel)->HintWindow();
    EXPECT_TRUE(IsWindowVisible(hintWindow->Handle()));
    // The hint is captured under the light and the dark default skin and saved as a PNG. The light
    // background is expected brighter, and the dark one darker, than the bounds here, with enough
    // contrasting pixels for the text.
    for (bool dark : {false, true}) {
        auto skin = test_skin::LoadDefaultSkin(dark);
        hintWindow->Style()->SetCollection(skin.get());
        const test_controls::TPicture picture = Capture(hintWindow);
        EXPECT_FALSE(SavePng(picture, dark ? L"dragdrop_hint_dark" : L"dragdrop_hint_light").empty());
        // The hint is drawn in the skin's colours, its text standing out of them.
        const test_controls::TInk ink = test_controls::InkOf(picture, RECT{0, 0, picture.Width, picture.Height});
        if (dark)
            EXPECT_LT(test_controls::Brightness(ink.Background), 3 * 96);
        else
            EXPECT_GT(test_controls::Brightness(ink.Background), 3 * 160);
        EXPECT_GT(ink.Contrasting, 20) << "the hint's text";
        // Detached from the collection before skin goes out of scope at the end of the iteration.
        hintWindow->Style()->SetCollection(nullptr);
    }

    // The drop offers the source's whole set again; the target gets, and the source is told,
    // only the move it chose.
    effect = 7;
    // Buttons up at a slightly different point. The handler must get exactly this point in client
    // coordinates.
    EXPECT_EQ(S_OK, drop->Drop(source.Ptr, 0, ScreenPoint(panel, 52, 61), &effect));
    EXPECT_EQ(DWORD(DROPEFFECT_MOVE), effect);
    EXPECT_EQ(TORBDropAction::daMove, dropAction);
    EXPECT_EQ(52, dropAt.x);
    EXPECT_EQ(61, dropAt.y);
    EXPECT_EQ(L"dragged text", dropped);
    // After the drop the hint window is gone. The target received Leave, so the log pairs its
    // enter with a leave.
    EXPECT_EQ(nullptr, TORBDropTargetHook::Find(panel)->HintWindow());
    EXPECT_EQ((std::vector<std::wstring>{L"A enter", L"A leave"}), log);
    EXPECT_EQ(before, RefCountOf(static_cast<IDataObject *>(source.Ptr))) << "the data object is let go";

    // Detaching the only target removes the window's hook and revokes its registration.
    target->SetTarget(nullptr);
    EXPECT_EQ(nullptr, TORBDropTargetHook::Find(panel));
    EXPECT_FALSE(IsRegistered(panel->Handle()));
}

TEST(DragDropTarget, ChoosesAmongTargetsOfOneWindow) {
    auto form = MakeForm();
    std::vector<std::wstring> log;
    form->Handle();
    auto a = New<TRecordingTarget>(&log, L"A");
    // B covers only the left half of the form, A all of it; B is attached last.
    struct THalf : TRecordingTarget {
        using TRecordingTarget::TRecordingTarget;
        // Narrows B's area to the left half of the base rectangle, so B and A overlap only there.
        void GetTargetClientRect(RECT &r) override {
            TORBDropTarget::GetTargetClientRect(r);
            r.right /= 2;
        }
    };
    auto half = New<THalf>(&log, L"B");
    a->SetTarget(form.get());
    half->SetTarget(form.get());
    // Both targets share the window's single hook, and with it one IDropTarget.
    EXPECT_EQ(a->Hook(), half->Hook()) << "one hook per window";
    TRef<IDropTarget> drop(DropTargetOf(form.get()));
    TRef<TORBDropSource> source(new TORBDropSource(nullptr));
    DWORD effect = DROPEFFECT_MOVE;
    drop->DragEnter(source.Ptr, MK_LBUTTON, ScreenPoint(form.get(), 50, 100), &effect);
    // Each step moves the pointer and lists the enter/leave events expected. At 50 both targets
    // cover the point and B, attached last, wins. At 300 only A does. At -20 neither does, so the
    // effect is DROPEFFECT_NONE.
    struct TStep {
        int X, Y;
        DWORD Effect;
        std::vector<std::wstring> Log;
    } steps[] = {
        {50, 100, DROPEFFECT_MOVE, {L"B enter"}},
        {300, 100, DROPEFFECT_MOVE, {L"B leave", L"A enter"}},
        {50, 100, DROPEFFECT_MOVE, {L"A leave", L"B enter"}},
        {-20, 100, DROPEFFECT_NONE, {L"B leave"}},
    };
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.X);
        log.clear();
        effect = DROPEFFECT_MOVE;
        drop->DragOver(MK_LBUTTON, ScreenPoint(form.get(), step.X, step.Y), &effect);
        EXPECT_EQ(step.Effect, effect);
        EXPECT_EQ(step.Log, log);
    }
    // Detaching the current target gives it Leave at once.
    effect = DROPEFFECT_MOVE;
    // Moves to 300 first so that A is the current target when it is detached.
    drop->DragOver(MK_LBUTTON, ScreenPoint(form.get(), 300, 100), &effect);
    log.clear();
    a->SetTarget(nullptr);
    EXPECT_EQ(std::vector<std::wstring>{L"A leave"}, log);
    // Detaching A sends its Leave at once and leaves the hook with no current target. DragLeave
    // then ends the drag for the remaining target, B.
    EXPECT_EQ(nullptr, TORBDropTargetHook::Find(form.get())->CurrentTarget());
    drop->DragLeave();
    half->SetTarget(nullptr);
}

TEST(DragDropTarget, AHandlerThatRaisesIsReportedAndRefusesTheDrag) {
    auto form = MakeForm();
    form->Handle();
    auto target = New<TORBDropTarget>(nullptr);
    bool raiseOnDrop = false;
    // Throws during the first DragOver only. After raiseOnDrop is set, OnOver returns normally
    // without touching allow or action.
    target->OnOver = [&](TORBDropTarget *, TShiftState, POINT, std::wstring &, bool &, TORBDropAction &) {
        if (!raiseOnDrop) throw Exception(L"over failed");
    };
    target->OnDrop = [&](TORBDropTarget *, TShiftState, POINT, TORBDropAction) { throw Exception(L"drop failed"); };
    target->SetTarget(form.get());
    TRef<IDropTarget> drop(DropTargetOf(form.get()));
    TRef<TORBDropSource> source(new TORBDropSource(nullptr));
    // Static so the captureless handler can reach it. It is cleared first in case the test runs
    // more than once.
    static std::vector<std::wstring> reported;
    reported.clear();
    obSetExceptionHandler([](std::exception_ptr error) { reported.push_back(obExceptionMessage(error)); });
    DWORD effect = DROPEFFECT_COPY;
    drop->DragEnter(source.Ptr, MK_LBUTTON, ScreenPoint(form.get(), 100, 100), &effect);
    // A handler that throws still gives S_OK to OLE, but the effect becomes DROPEFFECT_NONE,
    // refusing the drag.
    EXPECT_EQ(S_OK, drop->DragOver(MK_LBUTTON, ScreenPoint(form.get(), 100, 100), &effect));
    EXPECT_EQ(DWORD(DROPEFFECT_NONE), effect);
    raiseOnDrop = true;
    effect = DROPEFFECT_COPY;
    drop->DragOver(MK_LBUTTON, ScreenPoint(form.get(), 100, 100), &effect);
    // With a handler that returns normally, the source's copy stays allowed.
    EXPECT_EQ(DWORD(DROPEFFECT_COPY), effect);
    EXPECT_EQ(S_OK, drop->Drop(source.Ptr, 0, ScreenPoint(form.get(), 100, 100), &effect));
    EXPECT_EQ(DWORD(DROPEFFECT_NONE), effect) << "a failed drop is not reported as performed";
    // The handler is reset before the checks, so later tests do not report into this vector.
    // Exactly two messages are expected, one from each raising handler.
    obSetExceptionHandler(nullptr);
    EXPECT_EQ((std::vector<std::wstring>{L"over failed", L"drop failed"}), reported);
    target->SetTarget(nullptr);
}

TEST(DragDropTarget, ScrollsNearTheEdgesUnlessTheHandlerDid) {
    auto form = MakeForm();
    auto *panel = MakeChild<TColorPanel>(form.get(), {0, 0, 200, 100});
    panel->Handle();
    std::vector<WPARAM> scrolls;
    // Records the code of every WM_VSCROLL the panel receives, then lets the message through.
    const TWindowMethodHook watch(panel, [&](TMessage &message, const TWndMethod &next) {
        if (message.Msg == WM_VSCROLL) scrolls.push_back(message.WParam);
        next(message);
    });
    auto target = New<TORBDropTarget>(nullptr);
    bool handle = false;
    int handlerLines = 0;
    // Receives the number of lines the hook intends to scroll. Setting handled means the hook
    // sends no scroll messages of its own.
    target->OnScroll = [&](TObject *, POINT, int32_t lines, TORBMouseWheelDirection, bool &handled) {
        handlerLines = lines;
        handled = handle;
    };
    target->SetTarget(panel);
    TRef<IDropTarget> drop(DropTargetOf(panel));
    TRef<TORBDropSource> source(new TORBDropSource(nullptr));
    DWORD effect = DROPEFFECT_COPY;
    drop->DragEnter(source.Ptr, MK_LBUTTON, ScreenPoint(panel, 50, 50), &effect);
    // Pointer heights in the 100-high panel, with the number and code of scroll messages each
    // DragOver is expected to send. Nearer an edge scrolls more lines, and the middle scrolls
    // none.
    struct TCase {
        int Y;
        size_t Count;
        WPARAM Code;
    } cases[] = {{5, 4, SB_LINEUP}, {12, 1, SB_LINEUP},   {20, 0, 0},
                 {50, 0, 0},        {88, 1, SB_LINEDOWN}, {95, 4, SB_LINEDOWN}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Y);
        scrolls.clear();
        effect = DROPEFFECT_COPY;
        drop->DragOver(MK_LBUTTON, ScreenPoint(panel, 50, c.Y), &effect);
        ASSERT_EQ(c.Count, scrolls.size());
        for (WPARAM code : scrolls) EXPECT_EQ(c.Code, code);
    }
    handle = true;
    scrolls.clear();
    effect = DROPEFFECT_COPY;
    drop->DragOver(MK_LBUTTON, ScreenPoint(panel, 50, 5), &effect);
    // At y = 5 the handler is told 4 lines, the same count the hook sent as messages before.
    EXPECT_EQ(4, handlerLines);
    EXPECT_TRUE(scrolls.empty()) << "the handler scrolled itself";
    drop->DragLeave();
    target->SetTarget(nullptr);
}

TEST(DragDropTarget, FollowsTheWindowThroughRecreationAndItsOwnDestruction) {
    auto form = MakeForm();
    auto *panel = MakeChild<TColorPanel>(form.get(), {0, 0, 100, 100});
    auto target = New<TORBDropTarget>(nullptr);
    // Attached before the window exists: inactive until it is made.
    ASSERT_FALSE(panel->HandleAllocated());
    target->SetTarget(panel);
    EXPECT_FALSE(TORBDropTargetHook::Find(panel)->Active());
    const HWND first = panel->Handle();
    EXPECT_TRUE(TORBDropTargetHook::Find(panel)->Active());
    EXPECT_TRUE(IsRegistered(first));
    // Recreating the window gives it a new handle. The hook must register that handle too.
    panel->RecreateWnd();
    const HWND second = panel->Handle();
    EXPECT_TRUE(TORBDropTargetHook::Find(panel)->Active());
    EXPECT_TRUE(IsRegistered(second));
    // The control goes first: the target lets go of it.
    FreeObject(panel);
    EXPECT_EQ(nullptr, target->Target());
    EXPECT_EQ(nullptr, target->Hook());
}

// ---- A real drag -------------------------------------------------------------------------

namespace {

// Absolute input runs from 0 to 65535 across the primary screen, hence the scaling by screen size
// minus one. Every event also moves the pointer to the given point.
void SendMouse(DWORD flags, POINT at) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    SendInput(1, &input, sizeof input);
}

// A press and a release of Escape, in one SendInput call.
void SendEscape() {
    INPUT keys[2]{};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_ESCAPE;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof keys[0]);
}

} // namespace

TEST(DragDropEndToEnd, TheMouseDragsConfigurationFromOneWindowIntoAnother) {
    auto from = MakeForm(200, 200);
    auto to = MakeForm(300, 200);
    // Places the target window beside the source window on screen, so the pointer path from one to
    // the other is a straight line.
    to->SetBounds(320, 40, 300, 200);
    from->Show();
    to->Show();
    std::vector<std::wstring> log;
    auto target = New<TRecordingTarget>(&log, L"T");
    std::wstring dropped;
    TORBDropAction dropAction = TORBDropAction::daLink;
    target->OnOver = [](TORBDropTarget *, TShiftState, POINT, std::wstring &hint, bool &, TORBDropAction &) {
        hint = L"Copy the settings";
    };
    target->OnDrop = [&](TORBDropTarget *sender, TShiftState, POINT, TORBDropAction action) {
        dropAction = action;
        STGMEDIUM medium{};
        if (sender->Hook()->GetData(obConfigClipboardFormat(), medium)) {
            dropped = ReadKey(medium.hGlobal);
            ReleaseStgMedium(&medium);
        }
    };
    target->SetTarget(to.get());
    // The predicate is never true, so this simply pumps messages for the time given and lets both
    // windows and the registration settle.
    ProcessMessagesUntil([] { return false; }, 200);

    const POINT start = from->ClientToScreen(POINT{100, 100});
    const POINT end = to->ClientToScreen(POINT{150, 100});
    // The pointer is moved and the left button is pressed before Execute, so the drag begins with
    // the button already down.
    SendMouse(0, start);
    SendMouse(MOUSEEVENTF_LEFTDOWN, start);
    ProcessMessagesUntil([] { return false; }, 100);

    auto starter = New<TStarter>();
    auto *source = new TORBDropSource(New<TORBDropSourceOwnerProxy>(starter.get()).release());
    // Only copy is offered, so both the target and End must see copy.
    source->AllowedActions = {TORBDropSourceAction::dsaCopy};
    auto config = MakeConfig(L"across windows");
    source->DataProviders().Add(new TORBDragDropDataProviderConfig(config.get()));

    std::atomic<bool> finished{false};
    // Plays the user's hand on another thread while the main thread runs the drag. It moves to the
    // target in ten steps, then releases the button.
    std::thread hand([&] {
        Sleep(300);
        for (int i = 1; i <= 10; ++i) {
            SendMouse(0, POINT{start.x + (end.x - start.x) * i / 10, start.y + (end.y - start.y) * i / 10});
            Sleep(40);
        }
        Sleep(200);
        SendMouse(MOUSEEVENTF_LEFTUP, end);
        // A drag that missed the release must not hang the run.
        for (int i = 0; i < 60 && !finished; ++i) Sleep(50);
        if (!finished) SendEscape();
    });
    // Runs the drag the way the platform decides for this run, threaded or not. The wait below
    // pumps messages until the starter reports the end, for at most 5000 ms.
    source->Execute();
    const bool ended = ProcessMessagesUntil([&] { return starter->Ended; }, 5000);
    finished = true;
    hand.join();
    // Detached before the assertions, since a failing ASSERT returns early.
    target->SetTarget(nullptr);
    ASSERT_TRUE(ended);
    EXPECT_EQ(L"across windows", dropped);
    EXPECT_EQ(TORBDropAction::daCopy, dropAction);
    EXPECT_EQ(TORBDropSourceActions{TORBDropSourceAction::dsaCopy}, starter->EndActions);
    EXPECT_EQ((std::vector<std::wstring>{L"T enter", L"T leave"}), log);
}

TEST(DragDropTarget, OptionsCopyOnlyFromOptions) {
    // Both options are on by default.
    auto options = New<TORBDropTargetOptions>();
    EXPECT_TRUE(options->AllowURLsInFiles);
    EXPECT_TRUE(options->ExpandShortcuts);
    auto other = New<TORBDropTargetOptions>();
    other->AllowURLsInFiles = false;
    other->ExpandShortcuts = false;
    other->MimeTypes()->Add(L"text/qiro-config");
    auto target = New<TORBDropTarget>(nullptr);
    // SetOptions copies the values and the MIME types. Adding to other afterwards must not reach
    // the target.
    target->SetOptions(other.get());
    other->MimeTypes()->Add(L"later");
    EXPECT_FALSE(target->Options()->AllowURLsInFiles);
    EXPECT_FALSE(target->Options()->ExpandShortcuts);
    ASSERT_EQ(1, target->GetMimeTypes()->Count());
    EXPECT_EQ(L"text/qiro-config", target->GetMimeTypes()->Strings(0));
    // Anything else is ignored, not refused.
    auto list = New<TStringList>();
    list->Add(L"x");
    // Assign from an object that is not TORBDropTargetOptions neither throws nor changes the
    // options.
    EXPECT_NO_THROW(target->Options()->Assign(list.get()));
    EXPECT_EQ(1, target->GetMimeTypes()->Count());
}
