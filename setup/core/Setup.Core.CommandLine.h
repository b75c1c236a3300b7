// Setup.Core.CommandLine.h — what the installer checks of its command line beyond the switches
// the parser reads. The parser keeps going where an unattended run must stop: it takes a tab
// for part of a word, drops an empty value, reads the first of two "AUTO" and ignores a quote
// that is never closed, and each of these would install where nobody asked, or turn a run
// meant to be silent into a wizard that waits for a user who is not there. So the command line
// of an unattended run (setup's or the uninstaller's, "AUTO" written anywhere on it) is also
// read as Windows hands a program its arguments, and anything it cannot read whole is refused
// before anything is touched.
#pragma once

#include <string>
#include <vector>

// The characters that begin a switch, the switch of an unattended run ("/AUTO"), and the two
// characters that group and separate a command line's words.
inline constexpr wchar_t kSwitchCharacters[] = L"/-";
inline constexpr wchar_t kAutoSwitch[] = L"AUTO";
inline constexpr wchar_t kQuote = L'"';
inline constexpr wchar_t kBlank = L' ';

// The command line with each tab outside quotes made a blank: Windows separates a program's
// arguments at blanks and tabs alike, the switch parser at blanks only.
std::wstring SetupBlanksForTabs(const std::wstring &commandLine);

// The arguments as Windows separates them: at blanks and tabs outside quotes, each quote
// pair grouping what stands between (the quotes themselves are dropped). A backslash
// escapes nothing, as in the switch parser: "C:\Apps\" ends with its backslash.
std::vector<std::wstring> SetupSplitArguments(const std::wstring &commandLine);

// The command line as the person typed it: without the switches a relaunch of Setup (the
// elevated child, the uninstaller's copy) puts before it, which the refusals below would
// otherwise quote as if the person had written them.
std::wstring SetupTypedCommandLine(const std::wstring &commandLine);

// What an unattended run takes: "AUTO" at most once; setup's folder as one argument, either
// after "=" and not empty or as the argument after a bare "AUTO" (the uninstaller's "AUTO"
// takes no folder); every quote closed; and no text beside the switches (a word after a
// switch of the run is read as that switch's value, and none of them takes one); and no
// switch Setup does not know. "PATH" and "SKIPUAC" may carry values. Raises EInstallerGeneralError naming the
// command line as typed and what it cannot read, in the language the run would choose
// (Common/C1..C5, SetupRefusalText).
void SetupCheckUnattendedCommandLine(const std::wstring &commandLine, bool autoTakesFolder);
