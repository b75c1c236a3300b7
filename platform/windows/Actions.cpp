/*
 * Keeps actions and their links registered with each other and carries a custom action's property
 * changes to its links. A link joins its action's client list when given an action and leaves it
 * when it switches action or is destroyed; an action being destroyed detaches every link first.
 * Each TCustomAction setter goes through ChangeProperty, which calls every link's setter while the
 * old value is still stored, then stores the new value and raises Change for each link's OnChange.
 * TControlActionLink passes a new value to its control only while the control still shows the
 * action's old value.
 */
#include "Actions.h"

#include "Controls.h"

#include <algorithm>

// ---- TActionLink ------------------------------------------------------------------------------

TActionLink::~TActionLink() { SetAction(nullptr); }

// Setting the current action again does nothing, so a link never sits twice in one client list; it
// leaves the old action's list before joining the new one, and nullptr just detaches.
void TActionLink::SetAction(TBasicAction *value) {
    if (value == FAction) return;
    if (FAction) std::erase(FAction->FClients, this);
    FAction = value;
    if (FAction) FAction->FClients.push_back(this);
}

// The target is ignored; false without an action, or when the action reports that it did not run.
bool TActionLink::Execute(TComponent *) { return FAction && FAction->Execute(); }

bool TActionLink::Update() { return FAction && FAction->Update(); }

// The base versions only check that the action is a TCustomAction; a plain TBasicAction has none
// of these properties.
bool TActionLink::IsCaptionLinked() const { return dynamic_cast<TCustomAction *>(FAction) != nullptr; }
bool TActionLink::IsCheckedLinked() const { return dynamic_cast<TCustomAction *>(FAction) != nullptr; }
bool TActionLink::IsEnabledLinked() const { return dynamic_cast<TCustomAction *>(FAction) != nullptr; }
bool TActionLink::IsHintLinked() const { return dynamic_cast<TCustomAction *>(FAction) != nullptr; }
bool TActionLink::IsVisibleLinked() const { return dynamic_cast<TCustomAction *>(FAction) != nullptr; }

// ---- TBasicAction -----------------------------------------------------------------------------

void TBasicAction::BeforeDestruction() {
    while (!FClients.empty()) FClients.back()->SetAction(nullptr);
    // The loop above ends because each SetAction(nullptr) erases that link from FClients; the
    // links are detached, not destroyed.
    TComponent::BeforeDestruction();
}

bool TBasicAction::Execute() {
    if (!FOnExecute) return false;
    FOnExecute(this);
    return true;
}

bool TBasicAction::Update() {
    if (!FOnUpdate) return false;
    FOnUpdate(this);
    return true;
}

// ForEachLink walks a copy of the client list, so an OnChange handler that attaches or detaches
// links does not disturb the walk.
void TBasicAction::Change() {
    ForEachLink([this](TActionLink *link) {
        if (link->OnChange()) link->OnChange()(this);
    });
}

// ---- TCustomAction ----------------------------------------------------------------------------

// Each link hears the new value while the action still has the old one (so that it can tell
// whether its client still shows the action's value), then the action takes it.
template <typename T, typename TLinkSetter>
void TCustomAction::ChangeProperty(T &field, const T &value, TLinkSetter setter) {
    // An equal value calls no link setter and raises no Change.
    if (value == field) return;
    // For example, a caption going from "Open" to "Save": a control still showing "Open" matches
    // the stored "Open" and receives "Save", while a control whose caption was set to "Load" keeps
    // it.
    ForEachLink([&](TActionLink *link) { (link->*setter)(value); });
    field = value;
    Change();
}

void TCustomAction::SetCaption(const std::wstring &value) { ChangeProperty(FCaption, value, &TActionLink::SetCaption); }
void TCustomAction::SetChecked(bool value) { ChangeProperty(FChecked, value, &TActionLink::SetChecked); }
void TCustomAction::SetEnabled(bool value) { ChangeProperty(FEnabled, value, &TActionLink::SetEnabled); }
void TCustomAction::SetHint(const std::wstring &value) { ChangeProperty(FHint, value, &TActionLink::SetHint); }
void TCustomAction::SetVisible(bool value) { ChangeProperty(FVisible, value, &TActionLink::SetVisible); }

// Update runs first so that OnUpdate can disable the action; a disabled action returns false even
// with OnExecute assigned.
bool TCustomAction::Execute() {
    Update();
    return FEnabled && TBasicAction::Execute();
}

// ---- TControlActionLink -----------------------------------------------------------------------

TCustomAction *TControlActionLink::CustomAction() const { return dynamic_cast<TCustomAction *>(Action()); }

// CustomAction() cannot be null here: && evaluates the comparison only after the base check
// confirmed the cast.
bool TControlActionLink::IsCaptionLinked() const {
    return TActionLink::IsCaptionLinked() && FClient->Caption() == CustomAction()->Caption();
}
bool TControlActionLink::IsEnabledLinked() const {
    return TActionLink::IsEnabledLinked() && FClient->Enabled() == CustomAction()->Enabled();
}
bool TControlActionLink::IsHintLinked() const {
    return TActionLink::IsHintLinked() && FClient->Hint() == CustomAction()->Hint();
}
bool TControlActionLink::IsVisibleLinked() const {
    return TActionLink::IsVisibleLinked() && FClient->Visible() == CustomAction()->Visible();
}

// Runs before the action stores value, so IsCaptionLinked compares the control with the old
// caption.
void TControlActionLink::SetCaption(const std::wstring &value) {
    if (IsCaptionLinked()) FClient->SetCaption(value);
}
void TControlActionLink::SetEnabled(bool value) {
    if (IsEnabledLinked()) FClient->SetEnabled(value);
}
void TControlActionLink::SetHint(const std::wstring &value) {
    if (IsHintLinked()) FClient->SetHint(value);
}
void TControlActionLink::SetVisible(bool value) {
    if (IsVisibleLinked()) FClient->SetVisible(value);
}
