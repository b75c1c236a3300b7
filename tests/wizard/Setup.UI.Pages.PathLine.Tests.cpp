// A sentence that names a path keeps the path in one piece: the line breaks before the quote
// mark that opens it, in each language's quotes, and nowhere when the path is not there.
#include "Setup.UI.Pages.h"

#include <gtest/gtest.h>

#include <string>

TEST(SetupPathOnItsOwnLine, BreaksTheLineBeforeTheQuotedPath) {
    const std::wstring path = L"C:\\Program Files (x86)\\Stop Late\\QIRO\\Uninstall.exe";
    struct Case {
        const char *Name;
        std::wstring Sentence;
        std::wstring Expected;
    };
    const Case cases[] = {
        {"English quotes", L"To remove it, run \"" + path + L"\".", L"To remove it, run\r\n\"" + path + L"\"."},
        {"German quotes", L"Um es zu entfernen, starten Sie \u201E" + path + L"\u201C.",
         L"Um es zu entfernen, starten Sie\r\n\u201E" + path + L"\u201C."},
        {"Russian quotes", L"Чтобы удалить его, запустите \u00AB" + path + L"\u00BB.",
         L"Чтобы удалить его, запустите\r\n\u00AB" + path + L"\u00BB."},
        {"no quote mark", L"Run " + path + L" to remove it.", L"Run\r\n" + path + L" to remove it."},
        {"the path first", L"\"" + path + L"\" removes it.", L"\"" + path + L"\" removes it."},
        {"the path already on its own line", L"Run:\r\n\"" + path + L"\"", L"Run:\r\n\"" + path + L"\""},
        {"no path", L"Setup has finished.", L"Setup has finished."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SetupPathOnItsOwnLine(c.Sentence, path), c.Expected);
    }
    EXPECT_EQ(SetupPathOnItsOwnLine(L"Run it.", L""), L"Run it.") << "an empty path names nothing";
}
