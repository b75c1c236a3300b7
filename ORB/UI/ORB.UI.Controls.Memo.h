// ORB.UI.Controls.Memo.h — the skinned multi-line editor: the scrolling container around a
// platform memo whose own frame and scroll bars are hidden. The inner memo keeps the scroll
// state; the skinned bars only mirror it, and a scroll started on a skinned bar is handed to
// the inner memo as the scroll message its own bar would have sent. Main thread only.
#pragma once

#include "ORB.UI.Controls.BaseEditors.h"
#include "ORB.UI.Controls.ScrollBox.h"

#include "Memo.h"

#include <cstdint>
#include <string>
#include <windows.h>

class TORBCustomMemoContainer;

// The memo's frame: the edit box's border in the focus state of the memo, and one pixel
// inside it a frame in the edit box's content colour.
class TORBCustomMemoContainerStyle : public TORBScrollBoxStyle {
public:
    explicit TORBCustomMemoContainerStyle(TORBCustomMemoContainer *container);
    void DrawBorder(TCanvas *canvas, const RECT &r, TORBBorders borders) override;

protected:
    ~TORBCustomMemoContainerStyle() override = default;

private:
    TORBCustomMemoContainer *FContainer;
};

class TORBCustomMemoContainer : public TORBCustomScrollingControl {
public:
    // Takes no child controls but its inner memo.
    explicit TORBCustomMemoContainer(TComponent *owner);
    void AfterConstruction() override;

    TORBStyleEdit *Style() const { return FStyle.get(); }
    void SetStyle(const TORBStyleEdit *value) { FStyle->Assign(value); }
    TORBScrollBoxStyle *StyleScrollBox() const { return TORBCustomScrollingControl::Style(); }
    void SetStyleScrollBox(const TORBScrollBoxStyle *value) { TORBCustomScrollingControl::SetStyle(value); }
    // Set while a scroll that a skinned bar started is handed to the inner memo.
    bool SyncLock() const { return FSyncLock; }

    // Each visible skinned bar takes the range, page and position of the inner memo's own
    // bar; it is enabled only when there is something to scroll and the system reports the
    // bar available. A hidden bar, or a memo without window, leaves the bar disabled.
    void SynchronizeScrollBars();

protected:
    ~TORBCustomMemoContainer() override = default;

    virtual TScrollStyle GetScrollBars() = 0;
    virtual void SetScrollBars(TScrollStyle value) = 0;
    // Whether the inner memo has something to scroll along the bar, given the state of its own
    // bar: a page shorter than the range, on a bar the system reports available.
    virtual bool InnerCanScroll(bool vertical, const SCROLLINFO &info, bool available);

    TOwned<TORBScrollBoxStyle> CreateStyle() override;
    void UpdateScrollBars(const RECT &r) override;
    void Scroll(TObject *sender, TScrollCode scrollCode, int32_t &scrollPos) override;
    void UpdateInnerControlBounds() override;
    void UpdateInnerControlParams() override;
    void InnerControlWndProc(TMessage &message, const TWndMethod &next) override;
    // A new skin or enabled state reaches the inner memo's colours.
    void Calculate() override;
    void FocusChanged() override;
    void SetTargetDPI(int32_t value) override;
    void WndProc(TMessage &message) override;

private:
    friend class TORBInnerMemo;
    void SynchronizeBar(TORBScrollBar *bar, bool vertical);
    // The inner memo's text changed: OnChange, and the bars follow.
    void InnerChanged();

    TOwned<TORBStyleEdit> FStyle;
    bool FSyncLock = false;
};

// The platform memo inside the container: no frame of its own, no margin updates (the
// container sets the room), and its changes reported to the container.
class TORBInnerMemo : public TMemo, public IORBInnerControl {
public:
    explicit TORBInnerMemo(TComponent *owner);

    // IORBInnerControl
    TWinControl *GetContainer() override { return Parent(); }

protected:
    ~TORBInnerMemo() override = default;
    void UpdateEditMargins() override {}
    void Change() override;
};

class TORBMemo : public TORBCustomMemoContainer {
public:
    explicit TORBMemo(TComponent *owner) : TORBCustomMemoContainer(owner) {}
    // The inner memo (CreateInnerMemo) without bars, attached.
    void AfterConstruction() override;

    TORBInnerMemo *InnerMemo() const { return static_cast<TORBInnerMemo *>(InnerControl()); }
    TStrings *Lines() const { return InnerMemo()->Lines(); }
    void SetLines(const TStrings *value) { InnerMemo()->SetLines(value); }
    bool HideSelection() const { return InnerMemo()->HideSelection(); }
    void SetHideSelection(bool value) { InnerMemo()->SetHideSelection(value); }
    int32_t MaxLength() const { return InnerMemo()->MaxLength(); }
    void SetMaxLength(int32_t value) { InnerMemo()->SetMaxLength(value); }
    bool ReadOnly() const { return InnerMemo()->ReadOnly(); }
    void SetReadOnly(bool value) { InnerMemo()->SetReadOnly(value); }
    TScrollStyle ScrollBars() { return GetScrollBars(); }
    // A new value remakes the inner memo's window with its own bars and lays the skinned
    // ones out again.
    void SetScrollBars(TScrollStyle value) override;
    std::wstring Text() const { return InnerMemo()->Text(); }
    // The whole text, through Lines.
    void SetText(const std::wstring &value) { Lines()->SetText(value); }

protected:
    ~TORBMemo() override = default;

    virtual TOwned<TORBInnerMemo> CreateInnerMemo();
    TScrollStyle GetScrollBars() override;
};

// Unit start-up describes the memo's published styles; shut-down withdraws them.
void InitializeORBUIControlsMemo();
void FinalizeORBUIControlsMemo();
