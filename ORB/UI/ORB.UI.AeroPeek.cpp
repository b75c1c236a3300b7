/*
 * Drives a form's taskbar integration: the progress bar's state, the thumbnail toolbar buttons,
 * and custom DWM thumbnail and live-preview bitmaps. TORBAeroPeek hooks the owner form's window
 * procedure. It reaches the taskbar only through an IORBTaskbarBackEnd from a factory; the default
 * one wraps ITaskbarList3 and late-bound dwmapi and user32 functions. Everything stays idle while
 * FActive is false. TaskbarButtonCreated recomputes FActive and then pushes progress, buttons and
 * DWM attributes. DWM's bitmap requests start a 40 ms timer that re-captures the form until the
 * cursor leaves the taskbar windows.
 */
#include "ORB.UI.AeroPeek.h"

#include "ApiLookup.h"
#include "Forms.h"
#include "ORB.FileFormats.INI.h"
#include "ORB.Geometry.h"
#include "ORB.Graphics.h"
#include "ORB.Timers.h"
#include "ORB.Utils.Common.h"

#include <algorithm>
#include <dwmapi.h>
#include <wrl/client.h>

// Stays 0 until InitializeORBUIAeroPeek registers the message; WndProc ignores it while 0.
UINT WM_TASKBARBUTTONCREATED = 0;

namespace {

const wchar_t kTaskbarButtonCreated[] = L"TaskbarButtonCreated";
const wchar_t kShowPlayingProgress[] = L"ShowPlayingProgress";
const wchar_t kShowStatusAsColor[] = L"ShowStatusAsColor";
// Windows under the mouse while it rests on the taskbar or on a thumbnail.
const wchar_t *const kTaskbarClasses[] = {L"TaskListThumbnailWnd", L"MSTaskListWClass", L"ToolbarWindow32"};

// About 25 refreshes a second while the mouse rests on the taskbar.
constexpr UINT kUpdateInterval = 40; // ms
constexpr WORD kThumbButtonClicked = THBN_CLICKED;
// Asks for client, frame, background and child windows, so that WM_PRINT yields the whole window.
constexpr DWORD kPrintFlags = PRF_CLIENT | PRF_NONCLIENT | PRF_ERASEBKGND | PRF_CHILDREN;

// ---- The real back end ----------------------------------------------------------------------

class TTaskbarListBackEnd final : public IORBTaskbarBackEnd {
public:
    TTaskbarListBackEnd() {
        Microsoft::WRL::ComPtr<ITaskbarList3> list;
        // On any failure FList stays null: TaskbarAvailable answers false and each call answers
        // E_NOINTERFACE.
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&list)))) return;
        // The object refuses every other call until it has been initialised.
        if (FAILED(list->HrInit())) return;
        FList = std::move(list);
    }

    bool TaskbarAvailable() const override { return FList != nullptr; }
    HRESULT SetProgressState(HWND wnd, TBPFLAG state) override {
        return FList ? FList->SetProgressState(wnd, state) : E_NOINTERFACE;
    }
    HRESULT SetProgressValue(HWND wnd, ULONGLONG completed, ULONGLONG total) override {
        return FList ? FList->SetProgressValue(wnd, completed, total) : E_NOINTERFACE;
    }
    HRESULT ThumbBarSetImageList(HWND wnd, HIMAGELIST images) override {
        return FList ? FList->ThumbBarSetImageList(wnd, images) : E_NOINTERFACE;
    }
    HRESULT ThumbBarAddButtons(HWND wnd, UINT count, THUMBBUTTON *buttons) override {
        return FList ? FList->ThumbBarAddButtons(wnd, count, buttons) : E_NOINTERFACE;
    }
    HRESULT ThumbBarUpdateButtons(HWND wnd, UINT count, THUMBBUTTON *buttons) override {
        return FList ? FList->ThumbBarUpdateButtons(wnd, count, buttons) : E_NOINTERFACE;
    }

    HRESULT SetWindowAttribute(HWND wnd, DWORD attribute, BOOL value) override {
        // Looked up once per process on first use; when the export is missing, the call answers
        // E_NOTIMPL.
        static const auto set = obGetApi<decltype(&DwmSetWindowAttribute)>(L"dwmapi.dll", "DwmSetWindowAttribute");
        return set ? set(wnd, attribute, &value, sizeof(value)) : E_NOTIMPL;
    }
    HRESULT InvalidateIconicBitmaps(HWND wnd) override {
        static const auto invalidate =
            obGetApi<decltype(&DwmInvalidateIconicBitmaps)>(L"dwmapi.dll", "DwmInvalidateIconicBitmaps");
        return invalidate ? invalidate(wnd) : E_NOTIMPL;
    }
    HRESULT SetIconicThumbnail(HWND wnd, HBITMAP bitmap) override {
        static const auto set = obGetApi<decltype(&DwmSetIconicThumbnail)>(L"dwmapi.dll", "DwmSetIconicThumbnail");
        return set ? set(wnd, bitmap, 0) : E_NOTIMPL;
    }
    HRESULT SetIconicLivePreviewBitmap(HWND wnd, HBITMAP bitmap, bool displayFrame) override {
        static const auto set =
            obGetApi<decltype(&DwmSetIconicLivePreviewBitmap)>(L"dwmapi.dll", "DwmSetIconicLivePreviewBitmap");
        // DWM_SIT_DISPLAYFRAME asks DWM to draw a window frame around the preview bitmap.
        return set ? set(wnd, bitmap, nullptr, displayFrame ? DWM_SIT_DISPLAYFRAME : 0) : E_NOTIMPL;
    }

    bool AllowMessage(HWND wnd, UINT message) override {
        static const auto allow =
            obGetApi<decltype(&ChangeWindowMessageFilterEx)>(L"user32.dll", "ChangeWindowMessageFilterEx");
        // False when the function is missing or the call fails; callers ignore the result.
        return allow && allow(wnd, message, MSGFLT_ALLOW, nullptr);
    }

private:
    Microsoft::WRL::ComPtr<ITaskbarList3> FList;
};

// The taskbar state that shows status.
TBPFLAG StatusColor(uint8_t status) {
    // Any other status, including unknown values, shows the normal bar state.
    switch (status) {
    case kAeroPeekStatusPaused:
        return TBPF_PAUSED;
    case kAeroPeekStatusError:
        return TBPF_ERROR;
    default:
        return TBPF_NORMAL;
    }
}

bool IsTaskbarClass(HWND wnd) {
    wchar_t name[64];
    // The 64-character buffer takes every listed class name whole; the comparison below ignores
    // case.
    if (!wnd || !GetClassNameW(wnd, name, 64)) return false;
    return std::any_of(std::begin(kTaskbarClasses), std::end(kTaskbarClasses),
                       [&](const wchar_t *c) { return lstrcmpiW(name, c) == 0; });
}

} // namespace

std::unique_ptr<IORBTaskbarBackEnd> obCreateTaskbarBackEnd() { return std::make_unique<TTaskbarListBackEnd>(); }

// ---------------------------------------------------------------------------------------
// TORBAeroPeekButton

void TORBAeroPeekButton::SetEnabled(bool value) {
    // Each setter skips unchanged values; Changed(false) reports to the collection, whose Update
    // rebuilds the thumbnail buttons.
    if (FEnabled == value) return;
    FEnabled = value;
    Changed(false);
}

void TORBAeroPeekButton::SetHint(const std::wstring &value) {
    if (FHint == value) return;
    FHint = value;
    Changed(false);
}

void TORBAeroPeekButton::SetImageIndex(int32_t value) {
    if (FImageIndex == value) return;
    FImageIndex = value;
    Changed(false);
}

TORBAeroPeekButtons::TORBAeroPeekButtons(TORBAeroPeek *owner)
    : TCollection(CreateCollectionItem<TORBAeroPeekButton>), FOwner(owner) {}

void TORBAeroPeekButtons::Update(TCollectionItem *) {
    // Without an owner, item changes go nowhere.
    if (FOwner) FOwner->UpdateButtons();
}

// ---------------------------------------------------------------------------------------
// TORBAeroPeek

TORBAeroPeek::TORBAeroPeek(TCustomForm *ownerForm, const TORBTaskbarBackEndFactory &backEndFactory)
    : FOwnerForm(ownerForm), FBackEndFactory(backEndFactory ? backEndFactory : obCreateTaskbarBackEnd) {}

void TORBAeroPeek::AfterConstruction() {
    TORBUnknownObject::AfterConstruction();
    // The image list and buttons exist before the hook and before TaskbarButtonCreated, which
    // reads both.
    FImages = New<TORBImageList>(nullptr);
    // The buttons are rebuilt on image changes because UpdateButtons re-sends the image list
    // handle.
    FImages->OnChange = [this](TObject *) { UpdateButtons(); };
    FButtons = New<TORBAeroPeekButtons>(this);
    FFormHook = std::make_unique<TWindowMethodHook>(
        FOwnerForm, [this](TMessage &message, const TWndMethod &next) { WndProc(message, next); });
    FTaskbarList = FBackEndFactory();
    // If the form already has a window, WM_CREATE and possibly the taskbar message have passed, so
    // their set-up runs here.
    if (FOwnerForm->HandleAllocated()) {
        AllowTaskbarMessages();
        TaskbarButtonCreated();
    }
}

void TORBAeroPeek::BeforeDestruction() {
    if (FTaskbarList && FOwnerForm->HandleAllocated())
        FTaskbarList->SetWindowAttribute(FormWindow(), DWMWA_HAS_ICONIC_BITMAP, FALSE);
    // The hook goes first, so that no message reaches WndProc while timers and the back end are
    // freed.
    FFormHook.reset();
    FUpdateTimer.reset();
    FEndedTimer.reset();
    FActive = false;
    FTaskbarList.reset();
    TORBUnknownObject::BeforeDestruction();
}

TORBAeroPeek::~TORBAeroPeek() = default;

HWND TORBAeroPeek::FormWindow() const { return FOwnerForm->Handle(); }

void TORBAeroPeek::AllowTaskbarMessages() {
    if (!FTaskbarList) return;
    const HWND wnd = FormWindow();
    FTaskbarList->AllowMessage(wnd, WM_TASKBARBUTTONCREATED);
    // Lets these messages through the window's message filter; thumbnail button clicks arrive as
    // WM_COMMAND.
    FTaskbarList->AllowMessage(wnd, WM_COMMAND); // the thumbnail buttons' clicks
}

void TORBAeroPeek::WndProc(TMessage &message, const TWndMethod &next) {
    switch (message.Msg) {
    case WM_COMMAND:
        // The low word is the button's iId, which UpdateButtons sets to its index; the click is
        // not passed on.
        if (HIWORD(message.WParam) == kThumbButtonClicked) {
            ButtonClick(LOWORD(message.WParam));
            return;
        }
        break;
    case WM_DWMSENDICONICTHUMBNAIL:
        // The high word is the requested width and the low word the height: for example, an LParam
        // of 0x00C80096 gives 200 x 150.
        FThumbnailSize = {static_cast<LONG>(HIWORD(message.LParam)), static_cast<LONG>(LOWORD(message.LParam))};
        StartUpdates();
        return;
    case WM_DWMSENDICONICLIVEPREVIEWBITMAP:
        // Both DWM requests are answered by the timer-driven refresh and are not passed on.
        StartUpdates();
        return;
    default:
        break;
    }
    next(message);
    // Handled after the form's own processing, so the form sees the message first.
    if (message.Msg == WM_TASKBARBUTTONCREATED && WM_TASKBARBUTTONCREATED != 0) {
        TaskbarButtonCreated();
    } else if (message.Msg == WM_CREATE && FTaskbarList) {
        AllowTaskbarMessages();
        // After WM_CREATE the window exists, so the filter and the iconic attribute can be set on
        // it.
        FTaskbarList->SetWindowAttribute(FormWindow(), DWMWA_HAS_ICONIC_BITMAP, TRUE);
    }
}

void TORBAeroPeek::TaskbarButtonCreated() {
    // A new taskbar button has no buttons yet, so they must be added again rather than updated.
    FActive = false;
    FThumbButtonsAdded = false;
    // The handler runs while FActive is false, so the setters it calls only store values; the
    // state is pushed below.
    if (OnInitialize) OnInitialize(this);
    FActive = FTaskbarList && FTaskbarList->TaskbarAvailable() && IsWin7OrLater;
    if (!FActive) return;
    UpdateTaskbarProgress();
    UpdateButtons();
    const HWND wnd = FormWindow();
    FTaskbarList->SetWindowAttribute(wnd, DWMWA_HAS_ICONIC_BITMAP, TRUE);
    Invalidate();
    // Forces iconic representation only when the preview is custom-drawn or custom.
    FTaskbarList->SetWindowAttribute(wnd, DWMWA_FORCE_ICONIC_REPRESENTATION,
                                     (OnCustomDraw || FCustomPreview) ? TRUE : FALSE);
}

void TORBAeroPeek::ButtonClick(int32_t index) {
    if (OnButtonClick) OnButtonClick(this, index);
}

// ---- Progress ---------------------------------------------------------------------------

void TORBAeroPeek::UpdateProgress(int64_t progress, int64_t total) {
    if (progress == FProgress && total == FTotal) return;
    FProgress = progress;
    FTotal = total;
    UpdateTaskbarProgress();
}

void TORBAeroPeek::SetStatus(uint8_t value) {
    if (FStatus == value) return;
    FStatus = value;
    UpdateTaskbarProgress();
}

void TORBAeroPeek::SetShowPlayingProgress(bool value) {
    if (FShowPlayingProgress == value) return;
    FShowPlayingProgress = value;
    UpdateTaskbarProgress();
}

void TORBAeroPeek::SetShowStatusAsColor(bool value) {
    if (FShowStatusAsColor == value) return;
    FShowStatusAsColor = value;
    UpdateTaskbarProgress();
}

// The taskbar divides by the total, so a total of 0 never reaches it: a coloured bar without
// a total is shown full. The value is kept within 0 .. total.
void TORBAeroPeek::UpdateTaskbarProgress() {
    if (!FActive) return;
    const HWND wnd = FormWindow();
    // Only positive values count: for example, progress 0 with total 0 shows no bar.
    const bool anything = FProgress > 0 || FTotal > 0;
    TBPFLAG state = TBPF_NOPROGRESS;
    // Without a total, the bar is sent as 100 of 100: for example, paused with total 0 shows a
    // full paused bar.
    ULONGLONG completed = 100, total = 100;
    if (FShowPlayingProgress && anything) {
        if (FTotal == 0 && FShowIndeterminate)
            state = TBPF_INDETERMINATE;
        else if (FShowStatusAsColor)
            state = StatusColor(FStatus);
        else
            state = FTotal == 0 ? TBPF_NOPROGRESS : TBPF_NORMAL;
        if (FTotal > 0) {
            total = static_cast<ULONGLONG>(FTotal);
            // Out-of-range progress is clamped: 150 of 100 sends 100, and -5 sends 0.
            completed = static_cast<ULONGLONG>(std::clamp<int64_t>(FProgress, 0, FTotal));
        }
    } else if (FShowStatusAsColor && anything) {
        state = StatusColor(FStatus);
    }
    FTaskbarList->SetProgressState(wnd, state);
    // A value is only sent for states that draw a bar.
    if (state != TBPF_NOPROGRESS && state != TBPF_INDETERMINATE) FTaskbarList->SetProgressValue(wnd, completed, total);
}

// ---- Thumbnail buttons ------------------------------------------------------------------

void TORBAeroPeek::UpdateButtons() {
    if (!FActive || !FButtons) return;
    // Buttons beyond kAeroPeekMaxButtons are ignored.
    const int32_t count = std::min(kAeroPeekMaxButtons, FButtons->Count());
    for (int32_t i = 0; i < count; ++i) {
        const TORBAeroPeekButton *button = FButtons->Items(i);
        THUMBBUTTON &t = FThumbButtons[static_cast<size_t>(i)];
        t = THUMBBUTTON{};
        t.dwMask = static_cast<THUMBBUTTONMASK>(THB_BITMAP | THB_TOOLTIP | THB_FLAGS);
        t.iId = static_cast<UINT>(i);
        t.iBitmap = static_cast<UINT>(button->ImageIndex());
        // The hint is cut to fit szTip with its terminator.
        const size_t length = std::min<size_t>(button->Hint().size(), std::size(t.szTip) - 1);
        std::copy_n(button->Hint().data(), length, t.szTip);
        t.szTip[length] = L'\0';
        t.dwFlags = button->Enabled() ? THBF_ENABLED : THBF_DISABLED;
    }
    const HWND wnd = FormWindow();
    // The image list is re-sent on every update, so image changes show even without button
    // changes.
    FTaskbarList->ThumbBarSetImageList(wnd, FImages->Handle());
    if (count == 0) return; // the taskbar takes buttons once and never fewer: add them when there are some
    // The first non-empty set is added once; later calls only update the buttons already there.
    if (!FThumbButtonsAdded) {
        FTaskbarList->ThumbBarAddButtons(wnd, static_cast<UINT>(count), FThumbButtons.data());
        FThumbButtonsAdded = true;
    } else {
        FTaskbarList->ThumbBarUpdateButtons(wnd, static_cast<UINT>(count), FThumbButtons.data());
    }
}

// ---- Settings ---------------------------------------------------------------------------

void TORBAeroPeek::LoadSettings(TORBIniFile *ini, const std::wstring &section) {
    // Both options default to true when the section lacks them.
    SetShowPlayingProgress(ini->ReadBool(section, kShowPlayingProgress, true));
    SetShowStatusAsColor(ini->ReadBool(section, kShowStatusAsColor, true));
}

void TORBAeroPeek::SaveSettings(TORBIniFile *ini, const std::wstring &section) {
    ini->WriteBool(section, kShowPlayingProgress, FShowPlayingProgress);
    ini->WriteBool(section, kShowStatusAsColor, FShowStatusAsColor);
}

// ---- Preview ----------------------------------------------------------------------------

void TORBAeroPeek::Invalidate() {
    if (!FActive) return;
    // While refreshing, the bitmaps are redrawn now; otherwise DWM is asked to request them again,
    // which arrives as the messages that start updates.
    if (FUpdateTimer)
        UpdateBitmaps();
    else
        FTaskbarList->InvalidateIconicBitmaps(FormWindow());
}

void TORBAeroPeek::StartUpdates() {
    // A timer stopped in its own handler is freed here, outside that handler.
    FEndedTimer.reset();
    if (!FUpdateTimer)
        FUpdateTimer = TORBTimer::CreateEx([this](TObject *sender) { UpdateTimerTick(sender); }, kUpdateInterval);
    Invalidate();
}

void TORBAeroPeek::UpdateTimerTick(TObject *) {
    POINT cursor{};
    // The cursor is still over a taskbar or thumbnail window, so refreshing goes on.
    if (GetCursorPos(&cursor) && IsTaskbarClass(WindowFromPoint(cursor))) {
        UpdateBitmaps();
        return;
    }
    // The mouse left the taskbar. The timer is inside its own handler here, so it is only
    // stopped now and freed later.
    FUpdateTimer->SetEnabled(false);
    // Kept alive in FEndedTimer until the next StartUpdates or BeforeDestruction frees it.
    FEndedTimer = std::move(FUpdateTimer);
}

void TORBAeroPeek::UpdateBitmaps() {
    if (!FActive) return;
    const HWND wnd = FormWindow();
    const TOwned<TORBDib> thumbnail = CreateThumbnail(FThumbnailSize);
    if (!thumbnail->IsEmpty()) FTaskbarList->SetIconicThumbnail(wnd, thumbnail->Handle());
    bool frame = false;
    const TOwned<TORBDib> preview = Capture(frame);
    if (!preview->IsEmpty()) FTaskbarList->SetIconicLivePreviewBitmap(wnd, preview->Handle(), frame);
}

// The form as the window manager would show it: painted by itself, or, while minimised, its
// big icon in the middle of its restored size. Opaque, as the window manager reads alpha.
TOwned<TORBDib> TORBAeroPeek::Capture(bool &frame) {
    const HWND wnd = FormWindow();
    const LONG_PTR style = GetWindowLongPtrW(wnd, GWL_STYLE);
    const LONG_PTR exStyle = GetWindowLongPtrW(wnd, GWL_EXSTYLE);
    // A frame is asked for only for bordered windows that are not layered.
    frame = (style & WS_BORDER) != 0 && (exStyle & WS_EX_LAYERED) == 0;
    RECT r{};
    const bool minimised = IsIconic(wnd) != FALSE;
    if (minimised) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        GetWindowPlacement(wnd, &placement);
        // A minimised window's own rect is not its restored size, so the normal placement gives
        // the size.
        r = placement.rcNormalPosition;
    } else {
        GetWindowRect(wnd, &r);
    }
    // At least 1 x 1, so that a zero-sized window still yields a DIB.
    auto dib = New<TORBDib>(std::max<int32_t>(r.right - r.left, 1), std::max<int32_t>(r.bottom - r.top, 1));
    if (dib->IsEmpty()) return dib;
    if (minimised) {
        const RECT all = dib->ClientRect();
        FillRect(dib->DC(), &all, GetSysColorBrush(COLOR_WINDOW));
        const auto icon = reinterpret_cast<HICON>(SendMessageW(wnd, WM_GETICON, ICON_BIG, 0));
        const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
        // Centred: for example, 800 x 600 with a 32-pixel icon draws at (384, 284).
        if (icon)
            DrawIconEx(dib->DC(), (dib->Width() - cx) / 2, (dib->Height() - cy) / 2, icon, cx, cy, 0, nullptr,
                       DI_NORMAL);
    } else {
        SendMessageW(wnd, WM_PRINT, reinterpret_cast<WPARAM>(dib->DC()), kPrintFlags);
    }
    GdiFlush();
    // Every alpha byte is set to 255, since the window manager reads the alpha channel.
    dib->MakeOpaque();
    return dib;
}

TOwned<TORBDib> TORBAeroPeek::CreateThumbnail(SIZE size) {
    bool frame = false;
    const TOwned<TORBDib> source = Capture(frame);
    // The requested size is fitted to the capture's width and height by obFitSize.
    const SIZE fitted = obFitSize(size, source->Width(), source->Height(), TORBFitMode::fmFit);
    auto thumbnail = New<TORBDib>(std::max<LONG>(fitted.cx, 1), std::max<LONG>(fitted.cy, 1));
    if (source->IsEmpty() || thumbnail->IsEmpty()) return thumbnail;
    // HALFTONE averages source pixels when shrinking; the brush origin is reset after choosing it,
    // as that mode requires.
    SetStretchBltMode(thumbnail->DC(), HALFTONE);
    SetBrushOrgEx(thumbnail->DC(), 0, 0, nullptr);
    StretchBlt(thumbnail->DC(), 0, 0, thumbnail->Width(), thumbnail->Height(), source->DC(), 0, 0, source->Width(),
               source->Height(), SRCCOPY);
    GdiFlush();
    thumbnail->MakeOpaque();
    return thumbnail;
}

// ---------------------------------------------------------------------------------------

void InitializeORBUIAeroPeek() { WM_TASKBARBUTTONCREATED = RegisterWindowMessageW(kTaskbarButtonCreated); }

// Nothing to undo: the registered message needs no release.
void FinalizeORBUIAeroPeek() {}
