/*
 * Keeps a process-wide cache of font infos keyed by TORBFontData, and a background loader that
 * lists the installed font family names. A font is made on its first request, with its height
 * scaled to the key's target DPI, and it stays in the dictionary. Initialize creates the shared
 * state and posts StartLoader to the main thread. Finalize withdraws that post, cancels the
 * loader, deletes the state and clears the pointer. Every cache method reaches the state through
 * State(), which raises when no state exists. LoaderHandle moves from not started, to the task's
 * handle, to finished. The file also has small TFont helpers for pitch, charset and DPI.
 */
#include "ORB.Graphics.FontCache.h"

#include "Boundary.h"
#include "ORB.Hashes.h"
#include "ORB.Threading.Pool.h"
#include "ORB.Threading.h"
#include "ORB.Utils.DPIAware.h"
#include "ORB.Utils.Strings.h"
#include "Finally.h"

#include <atomic>
#include <variant>

namespace {
constexpr int32_t kFontsCapacity = 64;
constexpr int32_t kFamilyNamesCapacity = 512;
// The loader's handle before it was started and after it has finished.
constexpr intptr_t kLoaderNotStarted = 0;
// This value is distinct from kLoaderNotStarted so the two states can be told apart. WaitForLoader
// still treats both as nothing to wait on.
constexpr intptr_t kLoaderFinished = -1;

struct TFontCacheState {
    // The lock guards Fonts and the start of the loader. EnumFamily fills FamilyNames on the pool
    // thread without taking it.
    TOwned<TORBCriticalSection> Lock = New<TORBCriticalSection>();
    TOwned<TORBDictionary<TORBFontData, TORBFontInfo *>> Fonts = New<TORBDictionary<TORBFontData, TORBFontInfo *>>(
        TORBDictionaryOwnerships{TORBDictionaryOwnership::doOwnsValues}, kFontsCapacity,
        std::make_shared<TORBFontDataComparer>());
    TOwned<TORBStringSet> FamilyNames = New<TORBStringSet>(false, kFamilyNamesCapacity);
    // It is atomic because LoaderCompleted stores to it from the pool thread while other code
    // reads it.
    std::atomic<intptr_t> LoaderHandle = kLoaderNotStarted;
};

TFontCacheState *gState = nullptr;
// Tags the posted start of the loader, so that shut-down can take it back.
const int gLoaderPostTag = 0;

TFontCacheState &State() {
    // This raises before Initialize and after Finalize.
    if (!gState) throw EInvalidOperation(L"TORBFontCache");
    return *gState;
}

// The platform font may not carry a pitch; then every font has the default pitch.
template <typename F> uint8_t PitchOf(const F &font) {
    // The check is made at compile time; when TFont has no Pitch, every key carries fpDefault.
    if constexpr (requires { font.Pitch(); })
        return static_cast<uint8_t>(font.Pitch());
    else
        return fpDefault;
}

template <typename F> void SetPitchOf(F &font, uint8_t pitch) {
    // Without SetPitch, the key's Pitch is dropped when the font is made.
    if constexpr (requires { font.SetPitch(static_cast<decltype(font.Pitch())>(pitch)); })
        font.SetPitch(static_cast<decltype(font.Pitch())>(pitch));
}

// Fonts that would make the same GDI font and draw in the same colour.
bool DescribeSame(const TFont &left, const TFont &right) {
    // Unlike TORBFontDataComparer, this also compares colour and pixels per inch, and compares
    // names with ==.
    return left.Name() == right.Name() && left.Height() == right.Height() && left.Style() == right.Style() &&
           left.Charset() == right.Charset() && left.Quality() == right.Quality() &&
           left.Orientation() == right.Orientation() && PitchOf(left) == PitchOf(right) &&
           left.Color() == right.Color() && left.PixelsPerInch() == right.PixelsPerInch();
}

// Feeds one field at its own width.
template <typename T> void HashField(TORBHashState &state, const T &value) {
    TORBHashBobJenkins::Class.Update(state, &value, sizeof(T));
}

// ---- Family enumeration ------------------------------------------------------------------

struct TEnumContext {
    TORBStringSet *Names;
    const TORBTaskCanceledFunc *IsCanceled;
};

int CALLBACK EnumFamily(const LOGFONTW *logFont, const TEXTMETRICW *, DWORD fontType, LPARAM param) noexcept {
    auto &context = *reinterpret_cast<TEnumContext *>(param);
    // Returning 0 stops EnumFontFamiliesExW, so cancelling ends the loader early.
    if ((*context.IsCanceled)()) return 0;
    const wchar_t *name = logFont->lfFaceName;
    // Raster faces, vertical variants (names starting with '@') and nameless entries are skipped,
    // but enumeration continues.
    if ((fontType & RASTER_FONTTYPE) != 0 || name[0] == L'@' || name[0] == L'\0') return 1;
    // A failure to add one name (memory) ends the enumeration; it is never worth the process.
    return obDropExceptions([&] { context.Names->Include(name); }) ? 1 : 0;
}

void LoadFamilies(const TORBTaskCanceledFunc &isCanceled) {
    TWindowDC screen(nullptr);
    // If no memory DC can be made, the loader returns with no names and still counts as finished.
    TMemoryDC dc(CreateCompatibleDC(screen.Get()));
    if (!dc) return;
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET; // every character set, every face
    TEnumContext context{State().FamilyNames.get(), &isCanceled};
    EnumFontFamiliesExW(dc.Get(), &query, reinterpret_cast<FONTENUMPROCW>(&EnumFamily),
                        reinterpret_cast<LPARAM>(&context), 0);
}

// Runs on the pool thread, before the waiters wake.
void LoaderCompleted(void *) {
    // The null check allows for the state already being gone.
    if (gState) gState->LoaderHandle.store(kLoaderFinished);
}

// The negative character height, at 96 DPI, of a font whose cell height is height.
int32_t CharacterHeightAt96(TFont *font, int32_t height) {
    TORBMeasureCanvasLock measure;
    TFont *canvasFont = measure.Canvas()->Font();
    const int32_t oldPixelsPerInch = canvasFont->PixelsPerInch();
    // The measure font is set to 96 DPI so that tmHeight and tmInternalLeading are design-size
    // values.
    canvasFont->SetPixelsPerInch(kDesignDpi);
    canvasFont->Assign(font);
    canvasFont->SetHeight(height);
    TEXTMETRICW metrics{};
    measure.Canvas()->RequireFont();
    const bool measured = GetTextMetricsW(measure.Canvas()->Handle(), &metrics) != FALSE;
    canvasFont->SetPixelsPerInch(oldPixelsPerInch);
    // For example, tmHeight 16 with leading 4 gives -12. If the metrics call fails, -height is
    // returned, treating the whole cell as character height.
    return measured ? metrics.tmInternalLeading - metrics.tmHeight : -height;
}

TORBFontInfo *MakeCachedFont(const TORBFontData &key) {
    TOwned<TORBFontInfo> font = New<TORBFontInfo>();
    font->SetName(key.Name);
    font->SetOrientation(key.Orientation);
    SetPitchOf(*font, key.Pitch);
    font->SetQuality(static_cast<TFontQuality>(key.Quality));
    font->SetStyle(TFontStyles::FromBits(key.Style));
    // DEFAULT_CHARSET in a key is replaced by the charset a new TFont gets.
    font->SetCharset(key.Charset == DEFAULT_CHARSET ? obDefaultFontCharset() : key.Charset);
    int32_t height = key.Height;
    // A TargetDpi of 0 or 96 leaves the height alone. Otherwise, a positive cell height 16 becomes
    // -12 at 96 DPI, and MulDiv(-12, 144, 96) gives -18 at 144 DPI. Negative heights are scaled
    // directly.
    if (key.TargetDpi >= 1 && key.TargetDpi != kDesignDpi) {
        if (height > 0) height = CharacterHeightAt96(font.get(), height);
        height = MulDiv(height, key.TargetDpi, kDesignDpi);
    }
    font->SetHeight(height);
    return font.release();
}
} // namespace

// ---------------------------------------------------------------------------------------
// TORBFontData

TORBFontData TORBFontData::Create(const TFont &font) {
    TORBFontData data;
    data.Charset = font.Charset();
    data.Height = font.Height();
    data.Name = font.Name();
    data.Orientation = font.Orientation();
    data.Pitch = PitchOf(font);
    data.Quality = static_cast<uint8_t>(font.Quality());
    data.Style = static_cast<uint8_t>(font.Style().Bits());
    // Keys from a TFont are at design DPI, so MakeCachedFont does no scaling for them.
    data.TargetDpi = kDesignDpi;
    return data;
}

bool TORBFontDataComparer::Equals(const TORBFontData &left, const TORBFontData &right) const {
    // Only the name is compared ignoring case, and GetHashCode matches this.
    return left.Charset == right.Charset && left.Height == right.Height && left.Orientation == right.Orientation &&
           left.Pitch == right.Pitch && left.Quality == right.Quality && left.Style == right.Style &&
           left.TargetDpi == right.TargetDpi && obCompareStrings(left.Name, right.Name, true) == 0;
}

int32_t TORBFontDataComparer::GetHashCode(const TORBFontData &value) const {
    TORBHashState state = 0;
    const TORBHash &hash = TORBHashBobJenkins::Class;
    hash.Initialize(state);
    HashField(state, value.Charset);
    HashField(state, value.Height);
    HashField(state, value.Orientation);
    HashField(state, value.Pitch);
    HashField(state, value.Quality);
    HashField(state, value.Style);
    HashField(state, value.TargetDpi);
    // Upper-cased, so that names equal but for case (equal keys) hash alike.
    hash.UpdateString(state, obUpperCase(value.Name));
    return std::get<int32_t>(hash.Finalize(state));
}

// ---------------------------------------------------------------------------------------
// TORBFontCache

TORBFontInfo *TORBFontCache::GetInfo(const TORBFontData &key) {
    TFontCacheState &state = State();
    // Lookup, creation and insertion happen under one lock, so a key gets a single entry even with
    // concurrent callers.
    auto locked = state.Lock->Lock();
    TORBFontInfo *font = nullptr;
    if (state.Fonts->TryGetValue(key, font)) return font;
    font = MakeCachedFont(key);
    // The new font is freed with FreeObject as the rollback of Add, so a failed insert does not
    // leave it unowned.
    obWithRollback([&] { state.Fonts->Add(key, font); }, [&] { FreeObject(font); });
    return font;
}

TORBFontInfo *TORBFontCache::GetInfo(const std::wstring &name, TFontStyles style, int32_t height, int32_t targetDpi,
                                     TFontQuality quality) {
    TORBFontData key;
    // Orientation and pitch keep TORBFontData's defaults.
    key.Charset = obDefaultFontCharset();
    key.Height = height;
    key.Name = name;
    key.Quality = static_cast<uint8_t>(quality);
    key.Style = static_cast<uint8_t>(style.Bits());
    key.TargetDpi = targetDpi;
    return GetInfo(key);
}

void TORBFontCache::StartLoader() {
    TFontCacheState &state = State();
    // Under the lock, so that a loader that ends at once cannot mark itself finished before
    // its handle is stored.
    auto locked = state.Lock->Lock();
    if (state.LoaderHandle.load() != kLoaderNotStarted) return;
    const TObjHandle handle =
        obTaskDispatcher()->RunProc(&LoadFamilies, TORBRunMode::rmCallingThread, TORBMethod{&LoaderCompleted, nullptr});
    intptr_t expected = kLoaderNotStarted;
    // The handle is stored only if the state is still not started. If LoaderCompleted has already
    // written kLoaderFinished, that mark stays, so waiters never wait on a spent handle.
    state.LoaderHandle.compare_exchange_strong(expected, static_cast<intptr_t>(handle));
}

void TORBFontCache::WaitForLoader(bool cancel) {
    TFontCacheState &state = State();
    // Waiting starts a loader if none has been started; cancelling never starts one.
    if (!cancel) StartLoader();
    const intptr_t handle = state.LoaderHandle.load();
    if (handle == kLoaderNotStarted || handle == kLoaderFinished) return;
    if (cancel)
        obTaskDispatcher()->Cancel(static_cast<TObjHandle>(handle), true);
    else
        obTaskDispatcher()->WaitFor(static_cast<TObjHandle>(handle));
}

// This is read without the lock, so the set may still grow until WaitForLoader has returned.
const TORBStringSet &TORBFontCache::FamilyNames() { return *State().FamilyNames; }

int32_t TORBFontCache::Count() {
    TFontCacheState &state = State();
    auto locked = state.Lock->Lock();
    return state.Fonts->Count();
}

// ---------------------------------------------------------------------------------------
// Free functions

uint8_t obFontPitchToLogFont(uint8_t pitch) {
    // Any other value, fpDefault included, maps to DEFAULT_PITCH.
    switch (pitch) {
    case fpVariable:
        return VARIABLE_PITCH;
    case fpFixed:
        return FIXED_PITCH;
    default:
        return DEFAULT_PITCH;
    }
}

TORBMeasureCanvasLock::TORBMeasureCanvasLock() : FCanvas(obMeasureCanvas()) { FCanvas->Lock(); }
TORBMeasureCanvasLock::~TORBMeasureCanvasLock() { FCanvas->Unlock(); }
HDC TORBMeasureCanvasLock::DC() const { return FCanvas->Handle(); }

uint8_t obDefaultFontCharset() {
    // This is computed once, on the first call, from a freshly made TFont. C++ makes that static
    // initialization thread-safe.
    static const uint8_t charset = New<TFont>()->Charset();
    return charset;
}

void obAssignFontForDpi(TFont *font, const TFont *source, int32_t targetDpi, int32_t sourceDpi) {
    font->Assign(source);
    // The height is converted from sourceDpi back to design size, then on to targetDpi.
    font->SetHeight(obDpiApply(obDpiRevert(source->Height(), sourceDpi), targetDpi));
}

void obAssignFontIfChanged(const TFont *source, TFont *target) {
    // Assign runs only when some compared field differs.
    if (DescribeSame(*source, *target)) return;
    target->Assign(source);
}

// ---------------------------------------------------------------------------------------
// Start-up and shut-down

void InitializeORBGraphicsFontCache() {
    gState = new TFontCacheState;
    TORBMainThread::RunAsyncProc([] { TORBFontCache::StartLoader(); }, &gLoaderPostTag);
}

void FinalizeORBGraphicsFontCache() {
    if (!gState) return;
    // Withdraws a StartLoader still pending under gLoaderPostTag, so it cannot run once the state
    // is gone.
    TORBMainThread::RemoveCallbacks(&gLoaderPostTag);
    TORBFontCache::WaitForLoader(true);
    delete gState;
    // Once this is null, later calls raise through State(), and LoaderCompleted skips its store.
    gState = nullptr;
}
