// ORB.UI.Controls.Base.Internal.h — what the two roots share inside the unit.
#pragma once

#include "ORB.UI.Controls.Base.h"

namespace ControlsBaseDetail {
// The hint information of CM_HINTSHOW.
THintInfo *HintInfo(const TMessage &message);
// Every published style of the control refreshes its resources.
void RefreshStyles(TObject *control);
// The schema reaches every published object that takes one, and the published objects of
// those that do not.
void ApplyColorSchema(TObject *control, const TORBColorSchema &schema);
// The control's default size at its DPI, for a control still without a size.
void ApplyDefaultSize(TControl *control, SIZE size);
// The links every skinned control lets go of before it is destroyed, while it is whole.
void ReleaseLinks(TControl *control, IORBMouseTracking *tracking);
// Moves a control's resource collection, with its free notification and change listening.
void SetCollection(TComponent *control, IInterface *listener, TORBCustomResourceCollection *&field,
                   TORBCustomResourceCollection *value);
// A control placed on a parent of another DPI takes the parent's DPI.
void AdoptParentDpi(TControl *control);
} // namespace ControlsBaseDetail
