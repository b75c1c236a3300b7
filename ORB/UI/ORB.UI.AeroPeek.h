// ORB.UI.AeroPeek.h — one form's taskbar button on Windows 7 and later: a progress bar and
// status colour on the button, up to seven thumbnail toolbar buttons, and the form's own
// thumbnail and live-preview bitmaps handed to the window manager. Everything is quiet on
// earlier systems or when the taskbar object cannot be made.
//
// The taskbar and window-manager calls go through a back end (IORBTaskbarBackEnd): the real
// one speaks to ITaskbarList3 and dwmapi; another one can stand in to observe what the form's
// taskbar helper asks for.
#pragma once

#include "Collection.h"
#include "ControlMessages.h"
#include "Handles.h"
#include "ORB.Classes.h"
#include "ORB.UI.ImageList.h"
#include "WindowMethodHook.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <shobjidl.h>
#include <string>
#include <windows.h>

class TCustomForm;
class TORBAeroPeek;
class TORBDib;
class TORBIniFile;
class TORBTimer;

// ---------------------------------------------------------------------------------------
// The taskbar and window-manager calls one form needs. Every call reports by result.

class IORBTaskbarBackEnd {
public:
    virtual ~IORBTaskbarBackEnd() = default;

    // Whether the taskbar object (ITaskbarList3, initialised) exists; without it no
    // taskbar call is made.
    virtual bool TaskbarAvailable() const = 0;
    virtual HRESULT SetProgressState(HWND wnd, TBPFLAG state) = 0;
    virtual HRESULT SetProgressValue(HWND wnd, ULONGLONG completed, ULONGLONG total) = 0;
    virtual HRESULT ThumbBarSetImageList(HWND wnd, HIMAGELIST images) = 0;
    virtual HRESULT ThumbBarAddButtons(HWND wnd, UINT count, THUMBBUTTON *buttons) = 0;
    virtual HRESULT ThumbBarUpdateButtons(HWND wnd, UINT count, THUMBBUTTON *buttons) = 0;

    // The window manager: a BOOL window attribute, the request for new iconic bitmaps, and
    // the two iconic bitmaps.
    virtual HRESULT SetWindowAttribute(HWND wnd, DWORD attribute, BOOL value) = 0;
    virtual HRESULT InvalidateIconicBitmaps(HWND wnd) = 0;
    virtual HRESULT SetIconicThumbnail(HWND wnd, HBITMAP bitmap) = 0;
    virtual HRESULT SetIconicLivePreviewBitmap(HWND wnd, HBITMAP bitmap, bool displayFrame) = 0;

    // Lets message through the message filter of an elevated process into wnd: Explorer
    // runs below an elevated setup and its messages are dropped otherwise.
    virtual bool AllowMessage(HWND wnd, UINT message) = 0;
};

// The real back end: ITaskbarList3 made in-process and initialised (HrInit); the window
// manager and the message filter through their system libraries where they exist.
std::unique_ptr<IORBTaskbarBackEnd> obCreateTaskbarBackEnd();

using TORBTaskbarBackEndFactory = std::function<std::unique_ptr<IORBTaskbarBackEnd>()>;

// The message number registered under "TaskbarButtonCreated" (0 before start-up).
extern UINT WM_TASKBARBUTTONCREATED;

// ---------------------------------------------------------------------------------------
// Thumbnail buttons

class TORBAeroPeekButton : public TCollectionItem {
public:
    explicit TORBAeroPeekButton(TCollection *collection) : TCollectionItem(collection) {}

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    const std::wstring &Hint() const { return FHint; }
    void SetHint(const std::wstring &value);
    int32_t ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int32_t value);

protected:
    ~TORBAeroPeekButton() override = default;

private:
    bool FEnabled = true;
    std::wstring FHint;
    int32_t FImageIndex = -1;
};

// Any change of the collection updates the thumbnail buttons of its owner.
class TORBAeroPeekButtons : public TCollection {
public:
    explicit TORBAeroPeekButtons(TORBAeroPeek *owner);

    TORBAeroPeek *Owner() const { return FOwner; }
    TORBAeroPeekButton *Add() { return static_cast<TORBAeroPeekButton *>(TCollection::Add()); }
    TORBAeroPeekButton *Items(int32_t index) const {
        return static_cast<TORBAeroPeekButton *>(TCollection::Items(index));
    }

protected:
    ~TORBAeroPeekButtons() override = default;
    void Update(TCollectionItem *item) override;

private:
    TORBAeroPeek *FOwner;
};

// ---------------------------------------------------------------------------------------
// TORBAeroPeek

// Taskbar status colours.
constexpr uint8_t kAeroPeekStatusNormal = 0;
constexpr uint8_t kAeroPeekStatusPaused = 1;
constexpr uint8_t kAeroPeekStatusError = 2;

constexpr int32_t kAeroPeekMaxButtons = 7; // the taskbar shows no more

class TORBAeroPeek : public TORBUnknownObject {
public:
    using TButtonClickEvent = std::function<void(TObject *sender, int32_t buttonIndex)>;

    // Hooks ownerForm's window procedure and makes the taskbar back end (the real one unless
    // another factory is given; a factory returning nil means no taskbar at all). When the
    // form's window exists already, the taskbar state is applied at once.
    explicit TORBAeroPeek(TCustomForm *ownerForm, const TORBTaskbarBackEndFactory &backEndFactory = {});
    void AfterConstruction() override;
    // Turns the iconic bitmaps off, gives the form its window procedure back, ends the
    // preview updates.
    void BeforeDestruction() override;

    TORBAeroPeekButtons *Buttons() const { return FButtons.get(); }
    TORBImageList *Images() const { return FImages.get(); }
    TCustomForm *OwnerForm() const { return FOwnerForm; }
    IORBTaskbarBackEnd *TaskbarList() const { return FTaskbarList.get(); }

    bool Active() const { return FActive; }
    bool CustomPreview() const { return FCustomPreview; }
    void SetCustomPreview(bool value) { FCustomPreview = value; }

    int64_t Progress() const { return FProgress; }
    int64_t Total() const { return FTotal; }
    // Stores the values and updates the taskbar when either changed.
    void UpdateProgress(int64_t progress, int64_t total);

    uint8_t Status() const { return FStatus; }
    void SetStatus(uint8_t value);
    bool ShowPlayingProgress() const { return FShowPlayingProgress; }
    void SetShowPlayingProgress(bool value);
    bool ShowIndeterminate() const { return FShowIndeterminate; }
    void SetShowIndeterminate(bool value) { FShowIndeterminate = value; }
    bool ShowStatusAsColor() const { return FShowStatusAsColor; }
    void SetShowStatusAsColor(bool value);

    SIZE ThumbnailSize() const { return FThumbnailSize; }
    bool ThumbButtonsAdded() const { return FThumbButtonsAdded; }
    const std::array<THUMBBUTTON, kAeroPeekMaxButtons> &ThumbButtons() const { return FThumbButtons; }
    // Whether the preview is being refreshed (the mouse is over the taskbar).
    bool Updating() const { return FUpdateTimer != nullptr; }

    // "ShowPlayingProgress" and "ShowStatusAsColor" of section (default True).
    virtual void LoadSettings(TORBIniFile *ini, const std::wstring &section);
    virtual void SaveSettings(TORBIniFile *ini, const std::wstring &section);

    // When active: the bitmaps at once while the preview updates run, else the window
    // manager is asked for new ones.
    void Invalidate();

    // Handed to the thumbnail buttons; the toolbar is rebuilt from Buttons when active.
    void UpdateButtons();

    TButtonClickEvent OnButtonClick;
    TNotifyEvent OnCustomDraw;
    TNotifyEvent OnInitialize;

protected:
    ~TORBAeroPeek() override;

    virtual void ButtonClick(int32_t index);
    // The captured form fitted into size (halftone stretch).
    virtual TOwned<TORBDib> CreateThumbnail(SIZE size);
    // Explorer made (or re-made) the button: everything is applied again.
    virtual void TaskbarButtonCreated();

private:
    void WndProc(TMessage &message, const TWndMethod &next);
    void UpdateTaskbarProgress();
    void StartUpdates();
    void UpdateTimerTick(TObject *sender);
    void UpdateBitmaps();
    TOwned<TORBDib> Capture(bool &frame);
    HWND FormWindow() const;
    void AllowTaskbarMessages();

    TCustomForm *FOwnerForm;
    TORBTaskbarBackEndFactory FBackEndFactory;
    TOwned<TORBAeroPeekButtons> FButtons;
    TOwned<TORBImageList> FImages;
    TOwned<TORBTimer> FUpdateTimer;
    TOwned<TORBTimer> FEndedTimer;                // stopped by its own tick, freed at the next start
    std::unique_ptr<TWindowMethodHook> FFormHook; // on the owner form from construction to destruction
    std::unique_ptr<IORBTaskbarBackEnd> FTaskbarList;
    std::array<THUMBBUTTON, kAeroPeekMaxButtons> FThumbButtons{};
    SIZE FThumbnailSize{};
    int64_t FProgress = 0;
    int64_t FTotal = 0;
    uint8_t FStatus = kAeroPeekStatusNormal;
    bool FActive = false;
    bool FCustomPreview = false;
    bool FShowPlayingProgress = true;
    bool FShowIndeterminate = true;
    bool FShowStatusAsColor = true;
    bool FThumbButtonsAdded = false;
};

void InitializeORBUIAeroPeek();
void FinalizeORBUIAeroPeek();
