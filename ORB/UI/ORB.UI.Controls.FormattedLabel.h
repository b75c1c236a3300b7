// ORB.UI.Controls.FormattedLabel.h — a label that shows text with the text layout's bracket
// markup, turns e-mail addresses, URLs and (optionally) time codes into links, wraps words,
// and either scrolls its text when it is taller than the control or ends it with an ellipsis.
// A clicked link goes to OnLinkExecute; a link that nobody handled is opened in the browser
// when it is a URI of a scheme followed by "//", and nothing else is opened. A label with links
// is a Tab stop, as the system's link control is: each of its links takes the keyboard in turn
// (Tab and Shift+Tab step through them before they move on), shows a focus rectangle, and
// Enter or Space executes it as a click does.
//
//   TORBStyleFormattedLabel           its colours;
//   TORBFormattedLabelFormattedText   the text layout, coloured by the style;
//   TORBFormattedLabelViewInfo        the scrolling view of the layout;
//   TORBFormattedLabelSubClass        the logic (a compound control sub-class);
//   TORBFormattedLabel                the control.
//
// Main thread only.
#pragma once

#include "ORB.Graphics.TextLayout.h"
#include "ORB.UI.Controls.Base.h"
#include "ORB.UI.Controls.CompoundControl.SubClass.h"
#include "ORB.UI.Controls.CompoundControl.h"

#include "ComponentStream.h"
#include "Set.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TORBFormattedLabelSubClass;

// ---------------------------------------------------------------------------------------
// Style

// The background and frame colours (with alpha) and the text colours (without).
class TORBStyleFormattedLabel : public TORBStyleContent {
public:
    using TORBStyleContent::TORBStyleContent;
    TORBResourceColor *ColorTextHyperlink() { return GetColor(10); }
    void SetColorTextHyperlink(const TORBResourceColor *value) { SetColor(10, value); }

protected:
    ~TORBStyleFormattedLabel() override = default;
    void InitializeResources() override;
};

// ---------------------------------------------------------------------------------------
// Options and events

enum class TORBFormattedLabelOption : uint8_t { floAutoDetectEmails, floAutoDetectURLs, floAutoDetectTimeCodes };
using TORBFormattedLabelOptions = TSet<TORBFormattedLabelOption>;
inline const TORBFormattedLabelOptions kDefaultFormattedLabelOptions{TORBFormattedLabelOption::floAutoDetectEmails,
                                                                     TORBFormattedLabelOption::floAutoDetectURLs};

// A link was clicked; setting handled keeps the label from opening it.
using TORBFormattedLabelLinkExecuteEvent =
    std::function<void(TObject *sender, const std::wstring &link, bool &handled)>;

// ---------------------------------------------------------------------------------------
// The text layout

// The layout's default colours come from its sub-class's style: links in ColorTextHyperlink
// (ColorTextDisabled while the label is disabled), text in the text colour of the enabled state.
class TORBFormattedLabelFormattedText : public TORBTextLayout {
public:
    TORBFormattedLabelFormattedText(TORBFormattedLabelSubClass *subClass, TFont *font);

    TORBFormattedLabelSubClass *SubClass() const { return FSubClass; }
    TColor GetDefaultHyperlinkColor() const override;
    TColor GetDefaultTextColor() const override;

private:
    TORBFormattedLabelSubClass *FSubClass;
};

// ---------------------------------------------------------------------------------------
// The view info

// Shows the layout inside its client bounds, moved by the scroll position.
class TORBFormattedLabelViewInfo : public TORBCompoundControlScrollContainerViewInfo {
public:
    explicit TORBFormattedLabelViewInfo(TORBFormattedLabelSubClass *subClass);

    TORBFormattedLabelSubClass *LabelSubClass() const { return FLabelSubClass; }
    // Where the layout's origin lies in the control: the client bounds' top-left less the
    // scroll offsets.
    POINT LayoutOrigin() const;

protected:
    ~TORBFormattedLabelViewInfo() override = default;
    // With AutoScroll the layout runs down the client width without an end and its measured
    // size is the content; without, it fills the client area and ends with an ellipsis.
    void CalculateContentLayout() override;
    // The block under the point is the hit object and its innermost link is "Hyperlink"; a
    // link shows the hand cursor.
    void DoCalculateHitTest(TORBHitTestInfo *hitTest) override;
    void DoDrawCells(TCanvas *canvas) override;

private:
    TORBFormattedLabelSubClass *FLabelSubClass;
};

// ---------------------------------------------------------------------------------------
// The sub-class

class TORBFormattedLabelSubClass : public TORBCompoundControlSubClass {
public:
    explicit TORBFormattedLabelSubClass(TComponent *owner);

    bool AutoScroll() const { return FAutoScroll; }
    // Stores and refreshes.
    void SetAutoScroll(bool value);
    TORBFormattedLabelFormattedText *FormattedText() const { return FFormattedText.get(); }
    TORBFormattedLabelOptions Options() const { return FOptions; }
    // A change parses the source text again.
    void SetOptions(TORBFormattedLabelOptions value);
    TORBStyleFormattedLabel *Style() const { return FStyle.get(); }
    void SetStyle(const TORBStyleFormattedLabel *value) { FStyle->Assign(value); }
    const TORBFormattedLabelLinkExecuteEvent &OnLinkExecute() const { return FOnLinkExecute; }
    void SetOnLinkExecute(TORBFormattedLabelLinkExecuteEvent handler) { FOnLinkExecute = std::move(handler); }

    // The source text with markup; setting the same text again parses nothing.
    const std::wstring &Text() const { return FFormattedText->Text(); }
    void SetText(const std::wstring &value);
    TAlignment Alignment() const { return FFormattedText->HorzAlignment(); }
    void SetAlignment(TAlignment value);
    bool WordWrap() const { return (FFormattedText->Options() & tloWordWrap) != 0; }
    void SetWordWrap(bool value);
    // How many times the source text was parsed.
    int32_t ParseCount() const { return FParseCount; }

    // OnLinkExecute, then, unless handled, the browser for a URI of a scheme followed by "//".
    void ExecuteLink(const std::wstring &link);
    // The links of the text in their order; each one's box in layout coordinates (empty until
    // the layout is calculated, and for a link the layout cut off).
    struct TLink {
        std::wstring Url;
        RECT Bounds;
    };
    std::vector<TLink> Links() const;
    // The layout's blocks, then the compound control's refresh.
    void FullRefresh() override;
    void SetTargetDPI(int32_t value) override;

protected:
    ~TORBFormattedLabelSubClass() override = default;
    TOwned<TORBCompoundControlCustomViewInfo> CreateViewInfo() override;
    // A left click on a link executes it; anything else is the compound control's.
    void ProcessMouseClick(TMouseButton button, TShiftState shift) override;
    // The view scrolls by the wheel's lines.
    void ProcessMouseWheel(TORBMouseWheelDirection direction, TShiftState shift) override;

private:
    void ParseText(const std::wstring &text);

    bool FAutoScroll = true;
    TOwned<TORBFormattedLabelFormattedText> FFormattedText;
    TORBFormattedLabelOptions FOptions = kDefaultFormattedLabelOptions;
    TOwned<TORBStyleFormattedLabel> FStyle;
    TORBFormattedLabelLinkExecuteEvent FOnLinkExecute;
    int32_t FParseCount = 0;
};

// ---------------------------------------------------------------------------------------
// The control

class TORBFormattedLabel : public TORBCompoundControl {
public:
    // 75 x 15, focused by a click, no borders.
    explicit TORBFormattedLabel(TComponent *owner);

    TORBFormattedLabelSubClass *LabelSubClass() const { return static_cast<TORBFormattedLabelSubClass *>(SubClass()); }

    TAlignment Alignment() const { return LabelSubClass()->Alignment(); }
    void SetAlignment(TAlignment value) { LabelSubClass()->SetAlignment(value); }
    bool AutoScroll() const { return LabelSubClass()->AutoScroll(); }
    void SetAutoScroll(bool value) { LabelSubClass()->SetAutoScroll(value); }
    TORBBorders Borders() const { return FBorders; }
    // Stores and refreshes.
    void SetBorders(TORBBorders value);
    TORBFormattedLabelOptions Options() const { return LabelSubClass()->Options(); }
    void SetOptions(TORBFormattedLabelOptions value);
    TORBStyleFormattedLabel *Style() const { return LabelSubClass()->Style(); }
    void SetStyle(const TORBStyleFormattedLabel *value) { LabelSubClass()->SetStyle(value); }
    bool WordWrap() const { return LabelSubClass()->WordWrap(); }
    void SetWordWrap(bool value) { LabelSubClass()->SetWordWrap(value); }
    const TORBFormattedLabelLinkExecuteEvent &OnLinkExecute() const { return LabelSubClass()->OnLinkExecute(); }
    void SetOnLinkExecute(TORBFormattedLabelLinkExecuteEvent handler) {
        LabelSubClass()->SetOnLinkExecute(std::move(handler));
    }

    // Form streams of older versions store the caption as "Text": it is read into the Caption
    // (and never written). True when the property was one of these.
    bool ReadDefinedProperty(const std::wstring &name, const TStreamValue &value);

    // The layout's blocks, then the compound control's refresh.
    void FullRefresh() override;

    // The index of the link that has the keyboard while the label has the focus; -1: none.
    int32_t FocusedLink() const { return FFocusedLink; }

protected:
    ~TORBFormattedLabel() override = default;
    void FocusChanged() override;
    void WndProc(TMessage &message) override;
    TORBCompoundControlSubClass *CreateSubClass() override;
    // 2 pixels (at 96 DPI) on each side in Borders.
    RECT GetContentOffsets() override;
    // The style's background and frame, then the content.
    void Paint() override;
    // The Caption is the sub-class's source text.
    std::wstring GetText() const override;
    void SetTextBuf(const std::wstring &value) override;

private:
    // Tab stop exactly while the text has a link.
    void UpdateTabStop();
    // A key about to reach the label: true when its links took it.
    bool LinkKey(uint16_t key);

    TORBBorders FBorders;
    int32_t FFocusedLink = -1;
};

// Unit start-up describes the label's published styles for the style refresh; shut-down
// withdraws them.
void InitializeORBUIControlsFormattedLabel();
void FinalizeORBUIControlsFormattedLabel();
