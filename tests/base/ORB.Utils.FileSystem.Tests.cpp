/*
 * Checks the file-system helpers: splitting, checking and repairing path text, the process's
 * temporary, module and current folders, single-file operations, and deleting and copying folder
 * trees. It also covers enumeration and search, lists of search paths, and the plain and buffered
 * file streams. Most tests work inside a TTempFolder, build names with its / operator and write
 * and read files with the support helpers. Each table of cases runs in a loop that names its input
 * in every failure. The Enumeration and Search fixtures build a fixed tree in SetUp for each test.
 */
#include "ApiLookup.h"
#include "Handles.h"
#include "ORB.Utils.FileSystem.h"

#include "ORB.Utils.Common.h"
#include "ORB.Utils.Stream.Files.h"
#include "ORB.Utils.Strings.h"
#include "TestLinks.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <winioctl.h>

using namespace test_files;

namespace {
std::wstring Repeat(wchar_t c, size_t count) { return std::wstring(count, c); }

// A path of `levels` nested folders of 50 characters each under root.
std::wstring DeepPath(const std::wstring &root, int levels) {
    std::wstring path = root;
    // The root has to end in a delimiter. Level i adds 50 copies of the letter 'a' + i and a
    // backslash, so six levels add 306 characters.
    for (int i = 0; i < levels; ++i) path += Repeat(static_cast<wchar_t>(L'a' + i), 50) + L"\\";
    return path;
}

std::vector<std::wstring> SortedNames(std::vector<std::wstring> names) {
    // Sorting the copy makes two lists comparable whatever order the file system gave them in.
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

// ---- Path text ---------------------------------------------------------------------------

TEST(FilePathText, SplitsPathsIntoTheirParts) {
    struct Case {
        std::wstring name, path, dir, fileName, dirName, drive;
    };
    const Case cases[] = {
        {L"C:\\a.txt", L"C:\\", L"C:\\", L"a.txt", L"", L"C:"},
        {L"C:\\x\\a.txt", L"C:\\x\\", L"C:\\x", L"a.txt", L"x", L"C:"},
        {L"C:\\x\\", L"C:\\x\\", L"C:\\x", L"", L"x", L"C:"},
        {L"dir/sub/file.ogg", L"dir/sub/", L"dir/sub", L"file.ogg", L"sub", L""},
        {L"C:file.txt", L"C:", L"C:", L"file.txt", L"", L"C:"},
        {L"\\\\server\\share\\f.txt", L"\\\\server\\share\\", L"\\\\server\\share", L"f.txt", L"share", L"\\\\server"},
        {L"\\\\?\\C:\\long\\f.txt", L"\\\\?\\C:\\long\\", L"\\\\?\\C:\\long", L"f.txt", L"long", L"C:"},
        {L"\\\\?\\UNC\\srv\\share\\f", L"\\\\?\\UNC\\srv\\share\\", L"\\\\?\\UNC\\srv\\share", L"f", L"share",
         L"\\\\srv"},
        {L"plain.txt", L"", L"", L"plain.txt", L"", L""},
        {L"", L"", L"", L"", L"", L""},
    };
    for (const auto &c : cases) {
        // Every expectation in the loop body is reported with the input path.
        SCOPED_TRACE(WideToUtf8(c.name));
        EXPECT_EQ(obExtractFilePath(c.name), c.path);
        EXPECT_EQ(obExtractFileDir(c.name), c.dir);
        EXPECT_EQ(obExtractFileName(c.name), c.fileName);
        EXPECT_EQ(obExtractFileDirName(c.name), c.dirName);
        EXPECT_EQ(obExtractFileDrive(c.name), c.drive);
    }
}

TEST(FilePathText, AddsAndRemovesOneTrailingDelimiter) {
    struct Case {
        std::wstring path, included, excluded;
    };
    const Case cases[] = {
        {L"C:\\x", L"C:\\x\\", L"C:\\x"},
        {L"C:\\x\\", L"C:\\x\\", L"C:\\x"},
        {L"a/b/", L"a/b/", L"a/b"},
        {L"C:\\x\\\\", L"C:\\x\\\\", L"C:\\x\\"},
        {L"", L"", L""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(obIncludeTrailingPathDelimiter(c.path), c.included) << WideToUtf8(c.path);
        EXPECT_EQ(obExcludeTrailingPathDelimiter(c.path), c.excluded) << WideToUtf8(c.path);
    }
}

TEST(FilePathText, LastPathParts) {
    struct Case {
        std::wstring path;
        int32_t count;
        std::wstring expected;
    };
    // A trailing delimiter does not count as a part, a count above the number of parts gives the
    // whole path, and the delimiters between the kept parts stay as written. A count of 0, an
    // empty path or a path of delimiters only gives an empty result.
    const Case cases[] = {
        {L"C:\\a\\b\\c\\", 2, L"b\\c"},
        {L"C:\\a\\b\\c", 1, L"c"},
        {L"C:\\a\\b", 5, L"C:\\a\\b"},
        {L"a/b\\c", 2, L"b\\c"},
        {L"\\\\srv\\share\\x", 2, L"share\\x"},
        {L"C:\\a", 0, L""},
        {L"", 2, L""},
        {L"\\\\\\", 1, L""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(obExtractLastPathParts(c.path, c.count), c.expected) << WideToUtf8(c.path) << " " << c.count;
}

TEST(FilePathText, FindsExtensions) {
    struct Case {
        std::wstring name, ext, doubleExt, withoutExt;
    };
    // An extension stops at a delimiter, a space or the query of a URL. So a.b c has none, the
    // query x=1.2 and the /x.ogg after ? are ignored, and the dot in dir.x belongs to a folder. A
    // name that is all extension, as .profile, leaves nothing without it, and a trailing dot is an
    // extension of its own. With the second argument true, two extensions such as .tar.gz are
    // taken as one.
    const Case cases[] = {
        {L"archive.tar.gz", L".gz", L".tar.gz", L"archive.tar"},
        {L"my file.txt", L".txt", L".txt", L"my file"},
        {L"a.b c", L"", L"", L"a.b c"},
        {L"http://host/dir/file.mp3?x=1.2", L".mp3", L".mp3", L"file"},
        {L"http://host/a.mp3?u=/x.ogg", L".mp3", L".mp3", L"a"},
        {L"C:\\dir.x\\file", L"", L"", L"file"},
        {L"C:\\dir\\.profile", L".profile", L".profile", L""},
        {L"C:\\dir\\name.", L".", L".", L"name"},
        {L"", L"", L"", L""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.name));
        EXPECT_EQ(obExtractFileExt(c.name), c.ext);
        EXPECT_EQ(obExtractFileExt(c.name, true), c.doubleExt);
        EXPECT_EQ(obExtractFileNameWithoutExt(c.name), c.withoutExt);
    }
}

TEST(FilePathText, ChangesExtensions) {
    struct Case {
        std::wstring name, newExt;
        bool doubleExt;
        std::wstring expected;
    };
    // The new extension goes where the old one was, so a URL keeps its query after it, and a name
    // without an extension gets it appended. An empty new extension removes the old one, and with
    // doubleExt set, .tar.gz is replaced as a whole.
    const Case cases[] = {
        {L"C:\\a\\song.mp3", L".ogg", false, L"C:\\a\\song.ogg"},
        {L"archive.tar.gz", L".zip", true, L"archive.zip"},
        {L"archive.tar.gz", L".bz2", false, L"archive.tar.bz2"},
        {L"C:\\a\\readme", L".txt", false, L"C:\\a\\readme.txt"},
        {L"C:\\dir.x\\file", L".txt", false, L"C:\\dir.x\\file.txt"},
        {L"a.b c", L".x", false, L"a.b c.x"},
        {L"http://h/f.mp3?q=1", L".ogg", false, L"http://h/f.ogg?q=1"},
        {L"http://h/f?q=1", L".ogg", false, L"http://h/f.ogg?q=1"},
        {L"song.mp3", L"", false, L"song"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(obChangeFileExt(c.name, c.newExt, c.doubleExt), c.expected) << WideToUtf8(c.name);
}

TEST(FilePathText, MatchesExtensionsAgainstMaskLists) {
    struct Case {
        std::wstring maskList, ext;
        bool expected;
    };
    // Each mask in the list ends with a semicolon, so *.mp3 without one matches nothing. The
    // comparison ignores case and needs the whole extension, so .mp and .og fail. An empty
    // extension or an empty list matches nothing.
    const Case cases[] = {
        {L"*.mp3;*.ogg;", L".MP3", true}, {L"*.mp3;*.ogg;", L".ogg", true},
        {L"*.mp3;*.ogg;", L".mp", false}, {L"*.mp3;*.ogg;", L".og", false},
        {L"*.mp3;*.ogg;", L"", false},    {L"*.mp3", L".mp3", false},
        {L"*.a;", L".a", true},           {L"ab", L"a", false},
        {L"*.a;", L"*.a;", false},        {L"", L".mp3", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(obIsFileExtInMaskList(c.maskList, c.ext), c.expected)
            << WideToUtf8(c.maskList) << " " << WideToUtf8(c.ext);
}

TEST(FilePathText, RecognisesURIsAndUNCPaths) {
    struct Case {
        std::wstring s;
        bool uri, unc;
    };
    const Case cases[] = {
        {L"http://host/x", true, false},
        {L"file:\\\\host\\x", true, false},
        {L"x://", true, false},
        {L"C:\\x", false, false},
        {L"C:/\\x", false, false},
        {L"a:b//c", false, false},
        {L"x:/", false, false},
        {L"\\\\srv\\share", false, true},
        {L"\\x", false, false},
        {L"//srv/share", false, false},
        {L"", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(obIsURI(c.s), c.uri) << WideToUtf8(c.s);
        EXPECT_EQ(obIsURIBuffer(c.s.data(), static_cast<int32_t>(c.s.size())), c.uri) << WideToUtf8(c.s);
        EXPECT_EQ(obIsUNCPath(c.s), c.unc) << WideToUtf8(c.s);
    }
    // Only the given length counts, not what follows it.
    EXPECT_FALSE(obIsURIBuffer(L"http://x", 6));
    // The result is the 1-based position of the last of the given characters, or 0 when none
    // occurs: the backslash in a.b\c is the fourth character.
    EXPECT_EQ(obLastDelimiter(L".\\", L"a.b\\c"), 4);
    EXPECT_EQ(obLastDelimiter(L"/", L"abc"), 0);
    EXPECT_EQ(obLastDelimiter(L":\\", L"C:\\x"), 3);
}

TEST(FilePathText, ValidatesTypedNames) {
    struct Case {
        std::wstring name;
        wchar_t replaceChar;
        std::wstring expected;
    };
    // Leading spaces and trailing dots and spaces are dropped, double quotes become single ones,
    // and control characters go. Each reserved character becomes replaceChar, or is dropped when
    // replaceChar is 0, and a name of dots only keeps one. Names are cut to 260 characters: 259 x,
    // a space and y are cut to 260 ending in the space, which is then dropped, leaving 259.
    const Case cases[] = {
        {L"Track 1. . ", 0, L"Track 1"},
        {L"  lead", 0, L"lead"},
        {L"say \"hi\"", 0, L"say 'hi'"},
        {L"a/b\\c:d*e?f<g>h|i", L'_', L"a_b_c_d_e_f_g_h_i"},
        {L"a/b\\c:d*e?f<g>h|i", 0, L"abcdefghi"},
        {L"tab\there\x01", 0, L"tabhere"},
        {L"...", 0, L"."},
        {L" . ", 0, L"."},
        {Repeat(L'x', 300), 0, Repeat(L'x', 260)},
        {Repeat(L'x', 259) + L" y", 0, Repeat(L'x', 259)},
    };
    for (const auto &c : cases) EXPECT_EQ(obValidateFileName(c.name, c.replaceChar), c.expected) << WideToUtf8(c.name);
}

TEST(FilePathText, ValidatesTypedPaths) {
    struct Case {
        std::wstring path, expected;
    };
    // Each part of the path is repaired like a name, and parts that end up empty, as the doubled
    // backslash and <>, are dropped. A colon outside the drive is removed, a bare drive gains a
    // backslash, and a UNC prefix survives.
    const Case cases[] = {
        {L"C:\\Program Files\\QIRO?\\", L"C:\\Program Files\\QIRO\\"},
        {L"C:\\a\\\\b. \\", L"C:\\a\\b\\"},
        {L"C:\\", L"C:\\"},
        {L"C:", L"C:\\"},
        {L"\\\\server\\share\\x*y", L"\\\\server\\share\\xy"},
        {L"rel\\pa:th ", L"rel\\path"},
        {L"C:\\<>\\x", L"C:\\x"},
    };
    for (const auto &c : cases) EXPECT_EQ(obValidateFilePath(c.path), c.expected) << WideToUtf8(c.path);
}

TEST(FilePathText, LongNamesGetTheExtendedLengthPrefix) {
    const std::wstring tail = Repeat(L'n', 290);
    struct Case {
        std::wstring name, expected;
    };
    const Case cases[] = {
        {L"C:\\x", L"C:\\x"},
        {L"C:\\" + Repeat(L'n', 256), L"C:\\" + Repeat(L'n', 256)}, // 259 characters
        {L"C:\\" + Repeat(L'n', 257), L"\\\\?\\C:\\" + Repeat(L'n', 257)},
        {L"C:\\" + tail, L"\\\\?\\C:\\" + tail},
        {L"\\\\srv\\share\\" + tail, L"\\\\?\\UNC\\srv\\share\\" + tail},
        {L"\\\\?\\C:\\" + tail, L"\\\\?\\C:\\" + tail},
        {L"\\\\?\\UNC\\srv\\" + tail, L"\\\\?\\UNC\\srv\\" + tail},
        // Extended-length names are taken literally, so slashes must not survive.
        {L"C:/dir/" + tail, L"\\\\?\\C:\\dir\\" + tail},
    };
    for (const auto &c : cases) EXPECT_EQ(obLongPathName(c.name), c.expected) << c.name.size();
}

// ---- Folders and names of the process ------------------------------------------------------

TEST(ProcessFolders, TempModuleAndCurrentFolders) {
    // The temporary folder ends in a backslash and exists. obGetTempFileName creates the file
    // there with the prefix at the start of its name, and each call gives a new name.
    const std::wstring temp = obGetTempPath();
    EXPECT_EQ(temp.back(), L'\\');
    EXPECT_TRUE(obDirectoryExists(temp));

    const std::wstring tempFile = obGetTempFileName(L"orb");
    EXPECT_TRUE(obStartsWith(tempFile, temp, true));
    EXPECT_TRUE(obStartsWith(obExtractFileName(tempFile), L"orb", true));
    EXPECT_TRUE(obFileExists(tempFile));
    const std::wstring secondFile = obGetTempFileName(L"orb");
    EXPECT_NE(secondFile, tempFile);
    DeleteFileW(tempFile.c_str());
    DeleteFileW(secondFile.c_str());

    // A temporary folder that is not there makes the temporary file fail, and that raises.
    wchar_t previousTmp[MAX_PATH + 1];
    // The old TMP value is kept so it can be restored, after which obGetTempPath must give the
    // same folder as before.
    ASSERT_GT(GetEnvironmentVariableW(L"TMP", previousTmp, MAX_PATH + 1), 0u);
    TTempFolder missingParent;
    SetEnvironmentVariableW(L"TMP", (missingParent / L"missing").c_str());
    EXPECT_THROW(obGetTempFileName(L"orb"), EOSError);
    SetEnvironmentVariableW(L"TMP", previousTmp);
    EXPECT_EQ(obGetTempPath(), temp);

    // The module is the test executable itself, and the module path is the folder part of that
    // name.
    EXPECT_TRUE(obSameText(obExtractFileName(obGetModuleFileName()), L"base_tests.exe"));
    EXPECT_TRUE(obFileExists(obGetModuleFileName()));
    EXPECT_EQ(obGetModulePath(), obExtractFilePath(obGetModuleFileName()));

    TTempFolder folder;
    const std::wstring previous = obGetCurrentDir();
    EXPECT_EQ(previous.back(), L'\\');
    // The current folder is moved into the temporary folder and back again, and setting a missing
    // folder returns false.
    ASSERT_TRUE(obSetCurrentDir(folder.Path()));
    EXPECT_TRUE(obSameText(obGetCurrentDir(), folder.Path()));
    EXPECT_FALSE(obSetCurrentDir(folder / L"missing"));
    EXPECT_TRUE(obSetCurrentDir(previous));
}

TEST(ProcessFolders, ExpandsRelativeAndShortNames) {
    TTempFolder folder;
    const std::wstring previous = obGetCurrentDir();
    ASSERT_TRUE(MakeFolder(folder / L"sub"));
    // With sub as the current folder, . expands to sub and .. to its parent, while a bare name
    // comes back without a folder.
    ASSERT_TRUE(obSetCurrentDir(folder / L"sub"));
    EXPECT_TRUE(obSameText(obExpandFileName(L".\\x.txt"), folder / L"sub\\x.txt"));
    EXPECT_TRUE(obSameText(obExpandFileName(L"..\\x.txt"), folder / L"x.txt"));
    EXPECT_EQ(obExpandFileName(L"plain.txt"), L"plain.txt"); // nothing to expand
    // The current folder is set back before TTempFolder goes away, because Windows cannot remove a
    // folder that a process has as its current folder.
    obSetCurrentDir(previous);

    const std::wstring longName = folder / L"A Long File Name.text";
    ASSERT_TRUE(WriteText(longName, "x"));
    wchar_t shortName[MAX_PATH];
    // The short name must contain a tilde, which needs 8.3 names on this volume. obExpandFileName
    // must turn it back into the long name, while a short-looking name of a missing file comes
    // back unchanged.
    ASSERT_GT(GetShortPathNameW(longName.c_str(), shortName, MAX_PATH), 0u);
    ASSERT_NE(std::wstring(shortName).find(L'~'), std::wstring::npos);
    EXPECT_TRUE(obSameText(obExpandFileName(shortName), longName));
    EXPECT_EQ(obExpandFileName(folder / L"MISSIN~1.TXT"), folder / L"MISSIN~1.TXT");
}

// ---- Files and folders ---------------------------------------------------------------------

TEST(FileOperations, AttributesAndExistence) {
    TTempFolder folder;
    ASSERT_TRUE(WriteText(folder / L"file.txt", "abc"));
    ASSERT_TRUE(MakeFolder(folder / L"dir"));
    struct Case {
        std::wstring name;
        bool valid, file, dir;
    };
    // A folder is found with or without a trailing backslash. An empty or missing name gives
    // kInvalidFileAttributes from both overloads of obFileGetAttr.
    const Case cases[] = {
        {folder / L"file.txt", true, true, false},
        {folder / L"dir", true, false, true},
        {folder / L"dir\\", true, false, true},
        {folder / L"missing", false, false, false},
        {L"", false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.name));
        DWORD attributes = 0;
        EXPECT_EQ(obFileGetAttr(c.name, attributes), c.valid);
        // The out-parameter overload must store the same value the returning overload gives, also
        // on failure.
        EXPECT_EQ(attributes, obFileGetAttr(c.name));
        EXPECT_EQ(attributes == kInvalidFileAttributes, !c.valid);
        EXPECT_EQ(obFileExists(c.name), c.file);
        EXPECT_EQ(obDirectoryExists(c.name), c.dir);
    }
    ASSERT_TRUE(obFileSetAttr(folder / L"file.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(obFileGetAttr(folder / L"file.txt") & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
              DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_FALSE(obFileSetAttr(folder / L"missing", FILE_ATTRIBUTE_NORMAL));
    // Read-only is cleared again so that the file can be deleted later, since DeleteFileW refuses
    // read-only files.
    obFileSetAttr(folder / L"file.txt", FILE_ATTRIBUTE_NORMAL);
}

TEST(FileOperations, SizesBeyondFourGigabytes) {
    TTempFolder folder;
    const std::wstring name = folder / L"big.bin";
    {
        // A sparse file: the size is real, the disk space is not used.
        const TFileHandle file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER size;
        // 5,000,000,123 is above 2^32 = 4,294,967,296, so every helper that reports the size needs
        // its high 32 bits.
        size.QuadPart = 5'000'000'123LL;
        SetFilePointerEx(file.Get(), size, nullptr, FILE_BEGIN);
        SetEndOfFile(file.Get());
    }
    EXPECT_EQ(obFileSize(name), 5'000'000'123LL);
    EXPECT_EQ(New<TORBFileStream>(name, fmOpenRead)->Size(), 5'000'000'123LL);
    TORBFindFileInfoPtr info;
    // An empty mask list lets the one file through, and the size found must match as well.
    ASSERT_TRUE(obFindFirst(folder.Path(), L"", info, {TORBFileKind::fkFile}));
    EXPECT_EQ(info->Size(), 5'000'000'123LL);
    obFindClose(info);
    ASSERT_TRUE(WriteBytes(folder / L"small.bin", Pattern(70000)));
    EXPECT_EQ(obFileSize(folder / L"small.bin"), 70000);
    // A missing file reports size 0 rather than failing.
    EXPECT_EQ(obFileSize(folder / L"missing.bin"), 0);
}

TEST(FileOperations, OpenModesGiveTheirAccessAndSharing) {
    TTempFolder folder;
    const std::wstring name = folder / L"file.txt";
    struct Case {
        uint16_t mode;
        bool canRead, canWrite, othersMayRead, othersMayWrite;
        int64_t sizeAfterOpen;
    };
    // The open mode decides both the access and what another opener may do. fmOpenRead without a
    // share flag shuts others out entirely. fmCreate empties the file to 0 bytes and shares
    // nothing, whatever share flag comes with it.
    const Case cases[] = {
        {fmOpenRead | fmShareDenyNone, true, false, true, true, 3},
        {fmOpenWrite | fmShareDenyWrite, false, true, true, false, 3},
        {fmOpenReadWrite | fmShareDenyRead, true, true, false, true, 3},
        {fmOpenReadWrite | fmShareExclusive, true, true, false, false, 3},
        {fmOpenRead, true, false, false, false, 3},
        {fmCreate | fmShareDenyNone, true, true, false, false, 0}, // the create mode never shares
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // The file is rewritten to three bytes each round. The handle from the round before is
        // closed at the end of that round's body, so it does not block the write.
        ASSERT_TRUE(WriteText(name, "abc"));
        TFileHandle handle(obFileCreate(name, c.mode, 0));
        ASSERT_NE(handle.Get(), INVALID_HANDLE_VALUE);
        LARGE_INTEGER size;
        GetFileSizeEx(handle.Get(), &size);
        EXPECT_EQ(size.QuadPart, c.sizeAfterOpen);
        char byte = 'x';
        DWORD done = 0;
        EXPECT_EQ(ReadFile(handle.Get(), &byte, 1, &done, nullptr) != FALSE, c.canRead);
        EXPECT_EQ(WriteFile(handle.Get(), &byte, 1, &done, nullptr) != FALSE, c.canWrite);
        // Opens a second handle with full sharing, which succeeds only if the handle under test
        // shares the asked access. The second handle closes again when the lambda returns.
        auto othersMay = [&name](DWORD access) {
            TFileHandle other(CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
            return other.Get() != INVALID_HANDLE_VALUE;
        };
        EXPECT_EQ(othersMay(GENERIC_READ), c.othersMayRead);
        EXPECT_EQ(othersMay(GENERIC_WRITE), c.othersMayWrite);
    }
    // Clearing the last error first keeps an old ERROR_FILE_NOT_FOUND from passing the check.
    SetLastError(0);
    EXPECT_EQ(obFileCreate(folder / L"missing.txt", fmOpenRead, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND)); // the reason survives the error-mode restore
}

TEST(FileOperations, CopyMoveAndDelete) {
    TTempFolder folder;
    const std::wstring a = folder / L"a.txt", b = folder / L"b.txt", c = folder / L"c.txt";
    ASSERT_TRUE(WriteText(a, "first"));
    // With the third argument true, an existing target is kept and the copy fails; with false, the
    // target is overwritten.
    EXPECT_TRUE(obCopyFile(a, b, true));
    EXPECT_EQ(ReadText(b), "first");
    ASSERT_TRUE(WriteText(a, "second"));
    EXPECT_FALSE(obCopyFile(a, b, true));
    EXPECT_EQ(ReadText(b), "first");
    EXPECT_TRUE(obCopyFile(a, b, false));
    EXPECT_EQ(ReadText(b), "second");
    EXPECT_FALSE(obCopyFile(folder / L"missing", c, false));

    EXPECT_TRUE(obMoveFile(b, c));
    EXPECT_FALSE(Exists(b));
    EXPECT_EQ(ReadText(c), "second");
    EXPECT_FALSE(obMoveFile(a, c)); // never over an existing file
    EXPECT_EQ(ReadText(c), "second");

    EXPECT_TRUE(obDeleteFile(c));
    EXPECT_FALSE(Exists(c));
    // A second delete of the same file fails.
    EXPECT_FALSE(obDeleteFile(c));

    ASSERT_TRUE(MakeFolder(folder / L"dir"));
    ASSERT_TRUE(WriteText(folder / L"dir\\x", "x"));
    // obRemoveDir removes only an empty folder.
    EXPECT_FALSE(obRemoveDir(folder / L"dir"));
    ASSERT_TRUE(obDeleteFile(folder / L"dir\\x"));
    EXPECT_TRUE(obRemoveDir(folder / L"dir"));
    EXPECT_FALSE(Exists(folder / L"dir"));
}

TEST(FileOperations, ForceDirectoriesCreatesMissingParents) {
    TTempFolder folder;
    // Every missing level is created, and an existing folder, a trailing delimiter and forward
    // slashes are accepted. obForceFileDirectories creates the folders of a file name without the
    // file. An empty name, or a file where a folder should be, fails.
    EXPECT_TRUE(obForceDirectories(folder / L"a\\b\\c"));
    EXPECT_TRUE(obDirectoryExists(folder / L"a\\b\\c"));
    EXPECT_TRUE(obForceDirectories(folder / L"a\\b\\c\\")); // exists already
    EXPECT_TRUE(obForceDirectories(folder / L"x/y/"));
    EXPECT_TRUE(obDirectoryExists(folder / L"x\\y"));
    EXPECT_TRUE(obForceFileDirectories(folder / L"f\\g\\file.txt"));
    EXPECT_TRUE(obDirectoryExists(folder / L"f\\g"));
    EXPECT_FALSE(Exists(folder / L"f\\g\\file.txt"));
    EXPECT_FALSE(obForceDirectories(L""));
    ASSERT_TRUE(WriteText(folder / L"file", "x"));
    EXPECT_FALSE(obForceDirectories(folder / L"file\\sub")); // a file is in the way
}

TEST(FileOperations, LongPathsWorkThroughout) {
    TTempFolder folder;
    const std::wstring deep = DeepPath(folder.Path(), 6);
    // Six levels of 51 characters make the path longer than 300 characters, beyond MAX_PATH, and
    // the caller passes it without any prefix.
    ASSERT_GT(deep.size(), 300u);
    ASSERT_TRUE(obForceDirectories(deep));
    EXPECT_TRUE(obDirectoryExists(deep));

    const std::wstring file = deep + L"file.bin";
    {
        TFileHandle handle(obFileCreate(file, fmCreate, 0));
        ASSERT_NE(handle.Get(), INVALID_HANDLE_VALUE);
        DWORD done;
        WriteFile(handle.Get(), "12345", 5, &done, nullptr);
    }
    EXPECT_TRUE(obFileExists(file));
    EXPECT_EQ(obFileSize(file), 5);
    EXPECT_TRUE(obCopyFile(file, deep + L"copy.bin", true));
    EXPECT_TRUE(obMoveFile(deep + L"copy.bin", deep + L"moved.bin"));
    EXPECT_EQ(ReadText(deep + L"moved.bin"), "12345");
    std::wstring found;
    int64_t size = 0;
    EXPECT_TRUE(obFindFile(file, found, size));
    EXPECT_EQ(size, 5);
    EXPECT_TRUE(obFileSetAttr(file, FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(obDeleteFile(deep + L"moved.bin"));
    // Deleting the first level recursively removes the whole chain below it.
    EXPECT_TRUE(obDeleteDirectory(folder / Repeat(L'a', 50), true));
    EXPECT_FALSE(Exists(folder / Repeat(L'a', 50)));
}

// A long folder name that the platform would change without the extended-length prefix
// (a trailing dot) must name the same folder for folder creation as for file creation.
TEST(FileOperations, FolderCreationNamesLongFoldersAsFileCreationDoes) {
    TTempFolder folder;
    // Five levels of 51 characters, the root and dotted. put the name over 260 characters, so
    // folder and file creation both work on the extended-length form.
    const std::wstring dotted = DeepPath(folder.Path(), 5) + L"dotted.";
    ASSERT_GT(dotted.size(), 260u);
    ASSERT_TRUE(obForceDirectories(dotted));
    TFileHandle handle(obFileCreate(dotted + L"\\file.txt", fmCreate, 0));
    EXPECT_NE(handle.Get(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(obDirectoryExists(dotted));
}

// ---- Folder delete and copy ----------------------------------------------------------------

TEST(FolderOperations, DeleteDirectoryRemovesWholeTrees) {
    TTempFolder folder;
    const std::wstring root = folder / L"tree\\";
    ASSERT_TRUE(obForceDirectories(root + L"sub\\deeper"));
    ASSERT_TRUE(WriteText(root + L"a.txt", "a"));
    ASSERT_TRUE(WriteText(root + L"sub\\b.txt", "b"));
    ASSERT_TRUE(WriteText(root + L"sub\\deeper\\c.txt", "c"));
    ASSERT_TRUE(WriteText(root + L"sub\\desktop.ini", "d"));
    // The hidden and system attributes must not keep this file from being deleted with its tree.
    SetFileAttributesW((root + L"sub\\desktop.ini").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    EXPECT_TRUE(obDeleteDirectory(root, true));
    EXPECT_FALSE(Exists(root));

    // An empty or missing folder gives false.
    EXPECT_FALSE(obDeleteDirectory(L"", true));
    EXPECT_FALSE(obDeleteDirectory(folder / L"missing", true));
}

TEST(FolderOperations, DeleteDirectoryWithoutRecursionKeepsSubFolders) {
    TTempFolder folder;
    const std::wstring root = folder / L"tree\\";
    ASSERT_TRUE(obForceDirectories(root + L"sub"));
    ASSERT_TRUE(WriteText(root + L"a.txt", "a"));
    ASSERT_TRUE(WriteText(root + L"b.txt", "b"));
    ASSERT_TRUE(WriteText(root + L"sub\\c.txt", "c"));
    // Without recursion only the files go. sub and its file stay, so the folder cannot be removed
    // and the result is false.
    EXPECT_FALSE(obDeleteDirectory(root, false));
    EXPECT_FALSE(Exists(root + L"a.txt"));
    EXPECT_FALSE(Exists(root + L"b.txt"));
    EXPECT_TRUE(Exists(root + L"sub\\c.txt"));
}

TEST(FolderOperations, DeleteDirectoryNeverFollowsLinksOutOfTheFolder) {
    TTempFolder folder;
    const std::wstring target = folder / L"target\\";
    const std::wstring victim = folder / L"victim\\";
    ASSERT_TRUE(MakeFolder(target));
    ASSERT_TRUE(WriteText(target + L"keep.txt", "precious"));
    ASSERT_TRUE(MakeFolder(target + L"inner"));
    ASSERT_TRUE(WriteText(target + L"inner\\keep2.txt", "also"));
    ASSERT_TRUE(MakeFolder(victim));
    ASSERT_TRUE(WriteText(victim + L"junk.txt", "junk"));
    // The link in victim points at target, which must survive the delete intact. Whether victim
    // itself goes is left open; the result only has to tell the truth about it.
    TTestLink link(victim + L"link", target);
    ASSERT_TRUE(link.Made());
    ASSERT_EQ(ReadText(victim + L"link\\keep.txt"), "precious"); // the link leads to the target

    const bool deleted = obDeleteDirectory(victim, true);
    EXPECT_EQ(ReadText(target + L"keep.txt"), "precious");
    EXPECT_EQ(ReadText(target + L"inner\\keep2.txt"), "also");
    EXPECT_EQ(deleted, !Exists(victim));

    // A link given as the folder itself is not emptied either, with or without a trailing
    // backslash (with one, the system answers for the target).
    for (const wchar_t *name : {L"direct", L"direct\\"}) {
        TTestLink direct(folder / L"direct", target);
        ASSERT_TRUE(direct.Made());
        // The result is not checked here; only the target's files matter.
        obDeleteDirectory(folder / name, true);
        EXPECT_EQ(ReadText(target + L"keep.txt"), "precious") << name;
        EXPECT_EQ(ReadText(target + L"inner\\keep2.txt"), "also") << name;
    }
}

// No walk enters a link, nor starts in one: what a link points to may be anyone's, and what a
// walk lists is what the installer archives, copies and deletes.
TEST(FolderOperations, NoWalkEntersOrStartsInALink) {
    TTempFolder folder;
    const std::wstring target = folder / L"target\\";
    const std::wstring walked = folder / L"walked\\";
    ASSERT_TRUE(MakeFolder(target));
    ASSERT_TRUE(MakeFolder(target + L"inner"));
    ASSERT_TRUE(WriteText(target + L"behind.txt", "not ours"));
    ASSERT_TRUE(WriteText(target + L"inner\\deeper.txt", "not ours either"));
    ASSERT_TRUE(MakeFolder(walked));
    ASSERT_TRUE(WriteText(walked + L"own.txt", "ours"));
    TTestLink link(walked + L"link", target);
    ASSERT_TRUE(link.Made());
    TTestLink root(folder / L"root", target);
    ASSERT_TRUE(root.Made());

    std::vector<std::wstring> found;
    const auto collect = [&found](TORBFindFileInfo &info) { found.push_back(info.FullFileName()); };
    // Asking for files and folders recursively lists only own.txt: the link is neither listed as a
    // folder nor entered.
    obEnumFiles(walked, {TORBFileKind::fkFile, TORBFileKind::fkFolder}, true, collect);
    EXPECT_EQ(found, std::vector<std::wstring>{walked + L"own.txt"});
    found.clear();
    // A walk that starts at a link pointing to a folder lists nothing.
    obEnumFiles(folder / L"root", {TORBFileKind::fkFile, TORBFileKind::fkFolder}, true, collect);
    EXPECT_TRUE(found.empty());

    std::vector<std::wstring> searched;
    // TORBSearch reports each file through the callback given to its constructor. Here it finds
    // only own.txt under walked and nothing under root.
    TORBSearch search([&searched](const std::wstring &name) { searched.push_back(name); });
    search.SetPath(walked);
    search.Start(true);
    EXPECT_EQ(searched, std::vector<std::wstring>{walked + L"own.txt"});
    searched.clear();
    search.SetPath(folder / L"root");
    search.Start(true);
    EXPECT_TRUE(searched.empty());

    // The copy takes own.txt and leaves the link out.
    ASSERT_TRUE(obCopyDirectory(walked, folder / L"copy", L"", true));
    EXPECT_TRUE(Exists(folder / L"copy\\own.txt"));
    EXPECT_FALSE(Exists(folder / L"copy\\link"));
}

TEST(FolderOperations, CopyDirectoryCopiesMatchingFilesAndSubFolders) {
    TTempFolder folder;
    const std::wstring source = folder / L"source\\";
    ASSERT_TRUE(obForceDirectories(source + L"sub\\deeper"));
    ASSERT_TRUE(MakeFolder(source + L"empty"));
    ASSERT_TRUE(WriteText(source + L"a.mp3", "a"));
    ASSERT_TRUE(WriteText(source + L"b.txt", "b"));
    ASSERT_TRUE(WriteText(source + L"sub\\c.MP3", "c"));
    ASSERT_TRUE(WriteText(source + L"sub\\deeper\\d.mp3", "d"));

    const std::wstring all = folder / L"all\\";
    ASSERT_TRUE(obForceDirectories(all));
    ASSERT_TRUE(WriteText(all + L"a.mp3", "old"));
    // The mask list ignores case, so sub\c.MP3 is copied, and the last argument walks sub folders.
    // A target folder is made only for files that are copied, so empty gets none.
    EXPECT_TRUE(obCopyDirectory(source, all, L"*.mp3;", true));
    EXPECT_EQ(ReadText(all + L"a.mp3"), "a"); // copied over the existing file
    EXPECT_EQ(ReadText(all + L"sub\\c.MP3"), "c");
    EXPECT_EQ(ReadText(all + L"sub\\deeper\\d.mp3"), "d");
    EXPECT_FALSE(Exists(all + L"b.txt"));
    EXPECT_FALSE(Exists(all + L"empty")); // nothing to copy, nothing created

    const std::wstring flat = folder / L"flat";
    // With recursion off, only the files at the top level are copied.
    EXPECT_TRUE(obCopyDirectory(source, flat, L"", false));
    EXPECT_EQ(ReadText(flat + L"\\b.txt"), "b");
    EXPECT_FALSE(Exists(flat + L"\\sub"));

    // An existing but empty source counts as success yet creates nothing; a missing source fails.
    EXPECT_TRUE(obCopyDirectory(source + L"empty", folder / L"none", L"", true));
    EXPECT_FALSE(Exists(folder / L"none"));
    EXPECT_FALSE(obCopyDirectory(folder / L"missing", folder / L"none", L"", true));
    EXPECT_FALSE(Exists(folder / L"none"));
}

TEST(FolderOperations, CopyDirectoryStopsAtTheFirstFailure) {
    TTempFolder folder;
    ASSERT_TRUE(MakeFolder(folder / L"source"));
    ASSERT_TRUE(WriteText(folder / L"source\\a.txt", "a"));
    ASSERT_TRUE(MakeFolder(folder / L"target"));
    ASSERT_TRUE(WriteText(folder / L"target\\a.txt", "locked"));
    // Opened with no sharing, the target file cannot be overwritten, so the copy must report
    // failure.
    TFileHandle locked(
        CreateFileW((folder / L"target\\a.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(locked.Get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(obCopyDirectory(folder / L"source", folder / L"target", L"", true));
}

// ---- Enumeration ---------------------------------------------------------------------------

class Enumeration : public ::testing::Test {
protected:
    void SetUp() override {
        // Every file holds five bytes. h.mp3 is hidden, s.mp3 is a system file and sub is the only
        // folder.
        for (const wchar_t *name : {L"b.mp3", L"a.MP3", L"c.txt", L"h.mp3", L"s.mp3"})
            ASSERT_TRUE(WriteText(FFolder / name, "12345"));
        SetFileAttributesW((FFolder / L"h.mp3").c_str(), FILE_ATTRIBUTE_HIDDEN);
        SetFileAttributesW((FFolder / L"s.mp3").c_str(), FILE_ATTRIBUTE_SYSTEM);
        ASSERT_TRUE(MakeFolder(FFolder / L"sub"));
    }

    // Runs obFindFirst and obFindNext over the fixture folder and returns the names found, sorted.
    // Each entry must carry the folder as its Path and must be a folder only when it is sub, so .
    // and .. cannot come through. After the last entry info is null and another obFindNext fails;
    // a failed obFindFirst leaves info null.
    std::vector<std::wstring> Found(const std::wstring &maskList, const std::wstring &mask, TORBFileKinds kinds) {
        std::vector<std::wstring> names;
        TORBFindFileInfoPtr info;
        if (!obFindFirst(FFolder.Path(), maskList, mask, info, kinds)) {
            EXPECT_EQ(info, nullptr);
            return names;
        }
        do {
            EXPECT_EQ(info->Path, FFolder.Path());
            EXPECT_EQ(info->FullFileName(), FFolder.Path() + info->Name);
            EXPECT_EQ(info->Kind == TORBFileKind::fkFolder, info->Name == L"sub");
            names.push_back(info->Name);
        } while (obFindNext(info));
        EXPECT_EQ(info, nullptr);
        EXPECT_FALSE(obFindNext(info));
        return SortedNames(names);
    }

    TTempFolder FFolder;
};

TEST_F(Enumeration, AcceptsEntriesByKindAndMask) {
    using V = std::vector<std::wstring>;
    const TORBFileKinds files{TORBFileKind::fkFile}, folders{TORBFileKind::fkFolder};
    const TORBFileKinds both{TORBFileKind::fkFile, TORBFileKind::fkFolder};
    struct Case {
        std::wstring maskList, mask;
        TORBFileKinds kinds;
        V expected;
    };
    // The mask list filters files only, so sub comes through *.txt; when folders are asked for,
    // while the mask b* filters both kinds. An empty set of kinds finds nothing. The hidden h.mp3
    // is listed; the system s.mp3 is not.
    const Case cases[] = {
        {L"", L"*", files, V{L"a.MP3", L"b.mp3", L"c.txt", L"h.mp3"}}, // system entries never
        {L"*.mp3;", L"*", files, V{L"a.MP3", L"b.mp3", L"h.mp3"}},
        {L"*.mp3;", L"*", both, V{L"a.MP3", L"b.mp3", L"h.mp3", L"sub"}},
        {L"*.txt;", L"*", folders, V{L"sub"}},
        {L"", L"b*", both, V{L"b.mp3"}},
        {L"*.ogg;", L"*", files, V{}},
        {L"", L"*", TORBFileKinds{}, V{}},
    };
    for (const auto &c : cases) {
        // Bits() shows which kinds were asked for.
        SCOPED_TRACE(WideToUtf8(c.maskList + L" " + c.mask) + " " + std::to_string(c.kinds.Bits()));
        EXPECT_EQ(Found(c.maskList, c.mask, c.kinds), c.expected);
    }
    TORBFindFileInfoPtr info;
    // A missing folder gives false and leaves info null; obFindClose nulls info as well.
    EXPECT_FALSE(obFindFirst(FFolder / L"missing", L"", info, both));
    EXPECT_EQ(info, nullptr);
    ASSERT_TRUE(obFindFirst(FFolder.Path(), L"*.txt;", info, files));
    EXPECT_EQ(info->Size(), 5);
    obFindClose(info);
    EXPECT_EQ(info, nullptr);
}

TEST_F(Enumeration, FindFileGivesTheNameOnDisk) {
    ASSERT_TRUE(WriteText(FFolder / L"MixedCase.Txt", "1234567"));
    std::wstring fullName;
    int64_t size = 0;
    // The lookup ignores case and gives the full name as it is stored, together with its size.
    // Wildcards, missing files and folders give false.
    ASSERT_TRUE(obFindFile(FFolder / L"mixedcase.txt", fullName, size));
    EXPECT_EQ(fullName, FFolder / L"MixedCase.Txt");
    EXPECT_EQ(size, 7);
    EXPECT_FALSE(obFindFile(FFolder / L"*.txt", fullName, size));
    EXPECT_FALSE(obFindFile(FFolder / L"missing.txt", fullName, size));
    EXPECT_FALSE(obFindFile(FFolder / L"sub", fullName, size));
}

TEST(EnumFiles, VisitsSubFoldersDepthFirstBeforeTheFolderItself) {
    TTempFolder folder;
    const std::wstring root = folder.Path();
    ASSERT_TRUE(obForceDirectories(root + L"A\\AA"));
    ASSERT_TRUE(obForceDirectories(root + L"B"));
    for (const wchar_t *name : {L"f1.mp3", L"f2.txt", L"A\\fa.mp3", L"A\\AA\\faa.mp3", L"B\\fb.mp3"})
        ASSERT_TRUE(WriteText(root + name, "x"));

    std::vector<std::wstring> seen;
    // The callback gets every file and folder below root, including those in sub folders.
    obEnumFiles(root, {TORBFileKind::fkFile, TORBFileKind::fkFolder}, true,
                [&seen](TORBFindFileInfo &info) { seen.push_back(info.FullFileName()); });
    const std::vector<std::wstring> expected = {root + L"A",         root + L"A\\AA", root + L"A\\AA\\faa.mp3",
                                                root + L"A\\fa.mp3", root + L"B",     root + L"B\\fb.mp3",
                                                root + L"f1.mp3",    root + L"f2.txt"};
    // Comparing sorted lists checks that exactly these entries were visited; their order is
    // checked below.
    EXPECT_EQ(SortedNames(seen), SortedNames(expected));
    auto indexOf = [&seen](const std::wstring &name) {
        return std::find(seen.begin(), seen.end(), name) - seen.begin();
    };
    for (const auto &name : seen) {
        const std::wstring parent = obExtractFileDir(name);
        // Entries directly in root have no parent in the list and are skipped.
        if (obSameText(obIncludeTrailingPathDelimiter(parent), root)) continue;
        EXPECT_GT(indexOf(parent), indexOf(name)) << "a folder comes after what it holds";
    }
    // The files of root come after the contents of its sub folders, as f1.mp3 after B\fb.mp3 and
    // A\AA\faa.mp3.
    EXPECT_GT(indexOf(root + L"f1.mp3"), indexOf(root + L"B\\fb.mp3"));
    EXPECT_GT(indexOf(root + L"f1.mp3"), indexOf(root + L"A\\AA\\faa.mp3"));

    std::vector<std::wstring> mp3s;
    // With a mask list, only the matching files at every level are passed.
    obEnumFiles(root, L"*.mp3;", {TORBFileKind::fkFile}, true,
                [&mp3s](TORBFindFileInfo &info) { mp3s.push_back(info.Name); });
    EXPECT_EQ(SortedNames(mp3s), SortedNames({L"f1.mp3", L"fa.mp3", L"faa.mp3", L"fb.mp3"}));

    std::vector<std::wstring> flat;
    // The overload that takes a name callback gives full names and stays in the top folder.
    obEnumFiles(root, L"*.mp3;", [&flat](const std::wstring &name) { flat.push_back(name); });
    EXPECT_EQ(flat, std::vector<std::wstring>{root + L"f1.mp3"});
}

// ---- Search --------------------------------------------------------------------------------

class Search : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring root = FFolder.Path();
        // Dir1 keeps its capital, so the natural order has to ignore case to put it first.
        for (const wchar_t *dir : {L"dir10", L"dir2\\sub", L"Dir1"}) ASSERT_TRUE(obForceDirectories(root + dir));
        for (const wchar_t *name :
             {L"z.mp3", L"a.txt", L"dir10\\x.mp3", L"dir2\\y.mp3", L"dir2\\sub\\w.mp3", L"Dir1\\v.mp3", L"Dir1\\u.txt"})
            ASSERT_TRUE(WriteText(root + name, "x"));
        // The callback records each name relative to the folder and then runs OnEachFile, which a
        // test sets to stop or throw in the middle of a search.
        FSearch = New<TORBSearch>([this](const std::wstring &name) {
            FFiles.push_back(name.substr(FFolder.Path().size()));
            if (OnEachFile) OnEachFile();
        });
        // The path is given without its trailing delimiter; Path() answers with one.
        FSearch->SetPath(obExcludeTrailingPathDelimiter(FFolder.Path()));
        FSearch->MaskList = L"*.mp3;";
    }

    TTempFolder FFolder;
    TOwned<TORBSearch> FSearch;
    std::vector<std::wstring> FFiles;
    std::function<void()> OnEachFile;
};

TEST_F(Search, FilesComeBeforeSubFoldersInNaturalOrder) {
    EXPECT_EQ(FSearch->Path(), FFolder.Path());
    FSearch->Start(true);
    // The files of a folder come before its sub folders, and folders sort in natural order: Dir1,
    // dir2, dir10, with digits compared by value and case ignored. So dir2\y.mp3 comes before
    // dir2\sub\w.mp3.
    const std::vector<std::wstring> expected = {L"z.mp3", L"Dir1\\v.mp3", L"dir2\\y.mp3", L"dir2\\sub\\w.mp3",
                                                L"dir10\\x.mp3"};
    EXPECT_EQ(FFiles, expected);
    // Recursive() reports the argument of the last Start.
    EXPECT_TRUE(FSearch->Recursive());

    FFiles.clear();
    FSearch->Start(false);
    EXPECT_EQ(FFiles, std::vector<std::wstring>{L"z.mp3"});
}

TEST_F(Search, OnDirectoryMayRefuseFolders) {
    std::vector<std::wstring> folders;
    // OnDirectory gets every folder, root first, with allow already true. Setting allow false
    // skips that folder's files and its sub folders, so dir2\sub is not offered.
    FSearch->OnDirectory = [&](TObject *sender, const std::wstring &path, bool &allow) {
        EXPECT_EQ(sender, FSearch.get());
        EXPECT_TRUE(allow);
        folders.push_back(path.substr(FFolder.Path().size()));
        allow = path != FFolder / L"dir2\\";
    };
    FSearch->Start(true);
    EXPECT_EQ(FFiles, (std::vector<std::wstring>{L"z.mp3", L"Dir1\\v.mp3", L"dir10\\x.mp3"}));
    EXPECT_EQ(folders, (std::vector<std::wstring>{L"", L"Dir1\\", L"dir2\\", L"dir10\\"}));
}

TEST_F(Search, StopsWhenActiveIsClearedOrACallbackAborts) {
    // An EAbort from the callback ends the search after the first file, does not reach the caller,
    // and leaves the search inactive.
    OnEachFile = [] { throw EAbort(); };
    EXPECT_NO_THROW(FSearch->Start(true));
    EXPECT_EQ(FFiles.size(), 1u);
    EXPECT_FALSE(FSearch->Active());

    FFiles.clear();
    OnEachFile = [this] {
        // Clearing Active from inside the callback stops the search after the second file.
        if (FFiles.size() == 2) FSearch->SetActive(false);
    };
    FSearch->Start(true);
    EXPECT_EQ(FFiles.size(), 2u);

    FFiles.clear();
    // Any other exception leaves Start and reaches the caller.
    OnEachFile = [] { throw EInvalidOperation(L"boom"); };
    EXPECT_THROW(FSearch->Start(true), EInvalidOperation);
    EXPECT_EQ(FFiles.size(), 1u);
}

// ---- Search paths --------------------------------------------------------------------------

TEST(SearchPaths, TextFormRoundTrips) {
    auto paths = New<TORBSearchPaths>();
    int changes = 0;
    paths->SetOnChange([&](TObject *sender) {
        EXPECT_EQ(sender, paths.get());
        ++changes;
    });
    // Each entry is a flag character and a folder, separated by semicolons, and 1 asks for a
    // recursive search. Folders gain a trailing backslash.
    paths->FromString(L"1C:\\Music;0D:\\Audio\\");
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(paths->Count(), 2);
    EXPECT_EQ(paths->GetPath(0), L"C:\\Music\\");
    EXPECT_TRUE(paths->GetRecursive(0));
    EXPECT_EQ(paths->GetPath(1), L"D:\\Audio\\");
    EXPECT_FALSE(paths->GetRecursive(1));
    EXPECT_EQ(paths->ToString(), L"1C:\\Music\\;0D:\\Audio\\");
    // An index outside the list gives an empty path and false.
    EXPECT_EQ(paths->GetPath(2), L"");
    EXPECT_EQ(paths->GetPath(-1), L"");
    EXPECT_FALSE(paths->GetRecursive(5));

    // Empty entries are skipped, and x as the flag counts as recursive.
    paths->FromString(L";;xE:\\x;;");
    EXPECT_EQ(paths->ToString(), L"1E:\\x\\"); // any first character but 0 means recursive
    paths->Add(L"F:\\y", false);
    EXPECT_EQ(paths->ToString(), L"1E:\\x\\;0F:\\y\\");
    paths->Clear();
    EXPECT_EQ(paths->Count(), 0);
    EXPECT_EQ(paths->ToString(), L"");
    // Each FromString, Add and Clear fires OnChange once: two loads, one add and one clear make
    // four.
    EXPECT_EQ(changes, 4);
}

TEST(SearchPaths, ContainsFoldersInsideAndAroundStoredOnes) {
    auto paths = New<TORBSearchPaths>();
    paths->Add(L"C:\\Music", true);
    struct Case {
        std::wstring path;
        bool expected;
    };
    const Case cases[] = {
        {L"c:\\music\\rock\\a.mp3", true}, {L"C:\\", true}, {L"D:\\Music\\", false}, {L"C:\\Musical\\", false}};
    for (const auto &c : cases) EXPECT_EQ(paths->Contains(c.path), c.expected) << WideToUtf8(c.path);
}

TEST(SearchPaths, AssignAndPathList) {
    auto source = New<TORBSearchPaths>();
    source->FromString(L"1C:\\a;0C:\\b");
    auto copy = New<TORBSearchPaths>();
    int changes = 0;
    copy->SetOnChange([&](TObject *) { ++changes; });
    // Assign copies the entries and fires one change.
    copy->Assign(source.get());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(copy->ToString(), source->ToString());
    // The list holds the folders alone, without the recursion flags.
    auto list = copy->CreatePathList();
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->GetString(0), L"C:\\a\\");
    EXPECT_EQ(list->GetString(1), L"C:\\b\\");
    auto strings = New<TORBStringList>();
    // Assigning from a string list raises EConvertError.
    EXPECT_THROW(copy->Assign(strings.get()), EConvertError);
}

// ---- File streams --------------------------------------------------------------------------

TEST(FileStreams, FileStreamReadsWritesAndReportsOpenFailures) {
    TTempFolder folder;
    const std::wstring name = folder / L"data.bin";
    {
        // fmCreate makes the file, and the stream is released at the end of the block, before the
        // file is read back.
        auto stream = New<TORBFileStream>(name, fmCreate);
        EXPECT_EQ(stream->FileName(), name);
        const std::vector<uint8_t> bytes = Pattern(1000);
        stream->WriteBuffer(bytes.data(), 1000);
        EXPECT_EQ(stream->Size(), 1000);
    }
    EXPECT_EQ(ReadBytes(name), Pattern(1000));

    const std::wstring missing = folder / L"missing.bin";
    try {
        New<TORBFileStream>(missing, fmOpenRead | fmShareDenyNone);
        ADD_FAILURE() << "nothing raised";
    } catch (const EFOpenError &e) {
        // The message names the file in quotes and appends the system's text for the error.
        EXPECT_EQ(e.Message(), L"Cannot open file \"" + missing + L"\". " + SysErrorMessage(ERROR_FILE_NOT_FOUND));
    }
    EXPECT_THROW(New<TORBFileStream>(folder / L"no\\such\\folder.bin", fmCreate), EFOpenError);
}

TEST(FileStreams, BufferedHelpersReadAndWriteWholeFiles) {
    TTempFolder folder;
    const std::wstring name = folder / L"big.bin";
    const std::vector<uint8_t> bytes = Pattern(600000); // more than two buffers
    {
        TOwned<TORBBufferedFileStream> writer;
        // obStreamTryCreateWriting opens the file without sharing, so even a reader that shares
        // everything is refused while it is open.
        ASSERT_TRUE(obStreamTryCreateWriting(name, writer));
        // Not shared while it is open.
        TFileHandle other(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        EXPECT_EQ(other.Get(), INVALID_HANDLE_VALUE);
        writer->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        // Flush writes out what the buffer still holds before the stream goes away.
        writer->Flush();
    }
    EXPECT_EQ(ReadBytes(name), bytes);

    // Reading shares the file with a writer that has it open.
    TFileHandle writerElsewhere(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(writerElsewhere.Get(), INVALID_HANDLE_VALUE);
    TOwned<TORBBufferedFileStream> reader;
    // The reader opens the file while another handle has it open for writing.
    ASSERT_TRUE(obStreamTryCreateReading(name, reader));
    std::vector<uint8_t> back(bytes.size());
    reader->ReadBuffer(back.data(), static_cast<int64_t>(back.size()));
    EXPECT_EQ(back, bytes);
    // At the end of the file, Read returns 0 instead of raising.
    EXPECT_EQ(reader->Read(back.data(), 1), 0);
}

TEST(FileStreams, BufferedHelpersReportFailuresByResult) {
    TTempFolder folder;
    TOwned<TORBBufferedFileStream> stream;
    // Each failing open returns false and leaves stream null rather than raising.
    EXPECT_FALSE(obStreamTryCreateReading(folder / L"missing.bin", stream));
    EXPECT_EQ(stream, nullptr);
    EXPECT_FALSE(obStreamTryCreateWriting(folder / L"no\\such\\folder\\x.bin", stream));
    EXPECT_EQ(stream, nullptr);
    ASSERT_TRUE(WriteText(folder / L"locked.bin", "x"));
    TFileHandle locked(
        CreateFileW((folder / L"locked.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    // The reader cannot open a file that is held without sharing.
    EXPECT_FALSE(obStreamTryCreateReading(folder / L"locked.bin", stream));
    EXPECT_EQ(stream, nullptr);
}

// The size of a buffered file changes through its buffer: what the stream reports, what it
// reads and what the file holds afterwards agree, also for bytes the buffer held before.
TEST(FileStreams, BufferedSizeChangesAgreeWithTheFile) {
    TTempFolder folder;
    const std::wstring name = folder / L"sized.bin";
    const std::vector<uint8_t> bytes = Pattern(4000);
    {
        TOwned<TORBBufferedFileStream> stream;
        ASSERT_TRUE(obStreamTryCreateWriting(name, stream));
        stream->WriteBuffer(bytes.data(), 4000); // still in the buffer
        // The 4000 bytes are still in the buffer. Shrinking to 100 drops every byte past 100 and
        // moves the position back to the new end.
        stream->SetSize(100);
        EXPECT_EQ(stream->Size(), 100);
        EXPECT_EQ(stream->Position(), 100);
        // Growing fills with zeros, so the bytes 100 to 3999 written earlier do not come back.
        stream->SetSize(5000); // the new bytes are zeros
        EXPECT_EQ(stream->Size(), 5000);
        stream->SetPosition(4000);
        stream->WriteBuffer("ZZZZZZZZZZ", 10);
        stream->SetPosition(50);
        std::vector<uint8_t> middle(100);
        // Reading bytes 50 to 149 gives 50 of the original bytes followed by 50 zeros.
        stream->ReadBuffer(middle.data(), 100);
        EXPECT_TRUE(std::equal(middle.begin(), middle.begin() + 50, bytes.begin() + 50));
        EXPECT_TRUE(std::all_of(middle.begin() + 50, middle.end(), [](uint8_t b) { return b == 0; }));
        stream->Flush();
    }
    const std::vector<uint8_t> file = ReadBytes(name);
    ASSERT_EQ(file.size(), 5000u);
    // After the flush the file agrees with what the stream reported: the pattern for 100 bytes,
    // zeros up to 4000, the ten Zs, then zeros to 5000.
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 100, bytes.begin()));
    EXPECT_TRUE(std::all_of(file.begin() + 100, file.begin() + 4000, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::string(file.begin() + 4000, file.begin() + 4010), "ZZZZZZZZZZ");
    EXPECT_TRUE(std::all_of(file.begin() + 4010, file.end(), [](uint8_t b) { return b == 0; }));
}
