// ORB.Utils.CommandLine.h — splits a command line into named switches with values.
//
// A switch is a slash or a hyphen and its name, optionally followed by "=" and values
// separated by ";" (quoted values may hold blanks). Text that belongs to no switch becomes
// the values of a nameless command. Every call parses its text afresh; nothing is cached.
#pragma once

#include "ORB.Classes.Collections.Hashed.h"
#include "ORB.Classes.Collections.h"
#include "ORB.Classes.StringList.h"
#include "ORB.Parsers.h"
#include "ORB.Utils.Strings.h"

#include <cstdint>
#include <functional>
#include <string>

class TORBCommandLineProcessor {
public:
    // One switch (or a nameless command, Name empty) with its values as the list's entries.
    class TCommand : public TORBStringList {
    public:
        explicit TCommand(const std::wstring &name) : Name(name) {}
        std::wstring Name;
    };

    // The commands in order of appearance; owns them.
    class TCommands : public TORBObjectList<TCommand> {
    public:
        // A form for diagnostics: the commands separated by one space, each as its name,
        // then "=" and every value in angle brackets when it has values ("Path=<C:\A><D:\B>").
        std::wstring ToString() const;
    };

    // A handler for one switch, given the switch with its values.
    using TCommandHandler = std::function<void(TCommand *command)>;
    // Handlers by switch name, the names compared ignoring case.
    using THandlers = TORBDictionary<std::wstring, TCommandHandler>;

    TORBCommandLineProcessor() = delete;

    // The process command line.
    static std::wstring GetCommandLine();
    // The process command line without its first token (the program, quoted or not),
    // trimmed; empty when nothing follows.
    static std::wstring GetCommandLineParams();
    static std::wstring GetCommandLineParams(const std::wstring &commandLine);
    // A new list of the commands of commandLine; the caller owns it.
    static TOwned<TCommands> Parse(const std::wstring &commandLine);
    // The first switch of that name (ignoring case) with its values joined by ";" (empty
    // when it has none); false and an empty value when there is none.
    static bool GetSwitch(const std::wstring &commandLine, const std::wstring &name, std::wstring &value);
    static bool HasSwitch(const std::wstring &commandLine, const std::wstring &name);

    // The handler table and the command list kept from the module's start-up to its
    // shut-down (nil outside it); both start empty and no operation here consults them.
    static THandlers *Handlers();
    static TCommands *Commands();
};

// The tokenizer behind TORBCommandLineProcessor::Parse: a small state machine fed with the
// tokens of the text, which appends the commands it finds to a list it does not own.
class TORBCommandLineParser : public TORBParser {
public:
    explicit TORBCommandLineParser(TORBCommandLineProcessor::TCommands *commands);
    TORBCommandLineParser(const TORBCommandLineParser &) = delete;
    TORBCommandLineParser &operator=(const TORBCommandLineParser &) = delete;

    void Parse(const std::wstring &commandLine);

private:
    enum TState : uint8_t { stValue, stSeparator, stPrefix, stName, stSwitchValue };

    void HandleToken(const TORBParserToken &token);
    void HandleValue(const TORBParserToken &token);
    void HandleSeparator(const TORBParserToken &token);
    void HandlePrefix(const TORBParserToken &token);
    void HandleName(const TORBParserToken &token);
    void HandleSwitchValue(const TORBParserToken &token);

    void AddValue(const std::wstring &text);
    void Flush();
    bool IsDelimiter(const TORBParserToken &token, wchar_t c) const;

    TORBCommandLineProcessor::TCommand *FCurrentCommand = nullptr;
    TORBStringBuilder FBuffer;
    TORBParserToken FPrevToken;
    TState FState = stSeparator;
    TORBCommandLineProcessor::TCommands *FCommands;
};

// Module start-up and shut-down: the handler table and the command list.
void InitializeORBUtilsCommandLine();
void FinalizeORBUtilsCommandLine();
