// Setup.UI.Controls.h — the read-only rich-text viewer of the setup's licence and summary
// pages: the platform's rich edit control inside the library's skinned memo, with the memo's
// skinned bars and colours, clickable links and text that zooms with the DPI. Main thread only.
#pragma once

#include "ORB.UI.Controls.Memo.h"

#include <cstdint>
#include <string>
#include <windows.h>
#include <richedit.h>

class TStream;

// The rich edit window that takes the place of the memo's inner edit window. Read-only: it
// leaves Tab, Enter and Esc to the form.
class TORBRichInnerViewer : public TORBInnerMemo {
public:
    explicit TORBRichInnerViewer(TComponent *owner);

    // Rich text when the stream starts with "{\rtf", plain text otherwise, read from the
    // stream's position to its end; nothing for nullptr. A failing stream raises its error
    // once the control has stopped reading.
    void LoadFromStream(TStream *stream);
    void SetText(const std::wstring &text);

    // Percent of the text's own size; 100 after creation.
    int32_t Zoom() const { return FZoom; }
    // Percent up to 100 maps to Percent * 0.63 + 1 sixty-fourths, above to Percent * 0.64;
    // a value whose sixty-fourths fall outside 2..4095 changes nothing.
    void SetZoom(int32_t percent);

    void ChangeScale(int32_t m, int32_t d, bool isDpiChange) override;

protected:
    ~TORBRichInnerViewer() override = default;

    void CreateParams(TCreateParams &params) override;
    void CreateWnd() override;
    void WndProc(TMessage &message) override;

private:
    friend class TORBRichViewer;
    TORBCustomMemoContainer *Host() const { return dynamic_cast<TORBCustomMemoContainer *>(Parent()); }
    // The skin's text colour as the default colour of the text, then the zoom again (the
    // control forgets it when its content is replaced).
    void UpdateTextColor();
    // EN_LINK from the control, handed on by the host.
    void LinkNotify(const ENLINK &link);
    // After a new text: its colour and zoom, and the host's bars.
    void TextReplaced();

    int32_t FZoom = 100;
    // The control's font at the screen's DPI, as the window measures it (see WndProc).
    TOwned<TFont> FWindowFont;
};

// A Tab stop, as the system's read-only edit is: the keyboard reaches the text to scroll it.
class TORBRichViewer : public TORBMemo {
public:
    explicit TORBRichViewer(TComponent *owner) : TORBMemo(owner) { SetTabStop(true); }

    TORBRichInnerViewer *InnerViewer() const { return static_cast<TORBRichInnerViewer *>(InnerMemo()); }
    void LoadFromStream(TStream *stream) { InnerViewer()->LoadFromStream(stream); }
    void SetText(const std::wstring &text) { InnerViewer()->SetText(text); }

protected:
    ~TORBRichViewer() override = default;

    TOwned<TORBInnerMemo> CreateInnerMemo() override;
    // The rich edit reports links and the height its text needs to its parent window, which is
    // this control.
    void WndProc(TMessage &message) override;
    // Up and down, only a text taller than the viewer scrolls. The rich edit's own bar does not
    // say so reliably: Wine's keeps the range and page of a longer text it showed before, and
    // gives no page at all to a text that fits.
    bool InnerCanScroll(bool vertical, const SCROLLINFO &info, bool available) override;

private:
    int32_t FTextHeight = -1; // as the rich edit last asked for it; -1 before it asked
};

// Unit start-up initialises COM for the thread; the rich edit library ("MSFTEDIT.DLL", which
// registers "RICHEDIT50W") is loaded when the first rich viewer makes its window, and
// shut-down frees it. The setup's start-up runs it after the
// library's UI modules and stops it before them.
void InitializeSetupUIControls();
void FinalizeSetupUIControls();
