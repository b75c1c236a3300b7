/*
 * Checks the obReg* helpers against real keys under HKCU. The fixture makes a fresh per-process
 * key and deletes it afterwards with raw platform calls. The tests cover behaviour on a null key,
 * value round trips, stored types and byte sizes, reads that reject other types, access rights on
 * opened keys, deletion and subkey enumeration. A final check reads the values back with the
 * system's reg.exe.
 */
#include "ORB.Utils.Common.h"
#include "ORB.Utils.Registry.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <sstream>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {
// Every test works below a fresh key under HKCU that is removed afterwards, also when the
// test fails. The removal goes through the platform, not through the functions under test.
class TRegistryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent runs apart. The delete before creation removes leftovers
        // of an earlier run that had the same id.
        SandboxPath = L"Software\\QIRO.Tests\\Registry." + std::to_wstring(GetCurrentProcessId());
        RegDeleteTreeW(HKEY_CURRENT_USER, SandboxPath.c_str());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, SandboxPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &Sandbox, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        // The handle is closed before the tree under it is deleted.
        if (Sandbox) RegCloseKey(Sandbox);
        RegDeleteTreeW(HKEY_CURRENT_USER, SandboxPath.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\QIRO.Tests"); // only when no other run uses it
    }

    // Writes a value of any type and size straight through the platform.
    void SetRaw(const std::wstring &name, DWORD type, const void *data, DWORD size) {
        // An ASSERT inside a void helper only leaves the helper; the calling test goes on.
        ASSERT_EQ(RegSetValueExW(Sandbox, name.c_str(), 0, type, static_cast<const BYTE *>(data), size), ERROR_SUCCESS);
    }
    void MakeKey(const std::wstring &path) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(Sandbox, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The handle goes straight to TRegistryKey; afterwards only the key's existence matters.
        TRegistryKey created(key);
    }
    bool KeyExists(const std::wstring &path) {
        HKEY key = nullptr;
        // The result is taken before the handle is handed over. On failure key stays null, and
        // owner receives null.
        const bool opened = RegOpenKeyExW(Sandbox, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
        TRegistryKey owner(key);
        return opened;
    }
    std::vector<std::wstring> EnumNames(const std::wstring &path) {
        std::vector<std::wstring> names;
        // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(obRegEnumKeys(Sandbox, path, [&](const std::wstring &name) { names.push_back(name); }));
        return names;
    }

    std::wstring SandboxPath;
    HKEY Sandbox = nullptr;
};

TEST(RegistryNoKey, EveryFunctionFailsQuietlyOnKeyZero) {
    // Preset to a non-null value so the check below proves that the failing open clears it.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(obRegOpen(nullptr, L"Software", obRegAccessRead), nullptr);
    EXPECT_EQ(obRegOpenRead(nullptr, L"Software"), nullptr);
    EXPECT_FALSE(obRegTryOpenRead(nullptr, L"Software", key));
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(obRegCreateKey(nullptr, L"X"), nullptr);
    EXPECT_EQ(obRegOpenWrite(nullptr, L"X", true), nullptr);
    // Each read falls back to its given default, or to an empty string. Writes, deletes and
    // enumeration report false, and the enumeration callback is never called.
    EXPECT_EQ(obRegReadInt(nullptr, L"X", 42), 42);
    EXPECT_EQ(obRegReadStr(nullptr, L"X"), L"");
    EXPECT_EQ(obRegQueryStr(nullptr, L"X", L"Y"), L"");
    EXPECT_FALSE(obRegWriteInt(nullptr, L"X", 1));
    EXPECT_FALSE(obRegWriteStr(nullptr, L"X", L"Y"));
    EXPECT_FALSE(obRegDeleteKey(nullptr, L"X"));
    EXPECT_FALSE(obRegDeleteKeyRecursive(nullptr, L"X"));
    EXPECT_FALSE(obRegEnumKeys(nullptr, L"X", [](const std::wstring &) { FAIL(); }));
    obRegClose(nullptr);
}

TEST_F(TRegistryFixture, NumbersAndStringsRoundTrip) {
    // The extremes show the sign survives storage as an unsigned DWORD.
    const int32_t numbers[] = {0, 1, -1, INT32_MIN, INT32_MAX, 0x12345678};
    for (int32_t n : numbers) {
        ASSERT_TRUE(obRegWriteInt(Sandbox, L"Number", n));
        EXPECT_EQ(obRegReadInt(Sandbox, L"Number", 7), n);
    }
    const std::wstring texts[] = {L"", L"plain", L"C:\\Program Files\\QIRO\\", L"\u00e4\u00f6\u00fc \u4e2d\u6587",
                                  std::wstring(5000, L'x')};
    for (const auto &text : texts) {
        ASSERT_TRUE(obRegWriteStr(Sandbox, L"Text", text));
        EXPECT_EQ(obRegReadStr(Sandbox, L"Text"), text);
    }
    // An empty name addresses the key's own default value.
    ASSERT_TRUE(obRegWriteStr(Sandbox, L"", L"default value"));
    EXPECT_EQ(obRegReadStr(Sandbox, L""), L"default value");
}

TEST_F(TRegistryFixture, WrittenStringsCarryOneTerminator) {
    // UTF-16 uses two bytes per character plus one terminator: "" gives 2, and "abc" gives (3 + 1)
    // * 2 = 8.
    const std::pair<std::wstring, DWORD> cases[] = {{L"", 2}, {L"abc", 8}};
    for (const auto &[text, bytes] : cases) {
        ASSERT_TRUE(obRegWriteStr(Sandbox, L"S", text));
        DWORD type = 0, size = 0;
        ASSERT_EQ(RegQueryValueExW(Sandbox, L"S", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(size, bytes) << "for \"" << std::string(text.begin(), text.end()) << "\"";
    }
    ASSERT_TRUE(obRegWriteInt(Sandbox, L"N", 5));
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExW(Sandbox, L"N", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(size, 4u);
}

TEST_F(TRegistryFixture, ReadsGiveTheDefaultForOtherTypesAndSizes) {
    const DWORD dword = 99;
    const uint64_t qword = 99;
    const wchar_t text[] = L"99";
    const uint16_t shortNumber = 99;
    SetRaw(L"Dword", REG_DWORD, &dword, 4);
    SetRaw(L"Qword", REG_QWORD, &qword, 8);
    SetRaw(L"Binary", REG_BINARY, &dword, 4);
    // REG_DWORD with only 2 bytes, to show that the size is checked as well as the type.
    SetRaw(L"Short", REG_DWORD, &shortNumber, 2);
    SetRaw(L"Sz", REG_SZ, text, sizeof(text));
    // 10 bytes = 'a', 0, 'b', 0 plus the literal's own terminator, five wide characters.
    SetRaw(L"Multi", REG_MULTI_SZ, L"a\0b\0", 10);
    struct Case {
        const wchar_t *name;
        int32_t number;
        std::wstring text;
    };
    // Only a 4-byte REG_DWORD yields a number, and only REG_SZ yields text. Every other entry,
    // including the missing one, gives -5 and an empty string.
    const Case cases[] = {
        {L"Dword", 99, L""}, {L"Qword", -5, L""}, {L"Binary", -5, L""},  {L"Short", -5, L""},
        {L"Sz", -5, L"99"},  {L"Multi", -5, L""}, {L"Missing", -5, L""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(obRegReadInt(Sandbox, c.name, -5), c.number) << std::wstring(c.name);
        EXPECT_EQ(obRegReadStr(Sandbox, c.name), c.text) << std::wstring(c.name);
    }
}

TEST_F(TRegistryFixture, StringReadsAcceptExpandableAndUnterminatedData) {
    const wchar_t expandable[] = L"%SystemRoot%\\system32";
    SetRaw(L"Expand", REG_EXPAND_SZ, expandable, sizeof(expandable));
    EXPECT_EQ(obRegReadStr(Sandbox, L"Expand"), L"%SystemRoot%\\system32"); // not expanded

    // 8 bytes are exactly four characters with no terminator stored; the read still returns all
    // four.
    SetRaw(L"Unterminated", REG_SZ, L"abcd", 8);
    EXPECT_EQ(obRegReadStr(Sandbox, L"Unterminated"), L"abcd");

    // 12 bytes = a, b, 0, c, d, 0; the read stops at the first null.
    SetRaw(L"Embedded", REG_SZ, L"ab\0cd", 12);
    EXPECT_EQ(obRegReadStr(Sandbox, L"Embedded"), L"ab");
}

TEST_F(TRegistryFixture, OpeningHonoursCreationAndAccessRights) {
    const std::wstring missing = SandboxPath + L"\\Missing";
    // Preset non-null again, to see that the failed open clears it.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_FALSE(obRegTryOpenRead(HKEY_CURRENT_USER, missing, key));
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(obRegOpenWrite(HKEY_CURRENT_USER, missing, false), nullptr);
    EXPECT_FALSE(KeyExists(L"Missing"));

    // With creation on, both the missing parent and Deeper are created in one call.
    TRegistryKey created(obRegOpenWrite(HKEY_CURRENT_USER, missing + L"\\Deeper", true));
    ASSERT_TRUE(created);
    EXPECT_TRUE(KeyExists(L"Missing\\Deeper"));
    EXPECT_TRUE(obRegWriteStr(created.Get(), L"Name", L"Value"));
    EXPECT_EQ(obRegQueryStr(HKEY_CURRENT_USER, missing + L"\\Deeper", L"Name"), L"Value");
    EXPECT_EQ(obRegQueryStr(HKEY_CURRENT_USER, missing + L"\\Nowhere", L"Name"), L"");

    ASSERT_TRUE(obRegTryOpenRead(HKEY_CURRENT_USER, missing + L"\\Deeper", key));
    TRegistryKey readOnly(key);
    EXPECT_EQ(obRegReadStr(readOnly.Get(), L"Name"), L"Value");
    // The handle from obRegTryOpenRead has read access only, so both kinds of write fail.
    EXPECT_FALSE(obRegWriteStr(readOnly.Get(), L"Name", L"Other")) << "a key opened for reading must not write";
    EXPECT_FALSE(obRegWriteInt(readOnly.Get(), L"Number", 1));

    // A path relative to Sandbox, opened without creation because the key now exists, gives a
    // handle that may write.
    TRegistryKey writable(obRegOpenWrite(Sandbox, L"Missing\\Deeper", false));
    ASSERT_TRUE(writable);
    EXPECT_TRUE(obRegWriteStr(writable.Get(), L"Name", L"Other"));
    EXPECT_EQ(obRegReadStr(writable.Get(), L"Name"), L"Other");
}

TEST_F(TRegistryFixture, DeleteKeyRemovesOnlyAKeyWithoutSubKeys) {
    MakeKey(L"Parent\\Child");
    // A key with a subkey is refused and stays in place. Once gone, deleting it again also reports
    // false.
    EXPECT_FALSE(obRegDeleteKey(Sandbox, L"Parent"));
    EXPECT_TRUE(KeyExists(L"Parent\\Child"));
    EXPECT_TRUE(obRegDeleteKey(Sandbox, L"Parent\\Child"));
    EXPECT_TRUE(obRegDeleteKey(Sandbox, L"Parent"));
    EXPECT_FALSE(KeyExists(L"Parent"));
    EXPECT_FALSE(obRegDeleteKey(Sandbox, L"Parent"));
}

TEST_F(TRegistryFixture, DeleteKeyRecursiveRemovesWholeTreesWhateverTheirNameLengths) {
    // Names up to the registry's limit of 255 characters, beside and below each other.
    const std::wstring longNames[] = {std::wstring(64, L'a'), std::wstring(65, L'b'), std::wstring(200, L'c'),
                                      std::wstring(255, L'd')};
    // Each long name appears twice, one below the other, so deep paths reach several hundred
    // characters.
    for (const auto &name : longNames) MakeKey(L"Tree\\" + name + L"\\" + name + L"\\Leaf");
    for (int i = 0; i < 40; ++i) MakeKey(L"Tree\\Wide\\Sibling" + std::to_wstring(i) + L"\\Sub");
    {
        // The scope closes the handle before the tree it sits in is deleted.
        TRegistryKey withValue(obRegOpenWrite(Sandbox, L"Tree\\Wide", false));
        ASSERT_TRUE(obRegWriteStr(withValue.Get(), L"Value", L"kept until the key goes"));
    }
    MakeKey(L"Neighbour");

    EXPECT_TRUE(obRegDeleteKeyRecursive(Sandbox, L"Tree"));
    EXPECT_FALSE(KeyExists(L"Tree"));
    EXPECT_TRUE(KeyExists(L"Neighbour")) << "only the named key goes";
}

TEST_F(TRegistryFixture, DeleteKeyRecursiveEdgeCases) {
    EXPECT_TRUE(obRegDeleteKeyRecursive(Sandbox, L"DoesNotExist")) << "nothing to delete counts as done";
    // An empty subkey path is refused.
    EXPECT_FALSE(obRegDeleteKeyRecursive(Sandbox, L""));
    MakeKey(L"Single");
    // A full path from the HKCU root works the same as one relative to Sandbox.
    EXPECT_TRUE(obRegDeleteKeyRecursive(HKEY_CURRENT_USER, SandboxPath + L"\\Single"));
    EXPECT_FALSE(KeyExists(L"Single"));
}

TEST_F(TRegistryFixture, EnumKeysListsDirectSubKeysInIndexOrder) {
    const std::wstring longName(255, L'z');
    // Each of these has a subkey of its own, which must not appear in the direct listing.
    for (const wchar_t *name : {L"Beta", L"alpha", L"Gamma"}) MakeKey(std::wstring(L"List\\") + name + L"\\Below");
    MakeKey(L"List\\" + longName);
    // Index order as the registry reports it, which is the reference here.
    std::vector<std::wstring> expected;
    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyExW(Sandbox, L"List", 0, KEY_READ, &raw), ERROR_SUCCESS);
    const TRegistryKey list(raw);
    for (DWORD i = 0;; ++i) {
        // 300 exceeds the 255-character name limit; length comes back without the terminator.
        wchar_t name[300];
        DWORD length = 300;
        if (RegEnumKeyExW(list.Get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        expected.emplace_back(name, length);
    }
    // Beta, alpha, Gamma and the long name.
    ASSERT_EQ(expected.size(), 4u);

    EXPECT_EQ(EnumNames(L"List"), expected);
    // A key without subkeys still reports success, but with an empty list.
    EXPECT_EQ(EnumNames(L"List\\" + longName), std::vector<std::wstring>{});
    EXPECT_FALSE(obRegEnumKeys(Sandbox, L"NoSuchKey", [](const std::wstring &) { FAIL(); }));
}
// Runs the system's reg.exe on the sandbox and gives what it prints, one line per entry.
std::vector<std::string> QueryWithRegExe(const std::wstring &keyPath) {
    TMemoryStream output, errors;
    uint32_t exitCode = 1;
    std::wstring command = L"reg.exe query \"HKCU\\" + keyPath + L"\"";
    EXPECT_TRUE(TORBProcess::Execute(command, TORBProcess::Wait, &output, &errors, exitCode));
    EXPECT_EQ(exitCode, 0u);
    std::string text(static_cast<const char *>(output.Memory()), static_cast<size_t>(output.Size()));
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// Splits a value line of reg.exe ("    Name    REG_SZ    Data") into its three fields.
std::vector<std::string> Fields(const std::string &line) {
    std::vector<std::string> fields;
    size_t start = line.find_first_not_of(' ');
    while (start != std::string::npos) {
        size_t end = line.find("    ", start);
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : line.find_first_not_of(' ', end);
    }
    return fields;
}

TEST_F(TRegistryFixture, ValuesWrittenHereReadBackWithRegExe) {
    TRegistryKey key(obRegOpenWrite(HKEY_CURRENT_USER, SandboxPath + L"\\Readback", true));
    ASSERT_TRUE(key);
    ASSERT_TRUE(obRegWriteInt(key.Get(), L"Count", 42));
    ASSERT_TRUE(obRegWriteInt(key.Get(), L"Negative", -2));
    ASSERT_TRUE(obRegWriteStr(key.Get(), L"Folder", L"C:\\Program Files\\QIRO"));
    ASSERT_TRUE(obRegWriteStr(key.Get(), L"Empty", L""));

    std::vector<std::vector<std::string>> values;
    for (const auto &line : QueryWithRegExe(SandboxPath + L"\\Readback"))
        if (line.rfind("    ", 0) == 0) values.push_back(Fields(line));
    // Sorted so the check does not depend on the order reg.exe prints values in.
    std::sort(values.begin(), values.end());
    // 42 prints as 0x2a, and -2 as 0xfffffffe, its two's-complement DWORD. The empty string shows
    // no data field at all.
    const std::vector<std::vector<std::string>> expected = {
        {"Count", "REG_DWORD", "0x2a"},
        {"Empty", "REG_SZ"},
        {"Folder", "REG_SZ", "C:\\Program Files\\QIRO"},
        {"Negative", "REG_DWORD", "0xfffffffe"},
    };
    EXPECT_EQ(values, expected);
}
} // namespace
