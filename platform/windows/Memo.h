// Memo.h — the multi-line edit: the system's EDIT window with ES_MULTILINE, its text seen as
// lines (Lines), optional scroll bars of its own, and the choice whether the selection stays
// visible without the focus.
#pragma once

#include "Edits.h"
#include "Strings.h"

#include <cstdint>
#include <string>

enum class TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

class TCustomMemo;

// The memo's text as a list of lines: the text is the lines joined by CR LF. Changes made
// inside an update bracket are written into the memo once, when the bracket ends.
class TMemoStrings : public TStrings {
public:
    explicit TMemoStrings(TCustomMemo *memo);

    int32_t Count() const override;
    std::wstring Get(int32_t index) const override;
    TObject *GetItemObject(int32_t) const override { return nullptr; } // a memo keeps no objects
    void Put(int32_t index, const std::wstring &s) override;
    void PutObject(int32_t, TObject *) override {}
    void Insert(int32_t index, const std::wstring &s) override;
    void Delete(int32_t index) override;
    void Clear() override;

protected:
    ~TMemoStrings() override = default;
    void SetUpdateState(bool updating) override;

private:
    // The lines as the memo holds them now (inside a bracket: as changed so far).
    TStringList &Current() const;
    template <typename TChange> void Change(TChange change);
    void Store();

    TCustomMemo *FMemo;
    TOwned<TStringList> FLines;
    bool FUpdating = false;
};

class TCustomMemo : public TCustomEdit {
public:
    // 185 x 89, no automatic height, no scroll bars, the selection hidden without the focus.
    explicit TCustomMemo(TComponent *owner);

    TStrings *Lines() const { return FLines.get(); }
    void SetLines(const TStrings *value) { FLines->Assign(value); }
    // Bars of the window itself; the text wraps at the right edge unless there is a
    // horizontal bar. A change remakes the window.
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle value);
    bool HideSelection() const { return FHideSelection; }
    void SetHideSelection(bool value); // remakes the window

protected:
    ~TCustomMemo() override = default;

    void CreateParams(TCreateParams &params) override;
    void CreateWnd() override;
    void WndProc(TMessage &message) override;
    // A memo keeps the height it is given.
    bool CanAutoSize(int32_t &newWidth, int32_t &newHeight) override;
    // The margins left and right of the text follow the font.
    virtual void UpdateEditMargins();

private:
    TOwned<TMemoStrings> FLines;
    TScrollStyle FScrollBars = TScrollStyle::ssNone;
    bool FHideSelection = true;
};

class TMemo : public TCustomMemo {
public:
    using TCustomMemo::TCustomMemo;

protected:
    ~TMemo() override = default;
};
