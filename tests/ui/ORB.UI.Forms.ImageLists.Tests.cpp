// The image lists of a form's real controls follow the application's dark mode: when the
// system switches it, every published image list of the controls, those in their option
// objects included, becomes its dark sibling, and the light one again when it switches back.
#include "ORB.UI.Buttons.h"
#include "ORB.UI.Controls.DropDown.h"
#include "ORB.UI.Controls.ImageComboBox.h"
#include "ORB.UI.Controls.TextEdit.h"
#include "ORB.UI.Controls.TreeList.h"
#include "ORB.UI.Forms.TestSupport.h"
#include "ORB.UI.ImageList.h"

#include "TestDefaultSkins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_controls::MakeChild;

// Each list is owned by owner and freed with it; the name is the only thing the test sets, and the
// expectations below show that a list named Images has ImagesDark100 as its dark counterpart.
TCustomImageList *NamedList(TComponent *owner, const std::wstring &name) {
    auto *list = NewComponent<TORBImageList>(owner);
    list->SetName(name);
    return list;
}

} // namespace

TEST(FormImageLists, TheControlsListsFollowADarkModeSwitchAndBack) {
    test_skin::TDefaultRootSkins skins;
    // Starting from light mode whatever the system is set to, so the first check below has a known
    // answer.
    test_forms::TDarkMode darkMode;
    darkMode.Set(false);
    auto form = New<TORBForm>(nullptr);
    form->SetBounds(60, 60, 520, 420);
    TCustomImageList *light = NamedList(form.get(), L"Images");
    TCustomImageList *dark = NamedList(form.get(), L"ImagesDark100");
    // An image list with an unrelated name: since every control ends up with the dark list, this
    // one is never picked.
    NamedList(form.get(), L"Other");

    auto *button = MakeChild<TORBButton>(form.get(), RECT{10, 10, 110, 40});
    auto *edit = MakeChild<TORBEdit>(form.get(), RECT{10, 50, 210, 71});
    auto *dropDown = MakeChild<TORBDropDown>(form.get(), RECT{220, 50, 245, 75});
    auto *combo = MakeChild<TORBImageComboBox>(form.get(), RECT{10, 90, 210, 111});
    auto *tree = MakeChild<TORBTreeList>(form.get(), RECT{10, 130, 400, 330});
    button->SetImages(light);
    edit->SetButtonsImages(light);
    dropDown->SetImages(light);
    combo->SetImages(light);
    // The tree keeps its two lists in option objects rather than on the control, so the switch has
    // to reach into those too.
    tree->OptionsView()->Nodes()->SetImages(light);
    tree->OptionsView()->Columns()->SetImages(light);
    form->Show();
    // Lets the form finish showing before the lists are read.
    ProcessMessagesFor(30);

    const auto lists = [&] {
        return std::vector<TCustomImageList *>{button->Images(),
                                               edit->ButtonsImages(),
                                               dropDown->Images(),
                                               combo->Images(),
                                               tree->OptionsView()->Nodes()->Images(),
                                               tree->OptionsView()->Columns()->Images()};
    };
    // ASSERT rather than EXPECT, because the switch checks below mean nothing if the controls did
    // not start with the light list.
    ASSERT_EQ(lists(), std::vector<TCustomImageList *>(6, light));

    darkMode.Set(true);
    // The switch arrives as window messages, so they must be processed before the lists are read
    // again.
    ProcessMessagesFor(30);
    EXPECT_EQ(lists(), std::vector<TCustomImageList *>(6, dark));

    darkMode.Set(false);
    ProcessMessagesFor(30);
    EXPECT_EQ(lists(), std::vector<TCustomImageList *>(6, light));
}
