#include "privileged/VolumeDriver.h"

#include <sys/stat.h>

#include <vector>

#include "privileged/ChildProcess.h"
#include "privileged/SafePath.h"

std::optional<VolumeDriver> VolumeDriver::open(const std::string& path, std::string* why) {
    struct stat status {};
    FileDescriptor program = openRootsOwnFile(path, &status, why);
    if (!program.valid()) {
        const std::string others = describeOthersMayChange(path);
        *why = "the exFAT driver " + path + " is not root's own program (" +
               (others.empty() ? *why : others) + ")";
        return std::nullopt;
    }
    if ((status.st_mode & S_IXUSR) == 0) {
        *why = "the exFAT driver " + path + " is not a program";
        return std::nullopt;
    }
    return VolumeDriver(path, std::move(program));
}

int VolumeDriver::mount(const std::string& name, const std::string& device,
                        const std::string& options, const std::string& folder,
                        const SystemScope& scope, const std::function<bool()>& stopRequested,
                        std::string* message) const {
    const std::vector<std::string> command =
        scope.commandFor(name, {path_, "-o", options, device, folder});
    // Through systemd-run where systemd manages the system (it runs the driver by its checked,
    // root-only path); the driver itself, through the descriptor checked, otherwise.
    const int program = scope.underSystemd() ? -1 : program_.get();
    ChildProcess child = ChildProcess::execute(command.front(), command, cleanEnvironment(), -1,
                                               program, [&] { scope.enter(); });
    bool stopped = false;
    const std::optional<int> status = child.waitUntil(ChildProcess::Clock::now() + kDeadline, [&] {
        stopped = stopRequested();
        return stopped;
    });
    if (!status) {
        // Ended with whatever it started; a mount it made goes with the folder's.
        child.killGroup();
        *message = stopped ? "stopped while mounting " + device + ": nothing was mounted"
                           : "the exFAT driver did not finish mounting " + device + " within " +
                                 std::to_string(kDeadline.count()) + " s: nothing was mounted";
        return 1;
    }
    if (*status != 0) {
        // The driver has said why, unless it could not run at all or a signal ended it.
        if (*status >= 125) {
            *message = "the exFAT driver " + path_ + " ended without mounting " + device +
                       " (status " + std::to_string(*status) + ")";
        }
        return 1;
    }
    return 0;
}
