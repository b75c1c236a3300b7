/*
 * Keeps a class-keyed registry of shared adapters and walks a control tree through them to collect
 * searchable texts. For each object, the search builder asks its adapter for a caption and a hint
 * and records each non-empty one as a candidate, together with the objects and group captions that
 * lead to it. It then pushes the object's path caption and lets the adapter hand the children back
 * to Add, popping both stacks on the way out. The control adapters read Caption and Hint only when
 * the class publishes them as string properties, and report bounds only while the relevant window
 * is visible.
 */
#include "ORB.UI.Insight.h"

#include "ORB.Classes.Collections.Hashed.h"
#include "ORB.Utils.RTTI.h"

#include "Controls.h"

namespace {

const wchar_t *const kCaptionProperty = L"Caption";
const wchar_t *const kHintProperty = L"Hint";
// Joins group captions in a candidate's Path: Options and Network give "Options » Network".
const wchar_t *const kPathSeparator = L" \u00BB ";

TOwned<TORBClassMap<TORBUIInsightAdapterClass>> &Registry() {
    // Created by the first Register and freed by FinalizeORBUIInsight; while it is null, no
    // adapter is found.
    static TOwned<TORBClassMap<TORBUIInsightAdapterClass>> registry;
    return registry;
}

// The published string property of that name of the object's class (or of an ancestor);
// nil when the class publishes none, or describes nothing.
const TRttiProperty *PublishedString(const TObject *obj, const std::wstring &name) {
    TRTTI::TPropList properties;
    int32_t count = 0;
    if (!TRTTI::GetPropList(obj, properties, count)) return nullptr;
    // Names match ignoring case, and only Unicode string properties count, so a Caption of another
    // type is ignored.
    for (const TRttiProperty *property : properties)
        if (property->Kind() == TTypeKind::tkUString && _wcsicmp(property->Name().c_str(), name.c_str()) == 0)
            return property;
    return nullptr;
}

// The control's text when its class publishes it under that name and it is not empty: read
// through the property's own reader where it was described with one (a control may publish
// a caption of its own), else the control's.
template <typename Read> bool ReadPublishedText(TObject *obj, const wchar_t *name, std::wstring &s, Read read) {
    s.clear();
    auto *control = dynamic_cast<TControl *>(obj);
    const TRttiProperty *property = control ? PublishedString(control, name) : nullptr;
    if (!property) return false;
    // A property described by its type alone has no reader of its own, so the control's accessor
    // supplies the text.
    s = property->HasStringValue() ? property->GetStringValue(control) : read(control);
    // An empty text counts as absent, and s is cleared first, so it is empty whenever false is
    // returned.
    return !s.empty();
}

bool IsVisibleWindow(TWinControl *control) {
    // HandleAllocated is checked first, so a control without a window is never asked for its
    // Handle.
    return control && control->HandleAllocated() && IsWindowVisible(control->Handle());
}

RECT MapToScreen(HWND from, RECT r) {
    // A RECT is two consecutive POINTs, so mapping two points converts both corners; a null target
    // window means screen coordinates.
    MapWindowPoints(from, nullptr, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

} // namespace

// ---- TORBUIInsightAdapter

bool TORBUIInsightAdapter::GetBounds(TObject *, RECT &) const { return false; }

bool TORBUIInsightAdapter::GetCaption(TObject *, std::wstring &s) const {
    s.clear();
    return false;
}

void TORBUIInsightAdapter::GetChildren(TObject *, TORBUIInsightSearchBuilder *) const {}

bool TORBUIInsightAdapter::GetPathCaption(TObject *obj, std::wstring &s) const { return GetCaption(obj, s); }

bool TORBUIInsightAdapter::GetHint(TObject *, std::wstring &s) const {
    s.clear();
    return false;
}

// ---- TORBUIInsightAdapterControl

bool TORBUIInsightAdapterControl::GetBounds(TObject *obj, RECT &r) const {
    auto *control = dynamic_cast<TControl *>(obj);
    // BoundsRect is relative to the parent, so the parent's window must exist and is used for the
    // mapping.
    if (!control || !IsVisibleWindow(control->Parent())) return false;
    r = MapToScreen(control->Parent()->Handle(), control->BoundsRect());
    return true;
}

bool TORBUIInsightAdapterControl::GetCaption(TObject *obj, std::wstring &s) const {
    return ReadPublishedText(obj, kCaptionProperty, s, [](TControl *c) { return c->Caption(); });
}

bool TORBUIInsightAdapterControl::GetHint(TObject *obj, std::wstring &s) const {
    return ReadPublishedText(obj, kHintProperty, s, [](TControl *c) { return c->Hint(); });
}

// ---- TORBUIInsightAdapterWinControl

bool TORBUIInsightAdapterWinControl::GetBounds(TObject *obj, RECT &r) const {
    auto *control = dynamic_cast<TWinControl *>(obj);
    if (!IsVisibleWindow(control)) return false;
    // The rectangle spans the control's own window from (0, 0) to its Width and Height.
    r = MapToScreen(control->Handle(), RECT{0, 0, control->Width(), control->Height()});
    return true;
}

void TORBUIInsightAdapterWinControl::GetChildren(TObject *obj, TORBUIInsightSearchBuilder *builder) const {
    auto *control = dynamic_cast<TWinControl *>(obj);
    if (!control) return;
    for (int32_t i = 0; i < control->ControlCount(); ++i) {
        TControl *child = control->Controls(i);
        // Hidden children, and everything below them, are left out of the search.
        if (child->Visible()) builder->Add(child);
    }
}

// ---- TORBUIInsightSearchBuilder

TORBUIInsightSearchBuilder::TORBUIInsightSearchBuilder() : FCandidates(New<TORBObjectList<TORBUIInsightCandidate>>()) {}

void TORBUIInsightSearchBuilder::Add(TObject *obj) {
    TORBUIInsightAdapterClass adapter = nullptr;
    // Objects without a registered adapter are dropped together with their children.
    if (!TORBUIInsight::GetAdapter(obj, adapter)) return;
    // obj joins the object path before its candidates are made, so each candidate's ObjectPath
    // ends with the object that shows the text.
    FObjectPath.push_back(obj);
    std::wstring text;
    if (adapter->GetCaption(obj, text)) AddCandidate(obj, text);
    if (adapter->GetHint(obj, text)) AddCandidate(obj, text);
    // The path caption is pushed after the object's own candidates, so it labels its children's
    // Path but not its own: a button Apply in group Network of form Options gets Path "Options »
    // Network".
    const bool grouped = adapter->GetPathCaption(obj, text) && !text.empty();
    if (grouped) FPathCaptions.push_back(text);
    adapter->GetChildren(obj, this);
    // Popped only when pushed, so the stacks stay balanced for the siblings that follow.
    if (grouped) FPathCaptions.pop_back();
    FObjectPath.pop_back();
}

void TORBUIInsightSearchBuilder::AddCandidate(TObject *, const std::wstring &text) {
    if (text.empty()) return;
    auto candidate = New<TORBUIInsightCandidate>();
    candidate->ObjectPath = FObjectPath;
    candidate->Path = BuildPath();
    candidate->Text = text;
    // The candidate list takes ownership of the released candidate.
    FCandidates->Add(candidate.release());
}

std::wstring TORBUIInsightSearchBuilder::BuildPath() const {
    std::wstring path;
    for (size_t i = 0; i < FPathCaptions.size(); ++i) {
        if (i > 0) path += kPathSeparator;
        path += FPathCaptions[i];
    }
    return path;
}

// ---- TORBUIInsight

void TORBUIInsight::Register(TClass cls, TORBUIInsightAdapterClass adapter) {
    auto &registry = Registry();
    if (!registry) registry = New<TORBClassMap<TORBUIInsightAdapterClass>>();
    registry->Add(cls, adapter);
}

bool TORBUIInsight::GetAdapter(const TObject *obj, TORBUIInsightAdapterClass &adapter) {
    const auto &registry = Registry();
    // False for a null object or before the registry exists.
    return obj && registry && registry->TryGetValue(obj, adapter);
}

void TORBUIInsight::EnumChildren(TORBUIInsightSearchBuilder *builder, TObject *obj) {
    TORBUIInsightAdapterClass adapter = nullptr;
    // obj itself is not pushed on either path, so its children appear at the caller's place in the
    // walk.
    if (GetAdapter(obj, adapter)) adapter->GetChildren(obj, builder);
}

void InitializeORBUIInsight() {
    TORBUIInsight::Register(ClassOf<TControl>(), obUIInsightAdapterClass<TORBUIInsightAdapterControl>());
    // Windowed controls get this more specific adapter because lookup prefers the nearest
    // registered ancestor.
    TORBUIInsight::Register(ClassOf<TWinControl>(), obUIInsightAdapterClass<TORBUIInsightAdapterWinControl>());
}

// Resetting frees the map, and a later Register creates a new one.
void FinalizeORBUIInsight() { Registry().reset(); }
