#include "ORB.Utils.CommandLine.h"

namespace {
// Tokenizer sets of the switch parser: each delimiter is a token of its own; the blank is
// a token too (it separates switches), never skipped.
const wchar_t kDelimiters[] = L"-/=; \r\n";
const wchar_t kQuotes[] = L"\"";
const wchar_t kSpaces[] = L" ";
// Tokenizer sets for cutting off the program: quoted program paths are one token.
const wchar_t kParamsDelimiters[] = L" \r\n";
const wchar_t kParamsQuotes[] = L"\"'";
const wchar_t kParamsSpaces[] = L" \r\n\t";

constexpr wchar_t kSwitchSlash = L'/';
constexpr wchar_t kSwitchHyphen = L'-';
constexpr wchar_t kValueStart = L'=';
constexpr wchar_t kValueSeparator = L';';
const wchar_t kJoinedValuesSeparator[] = L";";
constexpr int32_t kBufferCapacity = 16;

bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// "C:..." or the start of a UNC path "\\server\share".
bool HasDrivePart(std::wstring_view word) {
    if (word.size() >= 2 && IsLetter(word[0]) && word[1] == L':') return true;
    if (word.size() < 5 || word[0] != L'\\' || word[1] != L'\\') return false;
    size_t shareDelimiter = word.find(L'\\', 2);
    return shareDelimiter != std::wstring_view::npos && shareDelimiter > 2 && shareDelimiter + 1 < word.size();
}

bool IsNameCharacter(wchar_t c) { return IsLetter(c) || (c >= L'0' && c <= L'9') || c == L'_'; }

// A switch quoted as a whole ("/AUTO=C:\Program Files\X"), the usual way to pass a value
// with blanks: a switch character, a name, "=" and one value, blanks included. Without the
// "=" it is no switch: a quoted "-a" after a switch is that switch's value, as any other
// quoted text is.
bool SplitQuotedSwitch(const std::wstring &text, std::wstring &name, std::wstring &value) {
    if (text.size() < 2 || (text[0] != kSwitchSlash && text[0] != kSwitchHyphen)) return false;
    const size_t end = text.find(kValueStart);
    if (end == std::wstring::npos) return false;
    name = text.substr(1, end - 1);
    if (name.empty() || !IsLetter(name[0])) return false;
    for (wchar_t c : name)
        if (!IsNameCharacter(c)) return false;
    value = text.substr(end + 1);
    return true;
}
} // namespace

// ---------------------------------------------------------------------------------------
// TORBCommandLineProcessor

std::wstring TORBCommandLineProcessor::TCommands::ToString() const {
    std::wstring result;
    for (int32_t i = 0; i < Count(); ++i) {
        const TCommand *command = Items(i);
        if (i > 0) result += L' ';
        result += command->Name;
        if (command->Count() == 0) continue;
        result += kValueStart;
        for (int32_t j = 0; j < command->Count(); ++j) result += L'<' + command->GetString(j) + L'>';
    }
    return result;
}

std::wstring TORBCommandLineProcessor::GetCommandLine() { return ::GetCommandLineW(); }

std::wstring TORBCommandLineProcessor::GetCommandLineParams() { return GetCommandLineParams(GetCommandLine()); }

std::wstring TORBCommandLineProcessor::GetCommandLineParams(const std::wstring &commandLine) {
    TORBParser parser(kParamsDelimiters, kParamsQuotes, kParamsSpaces);
    parser.QuotedTextAsSingleToken = true;
    parser.QuotedTextWithoutQuotes = false; // the token then ends after the closing quote
    parser.SkipDelimiters = false;
    parser.SkipSpaces = true;
    parser.SetText(commandLine);
    TORBParserToken program;
    if (!parser.GetToken(program)) return L"";
    const size_t rest = static_cast<size_t>(program.Start - parser.Text().c_str()) + program.Length;
    return obTrim(std::wstring_view(parser.Text()).substr(rest));
}

TOwned<TORBCommandLineProcessor::TCommands> TORBCommandLineProcessor::Parse(const std::wstring &commandLine) {
    auto commands = New<TCommands>();
    auto parser = New<TORBCommandLineParser>(commands.get());
    parser->Parse(commandLine);
    return commands;
}

bool TORBCommandLineProcessor::GetSwitch(const std::wstring &commandLine, const std::wstring &name,
                                         std::wstring &value) {
    value.clear();
    auto commands = Parse(commandLine);
    for (int32_t i = 0; i < commands->Count(); ++i) {
        const TCommand *command = commands->Items(i);
        if (command->Name.empty() || !obSameText(command->Name, name)) continue;
        value = command->GetDelimitedText(kJoinedValuesSeparator, false);
        return true;
    }
    return false;
}

bool TORBCommandLineProcessor::HasSwitch(const std::wstring &commandLine, const std::wstring &name) {
    std::wstring value;
    return GetSwitch(commandLine, name, value);
}

// ---------------------------------------------------------------------------------------
// TORBCommandLineParser

TORBCommandLineParser::TORBCommandLineParser(TORBCommandLineProcessor::TCommands *commands)
    : TORBParser(kDelimiters, kQuotes, kSpaces), FBuffer(kBufferCapacity), FCommands(commands) {
    QuotedTextAsSingleToken = true;
    QuotedTextWithoutQuotes = true;
    SkipDelimiters = false;
    SkipQuotes = false;
    SkipSpaces = false;
}

void TORBCommandLineParser::Parse(const std::wstring &commandLine) {
    FState = stSeparator;
    FBuffer.SetLength(0);
    FCurrentCommand = nullptr;
    FPrevToken = TORBParserToken{};
    SetText(commandLine);
    TORBParserToken token;
    while (GetToken(token)) {
        HandleToken(token);
        FPrevToken = token;
    }
    Flush();
}

void TORBCommandLineParser::HandleToken(const TORBParserToken &token) {
    switch (FState) {
    case stValue:
        HandleValue(token);
        break;
    case stSeparator:
        HandleSeparator(token);
        break;
    case stPrefix:
        HandlePrefix(token);
        break;
    case stName:
        HandleName(token);
        break;
    case stSwitchValue:
        HandleSwitchValue(token);
        break;
    }
}

bool TORBCommandLineParser::IsDelimiter(const TORBParserToken &token, wchar_t c) const {
    return token.TokenType == ptDelimiter && token.Length == 1 && *token.Start == c;
}

// Text outside switches: words and delimiters gather in the buffer; a blank may start a switch.
void TORBCommandLineParser::HandleValue(const TORBParserToken &token) {
    switch (token.TokenType) {
    case ptSpace:
        FState = stSeparator;
        break;
    case ptDelimiter:
    case ptQuote:
        if (IsDelimiter(token, L'\r') || IsDelimiter(token, L'\n'))
            Flush();
        else
            FBuffer.Append(token.Start, token.Length);
        break;
    case ptQuotedText:
        Flush();
        AddValue(TokenToString(token));
        break;
    case ptIdent:
        // A path starts a value of its own.
        if (HasDrivePart(std::wstring_view(token.Start, static_cast<size_t>(token.Length)))) Flush();
        FBuffer.Append(token.Start, token.Length);
        break;
    default:
        break;
    }
}

// After a blank (or at the start): a slash, or a hyphen that cannot be part of leading
// text, opens a switch; anything else continues the text, blank included.
void TORBCommandLineParser::HandleSeparator(const TORBParserToken &token) {
    std::wstring name, value;
    if (token.TokenType == ptQuotedText && SplitQuotedSwitch(TokenToString(token), name, value)) {
        Flush();
        auto command = New<TORBCommandLineProcessor::TCommand>(name);
        FCommands->Add(command.get());
        FCurrentCommand = command.release();
        AddValue(value);
        // What follows without a blank is text of its own; a blank opens the next switch.
        FCurrentCommand = nullptr;
        FState = stValue;
        return;
    }
    if (IsDelimiter(token, kSwitchSlash) ||
        (IsDelimiter(token, kSwitchHyphen) && (FCommands->Count() > 0 || FBuffer.Length() == 0))) {
        FState = stPrefix;
        return;
    }
    FState = stValue;
    FBuffer.Append(FPrevToken.Start, FPrevToken.Length);
    HandleValue(token);
}

// After the switch character: a word is the switch's name; anything else makes the switch
// character plain text.
void TORBCommandLineParser::HandlePrefix(const TORBParserToken &token) {
    if (token.TokenType == ptIdent) {
        Flush();
        auto command = New<TORBCommandLineProcessor::TCommand>(TokenToString(token));
        FCommands->Add(command.get());
        FCurrentCommand = command.release();
        FState = stName;
        return;
    }
    FState = stValue;
    FBuffer.Append(L' ');
    FBuffer.Append(FPrevToken.Start, FPrevToken.Length);
    HandleValue(token);
}

void TORBCommandLineParser::HandleName(const TORBParserToken &token) {
    if (IsDelimiter(token, kValueStart)) {
        FState = stSwitchValue;
        return;
    }
    FState = stValue;
    HandleValue(token);
}

// The values after "=": ";" separates them, a blank ends them.
void TORBCommandLineParser::HandleSwitchValue(const TORBParserToken &token) {
    switch (token.TokenType) {
    case ptSpace:
        Flush();
        FState = stSeparator;
        FCurrentCommand = nullptr;
        break;
    case ptDelimiter:
        if (IsDelimiter(token, kValueSeparator))
            Flush();
        else
            FBuffer.Append(token.Start, token.Length);
        break;
    case ptQuote:
        break;
    case ptQuotedText:
    case ptIdent:
        HandleValue(token);
        break;
    default:
        break;
    }
}

void TORBCommandLineParser::AddValue(const std::wstring &text) {
    const std::wstring value = obTrim(text);
    if (value.empty()) return;
    if (!FCurrentCommand) {
        auto command = New<TORBCommandLineProcessor::TCommand>(L"");
        FCommands->Add(command.get());
        FCurrentCommand = command.release();
    }
    FCurrentCommand->Add(value);
}

void TORBCommandLineParser::Flush() {
    AddValue(FBuffer.ToString());
    FBuffer.SetLength(0);
}

// ---------------------------------------------------------------------------------------
// Module

namespace {
TOwned<TORBCommandLineProcessor::THandlers> gHandlers;
TOwned<TORBCommandLineProcessor::TCommands> gCommands;
} // namespace

TORBCommandLineProcessor::THandlers *TORBCommandLineProcessor::Handlers() { return gHandlers.get(); }
TORBCommandLineProcessor::TCommands *TORBCommandLineProcessor::Commands() { return gCommands.get(); }

void InitializeORBUtilsCommandLine() {
    gHandlers = New<TORBCommandLineProcessor::THandlers>(0, std::make_shared<TORBStringComparer>(true));
    gCommands = New<TORBCommandLineProcessor::TCommands>();
}

void FinalizeORBUtilsCommandLine() {
    gCommands.reset();
    gHandlers.reset();
}
