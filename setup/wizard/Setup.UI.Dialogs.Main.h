// Setup.UI.Dialogs.Main.h — the wizard: the installer's only window in an interactive run.
// A fixed-size skinned form that shows one page at a time between a painted header (the
// page's title and description), a thin step bar showing where the user stands in the page
// sequence, and a footer with the version text and the Back and Next buttons. It follows the
// setup engine's notifications, mirrors the progress on the taskbar button, asks before a run
// is abandoned, and starts the chosen finish actions when it is destroyed. Main thread only.
#pragma once

#include "ORB.UI.AeroPeek.h"
#include "ORB.UI.Buttons.h"
#include "ORB.UI.Forms.h"
#include "ORB.UI.Labels.h"
#include "Setup.Core.h"
#include "Setup.UI.Pages.h"

#include <cstdint>
#include <string>
#include <windows.h>

class TORBImage;
class TWizardForm;

// ---- Layout -------------------------------------------------------------------------------------

// One control of the form's layout "TWIZARDFORM" (96 dpi; the form scales it).
struct TWizardControlLayout {
    const wchar_t *Name;
    RECT Bounds; // left, top, right, bottom
    TAnchors Anchors;
    int32_t TabOrder; // -1: not a tab stop
};

constexpr int32_t kWizardClientWidth = 640;
constexpr int32_t kWizardClientHeight = 480;
extern const TWizardControlLayout kWizardVersionLayout; // lbVerInfo
extern const TWizardControlLayout kWizardBackLayout;    // bBack
extern const TWizardControlLayout kWizardNextLayout;    // bNext

// The regions of the client area at a DPI.
struct TWizardRegions {
    RECT Header;   // the top 53 pixels
    RECT StepBar;  // the 10 pixels below the header
    RECT Footer;   // the bottom 44 pixels
    RECT PageFull; // a full-screen page: from the top to the footer
    RECT Page;     // any other page: from 4 pixels below the step bar to the footer
    RECT Title;    // the header less 144, 6, 16, 12
};
TWizardRegions WizardRegions(const RECT &client, int32_t dpi);

// ---- What the buttons show ---------------------------------------------------------------------

struct TWizardButtonState {
    bool BackVisible = false;
    bool NextEnabled = false;
    // The [Common] key of Next's caption: "bFinish" when no needed page follows, "bUninstall"
    // or "bInstall" when the running page follows, else "bNext".
    std::wstring NextCaptionKey;
};
TWizardButtonState WizardButtonState(const TSetupPageList &pages, TSetupCustomPage *current);

// The taskbar's value and total: (pages - 1) x 100, and the current page's index x 100 plus
// its own progress.
struct TWizardTaskbarProgress {
    int64_t Value = 0;
    int64_t Total = 0;
};
TWizardTaskbarProgress WizardTaskbarProgress(const TSetupPageList &pages, TSetupCustomPage *current);

// ---- View infos ---------------------------------------------------------------------------------

class TWizardCustomViewInfo : public TObject {
public:
    explicit TWizardCustomViewInfo(TWizardForm *owner) : FOwner(owner) {}
    TWizardForm *Owner() const { return FOwner; }

private:
    TWizardForm *FOwner;
};

// The header artwork, "header.png" and "header_dark.png" of the packages.
class TWizardFormViewInfo : public TWizardCustomViewInfo {
public:
    explicit TWizardFormViewInfo(TWizardForm *owner);
    ~TWizardFormViewInfo() override;
    TORBImage *ImageLight() const { return FImageLight.get(); }
    TORBImage *ImageDark() const { return FImageDark.get(); }

private:
    TOwned<TORBImage> FImageLight;
    TOwned<TORBImage> FImageDark;
};

// The step bar: one step per page after the first, the current one marked and filled as
// far as the page's progress.
class TWizardProgressViewInfo : public TWizardCustomViewInfo {
public:
    using TWizardCustomViewInfo::TWizardCustomViewInfo;

    // InnerBounds is bounds less 2 x DPI / 96 at top and bottom; StepWidth is its width
    // divided by (pages - 1) when there are more than two pages, else the whole width.
    void Calculate(const RECT &bounds, int32_t dpi, int32_t pageCount);
    // The strip of the page at index.
    RECT StepRect(int32_t index) const;
    // From the inner left edge to the step's left edge + StepWidth x progress / 100.
    RECT ProgressRect(int32_t index, int32_t progress) const;

    const RECT &Bounds() const { return FBounds; }
    int32_t StepWidth() const { return FStepWidth; }
    const RECT &InnerBounds() const { return FInnerBounds; }

private:
    RECT FBounds{};
    int32_t FStepWidth = 0;
    RECT FInnerBounds{};
};

// ---- The form ------------------------------------------------------------------------------------

class TWizardForm : public TORBForm, public IInstallerNotify {
public:
    explicit TWizardForm(TComponent *owner);
    // Layout, pages, texts, buttons, then the first page.
    void AfterConstruction() override;
    // Starts the checked finish actions, stops listening, frees the pages and helpers.
    void BeforeDestruction() override;

    TORBLabel *lbVerInfo() const { return FVerInfo; }
    TORBButton *bBack() const { return FBack; }
    TORBButton *bNext() const { return FNext; }
    TSetupCustomPage *CurrentPage() const { return FCurrentPage; }
    TSetupPageList *Pages() const { return FPages.get(); }
    TWizardProgressViewInfo *StepBar() const { return FStepBar.get(); }
    TORBAeroPeek *AeroPeek() const { return FAeroPeek.get(); }
    TWizardFormViewInfo *Header() const { return FHeader.get(); }
    TWizardRegions Regions();

    void SetActivePage(TSetupCustomPage *page);
    void UpdateButtons();
    void UpdateTaskbarProgress();
    void Localize();

    void bBackClick(TObject *sender);
    // Moves on when the page allows it and its CheckNext does not refuse (then it raises, and
    // the wizard stays on the page); on the last page, Finish: closes the form, and the finish
    // actions the user left checked start.
    void bNextClick(TObject *sender);
    // Whether the last move forward raised (a refused folder, a run that could not start)
    // and the user has neither moved forward nor gone back since.
    bool LeftOnError() const { return FLeftOnError; }

    // 1: close (unattended without errors) or move on to the finish page; 5: the buttons;
    // 6: the taskbar. Always on the main thread.
    void Notify(int32_t code, intptr_t param) override;

    // Before the run has finished the user is asked (Common/QM), and the run waits at its next
    // step while the question stands; on OK the run is cancelled (an install is undone) and the
    // wizard stays on the finish page, which tells the stop (before the run began, it closes);
    // on Cancel the run goes on. The question stays until it is answered, even when the run
    // ends meanwhile (it failed, or was being kept already): the wizard shows the end only
    // then, so that no page, focus or default button takes a key meant for the question. The
    // answer decides: Cancel shows the finish page as the run left it, OK after a run that was
    // kept one that says the stop came too late. Inside an engine notification nothing is
    // asked or waited for: the close is posted and handled once the notification has returned.
    // After the run, a close other than Finish (the close box, Alt+F4, Esc) ends the wizard
    // without starting any finish action.
    bool CloseQuery() override;
    void ApplicationSettingsChanged(uint8_t changes) override;

protected:
    ~TWizardForm() override;

    // Esc closes as the close box does: before the end of the run it asks the stop question,
    // after it the wizard ends without starting anything.
    bool CanCloseOnEscape() override;

    virtual void CreatePages();
    void PaintWindow(HDC dc) override;
    // Nothing: the paint covers the whole client area itself, in the double buffer. Erased on
    // the screen first, the header, step bar and footer showed the form's colour until it came.
    void EraseBackground(HDC dc) override;
    void Resize() override;
    void DpiChanged() override;

private:
    void CreateLayoutControls();
    // Closes the form as the end of the run: the checked finish actions start.
    void Finish();
    void PaintHeader(TCanvas *canvas, const TWizardRegions &regions);
    void PaintStepBar(TCanvas *canvas);
    // The run has ended: an unattended run without errors (unless a stop was asked for)
    // closes, any other moves on to the finish page. insideClose: called while a close is
    // being asked about, so that closing waits until that is over.
    void ShowRunEnd(bool insideClose);
    // The stop question answered with OK: the finish page tells the stop.
    void StopAsked();
    // A control shows the focus after a page change: where the focus went with the old page
    // (or with a Next the run disabled), Next takes it, or the page's first Tab stop while
    // Next cannot.
    void KeepFocusShown();

    TORBLabel *FVerInfo = nullptr;
    TORBButton *FBack = nullptr;
    TORBButton *FNext = nullptr;
    TSetupCustomPage *FCurrentPage = nullptr;
    TOwned<TSetupPageList> FPages;
    TOwned<TWizardProgressViewInfo> FStepBar;
    TOwned<TORBAeroPeek> FAeroPeek;
    TOwned<TWizardFormViewInfo> FHeader;
    bool FListening = false;
    bool FLeftOnError = false;
    bool FAskingToStop = false;
    bool FEndedWhileAsking = false; // the run ended behind the stop question
    bool FFinishing = false;        // the close under way is Finish
    bool FFinishPosted = false;     // a Finish asked for inside a notification waits in the queue
};
