#include <chrono>
#include <cstdio>
#include <memory>

#include <unistd.h>

#include "app/AppDelegate.h"
#include "platform/Application.h"
#include "platform/FrontEnd.h"
#include "platform/linux/ExecutableBundle.h"
#include "platform/linux/LinuxAuthorization.h"
#include "platform/linux/LinuxTaskLauncher.h"
#include "platform/posix/InstanceLock.h"
#include "platform/posix/PosixFileManager.h"
#include "platform/posix/PosixFileSystemStats.h"
#include "platform/qt/DesktopLoader.h"
#include "platform/qt/LocaleLanguages.h"
#include "platform/terminal/PolkitTextAgent.h"
#include "platform/terminal/TerminalFrontEnd.h"

// The program takes no options and reads no configuration: its argument vector is not read.
int main(int, char**) {
    ExecutableBundle bundle;
    const QString bundleDirectory = bundle.bundlePath();

    // The desktop front end where there is a graphical session (it waits for a tray when none is
    // there yet), the terminal front end everywhere else.
    QString whyNoDesktop;
    std::unique_ptr<FrontEnd> frontEnd = loadDesktopFrontEnd(bundleDirectory, &whyNoDesktop);
    // In a terminal, a password is typed there.
    PolkitTextAgent passwordPrompt;
    if (!frontEnd) {
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        std::printf("exfatbar: %s, using the terminal\n", qUtf8Printable(whyNoDesktop));
        frontEnd = std::make_unique<TerminalFrontEnd>(stdin, stdout);
        std::string why;
        passwordPrompt.start(&why);
    }

    LinuxTaskLauncher tasks;
    PosixFileManager files;
    PosixFileSystemStats stats;
    LocaleLanguages languages;
    // The credentials dialog may stay up a while: the privileged install gets a longer limit.
    LinuxTaskLauncher privilegedTasks(std::chrono::minutes(15));
    LinuxAuthorization authorization(
        privilegedTasks, [] { return ::geteuid() == 0; }, EXFATBAR_INSTALLED_HELPER);
    Platform platform{tasks,
                      files,
                      stats,
                      frontEnd->alerts(),
                      languages,
                      frontEnd->application(),
                      bundle,
                      authorization,
                      Commands::linuxBeside(bundleDirectory)};

    auto controller = std::make_unique<AppDelegate>(platform);
    // One program per mount base directory, taken before the status item shows.
    InstanceLock instance;
    if (instance.acquire(controller->mountBaseDirectory()) ==
        InstanceLock::Outcome::HeldByAnother) {
        // Started again, from the application menu say: the running one opens its menu, as a
        // desktop program comes up when started again.
        if (frontEnd->openRunningProgramsMenu()) {
            std::fprintf(stderr, "exfatbar: already running for %s: its menu opens there\n",
                         qUtf8Printable(controller->mountBaseDirectory()));
            return 0;
        }
        std::fprintf(stderr, "exfatbar: already running for %s\n",
                     qUtf8Printable(controller->mountBaseDirectory()));
        // Where its menu cannot be opened (on Wayland, only a click on the item opens it), the
        // desktop says so where the user looks.
        return frontEnd->notify(controller->alreadyRunningNotice()) ? 0 : 1;
    }
    frontEnd->application().run([&controller] { controller->applicationDidFinishLaunching(); });
    controller.reset();
    return 0;
}
