#pragma once

#include "core/config.h"

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// What the command line asks for.
struct CommandLineOptions {
    QString configFile;          // --config FILE; empty with the built-in world
    bool useBuiltInWorld = true; // no --config given
    QString workDir;             // --work-dir DIR (absolute); default: "Tavrel" in the home folder
    bool showHelp = false;       // --help
    // --routine: the remembered accounts sign in and their routines start; --account N (repeatable)
    // limits that to those accounts; --exit-when-done ends the program once every one has finished.
    bool routine = false;
    std::vector<std::string> routineAccounts;
    bool exitWhenDone = false;
};

struct CommandLineResult {
    CommandLineOptions options;
    QString error; // empty when the command line is good
};

// `arguments` as QCoreApplication::arguments() gives them: the first entry is the program.
CommandLineResult parseCommandLine(const QStringList& arguments);
// The usage text printed for --help.
QString commandLineHelp(const QString& programName);

struct ConfigResult {
    Config config;
    QString error; // empty when the file is good; otherwise names the file, the line and the key
};

// Reads a configuration file: UTF-8 text, one "key = value" per line, '#' starts a comment, blank
// lines are ignored. Every key but zonePort (default 443) is required. Any fault refuses the whole
// file, so nothing starts half-configured. `workDir` is not part of the file and stays empty.
ConfigResult loadConfigFile(const QString& path);
// The same for text already read; `fileName` names the source in messages.
ConfigResult parseConfigText(std::string_view text, const QString& fileName);

} // namespace tavrel
