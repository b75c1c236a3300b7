/*
 * Starts and stops the process-wide state of each user-interface unit in a fixed order.
 * obInitializeUIModules begins with application state and resources and ends with the dialogs and
 * Aero Peek units. obFinalizeUIModules runs nearly the exact reverse of that order, so each unit
 * is shut down before the units started ahead of it.
 */
#include "ORB.UI.Modules.h"

#include "ORB.UI.AeroPeek.h"
#include "ORB.UI.Animation.h"
#include "ORB.UI.Application.h"
#include "ORB.UI.Buttons.h"
#include "ORB.UI.Controls.Base.h"
#include "ORB.UI.Controls.BaseEditors.h"
#include "ORB.UI.Controls.ComboBox.h"
#include "ORB.UI.Controls.DropDown.h"
#include "ORB.UI.Controls.FormattedLabel.h"
#include "ORB.UI.Controls.ImageComboBox.h"
#include "ORB.UI.Controls.Memo.h"
#include "ORB.UI.Controls.ProgressBar.h"
#include "ORB.UI.Controls.ScrollBar.h"
#include "ORB.UI.Controls.ScrollBox.h"
#include "ORB.UI.Controls.ShellTreeView.h"
#include "ORB.UI.Controls.TextEdit.h"
#include "ORB.UI.Controls.TreeList.Options.h"
#include "ORB.UI.Controls.TreeList.h"
#include "ORB.UI.Dialogs.FolderBrowser.h"
#include "ORB.UI.Dialogs.Impl.Win32.h"
#include "ORB.UI.Forms.h"
#include "ORB.UI.Hints.h"
#include "ORB.UI.Insight.h"
#include "ORB.UI.Labels.h"
#include "ORB.UI.Menus.h"
#include "ORB.UI.Resources.h"

// The animation manager is made on first use; shut-down frees it first.
void obInitializeUIModules() {
    // Application state comes first here and is finalized last, so every later unit starts after
    // it and stops before it.
    InitializeORBUIApplication();
    // Resources start second; this step only registers resource classes, and the root skin
    // collection is built later, on its first request.
    InitializeORBUIResources();
    InitializeORBUIHints();
    InitializeORBUIControlsBase();
    InitializeORBUILabels();
    InitializeORBUIButtons();
    InitializeORBUIControlsScrollBar();
    InitializeORBUIMenus();
    InitializeORBUIControlsBaseEditors();
    InitializeORBUIControlsTextEdit();
    InitializeORBUIControlsProgressBar();
    InitializeORBUIControlsScrollBox();
    InitializeORBUIControlsMemo();
    InitializeORBUIControlsTreeListOptions();
    InitializeORBUIControlsTreeList();
    InitializeORBUIControlsShellTreeView();
    InitializeORBUIControlsDropDown();
    InitializeORBUIControlsComboBox();
    InitializeORBUIControlsImageComboBox();
    InitializeORBUIControlsFormattedLabel();
    InitializeORBUIInsight();
    InitializeORBUIDialogs();
    InitializeORBUIDialogsImpl();
    InitializeORBUIDialogsFolderBrowser();
    InitializeORBUIAeroPeek();
}

// Reverse of obInitializeUIModules, with two extra steps: Forms, which has no start step above, is
// finalized between the scroll bar and buttons, and Animation is finalized between the base
// controls and hints.
void obFinalizeUIModules() {
    FinalizeORBUIAeroPeek();
    FinalizeORBUIDialogsFolderBrowser();
    FinalizeORBUIDialogsImpl();
    FinalizeORBUIDialogs();
    FinalizeORBUIInsight();
    FinalizeORBUIControlsFormattedLabel();
    FinalizeORBUIControlsImageComboBox();
    FinalizeORBUIControlsComboBox();
    FinalizeORBUIControlsDropDown();
    FinalizeORBUIControlsShellTreeView();
    FinalizeORBUIControlsTreeList();
    FinalizeORBUIControlsTreeListOptions();
    FinalizeORBUIControlsMemo();
    FinalizeORBUIControlsScrollBox();
    FinalizeORBUIControlsProgressBar();
    FinalizeORBUIControlsTextEdit();
    FinalizeORBUIControlsBaseEditors();
    FinalizeORBUIMenus();
    FinalizeORBUIControlsScrollBar();
    FinalizeORBUIForms();
    FinalizeORBUIButtons();
    FinalizeORBUILabels();
    FinalizeORBUIControlsBase();
    FinalizeORBUIAnimation();
    FinalizeORBUIHints();
    // Resources stop before Application because freeing the root collection unregisters it from
    // TORBApplication, which must still exist then.
    FinalizeORBUIResources();
    FinalizeORBUIApplication();
}
