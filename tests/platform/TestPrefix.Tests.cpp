#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

// The tests' own prefix reaches no host folder but the build folder: no drive maps the host's
// root, and no user folder is a link out of the prefix, so no test can write outside.
TEST(TestPrefix, ReachesNoHostFolderButTheBuildFolder) {
    EXPECT_EQ(GetDriveTypeW(L"Z:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
    for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_MYMUSIC, CSIDL_MYPICTURES, CSIDL_MYVIDEO}) {
        wchar_t path[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) continue;
        const DWORD attributes = GetFileAttributesW(path);
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << csidl;
        EXPECT_EQ(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << "a link out of the prefix: " << csidl;
    }
}
