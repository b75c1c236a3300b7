// Actions.h — actions: a command with its caption, enabled and checked state, hint and
// visibility, that any number of controls show and run through their action links. A
// change of the action reaches every linked control whose property still mirrors it.
#pragma once

#include "Component.h"
#include "Events.h"

#include <string>
#include <vector>

class TBasicAction;
class TControl;

// The tie between an action and one client. The link asks the action to run and to update
// itself; the action tells the link of each change, which applies it to the client where
// the client's property is still linked (still shows the action's value).
class TActionLink : public TObject {
public:
    TActionLink() = default;
    ~TActionLink() override;

    TBasicAction *Action() const { return FAction; }
    void SetAction(TBasicAction *value);
    // Runs the action for target; true when it ran.
    virtual bool Execute(TComponent *target = nullptr);
    // Lets the action update its state (OnUpdate); true when it did.
    virtual bool Update();

    virtual bool IsCaptionLinked() const;
    virtual bool IsCheckedLinked() const;
    virtual bool IsEnabledLinked() const;
    virtual bool IsHintLinked() const;
    virtual bool IsVisibleLinked() const;
    // Called with the action's new value before the action takes it.
    virtual void SetCaption(const std::wstring &) {}
    virtual void SetChecked(bool) {}
    virtual void SetEnabled(bool) {}
    virtual void SetHint(const std::wstring &) {}
    virtual void SetVisible(bool) {}

    // Runs after every change of the action (the client mirrors the whole action then).
    const TNotifyEvent &OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

private:
    TNotifyEvent FOnChange;
    friend class TBasicAction;
    TBasicAction *FAction = nullptr;
};

class TBasicAction : public TComponent {
public:
    explicit TBasicAction(TComponent *owner) : TComponent(owner) {}
    // Lets go of every link (their clients keep the values they show).
    void BeforeDestruction() override;

    // OnExecute when assigned; true when it ran.
    virtual bool Execute();
    // OnUpdate when assigned; true when it ran.
    virtual bool Update();
    int32_t ClientCount() const { return static_cast<int32_t>(FClients.size()); }

    const TNotifyEvent &OnExecute() const { return FOnExecute; }
    void SetOnExecute(TNotifyEvent handler) { FOnExecute = std::move(handler); }
    const TNotifyEvent &OnUpdate() const { return FOnUpdate; }
    void SetOnUpdate(TNotifyEvent handler) { FOnUpdate = std::move(handler); }

protected:
    ~TBasicAction() override = default;
    // Tells every link that the action changed.
    void Change();
    template <typename TApply> void ForEachLink(TApply apply) {
        const auto links = FClients;
        for (TActionLink *link : links) apply(link);
    }

private:
    TNotifyEvent FOnExecute;
    TNotifyEvent FOnUpdate;
    friend class TActionLink;
    std::vector<TActionLink *> FClients;
};

class TCustomAction : public TBasicAction {
public:
    using TBasicAction::TBasicAction;

    const std::wstring &Caption() const { return FCaption; }
    void SetCaption(const std::wstring &value);
    bool Checked() const { return FChecked; }
    void SetChecked(bool value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    const std::wstring &Hint() const { return FHint; }
    void SetHint(const std::wstring &value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);

    // Updates first; runs only while enabled.
    bool Execute() override;

protected:
    ~TCustomAction() override = default;

private:
    template <typename T, typename TLinkSetter> void ChangeProperty(T &field, const T &value, TLinkSetter setter);

private:
    std::wstring FCaption;
    bool FChecked = false;
    bool FEnabled = true;
    std::wstring FHint;
    bool FVisible = true;
};

class TAction : public TCustomAction {
public:
    using TCustomAction::TCustomAction;

protected:
    ~TAction() override = default;
};

// A control's link: the caption, enabled state, hint and visibility follow the action while
// the control still shows the action's value. The checked state is for descendants whose
// control has one (check boxes, menu items).
class TControlActionLink : public TActionLink {
public:
    explicit TControlActionLink(TControl *client) : FClient(client) {}
    TControl *Client() const { return FClient; }

    bool IsCaptionLinked() const override;
    bool IsEnabledLinked() const override;
    bool IsHintLinked() const override;
    bool IsVisibleLinked() const override;
    void SetCaption(const std::wstring &value) override;
    void SetEnabled(bool value) override;
    void SetHint(const std::wstring &value) override;
    void SetVisible(bool value) override;

protected:
    TCustomAction *CustomAction() const;

private:
    TControl *FClient;
};
