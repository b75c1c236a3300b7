// HintWindowClass.h — which window class shows the hints of the skinned controls.
//
// The hint machinery names a window class in THintInfo::HintWindowClass (nil: its default
// one). The skinned controls hand it their own hint window instead; that class lives in a
// unit above the controls, so it registers itself here at its start-up and withdraws at its
// shut-down, and the controls only ask. Main thread only.
#pragma once

#include "ClassInfo.h"

// Registers replacement as the class that shows the skinned controls' hints in place of
// original (nil: the machinery's default class). A nil replacement withdraws the registration.
void obSetSkinnedHintWindowClass(TClass original, TClass replacement);
// The class that shows a hint the machinery would show with current: the replacement when
// current is the registered original, else current.
TClass obSkinnedHintWindowClass(TClass current);
