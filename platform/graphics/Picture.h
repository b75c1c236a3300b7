// Picture.h — a holder of one graphic of any registered kind, and the registry of graphic
// kinds that a picture can read from a stream (each recognised by its first bytes).
#pragma once

#include "Bitmap.h"

#include <cstdint>
#include <functional>
#include <string>
#include <typeindex>

// The graphic kinds a picture can make: a factory, the test of a stream's first bytes, and
// the class it makes (to copy a graphic into a new one of its own kind). TBitmap ("BM") is
// registered from the start.
struct TGraphicClassInfo {
    std::type_index Type;
    std::function<TOwned<TGraphic>()> Create;
    // True when the header bytes (as many as were available, at most 16) begin this kind's data.
    std::function<bool(const uint8_t *header, int32_t size)> CanLoad;
};

class TGraphicClasses {
public:
    TGraphicClasses() = delete;
    // Adds a kind; a kind registered again replaces the earlier entry.
    static void Register(const TGraphicClassInfo &info);
    static void Unregister(std::type_index type);
    static const TGraphicClassInfo *FindByType(std::type_index type);
    static const TGraphicClassInfo *FindByHeader(const uint8_t *header, int32_t size);
};

class TPicture : public TPersistent {
public:
    TPicture() = default;
    ~TPicture() override;

    // The graphic held; nullptr when the picture is empty.
    TGraphic *Graphic() const { return FGraphic.get(); }
    // Holds a copy of graphic (a new graphic of the same registered kind, assigned from it);
    // nullptr empties the picture. Raises EInvalidGraphic "Unsupported graphic kind" for a
    // kind that is not registered.
    void SetGraphic(const TGraphic *graphic);
    int32_t Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int32_t Height() const { return FGraphic ? FGraphic->Height() : 0; }

    // Reads a graphic of the kind its first bytes name, from the stream's position. Raises
    // EInvalidGraphic "Unsupported stream format" when no registered kind recognises them.
    void LoadFromStream(TStream *stream);
    // Writes the graphic; nothing for an empty picture.
    void SaveToStream(TStream *stream);

    // From a picture (its graphic), a graphic, or nullptr (empties); others as TPersistent.
    void Assign(const TPersistent *source) override;

    std::function<void(TObject *)> OnChange;

private:
    void Changed();
    TOwned<TGraphic> FGraphic;
};
