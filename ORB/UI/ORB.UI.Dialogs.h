// ORB.UI.Dialogs.h — the library's standard dialogs: the captions they use (replaceable by
// the application), the message buttons and kinds of the message box, the skinned modal
// dialog forms with OK, Cancel and Apply buttons, the dialog that asks for one value, and the
// base of the language choice. Main thread only.
#pragma once

#include "ORB.FileFormats.INI.h"
#include "ORB.UI.Buttons.h"
#include "ORB.UI.Controls.ImageComboBox.h"
#include "ORB.UI.Controls.TextEdit.h"
#include "ORB.UI.Forms.h"
#include "ORB.UI.ImageList.h"
#include "ORB.UI.Labels.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>
#include <windows.h>

// ---- Captions and message box vocabulary -----------------------------------------------------

enum class TORBMessageButton : uint8_t {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};
constexpr int32_t kORBMessageButtonCount = 12;

enum class TORBMessageKind : uint8_t { mkWarning, mkError, mkInformation, mkConfirmation, mkCustom };
constexpr int32_t kORBMessageKindCount = 5;

// The dialog result of a button: the system's IDYES, IDNO, IDOK, IDCANCEL, IDABORT, IDRETRY,
// IDIGNORE and IDCLOSE where it has one, so both kinds of message box answer alike.
int32_t obMessageButtonResult(TORBMessageButton button);

// The texts of the dialogs, set to their defaults at unit start-up and replaceable by the
// application (the wizard localizes some of them).
class TORBDialogsStrs {
public:
    TORBDialogsStrs() = delete;

    static std::wstring ApplyButton;
    static std::wstring FolderBrowserCaption;
    static std::wstring FolderBrowserNewFolder;
    static std::wstring FolderBrowserCannotCreate; // "%s": the folder; the system's reason follows
    static std::wstring FolderBrowserIncludeSubFolders;
    // Why a new folder's name is refused: "%s" the character it cannot hold; or its end.
    static std::wstring FolderNameCannotHold;
    static std::wstring FolderNameCannotEnd;
    static std::array<std::wstring, kORBMessageButtonCount> MessageButtons; // in button order
    static std::array<std::wstring, kORBMessageKindCount> MessageCaptions;  // by message kind

    static const std::wstring &Button(TORBMessageButton button) { return MessageButtons[static_cast<size_t>(button)]; }
    static const std::wstring &Caption(TORBMessageKind kind) { return MessageCaptions[static_cast<size_t>(kind)]; }
};

// ---- Dialog forms ---------------------------------------------------------------------------------

// A modal dialog centred on its owner's form: Enter applies and closes with mrOk when the
// dialog can apply (and does nothing when it cannot), Esc closes with mrCancel.
class TORBCustomDialog : public TORBForm {
public:
    explicit TORBCustomDialog(TComponent *owner);
    void AfterConstruction() override;

    virtual bool CanApply() { return true; }
    virtual void DoApply(TObject *sender) { (void)sender; }

protected:
    ~TORBCustomDialog() override = default;
    bool DialogKey(TMessage &message) override;
    void CreateParams(TCreateParams &params) override;
};

// A dialog whose OK, Cancel and (hidden) Apply buttons stand in a row at its bottom right, and
// which fits its height to its content when shown.
class TORBCustomInputDialog : public TORBCustomDialog {
public:
    using TORBCustomDialog::TORBCustomDialog;

    TORBButton *ButtonApply() const { return FButtonApply; }
    TORBButton *ButtonCancel() const { return FButtonCancel; }
    TORBButton *ButtonOK() const { return FButtonOK; }
    bool ApplyEnabled() const { return FApplyEnabled; }

    // Clears ApplyEnabled and updates the buttons.
    void DoApply(TObject *sender) override;
    // OK enabled while the dialog can apply; Apply while it can and has changes.
    void UpdateButtons();
    // The client size around the content and the buttons; a shown dialog keeps its place.
    void FitToContent();

protected:
    ~TORBCustomInputDialog() override = default;

    virtual void CreateButtons();
    virtual void DoCancel(TObject *sender) { (void)sender; }
    // Sets ApplyEnabled and updates the buttons.
    virtual void DoModified(TObject *sender);
    // Places the buttons at R's top, from its right edge leftwards; R's height becomes theirs.
    virtual void PlaceControls(RECT &r);

    void AfterCreate() override;
    void AlignControls(TControl *control, RECT &rect) override;
    void Resize() override;
    void DpiChanged() override;
    void DoShow() override;

    int32_t Scale(int32_t value) const;
    // The client rectangle within the padding.
    RECT ContentRect();

private:
    TORBButton *FButtonApply = nullptr;
    TORBButton *FButtonCancel = nullptr;
    TORBButton *FButtonOK = nullptr;
    bool FApplyEnabled = false;
    RECT FLastLayoutRect{};
};

// Asks whether value (the text of the editor at index) is acceptable; IsValid starts true.
using TORBInputQueryValidateEvent =
    std::function<void(TObject *sender, int32_t index, const std::wstring &value, bool &isValid)>;

// A dialog of labelled editors, one above the other, over the button row.
class TORBCustomInputQueryDialog : public TORBCustomInputDialog {
public:
    using TORBCustomInputDialog::TORBCustomInputDialog;

    // The editors and their labels, in order; the form owns them.
    const std::vector<TWinControl *> &Editors() const { return FEditors; }
    const std::vector<TORBLabel *> &Labels() const { return FLabels; }
    const TORBInputQueryValidateEvent &ValidateProc() const { return FValidateProc; }
    void SetValidateProc(TORBInputQueryValidateEvent value) { FValidateProc = std::move(value); }
    // Why the value cannot be taken: a validation that refuses it says so through its sender
    // (the dialog); each validation starts without a reason. Shown below the editors while OK
    // is grey, so that a person knows what to change.
    void SetRefusal(const std::wstring &text) { FRefusal = text; }
    // The label that shows it; hidden while there is none.
    TORBValidationLabel *RefusalLabel() const { return FRefusalLabel; }

protected:
    ~TORBCustomInputQueryDialog() override = default;

    // count labels and editors, then the buttons; the first editor becomes active.
    virtual void CreateControls(int32_t count);
    virtual TWinControl *CreateEditor() = 0;
    virtual void InitializeEditor(TWinControl *editor) = 0;
    virtual void PlaceEditors(RECT &r);
    void PlaceControls(RECT &r) override;
    // The reason the last validation gave (empty when it took the value) into the label; the
    // dialog grows or shrinks to it.
    void ShowRefusal(bool refused);

private:
    std::vector<TWinControl *> FEditors;
    std::vector<TORBLabel *> FLabels;
    TORBInputQueryValidateEvent FValidateProc;
    std::wstring FRefusal;
    TORBValidationLabel *FRefusalLabel = nullptr;
};

// Carries out what the value was asked for as OK closes the dialog; raising keeps it open.
using TORBInputQueryAcceptEvent = std::function<void(const std::wstring &value)>;

// Asks for one value in a skinned edit. The short forms select the whole text.
class TORBInputQueryDialog : public TORBCustomInputQueryDialog {
public:
    using TORBCustomInputQueryDialog::TORBCustomInputQueryDialog;

    // True unless ValidateProc, asked for each editor in order, refuses one; the refusal's
    // reason shows below the editors.
    bool CanApply() override;
    TORBEdit *Editor(int32_t index) const { return static_cast<TORBEdit *>(Editors().at(static_cast<size_t>(index))); }
    const TORBInputQueryAcceptEvent &AcceptProc() const { return FAcceptProc; }
    void SetAcceptProc(TORBInputQueryAcceptEvent value) { FAcceptProc = std::move(value); }
    // Closing with OK runs AcceptProc with the first edit's text: when it raises, its message
    // shows in an error box over the dialog, which stays open with the text as it was typed.
    bool CloseQuery() override;

    // Shows the dialog modally; on OK value becomes the edit's text and the result is true,
    // otherwise value is left as it was. acceptProc (when given) carries the value out before
    // the dialog closes; a failure keeps it open and says why.
    static bool Execute(const std::wstring &caption, const std::wstring &prompt, std::wstring &value, int32_t selStart,
                        int32_t selLength, TComponent *owner = nullptr,
                        TORBInputQueryValidateEvent validateProc = nullptr,
                        TORBInputQueryAcceptEvent acceptProc = nullptr);
    static bool Execute(const std::wstring &caption, const std::wstring &prompt, std::wstring &value,
                        TComponent *owner = nullptr, TORBInputQueryValidateEvent validateProc = nullptr,
                        TORBInputQueryAcceptEvent acceptProc = nullptr) {
        return Execute(caption, prompt, value, 0, INT32_MAX, owner, std::move(validateProc), std::move(acceptProc));
    }
    // A number is edited with the integer or float input mask of its type.
    template <typename T>
    requires std::is_arithmetic_v<T>
    static bool Execute(const std::wstring &caption, const std::wstring &prompt, T &value, int32_t selStart,
                        int32_t selLength, TComponent *owner = nullptr,
                        TORBInputQueryValidateEvent validateProc = nullptr) {
        constexpr TORBEditInputMask mask =
            std::is_floating_point_v<T> ? TORBEditInputMask::eimFloat : TORBEditInputMask::eimInteger;
        TORBEditValue result;
        if (!Run(caption, prompt, mask, std::to_wstring(value), selStart, selLength, owner, validateProc, nullptr,
                 result))
            return false;
        std::visit(
            [&value](const auto &v) {
                if constexpr (std::is_arithmetic_v<std::decay_t<decltype(v)>>) value = static_cast<T>(v);
            },
            result);
        return true;
    }
    template <typename T>
    requires std::is_arithmetic_v<T>
    static bool Execute(const std::wstring &caption, const std::wstring &prompt, T &value, TComponent *owner = nullptr,
                        TORBInputQueryValidateEvent validateProc = nullptr) {
        return Execute(caption, prompt, value, 0, INT32_MAX, owner, std::move(validateProc));
    }

protected:
    ~TORBInputQueryDialog() override = default;
    TWinControl *CreateEditor() override;
    void InitializeEditor(TWinControl *editor) override;

private:
    // The dialog's run; result is the edit's value after OK.
    static bool Run(const std::wstring &caption, const std::wstring &prompt, TORBEditInputMask mask,
                    const std::wstring &text, int32_t selStart, int32_t selLength, TComponent *owner,
                    const TORBInputQueryValidateEvent &validateProc, const TORBInputQueryAcceptEvent &acceptProc,
                    TORBEditValue &result);

    TORBInputQueryAcceptEvent FAcceptProc;
};

// ---- Language choice ------------------------------------------------------------------------------

// Called by EnumLanguages once the language file of one language is loaded.
using TORBLanguageEnumProc = std::function<void(intptr_t tag)>;

// The small "Select Language" form: an image combo box of the available language files by
// name, each with its flag; the user's UI language (else English, else the first) chosen.
// Each item's Tag is the descendant's tag for it; its language identifier is kept with it.
class TORBCustomLanguageDialog : public TORBForm {
public:
    explicit TORBCustomLanguageDialog(TComponent *owner);
    // Lists the languages (EnumLanguages), then SelectDefault.
    void AfterConstruction() override;

    TORBImageComboBox *ComboBox() const { return FComboBox; }
    TORBImageList *Images() const { return FImages; }
    TORBButton *ButtonOK() const { return FButtonOK; }
    // The language identifier of the item at index; 0 outside the list.
    int32_t LanguageID(int32_t index) const;
    // The index of the first item whose language identifier is id, -1 when none has it.
    int32_t FindLanguage(int32_t id) const;
    // The Tag of the selected item, -1 when none is selected.
    intptr_t GetSelectedTag() const;

    // The language identifier SelectDefault looks for first: the user's UI language.
    static LANGID UserLanguage();
    // Among count languages in the list's order, the index of the one to preselect: the user's UI
    // language, else English, else the first; -1 when there is none. langIdAt(i) gives the i-th
    // language's identifier.
    static int32_t PreferredIndex(int32_t count, const std::function<int32_t(int32_t)> &langIdAt);

protected:
    ~TORBCustomLanguageDialog() override = default;

    // Loads each available language file into langFile and calls proc with a tag of its choice.
    virtual void EnumLanguages(TORBIniFile *langFile, const TORBLanguageEnumProc &proc) = 0;
    virtual void SelectDefault();

private:
    void Populate();
    void AddLanguage(TORBIniFile *langFile, TMemoryStream *icon, intptr_t tag);

    TORBButton *FButtonOK = nullptr;
    TORBImageComboBox *FComboBox = nullptr;
    TORBImageList *FImages = nullptr;
    std::map<int32_t, int32_t> FLanguageIDs; // by the item's collection ID
};

// Unit start-up and shut-down: the default texts, and their release.
void InitializeORBUIDialogs();
void FinalizeORBUIDialogs();
