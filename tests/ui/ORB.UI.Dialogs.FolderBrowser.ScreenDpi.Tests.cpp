// The folder browser on a screen of more than 96 DPI, as on a machine set to 150 % or 200 %:
// its buttons are born at the screen's DPI and join a dialog that is still at 96 DPI until it
// shows, so their sizes must follow the dialog's scale, and their captions (the long German
// and Russian ones among them) must fit whole. Pictures light and dark go under screenshots/.
// The screen's DPI comes from the Wine prefix's registry, read once per process: the
// display-scale entries run this test in prefixes of their own.
#include "ORB.UI.Dialogs.FolderBrowser.h"

#include "ORB.UI.Dialogs.h"
#include "ORB.UI.Dialogs.Tests.Support.h"
#include "ORB.UI.Forms.TestSupport.h"
#include "ORB.Utils.DPIAware.h"
#include "ORB.Utils.Strings.h"
#include "TestDefaultSkins.h"

#include "Forms.h"
#include "Exceptions.h"
#include "Handles.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct TCaptions {
    const char *Language;
    std::wstring NewFolder, Ok, Cancel;
};

// The captions for the time of the object; the library's own ones afterwards.
class TCaptionsScope {
public:
    explicit TCaptionsScope(const TCaptions &captions)
        : FNewFolder(TORBDialogsStrs::FolderBrowserNewFolder), FOk(Button(TORBMessageButton::mbOK)),
          FCancel(Button(TORBMessageButton::mbCancel)) {
        TORBDialogsStrs::FolderBrowserNewFolder = captions.NewFolder;
        Button(TORBMessageButton::mbOK) = captions.Ok;
        Button(TORBMessageButton::mbCancel) = captions.Cancel;
    }
    ~TCaptionsScope() {
        TORBDialogsStrs::FolderBrowserNewFolder = FNewFolder;
        Button(TORBMessageButton::mbOK) = FOk;
        Button(TORBMessageButton::mbCancel) = FCancel;
    }
    TCaptionsScope(const TCaptionsScope &) = delete;
    TCaptionsScope &operator=(const TCaptionsScope &) = delete;

private:
    static std::wstring &Button(TORBMessageButton which) {
        return TORBDialogsStrs::MessageButtons[static_cast<size_t>(which)];
    }
    std::wstring FNewFolder, FOk, FCancel;
};

// The width the caption takes in the button's font.
int32_t CaptionWidth(TORBButton *button) {
    TWindowDC dc(nullptr);
    TSelectObject keep(dc.Get(), button->Font()->Handle());
    SIZE size{};
    const std::wstring caption = button->Caption();
    GetTextExtentPoint32W(dc.Get(), caption.c_str(), static_cast<int>(caption.size()), &size);
    return size.cx;
}

bool Contains(const RECT &outer, const RECT &inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

} // namespace

// Run by the display-scale entries (tests/e2e/setup_display_scale.sh) in a prefix whose
// "LogPixels" is above 96.
TEST(FolderBrowserAtTheScreensDpi, DISABLED_ButtonsFollowTheDialogsScaleAndShowTheirCaptionsWhole) {
    const int32_t dpi = ScreenPixelsPerInch();
    ASSERT_GT(dpi, 96) << "the prefix's LogPixels did not reach the screen";
    test_skin::TDefaultRootSkins skins;
    test_forms::TDarkMode mode;
    const TCaptions languages[] = {
        {"German", L"Neuer Ordner", L"OK", L"Abbrechen"},
        {"Russian", L"\u041D\u043E\u0432\u0430\u044F \u043F\u0430\u043F\u043A\u0430", L"\u041E\u041A",
         L"\u041E\u0442\u043C\u0435\u043D\u0430"},
    };
    for (const TCaptions &language : languages) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(testing::Message() << language.Language << (dark ? " dark" : " light"));
            mode.Set(dark);
            TCaptionsScope captions(language);
            TORBFolderBrowserDialog::Settings()->DeleteSection(L"Dialog");
            int32_t ticks = 0;
            std::wstring path = L"C:\\";
            test_dialogs::TModalScript script([&] {
                auto *dialog = dynamic_cast<TORBFolderBrowserDialog *>(Screen()->ActiveForm());
                if (!dialog || !IsWindowVisible(dialog->Handle()) || ++ticks < 6) return false;
                EXPECT_EQ(dialog->CurrentPPI(), dpi);
                RECT window{};
                GetWindowRect(dialog->Handle(), &window);
                EXPECT_TRUE(Contains(Screen()->MonitorFromWindow(dialog->Handle())->WorkareaRect(), window))
                    << "the dialog is not wholly on the screen";
                for (TORBButton *button : {dialog->ButtonCreateNew(), dialog->ButtonOK(), dialog->ButtonCancel()}) {
                    SCOPED_TRACE(WideToUtf8(button->Caption()));
                    EXPECT_EQ(button->CurrentPPI(), dpi);
                    EXPECT_EQ(button->Width(), obDpiApply(90, dpi));
                    // The row's height less the button's margins (3 pixels at 96 DPI above and below).
                    EXPECT_GE(button->Height(), obDpiApply(23, dpi));
                    EXPECT_LE(button->Height(), obDpiApply(23 + 2 * 3, dpi));
                    // The caption and the frame's content offsets (3 pixels at 96 DPI on each side).
                    EXPECT_LE(CaptionWidth(button) + 2 * obDpiApply(3, dpi), button->Width()) << "the caption is cut";
                }
                test_controls::SavePng(test_forms::CaptureScreen(dialog->Handle()),
                                       L"folder-browser-at-" + std::to_wstring(dpi) + L"dpi-" +
                                           Utf8ToWide(language.Language) + (dark ? L"-dark" : L"-light"));
                dialog->SetModalResult(mrCancel);
                return true;
            });
            EXPECT_FALSE(TORBFolderBrowser::Execute(path, nullptr));
            EXPECT_TRUE(script.Finished());
        }
    }
}
