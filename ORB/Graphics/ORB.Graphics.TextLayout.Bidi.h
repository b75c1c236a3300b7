// ORB.Graphics.TextLayout.Bidi.h — the Unicode bidirectional class of UTF-16 code units and
// the writing direction the text layout derives from it to mirror right-to-left runs.
// The class table is generated at build time from the Unicode data files.
#pragma once

#include <cstdint>

// Bidi_Class values, in the order the generated table stores them.
// clang-format off
enum class TORBBidiClass : uint8_t {
    L, R, AL, EN, ES, ET, AN, CS, NSM, BN, B, S, WS, ON, LRE, LRO, RLE, RLO, PDF, LRI, RLI, FSI, PDI
};
// clang-format on

enum class TORBTextDirection : uint8_t { tdNeutral, tdLeftToRight, tdRightToLeft };

// The class of one code unit of the Basic Multilingual Plane; surrogates are looked up as they stand.
TORBBidiClass obBidiClass(wchar_t c);

// L, LRE and LRO are left-to-right; R, AL, RLE and RLO right-to-left; every other class neutral.
TORBTextDirection obTextDirection(wchar_t c);
