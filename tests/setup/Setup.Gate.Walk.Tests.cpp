#include "Setup.Gate.h"

#include "TestLinks.h"
#include "TestSupport.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using test_files::TTempFolder;

namespace {
// What a walk gave: each path relative to the walked folder, a folder with a trailing
// backslash, a link marked with " (link)".
std::vector<std::wstring> Given(const std::wstring &folder, const std::function<void()> &onFirstFile = nullptr) {
    std::vector<std::wstring> given;
    bool first = true;
    TSetupGate::Walk(folder, [&](const std::wstring &path, bool, bool isLink) {
        given.push_back(path.substr(folder.size()) + (isLink ? L" (link)" : L""));
        if (first && onFirstFile) onFirstFile();
        first = false;
    });
    return given;
}
} // namespace

// The walk never enters a link, also not one the user swaps in while it runs: for a sub-folder
// before it is entered, or for the walked folder itself after its listing, which would lead
// the walk's next sub-folder into whatever folder of the same name the link points at. Such a
// sub-folder is given as a link, and nothing behind it is given.
TEST(SetupGateWalk, NeverEntersALinkNotEvenOneSwappedInWhileItWalks) {
    enum class TSwap { None, SubBefore, SubDuring, WalkedDuring };
    struct Case {
        const char *Name;
        TSwap Swap;
        std::vector<std::wstring> Given;
    };
    const Case cases[] = {
        {"no link", TSwap::None, {L"A.txt", L"Sub\\B.txt", L"Sub\\", L"Zed\\C.txt", L"Zed\\"}},
        {"a sub-folder that is a link", TSwap::SubBefore, {L"A.txt", L"Zed (link)", L"Sub\\B.txt", L"Sub\\"}},
        {"a sub-folder swapped for a link", TSwap::SubDuring, {L"A.txt", L"Sub\\B.txt", L"Sub\\", L"Zed (link)"}},
        {"the walked folder swapped for a link", TSwap::WalkedDuring, {L"A.txt", L"Sub (link)", L"Zed (link)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder base, outside;
        base.Write(L"Walked\\A.txt", "a");
        base.Write(L"Walked\\Sub\\B.txt", "b");
        base.Write(L"Walked\\Zed\\C.txt", "c");
        // The user's other folders, named as the walked folder's are.
        outside.Write(L"Sub\\Secret.txt", "not the walk's");
        outside.Write(L"Zed\\Secret.txt", "not the walk's");
        const std::wstring walked = base / L"Walked\\";
        std::unique_ptr<TTestLink> link;
        // The folder goes aside out of the walked one, and a link takes its place.
        auto swap = [&](const std::wstring &place, const std::wstring &target) {
            const std::wstring name = obExtractFileName(obExcludeTrailingPathDelimiter(place));
            ASSERT_TRUE(MoveFileW(obExcludeTrailingPathDelimiter(place).c_str(), (base / name + L".away").c_str()));
            link = std::make_unique<TTestLink>(place, target);
            ASSERT_TRUE(link->Made());
        };
        std::function<void()> during;
        if (c.Swap == TSwap::SubBefore) swap(walked + L"Zed", outside / L"Zed");
        if (c.Swap == TSwap::SubDuring) during = [&] { swap(walked + L"Zed", outside / L"Zed"); };
        if (c.Swap == TSwap::WalkedDuring) during = [&] { swap(walked, outside.Path()); };
        EXPECT_EQ(Given(walked, during), c.Given);
    }
}
