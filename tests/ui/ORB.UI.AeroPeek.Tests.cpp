// The taskbar helper on real forms: a recording back end shows what it asks of the taskbar
// and the window manager (progress states and values, thumbnail buttons, attributes, the
// message filter, the iconic bitmaps); clicks, the taskbar's re-creation message and the
// window manager's requests arrive as real window messages. The real back end is made and
// called once as well.
#include "ORB.UI.AeroPeek.h"

#include "Handles.h"
#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.Common.h"
#include "OSVersion.h"

#include "TestSupport.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace test_controls;
using namespace test_files;

namespace {

// Everything the helper asked for, in order, as text; the bitmaps handed over are kept as
// pictures. Outlives the back end (destruction calls are recorded too).
struct TTaskbarLog {
    // Each entry is one back-end call as text, such as "state 2", "value 50/100", "thumb add 1",
    // "attribute 10=1" or "allow TaskbarButtonCreated". The tests compare these lists exactly, so
    // the wording in TRecordingTaskbar and the expected lists must change together.
    std::vector<std::wstring> Calls;
    std::vector<THUMBBUTTON> Buttons; // of the last add or update
    TPicture Thumbnail, LivePreview;
    // The displayFrame flag of the last live-preview bitmap. A bordered form is expected to ask
    // for the frame.
    bool LivePreviewFrame = false;
    // What the recorder answers to TaskbarAvailable. One test sets it to false to keep the helper
    // inactive.
    bool Available = true;

    // The calls that reached the taskbar object (not the window manager or message filter).
    std::vector<std::wstring> TaskbarCalls() const {
        // Filtering is by prefix, so "thumbnail" counts as a taskbar call too. Only "allow",
        // "attribute", "invalidate" and "live preview" entries are dropped.
        std::vector<std::wstring> result;
        for (const auto &c : Calls)
            if (c.rfind(L"state", 0) == 0 || c.rfind(L"value", 0) == 0 || c.rfind(L"thumb", 0) == 0)
                result.push_back(c);
        return result;
    }
};

// Reads the bitmap's size with GetObjectW, then copies its pixels out through GetDIBits as 32-bit
// rows against the screen's DC. A bitmap of W x H gives W*H pixels, indexed row by row.
TPicture PictureOf(HBITMAP bitmap) {
    TPicture picture;
    BITMAP info{};
    GetObjectW(bitmap, sizeof(info), &info);
    picture.Width = info.bmWidth;
    picture.Height = info.bmHeight;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = info.bmWidth;
    // A negative height asks for top-down rows, so row 0 of the picture is the top of the window,
    // as the tests' At(x, y) expects.
    bi.bmiHeader.biHeight = -info.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    picture.Pixels.resize(static_cast<size_t>(info.bmWidth) * info.bmHeight);
    GetDIBits(TWindowDC(nullptr).Get(), bitmap, 0, info.bmHeight, picture.Pixels.data(), &bi, DIB_RGB_COLORS);
    // Drops the fourth byte, so that colour checks do not depend on whatever alpha the bitmap
    // carries.
    for (uint32_t &p : picture.Pixels) p &= 0x00FFFFFF;
    return picture;
}

// Every method appends its text to the shared log and answers S_OK, so nothing reaches the real
// taskbar. It holds the log by reference, so the log must outlive each recorder the helper makes.
class TRecordingTaskbar final : public IORBTaskbarBackEnd {
public:
    explicit TRecordingTaskbar(TTaskbarLog &log) : FLog(log) {}

    bool TaskbarAvailable() const override { return FLog.Available; }
    HRESULT SetProgressState(HWND, TBPFLAG state) override { return Record(L"state " + std::to_wstring(state)); }
    HRESULT SetProgressValue(HWND, ULONGLONG completed, ULONGLONG total) override {
        return Record(L"value " + std::to_wstring(completed) + L"/" + std::to_wstring(total));
    }
    HRESULT ThumbBarSetImageList(HWND, HIMAGELIST images) override {
        return Record(images ? L"thumb images" : L"thumb images nil");
    }
    HRESULT ThumbBarAddButtons(HWND, UINT count, THUMBBUTTON *buttons) override {
        // Keeps a copy of the array handed in, so that tests can inspect the last add or update
        // after the call has returned.
        FLog.Buttons.assign(buttons, buttons + count);
        return Record(L"thumb add " + std::to_wstring(count));
    }
    HRESULT ThumbBarUpdateButtons(HWND, UINT count, THUMBBUTTON *buttons) override {
        FLog.Buttons.assign(buttons, buttons + count);
        return Record(L"thumb update " + std::to_wstring(count));
    }
    HRESULT SetWindowAttribute(HWND, DWORD attribute, BOOL value) override {
        return Record(L"attribute " + std::to_wstring(attribute) + L"=" + std::to_wstring(value));
    }
    HRESULT InvalidateIconicBitmaps(HWND) override { return Record(L"invalidate"); }
    HRESULT SetIconicThumbnail(HWND, HBITMAP bitmap) override {
        FLog.Thumbnail = PictureOf(bitmap);
        return Record(L"thumbnail");
    }
    HRESULT SetIconicLivePreviewBitmap(HWND, HBITMAP bitmap, bool displayFrame) override {
        FLog.LivePreview = PictureOf(bitmap);
        FLog.LivePreviewFrame = displayFrame;
        return Record(L"live preview");
    }
    bool AllowMessage(HWND, UINT message) override {
        // Only WM_TASKBARBUTTONCREATED is named. Any other message is recorded by its number,
        // which is why the tests build "allow " + std::to_wstring(WM_COMMAND).
        Record(L"allow " +
               std::wstring(message == WM_TASKBARBUTTONCREATED ? L"TaskbarButtonCreated" : std::to_wstring(message)));
        // Always reports the filter as opened.
        return true;
    }

private:
    HRESULT Record(const std::wstring &call) {
        FLog.Calls.push_back(call);
        return S_OK;
    }
    TTaskbarLog &FLog;
};

// The helper calls this factory to get its back end. Each call makes a new recorder over the same
// log, captured by reference.
TORBTaskbarBackEndFactory Recording(TTaskbarLog &log) {
    return [&log] { return std::make_unique<TRecordingTaskbar>(log); };
}

// A shown form and its taskbar helper with a recording back end.
struct TFixture {
    // Declared first so that it is destroyed last, after Peek. The helper's own destruction still
    // writes to the log.
    TTaskbarLog Log;
    TOwned<TForm> Form = MakeForm(320, 200);
    TOwned<TORBAeroPeek> Peek;

    explicit TFixture(bool withHandle = true) {
        // When the form is shown first, the helper finds a window handle at once. With false, no
        // handle exists until something asks for Form->Handle().
        if (withHandle) Form->Show();
        Peek = New<TORBAeroPeek>(Form.get(), Recording(Log));
    }
};

using TCalls = std::vector<std::wstring>;

// Each case starts from a helper showing progress 1 of 7 and an empty log. Its expected list holds
// only the taskbar calls its own steps caused. Every change of status or option resends both state
// and value, which is why "value 1/7" recurs.
TEST(AeroPeek, ProgressAndStatusReachTheTaskbarAsTheTableSays) {
    struct Case {
        const char *Name;
        std::function<void(TORBAeroPeek &)> Run;
        TCalls Expected;
    };
    // Builds a case step that only calls UpdateProgress(p, t).
    const auto progress = [](int64_t p, int64_t t) { return [=](TORBAeroPeek &peek) { peek.UpdateProgress(p, t); }; };
    const Case cases[] = {
        {"half, normal: half a green bar", progress(50, 100), {L"state 2", L"value 50/100"}},
        {"then error: red",
         [](TORBAeroPeek &peek) {
             peek.UpdateProgress(50, 100);
             peek.SetStatus(kAeroPeekStatusError);
         },
         {L"state 2", L"value 50/100", L"state 4", L"value 50/100"}},
        {"paused: yellow",
         [](TORBAeroPeek &peek) {
             peek.SetStatus(kAeroPeekStatusPaused);
             peek.UpdateProgress(20, 80);
         },
         {L"state 8", L"value 1/7", L"state 8", L"value 20/80"}},
        {"no total: marquee", progress(5, 0), {L"state 1"}},
        {"nothing: no progress", progress(0, 0), {L"state 0"}},
        {"without colours: normal whatever the status",
         [](TORBAeroPeek &peek) {
             peek.SetShowStatusAsColor(false);
             peek.SetStatus(kAeroPeekStatusError);
             peek.UpdateProgress(3, 4);
         },
         {L"state 2", L"value 1/7", L"state 2", L"value 1/7", L"state 2", L"value 3/4"}},
        {"without colours or marquee, no total: no progress",
         [](TORBAeroPeek &peek) {
             peek.SetShowStatusAsColor(false);
             peek.SetShowIndeterminate(false);
             peek.UpdateProgress(5, 0);
         },
         {L"state 2", L"value 1/7", L"state 0"}},
        {"colour without total or marquee: a full bar, never a zero total",
         [](TORBAeroPeek &peek) {
             peek.SetShowIndeterminate(false);
             peek.SetStatus(kAeroPeekStatusError);
             // With marquee off and no total, an error still shows: the helper sends a full
             // 100/100 bar rather than 5/0.
             peek.UpdateProgress(5, 0);
         },
         {L"state 4", L"value 1/7", L"state 4", L"value 100/100"}},
        {"status only: full bar in its colour",
         [](TORBAeroPeek &peek) {
             // Turning playing progress off already resends a full normal bar. After that, paused
             // gives state 8 with 100/100, and progress 30/100 leaves the bar full.
             peek.SetShowPlayingProgress(false);
             peek.SetStatus(kAeroPeekStatusPaused);
             peek.UpdateProgress(30, 100);
         },
         {L"state 2", L"value 100/100", L"state 8", L"value 100/100", L"state 8", L"value 100/100"}},
        {"neither: no progress",
         [](TORBAeroPeek &peek) {
             // With both options off, each step sends only state 0 and no value: once for the
             // option change and once for the progress call.
             peek.SetShowPlayingProgress(false);
             peek.SetShowStatusAsColor(false);
             peek.UpdateProgress(30, 100);
         },
         {L"state 2", L"value 100/100", L"state 0", L"state 0"}},
        {"above the total: a full bar", progress(150, 100), {L"state 2", L"value 100/100"}},
        {"below zero: an empty bar", progress(-30, 100), {L"state 2", L"value 0/100"}},
        {"unchanged values: no call", progress(1, 7), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TFixture f;
        ASSERT_TRUE(f.Peek->Active());
        // The starting value that the expected lists refer to as "value 1/7".
        f.Peek->UpdateProgress(1, 7);
        f.Log.Calls.clear();
        c.Run(*f.Peek);
        EXPECT_EQ(f.Log.TaskbarCalls(), c.Expected);
    }
}

// There are three ways to be inactive: an OS version of 6.0, a back end that reports no taskbar,
// and a factory that returns no back end. In each one, every operation is tried, including the
// re-creation message, and Active must stay false.
TEST(AeroPeek, WithoutTaskbarOrBeforeWindows7NothingReachesTheTaskbar) {
    const auto exercise = [](TORBAeroPeek &peek) {
        peek.UpdateProgress(50, 100);
        peek.SetStatus(kAeroPeekStatusError);
        peek.Buttons()->Add()->SetHint(L"Pause");
        peek.Invalidate();
        SendMessageW(peek.OwnerForm()->Handle(), WM_TASKBARBUTTONCREATED, 0, 0);
        EXPECT_FALSE(peek.Active());
    };
    {
        // While this object lives, the reported version is 6.0 build 6002.
        TOSVersionOverride vista({6, 0, 6002, false});
        TFixture f;
        exercise(*f.Peek);
        EXPECT_TRUE(f.Log.TaskbarCalls().empty());
    }
    {
        TTaskbarLog log;
        log.Available = false;
        auto form = MakeForm();
        form->Show();
        auto peek = New<TORBAeroPeek>(form.get(), Recording(log));
        exercise(*peek);
        EXPECT_TRUE(log.TaskbarCalls().empty());
    }
    {
        auto form = MakeForm();
        form->Show();
        // There is no recorder here, so this block checks only that TaskbarList is null and that
        // exercising the helper leaves it inactive.
        auto peek = New<TORBAeroPeek>(form.get(), [] { return std::unique_ptr<IORBTaskbarBackEnd>(); });
        EXPECT_EQ(peek->TaskbarList(), nullptr);
        exercise(*peek);
    }
}

// Buttons are added one at a time. The first Add makes the helper add a single thumbnail button,
// and every later change sends an update. Only the first seven of the ten buttons go to the
// taskbar.
TEST(AeroPeek, TenButtonsGiveSevenThumbnailButtonsAndChangesAreUpdates) {
    TFixture f;
    f.Log.Calls.clear();
    const std::wstring longHint(300, L'x');
    for (int i = 0; i < 10; ++i) {
        TORBAeroPeekButton *b = f.Peek->Buttons()->Add();
        b->SetImageIndex(i + 20);
        b->SetHint(i == 2 ? longHint : L"Button " + std::to_wstring(i));
        if (i == 1) b->SetEnabled(false);
    }
    // The image list goes first, the buttons are added once, later changes update them.
    const TCalls calls = f.Log.TaskbarCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], L"thumb images");
    EXPECT_EQ(calls[1], L"thumb add 1");
    // The image list may be handed over again between updates. Every other call after the first
    // add must be an update.
    for (size_t i = 2; i < calls.size(); ++i)
        if (calls[i] != L"thumb images") { EXPECT_EQ(calls[i].rfind(L"thumb update ", 0), 0u) << calls[i]; }
    EXPECT_EQ(calls.back(), L"thumb update 7");
    ASSERT_EQ(f.Log.Buttons.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        const THUMBBUTTON &t = f.Log.Buttons[i];
        EXPECT_EQ(static_cast<int>(t.dwMask), THB_BITMAP | THB_TOOLTIP | THB_FLAGS);
        // iId is the button's index, and iBitmap is its image index (i + 20).
        EXPECT_EQ(t.iId, i);
        EXPECT_EQ(t.iBitmap, i + 20);
        EXPECT_EQ(static_cast<int>(t.dwFlags), i == 1 ? THBF_DISABLED : THBF_ENABLED);
        if (i != 2) { EXPECT_EQ(std::wstring(t.szTip), L"Button " + std::to_wstring(i)); }
    }
    // szTip holds 260 wide characters. The 300-character hint is cut to 259, leaving the last slot
    // for the terminator.
    EXPECT_EQ(std::wstring(f.Log.Buttons[2].szTip), longHint.substr(0, 259));
    EXPECT_EQ(f.Log.Buttons[2].szTip[259], L'\0');

    f.Log.Calls.clear();
    // One change to one button resends the image list and updates all seven buttons.
    f.Peek->Buttons()->Items(0)->SetEnabled(false);
    EXPECT_EQ(f.Log.TaskbarCalls(), (TCalls{L"thumb images", L"thumb update 7"}));
    EXPECT_EQ(static_cast<int>(f.Log.Buttons[0].dwFlags), THBF_DISABLED);

    // A change of the image list hands it over again and updates the buttons.
    f.Log.Calls.clear();
    // Clearing the image list counts as a change to it.
    f.Peek->Images()->Clear();
    EXPECT_EQ(f.Log.TaskbarCalls(), (TCalls{L"thumb images", L"thumb update 7"}));
}

// A hook put on the form before the helper: it sees what the helper passes on.
struct TPassedOn {
    // The hook is installed before the helper, so the helper's window procedure runs first. A
    // WM_COMMAND it keeps never reaches Messages. The lambda captures this, so the object must
    // stay where it was made.
    std::vector<TMessage> Messages;
    TWndMethod Previous;
    explicit TPassedOn(TForm *form) : Previous(form->WindowProc()) {
        form->SetWindowProc([this](TMessage &m) {
            if (m.Msg == WM_COMMAND) Messages.push_back(m);
            Previous(m);
        });
    }
};

TEST(AeroPeek, ThumbnailButtonClicksArriveAsWindowMessagesAndOthersPassOn) {
    TTaskbarLog log;
    auto form = MakeForm();
    form->Show();
    TPassedOn passed(form.get());
    auto peek = New<TORBAeroPeek>(form.get(), Recording(log));
    for (int i = 0; i < 3; ++i) peek->Buttons()->Add();
    std::vector<int32_t> clicks;
    peek->OnButtonClick = [&](TObject *sender, int32_t index) {
        EXPECT_EQ(sender, peek.get());
        clicks.push_back(index);
    };
    const HWND wnd = form->Handle();
    // The low word is the button's index and the high word the notification. The sent click is
    // handled before SendMessageW returns, while the posted one needs the message loop, hence
    // WaitFor. Clicks therefore arrive in the order 2, then 0.
    SendMessageW(wnd, WM_COMMAND, MAKEWPARAM(2, THBN_CLICKED), 0);
    PostMessageW(wnd, WM_COMMAND, MAKEWPARAM(0, THBN_CLICKED), 0);
    ASSERT_TRUE(WaitFor([&] { return clicks.size() == 2; }));
    EXPECT_EQ(clicks, (std::vector<int32_t>{2, 0}));
    EXPECT_TRUE(passed.Messages.empty()); // the clicks are not passed on

    // A BN_CLICKED command is not a thumbnail-button click. The helper must pass it on untouched
    // and must not raise OnButtonClick.
    SendMessageW(wnd, WM_COMMAND, MAKEWPARAM(5, BN_CLICKED), 0);
    ASSERT_EQ(passed.Messages.size(), 1u);
    EXPECT_EQ(passed.Messages[0].WParam, MAKEWPARAM(5, BN_CLICKED));
    EXPECT_EQ(clicks.size(), 2u);

    // Freed, the helper gives the form its procedure back: a click is an ordinary command.
    peek.reset();
    // With the helper gone, a THBN_CLICKED command reaches the hook like any other command and
    // raises no click.
    SendMessageW(wnd, WM_COMMAND, MAKEWPARAM(1, THBN_CLICKED), 0);
    EXPECT_EQ(clicks.size(), 2u);
    EXPECT_EQ(passed.Messages.size(), 2u);
    EXPECT_EQ(log.Calls.back(), L"attribute 10=0"); // iconic bitmaps off on the way out
}

// The message alone must replay the whole stored state: the progress state and value, the image
// list, adding both buttons, and the attributes. Along the way, OnInitialize is raised once, while
// Active is still false.
TEST(AeroPeek, TaskbarButtonCreatedReappliesEverything) {
    TFixture f;
    f.Peek->Buttons()->Add()->SetHint(L"Stop");
    f.Peek->Buttons()->Add()->SetHint(L"Pause");
    f.Peek->UpdateProgress(40, 100);
    f.Peek->SetStatus(kAeroPeekStatusPaused);
    int initialised = 0;
    f.Peek->OnInitialize = [&](TObject *sender) {
        EXPECT_EQ(sender, f.Peek.get());
        EXPECT_FALSE(f.Peek->Active());
        ++initialised;
    };
    f.Peek->OnCustomDraw = [](TObject *) {};
    f.Log.Calls.clear();

    // Explorer restarted: the message comes without anything done by the form.
    SendMessageW(f.Form->Handle(), WM_TASKBARBUTTONCREATED, 0, 0);
    EXPECT_EQ(initialised, 1);
    EXPECT_TRUE(f.Peek->Active());
    EXPECT_EQ(f.Log.Calls, (TCalls{L"state 8", L"value 40/100", L"thumb images", L"thumb add 2", L"attribute 10=1",
                                   L"invalidate", L"attribute 7=1"}));
    EXPECT_EQ(std::wstring(f.Log.Buttons[1].szTip), L"Pause");
}

TEST(AeroPeek, TheMessageFilterLetsTheTaskbarMessagesIn) {
    // The window exists already: the filter is opened at once, then the state applied.
    {
        // The handle exists when the helper is made. The first two calls must open the message
        // filter for the re-creation message and WM_COMMAND, before any state is applied.
        TFixture f;
        ASSERT_GE(f.Log.Calls.size(), 2u);
        EXPECT_EQ(f.Log.Calls[0], L"allow TaskbarButtonCreated");
        EXPECT_EQ(f.Log.Calls[1], L"allow " + std::to_wstring(WM_COMMAND));
    }
    // The window comes later: opened when it is created, and the iconic bitmaps turned on.
    TFixture f(false);
    // Without a window, the helper records nothing and stays inactive.
    EXPECT_TRUE(f.Log.Calls.empty());
    EXPECT_FALSE(f.Peek->Active());
    // Asking for the handle creates the window. The helper must then open the filter and turn on
    // the iconic bitmaps.
    f.Form->Handle();
    EXPECT_EQ(f.Log.Calls,
              (TCalls{L"allow TaskbarButtonCreated", L"allow " + std::to_wstring(WM_COMMAND), L"attribute 10=1"}));
}

TEST(AeroPeek, TheWindowManagersRequestsAreAnsweredWithTheFormsPicture) {
    TFixture f;
    auto *panel = MakeChild<TColorPanel>(f.Form.get(), {0, 0, 160, 200});
    panel->SetColor(static_cast<TColor>(RGB(0, 120, 215)));
    f.Form->SetColor(static_cast<TColor>(RGB(255, 200, 0)));
    UpdateWindow(f.Form->Handle());
    f.Log.Calls.clear();

    // Height in the low word, width in the high word.
    SendMessageW(f.Form->Handle(), WM_DWMSENDICONICTHUMBNAIL, 0, MAKELPARAM(90, 160));
    EXPECT_EQ(f.Peek->ThumbnailSize().cx, 160);
    EXPECT_EQ(f.Peek->ThumbnailSize().cy, 90);
    ASSERT_TRUE(f.Peek->Updating());
    EXPECT_EQ(f.Log.Calls, (TCalls{L"thumbnail", L"live preview"}));

    RECT window{};
    GetWindowRect(f.Form->Handle(), &window);
    EXPECT_EQ(f.Log.LivePreview.Width, window.right - window.left);
    EXPECT_EQ(f.Log.LivePreview.Height, window.bottom - window.top);
    EXPECT_TRUE(f.Log.LivePreviewFrame); // a bordered, not layered window
    // Fitted into 160 x 90 with the window's proportions.
    const TPicture &thumb = f.Log.Thumbnail;
    // The picture is fitted into 160 x 90. For a window 320 x 200 (ratio 1.6), the height 90 would
    // give a width of 144, which is at most 160.
    EXPECT_TRUE((thumb.Height == 90 && thumb.Width <= 160) || (thumb.Width == 160 && thumb.Height <= 90));
    const double expected = double(window.right - window.left) / (window.bottom - window.top);
    EXPECT_NEAR(double(thumb.Width) / thumb.Height, expected, 0.05);
    SavePng(thumb, L"AeroPeek.Thumbnail");
    SavePng(f.Log.LivePreview, L"AeroPeek.LivePreview");

    // The panel's blue shows in both: the form painted itself into them.
    POINT client{0, 0};
    ClientToScreen(f.Form->Handle(), &client);
    // The live preview covers the whole window, frame included, so the point 40, 40 of the client
    // area is shifted by the client area's offset in the window. That point lies on the blue
    // panel, which covers client x 0 to 160. tx and ty scale the same point into the thumbnail.
    const int px = client.x - window.left + 40, py = client.y - window.top + 40;
    EXPECT_TRUE(Near(f.Log.LivePreview.At(px, py), RGB(0, 120, 215)));
    const int tx = px * thumb.Width / f.Log.LivePreview.Width, ty = py * thumb.Height / f.Log.LivePreview.Height;
    EXPECT_TRUE(Near(thumb.At(tx, ty), RGB(0, 120, 215), 12));

    // While the updates run, Invalidate regenerates at once; the mouse is not on a taskbar
    // window, so the next tick ends them.
    f.Log.Calls.clear();
    // Moves the cursor off any taskbar window, so the helper's next timer check ends the updating.
    SetCursorPos(5, 5);
    f.Peek->Invalidate();
    EXPECT_EQ(f.Log.Calls, (TCalls{L"thumbnail", L"live preview"}));
    EXPECT_TRUE(WaitFor([&] { return !f.Peek->Updating(); }));
    f.Log.Calls.clear();
    f.Peek->Invalidate();
    // Once updating has ended, Invalidate only asks the window manager to request new bitmaps
    // instead of making them.
    EXPECT_EQ(f.Log.Calls, (TCalls{L"invalidate"}));

    // The live-preview request starts them too.
    SendMessageW(f.Form->Handle(), WM_DWMSENDICONICLIVEPREVIEWBITMAP, 0, 0);
    EXPECT_TRUE(f.Peek->Updating());
}

// The preview of a minimised form must have the form's restored size, with the big icon drawn
// centred on the window colour.
TEST(AeroPeek, AMinimisedFormShowsItsIconInTheMiddleOfItsRestoredSize) {
    TFixture f;
    const HWND wnd = f.Form->Handle();
    const auto icon = LoadIconW(nullptr, MAKEINTRESOURCEW(32516)); // the system's information icon
    SendMessageW(wnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    RECT restored{};
    GetWindowRect(wnd, &restored);
    ShowWindow(wnd, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(wnd));
    SendMessageW(wnd, WM_DWMSENDICONICLIVEPREVIEWBITMAP, 0, 0);
    const TPicture &preview = f.Log.LivePreview;
    EXPECT_EQ(preview.Width, restored.right - restored.left);
    EXPECT_EQ(preview.Height, restored.bottom - restored.top);
    SavePng(preview, L"AeroPeek.Minimised");
    // Background at the corners; the icon covers some of the middle.
    const COLORREF background = GetSysColor(COLOR_WINDOW);
    EXPECT_TRUE(Near(preview.At(0, 0), background));
    EXPECT_TRUE(Near(preview.At(preview.Width - 1, preview.Height - 1), background));
    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    int drawn = 0;
    // Counts the pixels in the centred icon-sized square that differ from the background. More
    // than an eighth of them must be drawn for the icon to count as present.
    for (int y = (preview.Height - cy) / 2; y < (preview.Height + cy) / 2; ++y)
        for (int x = (preview.Width - cx) / 2; x < (preview.Width + cx) / 2; ++x)
            if (!Near(preview.At(x, y), background)) ++drawn;
    EXPECT_GT(drawn, cx * cy / 8);
    ShowWindow(wnd, SW_RESTORE);
}

// Missing keys load as on. Saving writes both options under the given section. Reloading after
// changing the option in memory proves that the load overrides the current value.
TEST(AeroPeek, SettingsRoundTripThroughAnIniFile) {
    TTempFolder temp;
    const std::wstring file = temp / L"peek.ini";
    TFixture f;
    {
        auto ini = New<TORBIniFile>(file);
        f.Peek->LoadSettings(ini.get(), L"Taskbar"); // missing keys: both on
        EXPECT_TRUE(f.Peek->ShowPlayingProgress());
        EXPECT_TRUE(f.Peek->ShowStatusAsColor());
        f.Peek->SetShowStatusAsColor(false);
        f.Peek->SaveSettings(ini.get(), L"Taskbar");
        ASSERT_TRUE(ini->UpdateFile());
    }
    // The file is written as UTF-16 with its byte-order mark.
    const std::vector<uint8_t> bytes = ReadBytes(file);
    ASSERT_GE(bytes.size(), 2u);
    // Skips the two bytes of the byte-order mark and reads the rest as UTF-16 characters, two
    // bytes each.
    const std::wstring text(reinterpret_cast<const wchar_t *>(bytes.data() + 2), (bytes.size() - 2) / 2);
    EXPECT_NE(text.find(L"[Taskbar]"), std::wstring::npos) << text.size();
    EXPECT_NE(text.find(L"ShowStatusAsColor=0"), std::wstring::npos);
    EXPECT_NE(text.find(L"ShowPlayingProgress=1"), std::wstring::npos);
    f.Peek->SetShowStatusAsColor(true);
    auto ini = New<TORBIniFile>(file);
    f.Peek->LoadSettings(ini.get(), L"Taskbar");
    EXPECT_FALSE(f.Peek->ShowStatusAsColor());
    EXPECT_TRUE(f.Peek->ShowPlayingProgress());
}

// With the real back end, Active must match what the real taskbar reports. SetProgressState must
// succeed unless no taskbar is available. The last two messages run the real handlers with no
// outcome checked.
TEST(AeroPeek, TheRealTaskbarIsMadeAndCalled) {
    auto form = MakeForm();
    form->Show();
    auto peek = New<TORBAeroPeek>(form.get());
    ASSERT_NE(peek->TaskbarList(), nullptr);
    EXPECT_EQ(peek->Active(), peek->TaskbarList()->TaskbarAvailable());
    peek->UpdateProgress(30, 100);
    peek->Buttons()->Add()->SetHint(L"Pause");
    EXPECT_TRUE(SUCCEEDED(peek->TaskbarList()->SetProgressState(form->Handle(), TBPF_NORMAL)) ||
                !peek->TaskbarList()->TaskbarAvailable());
    EXPECT_TRUE(peek->TaskbarList()->AllowMessage(form->Handle(), WM_TASKBARBUTTONCREATED));
    SendMessageW(form->Handle(), WM_TASKBARBUTTONCREATED, 0, 0);
    SendMessageW(form->Handle(), WM_DWMSENDICONICTHUMBNAIL, 0, MAKELPARAM(90, 160));
}

} // namespace
