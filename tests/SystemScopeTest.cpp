#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

#include <unistd.h>

#include "privileged/SystemScope.h"

namespace {

// Where systemd manages the system, the driver runs in a transient scope of its own, which
// systemd-run makes and then becomes the driver; elsewhere the driver runs as it is, and joins
// exfatbar's own cgroup where the cgroup-v2 hierarchy is found.
TEST(SystemScope, TheDriverCommandUnderSystemdAndWithout) {
    QTemporaryDir scratch;
    const std::vector<std::string> driver = {"/usr/local/sbin/mount.exfat", "-o", "uid=1000",
                                             "/dev/sdb1", "/run/exfatbar/mount-1-2"};
    struct Case {
        const char* what;
        std::string systemdSystem;
        std::string systemdRun;
        bool underSystemd;
    };
    const Case cases[] = {
        // Any program of root's stands in for systemd-run.
        {"systemd", scratch.path().toStdString(), "/usr/bin/env", true},
        {"no systemd", scratch.path().toStdString() + "/missing", "/usr/bin/env", false},
        {"no systemd-run", scratch.path().toStdString(), "/nonexistent/systemd-run", false},
    };
    for (const Case& c : cases) {
        SystemScope::Places places;
        places.systemdSystem = c.systemdSystem;
        places.systemdRun = c.systemdRun;
        // A folder that is no cgroup-v2 hierarchy: no cgroup of exfatbar's.
        places.cgroupRoots = {scratch.path().toStdString()};
        const SystemScope scope(places);
        EXPECT_EQ(scope.underSystemd(), c.underSystemd) << c.what;
        EXPECT_EQ(scope.cgroup(), "") << c.what;
        std::vector<std::string> expected = driver;
        if (c.underSystemd) {
            expected = {"/usr/bin/env",
                        "--scope",
                        "--quiet",
                        "--collect",
                        "--slice=system.slice",
                        "--unit=exfatbar-volume-sdb1-" + std::to_string(::getpid()),
                        "--description=exfatbar: the exFAT volume of /dev/sdb1",
                        "--"};
            expected.insert(expected.end(), driver.begin(), driver.end());
        }
        EXPECT_EQ(scope.commandFor("sdb1", driver), expected) << c.what;
    }
}

}  // namespace
