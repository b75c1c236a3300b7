// ORB.UI.Resources.Streams.h — how resource values are kept in a skin stream: three-state
// booleans as the identifiers Default, False, True; alpha colours as "x" and eight hex
// digits AARRGGBB (a colour name or a plain integer is read too).
#pragma once

#include "ORB.Graphics.Colors.h"
#include "ORB.Utils.Common.h"

#include "ComponentStream.h"

// EReadError "Invalid property value" for a value that is none of these.
TORBBoolean obResourceBooleanFromStream(const TStreamValue &value);
TStreamValue obResourceBooleanToStream(TORBBoolean value);
TAlphaColor obResourceColorFromStream(const TStreamValue &value);
TStreamValue obResourceColorToStream(TAlphaColor value);
