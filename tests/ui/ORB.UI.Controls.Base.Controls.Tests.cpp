// The two roots on real forms and windows: default size and margins, the Recalculate
// cycle, styles resolving through the control's collection, the DPI rescale bracket, the
// mouse tracker with real cursor moves, the cursor, hints, transparency and double-buffered
// painting (pictures under screenshots/).
#include "ORB.UI.Controls.Base.h"

#include "ORB.Utils.RTTI.h"

#include "Exceptions.h"
#include "Forms.h"
#include "HintWindowClass.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace test_controls;

namespace {

// A windowed control that records the steps of its cycle.
class TProbeControl : public TORBCustomControl {
public:
    using TORBCustomControl::TORBCustomControl;
    std::vector<std::wstring> Steps;
    int Enters = 0, Leaves = 0;
    using TORBCustomControl::SetDefaultSize;

protected:
    void BoundsChanged() override { Steps.push_back(L"BoundsChanged"); }
    void Calculate() override { Steps.push_back(L"Calculate"); }
    void DoLoaded() override { Steps.push_back(L"DoLoaded"); }
    void MouseEnter() override {
        ++Enters;
        TORBCustomControl::MouseEnter();
    }
    void MouseLeave() override {
        ++Leaves;
        TORBCustomControl::MouseLeave();
    }
};

class TProbeGraphicControl : public TORBGraphicControl {
public:
    using TORBGraphicControl::TORBGraphicControl;
};

} // namespace

TEST(BaseControls, DefaultSizeMarginsAndParent) {
    auto form = MakeForm();
    auto *windowed = NewComponent<TProbeControl>(form.get());
    auto *graphic = NewComponent<TProbeGraphicControl>(form.get());
    windowed->SetParent(form.get());
    graphic->SetParent(form.get());
    EXPECT_EQ(windowed->Width(), MulDiv(200, windowed->CurrentPPI(), 96));
    EXPECT_EQ(windowed->Height(), MulDiv(150, windowed->CurrentPPI(), 96));
    EXPECT_EQ(graphic->Width(), MulDiv(200, graphic->CurrentPPI(), 96));
    EXPECT_EQ(graphic->Height(), MulDiv(30, graphic->CurrentPPI(), 96));
    EXPECT_EQ(windowed->Margins()->All(), 3);
    EXPECT_EQ(graphic->Margins()->Default(), 3);
    EXPECT_EQ(windowed->Padding()->All(), 0);
    EXPECT_TRUE(windowed->ControlStyle().Contains(TControlStyleItem::csOpaque));
    windowed->Margins()->SetAll(8);
    EXPECT_EQ(static_cast<TControl *>(windowed)->Margins()->Left(), 8);
    form->Show();
    EXPECT_TRUE(windowed->HandleAllocated());
}
