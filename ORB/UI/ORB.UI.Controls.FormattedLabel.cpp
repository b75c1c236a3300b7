/*
 * A label that shows marked-up text through a text layout, detects e-mails, time codes and URLs
 * when its options ask for it, and runs the links in that text. Setting the text or the options
 * reparses it through ParseText into TORBFormattedLabelFormattedText, whose colors come from the
 * sub-class's style and enabled state. The view info lays that text out either as a scrollable
 * column of the client's width or clipped to the client with an ending ellipsis, and maps clicks
 * to hyperlink blocks. A left click on a link, or Enter or Space on the link focused by keyboard,
 * goes to ExecuteLink, where OnLinkExecute may handle it before a scheme link is opened in the
 * browser. The window class TORBFormattedLabel adds borders, a tab stop only while links exist,
 * Tab between links and a focus rectangle around the focused link.
 */
#include "ORB.UI.Controls.FormattedLabel.h"
#include "ORB.UI.Labels.Styles.h"
#include "ORB.UI.Controls.Base.h"

#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Graphics.FontCache.h"
#include "ORB.Graphics.TextLayout.Visitors.h"
#include "ORB.Graphics.TextLayout.Importer.h"
#include "ORB.Utils.DPIAware.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.RTTI.h"
#include "ORB.Utils.Shell.h"

#include <climits>
#include <cwctype>

namespace {

const wchar_t kColorBackground[] = L"Labels.Colors.Background";
const wchar_t kColorTextHyperlink[] = L"Labels.Colors.TextHyperlink";
// The name under which older streams stored the caption; ReadDefinedProperty maps it to Caption.
const wchar_t kLegacyTextProperty[] = L"Text";

constexpr int32_t kBorderOffset = 2; // pixels at 96 DPI between a frame side and the text
constexpr SIZE kDefaultSize{75, 15};

// A scheme (a letter, then letters, digits, "+", "-" or ".") followed by "://". Only such a
// link is handed to the browser: a drive path such as "C:\\x" or a bare word must never reach
// the shell, which would run or open it.
bool IsBrowserLink(const std::wstring &link) {
    if (!obIsURI(link)) return false;
    const size_t colon = link.find(L':');
    if (colon == 0 || colon + 2 >= link.size() || link[colon + 1] != L'/' || link[colon + 2] != L'/') return false;
    // iswalpha and iswalnum may accept non-ASCII letters, so the range is checked as well.
    if (!std::iswalpha(link[0]) || link[0] > 0x7F) return false;
    for (size_t i = 1; i < colon; ++i) {
        const wchar_t c = link[i];
        if (c > 0x7F || !(std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.')) return false;
    }
    return true;
}

// The links along the rows, each with the box of the words it holds (a link that wraps onto
// another row takes the box around both parts: its opening switch stands in the first row only).
class TLinkCollector : public TORBTextLayoutExporter {
public:
    using TORBTextLayoutExporter::TORBTextLayoutExporter;
    std::vector<TORBFormattedLabelSubClass::TLink> Links;

    bool OnHyperlink(TORBTextLayoutBlockHyperlink &block) override {
        // Opening and closing hyperlink blocks switch collecting on and off; only an opening block
        // starts a new entry, so Links.back() exists whenever FOpen is true.
        FOpen = block.IsOpening();
        if (FOpen) Links.push_back({block.Url(), RECT{}});
        return true;
    }
    bool OnSpace(TORBTextLayoutBlockSpace &block) override { return Add(block); }
    bool OnText(TORBTextLayoutBlockText &block) override { return Add(block); }

private:
    bool Add(TORBTextLayoutBlock &block) {
        if (!FOpen) return true;
        RECT r;
        block.GetBounds(r);
        RECT &bounds = Links.back().Bounds;
        // The first block of a link sets its box; later blocks, also on later rows, widen it by
        // union.
        if (IsRectEmpty(&bounds))
            bounds = r;
        else
            UnionRect(&bounds, &bounds, &r);
        // Returning true keeps the export walking.
        return true;
    }

    bool FOpen = false;
};

} // namespace

// ---------------------------------------------------------------------------------------
// TORBStyleFormattedLabel

void TORBStyleFormattedLabel::InitializeResources() {
    ColorBorder1()->InitializeLink(kColorBorder1, true);
    ColorBorder2()->InitializeLink(kColorBorder2, true);
    // Both content colors link to the label background.
    ColorContent1()->InitializeLink(kColorBackground, true);
    ColorContent2()->InitializeLink(kColorBackground, true);
    ColorText()->InitializeLink(kLabelText, false);
    ColorTextDisabled()->InitializeLink(kLabelTextDisabled, false);
    ColorTextHyperlink()->InitializeLink(kColorTextHyperlink, false);
}

// ---------------------------------------------------------------------------------------
// TORBFormattedLabelFormattedText

TORBFormattedLabelFormattedText::TORBFormattedLabelFormattedText(TORBFormattedLabelSubClass *subClass, TFont *font)
    : TORBTextLayout(font), FSubClass(subClass) {}

TColor TORBFormattedLabelFormattedText::GetDefaultHyperlinkColor() const {
    TORBStyleFormattedLabel *style = FSubClass->Style();
    // A disabled label draws its links in the disabled text color, not in the hyperlink color.
    return (FSubClass->Enabled() ? style->ColorTextHyperlink() : style->ColorTextDisabled())->GetAsColor();
}

TColor TORBFormattedLabelFormattedText::GetDefaultTextColor() const {
    return FSubClass->Style()->GetTextColor(FSubClass->Enabled());
}

// ---------------------------------------------------------------------------------------
// TORBFormattedLabelViewInfo

TORBFormattedLabelViewInfo::TORBFormattedLabelViewInfo(TORBFormattedLabelSubClass *subClass)
    : TORBCompoundControlScrollContainerViewInfo(subClass), FLabelSubClass(subClass) {}

POINT TORBFormattedLabelViewInfo::LayoutOrigin() const {
    const RECT &client = ClientBounds();
    // The client's top-left is moved back by the scroll position: with a client top of 2 and a
    // ViewportY of 30, layout row 0 sits at y -28.
    return POINT{client.left - ViewportX(), client.top - ViewportY()};
}

void TORBFormattedLabelViewInfo::CalculateContentLayout() {
    TORBFormattedLabelFormattedText *text = FLabelSubClass->FormattedText();
    const RECT &client = ClientBounds();
    const SIZE clientSize{client.right - client.left, client.bottom - client.top};
    TORBMeasureCanvasLock measure;
    if (FLabelSubClass->AutoScroll()) {
        // With AutoScroll the width is fixed and the height left open, so the text wraps at the
        // client width, and its measured size becomes the content size the scroll box scrolls
        // over; neither the ellipsis nor the row cut-off applies.
        text->SetBounds(RECT{0, 0, clientSize.cx, INT_MAX});
        text->SetOptions(text->Options() & ~(tloEndEllipsis | tloNoPartialRows));
        text->Calculate(measure.Canvas());
        SIZE size{};
        text->MeasureSize(size);
        SetContentSize(size);
        return;
    }
    // Without AutoScroll the content is exactly the client area, so nothing scrolls.
    SetContentSize(clientSize);
    text->SetBounds(RECT{0, 0, clientSize.cx, clientSize.cy});
    // Only whole rows, so that the ellipsis ends the last row that can be read rather than
    // a sliver of one at the bottom edge; an area lower than one row still shows that row.
    text->SetOptions(text->Options() | tloEndEllipsis | tloNoPartialRows);
    text->Calculate(measure.Canvas());
    // No rows while blocks exist means the area is too low for one whole row, not that the text is
    // empty; for a client 10 px high and rows 15 px high, the second pass lays out that row
    // clipped.
    if (text->Rows().Count() == 0 && text->Blocks().Count() > 0) {
        text->SetOption(tloNoPartialRows, false);
        text->Calculate(measure.Canvas());
    }
}

void TORBFormattedLabelViewInfo::DoCalculateHitTest(TORBHitTestInfo *hitTest) {
    TORBCompoundControlScrollContainerViewInfo::DoCalculateHitTest(hitTest);
    // The hit point moves into layout coordinates by subtracting LayoutOrigin, the same origin
    // DoDrawCells draws at.
    const POINT origin = LayoutOrigin();
    TORBTextLayout *text = FLabelSubClass->FormattedText();
    TORBTextLayoutHitTest layoutHit(*text);
    text->HitTest(POINT{hitTest->HitPoint.x - origin.x, hitTest->HitPoint.y - origin.y}, layoutHit);
    if (!layoutHit.HitBlock()) return;
    // Any block hit becomes the hit object; only a hyperlink adds the link data that
    // ProcessMouseClick reads, and the hand cursor.
    hitTest->HitObject = layoutHit.HitBlock();
    if (TORBTextLayoutBlockHyperlink *link = layoutHit.GetHyperlink()) {
        hitTest->SetData(kHitDataHyperlink, link);
        hitTest->Cursor = crHandPoint;
    }
}

void TORBFormattedLabelViewInfo::DoDrawCells(TCanvas *canvas) {
    // Drawn clipped to the client bounds at the scrolled origin.
    FLabelSubClass->FormattedText()->DrawTo(canvas, ClientBounds(), LayoutOrigin());
}

// ---------------------------------------------------------------------------------------
// TORBFormattedLabelSubClass

TORBFormattedLabelSubClass::TORBFormattedLabelSubClass(TComponent *owner)
    : TORBCompoundControlSubClass(owner),
      FFormattedText(New<TORBFormattedLabelFormattedText>(this, Container()->GetFont())),
      FStyle(New<TORBStyleFormattedLabel>(this)) {
    // The layout took the container's font in the initializer, so the container must already be
    // set when the sub-class is built; word wrap starts on, as the published default says.
    FFormattedText->SetOption(tloWordWrap, true);
}

TOwned<TORBCompoundControlCustomViewInfo> TORBFormattedLabelSubClass::CreateViewInfo() {
    return New<TORBFormattedLabelViewInfo>(this);
}

void TORBFormattedLabelSubClass::SetAutoScroll(bool value) {
    FAutoScroll = value;
    // There is no equality check: each call lays out and repaints again.
    FullRefresh();
}

void TORBFormattedLabelSubClass::SetOptions(TORBFormattedLabelOptions value) {
    if (value == FOptions) return;
    FOptions = value;
    // The detection options act only at parse time, so the current text is parsed again with them.
    ParseText(Text());
}

void TORBFormattedLabelSubClass::SetText(const std::wstring &value) {
    // Equal text is not parsed again.
    if (value == Text()) return;
    ParseText(value);
}

void TORBFormattedLabelSubClass::SetAlignment(TAlignment value) {
    if (value == Alignment()) return;
    FFormattedText->SetHorzAlignment(value);
    FullRefresh();
}

void TORBFormattedLabelSubClass::SetWordWrap(bool value) {
    FFormattedText->SetOption(tloWordWrap, value);
    FullRefresh();
}

// The text is copied first: the layout clears its own text before it parses.
void TORBFormattedLabelSubClass::ParseText(const std::wstring &text) {
    const std::wstring source = text;
    // Each detection setting follows one option; the remaining settings keep the importer's
    // defaults.
    TORBTextImporterSettings settings = TORBTextImporterSettings::Default();
    settings.DetectEmails = FOptions.Contains(TORBFormattedLabelOption::floAutoDetectEmails);
    settings.DetectTimeCodes = FOptions.Contains(TORBFormattedLabelOption::floAutoDetectTimeCodes);
    settings.DetectUrls = FOptions.Contains(TORBFormattedLabelOption::floAutoDetectURLs);
    FFormattedText->SetText(source, settings);
    ++FParseCount;
    // A new block list needs a new layout.
    FullRefresh();
}

void TORBFormattedLabelSubClass::ExecuteLink(const std::wstring &link) {
    bool handled = false;
    if (FOnLinkExecute) FOnLinkExecute(this, link, handled);
    // A handler that sets handled keeps the link away from the shell; otherwise only a scheme link
    // opens, so "mailto:a@b", which has no "//" after its colon, goes nowhere unless the handler
    // takes it.
    if (!handled && IsBrowserLink(link)) obShellOpenInBrowser(link);
}

std::vector<TORBFormattedLabelSubClass::TLink> TORBFormattedLabelSubClass::Links() const {
    TORBTextLayout &layout = *FFormattedText;
    TOwned<TLinkCollector> collector = New<TLinkCollector>(layout);
    // With no rows there are no boxes: the blocks are walked in text order and every box is set
    // empty, which Paint then skips.
    if (layout.Rows().Count() == 0) {
        // Not laid out (yet): the links are known, their boxes are not.
        layout.Blocks().Export(*collector);
        for (TLink &link : collector->Links) link.Bounds = RECT{};
        return collector->Links;
    }
    // Rows are walked in order, so a link's parts on later rows join the box opened on its first
    // row.
    for (int32_t i = 0; i < layout.Rows().Count(); ++i)
        if (!layout.Rows().Items(i)->Export(*collector)) break;
    return collector->Links;
}

void TORBFormattedLabelSubClass::FullRefresh() {
    // The layout drops its computed rows before the inherited refresh lays the text out again.
    FFormattedText->Refresh();
    TORBCompoundControlSubClass::FullRefresh();
}

void TORBFormattedLabelSubClass::SetTargetDPI(int32_t value) {
    TORBCompoundControlSubClass::SetTargetDPI(value);
    // Style and layout follow the DPI, so sizes and fonts scale together.
    FStyle->SetTargetDPI(value);
    FFormattedText->SetTargetDpi(value);
}

void TORBFormattedLabelSubClass::ProcessMouseClick(TMouseButton button, TShiftState shift) {
    auto *link = dynamic_cast<TORBTextLayoutBlockHyperlink *>(HitTest()->GetData(kHitDataHyperlink));
    // Only a left click on a link runs it; other buttons, and clicks away from links, take the
    // default path.
    if (link && button == TMouseButton::mbLeft) {
        ExecuteLink(link->Url());
        return;
    }
    TORBCompoundControlSubClass::ProcessMouseClick(button, shift);
}

void TORBFormattedLabelSubClass::ProcessMouseWheel(TORBMouseWheelDirection direction, TShiftState shift) {
    // The wheel scrolls the view info's viewport.
    static_cast<TORBFormattedLabelViewInfo *>(ViewInfo())->MouseWheel(direction, shift);
}

// ---------------------------------------------------------------------------------------
// TORBFormattedLabel

TORBFormattedLabel::TORBFormattedLabel(TComponent *owner) : TORBCompoundControl(owner) {
    SetDefaultSize(kDefaultSize);
    SetFocusOnClick(true);
}

TORBCompoundControlSubClass *TORBFormattedLabel::CreateSubClass() {
    return NewComponent<TORBFormattedLabelSubClass>(this);
}

void TORBFormattedLabel::SetOptions(TORBFormattedLabelOptions value) {
    LabelSubClass()->SetOptions(value);
    // Autodetection can add or remove links, so the tab stop is checked again after the reparse.
    UpdateTabStop();
}

void TORBFormattedLabel::UpdateTabStop() {
    const bool hasLinks = !LabelSubClass()->Links().empty();
    // The label takes Tab only while it holds links; without any, the focused link is cleared.
    SetTabStop(hasLinks);
    if (!hasLinks) FFocusedLink = -1;
}

void TORBFormattedLabel::FocusChanged() {
    TORBCompoundControl::FocusChanged();
    const auto count = static_cast<int32_t>(LabelSubClass()->Links().size());
    // An index still in range is kept, so focus that comes back returns to the same link; a
    // cleared or stale index becomes the first link, e.g. 0 of 3, or the last, 2, after Shift+Tab.
    if (!Focused() || count == 0)
        FFocusedLink = -1;
    else if (FFocusedLink < 0 || FFocusedLink >= count)
        // Shift+Tab from the control after the label comes to its last link.
        FFocusedLink = GetKeyState(VK_TAB) < 0 && GetKeyState(VK_SHIFT) < 0 ? count - 1 : 0;
    // Repaints to move or hide the focus rectangle.
    Invalidate();
}

bool TORBFormattedLabel::LinkKey(uint16_t key) {
    const std::vector<TORBFormattedLabelSubClass::TLink> links = LabelSubClass()->Links();
    // Without a focused link no key is taken, and the window handles it as usual.
    if (FFocusedLink < 0 || FFocusedLink >= static_cast<int32_t>(links.size())) return false;
    const bool ctrlOrAlt = GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0;
    // Ctrl+Tab and Alt+Tab are left to the window.
    if (key == VK_TAB && !ctrlOrAlt) {
        const int32_t next = FFocusedLink + (GetKeyState(VK_SHIFT) < 0 ? -1 : 1);
        // With 3 links and link 2 focused, Tab gives 3, which is out of range, so the key is not
        // taken and the focus moves on to the next control; Shift+Tab on link 0 leaves backwards
        // the same way.
        if (next < 0 || next >= static_cast<int32_t>(links.size())) return false;
        FFocusedLink = next;
        Invalidate();
        return true;
    }
    // Enter or Space with no modifier runs the focused link; its URL is read from the local copy
    // of the links.
    if ((key == VK_RETURN || key == VK_SPACE) && !obModifierKeyHeld()) {
        // The link's handler may free the label: nothing of it is touched afterwards.
        LabelSubClass()->ExecuteLink(links[static_cast<size_t>(FFocusedLink)].Url);
        return true;
    }
    return false;
}

void TORBFormattedLabel::WndProc(TMessage &message) {
    // A Result of 1 marks the child key as consumed.
    if (message.Msg == CM_CHILDKEY && LinkKey(static_cast<uint16_t>(message.WParam))) {
        message.Result = 1;
        return;
    }
    TORBCompoundControl::WndProc(message);
}

void TORBFormattedLabel::SetBorders(TORBBorders value) {
    // Changing the borders changes the content offsets, so the layout is redone.
    FBorders = value;
    FullRefresh();
}

bool TORBFormattedLabel::ReadDefinedProperty(const std::wstring &name, const TStreamValue &value) {
    // Compared without regard to case; any other name returns false and is left unread here.
    if (_wcsicmp(name.c_str(), kLegacyTextProperty) != 0) return false;
    SetCaption(value.AsString());
    return true;
}

void TORBFormattedLabel::FullRefresh() {
    // Before AfterConstruction there is no sub-class; the layout is refreshed before the inherited
    // refresh lays it out again.
    if (SubClass()) LabelSubClass()->FormattedText()->Refresh();
    TORBCompoundControl::FullRefresh();
}

RECT TORBFormattedLabel::GetContentOffsets() {
    // kBorderOffset scaled to the current PPI, applied only on the sides that have a border; the
    // other sides stay 0.
    const int32_t offset = obDpiApply(kBorderOffset, CurrentPPI());
    RECT r{0, 0, 0, 0};
    if (FBorders.Contains(TORBBorder::mLeft)) r.left = offset;
    if (FBorders.Contains(TORBBorder::mTop)) r.top = offset;
    if (FBorders.Contains(TORBBorder::mRight)) r.right = offset;
    if (FBorders.Contains(TORBBorder::mBottom)) r.bottom = offset;
    return r;
}

void TORBFormattedLabel::Paint() {
    // The style paints the background and borders over the full size first; the content then draws
    // over them.
    Style()->Draw(Canvas(), RECT{0, 0, Width(), Height()}, Transparent(), FBorders);
    TORBCompoundControl::Paint();
    // The focus rectangle is drawn only on a focused label that has a focused link.
    if (!Focused() || FFocusedLink < 0) return;
    const std::vector<TORBFormattedLabelSubClass::TLink> links = LabelSubClass()->Links();
    if (FFocusedLink >= static_cast<int32_t>(links.size())) return;
    RECT r = links[static_cast<size_t>(FFocusedLink)].Bounds;
    // The box is empty while the text has no rows yet, since Links then clears every box.
    if (IsRectEmpty(&r)) return;
    const POINT origin = static_cast<TORBFormattedLabelViewInfo *>(LabelSubClass()->ViewInfo())->LayoutOrigin();
    // Link boxes are in layout coordinates; adding the origin moves them to the scrolled client
    // position, and the following one pixel on each side keeps the rectangle off the first and
    // last letters.
    OffsetRect(&r, origin.x, origin.y);
    InflateRect(&r, 1, 0);
    // Drawn in the link color, or in the disabled text color on a disabled label.
    obDrawFocusRect(Canvas(), r, LabelSubClass()->FormattedText()->GetDefaultHyperlinkColor());
}

std::wstring TORBFormattedLabel::GetText() const {
    // Before the sub-class exists, the inherited text answers.
    return SubClass() ? LabelSubClass()->Text() : TORBCompoundControl::GetText();
}

void TORBFormattedLabel::SetTextBuf(const std::wstring &value) {
    // Text set before the sub-class exists is dropped.
    if (!SubClass()) return;
    LabelSubClass()->SetText(value);
    // New text can bring or remove links, so the tab stop follows.
    UpdateTabStop();
}

// ---------------------------------------------------------------------------------------
// Start-up

void InitializeORBUIControlsFormattedLabel() {
    TRTTI::RegisterType<TORBFormattedLabel>({
        obRttiPublished<TAlignment>(L"Alignment", TAlignment::taLeftJustify),
        obRttiPublished<bool>(L"AutoScroll", true),
        obRttiPublished<TORBBorders>(L"Borders"),
        obRttiPublished<std::wstring>(L"Caption"),
        obRttiPublished<bool>(L"FocusOnClick", true),
        obRttiPublished<TORBCustomResourceCollection *>(L"ResourceCollection"),
        obRttiPublished<TORBFormattedLabelOptions>(L"Options"),
        obRttiProperty<&TORBFormattedLabel::Style>(L"Style", TMemberVisibility::mvPublished),
        obRttiProperty<&TORBFormattedLabel::StyleScrollBox>(L"StyleScrollBox", TMemberVisibility::mvPublished),
        obRttiPublished<bool>(L"Transparent", false),
        obRttiPublished<bool>(L"WordWrap", true),
        obRttiPublishedEvent(L"OnCalculated"),
        obRttiPublishedEvent(L"OnLinkExecute"),
        obRttiPublishedEvent(L"OnUpdateState"),
    });
}

void FinalizeORBUIControlsFormattedLabel() { TRTTI::UnregisterType(ClassOf<TORBFormattedLabel>()); }
