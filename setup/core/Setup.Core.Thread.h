// Setup.Core.Thread.h — the steps of an install or uninstall and the worker thread that
// runs them: actions with progress and status texts, the owning action list, the thread
// that builds the list from the product information and runs it in order, and the builder
// of the plain-text summary that the wizard shows before the run.
#pragma once

#include "Events.h"
#include "Lock.h"
#include "ORB.Classes.Collections.h"
#include "ORB.Classes.h"
#include "ORB.Threading.h"
#include "ORB.Utils.Strings.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>
#include <windows.h>

class TSetupScriptFile;
class TSetupSummaryBuilder;

// Base of the engine's step objects.
class TSetupPersistent : public TORBUnknownObject {};

// One step of a run. Actions are made from their class (TSetupActionClass), run once on the
// worker thread and report by raising: the first exception ends the run.
class TSetupAction : public TSetupPersistent {
public:
    // DoExecute, then SetProgress(100).
    void Execute();
    // Adds this step's lines to the summary shown before the run; nothing by default.
    virtual void BuildSummary(TSetupSummaryBuilder *builder);
    // Called from the main thread on the running action when the run is terminated; an
    // action that runs long may watch for it. Nothing by default.
    virtual void Terminate();
    // Ends what the step left running beside the later steps (work begun ahead), once the
    // steps are over and before the run is kept or undone: the undoing must never meet a file
    // that work is still writing. Nothing by default.
    virtual void EndWork();

    int32_t Progress() const { return FProgress; }
    // Stores value (0..100) and fires OnProgress when it differs from Progress.
    void SetProgress(int32_t value);

    const TNotifyEvent &OnProgress() const { return FOnProgress; }
    void SetOnProgress(TNotifyEvent handler) { FOnProgress = std::move(handler); }

protected:
    // The step's work, on the worker thread.
    virtual void DoExecute() = 0;

    // The status text notification (code 4) of the setup object.
    static void ReportStatus(const std::wstring &text);
    // The language texts of the resources, variables expanded.
    static std::wstring GetCommonString(const std::wstring &key);
    static std::wstring GetString(const std::wstring &section, const std::wstring &key);
    // The setup object's extract helper: writes one component entry; creates a folder or
    // raises EInstallerInstallError.
    static void ExtractFile(TSetupScriptFile *entry);
    static void ForceDirectoriesOrFail(const std::wstring &folder);

private:
    std::atomic<int32_t> FProgress = 0;
    TNotifyEvent FOnProgress;
};

// An action class: makes a new action of its kind (the run's and the summary's way to
// create actions without knowing them).
using TSetupActionClass = TOwned<TSetupAction> (*)();
// The class of T: SetupActionClass<TSetupActionExtract>.
template <typename T> TOwned<TSetupAction> CreateSetupAction() { return New<T>(); }
template <typename T> constexpr TSetupActionClass SetupActionClass = &CreateSetupAction<T>;
// Receives the action classes of a run, in run order.
using TSetupActionClassProc = std::function<void(TSetupActionClass actionClass)>;

// Owns its actions.
class TSetupActionList : public TORBObjectList<TSetupAction> {
public:
    // The average Progress of all actions (integer division); 0 for an empty list.
    int32_t GetProgress() const;
};

// The worker thread of one run. It is made suspended by the setup object's Start and
// freed by its Cancel or destructor, which terminate it and wait for its end. Paused (while
// the person is asked whether to stop), the run waits at its next step: before each action
// and, for an install, before it is kept, so that a stop answered then still undoes it.
class TSetupThread : public TORBPauseableThread {
public:
    TSetupThread();

    // Terminated, then let go of a pause (a paused run ends at once), then the current
    // action's Terminate.
    void Terminate() override;

    TSetupActionList &Actions() { return FActions; }
    TSetupAction *CurrentAction();

protected:
    ~TSetupThread() override = default;

    // Builds the list, runs the actions in order until one raises or the thread is
    // terminated. An install journals its changes (TSetupGate::BeginRun) and commits them
    // when every action has run; an install that failed or was stopped is rolled back from
    // its journal (what the rollback left in place is added to the errors); a failure is
    // recorded in the setup object's errors; always ends with the finished notification:
    // parameter 1 when the stop ended the run, else 0 (a run that failed, or ended or was
    // kept before the stop could take hold, is reported as it ended).
    void Execute() override;
    // Fills Actions with the product information's action classes of the current mode.
    virtual void PopulateActions();

private:
    void AddAction(TSetupActionClass actionClass);
    // Waits while the run is paused; whether it may go on (it was not terminated).
    bool MayGoOn();
    void SetCurrentAction(TSetupAction *action);
    void ReportProgress();

    TSetupActionList FActions;
    TSetupAction *FCurrentAction = nullptr;
    TLock FLock; // guards FCurrentAction
};

// The error list entry of a failed run: the message, CR LF, 20 "-", CR LF, the stack trace,
// CR LF, 20 "-". The message is obExceptionMessage's.
std::wstring SetupErrorText(const std::exception_ptr &error);
// What the user reads of an error list's text (entries joined by CR LF): the messages, each
// line once and without empty lines, joined by CR LF; the stack traces between the rules of
// SetupErrorText stay in the list for whoever reads it whole.
std::wstring SetupErrorMessages(const std::wstring &errors);

// What the replay of an earlier run's journal left in place, as a run says it: the gate's notes
// name that run "this run", so they come under a heading of their own, in the run's language
// (Common/R1), saying that they concern the earlier run, which was stopped and is now undone.
// Nothing when there are no notes.
std::vector<std::wstring> SetupRecoveryNotes(const std::vector<std::wstring> &notes);

// The plain-text summary: headings followed by " * item" lines. A heading is written only
// when an item follows it; two sections are separated by an empty line.
class TSetupSummaryBuilder : public TObject {
public:
    TSetupSummaryBuilder();

    // The pending heading: text with ":" appended unless it ends with one already.
    void BeginSection(const std::wstring &text);
    // The language's text of a control's caption, without its accelerator mark ("&").
    void BeginLocalizedSection(const std::wstring &section, const std::wstring &key);
    void AddItem(const std::wstring &text);
    void AddLocalizedItem(const std::wstring &section, const std::wstring &key);
    std::wstring ToString() const;

private:
    TORBStringBuilder FBuilder;
    std::wstring FPendingSection;
};
