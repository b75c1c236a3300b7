#include "WindowMethodHook.h"

#include "Controls.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

struct TWindowMethodHook::TEntry {
    THandler Handler;
    bool Removed = false; // a hook removed while a message runs is skipped by that message
};

namespace {
using TEntry = TWindowMethodHook::TEntry;
using TEntries = std::vector<std::shared_ptr<TEntry>>;

// The hooks of one control, oldest first, and the method they stand in front of.
struct TChain {
    TWndMethod Base;
    TEntries Entries;
};

std::unordered_map<TControl *, std::shared_ptr<TChain>> &Chains() {
    static std::unordered_map<TControl *, std::shared_ptr<TChain>> chains;
    return chains;
}

// Runs the message through the hooks of entries from index down, then the base method. The
// caller's copies keep hooks and base alive while a hook removes itself or another.
void CallFrom(const std::shared_ptr<TChain> &chain, const std::shared_ptr<const TEntries> &entries, size_t index,
              TMessage &message) {
    while (index > 0 && (*entries)[index - 1]->Removed) --index;
    if (index == 0) {
        const TWndMethod base = chain->Base;
        if (base) base(message);
        return;
    }
    const std::shared_ptr<TEntry> entry = (*entries)[index - 1];
    const TWndMethod next = [chain, entries, index](TMessage &m) { CallFrom(chain, entries, index - 1, m); };
    entry->Handler(message, next);
}

void Dispatch(const std::shared_ptr<TChain> &chain, TMessage &message) {
    const auto entries = std::make_shared<const TEntries>(chain->Entries);
    CallFrom(chain, entries, entries->size(), message);
}
} // namespace

TWindowMethodHook::TWindowMethodHook(TControl *control, THandler handler)
    : FControl(control), FEntry(std::make_shared<TEntry>(TEntry{std::move(handler)})) {
    std::shared_ptr<TChain> &chain = Chains()[control];
    if (!chain) {
        chain = std::make_shared<TChain>();
        chain->Base = control->WindowProc();
        control->SetWindowProc([weak = std::weak_ptr<TChain>(chain)](TMessage &message) {
            if (const auto locked = weak.lock()) Dispatch(locked, message);
        });
    }
    chain->Entries.push_back(FEntry);
}

TWindowMethodHook::~TWindowMethodHook() {
    FEntry->Removed = true;
    auto &chains = Chains();
    const auto found = chains.find(FControl);
    if (found == chains.end()) return;
    const std::shared_ptr<TChain> chain = found->second;
    auto &entries = chain->Entries;
    entries.erase(std::remove(entries.begin(), entries.end(), FEntry), entries.end());
    if (!entries.empty()) return;
    chains.erase(found);
    FControl->SetWindowProc(chain->Base);
}
