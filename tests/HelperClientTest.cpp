#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

#include "standins/HelperClient.h"
#include "tests/LoopDisk.h"

namespace {

TEST(HelperClient, PkexecsRefusalsBecomeOneClearLine) {
    struct Case {
        const char* line;
        const char* verb;
        const char* shown;
    };
    const Case cases[] = {
        {"Error executing command as another user: Not authorized", "mount",
         "not authorized: polkit does not let you mount this partition"},
        {"Error executing command as another user: Not authorized", "force-unmount",
         "not authorized: polkit does not let you eject this volume"},
        {"Error executing command as another user: Not authorized", "detach-system",
         "not authorized: polkit does not let you unmount this partition"},
        {"This incident has been reported.", "mount", ""},
        {"", "mount", ""},
        {"Error executing command as another user: Request dismissed", "mount",
         "the request for a password was dismissed"},
        {"Error executing command as another user: No authentication agent found.", "unmount",
         "no polkit authentication agent is running to ask for a password"},
        {"Error executing command as another user: Something new", "mount",
         "pkexec: Something new"},
        // The helper's own lines pass as they are.
        {"/dev/sdb1 holds no exFAT file system", "mount", "/dev/sdb1 holds no exFAT file system"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(explainPkexecLine(c.line, c.verb), c.shown) << c.line;
    }
}

// A stand-in for pkexec that writes down who started it for which verb ("PID PARENT VERB") and
// answers for each verb as the case says: the helper's "needs the administrator's verb" (4),
// pkexec's "no authentication agent" (127), its "dismissed" (126), or a mount.
constexpr char kPkexec[] = R"SH(#!/bin/sh
[ "$1" = --disable-internal-agent ] || exit 99
echo "$$ $PPID $3" >>"$0.log"
case "$3:$(cat "$0.answers")" in
    mount:needs-administrator*) echo "/dev/sdz1 is not a removable disk: mounting it needs an administrator"; exit 4 ;;
    mount:no-agent-for-the-child*)
        if [ "$(wc -l <"$0.log")" -eq 1 ]; then
            echo "Error executing command as another user: No authentication agent found."; exit 127
        fi ;;
    *:dismissed*) echo "Error executing command as another user: Request dismissed"; exit 126 ;;
esac
echo "$3 done"
exit 0
)SH";

// The road from a stand-in to the helper as a user who is not root: the password-free request
// first, in a child; the one that may ask, where needed, by pkexec in the stand-in's own place.
TEST(HelperClient, ThePasswordFreeRequestFirstTheAskingOneInTheStandInsPlace) {
    struct Case {
        const char* name;
        const char* answers;
        const char* administratorsVerb;
        int status;
        QStringList verbs;  // in the order pkexec was started
        bool askedInPlace;  // the last request made by the stand-in's own process
        const char* output;
    };
    const Case cases[] = {
        {"granted without asking", "", "mount-system", 0, {"mount"}, false, "mount done\n"},
        {"the helper says the administrator's verb is needed",
         "needs-administrator",
         "mount-system",
         0,
         {"mount", "mount-system"},
         true,
         "mount-system done\n"},
        {"nobody to ask for the child",
         "no-agent-for-the-child",
         "mount-system",
         0,
         {"mount", "mount"},
         true,
         "mount done\n"},
        {"dismissed",
         "dismissed",
         "mount-system",
         126,
         {"mount"},
         false,
         "the request for a password was dismissed\n"},
        {"no administrator's verb: asked in place at once",
         "",
         "",
         0,
         {"mount"},
         true,
         "mount done\n"},
    };
    for (const Case& c : cases) {
        QTemporaryDir scratch;
        const QString pkexec = scratch.filePath("pkexec");
        const QString helper = scratch.filePath("exfatbar-helper");
        for (const QString& path : {pkexec, helper}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(path == pkexec ? kPkexec : "#!/bin/sh\n");
            file.close();
            ASSERT_TRUE(
                file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        QFile answers(pkexec + ".answers");
        ASSERT_TRUE(answers.open(QIODevice::WriteOnly));
        answers.write(c.answers);
        answers.close();

        // The driver is started by a shell whose process id is known: the stand-in's parent, as
        // exfatbar is.
        std::string output;
        const int status =
            runShell("sh -c 'echo $$ >\"$0.parent\"; \"$@\"; exit $?' '" + pkexec.toStdString() +
                         "' " + EXFATBAR_HELPER_CLIENT_DRIVER " '" + helper.toStdString() + "' '" +
                         pkexec.toStdString() + "' mount '" + c.administratorsVerb +
                         "' /dev/sdz1 /home/u/exfat-volumes/sdz1 2>&1",
                     &output);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(output, c.output) << c.name;
        QFile log(pkexec + ".log");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << c.name;
        const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
        QFile parentFile(pkexec + ".parent");
        ASSERT_TRUE(parentFile.open(QIODevice::ReadOnly)) << c.name;
        const QString parent = QString::fromUtf8(parentFile.readAll()).trimmed();
        QStringList verbs;
        for (const QString& line : lines) {
            verbs.append(line.section(' ', 2));
        }
        EXPECT_EQ(verbs, c.verbs) << c.name;
        ASSERT_FALSE(lines.isEmpty()) << c.name;
        // pkexec asks polkit about its parent: in the stand-in's place, that is exfatbar itself.
        EXPECT_EQ(lines.last().section(' ', 1, 1) == parent, c.askedInPlace) << c.name;
    }
}

}  // namespace
