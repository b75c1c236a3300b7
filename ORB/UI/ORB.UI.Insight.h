// ORB.UI.Insight.h — describes the visible user interface to a text search over controls.
// For each kind of control an adapter tells the control's screen bounds, its caption, its
// hint, the caption under which its children are grouped, and its children. A search
// builder walks a control tree through the adapters and gathers one candidate per caption
// or hint, each with the chain of group captions that leads to it.
//
// A control shows its caption and hint to the search by describing "Caption" and "Hint"
// as published string properties of its class (ORB.Utils.RTTI.h); a property described
// with its reader is read through it, one described by its type alone through TControl:
//     TRTTI::RegisterType<TFooButton>({obRttiProperty<&TFooButton::Caption>(L"Caption", mvPublished)});
// Controls whose classes describe neither are walked for their children only.
//
// Main thread only: controls are read.
#pragma once

#include "ORB.Classes.Collections.h"
#include "ORB.Classes.h"

#include "ClassInfo.h"

#include <string>
#include <vector>
#include <windows.h>

class TORBUIInsightSearchBuilder;

// An adapter class. Adapters keep no state: each class is represented by one shared,
// stateless instance (obUIInsightAdapterClass<T>), through which its class methods are called.
class TORBUIInsightAdapter : public TObject {
public:
    // The object's screen rectangle; false when it has none to show.
    virtual bool GetBounds(TObject *obj, RECT &r) const;
    virtual bool GetCaption(TObject *obj, std::wstring &s) const;
    virtual void GetChildren(TObject *obj, TORBUIInsightSearchBuilder *builder) const;
    // The caption under which the object's children are found: its own caption here.
    virtual bool GetPathCaption(TObject *obj, std::wstring &s) const;
    virtual bool GetHint(TObject *obj, std::wstring &s) const;
    // Whether the object can be shown to the user now; the builder never asks.
    virtual bool IsAvailable() const { return true; }
};

using TORBUIInsightAdapterClass = TORBUIInsightAdapter *;

// The shared instance that stands for adapter class T.
template <typename T> TORBUIInsightAdapterClass obUIInsightAdapterClass() {
    static T instance; // stateless: its methods are const
    return &instance;
}

// Any control: bounds through its parent's window, caption and hint from its published
// string properties.
class TORBUIInsightAdapterControl : public TORBUIInsightAdapter {
public:
    // Only while the parent has a visible window: the bounds in screen coordinates.
    bool GetBounds(TObject *obj, RECT &r) const override;
    // The published "Caption"; false when the class publishes none or it is empty.
    bool GetCaption(TObject *obj, std::wstring &s) const override;
    // The published "Hint", the same way.
    bool GetHint(TObject *obj, std::wstring &s) const override;
};

// A windowed control: bounds through its own window, and its visible children.
class TORBUIInsightAdapterWinControl : public TORBUIInsightAdapterControl {
public:
    // Only while the control has a visible window: its window's rectangle on the screen.
    bool GetBounds(TObject *obj, RECT &r) const override;
    // Every child whose Visible is set, in child order; hidden children are not entered.
    void GetChildren(TObject *obj, TORBUIInsightSearchBuilder *builder) const override;
};

// One text found: the objects from the search root down to the one that shows it, the group
// captions on the way joined by " » ", and the caption or hint itself.
class TORBUIInsightCandidate : public TObject {
public:
    std::vector<TObject *> ObjectPath;
    std::wstring Path;
    std::wstring Text;
};

// Collects the candidates of one walk; it owns them.
class TORBUIInsightSearchBuilder : public TObject {
public:
    TORBUIInsightSearchBuilder();

    // Walks the object through its adapter: one candidate for its caption, one for its hint,
    // then its children under its path caption. Nothing for an object without an adapter.
    void Add(TObject *obj);
    // A candidate for the text at the current place of the walk; nothing for an empty text.
    void AddCandidate(TObject *obj, const std::wstring &text);

    TORBObjectList<TORBUIInsightCandidate> *Candidates() const { return FCandidates.get(); }
    const std::vector<std::wstring> &PathCaptions() const { return FPathCaptions; }
    const std::vector<TObject *> &ObjectPath() const { return FObjectPath; }

protected:
    ~TORBUIInsightSearchBuilder() override = default;

private:
    std::wstring BuildPath() const;

    TOwned<TORBObjectList<TORBUIInsightCandidate>> FCandidates;
    std::vector<std::wstring> FPathCaptions; // bottom of the stack first
    std::vector<TObject *> FObjectPath;      // the search root first
};

// The registry of adapters by control class (class-level only).
class TORBUIInsight {
public:
    TORBUIInsight() = delete;

    // EListError "Duplicates not allowed" for a class registered before.
    static void Register(TClass cls, TORBUIInsightAdapterClass adapter);
    // The adapter of the object's class or of its nearest registered ancestor.
    static bool GetAdapter(const TObject *obj, TORBUIInsightAdapterClass &adapter);
    // Hands the children of obj to the builder as if they were the caller's own (an adapter
    // uses it for an inner object, such as a drop-down's popup); nothing without an adapter.
    static void EnumChildren(TORBUIInsightSearchBuilder *builder, TObject *obj);
};

// Unit start-up registers the adapters of TControl and TWinControl; shut-down frees the
// registry.
void InitializeORBUIInsight();
void FinalizeORBUIInsight();
