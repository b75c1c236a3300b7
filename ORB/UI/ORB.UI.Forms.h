// ORB.UI.Forms.h — the library's dialogs and main windows: a form with inner padding, a skin
// style for its background, a title bar that follows the application's dark mode, stay-on-top
// management that yields to modal dialogs, the dialog keys Ctrl+Enter and Esc, its placement
// saved to and restored from an INI file, image lists that follow the DPI and dark mode, and
// message hooks around its window procedure. Main thread only.
#pragma once

#include "ORB.FileFormats.INI.h"
#include "ORB.UI.Controls.Base.h"
#include "ORB.UI.Forms.Base.h"
#include "ORB.UI.Resources.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>

// The colours of a form, resolved through the skin.
class TORBStyleForm : public TORBStyle {
public:
    using TORBStyle::TORBStyle;

    TORBResourceColor *ColorBorder1() { return GetColor(0); }         // "Form.Colors.Border"
    TORBResourceColor *ColorBorder2() { return GetColor(1); }         // "Form.Colors.BorderInactive"
    TORBResourceColor *ColorContent() { return GetColor(2); }         // "Form.Colors.Background"
    TORBResourceColor *ColorCaption() { return GetColor(3); }         // "Form.Colors.CaptionText"
    TORBResourceColor *ColorCaptionInactive() { return GetColor(4); } // "Form.Colors.CaptionTextInactive"
    TORBResourceColor *ColorText() { return GetColor(5); }            // "Form.Colors.Text"
    TORBResourceTexture *Glyphs() { return GetTexture(6); }           // "Form.Textures.Glyphs"

protected:
    ~TORBStyleForm() override = default;
    void InitializeResources() override;
};

enum class TShowInTaskbar : uint8_t { stDefault, stAlways, stNever };

// The window that owns a dialog (a distinct type, so that nullptr still means "no owner").
struct TORBDialogOwner {
    HWND Window;
};

// A message hook: true consumes the message.
using TORBMessageHook = std::function<bool(TMessage &message)>;

// Placement keys of LoadPosition and SavePosition.
extern const wchar_t kORBFormWindowRect[];      // "WindowRect"
extern const wchar_t kORBFormWindowMaximized[]; // "WindowMaximized"

class TORBCustomForm : public TORBBasicForm, public IORBResourceProvider, public IORBResourceChangeListener {
public:
    explicit TORBCustomForm(TComponent *owner);
    // A dialog owned by the window ownerWnd: the owner component is the control of that
    // window (its form for a control on a form), else the application; ownerWnd becomes the
    // owner of the dialog's window.
    explicit TORBCustomForm(TORBDialogOwner ownerWnd);
    // Makes a dialog of class T (constructed from ownerWnd), which its owner component frees.
    template <typename T> static T *CreateDialogForm(HWND ownerWnd) {
        return New<T>(TORBDialogOwner{ownerWnd}).release();
    }
    void AfterConstruction() override;
    void BeforeDestruction() override;

    TORBStyleForm *Style() const { return FStyle.get(); }
    HWND OwnerWindow() const { return FOwnerWindow; }

    // Keeps the form above other windows while no modal dialog runs: StayOnTop, or an owner
    // window that belongs to a custom form that is on top.
    virtual bool IsStayOnTop();
    // Shows the form and brings it to the foreground (hidden first when the application's
    // main window is minimized).
    virtual void ShowAndActivate();

    // The section of the placement keys: the form's name.
    virtual std::wstring GetConfigSection();
    // Restores the normal bounds (position as stored; size scaled from 96 DPI to the form's
    // DPI for a resizable form, else the form's own) and, for a resizable form, the
    // maximized state. The form is kept fully on a monitor.
    virtual void LoadPosition(TORBIniFile *config);
    // Stores the normal bounds (size converted to 96 DPI) and the maximized state; nothing
    // without a window.
    virtual void SavePosition(TORBIniFile *config);

    // Message hooks, asked newest first; the first that returns true consumes the message.
    // Pre hooks see a message before the form, post hooks after it. Returns an id for RemoveHook.
    int32_t AddPreHook(TORBMessageHook hook);
    int32_t AddPostHook(TORBMessageHook hook);
    void RemoveHook(int32_t id);

    // Re-applies the dark or light title bar of the application's mode (Windows 10 build
    // 18985 and later, with a window).
    void UpdateDarkTitleBar();

    // IORBResourceProvider: the skin's root collection.
    TObject *GetResource(const std::wstring &id, TORBResourceClass resourceClass, TObject *sender) override;
    // IORBResourceChangeListener: the style changed.
    void ResourceChanged(TObject *sender, TORBResource *resource) override;
    // The custom form also follows the dark mode (bit 1): title bar and image lists.
    void ApplicationSettingsChanged(uint8_t changes) override;

    void AdjustClientRect(RECT &rect) override;

protected:
    ~TORBCustomForm() override;

    virtual void AfterCreate();
    virtual bool CanCloseOnEscape();
    virtual void UpdateImageLists();
    virtual void StayOnTopChanged() {}
    virtual void UpdateColors();

    bool DialogKey(TMessage &message) override;
    void DpiChanged() override;
    void CreateParams(TCreateParams &params) override;
    void CreateHandle() override;
    void WndProc(TMessage &message) override;

    // Published by TORBForm.
    TORBPadding *Padding() const { return FPadding.get(); }
    void SetPadding(const TORBPadding *value) { FPadding->Assign(value); }
    TShowInTaskbar ShowInTaskBar() const { return FShowInTaskBar; }
    void SetShowInTaskBar(TShowInTaskbar value);
    bool StayOnTop() const { return FStayOnTop; }
    void SetStayOnTop(bool value);

    bool IsConstructed() const { return FCreationState == kConstructed; }
    int32_t MenuLoopCount() const { return FMenuLoopCount; }
    int32_t PlacementLoadLevel() const { return FPlacementLoadLevel; }

private:
    static constexpr uint8_t kConstructed = 1;
    static constexpr uint8_t kCreating = 2;
    struct THookEntry {
        int32_t Id;
        TORBMessageHook Hook;
    };
    using THookList = std::vector<THookEntry>;

    void BeforeCreate();
    bool IsResizable() const;
    // Asks the hooks newest first; true when one consumed the message.
    bool RunHooks(const std::unique_ptr<THookList> &hooks, TMessage &message);
    int32_t AddHook(std::unique_ptr<THookList> &hooks, TORBMessageHook hook);
    void MakeFullyVisible();

    uint8_t FCreationState = 0;
    int32_t FMenuLoopCount = 0;
    TOwned<TORBPadding> FPadding;
    TShowInTaskbar FShowInTaskBar = TShowInTaskbar::stDefault;
    bool FStayOnTop = false;
    TOwned<TORBStyleForm> FStyle;
    std::unique_ptr<THookList> FPreHooks;
    std::unique_ptr<THookList> FPostHooks;
    int32_t FLastHookId = 0;
    HWND FOwnerWindow = nullptr;
    int32_t FPlacementLoadLevel = 0;
};

// The base of the program's dialogs and of the wizard form.
class TORBForm : public TORBCustomForm {
public:
    using TORBCustomForm::Padding;
    using TORBCustomForm::SetPadding;
    using TORBCustomForm::SetShowInTaskBar;
    using TORBCustomForm::SetStayOnTop;
    using TORBCustomForm::ShowInTaskBar;
    using TORBCustomForm::StayOnTop;
    using TORBCustomForm::TORBCustomForm;

protected:
    ~TORBForm() override = default;
};

// Keeps the topmost state of the custom forms as they want it: a form whose FormStyle is
// fsStayOnTop always, one that IsStayOnTop only while no modal dialog runs. The first form
// made topmost makes the service listen to the application's modal starts and ends.
class TORBStayOnTopHelper {
public:
    TORBStayOnTopHelper() = delete;
    static void Refresh();
};

// Unit shut-down: frees the stay-on-top service's listener and removes the wheel hook.
void FinalizeORBUIForms();
