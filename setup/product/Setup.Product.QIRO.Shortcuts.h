// Setup.Product.QIRO.Shortcuts.h — where the product's shortcuts live and which of the files
// there are the product's. The places and names are listed here once, and the gate's roots,
// the removal of the shortcuts, the checks before a run's first change and the keep area all
// take them from here: "<name>.lnk" on the user's and the common desktop and the folder
// "<name>\" in the user's start menu, the common programs and the common start menu, for the
// product's name "QIRO" and the name "QIRO3" of versions before 4.00, and the shortcuts the
// install script makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Which of the product's names the places are given for.
enum class TQIROShortcutNames : uint8_t {
    // "QIRO", and "QIRO3" too when the installation at the destination is older than 4.00:
    // the places the removal of the shortcuts empties.
    Installed,
    // Both names, and the shortcuts of the script: every place a run may make a shortcut in,
    // remove one from, or put a file of the user's back to.
    Every,
};

// The places: the desktops' links (files) and the start menus' folders (with a trailing
// backslash); with Every then each shortcut the script makes and its folder (unless that is a
// desktop or a start menu itself). A shell folder the system does not name is left out.
std::vector<std::wstring> QIROShortcutPlaces(TQIROShortcutNames names = TQIROShortcutNames::Installed);
// The shortcut files of those places: each desktop's link, and in each start-menu folder each
// name the script gives a shortcut (not in a protected folder); with Every then each shortcut
// the script makes. Any other file in those folders is the user's.
std::vector<std::wstring> QIROShortcutFiles(TQIROShortcutNames names = TQIROShortcutNames::Installed);
// Whether file is one of QIROShortcutFiles(Every): a place a file of the user's kept there
// may go back to.
bool QIROIsShortcutPlace(const std::wstring &file);
// Whether file is a shortcut of the product, this installation's or another's: a shell link
// whose target, as the system resolves it (a short name or a junction on the way makes no
// other file), is a program the script makes a shortcut to, at its place in an installation
// of the product, and a file that installation wrote: its own uninstall data lists it
// (SetupUninstallListIsFor: data copied from elsewhere is no installation's). A link to a
// program of the same name that no installation lists (the user's own, in the destination
// too), to any other file, and anything that is no shell link are the user's.
bool QIROIsProductShortcut(const std::wstring &file);
// The shell links among QIROShortcutFiles(Every) whose target, as the system resolves it, is
// one of files: the user's links to files of theirs that an install replaces. Once the
// install lists those files, such a link would pass for the product's.
std::vector<std::wstring> QIROLinksTo(const std::vector<std::wstring> &files);
// The product's shortcuts that stand in QIROShortcutFiles(Installed) now, each once.
std::vector<std::wstring> QIROProductShortcuts();
