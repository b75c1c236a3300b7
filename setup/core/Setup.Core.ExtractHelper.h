// Setup.Core.ExtractHelper.h — the file writer of the extract action: writes one component
// of the install script from the packages to its target, and copes with a target that is
// in use (skips it when it already holds the right bytes, else moves it aside and asks the
// user whether to retry, abort or ignore).
#pragma once

#include "Object.h"
#include "Format.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class TSetupScriptFile;
class TStream;

// The question asked, on the main thread, when a target file cannot be written. Answers
// IDABORT, IDRETRY or IDIGNORE; any other answer counts as ignore.
using TSetupFileInUseQuestion = int (*)(const std::wstring &text);
// Replaces the question (tests answer without a window); nullptr restores the message box.
// Returns the previous one.
TSetupFileInUseQuestion SetSetupFileInUseQuestion(TSetupFileInUseQuestion question);

class TSetupExtractHelper : public TObject {
public:
    // Writes one Components entry: the target is the expanded entry name (never one that is a
    // link or lies behind a link below the destination: raises then), the source the
    // package file named by its GetSource, written straight from the unpacked package
    // (no copy of the file is made first). Raises EInstallerInstallError whose message is the
    // target, CR LF and the message of whatever went wrong once the target was known.
    void ExtractFile(TSetupScriptFile *entry);
    // Creates the folder with its missing parents; raises EInstallerInstallError with the
    // language text Common/E3 filled with the folder, then CR LF and the system's reason when
    // it gave one.
    void ForceDirectoriesOrFail(const std::wstring &folder);
    // The ".bak" files this helper made of targets in use: the only ones the uninstaller removes.
    const std::vector<std::wstring> &KeptAside() const { return FKeptAside; }
    // Opens fileName for writing (not shared) and returns true. When the file cannot be
    // written: false when it already equals source from its position (MD5); otherwise the
    // file is renamed to fileName + ".bak" (unless that name is taken: an existing ".bak" is the
    // user's and stays) and created again, asking the user with
    // Common/QM2 after every failure: retry tries again, abort raises EInstallerInstallError
    // with Common/E1, ignore gives false. A silent run asks nobody: it tries a few more
    // times and then raises EInstallerInstallError naming the file.
    bool CreateTargetStream(const std::wstring &fileName, TStream *source, TOwned<TStream> &target);
    // The language text Common/key used as a format. A malformed text raises EConvertError.
    std::wstring FormatCommonString(const std::wstring &key, std::initializer_list<TFormatArg> args);

private:
    bool RetryWithoutAsking(const std::wstring &fileName, TOwned<TStream> &target);

    std::vector<uint8_t> FBuffer; // the copy buffer of a package unpacked to a file, made once
    std::vector<std::wstring> FKeptAside;
};
