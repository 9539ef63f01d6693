#include "app/app.h"
#include "app/configfile.h"
#include "core/jobs.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // The command line is read before any window system is needed, so --help and mistakes are
    // answered anywhere.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // Development switch, taken off before the regular options are read: MainWindow alone on the
    // built-in defaults, without sign-in.
    const bool mainWindowOnly = arguments.removeAll(QStringLiteral("--main-window-only")) > 0;

    const auto commandLine = tavrel::parseCommandLine(arguments);
    if (!commandLine.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(commandLine.error));
        return 2;
    }
    if (commandLine.options.showHelp) {
        std::printf("%s", qPrintable(tavrel::commandLineHelp(arguments.value(0))));
        std::printf("  --main-window-only  open MainWindow alone, without sign-in (development)\n");
        return 0;
    }
    tavrel::Config config;
    if (!commandLine.options.useBuiltInWorld) {
        const auto loaded = tavrel::loadConfigFile(commandLine.options.configFile);
        if (!loaded.error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(loaded.error));
            return 2;
        }
        config = loaded.config;
    }
    config.workDir = commandLine.options.workDir.toStdString();

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    tavrel::App app(config);
    if (mainWindowOnly) {
        tavrel::spawn(app.openMainWindowOnly());
    } else {
        app.createLoginWindow();
    }
    return application.exec();
}
