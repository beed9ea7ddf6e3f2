#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "platform/linux/LinuxAuthorization.h"
#include "platform/linux/LinuxTaskLauncher.h"

namespace {

// The Linux authorization through polkit, with stand-ins for pkexec that answer as pkexec does.
TEST(LinuxAuthorizationTest, PolkitVerdicts) {
    QTemporaryDir scratch;
    struct Case {
        const char* name;
        const char* pkexec;
        std::int32_t status;
        QByteArray output;  // read from the stream; none handed back when not granted
    };
    const Case cases[] = {
        {"granted", "[ \"$1\" = --disable-internal-agent ] || exit 99; shift; exec \"$@\"",
         errAuthorizationSuccess, "ran as root\n"},
        {"dialog dismissed", "echo dismissed >&2; exit 126", errAuthorizationCanceled, ""},
        {"not authorized or no agent", "echo 'No authentication agent found.' >&2; exit 127",
         errAuthorizationCanceled, ""},
        {"granted, script failed", "shift; \"$@\"; exit 1", errAuthorizationSuccess,
         "ran as root\n"},
    };
    for (const Case& c : cases) {
        const QString pkexec = scratch.filePath(QString("pkexec-%1").arg(&c - cases));
        QFile file(pkexec);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("#!/bin/sh\n") + c.pkexec + "\n");
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::ExeOwner));

        LinuxTaskLauncher tasks;
        LinuxAuthorization authorization(
            tasks, [] { return false; }, pkexec);
        AuthorizationRef reference = 0;
        ASSERT_EQ(authorization.create({{"system.privilege.admin", 0, nullptr, 0}}, 19, reference),
                  errAuthorizationSuccess)
            << c.name;
        std::unique_ptr<PrivilegedStream> stream;
        EXPECT_EQ(authorization.executeWithPrivileges(reference, "/bin/sh", 0,
                                                      {"-c", "echo ran as root"}, stream),
                  c.status)
            << c.name;
        QByteArray read;
        if (stream) {
            char buffer[4];
            for (std::size_t got; (got = stream->read(buffer, sizeof buffer)) > 0;) {
                read.append(buffer, static_cast<qsizetype>(got));
            }
            stream->close();
        }
        EXPECT_EQ(read, c.output) << c.name;
        authorization.free(reference, 0);
        EXPECT_NE(
            authorization.executeWithPrivileges(reference, "/bin/sh", 0, {"-c", "true"}, stream),
            errAuthorizationSuccess)
            << c.name << ": a released reference grants nothing";
    }

    LinuxTaskLauncher tasks;
    LinuxAuthorization withoutPolkit(
        tasks, [] { return false; }, scratch.filePath("no-pkexec"));
    AuthorizationRef reference = 0;
    EXPECT_NE(withoutPolkit.create({{"system.privilege.admin", 0, nullptr, 0}}, 19, reference),
              errAuthorizationSuccess)
        << "without pkexec nobody can grant the right";
}

}  // namespace
