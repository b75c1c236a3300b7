// Setup.UI.Pages.h — the wizard's pages: the colours every page and the wizard form paint
// with, the page base classes with their control helpers, the list that orders the pages, and
// the pages every product shows (welcome, licence, summary, running, finish and the uninstall
// twins). A page is a hidden control that the wizard form parents, sizes and shows one at a
// time. Each page class reads its texts from the language section named after the class
// without its leading "TSetup"; a control on a page takes its caption from the key equal to
// its name. Main thread only.
#pragma once

#include "ORB.UI.Buttons.h"
#include "ORB.UI.Controls.FormattedLabel.h"
#include "ORB.UI.Controls.Base.h"
#include "ORB.UI.Controls.Memo.h"
#include "ORB.UI.Controls.ProgressBar.h"
#include "ORB.UI.Labels.h"
#include "Setup.Core.h"
#include "Setup.UI.Controls.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <windows.h>

class TORBImage;
class TSetupCustomPage;

// ---- Palette ------------------------------------------------------------------------------

// P0 accent (line under the header), P1 base of P9, P2 page and form background and gradient
// start, P3 gradient end, P4 footer, P5 inner footer line, P6 version text, P7 header text,
// P8 step bar progress, P9 step bar background, P10 step bar marks.
constexpr int32_t kSetupPaletteSize = 11;
using TSetupPalette = std::array<TColor, kSetupPaletteSize>;

// The palette of the application's current mode; computed by UpdateSetupPagePalette.
const TSetupPalette &SetupPagePalette();
TColor SetupPageColor(int32_t index);
// Computes the palette for the light or the dark mode; the form calls it again when the
// application switches modes.
void UpdateSetupPagePalette();
TSetupPalette SetupPaletteFor(bool dark);

// ---- Texts that name a path ----------------------------------------------------------------------

// A sentence that names `path`, laid out so that the path reads as one piece: it starts a line
// of its own, with the quote mark that opens it, instead of being split where the line ends.
// The sentence as it is when it does not hold the path.
std::wstring SetupPathOnItsOwnLine(const std::wstring &sentence, const std::wstring &path);

// ---- Message boxes ------------------------------------------------------------------------------

// Every question and notice of the wizard goes through this one function (owner window, text,
// caption, MB_ flags; returns the ID of the button chosen). It is the library's message box;
// tests put their own answer in its place.
using TSetupMessageBoxFunc =
    std::function<int32_t(HWND owner, const std::wstring &text, const std::wstring &caption, UINT flags)>;
TSetupMessageBoxFunc SetSetupMessageBox(TSetupMessageBoxFunc func); // returns the previous one
int32_t SetupMessageBox(HWND owner, const std::wstring &text, const std::wstring &caption, UINT flags);

// ---- Notifications and closing ------------------------------------------------------------------

// The worker thread waits in its notification until the main thread has handled it. Nothing
// that waits for the worker (a question box, cancelling the run) may run inside one: the
// wizard defers such work until the notification has returned.
class TSetupNotifyScope {
public:
    TSetupNotifyScope();
    ~TSetupNotifyScope();
    TSetupNotifyScope(const TSetupNotifyScope &) = delete;
    TSetupNotifyScope &operator=(const TSetupNotifyScope &) = delete;

    // A notification is being handled on this (the main) thread: inside a scope, or inside a
    // message another thread sent and waits for.
    static bool Active();
};

// ---- Base classes -------------------------------------------------------------------------------

class TSetupCustomPage : public TORBCustomControl {
public:
    // Hidden, without owner; its name is the class name from its seventh character
    // ("TSetupPageLicense" gives "PageLicense").
    TSetupCustomPage();
    void AfterConstruction() override;

    virtual int32_t GetProgress() { return 0; }
    virtual bool CanGoBack() { return true; }
    virtual bool CanGoNext() { return true; }
    virtual bool IsNeeded() { return true; }
    // Runs every time the page is shown.
    virtual void Prepare() {}
    // Next was pressed on this page: raises, with the reason as its message, to keep the
    // user here. Nothing by default.
    virtual void CheckNext() {}

    // The page's input changed: the wizard evaluates its buttons again (notification 5).
    void Changed();

    // The page and its controls take the parent's DPI before the page joins it.
    void SetParent(TWinControl *parent) override;

protected:
    ~TSetupCustomPage() override = default;
};

// A page's class: makes a new page of its kind.
template <typename T> TOwned<TSetupCustomPage> CreateSetupPage() { return New<T>(); }

class TSetupPage : public TSetupCustomPage {
public:
    TSetupPage() = default;
    // CreateControls, then Localize.
    void AfterConstruction() override;

    const std::wstring &Title() const { return FTitle; }
    const std::wstring &Description() const { return FDescription; }

    // Title and Description from the page's section, then every label, button, check box
    // and radio box the page owns (and those they own) gets the text of its name.
    virtual void Localize();
    // Key of the page's own language section.
    std::wstring GetString(const std::wstring &key) const;

protected:
    ~TSetupPage() override = default;

    // The header's second line, for a page that tells another outcome than its own section's.
    void SetDescription(const std::wstring &description) { FDescription = description; }
    virtual void CreateControls() {}
    // A vertical gradient from P2 to P3.
    void Paint() override;

    // Control helpers; bounds at 96 dpi, scaled to the page's DPI.
    template <typename T> T *CreateControl(const RECT &bounds, const std::wstring &name) {
        T *control = NewComponent<T>(this);
        PlaceControl(control, bounds, name);
        return control;
    }
    // A transparent label; with wordWrap its text is top-aligned and wraps.
    TORBLabel *CreateLabel(const RECT &bounds, const std::wstring &name, bool wordWrap);
    // A label in "Segoe UI" 11.
    TORBLabel *CreateTitleLabel(const RECT &bounds, const std::wstring &name);
    // A caption longer than the box's width wraps, and the box grows to its lines.
    TORBCheckBox *CreateCheckBox(const RECT &bounds, const std::wstring &name, TNotifyEvent onClick);
    TORBRadioBox *CreateRadioBox(const RECT &bounds, const std::wstring &name, TNotifyEvent onClick);
    template <typename T> T *CreateBox(const RECT &bounds, const std::wstring &name, TNotifyEvent onClick);
    // Scales a 96-dpi value to the page's DPI.
    int32_t Scale(int32_t value) const { return MulDiv(value, CurrentPPI(), 96); }
    // Parents control to the page with bounds (96 dpi) and name.
    void PlaceControl(TControl *control, const RECT &bounds, const std::wstring &name);

private:
    std::wstring FDescription;
    std::wstring FTitle;
};

// ---- Page list ----------------------------------------------------------------------------------

// Owns its pages, in wizard order.
class TSetupPageList : public TObject {
public:
    TSetupPage *AddPage(TOwned<TSetupCustomPage> page);
    int32_t Count() const { return FItems.Count(); }
    TSetupCustomPage *Items(int32_t index) const { return FItems.Items(index); }
    TSetupCustomPage *First() const { return Count() ? Items(0) : nullptr; }
    TSetupCustomPage *Last() const { return Count() ? Items(Count() - 1) : nullptr; }
    int32_t IndexOf(TSetupCustomPage *page) const { return FItems.IndexOf(page); }

    // The first page after page whose IsNeeded is true, or nullptr.
    TSetupCustomPage *NextPage(TSetupCustomPage *page) const;
    // The last such page before page, or nullptr.
    TSetupCustomPage *PrevPage(TSetupCustomPage *page) const;
    // page is not nullptr, allows it, and a needed page follows (precedes).
    bool CanGoNext(TSetupCustomPage *page) const;
    bool CanGoBack(TSetupCustomPage *page) const;

private:
    TORBObjectList<TSetupCustomPage> FItems{true};
};

// ---- Generic pages ------------------------------------------------------------------------------

// A page over the whole client area (header and step bar included) with the side artwork.
class TSetupPageFullScreen : public TSetupPage {
public:
    TORBImage *Image() const { return FImage.get(); }
    TORBLabel *L1() const { return FL1; }
    TORBLabel *L2() const { return FL2; }

protected:
    ~TSetupPageFullScreen() override;
    void CreateControls() override;
    // P2, then the artwork into (0, 0, 188, 435).
    void Paint() override;
    // The colours of the page's own coloured texts for the application's mode; runs again
    // when the mode switches.
    virtual void UpdateModeColors() {}

private:
    void LoadImageForMode();

    TOwned<TORBImage> FImage;
    bool FImageDark = false;
    TORBLabel *FL2 = nullptr;
    TORBLabel *FL1 = nullptr;
};

class TSetupPageWelcome : public TSetupPageFullScreen {
public:
    TORBLabel *Notice() const { return FNotice; }
    void Localize() override;

protected:
    ~TSetupPageWelcome() override = default;
    void CreateControls() override;
    // The notice in red, a lighter one in dark mode.
    void UpdateModeColors() override;

private:
    TORBLabel *FNotice = nullptr;
};

// The licence, which the user must accept before going on.
class TSetupPageLicense : public TSetupPage {
public:
    TORBCheckBox *Accept() const { return FAccept; }
    TORBRichViewer *Viewer() const { return FViewer; }
    bool CanGoBack() override { return false; }
    bool CanGoNext() override { return FAccept->Checked(); }
    // The licence of the chosen language into the viewer (nothing when there is none).
    void Prepare() override;

protected:
    ~TSetupPageLicense() override;
    void CreateControls() override;
    // Shown while Accept is unchecked: the viewer takes the focus.
    void WndProc(TMessage &message) override;

private:
    void AcceptClick(TObject *sender);

    TORBCheckBox *FAccept = nullptr;
    TORBRichViewer *FViewer = nullptr;
};

// The summary of what the run will do, built from the actions of the current mode.
class TSetupPageReadyToInstall : public TSetupPage {
public:
    TORBRichViewer *Viewer() const { return FViewer; }
    // The summary as plain text into the viewer.
    void Prepare() override;

protected:
    ~TSetupPageReadyToInstall() override;
    void CreateControls() override;

private:
    TORBRichViewer *FViewer = nullptr;
};

// The running page: starts the run when shown and follows its progress and status texts.
class TSetupPageInstall : public TSetupPage, public IInstallerNotify {
public:
    void AfterConstruction() override;
    void BeforeDestruction() override;

    TORBLabel *Status() const { return FStatus; }
    bool Finished() const { return FFinished; }
    TORBProgressBar *ActionBar() const { return FActionBar; }
    TORBProgressBar *TotalBar() const { return FTotalBar; }

    bool CanGoBack() override { return false; }
    bool CanGoNext() override { return FFinished; }
    // The total bar's value, rounded.
    int32_t GetProgress() override;
    // Starts the run without waiting (once; later calls do nothing).
    void Prepare() override;
    // 1 finished; 2 the bars (low and high 16 bits: the current step's share, the whole run's;
    // a step that has told no share yet runs the upper bar's waiting block); 4 the status
    // text. The window is repainted at once, without running a message loop inside the
    // notification (the worker waits for its return).
    void Notify(int32_t code, intptr_t param) override;

protected:
    ~TSetupPageInstall() override;
    void CreateControls() override;

private:
    TORBLabel *FStatus = nullptr;
    bool FFinished = false;
    TORBProgressBar *FActionBar = nullptr;
    TORBProgressBar *FTotalBar = nullptr;
};

class TSetupPageUninstall : public TSetupPageInstall {
protected:
    ~TSetupPageUninstall() override = default;
};

// The last page: the run's result, and its errors when there were any.
class TSetupPageCustomFinish : public TSetupPageFullScreen {
public:
    // Read-only; visible exactly when the run has errors, which it lists, then the notices.
    TORBMemo *Errors() const { return FErrors; }
    // The run's notices (TSetup::Notices), one a line, when it has some and no errors.
    TORBLabel *Notices() const { return FNotices; }
    bool CanGoBack() override { return false; }
    // After errors: L1 says how the run ended (FailedKey), the list says why, and L2 what that
    // left (ClosingKey; nothing when the key is empty); the header, that the run did not do
    // what the page's own texts say. L1 is red for a failure, not for a stop the person asked
    // for.
    void Prepare() override;
    // The person answered the stop question with OK. A run that ended meanwhile on its own
    // was not stopped: the page then says that it came too late (StoppedTooLate).
    void SetStopAsked() { FStopAsked = true; }
    // The stop was asked for, but the run had already ended without errors and was kept.
    bool StoppedTooLate() const;

protected:
    ~TSetupPageCustomFinish() override;
    void CreateControls() override;
    void UpdateModeColors() override;
    // The page's keys for a failed or stopped run. A run that ended before its first change
    // says that alone: nothing was undone, nothing is missing.
    virtual std::wstring FailedKey() const = 0;
    virtual std::wstring ClosingKey() const = 0;

private:
    bool ShowsFailure() const;

    TORBMemo *FErrors = nullptr;
    TORBLabel *FNotices = nullptr;
    TColor FL1Color{}; // L1's colour where it tells no failure
    bool FStopAsked = false;
};

// The finish page of an install: the product's home page link and one check box per finish
// action of the install script, whose state is written to the options at once. The link is a
// formatted label, so that the keyboard reaches it as it reaches the other controls. After a
// failed run, which was undone whole, it says that nothing was installed (or, for an update,
// changed) below the errors that say why. A stop asked for after the run was kept says that the
// run finished first and how to remove the product, and starts nothing.
class TSetupPageFinish : public TSetupPageCustomFinish {
public:
    TORBFormattedLabel *Link() const { return FLink; }
    // L3 as the text of the link to the product's home page.
    void Localize() override;
    int32_t CheckBoxCount() const { return static_cast<int32_t>(FCheckBoxes.size()); }
    TORBCheckBox *CheckBoxes(int32_t index) const { return FCheckBoxes.at(static_cast<size_t>(index)); }
    void Prepare() override;
    // [Actions] <entry's Name> := checked, for each box.
    void SaveActions();
    // [Actions] <entry's Name> := false for every entry, the boxes as they are: the user left
    // without Finish, and no finish action starts.
    void DeclineActions();

protected:
    ~TSetupPageFinish() override = default;
    void CreateControls() override;
    void UpdateModeColors() override;
    // E1 could not be installed, E5 nothing changed, E6 stopped as asked; then E2 nothing
    // installed, E3 the installed version as it was, E4 what stayed (named in the list).
    std::wstring FailedKey() const override;
    std::wstring ClosingKey() const override;

private:
    TORBFormattedLabel *FLink = nullptr;
    std::vector<TORBCheckBox *> FCheckBoxes; // owned as components of the page
};

// The finish page of an uninstall: L2, which tells that files in use go at the next start of
// Windows, shows only when the run left a file of the installation for then. An uninstall is
// not undone: one stopped after its first change names what it removed and what is still
// there, in which folder, and how to remove the rest or make the installation whole (E5, or
// E5Portable for a portable installation, which has no entry in the list of installed
// programs), and one that ended before the stop could take effect says that it had finished.
class TSetupPageUninstallFinish : public TSetupPageCustomFinish {
public:
    void AfterConstruction() override;
    void Prepare() override;

protected:
    ~TSetupPageUninstallFinish() override = default;
    // E1 removed with errors, E3 nothing changed, E4 stopped part way; then E2 files that
    // could not be removed, E5 what went, what is still there and how to go on.
    std::wstring FailedKey() const override;
    std::wstring ClosingKey() const override;

private:
    int32_t FLeftForRebootBefore = 0;
};

// Unit start-up: the palette of the application's mode.
void InitializeSetupUIPages();
