#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal/PolkitTextAgent.h"

namespace {

using namespace std::chrono_literals;

// A stand-in for pkttyagent that writes to its terminal as pkttyagent does: it registers, then,
// once asked to, announces an authentication in colour, asks for a password with its terminal's
// echo off, keeps what was typed and says it is done.
constexpr char kAgent[] = R"(#!/bin/sh
exec 3>&-
while [ ! -e "$0.ask" ]; do sleep 0.02; done
printf '\033[1;31m==== AUTHENTICATING FOR org.exfatbar.mount-system ====\n\033[0m'
printf 'Authentication is required to mount\n'
printf 'Password: '
stty -echo
read -r typed
stty echo
printf '\n'
printf '%s' "$typed" >"$0.typed"
printf '\033[1;31m==== AUTHENTICATION COMPLETE ====\n\033[0m'
exec sleep 60
)";

// What arrives on `fd` until it holds `wanted`, or 10 seconds have passed.
std::string readUntil(int fd, const std::string& wanted, std::string& seen) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (seen.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 100) > 0) {
            char buffer[1024];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                seen.append(buffer, static_cast<size_t>(got));
            }
        }
    }
    return seen;
}

bool echoIsOn(int terminal) {
    termios settings{};
    return ::tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

TEST(PolkitTextAgent, TheAgentsTextComesWithoutEscapesAndThePasswordUnseen) {
    QTemporaryDir scratch;
    const QString tool = scratch.filePath("pkttyagent");
    {
        QFile file(tool);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kAgent);
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // The user's terminal: a pseudo-terminal whose other side this test types into.
    const int keyboard = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(keyboard, 0);
    ASSERT_EQ(::grantpt(keyboard), 0);
    ASSERT_EQ(::unlockpt(keyboard), 0);
    const int terminal = ::open(::ptsname(keyboard), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    int output[2];
    ASSERT_EQ(::pipe(output), 0);

    std::string shown;
    {
        PolkitTextAgent agent(tool.toStdString(), terminal, output[1]);
        std::string why;
        ASSERT_TRUE(agent.start(&why, true)) << why;
        EXPECT_TRUE(echoIsOn(terminal)) << "nothing is asked yet";

        QFile(tool + ".ask").open(QIODevice::WriteOnly);
        readUntil(output[0], "Password: ", shown);
        ASSERT_NE(shown.find("Password: "), std::string::npos) << shown;
        // The agent's pseudo-terminal takes its echo off a moment after the prompt; the user's
        // terminal is quiet from the start of the authentication.
        EXPECT_FALSE(echoIsOn(terminal)) << "a password typed now would be shown";
        ASSERT_EQ(::write(keyboard, "my secret\n", 10), 10);
        readUntil(output[0], "AUTHENTICATION COMPLETE ====\n", shown);
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(echoIsOn(terminal)) << "the terminal's echo comes back afterwards";
    }
    QFile typed(tool + ".typed");
    ASSERT_TRUE(typed.open(QIODevice::ReadOnly));
    EXPECT_EQ(typed.readAll(), "my secret");
    EXPECT_EQ(shown,
              "==== AUTHENTICATING FOR org.exfatbar.mount-system ====\n"
              "Authentication is required to mount\n"
              "Password: \n"
              "==== AUTHENTICATION COMPLETE ====\n")
        << "no escape sequence, no carriage return, the password nowhere";
    for (const int fd : {keyboard, terminal, output[0], output[1]}) {
        ::close(fd);
    }
}

}  // namespace
