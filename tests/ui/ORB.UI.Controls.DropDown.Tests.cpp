// The drop-down edit and the drop-down button on a real form, their reopening rule read on
// a clock the test sets (never by waiting): a popup that closes itself is freed through the
// main-thread queue, a request to open within 200 ms of the close is ignored, later ones
// open. TORBDropDown hands its Control to the popup and takes it back.
#include "ORB.UI.Controls.DropDown.h"

#include "ORB.UI.Labels.h"
#include "ORB.Utils.RTTI.h"

#include "Exceptions.h"
#include "MessageLoop.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <windows.h>

using namespace test_controls;

namespace {

// The clock of the reopening rule is the test's.
template <typename TBase> class TClocked : public TBase {
public:
    using TBase::TBase;
    uint32_t Now = 100000;

protected:
    uint32_t TickCount() override { return Now; }
};

using TProbeEdit = TClocked<TORBCustomDropDownEdit>;
using TProbeDropDown = TClocked<TORBDropDown>;

// A control that shows its caption to the search.
class TCaptioned : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
};

// Closes the popup as a click outside or Esc would, then lets the queued close run.
void CloseByPopup(TORBCustomDropDownEdit *edit) {
    ASSERT_NE(edit->DropDownWindow(), nullptr);
    edit->DropDownWindow()->ClosePopup();
    EXPECT_TRUE(edit->DroppedDown()); // freed only once its own event has returned
    WaitFor([edit] { return !edit->DroppedDown(); });
    EXPECT_FALSE(edit->DroppedDown());
}

class DropDownTest : public ::testing::Test {
protected:
    void SetUp() override {
        FForm = MakeForm(400, 300);
        FEdit = MakeChild<TProbeEdit>(FForm.get(), {10, 10, 200, 31});
        FEdit->SetOnDropDown([this](TObject *) { ++FDropDowns; });
        FForm->Show();
        ProcessMessagesFor(20);
    }
    TOwned<TForm> FForm;
    TProbeEdit *FEdit = nullptr;
    int FDropDowns = 0;
};

} // namespace

TEST_F(DropDownTest, OpensBelowTheControlAndTheButtonShowsPressed) {
    EXPECT_FALSE(FEdit->DroppedDown());
    EXPECT_EQ(FEdit->LastCloseTime(), 0u);
    FEdit->SetDroppedDown(true);
    ASSERT_TRUE(FEdit->DroppedDown());
    EXPECT_EQ(FDropDowns, 1);
    EXPECT_TRUE(FEdit->DropDownWindow()->Visible());
    EXPECT_TRUE(FEdit->DropDownButton()->Flag(TORBButtonFlag::Down));
    RECT popup;
    GetWindowRect(FEdit->DropDownWindow()->Handle(), &popup);
    EXPECT_GE(popup.top, FEdit->ClientToScreen(POINT{0, FEdit->ClientHeight()}).y);
    EXPECT_EQ(popup.left, FEdit->ClientToScreen(POINT{0, 0}).x);
    FEdit->SetDroppedDown(true); // already open: nothing
    EXPECT_EQ(FDropDowns, 1);
    FEdit->SetDroppedDown(false);
    EXPECT_FALSE(FEdit->DroppedDown());
    EXPECT_FALSE(FEdit->DropDownButton()->Flag(TORBButtonFlag::Down));
}

TEST_F(DropDownTest, CountsAsFocusedWhileTheFocusStandsInItsPopup) {
    auto *other = MakeChild<TColorPanel>(FForm.get(), {10, 100, 60, 130});
    other->SetTabStop(true);
    other->SetFocus();
    EXPECT_FALSE(FEdit->Focused());
    FEdit->SetDroppedDown(true);
    ASSERT_TRUE(FEdit->DroppedDown());
    ::SetFocus(FEdit->DropDownWindow()->Handle());
    EXPECT_TRUE(FEdit->Focused());
    FEdit->SetDroppedDown(false);
    other->SetFocus();
    EXPECT_FALSE(FEdit->Focused());
}

TEST_F(DropDownTest, DoesNotReopenWithin200MsOfTheLastClose) {
    struct Case {
        uint32_t After; // ms after the close
        bool Opens;
    };
    const Case cases[] = {{0, false}, {150, false}, {199, false}, {200, true}, {5000, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.After);
        FEdit->SetDroppedDown(true);
        ASSERT_TRUE(FEdit->DroppedDown());
        CloseByPopup(FEdit);
        EXPECT_EQ(FEdit->LastCloseTime(), FEdit->Now);
        FEdit->Now += c.After;
        FEdit->SetDroppedDown(true);
        EXPECT_EQ(FEdit->DroppedDown(), c.Opens);
        FEdit->SetDroppedDown(false);
        FEdit->Now += 1000;
    }
    // A close by the program itself (not by the popup) sets no close time.
    const uint32_t lastClose = FEdit->LastCloseTime();
    FEdit->SetDroppedDown(true);
    FEdit->SetDroppedDown(false);
    EXPECT_EQ(FEdit->LastCloseTime(), lastClose);
    FEdit->SetDroppedDown(true);
    EXPECT_TRUE(FEdit->DroppedDown());
    FEdit->SetDroppedDown(false);
}

TEST_F(DropDownTest, DisabledControlsStayClosed) {
    FEdit->SetEnabled(false);
    FEdit->SetDroppedDown(true);
    EXPECT_FALSE(FEdit->DroppedDown());
    EXPECT_EQ(FDropDowns, 0);
    FEdit->SetEnabled(true);

    FEdit->SetDroppedDown(true);
    ASSERT_TRUE(FEdit->DroppedDown());
    FEdit->SetEnabled(false); // disabling closes
    EXPECT_FALSE(FEdit->DroppedDown());
    FEdit->SetEnabled(true);

    FEdit->SetOnDropDown([this](TObject *) { FEdit->SetEnabled(false); });
    FEdit->SetDroppedDown(true);
    EXPECT_FALSE(FEdit->DroppedDown());
}

TEST_F(DropDownTest, ADropDownWithoutControlShowsNothing) {
    auto *drop = MakeChild<TProbeDropDown>(FForm.get(), {10, 50, 35, 75});
    drop->SetName(L"Chooser");
    drop->SetDroppedDown(true);
    EXPECT_FALSE(drop->DroppedDown());
    EXPECT_FALSE(drop->DropDownButton()->Flag(TORBButtonFlag::Down));
    EXPECT_EQ(drop->Width(), 25);
    EXPECT_EQ(drop->Cursor(), crHandPoint);

    // Itself, or a control inside it, cannot be shown.
    try {
        drop->SetControl(drop);
        FAIL() << "no exception";
    } catch (const EInvalidArgument &e) { EXPECT_EQ(e.Message(), L"The Chooser cannot be used as child"); }
    EXPECT_EQ(drop->Control(), nullptr);
}

TEST_F(DropDownTest, TheControlGoesIntoThePopupAndComesBackHidden) {
    auto *drop = MakeChild<TProbeDropDown>(FForm.get(), {10, 50, 35, 75});
    auto *shown = MakeChild<TColorPanel>(FForm.get(), {0, 0, 120, 80});
    shown->SetAlign(TAlign::alClient);
    drop->SetControl(shown);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        drop->SetDroppedDown(true);
        ASSERT_TRUE(drop->DroppedDown());
        EXPECT_EQ(shown->Parent(), drop->DropDownWindow());
        EXPECT_TRUE(shown->Visible());
        EXPECT_TRUE(drop->DropDownButton()->Flag(TORBButtonFlag::Down));
        CloseByPopup(drop);
        EXPECT_EQ(shown->Parent(), drop);
        EXPECT_FALSE(shown->Visible());
        EXPECT_EQ(shown->Align(), TAlign::alNone);
        drop->Now += 300;
    }
    // The control's destruction leaves the drop-down without one.
    FreeObject(shown);
    EXPECT_EQ(drop->Control(), nullptr);
}

TEST_F(DropDownTest, TheSearchFindsThePopupsControlsUnderTheDropDown) {
    TRTTI::RegisterType<TCaptioned>({obRttiProperty<&TControl::Caption>(L"Caption", TMemberVisibility::mvPublished)});
    auto *drop = MakeChild<TProbeDropDown>(FForm.get(), {10, 50, 35, 75});
    auto *panel = MakeChild<TColorPanel>(FForm.get(), {0, 0, 120, 80});
    panel->Hide(); // shown only in the popup
    auto *option = MakeChild<TCaptioned>(panel, {4, 4, 100, 20});
    option->SetCaption(L"Hidden option");
    drop->SetControl(panel);

    TORBUIInsightAdapterClass adapter = nullptr;
    ASSERT_TRUE(TORBUIInsight::GetAdapter(drop, adapter));
    ASSERT_NE(dynamic_cast<TORBDropDownUIInsightAdapter *>(adapter), nullptr);
    EXPECT_FALSE(adapter->IsAvailable());
    auto builder = New<TORBUIInsightSearchBuilder>();
    builder->Add(FForm.get());
    bool found = false;
    for (int32_t i = 0; i < builder->Candidates()->Count(); ++i) {
        TORBUIInsightCandidate *candidate = builder->Candidates()->Items(i);
        if (candidate->Text != L"Hidden option") continue;
        found = true;
        const auto &path = candidate->ObjectPath;
        EXPECT_NE(std::find(path.begin(), path.end(), drop), path.end());
        EXPECT_EQ(std::find(path.begin(), path.end(), panel), path.end()); // Control itself is not listed
    }
    EXPECT_TRUE(found);
    TRTTI::UnregisterType(ClassOf<TCaptioned>());
}
