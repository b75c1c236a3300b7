// What the gate says, in the run's language: the gate knows its sentences by key and in
// English; the run's language comes from whoever gave the gate its text source.
#include "Setup.Gate.h"

#include "Format.h"

#include <utility>

const TSetupGateText kSetupNothingChanged{L"G7", L"Nothing was changed."};
const TSetupGateText kSetupMadeFileStays{
    L"G15", L"Setup could not remove \"%s\", which this run wrote: another program holds it."};
const TSetupGateText kSetupMadeFolderStays{L"G18", L"Setup could not remove the folder \"%s\", which this run made."};

void TSetupGate::SetTextSource(TTextSource source) {
    auto locked = FLock.Lock();
    FTextSource = std::move(source);
}

std::wstring TSetupGate::SayWith(const TSetupGateText &text, std::initializer_list<TFormatArg> args) const {
    TTextSource source;
    {
        auto locked = FLock.Lock();
        source = FTextSource;
    }
    return source ? source(text.Key, text.English, args) : Format(text.English, args);
}
