// TestDefaultSkins.h — the program's own default skins, light and dark, as the build draws
// them into "default-skins" beside the test program: loaded into a collection of their own,
// or read by the root collection for the lifetime of an object.
#pragma once

#include "ORB.UI.Resources.h"

#include "Streams.h"

#include <string>
#include <windows.h>

namespace test_skin {

// <folder of the test program>\default-skins\<name>.bin
inline std::wstring DefaultSkinFile(const std::wstring &name) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.resize(folder.find_last_of(L'\\') + 1);
    return folder + L"default-skins\\" + name + L".bin";
}

// The skin file of that name, as the root collection's skin opener hands it out.
inline TOwned<TStream> OpenDefaultSkin(const std::wstring &name) {
    return New<TFileStream>(DefaultSkinFile(name), fmOpenRead | fmShareDenyWrite);
}

inline TOwned<TORBCustomResourceCollection> LoadDefaultSkin(bool dark) {
    TFileStream file(DefaultSkinFile(dark ? L"ORBDEFAULTSKIN_DARK" : L"ORBDEFAULTSKIN"), fmOpenRead | fmShareDenyWrite);
    auto collection = New<TORBCustomResourceCollection>(nullptr);
    collection->LoadFromStream(&file);
    return collection;
}

// For its lifetime the root collection reads the default skins (the dark one in dark mode);
// afterwards the test program's own skin resources again.
class TDefaultRootSkins {
public:
    TDefaultRootSkins() {
        TORBRootResourceCollection::SetSkinOpener(&OpenDefaultSkin);
        TORBRootResourceCollection::GetInstance()->LoadDefaults();
    }
    ~TDefaultRootSkins() {
        TORBRootResourceCollection::SetSkinOpener(nullptr);
        TORBRootResourceCollection::GetInstance()->LoadDefaults();
    }
    TDefaultRootSkins(const TDefaultRootSkins &) = delete;
    TDefaultRootSkins &operator=(const TDefaultRootSkins &) = delete;
};

} // namespace test_skin
