#include "Setup.Core.CommandLine.h"

#include "Setup.Core.Texts.h"
#include "Setup.Gate.Errors.h"

#include "ORB.Utils.CommandLine.h"
#include "ORB.Utils.Strings.h"

#include "Format.h"

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <string_view>

namespace {
// The switches of a run that take no value: a word after one of them is read as its value.
const wchar_t *const kValuelessSwitches[] = {L"SILENT", L"NOBACKUP", L"RUN", L"UPDATE", L"PORTABLE"};
// The switches that take a value: the relaunch's own ("SKIPUAC", "PATH") and "AUTO".
const wchar_t *const kValuedSwitches[] = {L"AUTO", L"SKIPUAC", L"PATH"};
// What the relaunches (the elevated child, the uninstaller's copy) put before the line typed.
const wchar_t *const kRelaunchSwitches[] = {L"SKIPUAC", L"PATH"};
constexpr wchar_t kTab = L'\t';
constexpr wchar_t kValueStart = L'=';

// A run that reads its command line has not chosen its language yet: SetupSay finds the text
// of the language it would choose.
const TSetupText kStrayText = {
    L"C1", L"The command line \"%s\" holds \"%s\", which belongs to no switch: a folder with blanks is written in "
           L"quotes, as /AUTO=\"C:\\Program Files\\QIRO\", and nothing stands between \"=\" and the folder."};
const TSetupText kUnclosedQuote = {
    L"C2", L"The command line %s holds a quote that is never closed: a folder with blanks is written between two "
           L"quotes, as /AUTO=\"C:\\Program Files\\QIRO\"."};
const TSetupText kUnknownSwitch = {
    L"C3", L"The command line \"%s\" holds the switch \"%s\", which Setup does not know: the switches are /AUTO, "
           L"/SILENT, /NOBACKUP, /RUN, /UPDATE and /PORTABLE."};
const TSetupText kAutoTwice = {
    L"C4", L"The command line \"%s\" gives the switch \"AUTO\" more than once: name one folder, once."};
const TSetupText kAutoEmpty = {
    L"C5", L"The command line \"%s\" gives the switch \"AUTO\" an empty folder: write the folder after \"=\", or "
           L"/AUTO alone for the default folder."};

template <typename... TArgs> [[noreturn]] void Refuse(const TSetupText &refusal, const TArgs &...args) {
    throw EInstallerGeneralError(SetupSay(refusal, args...));
}

bool IsSeparator(wchar_t c) { return c == kBlank || c == kTab; }

bool IsSwitch(const std::wstring &argument) {
    return argument.size() >= 2 && std::wstring_view(kSwitchCharacters).find(argument[0]) != std::wstring_view::npos &&
           iswalpha(argument[1]);
}

// The argument is the switch name, bare or followed by "=" and its value.
bool IsSwitchNamed(const std::wstring &argument, const std::wstring &name, bool &hasValue, std::wstring &value) {
    if (!IsSwitch(argument) || argument.size() < name.size() + 1) return false;
    if (!obSameText(argument.substr(1, name.size()), name)) return false;
    const size_t end = name.size() + 1;
    if (end < argument.size() && argument[end] != kValueStart) return false;
    hasValue = end < argument.size();
    value = hasValue ? argument.substr(end + 1) : std::wstring();
    return true;
}

bool IsNamedIn(const std::wstring &name, const wchar_t *const *first, const wchar_t *const *last) {
    return std::any_of(first, last, [&](const wchar_t *known) { return obSameText(name, known); });
}

[[noreturn]] void RefuseStray(const std::wstring &named, const std::wstring &stray) {
    Refuse(kStrayText, named, stray);
}

bool IsRelaunchSwitch(const std::wstring &argument) {
    bool hasValue = false;
    std::wstring value;
    return std::any_of(std::begin(kRelaunchSwitches), std::end(kRelaunchSwitches),
                       [&](const wchar_t *name) { return IsSwitchNamed(argument, name, hasValue, value); });
}

// Where the argument that starts at from ends: at a blank or tab outside quotes.
size_t ArgumentEnd(const std::wstring &text, size_t from) {
    bool quoted = false;
    for (; from < text.size(); ++from) {
        if (text[from] == kQuote)
            quoted = !quoted;
        else if (IsSeparator(text[from]) && !quoted)
            break;
    }
    return from;
}

// Text beside the switches, as the parser reads them. It is most often the rest of a folder
// cut at a blank ("/AUTO=C:\Program Files\X") or one written after "= ": installing into the
// part the parser kept, or into the default folder, would put the product where nobody asked.
void CheckNoStrayValues(const std::wstring &commandLine, const std::wstring &named, bool autoTakesFolder) {
    auto commands = TORBCommandLineProcessor::Parse(commandLine);
    for (int32_t i = 0; i < commands->Count(); ++i) {
        TORBCommandLineProcessor::TCommand *command = commands->Items(i);
        const bool isAuto = obSameText(command->Name, kAutoSwitch);
        const bool isValueless = IsNamedIn(command->Name, std::begin(kValuelessSwitches), std::end(kValuelessSwitches));
        // A switch nobody reads ("/DIR=F:\QIRO") would leave the run to go where it was not asked.
        if (!command->Name.empty() && !isValueless &&
            !IsNamedIn(command->Name, std::begin(kValuedSwitches), std::end(kValuedSwitches)))
            Refuse(kUnknownSwitch, named, L"/" + command->Name);
        const int32_t allowed = isAuto && autoTakesFolder ? 1 : 0;
        if (!command->Name.empty() && !isAuto && !isValueless) continue;
        if (command->Count() <= allowed) continue;
        std::wstring stray;
        for (int32_t v = allowed; v < command->Count(); ++v)
            stray += (stray.empty() ? L"" : L" ") + command->GetString(v);
        RefuseStray(named, stray);
    }
}

// "AUTO" once, with a folder that is one argument: the parser joins the words after a bare
// "AUTO" into one value ("/AUTO C:\X later" is the folder "C:\X later") and drops an empty one.
void CheckAutoArgument(const std::wstring &commandLine, const std::wstring &named, bool autoTakesFolder) {
    const std::vector<std::wstring> arguments = SetupSplitArguments(commandLine);
    int32_t autoCount = 0;
    for (size_t i = 0; i < arguments.size(); ++i) {
        bool hasValue = false;
        std::wstring value;
        if (!IsSwitchNamed(arguments[i], kAutoSwitch, hasValue, value)) continue;
        if (++autoCount > 1) Refuse(kAutoTwice, named);
        if (autoTakesFolder && hasValue && obTrim(value).empty()) Refuse(kAutoEmpty, named);
        if (hasValue || !autoTakesFolder || i + 1 == arguments.size() || IsSwitch(arguments[i + 1])) continue;
        // The folder is the one argument after it; any text after that belongs to no switch.
        std::wstring stray;
        for (size_t next = i + 2; next < arguments.size() && !IsSwitch(arguments[next]); ++next)
            stray += (stray.empty() ? L"" : L" ") + arguments[next];
        if (!stray.empty()) RefuseStray(named, stray);
    }
}
} // namespace

std::wstring SetupBlanksForTabs(const std::wstring &commandLine) {
    std::wstring result = commandLine;
    bool quoted = false;
    for (wchar_t &c : result) {
        if (c == kQuote) quoted = !quoted;
        if (c == kTab && !quoted) c = kBlank;
    }
    return result;
}

std::vector<std::wstring> SetupSplitArguments(const std::wstring &commandLine) {
    std::vector<std::wstring> arguments;
    std::wstring current;
    bool quoted = false, inArgument = false;
    for (wchar_t c : commandLine) {
        if (c == kQuote) {
            quoted = !quoted;
            inArgument = true; // "" is an argument of its own, an empty one
        } else if (IsSeparator(c) && !quoted) {
            if (inArgument) arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) arguments.push_back(current);
    return arguments;
}

std::wstring SetupTypedCommandLine(const std::wstring &commandLine) {
    size_t start = 0;
    for (;;) {
        while (start < commandLine.size() && IsSeparator(commandLine[start])) ++start;
        const size_t end = ArgumentEnd(commandLine, start);
        const std::vector<std::wstring> argument = SetupSplitArguments(commandLine.substr(start, end - start));
        if (argument.size() != 1 || !IsRelaunchSwitch(argument[0])) return commandLine.substr(start);
        start = end;
    }
}

void SetupCheckUnattendedCommandLine(const std::wstring &commandLine, bool autoTakesFolder) {
    const std::wstring named = SetupTypedCommandLine(commandLine);
    if (std::count(commandLine.begin(), commandLine.end(), kQuote) % 2 != 0) Refuse(kUnclosedQuote, named);
    CheckNoStrayValues(commandLine, named, autoTakesFolder);
    CheckAutoArgument(commandLine, named, autoTakesFolder);
}
