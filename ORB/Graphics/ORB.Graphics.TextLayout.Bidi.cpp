/*
 * Maps a code unit's bidi class to a direction: strong letters and their embeddings and overrides
 * pick a side, and all other classes are neutral.
 */
#include "ORB.Graphics.TextLayout.Bidi.h"

TORBTextDirection obTextDirection(wchar_t c) {
    switch (obBidiClass(c)) {
    case TORBBidiClass::L:
    case TORBBidiClass::LRE:
    case TORBBidiClass::LRO:
        return TORBTextDirection::tdLeftToRight;
    case TORBBidiClass::R:
    case TORBBidiClass::AL:
    case TORBBidiClass::RLE:
    case TORBBidiClass::RLO:
        return TORBTextDirection::tdRightToLeft;
    default:
        return TORBTextDirection::tdNeutral;
    }
}
