/*
 * Runs LinuxAuthorization against shell scripts written into a temporary directory: one answers as
 * pkexec does in each case, and one plays the helper, printing its arguments and exiting with the
 * case's status. Each case creates a reference, asks for a privileged command, and reads back any
 * stream. It then checks that no other command is granted and that a freed reference grants
 * nothing. A last check points the authorization at a pkexec path where no file exists.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "platform/linux/LinuxAuthorization.h"
#include "platform/linux/LinuxTaskLauncher.h"

namespace {

// The Linux authorization through polkit, with stand-ins for pkexec that answer as pkexec does
// and for the helper, which says it ran and ends with the case's status.
TEST(LinuxAuthorization, PolkitVerdicts) {
    QTemporaryDir scratch;
    const QString helper = scratch.filePath("exfatbar-helper");
    struct Case {
        const char* name;
        const char* pkexec;
        int helperStatus;
        std::int32_t status;
        QByteArray output;  // read from the stream; none handed back when not granted
    };
    // The granted script exits 99 unless its arguments are exactly --disable-internal-agent, the
    // helper path and install-tools; shift drops the first and exec runs the helper with
    // install-tools. So the output expected for a request to run /bin/sh is the helper's own line,
    // not the shell's, and a wrong command line shows up as status 99.
    const QByteArray exact = "[ \"$*\" = \"--disable-internal-agent " + helper.toUtf8() +
                             " install-tools\" ] || exit 99; shift; exec \"$@\"";
    const Case cases[] = {
        {"granted", exact, 0, errAuthorizationSuccess, "helper install-tools\n"},
        {"dialog dismissed", "echo dismissed >&2; exit 126", 0, errAuthorizationCanceled, ""},
        {"not authorized or no agent", "echo 'No authentication agent found.' >&2; exit 127", 0,
         errAuthorizationCanceled, ""},
        // The helper's own failure is no refusal: the caller's check of the tools decides.
        {"granted, install failed", exact, 1, errAuthorizationSuccess, "helper install-tools\n"},
    };
    for (const Case& c : cases) {
        const auto script = [&scratch](const QString& name, const QByteArray& body) {
            QFile file(scratch.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n" + body + "\n");
            file.close();
            EXPECT_TRUE(
                file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            return file.fileName();
        };
        // Each case writes its pkexec script under its own name, numbered by its index in cases
        // (&c - cases), while the helper is rewritten in place at the one path the authorization
        // was given.
        const QString pkexec = script(QString("pkexec-%1").arg(&c - cases), c.pkexec);
        script("exfatbar-helper", "echo helper \"$@\"; exit " + QByteArray::number(c.helperStatus));

        LinuxTaskLauncher tasks;
        LinuxAuthorization authorization(
            tasks, [] { return false; }, helper, pkexec);
        AuthorizationRef reference = 0;
        ASSERT_EQ(authorization.create({{"system.privilege.admin", 0, nullptr, 0}}, 19, reference),
                  errAuthorizationSuccess)
            << c.name;
        std::unique_ptr<PrivilegedStream> stream;
        EXPECT_EQ(authorization.executeWithPrivileges(reference, "/bin/sh", 0,
                                                      {"-c", "echo a root shell"}, stream),
                  c.status)
            << c.name;
        QByteArray read;
        if (stream) {
            char buffer[4];
            // The four-byte buffer forces several reads for one line, so the output must come back
            // joined in order; the loop stops at the first read that returns nothing.
            for (std::size_t got; (got = stream->read(buffer, sizeof buffer)) > 0;) {
                read.append(buffer, static_cast<qsizetype>(got));
            }
            stream->close();
        }
        EXPECT_EQ(read, c.output) << c.name;
        EXPECT_NE(authorization.executeWithPrivileges(reference, "/bin/ls", 0, {"/"}, stream),
                  errAuthorizationSuccess)
            << c.name << ": nothing but the install is run with the right";
        authorization.free(reference, 0);
        EXPECT_NE(
            authorization.executeWithPrivileges(reference, "/bin/sh", 0, {"-c", "true"}, stream),
            errAuthorizationSuccess)
            << c.name << ": a released reference grants nothing";
    }

    // Nothing is ever written at no-pkexec, so create has no program to ask.
    LinuxTaskLauncher tasks;
    LinuxAuthorization withoutPolkit(
        tasks, [] { return false; }, helper, scratch.filePath("no-pkexec"));
    AuthorizationRef reference = 0;
    EXPECT_NE(withoutPolkit.create({{"system.privilege.admin", 0, nullptr, 0}}, 19, reference),
              errAuthorizationSuccess)
        << "without pkexec nobody can grant the right";
}

}  // namespace
