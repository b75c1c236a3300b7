/*
 * Tests the extract helper by running a TSetupTestEngine whose script lists file components, with
 * a worker action that extracts each one, then checking the bytes on disk and the text of the
 * errors. A file-scope answer queue stands in for the file-in-use question. TQuestionRecorder
 * installs it for one case and puts the previous handler back afterwards. Each question is
 * recorded with the thread that asked it, and answers are handed out in order.
 */
#include "Setup.Core.ExtractHelper.h"

#include "SetupTestEngine.h"

#include "Handles.h"
#include "ORB.Classes.StringList.h"
#include "ORB.Utils.FileSystem.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using test_files::TTempFolder;

namespace {
// 1,048,909 bytes, which is 333 bytes past one mebibyte.
const size_t kLargeSize = 1024 * 1024 + 333; // more than one copy piece

// Copies the bytes into a vector so they compare directly with what test_files::ReadBytes returns.
std::vector<uint8_t> Bytes(const TBytes &bytes) { return std::vector<uint8_t>(bytes.begin(), bytes.end()); }

// Every component of the script, written by the worker thread.
class TExtractAllAction : public TSetupAction {
protected:
    // Components are extracted in script order. An exception from ExtractFile leaves the loop, so
    // no later component is written.
    void DoExecute() override {
        TSetupScriptGroup *components = SetupScript()->Components();
        for (int32_t i = 0; i < components->GetCount(); ++i) ExtractFile(components->GetItem(i));
    }
};

// Answers of the file-in-use question, and what to do when it is asked.
std::vector<int> gAnswers;
std::vector<std::wstring> gQuestionsAsked;
std::function<void()> gOnQuestion;
DWORD gQuestionThread = 0;

// The hook runs before the answer is chosen, so it can free the target before a retry is tried.
// With answers {IDRETRY, IDRETRY}, the calls give retry, retry and then IDIGNORE from the empty
// queue: three questions in all.
int AnswerQuestion(const std::wstring &text) {
    gQuestionsAsked.push_back(text);
    gQuestionThread = GetCurrentThreadId();
    if (gOnQuestion) gOnQuestion();
    const int answer = gAnswers.empty() ? IDIGNORE : gAnswers.front();
    if (!gAnswers.empty()) gAnswers.erase(gAnswers.begin());
    return answer;
}

class TQuestionRecorder {
public:
    // Clears all shared state so that one case never sees the answers, questions or hook left by
    // the case before it.
    TQuestionRecorder() : FPrevious(SetSetupFileInUseQuestion(&AnswerQuestion)) {
        gAnswers.clear();
        gQuestionsAsked.clear();
        gOnQuestion = nullptr;
        gQuestionThread = 0;
    }
    // Puts back the handler that was installed before, at the end of each case's scope.
    ~TQuestionRecorder() { SetSetupFileInUseQuestion(FPrevious); }

private:
    TSetupFileInUseQuestion FPrevious;
};
} // namespace

// A product small enough to be unpacked into memory, and one unpacked into a temporary file.
TEST(TSetupExtractHelper, WritesAComponentIntoNewFolders) {
    // The first size is unpacked into memory. The second is 4096 bytes over
    // kSetupPackageMemoryBlock and goes through a temporary file.
    for (const size_t size : {kLargeSize, size_t(kSetupPackageMemoryBlock) + 4096}) {
        TTempFolder folder;
        TSetupTestEngine engine;
        const TBytes content = SampleBytes(size, 7);
        engine.ProductFiles = {{L"Data\\big.bin", content}, {L"small.txt", TextBytes("small")}};
        // The second entry has no source text and still gets small.txt's bytes. The first entry
        // names its source and needs two folders that do not yet exist.
        engine.ScriptProduct = "<Components>"
                               "<File name=\"$DEST\\Data\\Deep\\big.bin\">Data\\big.bin</File>"
                               "<File name=\"$DEST\\small.txt\"/>"
                               "</Components>";
        gTestProduct.Actions = {SetupActionClass<TExtractAllAction>};
        // The target folder name holds a space, so it is quoted inside /AUTO.
        auto setup = engine.Create(L"/AUTO=\"" + folder / L"Target Folder" + L"\"");
        setup->Start(true);
        EXPECT_FALSE(setup->HasErrors()) << WideToUtf8(setup->Errors()->GetText());
        EXPECT_EQ(test_files::ReadBytes(folder / L"Target Folder\\Data\\Deep\\big.bin"), Bytes(content)) << size;
        EXPECT_EQ(test_files::ReadText(folder / L"Target Folder\\small.txt"), "small");
    }
}

TEST(TSetupExtractHelper, NamesTheTargetInEveryError) {
    TTempFolder folder;
    // A file named blocker stands where the second case needs a folder.
    ASSERT_TRUE(test_files::WriteText(folder / L"blocker", "a file where a folder should be"));
    struct Case {
        const char *Title;
        std::wstring Name, Source;
        std::map<std::wstring, std::wstring> Texts; // language texts replaced for the case
        std::wstring Message;                       // after the target and CR LF
    };
    const std::wstring blocked = folder / L"blocker\\file.txt";
    const Case cases[] = {
        {"missing source", folder / L"out.txt", L"nope.bin", {}, L"Cannot locate \"nope.bin\" file in setup archive"},
        {"folder cannot be made",
         blocked,
         L"small.txt",
         {},
         L"Setup leaves \"" + folder / L"blocker" + L"\" alone: it is a file where Setup needs a folder."},
        // A name too long for any folder: the gate lets it by, the system refuses it.
        {"folder text is no valid format",
         folder / (std::wstring(300, L'n') + L"\\file.txt"),
         L"small.txt",
         {{L"E3", L"Folder %d"}},
         L"Format 'Folder %d' invalid or incompatible with argument"},
    };
    for (const Case &c : cases) {
        TSetupTestEngine engine;
        for (const auto &[key, value] : c.Texts) engine.CommonTexts[key] = value;
        engine.ProductFiles = {{L"small.txt", TextBytes("small")}};
        auto setup = engine.Create(L"/AUTO=\"" + folder.Path() + L"\"");
        auto entry = New<TSetupScriptFile>();
        entry->Name = c.Name;
        entry->Text = c.Source;
        try {
            // Called directly on the test thread rather than through Start, so the exception
            // reaches this catch.
            setup->ExtractHelper()->ExtractFile(entry.get());
            ADD_FAILURE() << c.Title << ": no exception";
        } catch (const EInstallerInstallError &e) {
            // The target as the engine expands it, then the reason.
            const std::wstring reason = L"\r\n" + c.Message;
            // The message must start with the folder path, as part of the expanded target, and end
            // with CR LF followed by the case's reason.
            EXPECT_TRUE(e.Message().size() > reason.size() &&
                        e.Message().compare(e.Message().size() - reason.size(), reason.size(), reason) == 0 &&
                        e.Message().compare(0, folder.Path().size(), folder.Path()) == 0)
                << c.Title << ": " << WideToUtf8(e.Message());
        }
    }
}

// A target that cannot be written is left alone when it already holds the right bytes;
// otherwise the user decides, on the main thread, while the worker waits.
TEST(TSetupExtractHelper, AsksWhatToDoWithATargetInUse) {
    struct Case {
        const char *Title;
        std::string Existing;
        std::vector<int> Answers;
        bool ReleaseOnQuestion;
        size_t Questions;
        std::string Result;
        std::wstring Error; // after the target and CR LF; empty: no error
    };
    // Questions counts every ask. In "retry twice" the lock is never released, so a third ask
    // comes and the empty queue ignores it, leaving "old".
    const Case cases[] = {
        {"already equal", "program", {}, false, 0, "program", L""},
        {"retry after the program ended", "old", {IDRETRY}, true, 1, "program", L""},
        {"retry twice", "old", {IDRETRY, IDRETRY}, false, 3, "old", L""}, // the third answer: ignore
        {"ignore", "old", {IDIGNORE}, false, 1, "old", L""},
        {"abort", "old", {IDABORT}, false, 1, "old", L"Installation aborted at %s"},
    };
    for (const Case &c : cases) {
        TTempFolder folder;
        const std::wstring target = folder / L"QIRO.exe";
        ASSERT_TRUE(test_files::WriteText(target, c.Existing));
        // Holding the lock keeps the target from being written until the lock is released.
        TFileLock lock(target);
        ASSERT_TRUE(lock.Held());
        TQuestionRecorder recorder;
        gAnswers = c.Answers;
        // Releasing on the first question lets the retry that follows write "program".
        if (c.ReleaseOnQuestion) gOnQuestion = [&lock] { lock.Release(); };

        TSetupTestEngine engine;
        engine.ScriptProduct = "<Components><File name=\"$DEST\\QIRO.exe\"/></Components>";
        gTestProduct.Actions = {SetupActionClass<TExtractAllAction>};
        auto setup = engine.Create(L"/AUTO=\"" + folder.Path() + L"\"");
        setup->Start(true);
        // Releases the lock after the run so the target can be read, even in cases where the hook
        // never fired.
        lock.Release();

        EXPECT_EQ(gQuestionsAsked.size(), c.Questions) << c.Title;
        for (const std::wstring &question : gQuestionsAsked)
            EXPECT_EQ(question, L"The file " + target + L" is in use.");
        if (c.Questions > 0) {
            // The worker writes the files, yet the question must come from the thread that called
            // Start.
            EXPECT_EQ(gQuestionThread, GetCurrentThreadId()) << c.Title << ": asked off the main thread";
        }
        EXPECT_EQ(test_files::ReadText(target), c.Result) << c.Title;
        if (c.Error.empty()) {
            EXPECT_FALSE(setup->HasErrors()) << c.Title << WideToUtf8(setup->Errors()->GetText());
        } else {
            ASSERT_EQ(setup->Errors()->Count(), 1) << c.Title;
            // Format puts the target into the %s of the abort text. Only the head is compared;
            // text after the final CR LF may vary.
            const std::wstring head = target + L"\r\n" + Format(c.Error, target) + L"\r\n";
            EXPECT_EQ(setup->Errors()->GetString(0).substr(0, head.size()), head) << c.Title;
        }
    }
}

// A language text that is no valid format for the question ends the run with a clear error.
TEST(TSetupExtractHelper, MalformedQuestionTextIsAnError) {
    TTempFolder folder;
    const std::wstring target = folder / L"QIRO.exe";
    ASSERT_TRUE(test_files::WriteText(target, "old"));
    TFileLock lock(target);
    TQuestionRecorder recorder;
    TSetupTestEngine engine;
    // Two %s but a single target to fill them, so formatting fails before any question is shown.
    engine.CommonTexts[L"QM2"] = L"The file %s is in use by %s.";
    engine.ScriptProduct = "<Components><File name=\"$DEST\\QIRO.exe\"/></Components>";
    gTestProduct.Actions = {SetupActionClass<TExtractAllAction>};
    auto setup = engine.Create(L"/AUTO=\"" + folder.Path() + L"\"");
    setup->Start(true);
    EXPECT_TRUE(gQuestionsAsked.empty());
    ASSERT_EQ(setup->Errors()->Count(), 1);
    // The error names the target first and then quotes the bad format text unchanged.
    const std::wstring head = target + L"\r\nNo argument for format 'The file %s is in use by %s.'\r\n";
    EXPECT_EQ(setup->Errors()->GetString(0).substr(0, head.size()), head) << WideToUtf8(setup->Errors()->GetString(0));
}
