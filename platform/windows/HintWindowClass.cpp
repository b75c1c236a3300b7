/*
 * Keeps one process-wide pair of original and replacement hint window classes, and hands out the
 * replacement only when asked about the registered original.
 */
#include "HintWindowClass.h"

namespace {
TClass gOriginal = nullptr;
TClass gReplacement = nullptr;
} // namespace

void obSetSkinnedHintWindowClass(TClass original, TClass replacement) {
    gOriginal = replacement ? original : nullptr;
    gReplacement = replacement;
}

TClass obSkinnedHintWindowClass(TClass current) {
    if (!gReplacement) return current;
    // A nil current stands for the machinery's default class, so it matches only when the
    // registered original is nil too; otherwise SameClass compares current with it.
    const bool isOriginal = current == nullptr ? gOriginal == nullptr : gOriginal && SameClass(current, gOriginal);
    return isOriginal ? gReplacement : current;
}
