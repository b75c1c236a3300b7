#include "Setup.Core.Thread.h"

#include "Setup.Gate.Errors.h"

#include "Setup.Core.ExtractHelper.h"
#include "Setup.Gate.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.Texts.h"
#include "Setup.Core.h"

#include "ORB.Utils.FileSystem.h"

#include "Boundary.h"
#include "Exceptions.h"
#include "Format.h"
#include "Menus.h"
#include "StackTrace.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <vector>

namespace {
const wchar_t kLineBreak[] = L"\r\n";
const wchar_t kErrorRule[] = L"--------------------"; // 20 hyphen-minus
const wchar_t kSectionEnd = L':';
const wchar_t kItemPrefix[] = L" * ";
constexpr int32_t kSummaryCapacity = 16;
constexpr uint32_t kProgressMask = 0xFFFF;
// What to do when the drive filled up during the run: the system's reason alone ("Disk full")
// leaves the user without a way on.
const TSetupText kDriveFull{L"E8",
                            L"The drive is full: free space on it, or choose another folder, then run Setup again."};
const uint32_t kDriveFullCodes[] = {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL};

// Whether the run failed because its drive filled up: the system's reason stands in the
// failure's message, however the step that met it framed it. A refusal (the temporary folder
// full before the first change) says itself which drive and what to do.
bool IsDriveFull(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EInstallerRefusedError &) { return false; } catch (const std::exception &) {
    }
    const std::wstring message = obExceptionMessage(failure);
    return std::any_of(std::begin(kDriveFullCodes), std::end(kDriveFullCodes), [&message](uint32_t code) {
        const std::wstring reason = SysErrorMessage(code);
        return !reason.empty() && message.find(reason) != std::wstring::npos;
    });
}

const wchar_t kRecoveryHeadingKey[] = L"R1";
const wchar_t kRecoveryHeading[] =
    L"Setup first undid an earlier run that was stopped before it ended. These notes concern that earlier run:";
// Said after those notes when this run then installed: the notes alone read as this run's.
const wchar_t kInstalledKey[] = L"R2";
const wchar_t kInstalled[] = L"$NAME $VERSION is installed in \"%s\".";

// The product's name and version stand in the text as its variables.
std::wstring InstalledText() {
    TSetupResources *resources = SetupResources();
    const std::wstring dest = obExcludeTrailingPathDelimiter(Setup()->DestPath());
    std::wstring text = resources ? resources->GetString(kCommonSection, kInstalledKey) : L"";
    if (text.empty()) text = resources ? resources->ExpandVariables(kInstalled) : std::wstring(kInstalled);
    return Format(text, dest);
}

// Said when the undoing of a failed run left files it wrote for the next restart.
const TSetupText kLeftForRestart{L"E9", L"Files this run wrote were still in use by a program: Setup moved them out "
                                        L"of their places, and Windows removes them at its next restart."};

// Said after a failed update's reason once its undoing has put all back, and only then: said
// with the reason, before the undoing had even begun, it stood whatever the undoing then left.
const TSetupText kUpdateUndone{
    L"E11", L"The update did not complete and was undone: the previous version is as it was before."};

// Said by a silent run that ended well and left files for the restart: the wizard's finish
// page says it, a run without pages says it with its notices.
const TSetupText kLeftForReboot{L"R3", L"Some files in use are removed when Windows starts next time."};
} // namespace

// ---------------------------------------------------------------------------------------
// TSetupAction

void TSetupAction::Execute() {
    DoExecute();
    SetProgress(100);
}

void TSetupAction::BuildSummary(TSetupSummaryBuilder *) {}

void TSetupAction::Terminate() {}

void TSetupAction::EndWork() {}

void TSetupAction::SetProgress(int32_t value) {
    if (value == FProgress) return;
    FProgress = value;
    if (FOnProgress) FOnProgress(this);
}

void TSetupAction::ReportStatus(const std::wstring &text) { Setup()->NotifyText(snStatusText, text); }

std::wstring TSetupAction::GetCommonString(const std::wstring &key) { return GetString(kCommonSection, key); }

std::wstring TSetupAction::GetString(const std::wstring &section, const std::wstring &key) {
    return SetupResources()->GetString(section, key);
}

void TSetupAction::ExtractFile(TSetupScriptFile *entry) { Setup()->ExtractHelper()->ExtractFile(entry); }

void TSetupAction::ForceDirectoriesOrFail(const std::wstring &folder) {
    Setup()->ExtractHelper()->ForceDirectoriesOrFail(folder);
}

// ---------------------------------------------------------------------------------------
// TSetupActionList

int32_t TSetupActionList::GetProgress() const {
    if (Count() == 0) return 0;
    int64_t sum = 0;
    for (int32_t i = 0; i < Count(); ++i) sum += Items(i)->Progress();
    return static_cast<int32_t>(sum / Count());
}

// ---------------------------------------------------------------------------------------
// TSetupThread

TSetupThread::TSetupThread() : TORBPauseableThread(true) {}

// Terminated first: a paused run let go of before that would go on, and might be kept.
void TSetupThread::Terminate() {
    if (Terminated()) return; // the current action was told already
    TORBPauseableThread::Terminate();
    SetPaused(false);
    auto locked = FLock.Lock();
    if (FCurrentAction) FCurrentAction->Terminate();
}

TSetupAction *TSetupThread::CurrentAction() {
    auto locked = FLock.Lock();
    return FCurrentAction;
}

void TSetupThread::Execute() {
    // The thread's failure becomes the run's error; reporting it may raise, so it happens
    // outside the catch.
    TORBExceptionSlot failure;
    int32_t started = 0;
    bool completed = false;
    // An install records every change it makes, so that a failed or stopped run undoes
    // exactly those, and a run killed meanwhile is undone when Setup runs again.
    TSetupGate *gate = Setup()->Gate();
    const bool journalled = Setup()->Mode() == smInstall && gate;
    // Counted from before the journal starts: a killed run it undoes first is a change too.
    const uint64_t changesBefore = TSetupGate::Changes();
    const int32_t leftForRebootBefore = TSetupGate::LeftForReboot();
    // Notes of an earlier run's undoing, said before this run began.
    const bool earlierNotes = !Setup()->Notices().empty();
    failure.Capture([&] {
        if (journalled) gate->BeginRun();
        PopulateActions();
        for (int32_t i = 0; i < FActions.Count() && MayGoOn(); ++i) {
            TSetupAction *action = FActions.Items(i);
            SetCurrentAction(action);
            started = i + 1;
            action->Execute();
        }
        completed = started == FActions.Count();
    });
    // The last moment an install can still be undone: a stop answered while the last step ran,
    // or while the question stands now, is still a stop, and the run is undone rather than kept.
    // One answered once the run is past this point comes too late: the run is kept and reported
    // as it ended, as is a run that failed (its failure is what the person must read).
    if (completed && journalled && !MayGoOn()) completed = false;
    const bool stopped = !completed && !failure.Failed();
    for (int32_t i = 0; i < started; ++i) obDropExceptions([&] { FActions.Items(i)->EndWork(); });
    // Asked before the undoing, whose own changes put back what the steps did.
    Setup()->SetChangedNothing(!completed && TSetupGate::Changes() == changesBefore);
    if (!completed && journalled) {
        // Whether the undoing put all back is read from what it did, not assumed: a file the run
        // wrote that a program still held (one the run started) is moved out of its place but
        // goes only at the next restart, so the computer is not yet as it was.
        const int32_t leftBefore = TSetupGate::LeftForReboot();
        bool undone = false;
        obDropExceptions([&] {
            gate->Rollback();
            undone = true;
        });
        const std::vector<std::wstring> notes = gate->TakeNotes();
        for (const std::wstring &note : notes) Setup()->AddError(note);
        const bool leftForRestart = TSetupGate::LeftForReboot() != leftBefore;
        if (leftForRestart) Setup()->AddError(SetupSay(kLeftForRestart));
        Setup()->SetUndoneWhole(undone && notes.empty() && !leftForRestart);
    } else if (journalled) {
        // The run's changes stand whatever the commit could not do; that is said, it fails
        // nothing.
        obCatchInto([&] { gate->Commit(); },
                    [](const std::exception_ptr &error) { Setup()->AddNotice(SetupErrorText(error)); });
        for (const std::wstring &note : gate->TakeNotes()) Setup()->AddNotice(note);
        if (earlierNotes) Setup()->AddNotice(InstalledText());
    }
    if (completed && Setup()->GetFlag(sfSilent) && TSetupGate::LeftForReboot() != leftForRebootBefore)
        Setup()->AddNotice(SetupSay(kLeftForReboot));
    if (failure.Failed()) {
        Setup()->AddError(SetupErrorText(failure.Error()));
        if (journalled && Setup()->GetFlag(sfUpdate) && Setup()->UndoneWhole())
            Setup()->AddError(SetupSay(kUpdateUndone));
        if (IsDriveFull(failure.Error())) Setup()->AddError(SetupSay(kDriveFull));
    }
    Setup()->Notify(snFinished, stopped ? 1 : 0);
}

bool TSetupThread::MayGoOn() { return WaitWhilePaused(INFINITE) && !Terminated(); }

void TSetupThread::PopulateActions() {
    SetupProductInfo()->PopulateActions([this](TSetupActionClass actionClass) { AddAction(actionClass); });
}

void TSetupThread::AddAction(TSetupActionClass actionClass) {
    TOwned<TSetupAction> action = actionClass();
    action->SetOnProgress([this](TObject *) { ReportProgress(); });
    FActions.Add(action.get());
    action.release(); // the list owns it now
}

void TSetupThread::SetCurrentAction(TSetupAction *action) {
    {
        auto locked = FLock.Lock();
        FCurrentAction = action;
    }
    if (action) ReportProgress();
}

// The lock is held only to read the current action, never across the notifications: they
// wait for the main thread, which takes the same lock when it terminates the run.
void TSetupThread::ReportProgress() {
    int32_t progress;
    {
        auto locked = FLock.Lock();
        if (!FCurrentAction) return;
        progress = FCurrentAction->Progress();
    }
    const uint32_t param =
        (static_cast<uint32_t>(progress) & kProgressMask) | (static_cast<uint32_t>(FActions.GetProgress()) << 16);
    Setup()->Notify(snProgress, static_cast<intptr_t>(param));
    Setup()->Notify(snOverallProgress, 0);
}

std::vector<std::wstring> SetupRecoveryNotes(const std::vector<std::wstring> &notes) {
    if (notes.empty()) return {};
    std::vector<std::wstring> framed{SetupRefusalText(kRecoveryHeadingKey, kRecoveryHeading, {})};
    framed.insert(framed.end(), notes.begin(), notes.end());
    return framed;
}

std::wstring SetupErrorText(const std::exception_ptr &error) {
    std::wstring text = obExceptionMessage(error);
    text += kLineBreak;
    text += kErrorRule;
    text += kLineBreak;
    text += StackTraceText(error);
    text += kLineBreak;
    text += kErrorRule;
    return text;
}

std::wstring SetupErrorMessages(const std::wstring &errors) {
    std::wstring shown;
    std::vector<std::wstring> seen;
    bool inTrace = false;
    size_t start = 0;
    while (start <= errors.size()) {
        size_t end = errors.find(kLineBreak, start);
        if (end == std::wstring::npos) end = errors.size();
        const std::wstring line = errors.substr(start, end - start);
        start = end + 2;
        // The rules stand around each trace: the lines between them are the trace.
        if (line == kErrorRule) {
            inTrace = !inTrace;
            continue;
        }
        if (inTrace || line.empty()) continue;
        // A message that repeats an earlier one (an inner error that says what its outer one
        // said) tells the user nothing new.
        if (std::find(seen.begin(), seen.end(), line) != seen.end()) continue;
        seen.push_back(line);
        if (!shown.empty()) shown += kLineBreak;
        shown += line;
    }
    return shown;
}

// ---------------------------------------------------------------------------------------
// TSetupSummaryBuilder

TSetupSummaryBuilder::TSetupSummaryBuilder() : FBuilder(kSummaryCapacity) {}

void TSetupSummaryBuilder::BeginSection(const std::wstring &text) {
    FPendingSection = text;
    if (FPendingSection.empty() || FPendingSection.back() != kSectionEnd) FPendingSection += kSectionEnd;
}

// The localized texts are the captions of the pages' controls: their accelerator marks go.
void TSetupSummaryBuilder::BeginLocalizedSection(const std::wstring &section, const std::wstring &key) {
    BeginSection(StripHotkey(SetupResources()->GetString(section, key)));
}

void TSetupSummaryBuilder::AddItem(const std::wstring &text) {
    if (!FPendingSection.empty()) {
        if (FBuilder.Length() > 0) FBuilder.Append(kLineBreak);
        FBuilder.Append(FPendingSection).Append(kLineBreak);
        FPendingSection.clear();
    }
    FBuilder.Append(kItemPrefix).Append(text).Append(kLineBreak);
}

void TSetupSummaryBuilder::AddLocalizedItem(const std::wstring &section, const std::wstring &key) {
    AddItem(StripHotkey(SetupResources()->GetString(section, key)));
}

std::wstring TSetupSummaryBuilder::ToString() const { return FBuilder.ToString(); }
