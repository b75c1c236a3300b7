/*
 * Registers graphic kinds, each with a factory and a test on a stream's leading bytes, in a
 * lock-guarded list that is seeded with the bitmap kind. A picture holds at most one graphic. It
 * gets a graphic either by copying one through the factory registered for that graphic's dynamic
 * type, or by reading the first bytes of a stream, picking the first kind whose test accepts them
 * and letting a fresh instance load the stream. Each successful change fires the picture's
 * OnChange.
 */
#include "Picture.h"

#include "Lock.h"
#include "Streams.h"

#include <algorithm>
#include <cstring>
#include <list>

namespace {
const wchar_t kUnsupportedFormat[] = L"Unsupported stream format";
const wchar_t kUnsupportedKind[] = L"Unsupported graphic kind";
constexpr int32_t kHeaderBytes = 16;

struct TRegistry {
    TLock Lock;
    std::list<TGraphicClassInfo> Classes{
        {std::type_index(typeid(TBitmap)), [] { return TOwned<TGraphic>(New<TBitmap>().release()); },
         [](const uint8_t *header, int32_t size) { return size >= 2 && header[0] == 'B' && header[1] == 'M'; }}};
};

TRegistry &Registry() {
    static TRegistry registry;
    return registry;
}
} // namespace

// ---- TGraphicClasses -------------------------------------------------------------------

void TGraphicClasses::Register(const TGraphicClassInfo &info) {
    TRegistry &registry = Registry();
    auto locked = registry.Lock.Lock();
    auto &classes = registry.Classes;
    // Any earlier entry for the same type is removed first, so each type appears at most once. The
    // new entry goes to the end, so a re-registered kind is tried last by FindByHeader.
    classes.erase(std::remove_if(classes.begin(), classes.end(), [&](const auto &c) { return c.Type == info.Type; }),
                  classes.end());
    classes.push_back(info);
}

void TGraphicClasses::Unregister(std::type_index type) {
    TRegistry &registry = Registry();
    auto locked = registry.Lock.Lock();
    auto &classes = registry.Classes;
    classes.erase(std::remove_if(classes.begin(), classes.end(), [&](const auto &c) { return c.Type == type; }),
                  classes.end());
}

// The entries live in a list, so a pointer handed out here stays valid until that very
// kind is unregistered (at shut-down).
const TGraphicClassInfo *TGraphicClasses::FindByType(std::type_index type) {
    TRegistry &registry = Registry();
    auto locked = registry.Lock.Lock();
    for (const auto &c : registry.Classes)
        if (c.Type == type) return &c;
    return nullptr;
}

// Entries are tried in list order and the first one that accepts the header wins.
const TGraphicClassInfo *TGraphicClasses::FindByHeader(const uint8_t *header, int32_t size) {
    TRegistry &registry = Registry();
    auto locked = registry.Lock.Lock();
    for (const auto &c : registry.Classes)
        if (c.CanLoad(header, size)) return &c;
    return nullptr;
}

// ---- TPicture --------------------------------------------------------------------------

TPicture::~TPicture() = default;

void TPicture::SetGraphic(const TGraphic *graphic) {
    if (!graphic) {
        // Clearing a picture that is already empty signals nothing.
        if (!FGraphic) return;
        FGraphic.reset();
        Changed();
        return;
    }
    // The lookup uses the graphic's dynamic type, so a subclass that is not registered is rejected
    // even if its base class is registered.
    const TGraphicClassInfo *info = TGraphicClasses::FindByType(std::type_index(typeid(*graphic)));
    if (!info) throw EInvalidGraphic(kUnsupportedKind);
    TOwned<TGraphic> copy = info->Create();
    copy->Assign(graphic);
    // FGraphic is replaced only after the copy has succeeded, so an exception from Create or
    // Assign leaves the old graphic in place.
    FGraphic = std::move(copy);
    Changed();
}

void TPicture::LoadFromStream(TStream *stream) {
    uint8_t header[kHeaderBytes];
    const int64_t position = stream->Position();
    const int32_t size = stream->Read(header, kHeaderBytes);
    // The position is restored after peeking, so the chosen graphic reads the stream from the very
    // start of its data, header included.
    stream->SetPosition(position);
    // A short read passes only the bytes actually read, and a negative result is treated as zero
    // bytes.
    const TGraphicClassInfo *info = TGraphicClasses::FindByHeader(header, std::max(size, 0));
    if (!info) throw EInvalidGraphic(kUnsupportedFormat);
    TOwned<TGraphic> graphic = info->Create();
    graphic->LoadFromStream(stream);
    FGraphic = std::move(graphic);
    Changed();
}

void TPicture::SaveToStream(TStream *stream) {
    // An empty picture writes nothing to the stream.
    if (FGraphic) FGraphic->SaveToStream(stream);
}

void TPicture::Assign(const TPersistent *source) {
    if (!source) return SetGraphic(nullptr);
    // A picture with no graphic passes nullptr, which clears this picture.
    if (auto *picture = dynamic_cast<const TPicture *>(source)) return SetGraphic(picture->Graphic());
    if (auto *graphic = dynamic_cast<const TGraphic *>(source)) return SetGraphic(graphic);
    TPersistent::Assign(source);
}

void TPicture::Changed() {
    if (OnChange) OnChange(this);
}
