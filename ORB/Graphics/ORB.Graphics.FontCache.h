// ORB.Graphics.FontCache.h — fonts by description: one platform font object per distinct
// description for the whole run, shared by every caller that asks for it; the description
// record (also the key of the GDI+ font cache) with its equality and hash; two helpers for
// DPI scaling of fonts; and the background list of the installed font families.
#pragma once

#include "ORB.Classes.Collections.Hashed.h"
#include "ORB.Graphics.h"
#include "ORB.Utils.Common.h"

#include <cstdint>
#include <memory>
#include <string>

// The description of a font, and the key of the font caches.
struct TORBFontData {
    uint8_t Charset = DEFAULT_CHARSET; // DEFAULT_CHARSET (1) stands for the default font's
    int32_t Height = 0;                // negative: character height in pixels; positive: cell height
    std::wstring Name;
    int32_t Orientation = 0; // tenths of a degree
    uint8_t Pitch = 0;       // TFontPitch
    uint8_t Quality = 0;     // TFontQuality (the LOGFONT quality values)
    uint8_t Style = 0;       // TFontStyles as bits: bold 1, italic 2, underline 4, strike-out 8
    int32_t TargetDpi = 0;   // the DPI Height is meant for

    // The key of an existing font, meant for 96 DPI.
    static TORBFontData Create(const TFont &font);
};

// Equal keys: every number equal and the names equal ignoring case under the user's locale.
// The hash is Bob Jenkins' lookup3, seed 0, over Charset, Height, Orientation, Pitch,
// Quality, Style, TargetDpi (in that order, at their own widths) and then the UTF-8 bytes of
// the upper-cased name, so that keys that compare equal also hash equal.
class TORBFontDataComparer : public IEqualityComparer<TORBFontData> {
public:
    bool Equals(const TORBFontData &left, const TORBFontData &right) const override;
    int32_t GetHashCode(const TORBFontData &value) const override;
};

// The containers' default equality of a key is the comparer's: a key holds a string, so it
// can never be compared by its bytes.
template <> inline bool DefaultEquals<TORBFontData>(const TORBFontData &left, const TORBFontData &right) {
    return TORBFontDataComparer().Equals(left, right);
}
template <> inline int32_t DefaultHashCode<TORBFontData>(const TORBFontData &value) {
    return TORBFontDataComparer().GetHashCode(value);
}

// The cached font: a platform font with nothing added.
class TORBFontInfo : public TFont {
public:
    TOwned<TFont> NewInstance() const override { return New<TORBFontInfo>(); }
};

// Process-wide; GetInfo may be called from any thread.
class TORBFontCache {
public:
    TORBFontCache() = delete;

    // The cached font for key, made on first request. It belongs to the cache (valid until
    // the unit shuts down): keep the reference, never free or change the font.
    static TORBFontInfo *GetInfo(const TORBFontData &key);
    // The same for a key of the default font's character set, orientation 0, default pitch.
    static TORBFontInfo *GetInfo(const std::wstring &name, TFontStyles style, int32_t height, int32_t targetDpi,
                                 TFontQuality quality);

    // Starts the enumeration of the installed font families on the task pool, once.
    static void StartLoader();
    // Without cancel, starts the loader if it never ran and waits for it; with cancel,
    // cancels a running loader and waits for it to end.
    static void WaitForLoader(bool cancel);
    // The installed families' face names (no raster fonts, no "@" vertical variants), as far
    // as the loader has come: read them after WaitForLoader.
    static const TORBStringSet &FamilyNames();
    // How many fonts the cache holds.
    static int32_t Count();
};

// font takes every property of source, with source's height moved from sourceDpi to
// targetDpi (through 96, with the rounding of MulDiv).
void obAssignFontForDpi(TFont *font, const TFont *source, int32_t targetDpi, int32_t sourceDpi);
// target takes source's properties only when the two fonts' handles differ, so that an equal
// font raises no change notification on target.
void obAssignFontIfChanged(const TFont *source, TFont *target);

// ---- Small font helpers shared with the GDI+ font cache -------------------------------

// The pitch values of a key: default, variable, fixed.
enum TORBFontPitch : uint8_t { fpDefault = 0, fpVariable = 1, fpFixed = 2 };
// A key's pitch as the LOGFONT pitch bits (VARIABLE_PITCH, FIXED_PITCH or DEFAULT_PITCH).
uint8_t obFontPitchToLogFont(uint8_t pitch);
// The character set of the platform's default font (what DEFAULT_CHARSET stands for in a key).
uint8_t obDefaultFontCharset();

// The shared measuring canvas, locked for one scope.
class TORBMeasureCanvasLock {
public:
    TORBMeasureCanvasLock();
    ~TORBMeasureCanvasLock();
    TORBMeasureCanvasLock(const TORBMeasureCanvasLock &) = delete;
    TORBMeasureCanvasLock &operator=(const TORBMeasureCanvasLock &) = delete;
    TCanvas *Canvas() const { return FCanvas; }
    HDC DC() const;

private:
    TCanvas *FCanvas;
};

void InitializeORBGraphicsFontCache();
void FinalizeORBGraphicsFontCache();
