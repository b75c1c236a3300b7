#include "ORB.Utils.CommandLine.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::wstring Commands(const std::wstring &line) { return TORBCommandLineProcessor::Parse(line)->ToString(); }
} // namespace

// The diagnostic form lists each command as Name, then "=" and its values in angle brackets;
// a nameless command shows as "=<...>".
TEST(TORBCommandLineProcessor, ParsesSwitchesValuesAndQuoting) {
    struct Case {
        std::wstring line;
        std::wstring commands;
    };
    const Case cases[] = {
        {L"", L""},
        {L"/AUTO", L"AUTO"},
        {L"/AUTO=\"C:\\Program Files\\X\"", L"AUTO=<C:\\Program Files\\X>"},
        {L"-silent /Path=C:\\A;D:\\B", L"silent Path=<C:\\A><D:\\B>"},
        // a blank ends an unquoted value; the rest is text of its own
        {L"/AUTO=C:\\Program Files\\X", L"AUTO=<C:\\Program> =<Files\\X>"},
        // a value may follow its switch after a blank
        {L"/AUTO C:\\X", L"AUTO=<C:\\X>"},
        {L"/a \"quoted value\"", L"a=<quoted value>"},
        {L"/a=1 /b=2", L"a=<1> b=<2>"},
        {L"/a=1;;2;", L"a=<1><2>"},
        {L"/a=\"x;y\"", L"a=<x;y>"},
        {L"/a=b=c/d-e", L"a=<b=c/d-e>"},
        {L"/a=\"unclosed", L"a=<unclosed>"},
        {L"/a -b", L"a b"},
        // leading text keeps its blanks and hyphens
        {L"leading text - with-hyphen /x", L"=<leading text - with-hyphen> x"},
        {L"text -b", L"=<text -b>"},
        // a switch character without a name is text
        {L"/ x", L"=</ x>"},
        {L"//a", L"=<//a>"},
        {L"x\r\ny", L"=<x><y>"},
        // a path with a drive or a UNC share starts a value of its own
        {L"one two", L"=<one two>"},
        {L"one C:\\two", L"=<one><C:\\two>"},
        {L"one \\\\srv\\share\\x", L"=<one><\\\\srv\\share\\x>"},
        {L"one \\\\srv", L"=<one \\\\srv>"},
        {L"\"a b\" \"c\"", L"=<a b><c>"},
        {L"  /x  ", L"x"},
        // a switch quoted as a whole ("/NAME=value", "-NAME=value") keeps the blanks of its value
        {L"\"/AUTO=C:\\Program Files\\X\" /SILENT", L"AUTO=<C:\\Program Files\\X> SILENT"},
        {L"\"-AUTO=C:\\a b\"", L"AUTO=<C:\\a b>"},
        {L"\"/AUTO=\" /SILENT", L"AUTO SILENT"},
        {L"\"/AUTO=x\"y", L"AUTO=<x> =<y>"},
        // any other quoted text stays a value: of the switch before it, or of a nameless command
        {L"/SILENT \"-a\"", L"SILENT=<-a>"},
        {L"/SILENT \"/AUTO\"", L"SILENT=</AUTO>"},
        {L"\"/AUTO\" /x", L"=</AUTO> x"},
        {L"/a \"-b c\" \"-d=e\"", L"a=<-b c> d=<e>"},
        {L"\"/A B=x\"", L"=</A B=x>"},
        {L"\"/=x\"", L"=</=x>"},
    };
    for (const auto &c : cases) EXPECT_EQ(Commands(c.line), c.commands) << WideToUtf8(c.line);
}

TEST(TORBCommandLineProcessor, GetSwitchFindsTheFirstSwitchOfANameIgnoringCase) {
    struct Case {
        std::wstring line;
        std::wstring name;
        bool found;
        std::wstring value;
    };
    const Case cases[] = {
        {L"/AUTO", L"auto", true, L""},
        {L"-silent /Path=C:\\A;D:\\B", L"SILENT", true, L""},
        {L"-silent /Path=C:\\A;D:\\B", L"path", true, L"C:\\A;D:\\B"},
        {L"/a=1 /A=2", L"a", true, L"1"},
        {L"/x", L"y", false, L""},
        {L"text only", L"", false, L""}, // a nameless command never matches
        {L"", L"x", false, L""},
    };
    for (const auto &c : cases) {
        std::wstring value = L"stale";
        EXPECT_EQ(TORBCommandLineProcessor::GetSwitch(c.line, c.name, value), c.found) << WideToUtf8(c.line);
        EXPECT_EQ(value, c.value) << WideToUtf8(c.line);
        EXPECT_EQ(TORBCommandLineProcessor::HasSwitch(c.line, c.name), c.found) << WideToUtf8(c.line);
    }
}

TEST(TORBCommandLineProcessor, ParametersAreTheLineWithoutTheProgram) {
    struct Case {
        std::wstring line;
        std::wstring params;
    };
    const Case cases[] = {
        {L"", L""},
        {L"\"C:\\Program Files\\Setup\\setup.exe\"", L""},
        {L"\"C:\\Program Files\\setup.exe\"   /AUTO  ", L"/AUTO"},
        {L"setup.exe /a  /b=\"x y\"", L"/a  /b=\"x y\""},
        {L"  setup.exe", L""},
        {L"'C:\\a b\\s.exe' -x", L"-x"},
        {L"setup.exe \"/DIR=C:\\a b\"", L"\"/DIR=C:\\a b\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TORBCommandLineProcessor::GetCommandLineParams(c.line), c.params) << WideToUtf8(c.line);

    EXPECT_EQ(TORBCommandLineProcessor::GetCommandLine(), std::wstring(::GetCommandLineW()));
}

TEST(TORBCommandLineProcessor, StartUpMakesAnEmptyHandlerTableByNameIgnoringCase) {
    TORBCommandLineProcessor::THandlers *handlers = TORBCommandLineProcessor::Handlers();
    ASSERT_NE(handlers, nullptr);
    ASSERT_NE(TORBCommandLineProcessor::Commands(), nullptr);
    EXPECT_EQ(handlers->Count(), 0);
    EXPECT_EQ(TORBCommandLineProcessor::Commands()->Count(), 0);

    std::wstring handled;
    handlers->Add(L"Silent", [&](TORBCommandLineProcessor::TCommand *command) { handled = command->Name; });
    TORBCommandLineProcessor::TCommandHandler handler;
    ASSERT_TRUE(handlers->TryGetValue(L"SILENT", handler));
    auto commands = TORBCommandLineProcessor::Parse(L"-silent");
    handler(commands->Items(0));
    EXPECT_EQ(handled, L"silent");
    EXPECT_FALSE(handlers->TryGetValue(L"Silen", handler));
    handlers->Remove(L"silent");
    EXPECT_EQ(handlers->Count(), 0);

    // Shut-down frees both; a new start-up begins empty again.
    FinalizeORBUtilsCommandLine();
    EXPECT_EQ(TORBCommandLineProcessor::Handlers(), nullptr);
    EXPECT_EQ(TORBCommandLineProcessor::Commands(), nullptr);
    InitializeORBUtilsCommandLine();
    EXPECT_EQ(TORBCommandLineProcessor::Handlers()->Count(), 0);
}
