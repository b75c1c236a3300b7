// Small IPK5 packages built in memory for the setup engine's tests: an install script, language
// files and licences written by the test, packed with the program's package key.
#pragma once

#include "Setup.Core.Package.h"
#include "SetupTestStreams.h"

#include <string>
#include <vector>

struct TPackageFile {
    std::wstring Name;
    TBytes Content;
};

inline TBytes BuildTestPackage(const std::vector<TPackageFile> &files) {
    auto builder = New<TSetupPackageBuilder>(kSetupPackageKey);
    for (const auto &f : files) {
        auto stream = StreamOf(f.Content);
        builder->Add(stream.get(), f.Name);
    }
    auto dest = New<TMemoryStream>();
    builder->Commit(dest.get(), 1);
    return BytesOf(*dest);
}

// The bytes of a narrow text as they stand (XML or INI text in UTF-8 or ASCII).
inline TBytes TextBytes(const std::string &text) { return TBytes(text.begin(), text.end()); }

// UTF-16 LE with its byte-order mark, as language files are often stored.
inline TBytes Utf16Bytes(const std::wstring &text) {
    TBytes bytes = {0xFF, 0xFE};
    for (wchar_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// An install script holding the product settings every engine test needs, with extra
// elements inside <product> and an optional <setup> part.
inline std::string TestScript(const std::string &productChildren = "", const std::string &setupChildren = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<install>\n"
           "<setup>" +
           setupChildren +
           "</setup>\n"
           "<product>\n"
           "<Settings>\n"
           "  <Item name=\"ProductName\" value=\"QIRO\"/>\n"
           "  <Item name=\"Publisher\" value=\"QIRO Team\"/>\n"
           "  <Item name=\"ProductVersion\" value=\"5.20\"/>\n"
           "  <Item name=\"ProductVersionId\" value=\"5200\"/>\n"
           "  <Item name=\"ProductVersionNo\" value=\"5.2.0.1\"/>\n"
           "  <Item name=\"BuildDate\" value=\"2024-03-01\"/>\n"
           "  <Item name=\"HomePage\" value=\"https://qiro.example\"/>\n"
           "</Settings>\n" +
           productChildren + "</product>\n</install>\n";
}
