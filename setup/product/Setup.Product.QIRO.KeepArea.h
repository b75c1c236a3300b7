// Setup.Product.QIRO.KeepArea.h — the keep area: the user's own files that an install
// replaces (in the installation folder, and under a shortcut's name in the product's shortcut
// places) wait in the backup folder's "Replaced\", each in a place of its own, with a record of
// where it came from written before it moves; the uninstall puts back exactly what the records
// name, each where it came from, never through a link and never over what stands there, and
// says, before it changes anything, which files could not go back. A file in the keep area that
// no record names (an older version's keep area aside) and a file of the user's under the
// records' name are the user's and stay.
#pragma once

#include <string>
#include <vector>

// The backup folder + "Replaced\": the user's own files that an install replaced, each under
// its path in the destination, until they are put back.
std::wstring GetSetupKeptFolder();
// Moves fileName (in the destination) into a place of its own in the kept folder (its path in
// the destination as the disk spells it, or, when a file of that name is kept already, that
// name with ".2", ".3", ... added) through the gate, and records where it came from, spelled
// as on the disk, in the kept folder's "Origins.txt" (or, where a file of the user's has that
// name, in the first of "Origins.txt.2", ".3", ... that is free: a file no run wrote is never
// written over). Raises the gate's refusal or EOSError naming both.
void QIROKeepFile(const std::wstring &fileName);
// The same for a file of the user's in one of the product's shortcut places (a QIRO.lnk of
// the user's on a desktop that the install's shortcut replaces): kept under its file name,
// recorded with its full path, to go back there once the product's shortcut is gone.
void QIROKeepShortcutPlace(const std::wstring &place);
// Puts back exactly what the kept folder's records name, each where it came from, when that
// place is free: hidden, system and read-only files too; never through a link, never over
// what stands there now. A kept folder without records (an older version's) is put back by
// its paths, but for a file under the records' names, which is the user's. Removes the kept
// folder's folders that end up empty. Returns, for each file that
// could not go back, "<place>" waits in "<kept name>"; empty when all are back. Records that
// another program holds stay as they were, said as a notice. A file whose
// place is in later stays kept, unreported, for a put-back after those places are emptied
// (deferred, when given, is set then).
std::vector<std::wstring> QIROPutBackKeptFiles(const std::vector<std::wstring> &later = {}, bool *deferred = nullptr);
// Asked before an uninstall changes anything: the lines QIROPutBackKeptFiles would give for the
// files that cannot go back now (the kept file held by another program, its place taken or
// reached through a link), where the places in freed count as free (the uninstall removes
// those files first). Empty when every kept file can go back.
std::vector<std::wstring> QIROKeptFilesThatCannotGoBack(const std::vector<std::wstring> &freed);
