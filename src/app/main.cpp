#include "app/configfile.h"
#include "app/developmentsignin.h"
#include "app/program.h"
#include "sandbox/world.h"
#include "sandbox/worldstate.h"

#include <QApplication>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    // Taken before anything else can start a process, which would inherit the password.
    const auto developmentAccount = tavrel::takeDevelopmentAccount();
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
        std::printf("Environment:\n"
                    "  %s=ACCOUNT/PASSWORD  sign in by itself on the built-in world's form and report\n"
                    "                      on standard error when the pet list is shown (development)\n",
                    tavrel::kDevelopmentSignInVariable);
        return 0;
    }

    // Without a configuration file the program plays in the built-in world, run in this process
    // on loopback ports of its own. Ending the program ends the process, and the world with it.
    std::unique_ptr<tavrel::sandbox::World> world;
    tavrel::Config config;
    if (commandLine.options.useBuiltInWorld) {
        if (!mainWindowOnly) {
            world = std::make_unique<tavrel::sandbox::World>();
            if (!world->running()) {
                std::fprintf(stderr, "tavrel: the built-in world could not be started\n");
                return 1;
            }
            config = world->config();
            // The platform remembers a sign-in across the program's starts, as a real one does; the
            // world keeps its records apart from the program's work directory, as a server would.
            const QString worldData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                      QStringLiteral("/tavrel-world/remember-me");
            if (!world->state().keepRememberMeIn(worldData.toStdString())) {
                std::fprintf(stderr, "tavrel: the built-in world cannot keep remembered sign-ins in %s\n",
                             qPrintable(worldData));
            }
            std::fprintf(stderr,
                         "tavrel: playing in the built-in world (zone server 127.0.0.1:%u); "
                         "demo accounts 10001 / demo, 10002 / demo, VIP 20001 / vip\n",
                         static_cast<unsigned>(config.zonePort));
        }
    } else {
        const auto loaded = tavrel::loadConfigFile(commandLine.options.configFile);
        if (!loaded.error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(loaded.error));
            return 2;
        }
        config = loaded.config;
    }
    config.workDir = commandLine.options.workDir.toStdString();

    QApplication application(argc, argv);
    tavrel::Program program(config);
    std::unique_ptr<tavrel::DevelopmentSignIn> developmentSignIn;
    if (developmentAccount) {
        developmentSignIn = std::make_unique<tavrel::DevelopmentSignIn>(program.loginWindow(), *developmentAccount);
        QObject::connect(
            &program, &tavrel::Program::accountAdded, developmentSignIn.get(),
            [&developmentSignIn](tavrel::Account* account) { developmentSignIn->watch(account->owners().pets); });
    }
    if (mainWindowOnly) {
        program.openMainWindowOnly();
    } else {
        if (commandLine.options.routine) {
            program.launchRoutines(commandLine.options.routineAccounts, commandLine.options.exitWhenDone);
        }
        program.start();
    }
    return application.exec();
}
