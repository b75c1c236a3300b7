// The skinned edit under the test display: what typing and pasting (through the real keyboard
// input queue and the real clipboard) leave in integer, float, date and time and text edits,
// word deletion, the key filter, normalisation of set text, the layout of the edit buttons,
// the text hint and password drawn by the edit itself, the incremental search, and pictures
// of a form with every kind of edit in the light and the dark default skin.
#include "ORB.UI.Controls.TextEdit.h"

#include "ORB.MUI.h"
#include "ORB.UI.Resources.h"
#include "TestKeyboard.h"
#include "platform/ControlTestSupport.h"

#include "Convert.h"
#include "Edits.h"
#include "Forms.h"
#include "MaskEdit.h"
#include "MessageLoop.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <windows.h>
#include <commctrl.h>

using namespace test_controls;

namespace {

// The decimal separator of the user's settings for one scope.
class TDecimalSeparator {
public:
    // The whole format-settings record is copied before anything changes, so the destructor
    // restores every field, not only the two set here. The thousand separator is always made the
    // other of ',' and '.', so it never equals the decimal separator: ',' gives '.', and any other
    // character gives ','.
    explicit TDecimalSeparator(wchar_t separator) : FSaved(FormatSettings()) {
        FormatSettings().DecimalSeparator = separator;
        FormatSettings().ThousandSeparator = separator == L',' ? L'.' : L',';
    }
    // Restores the copy taken on construction, so a scope that ends early through a failed
    // assertion still leaves the global settings as they were found.
    ~TDecimalSeparator() { FormatSettings() = FSaved; }

private:
    // A value member, so later writes to the live settings do not reach it.
    TFormatSettings FSaved;
};

using test_keys::Chord;
using test_keys::Type;

// A shown, active form with one edit that has the focus.
struct TEditForm {
    // The form is owned through TOwned, so the form and its child edit are destroyed when the
    // TEditForm leaves scope. Each case of a typing loop therefore starts from a new window.
    TOwned<TForm> Form = MakeForm(420, 160);
    // Points into the form's children and is not owned here.
    TORBEdit *Edit = nullptr;

    // The form is shown, made the foreground window and given time to process messages before the
    // edit takes the focus. Keys sent through the system input queue reach only the focused window
    // of the foreground thread, so the typing tests depend on this order.
    explicit TEditForm(TORBEditInputMask mask = TORBEditInputMask::eimText) {
        Edit = MakeChild<TORBEdit>(Form.get(), {10, 10, 300, 31});
        Edit->SetInputMask(mask);
        Form->Show();
        SetForegroundWindow(Form->Handle());
        ProcessMessagesFor(100);
        Edit->SetFocus();
        ProcessMessagesFor(50);
    }
    // The container's child window, which holds the text and the system focus while the container
    // has it.
    TORBInnerEdit *Inner() const { return Edit->InnerEdit(); }
    // What the window shows.
    std::wstring WindowText() const {
        // GetWindowTextW truncates to the 256-character buffer, terminator included, so texts read
        // this way must stay under 256 characters.
        wchar_t buffer[256] = {};
        GetWindowTextW(Inner()->Handle(), buffer, 256);
        return buffer;
    }
};

// Returns the executable's folder with its trailing backslash, because find_last_of(...) + 1 keeps
// the separator. If the path had no backslash, npos + 1 wraps to 0 and the result is empty.
std::wstring ExeFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// The returned collection has no owner, so the caller's TOwned decides its lifetime. The file
// stream is local and closes as soon as LoadFromStream has read it. The dark flag only picks which
// of the two skin files in "default-skins" beside the executable is read.
TOwned<TORBCustomResourceCollection> LoadDefaultSkin(bool dark) {
    auto collection = New<TORBCustomResourceCollection>(nullptr);
    TFileStream file(ExeFolder() + L"default-skins\\" + (dark ? L"ORBDEFAULTSKIN_DARK.bin" : L"ORBDEFAULTSKIN.bin"),
                     fmOpenRead | fmShareDenyWrite);
    collection->LoadFromStream(&file);
    return collection;
}

// For its lifetime, windows are made from the version 6 common controls (as the product's
// manifest asks), whose edit shows a cue banner; the test program itself has no manifest.
class TCommonControls6 {
public:
    // Writes a manifest file to the temporary folder, builds an activation context from it and
    // activates that context on this thread, so windows created while the object lives use the
    // version 6 controls. When activation fails, the context is released and marked invalid, so
    // Active() reports false and the destructor skips deactivation.
    TCommonControls6() {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        FManifest = std::wstring(folder) + L"orb-edit-tests.manifest";
        // The manifest declares one dependency, on the version 6 common controls assembly, and
        // nothing else.
        const char *text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
            "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
            "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"*\" "
            "publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/></dependentAssembly></dependency></assembly>";
        {
            // The inner scope closes and flushes the file before CreateActCtxW reads it.
            TFileStream file(FManifest, fmCreate);
            file.WriteBuffer(text, static_cast<int64_t>(strlen(text)));
        }
        // Zero-initialised so that only the size and the source path are given and every optional
        // field stays unused.
        ACTCTXW context{};
        context.cbSize = sizeof(context);
        context.lpSource = FManifest.c_str();
        FContext = CreateActCtxW(&context);
        // When CreateActCtxW itself fails, FContext is already INVALID_HANDLE_VALUE, and the
        // short-circuit skips ActivateActCtx.
        if (FContext != INVALID_HANDLE_VALUE && !ActivateActCtx(FContext, &FCookie)) {
            ReleaseActCtx(FContext);
            FContext = INVALID_HANDLE_VALUE;
        }
    }
    // Deactivation uses the cookie from activation and precedes the release. Activation contexts
    // are kept per thread, so the object must be destroyed on the thread that made it. The
    // manifest file is deleted whether or not activation succeeded.
    ~TCommonControls6() {
        if (FContext != INVALID_HANDLE_VALUE) {
            DeactivateActCtx(0, FCookie);
            ReleaseActCtx(FContext);
        }
        DeleteFileW(FManifest.c_str());
    }
    // A copy would deactivate and release the same context, and delete the same file, a second
    // time.
    TCommonControls6(const TCommonControls6 &) = delete;
    TCommonControls6 &operator=(const TCommonControls6 &) = delete;
    bool Active() const { return FContext != INVALID_HANDLE_VALUE; }

private:
    std::wstring FManifest;
    HANDLE FContext = INVALID_HANDLE_VALUE;
    // The cookie ActivateActCtx returned, needed to deactivate exactly this activation.
    ULONG_PTR FCookie = 0;
};

// Compares the system focus with the inner edit's window, not the container's, because the
// container passes the focus on to the inner edit.
bool HasFocus(TEditForm &f) { return GetFocus() == f.Inner()->Handle(); }

} // namespace

// ---- Conversions -----------------------------------------------------------------------------

TEST(EditConvert, NumbersReadAndWriteAsTheSettingsSay) {
    // Only the decimal separator is set here. `dot` keeps the default-constructed settings, which
    // the cases show read '.' as the decimal separator.
    TFormatSettings comma;
    comma.DecimalSeparator = L',';
    TFormatSettings dot;
    struct TCase {
        std::wstring Text;
        bool Comma;
        bool Ok;
        double Value;
    };
    // A trailing separator is accepted ("1," reads as 1), but a lone separator, a second
    // separator, a leading space, a thousands group ("1,000" with '.') and an exponent without
    // digits ("1e") are all rejected.
    const TCase cases[] = {
        {L"1,5", true, true, 1.5},     {L"1.5", true, false, 0},    {L"1.5", false, true, 1.5},
        {L"-0,25", true, true, -0.25}, {L"1,", true, true, 1},      {L",", true, false, 0},
        {L"1,5,", true, false, 0},     {L"1e3", false, true, 1000}, {L"1e", false, false, 0},
        {L"", false, false, 0},        {L" 1", false, false, 0},    {L"+2", false, true, 2},
        {L"1,000", false, false, 0},   {L"abc", false, false, 0},
    };
    for (const TCase &c : cases) {
        // -99 is only a starting value. The value is compared only for cases expected to parse, so
        // what a failed parse leaves behind is never checked.
        double value = -99;
        EXPECT_EQ(TryStrToFloat(c.Text, value, c.Comma ? comma : dot), c.Ok) << WideToUtf8(c.Text);
        if (c.Ok) { EXPECT_DOUBLE_EQ(value, c.Value) << WideToUtf8(c.Text); }
    }
    struct TIntCase {
        std::wstring Text;
        bool Ok;
        int32_t Value;
    };
    // The int32 boundaries both parse, and one past INT32_MAX fails instead of wrapping. A lone
    // sign and a trailing space fail, while a leading '+' is accepted.
    const TIntCase ints[] = {{L"0", true, 0},
                             {L"-2147483648", true, INT32_MIN},
                             {L"2147483647", true, INT32_MAX},
                             {L"2147483648", false, 0},
                             {L"12a", false, 0},
                             {L"-", false, 0},
                             {L"", false, 0},
                             {L"+7", true, 7},
                             {L"1 ", false, 0}};
    for (const TIntCase &c : ints) {
        int32_t value = -99;
        EXPECT_EQ(TryStrToInt(c.Text, value), c.Ok) << WideToUtf8(c.Text);
        if (c.Ok) { EXPECT_EQ(value, c.Value) << WideToUtf8(c.Text); }
    }
    // FloatToStr follows the given separator and writes at most 15 significant digits. Large
    // values use an exponent ("1E20"), and 1/3 becomes "0.333333333333333".
    EXPECT_EQ(FloatToStr(1.5, comma), L"1,5");
    EXPECT_EQ(FloatToStr(0.1, dot), L"0.1");
    EXPECT_EQ(FloatToStr(-3, dot), L"-3");
    EXPECT_EQ(FloatToStr(1e20, dot), L"1E20");
    EXPECT_EQ(FloatToStr(1.0 / 3.0, dot), L"0.333333333333333");
}

TEST(EditConvert, DateAndTimeInTheEditFormat) {
    // The edit's date format is fixed and does not follow the user's settings. The same mask
    // string is checked again on the inner edit in the SetText test below.
    const TFormatSettings &settings = obDateTimeEditFormatSettings();
    EXPECT_EQ(obDateTimeEditDisplayFormat(), L"yyyy.MM.dd hh:mm:ss");
    EXPECT_EQ(obDateTimeEditMask(), L"0000.00.00 00:00:00;1;_");
    struct TCase {
        std::wstring Text;
        bool Ok;
        std::wstring Written; // the value written back in the display format
    };
    // Fields of one or two digits are accepted and written back zero-padded, and a date alone
    // reads as midnight. Dates before 1899.12.30 are accepted. Month 13, 29 February of a non-leap
    // year, hour 24, minute 60, '-' separators, an unfilled mask and trailing text are all
    // rejected.
    const TCase cases[] = {
        {L"2024.02.29 13:45:07", true, L"2024.02.29 13:45:07"},
        {L"2024.2.9 1:2:3", true, L"2024.02.09 01:02:03"},
        {L"2024.02.29", true, L"2024.02.29 00:00:00"},
        {L"1899.12.30 00:00:00", true, L"1899.12.30 00:00:00"},
        {L"1850.06.15 06:00:00", true, L"1850.06.15 06:00:00"},
        {L"2024.13.01 10:00:00", false, L""}, // month 13
        {L"2023.02.29 10:00:00", false, L""}, // no leap year
        {L"2024.01.01 24:00:00", false, L""},
        {L"2024.01.01 10:60:00", false, L""},
        {L"2024-01-01 10:00:00", false, L""},
        {L"    .  .     :  :  ", false, L""}, // an empty mask
        {L"2024.01.01 10:00:00 x", false, L""},
    };
    for (const TCase &c : cases) {
        TDateTime value = -1;
        // ASSERT rather than EXPECT, so a wrongly accepted text ends the loop before its value is
        // formatted.
        ASSERT_EQ(TryStrToDateTime(c.Text, value, settings), c.Ok) << WideToUtf8(c.Text);
        if (c.Ok) { EXPECT_EQ(FormatDateTime(obDateTimeEditDisplayFormat(), value, settings), c.Written); }
    }
    // 0 is 1899.12.30 00:00:00. The fraction of a date value is the time of day, so the .5 in
    // 45351.5 comes out as 12:00:00.
    EXPECT_EQ(FormatDateTime(obDateTimeEditDisplayFormat(), 0, settings), L"1899.12.30 00:00:00");
    EXPECT_EQ(FormatDateTime(obDateTimeEditDisplayFormat(), 45351.5, settings), L"2024.02.29 12:00:00");
}

// ---- Word deletion and the key filter ----------------------------------------------------------

TEST(EditWordDeletion, TakesTheWordNextToTheCaretWithTheDelimitersBetween) {
    struct TCase {
        std::wstring Text;
        int32_t Caret, Direction;
        std::wstring Result;
        int32_t ResultCaret;
    };
    // Direction -1 acts as Backspace and 1 as Delete. For "hello  world" with the caret at 7 going
    // back, the two spaces are crossed first, then "hello" and its space go, leaving "world" with
    // the caret at 0. For "a+b c" with the caret at 1 going forward, "+b " goes, leaving "ac". A
    // Delete at the end of the text changes nothing.
    const TCase cases[] = {
        {L"hello world", 11, -1, L"hello ", 6},
        {L"hello ", 6, -1, L"", 0},
        {L"ab c", 4, -1, L"ab ", 3}, // only the word: not one character more
        {L"hello world", 5, -1, L" world", 0},
        {L"hello  world", 7, -1, L"world", 0},
        {L"foo.bar", 7, -1, L"foo.", 4},
        {L"x", 1, -1, L"", 0},
        {L"", 0, -1, L"", 0},
        {L"hello world", 0, 1, L"world", 0},
        {L"hello world", 5, 1, L"hello", 5},
        {L"a+b c", 1, 1, L"ac", 1}, // Delete takes the delimiter that ends the word too
        {L"abc", 3, 1, L"abc", 3},
        {L"\u00ABquoted\u00BB", 7, -1, L"\u00AB\u00BB", 1},
    };
    for (const TCase &c : cases) {
        std::wstring text = c.Text;
        int32_t caret = c.Caret;
        // Text and caret are both changed in place. The caret is left where the removed span
        // began.
        obDeleteWord(text, caret, c.Direction);
        EXPECT_EQ(text, c.Result) << WideToUtf8(c.Text) << " caret " << c.Caret << " direction " << c.Direction;
        EXPECT_EQ(caret, c.ResultCaret) << WideToUtf8(c.Text);
    }
    // '\0' is also a delimiter, checked separately. Letters, digits, '~', '`' and the accented
    // letter are not delimiters.
    const std::wstring delimiters = L"%=:+-\\/*;,|(){}<>[].@#$^&?!\"' \r\n\t\u00AB\u00BB\u201C\u201D_";
    for (wchar_t ch : delimiters) EXPECT_TRUE(obIsWordDelimiter(ch)) << int(ch);
    EXPECT_TRUE(obIsWordDelimiter(L'\0'));
    for (wchar_t ch : std::wstring(L"aZ09~`\u00E9")) EXPECT_FALSE(obIsWordDelimiter(ch)) << int(ch);
}

// Checks whether a text may stand as input still being typed, not whether it is a finished value.
TEST(EditKeyFilter, KeepsTheTextAValuePrefixInTheNumericModes) {
    TDecimalSeparator comma(L',');
    struct TCase {
        TORBEditInputMask Mode;
        std::wstring Text;
        bool Valid;
    };
    // A lone sign is accepted in both numeric modes. "99999999999" is out of the int32 range and
    // rejected. With ',' as the separator, the float mode also accepts '.', a trailing separator
    // and an exponent, but not a lone ',' or a second separator.
    const TCase cases[] = {
        {TORBEditInputMask::eimInteger, L"-", true},
        {TORBEditInputMask::eimInteger, L"+", true},
        {TORBEditInputMask::eimInteger, L"-12", true},
        {TORBEditInputMask::eimInteger, L"1a", false},
        {TORBEditInputMask::eimInteger, L"--", false},
        {TORBEditInputMask::eimInteger, L"1,5", false},
        {TORBEditInputMask::eimInteger, L"99999999999", false},
        {TORBEditInputMask::eimFloat, L"1,5", true},
        {TORBEditInputMask::eimFloat, L"1,5,", false},
        {TORBEditInputMask::eimFloat, L"1.5", true},
        {TORBEditInputMask::eimFloat, L"1,", true},
        {TORBEditInputMask::eimFloat, L",", false},
        {TORBEditInputMask::eimFloat, L"-", true},
        {TORBEditInputMask::eimFloat, L"1x", false},
        {TORBEditInputMask::eimFloat, L"2e5", true},
        {TORBEditInputMask::eimText, L"anything", true},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(obIsValidEditInput(c.Text, c.Mode), c.Valid) << int(c.Mode) << " " << WideToUtf8(c.Text);
}

// ---- Typing and pasting under the test display ---------------------------------------------

TEST(EditTyping, LeavesTheNormalisedTextOfEachMode) {
    TDecimalSeparator comma(L',');
    struct TCase {
        TORBEditInputMask Mode;
        std::wstring Keys;
        std::wstring Text;
    };
    // Typing filters key by key: a rejected key is dropped and the text before it is kept ("-5x7"
    // gives "-57"). In contrast, pasting and SetText replace invalid text as a whole with "0".
    const TCase cases[] = {
        {TORBEditInputMask::eimInteger, L"-", L"-"},
        {TORBEditInputMask::eimInteger, L"1a", L"1"},
        {TORBEditInputMask::eimInteger, L"-5x7", L"-57"},
        {TORBEditInputMask::eimFloat, L"1.5", L"1,5"}, // "." is the decimal separator of the settings
        {TORBEditInputMask::eimFloat, L"1,5,", L"1,5"},
        {TORBEditInputMask::eimFloat, L"a-b2", L"-2"},
        {TORBEditInputMask::eimDateAndTime, L"20240229134507", L"2024.02.29 13:45:07"},
        // The date edit starts at the value 0 (1899.12.30 00:00:00); typing overwrites it.
        {TORBEditInputMask::eimDateAndTime, L"2024x0", L"2024.02.30 00:00:00"},
        {TORBEditInputMask::eimText,
         L"a\rb\x1b"
         L"c",
         L"abc"}, // Enter and Escape never reach the text
        {TORBEditInputMask::eimText, L"abc\b", L"ab"},
    };
    for (const TCase &c : cases) {
        // A new form and edit for each case, so no text, caret or focus carries over from the case
        // before.
        TEditForm f(c.Mode);
        ASSERT_TRUE(HasFocus(f));
        // Puts the caret at the start of the date edit so that typed digits overwrite from the
        // year.
        if (c.Mode == TORBEditInputMask::eimDateAndTime) f.Edit->SetSelStart(0);
        int32_t changes = 0;
        // The handler is attached after the form is built, so only changes made by typing are
        // counted.
        f.Edit->SetOnChange([&](TObject *) { ++changes; });
        Type(c.Keys);
        EXPECT_EQ(f.Edit->Text(), c.Text) << WideToUtf8(c.Keys);
        // The container's text and the inner edit's text must agree after every keystroke.
        EXPECT_EQ(f.Inner()->Text(), c.Text) << WideToUtf8(c.Keys);
        EXPECT_GT(changes, 0) << WideToUtf8(c.Keys);
    }
}

TEST(EditTyping, CtrlBackspaceAndCtrlDeleteTakeWholeWords) {
    struct TCase {
        std::wstring Typed;
        int32_t Caret; // -1: where typing left it
        WORD Key;
        int32_t Times;
        std::wstring Text;
    };
    // A second Ctrl+Backspace on "hello " takes the space and then "hello". A Ctrl+Delete at caret
    // 3 in "one two three" takes " two ", giving "onethree".
    const TCase cases[] = {
        {L"ab c", -1, VK_BACK, 1, L"ab "}, // the word only, not a character more
        {L"hello world", -1, VK_BACK, 1, L"hello "}, {L"hello world", -1, VK_BACK, 2, L""},
        {L"hello world", 0, VK_DELETE, 1, L"world"}, {L"one two three", 3, VK_DELETE, 1, L"onethree"},
    };
    for (const TCase &c : cases) {
        TEditForm f;
        Type(c.Typed);
        if (c.Caret >= 0) f.Edit->SetSelStart(c.Caret);
        // Chord presses the keys as one combination through the input queue, so the edit sees Ctrl
        // held down while Backspace or Delete is pressed.
        for (int32_t i = 0; i < c.Times; ++i) Chord({VK_CONTROL, c.Key});
        EXPECT_EQ(f.Edit->Text(), c.Text) << WideToUtf8(c.Typed);
        // Also checks what the window shows, so the container's text and the drawn text cannot
        // drift apart.
        EXPECT_EQ(f.WindowText(), c.Text) << WideToUtf8(c.Typed);
    }
    // A read-only edit keeps its text.
    TEditForm f;
    f.Edit->SetText(L"keep this");
    f.Edit->SetReadOnly(true);
    // 9 is the length of "keep this", so the caret sits after the last word.
    f.Edit->SetSelStart(9);
    Chord({VK_CONTROL, VK_BACK});
    EXPECT_EQ(f.Edit->Text(), L"keep this");
}

TEST(EditPaste, TheClipboardTextIsNormalisedAsSetTextIs) {
    TDecimalSeparator comma(L',');
    struct TCase {
        TORBEditInputMask Mode;
        std::wstring Before;
        bool SelectAll;
        std::wstring Clipboard;
        std::wstring Text;
    };
    // A paste is normalised as a whole: "12a" in the integer mode gives "0", while typing the same
    // keys gives "1". A paste into "1" at its end gives "15". An invalid date falls back to the
    // value 0. The text mode keeps only the first line of a multi-line clipboard, so "ab" plus
    // "first\r\nsecond" gives "abfirst".
    const TCase cases[] = {
        {TORBEditInputMask::eimInteger, L"", false, L"12a", L"0"},
        {TORBEditInputMask::eimInteger, L"", false, L"-42", L"-42"},
        {TORBEditInputMask::eimInteger, L"1", false, L"5", L"15"},
        {TORBEditInputMask::eimFloat, L"", false, L"1.5", L"1,5"}, // the invariant form, as typing it gives
        {TORBEditInputMask::eimFloat, L"", false, L"2,25", L"2,25"},
        {TORBEditInputMask::eimFloat, L"", false, L"abc", L"0"},
        {TORBEditInputMask::eimDateAndTime, L"", true, L"2024.02.29 13:45:07", L"2024.02.29 13:45:07"},
        {TORBEditInputMask::eimDateAndTime, L"", true, L"2024.13.01 10:00:00", L"1899.12.30 00:00:00"},
        {TORBEditInputMask::eimText, L"ab", false, L"first\r\nsecond", L"abfirst"},
    };
    for (const TCase &c : cases) {
        TEditForm f(c.Mode);
        if (!c.Before.empty()) Type(c.Before);
        // In the date mode the whole masked text is selected, so the paste replaces it instead of
        // overwriting from the caret.
        if (c.SelectAll) f.Edit->SelectAll();
        // A failed clipboard write stops the test, since Ctrl+V would otherwise paste whatever the
        // clipboard held before.
        ASSERT_TRUE(SetClipboardText(c.Clipboard));
        Chord({VK_CONTROL, 'V'});
        EXPECT_EQ(f.Edit->Text(), c.Text) << WideToUtf8(c.Clipboard);
        EXPECT_EQ(f.Inner()->Text(), c.Text) << WideToUtf8(c.Clipboard);
    }
}

// ---- Text and value -----------------------------------------------------------------------

TEST(EditText, SetTextIsNormalisedAndChangesOnlyWhenTheResultDiffers) {
    TDecimalSeparator comma(L',');
    auto form = MakeForm();
    // The form is never shown here, because SetText, InputMask and Value work on an edit that has
    // not been shown.
    auto *edit = MakeChild<TORBEdit>(form.get(), {10, 10, 200, 31});
    struct TCase {
        TORBEditInputMask Mode;
        std::wstring Set;
        std::wstring Text;
    };
    // "+7" loses its sign, "0,10" loses the trailing zero, and invalid numbers become "0". The
    // text mode keeps leading and trailing spaces.
    const TCase cases[] = {
        {TORBEditInputMask::eimInteger, L"12a", L"0"},
        {TORBEditInputMask::eimInteger, L"-7", L"-7"},
        {TORBEditInputMask::eimInteger, L"+7", L"7"},
        {TORBEditInputMask::eimFloat, L"1.5", L"1,5"},
        {TORBEditInputMask::eimFloat, L"0,10", L"0,1"},
        {TORBEditInputMask::eimFloat, L"x", L"0"},
        {TORBEditInputMask::eimDateAndTime, L"2024.13.01 10:00:00", L"1899.12.30 00:00:00"},
        {TORBEditInputMask::eimDateAndTime, L"2024.2.9 1:2:3", L"2024.02.09 01:02:03"},
        {TORBEditInputMask::eimText, L" any text ", L" any text "},
    };
    for (const TCase &c : cases) {
        // Each case starts from an empty edit in the text mode, so no text left by the previous
        // case is normalised into the new mode.
        edit->SetInputMask(TORBEditInputMask::eimText);
        edit->SetText(L"");
        edit->SetInputMask(c.Mode);
        int32_t changes = 0;
        edit->SetOnChange([&](TObject *) { ++changes; });
        edit->SetText(c.Set);
        EXPECT_EQ(edit->Text(), c.Text) << WideToUtf8(c.Set);
        EXPECT_EQ(edit->InnerEdit()->Text(), c.Text) << WideToUtf8(c.Set);
        // The count is taken after the first SetText, so only the repeated SetText is measured
        // against it.
        const int32_t after = changes;
        edit->SetText(c.Set); // the same normalised text: no change
        EXPECT_EQ(changes, after) << WideToUtf8(c.Set);
        // The handler captures `changes` by reference, and that variable ends with the loop body.
        // Clearing the handler keeps a later change from reaching a dead variable.
        edit->SetOnChange(nullptr);
    }
    // Switching the mode normalises the text held.
    edit->SetInputMask(TORBEditInputMask::eimText);
    edit->SetText(L"abc");
    edit->SetInputMask(TORBEditInputMask::eimInteger);
    EXPECT_EQ(edit->Text(), L"0");
    // Value() holds an int32_t in the integer mode. std::get throws bad_variant_access if the
    // variant holds another type.
    EXPECT_EQ(std::get<int32_t>(edit->Value()), 0);
    edit->SetText(L"41");
    EXPECT_EQ(std::get<int32_t>(edit->Value()), 41);
    edit->SetValueAsText(L"17");
    EXPECT_EQ(edit->GetValueAsText(), L"17");
    // The text "17" is not a date, so switching the mode gives the value 0's text. The inner edit
    // receives the mask, and its Hint receives the display format. Both are emptied again on
    // return to the text mode.
    edit->SetInputMask(TORBEditInputMask::eimDateAndTime);
    EXPECT_EQ(edit->Text(), L"1899.12.30 00:00:00");
    EXPECT_EQ(edit->InnerEdit()->EditMask(), L"0000.00.00 00:00:00;1;_");
    EXPECT_EQ(edit->InnerEdit()->Hint(), L"yyyy.MM.dd hh:mm:ss");
    edit->SetInputMask(TORBEditInputMask::eimText);
    EXPECT_EQ(edit->InnerEdit()->EditMask(), L"");
    EXPECT_EQ(edit->InnerEdit()->Hint(), L"");
}

TEST(EditText, SwitchingTheModeChangesOnlyWhenTheTextDoes) {
    TDecimalSeparator comma(L',');
    auto form = MakeForm();
    auto *edit = MakeChild<TORBEdit>(form.get(), {10, 10, 200, 31});
    struct TCase {
        std::wstring Text;
        TORBEditInputMask Mode;
        int32_t Changes;
    };
    // Only the text mode keeps "abc" unchanged. Switching to a mode whose normalisation leaves the
    // text as it is fires no change event.
    const TCase cases[] = {
        {L"42", TORBEditInputMask::eimInteger, 0},  // already an integer's text
        {L"42", TORBEditInputMask::eimFloat, 0},    // and a number's
        {L"4,50", TORBEditInputMask::eimFloat, 1},  // normalised to "4,5"
        {L"abc", TORBEditInputMask::eimInteger, 1}, // becomes "0"
        {L"abc", TORBEditInputMask::eimText, 0},    // the same mode: nothing at all
    };
    for (const TCase &c : cases) {
        edit->SetInputMask(TORBEditInputMask::eimText);
        edit->SetText(c.Text);
        int32_t changes = 0;
        // Attached after SetText, so only the changes caused by SetInputMask are counted.
        edit->SetOnChange([&](TObject *) { ++changes; });
        edit->SetInputMask(c.Mode);
        EXPECT_EQ(changes, c.Changes) << WideToUtf8(c.Text) << " " << int(c.Mode);
        EXPECT_EQ(edit->InputMask(), c.Mode);
        // Cleared for the same reason as above: the lambda refers to a variable of this iteration.
        edit->SetOnChange(nullptr);
    }
}

TEST(EditText, TheInnerEditTakesTheSettings) {
    // Only the version 6 edit answers EM_GETCUEBANNER, so the test stops if the context could not
    // be activated.
    TCommonControls6 controls;
    ASSERT_TRUE(controls.Active());
    auto form = MakeForm();
    auto *edit = MakeChild<TORBEdit>(form.get(), {10, 10, 200, 31});
    // Shown first, so each setting below reaches the live inner window and can be read back with
    // window messages.
    form->Show();
    edit->SetPasswordChar(true);
    edit->SetMaxLength(5);
    edit->SetReadOnly(true);
    edit->SetTextHint(L"Type here");
    HWND inner = edit->InnerEdit()->Handle();
    // SetPasswordChar takes a bool. true gives the inner edit 'x' as its password character, and
    // false sets it back to 0, which shows the text plainly.
    EXPECT_EQ(SendMessageW(inner, EM_GETPASSWORDCHAR, 0, 0), L'x');
    EXPECT_EQ(SendMessageW(inner, EM_GETLIMITTEXT, 0, 0), 5);
    EXPECT_TRUE(GetWindowLongW(inner, GWL_STYLE) & ES_READONLY);
    wchar_t cue[32] = {};
    // The last argument is the buffer size in characters, which matches the 32-character array.
    SendMessageW(inner, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), 32);
    EXPECT_STREQ(cue, L"Type here");
    edit->SetPasswordChar(false);
    EXPECT_EQ(SendMessageW(inner, EM_GETPASSWORDCHAR, 0, 0), 0);
}

TEST(EditText, LocalizeTakesTheButtonCaptionsAndTheHintFromTheSection) {
    auto form = MakeForm();
    auto *edit = MakeChild<TORBEdit>(form.get(), {10, 10, 200, 31});
    edit->Buttons()->Add(L"one");
    edit->Buttons()->Add(L"two");
    edit->SetTextHint(L"built-in hint");
    // The [Folder] section has a b[0] key for the first button and a th key, which the checks show
    // sets the text hint. [Empty] has neither.
    const std::wstring text = L"[Folder]\r\nb[0]=Browse\r\nth=Choose a folder\r\n[Empty]\r\nx=1";
    LangFile()->LoadFromText(text.data(), static_cast<int32_t>(text.size()));
    // Run before [Folder] is applied, so a section the file lacks is seen to leave the captions
    // untouched.
    edit->Localize(L"Missing");
    // Every value is read before the shared language file is cleared, and checked only afterwards,
    // so later tests never see this text.
    const std::wstring afterMissing = edit->Buttons()->Items(1)->Caption();
    edit->Localize(L"Folder");
    const std::wstring first = edit->Buttons()->Items(0)->Caption(), second = edit->Buttons()->Items(1)->Caption();
    const std::wstring hint = edit->TextHint();
    edit->Localize(L"Empty");
    const std::wstring hintKept = edit->TextHint();
    LangFile()->Clear();
    EXPECT_EQ(afterMissing, L"two") << "a section the file lacks changes nothing";
    EXPECT_EQ(first, L"Browse");
    EXPECT_EQ(second, L"") << "a missing key empties the caption";
    EXPECT_EQ(hint, L"Choose a folder");
    EXPECT_EQ(hintKept, L"Choose a folder") << "no th: the hint stays";
}

// ---- Drawing without the inner edit ------------------------------------------------------

namespace {

// An edit that draws its text itself, as it does while its inner edit is being made again.
class TBareEdit : public TORBEdit {
public:
    using TORBEdit::TORBEdit;
    // Exposes the protected DestroyInnerControl. Without the inner window, the container draws its
    // text, password and hint itself.
    void DropInnerEdit() { DestroyInnerControl(); }
};

// The text rectangle of the edit as its form shows it.
TPicture TextAreaOf(TBareEdit *edit) {
    // TextRect is in the edit's coordinates and is shifted by the edit's position into the
    // parent's. The copy assumes the rectangle lies wholly inside the parent's capture, because
    // the pixels are read row by row as y * Width + x.
    const TPicture whole = Capture(edit->Parent());
    RECT r = edit->TextRect();
    OffsetRect(&r, edit->Left(), edit->Top());
    TPicture part;
    part.Width = r.right - r.left;
    part.Height = r.bottom - r.top;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) part.Pixels.push_back(whole.Pixels[size_t(y) * whole.Width + x]);
    return part;
}

// Counts exact colour matches only, so an anti-aliased pixel between two colours is not counted.
int32_t CountColor(const TPicture &picture, COLORREF color) {
    int32_t count = 0;
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x) count += picture.At(x, y) == color;
    return count;
}

} // namespace

TEST(EditDrawing, PasswordShowsOneXPerCharacterAndTheHintOnlyWhileEmpty) {
    auto skin = LoadDefaultSkin(false);
    auto form = MakeForm(420, 200);
    // Each edit is 200 by 21, and the rows are 30 apart. The inner edit is dropped right after the
    // skin is set, so every later drawing comes from the container.
    auto make = [&](int top) {
        auto *edit = MakeChild<TBareEdit>(form.get(), {10, top, 210, top + 21});
        edit->SetResourceCollection(skin.get());
        edit->DropInnerEdit();
        return edit;
    };
    TBareEdit *password = make(10), *plain = make(40), *hinted = make(70), *empty = make(100), *filled = make(130);
    password->SetPasswordChar(true);
    // Four characters of different widths, including an accented letter and a space. Matching the
    // "xxxx" edit pixel for pixel shows that each one is drawn as one 'x'.
    password->SetText(L"\u00E9W1 ");
    plain->SetText(L"xxxx");
    hinted->SetTextHint(L"Hint text");
    empty->SetText(L"");
    filled->SetTextHint(L"Hint text");
    filled->SetText(L"Value");
    form->Show();
    ProcessMessagesFor(100);
    // Showing the form must not make the inner edit again, or the pictures would show the inner
    // window's drawing.
    ASSERT_EQ(password->InnerControl(), nullptr);

    SavePng(Capture(form.get()), L"edits-drawn-by-the-edit");
    const TPicture passwordPicture = TextAreaOf(password), plainPicture = TextAreaOf(plain);
    EXPECT_EQ(passwordPicture.Pixels, plainPicture.Pixels) << "four characters drawn as xxxx";

    // The hint uses the style's disabled text colour. The two colours must differ, or the counts
    // below could not tell hint from text.
    const COLORREF hintColor = ColorToColorRef(hinted->Style()->ColorTextDisabled()->GetAsColor());
    const COLORREF textColor = ColorToColorRef(hinted->Style()->ColorText()->GetAsColor());
    ASSERT_NE(hintColor, textColor);
    const TPicture hintPicture = TextAreaOf(hinted), emptyPicture = TextAreaOf(empty);
    // The empty edit with no hint is the baseline, so any difference must come from drawing the
    // hint.
    EXPECT_NE(hintPicture.Pixels, emptyPicture.Pixels);
    EXPECT_GT(CountColor(hintPicture, hintColor), 10) << "the hint in the disabled text colour";
    EXPECT_EQ(CountColor(hintPicture, textColor), 0);

    // This edit has both a hint and a text, and only the text may be drawn.
    const TPicture filledPicture = TextAreaOf(filled);
    EXPECT_EQ(CountColor(filledPicture, hintColor), 0) << "no hint over a text";
    EXPECT_GT(CountColor(filledPicture, textColor), 10);
}

// ---- Buttons ---------------------------------------------------------------------------------

// Each edit button that can be pressed is a Tab stop inside its edit, as a button beside a
// text box is: Tab goes from the text through the buttons (a disabled or hidden one is skipped)
// and on out of the edit; Shift+Tab goes back through them to the text; the button with the
// keyboard shows the focus, and Space or Enter clicks it. An in-place editor leaves Tab to its
// list. (Shift+Tab into an edit at its last button: the folder page's test.)
TEST(EditButtons, PressableButtonsAreTabStopsInsideTheirEdit) {
    auto form = MakeForm(420, 200);
    auto *before = MakeChild<TORBEdit>(form.get(), {10, 10, 300, 31});
    auto *edit = MakeChild<TORBEdit>(form.get(), {10, 50, 300, 71});
    auto *after = MakeChild<TORBEdit>(form.get(), {10, 90, 300, 111});
    std::vector<std::wstring> clicks;
    // Each button is 40 wide. Its click handler records the caption pointer, a string literal that
    // outlives the handler.
    auto add = [&](const wchar_t *caption) {
        TORBEditButton *button = edit->Buttons()->Add(caption);
        button->SetWidth(40);
        button->SetOnClick([&clicks, caption](TObject *) { clicks.push_back(caption); });
        return button;
    };
    // Indexes 0 to 3 are A to D. B (1) is disabled and C (2) is hidden, so Tab should stop only at
    // 0 and 3.
    add(L"A");
    add(L"B")->SetEnabled(false);
    add(L"C")->SetVisible(false);
    add(L"D");
    form->Show();
    SetForegroundWindow(form->Handle());
    ProcessMessagesFor(100);
    // The system focus stays on the inner edit while a button has the keyboard. Only
    // KeyboardButton (-1 for the text) shows where the keys go.
    auto inEdit = [&] { return GetFocus() == edit->InnerControl()->Handle(); };
    // Reads the Focused flag of each button in index order, so the vector lines up with A to D.
    auto focusShown = [&] {
        std::vector<bool> shown;
        for (int32_t i = 0; i < edit->Buttons()->Count(); ++i)
            shown.push_back(edit->Buttons()->Items(i)->SubClass()->Flag(TORBButtonFlag::Focused));
        return shown;
    };

    before->SetFocus();
    test_keys::PressKey(VK_TAB);
    ASSERT_TRUE(inEdit());
    EXPECT_EQ(edit->KeyboardButton(), -1) << "Tab into the edit starts at the text";
    test_keys::PressKey(VK_TAB);
    EXPECT_TRUE(inEdit());
    EXPECT_EQ(edit->KeyboardButton(), 0);
    EXPECT_EQ(focusShown(), (std::vector<bool>{true, false, false, false}));
    // Space and Enter each click A once, which gives two entries and no typed text.
    test_keys::PressKey(VK_SPACE);
    test_keys::PressKey(VK_RETURN);
    EXPECT_EQ(clicks, (std::vector<std::wstring>{L"A", L"A"}));
    EXPECT_EQ(edit->Text(), L"") << "the keys clicked and typed nothing";
    test_keys::PressKey(VK_TAB);
    EXPECT_EQ(edit->KeyboardButton(), 3) << "the disabled and the hidden button are skipped";
    test_keys::PressKey(VK_TAB, VK_SHIFT);
    EXPECT_TRUE(inEdit());
    EXPECT_EQ(edit->KeyboardButton(), 0) << "Shift+Tab goes back through the buttons";
    test_keys::PressKey(VK_TAB, VK_SHIFT);
    EXPECT_TRUE(inEdit());
    EXPECT_EQ(edit->KeyboardButton(), -1) << "then to the text";
    test_keys::PressKey(VK_TAB, VK_SHIFT);
    EXPECT_EQ(GetFocus(), before->InnerControl()->Handle()) << "and out of the edit";
    // From the text, three Tabs go text to A, A to D, and D out to the next edit. Leaving clears
    // every button's focus flag.
    edit->SetFocus();
    test_keys::PressKey(VK_TAB);
    test_keys::PressKey(VK_TAB);
    test_keys::PressKey(VK_TAB);
    EXPECT_EQ(GetFocus(), after->InnerControl()->Handle()) << "past the last button Tab leaves";
    EXPECT_EQ(focusShown(), (std::vector<bool>{false, false, false, false}));

    // Another key gives the keyboard back to the text, which takes it.
    edit->SetFocus();
    test_keys::PressKey(VK_TAB);
    ASSERT_EQ(edit->KeyboardButton(), 0);
    // A typed character takes the keyboard back to the text and goes into it, without clicking the
    // button.
    Type(L"x");
    EXPECT_EQ(edit->KeyboardButton(), -1);
    EXPECT_EQ(edit->Text(), L"x");
    EXPECT_EQ(clicks.size(), 2u);

    // An editor in a cell keeps Tab for its list.
    TORBInplaceInfo params{};
    params.Parent = form.get();
    params.Bounds = RECT{10, 130, 300, 151};
    params.TextBounds = params.Bounds;
    auto *cell = TORBCustomEdit::CreateInplace<TORBEdit>(params);
    cell->Buttons()->Add(L"E");
    cell->SetFocus();
    ProcessMessagesFor(30);
    // CM_CHILDKEY returning 0 shows the in-place editor left Tab unhandled, and its keyboard stays
    // on the text.
    EXPECT_EQ(cell->Perform(CM_CHILDKEY, VK_TAB, 0), 0) << "the buttons do not take Tab";
    EXPECT_EQ(cell->KeyboardButton(), -1);
}

TEST(EditButtons, TheLastStandsAtTheRightEdgeAndHiddenOnesTakeNoRoom) {
    auto form = MakeForm();
    auto *edit = MakeChild<TORBEdit>(form.get(), {10, 10, 210, 31});
    TORBEditButton *first = edit->Buttons()->Add(L"A");
    TORBEditButton *middle = edit->Buttons()->Add(L"B");
    TORBEditButton *last = edit->Buttons()->Add(L"C");
    form->Show();
    const int32_t width = edit->Width(), height = edit->Height();
    // Frame 1, gap 1, buttons 18 wide with 1 between them.
    EXPECT_EQ(last->SubClass()->Bounds().right, width - 2);
    EXPECT_EQ(last->SubClass()->Bounds().left, width - 2 - 18);
    EXPECT_EQ(middle->SubClass()->Bounds().right, width - 2 - 18 - 1);
    EXPECT_EQ(first->SubClass()->Bounds().right, width - 2 - 2 * 18 - 2);
    EXPECT_EQ(last->SubClass()->Bounds().top, 2);
    EXPECT_EQ(last->SubClass()->Bounds().bottom, height - 2);
    const RECT textWithThree = edit->TextRect();

    middle->SetVisible(false);
    // With B hidden, A ends where B did, at width-21. B keeps a zero-width rectangle, and the text
    // area grows by B's 18 pixels plus one gap, 19 in all.
    EXPECT_EQ(first->SubClass()->Bounds().right, width - 2 - 18 - 1) << "the first moves next to the last";
    EXPECT_EQ(middle->SubClass()->Bounds().right - middle->SubClass()->Bounds().left, 0);
    EXPECT_EQ(edit->TextRect().right, textWithThree.right + 19);
    RECT innerBounds = edit->InnerControl()->BoundsRect();
    EXPECT_EQ(innerBounds.right, edit->TextRect().right) << "the inner edit follows";

    last->SetWidth(30);
    // Widening C to 30 moves its left edge to width-32, and the right edge stays put.
    EXPECT_EQ(last->SubClass()->Bounds().left, width - 2 - 30);

    TORBEditButton *found = nullptr;
    // x = width - 5 lies inside C, while x = 5 is in the text area, where no button is found.
    EXPECT_TRUE(edit->Buttons()->FindByPoint(POINT{width - 5, height / 2}, found));
    EXPECT_EQ(found, last);
    EXPECT_FALSE(edit->Buttons()->FindByPoint(POINT{5, height / 2}, found));
    EXPECT_EQ(edit->GetCursor(POINT{width - 5, height / 2}), crHandPoint);
    last->SetEnabled(false);
    // A disabled button shows the edit's own cursor, as the text area does, instead of the hand.
    EXPECT_EQ(edit->GetCursor(POINT{width - 5, height / 2}), edit->Cursor());
    EXPECT_EQ(edit->GetCursor(POINT{5, height / 2}), edit->Cursor());

    int32_t clicks = 0;
    TObject *sender = nullptr;
    first->SetOnClick([&](TObject *s) {
        ++clicks;
        sender = s;
    });
    const RECT b = first->SubClass()->Bounds();
    HWND wnd = edit->Handle();
    // The move, press and release go straight to the container's window at the centre of A. The
    // click is counted once, and its sender is the button, not the edit.
    SendMouse(wnd, WM_MOUSEMOVE, (b.left + b.right) / 2, height / 2);
    SendMouse(wnd, WM_LBUTTONDOWN, (b.left + b.right) / 2, height / 2, MK_LBUTTON);
    SendMouse(wnd, WM_LBUTTONUP, (b.left + b.right) / 2, height / 2);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(sender, first);
}

TEST(EditLayout, AutoSizeFollowsTheFontAndTheInPlaceEditorLinesUpWithTheCell) {
    auto form = MakeForm();
    auto *edit = MakeChild<TORBEdit>(form.get(), {10, 10, 210, 60});
    // With AutoSize, the height comes from the font: text height plus 8 with borders, or plus 4
    // without. The SetHeight(60) call does not change that result.
    const int32_t textHeight = FontTextHeight(edit->Font());
    EXPECT_EQ(edit->Height(), textHeight + 8) << "AutoSize with borders";
    edit->SetBorders(false);
    edit->SetHeight(60);
    EXPECT_EQ(edit->Height(), textHeight + 4);

    TORBInplaceInfo info;
    info.Parent = form.get();
    info.Bounds = RECT{50, 80, 250, 102};
    // The text bounds start 20 pixels right of the cell bounds. The editor is placed from the text
    // bounds, 2 pixels left of them: left 70 - 2 = 68, width 250 - 68 = 182, height 102 - 80 = 22.
    info.TextBounds = RECT{70, 80, 250, 102};
    int32_t applied = 0;
    info.OnApply = [&](TObject *) { ++applied; };
    auto *inplace = TORBCustomEdit::CreateInplace<TORBEdit>(info);
    EXPECT_TRUE(inplace->InplaceMode());
    EXPECT_FALSE(inplace->Borders());
    EXPECT_FALSE(inplace->AutoSize());
    EXPECT_EQ(inplace->Parent(), form.get());
    EXPECT_EQ(inplace->Owner(), form.get());
    EXPECT_EQ(inplace->Left(), 68);
    EXPECT_EQ(inplace->Top(), 80);
    EXPECT_EQ(inplace->Width(), 182);
    EXPECT_EQ(inplace->Height(), 22);
    // CM_WANTSPECIALKEY returns 1 for Enter only in the in-place mode, so a grid-like parent can
    // leave Enter to the editor. An ordinary edit returns 0.
    EXPECT_EQ(inplace->Perform(CM_WANTSPECIALKEY, VK_RETURN, 0), 1);
    EXPECT_EQ(edit->Perform(CM_WANTSPECIALKEY, VK_RETURN, 0), 0);
}

TEST(EditFocus, TheContainerPassesTheFocusOnAndTabLeavesTheInnerEdit) {
    auto form = MakeForm(420, 200);
    auto *before = MakeChild<TORBEdit>(form.get(), {10, 10, 200, 31});
    auto *edit = MakeChild<TORBEdit>(form.get(), {10, 50, 200, 71});
    auto *after = MakeChild<TORBEdit>(form.get(), {10, 90, 200, 111});
    std::vector<std::wstring> events;
    edit->SetOnEnter([&](TObject *) { events.push_back(L"enter"); });
    edit->SetOnExit([&](TObject *) { events.push_back(L"exit"); });
    form->Show();
    SetForegroundWindow(form->Handle());
    ProcessMessagesFor(100);
    // Focusing the container moves the system focus to its inner edit and fires OnEnter once.
    edit->SetFocus();
    ProcessMessagesFor(30);
    EXPECT_EQ(GetFocus(), edit->InnerControl()->Handle());
    EXPECT_TRUE(edit->Focused());
    EXPECT_EQ(events, std::vector<std::wstring>{L"enter"});
    Chord({VK_TAB});
    EXPECT_EQ(GetFocus(), after->InnerControl()->Handle());
    Chord({VK_SHIFT, VK_TAB});
    EXPECT_EQ(GetFocus(), edit->InnerControl()->Handle());
    // From the inner edit, Shift+Tab goes straight to the previous edit without stopping on the
    // container. Each visit fires exactly one enter and one exit.
    Chord({VK_SHIFT, VK_TAB});
    EXPECT_EQ(GetFocus(), before->InnerControl()->Handle()) << "Shift+Tab does not stop at the container";
    EXPECT_EQ(events, (std::vector<std::wstring>{L"enter", L"exit", L"enter", L"exit"}));
}

TEST(EditKeys, TheContainersKeyHandlersSeeTheInnerEditsKeysFirst) {
    TEditForm f;
    std::vector<uint16_t> downs;
    // The container's OnKeyDown receives virtual-key codes, so typed 'a' and 'b' arrive as 'A' and
    // 'B'. Setting the key to 0 stops the inner edit from moving its caret, so 'c' lands after
    // "ab".
    f.Edit->SetOnKeyDown([&](TObject *, uint16_t &key, TShiftState) {
        downs.push_back(key);
        if (key == VK_LEFT) key = 0; // taken: the inner edit never moves its caret
    });
    // Zeroing a character in OnKeyPress drops it from the text, while its key-down is still
    // recorded as 'Z'.
    f.Edit->SetOnKeyPress([&](TObject *, wchar_t &key) {
        if (key == L'z') key = 0;
    });
    Type(L"ab");
    Chord({VK_LEFT});
    Type(L"zc");
    EXPECT_EQ(f.Edit->Text(), L"abc");
    EXPECT_EQ(downs, (std::vector<uint16_t>{'A', 'B', VK_LEFT, 'Z', 'C'}));
}

// ---- Incremental search ----------------------------------------------------------------------

TEST(IncrementalSearch, TypingFindsOrIsUndoneAndTheHighlightFollowsTheMode) {
    const std::vector<std::wstring> items = {L"Apple", L"Apricot", L"Banana", L"Pineapple"};
    TORBIncrementalSearch search;
    int32_t changes = 0;
    search.SetOnChange([&](TObject *) { ++changes; });
    // Called by the search to ask whether its current text matches anything. It sets found when
    // Contains accepts any item.
    search.SetOnLookup([&](TObject *, bool &found) {
        for (const std::wstring &item : items) found = found || search.Contains(item);
    });
    struct TStep {
        std::function<bool()> Act;
        bool Taken;
        std::wstring Text;
    };
    // 'x' makes "aPx", which matches no item, so it is undone, yet the key still counts as taken.
    // Tab and Ctrl+Space are not taken. Space is taken while a search runs but leaves "aP".
    // Backspace removes one character. A letter's key-down is not taken, since characters come
    // through ProcessKeyPress. Escape clears everything.
    const TStep steps[] = {
        {[&] { return search.ProcessKeyPress(L' '); }, false, L""}, // a space starts nothing
        {[&] { return search.ProcessKeyPress(L'a'); }, true, L"a"},
        {[&] { return search.ProcessKeyPress(L'P'); }, true, L"aP"},
        {[&] { return search.ProcessKeyPress(L'x'); }, true, L"aP"}, // matches nothing: undone
        {[&] { return search.ProcessKeyPress(L'\t'); }, false, L"aP"},
        {[&] { return search.ProcessKeyDown(VK_SPACE, TShiftState{TShiftStateItem::ssCtrl}); }, false, L"aP"},
        {[&] { return search.ProcessKeyDown(VK_SPACE, TShiftState{}); }, true, L"aP"},
        {[&] { return search.ProcessKeyDown(VK_BACK, TShiftState{}); }, true, L"a"},
        {[&] { return search.ProcessKeyDown('A', TShiftState{}); }, false, L"a"},
        {[&] { return search.ProcessKeyDown(VK_ESCAPE, TShiftState{}); }, true, L""},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(steps[i].Act(), steps[i].Taken) << "step " << i;
        EXPECT_EQ(search.Text(), steps[i].Text) << "step " << i;
        EXPECT_EQ(search.TextLength(), static_cast<int32_t>(steps[i].Text.size())) << "step " << i;
    }
    // At least five steps changed the text, so at least five change events are expected.
    EXPECT_GE(changes, 5);

    // Without a lookup handler, SetText puts "APP" in place with no match check.
    search.SetOnLookup(nullptr);
    search.SetText(L"APP");
    int32_t start = -1, finish = -1;
    // The search mode matches only at the start, ignoring case. "APP" gives 0 to 3 in "Apple",
    // with finish one past the last matched character, and "Pineapple" does not match.
    EXPECT_TRUE(search.GetHighlightBounds(L"Apple", start, finish));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(finish, 3);
    EXPECT_FALSE(search.Contains(L"Pineapple"));
    changes = 0;
    // The filter mode matches anywhere. Switching while a search is active fires one change, and
    // "Pineapple" matches at 4 to 7.
    search.SetMode(TORBIncrementalSearchMode::ismFilter);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(search.GetHighlightBounds(L"Pineapple", start, finish));
    EXPECT_EQ(start, 4);
    EXPECT_EQ(finish, 7);
    search.Cancel();
    EXPECT_FALSE(search.Active());
    // With no search active, every text counts as contained, and switching the mode fires no
    // change.
    EXPECT_TRUE(search.Contains(L"anything"));
    changes = 0;
    search.SetMode(TORBIncrementalSearchMode::ismSearch);
    EXPECT_EQ(changes, 0) << "no change event without a search";
}

// ---- Pictures ------------------------------------------------------------------------------

namespace {

// The screen under a window's client area.
TPicture ScreenOf(TWinControl *control) {
    // Reads the screen itself, so the picture holds whatever is on top there, including the inner
    // edits' own drawing. The form must be in front when this is called.
    const POINT origin = control->ClientToScreen(POINT{0, 0});
    const RECT client = control->ClientRect();
    return test_controls::CaptureScreen(RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom});
}

} // namespace

TEST(EditPictures, EveryKindOfEditInTheLightAndTheDarkSkin) {
    // '.' is the decimal separator here, so "3.14159" is a valid float text.
    TDecimalSeparator dot(L'.');
    TCommonControls6 controls; // the inner edits show their cue banner, as in the product
    ASSERT_TRUE(controls.Active());
    for (bool dark : {false, true}) {
        auto skin = LoadDefaultSkin(dark);
        auto form = MakeForm(460, 370);
        // The form's background differs between the skins, so the edits are seen against a
        // background of their own skin's kind.
        const TColor background = dark ? RGBColor(0x20, 0x23, 0x27) : RGBColor(0xF3, 0xF1, 0xEC);
        form->SetColor(background);
        int top = 12;
        // Each edit is 24 high and placed 34 below the previous one from y = 12. Nine edits end at
        // 284 + 24 = 308, which fits in the 370-high form.
        auto edit = [&](TORBEditInputMask mask, const std::wstring &text) {
            auto *e = MakeChild<TORBEdit>(form.get(), {12, top, 300, top + 24});
            e->SetResourceCollection(skin.get());
            e->SetInputMask(mask);
            e->SetText(text);
            top += 34;
            return e;
        };
        edit(TORBEditInputMask::eimText, L"Plain text");
        edit(TORBEditInputMask::eimText, L"")->SetTextHint(L"Text hint: type a name");
        edit(TORBEditInputMask::eimText, L"secret")->SetPasswordChar(true);
        edit(TORBEditInputMask::eimInteger, L"-12345");
        edit(TORBEditInputMask::eimFloat, L"3.14159");
        edit(TORBEditInputMask::eimDateAndTime, L"2024.02.29 13:45:07");
        TORBEdit *buttons = edit(TORBEditInputMask::eimText, L"C:\\Program Files\\QIRO");
        // An empty caption leaves only the skin's button picture.
        buttons->Buttons()->Add(L"")->SetHint(L"Browse"); // the skin's button picture alone
        buttons->Buttons()->Add(L"X")->SetHint(L"Clear");
        TORBEdit *disabled = edit(TORBEditInputMask::eimText, L"Disabled");
        disabled->SetEnabled(false);
        TORBEdit *focused = edit(TORBEditInputMask::eimText, L"Focused");
        form->Show();
        SetForegroundWindow(form->Handle());
        ProcessMessagesFor(100);
        focused->SetFocus();
        // 7 is the length of "Focused", so the caret sits at the end of the text.
        focused->SetSelStart(7);
        // Gives the focus change and the repaints time to reach the screen before the capture.
        ProcessMessagesFor(200);
        const TPicture picture = ScreenOf(form.get());
        // The check asks only that SavePng returned a non-empty result.
        EXPECT_FALSE(SavePng(picture, dark ? L"edits-dark" : L"edits-light").empty());
        // The frame of the focused edit is in the focused border colour, the others in the plain one.
        const COLORREF focusedBorder = ColorToColorRef(focused->Style()->ColorBorderFocused()->GetAsColor());
        // The plain border colour is read from the disabled edit's style, which shares the skin
        // with the other edits.
        const COLORREF border = ColorToColorRef(disabled->Style()->ColorBorder()->GetAsColor());
        // Top row of each frame, 40 pixels in from its left edge. The focused edit's frame must be
        // drawn in the focused colour, and the edit with buttons in the plain colour.
        EXPECT_EQ(picture.At(focused->Left() + 40, focused->Top()), focusedBorder);
        EXPECT_EQ(picture.At(buttons->Left() + 40, buttons->Top()), border);
    }
}
