// The combo box's wheel, which steps through the items (asking for them first when there are
// none), and a language reload, which gives the items the texts of the language file and keeps
// the chosen one.
#include "ORB.UI.Controls.ComboBox.h"

#include "ORB.MUI.h"
#include "TestDefaultSkins.h"
#include "platform/ControlTestSupport.h"

#include "Finally.h"
#include "Forms.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_controls::MakeChild;
using test_controls::MakeForm;

struct TComboScene {
    test_skin::TDefaultRootSkins Skins;
    TOwned<TForm> Form = MakeForm(420, 200);
    TORBComboBox *Combo = MakeChild<TORBComboBox>(Form.get(), RECT{10, 10, 250, 31});
    int32_t Selects = 0;

    TComboScene() {
        Combo->SetMode(TORBComboBoxMode::cbmList);
        Combo->SetOnSelect([this](TObject *) { ++Selects; });
        Form->Show();
        ProcessMessagesFor(30);
    }
    // One notch of the wheel over the combo box: up (toward the first item) or down.
    LRESULT Wheel(bool up) {
        POINT p = Combo->ClientToScreen(POINT{20, 10});
        return SendMessageW(Combo->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, up ? WHEEL_DELTA : -WHEEL_DELTA),
                            MAKELPARAM(p.x, p.y));
    }
};

} // namespace

TEST(ComboBoxWheel, TheWheelStepsThroughTheItemsAndStopsAtBothEnds) {
    TComboScene scene;
    int32_t populated = 0;
    scene.Combo->SetOnPopulate([&](TObject *) {
        ++populated;
        for (const wchar_t *item : {L"one", L"two", L"three"}) scene.Combo->Items()->Add(item);
    });
    // Without items the wheel asks for them first; down from no choice is the first item.
    EXPECT_EQ(scene.Wheel(false), 1);
    EXPECT_EQ(populated, 1);
    EXPECT_EQ(scene.Combo->ItemIndex(), 0);
    EXPECT_EQ(scene.Combo->Text(), L"one");
    struct Step {
        bool up;
        int32_t index;
    };
    const Step steps[] = {{false, 1}, {false, 2}, {false, 2}, {true, 1}, {true, 0}, {true, 0}};
    for (const Step &step : steps) {
        EXPECT_EQ(scene.Wheel(step.up), 1) << "the wheel is always taken";
        EXPECT_EQ(scene.Combo->ItemIndex(), step.index);
    }
    EXPECT_EQ(scene.Combo->Text(), L"one");
    EXPECT_EQ(scene.Selects, 5) << "only a change of the item is a choice";
    EXPECT_EQ(populated, 1);
}

TEST(ComboBoxLanguage, AReloadGivesTheItemsTheirTextsAndKeepsTheChosenOne) {
    TComboScene scene;
    for (const wchar_t *item : {L"one", L"two", L"three"}) scene.Combo->Items()->Add(item);
    scene.Combo->SetItemIndex(1);
    scene.Selects = 0;
    const std::wstring text = L"[Numbers]\r\ni[0]=eins\r\ni[1]=zwei\r\n";
    LangFile()->LoadFromText(text.data(), static_cast<int32_t>(text.size()));
    auto clear = obScopeExit([] { LangFile()->Clear(); });
    scene.Combo->Localize(L"Numbers");
    EXPECT_EQ(scene.Combo->Items()->Strings(0), L"eins");
    EXPECT_EQ(scene.Combo->Items()->Strings(1), L"zwei");
    EXPECT_EQ(scene.Combo->Items()->Strings(2), L"three") << "a missing key keeps the built-in text";
    EXPECT_EQ(scene.Combo->ItemIndex(), 1);
    EXPECT_EQ(scene.Combo->Text(), L"zwei");
    EXPECT_EQ(scene.Selects, 0) << "the same item in another language is no new choice";
}
