#pragma once

#include <functional>

#include "platform/Authorization.h"
#include "platform/TaskLauncher.h"

// Administrator rights on Linux. A process that already runs as root has them without asking
// and runs the tool itself. Any other asks polkit for exfatbar's own action, install-tools, whose
// request names exfatbar and the exFAT tools (never a root shell): pkexec runs exfatbar's helper,
// which forms the one install script itself, from root's own tools folder, runs it with /bin/sh
// and runs nothing else. So the only tool run this way is /bin/sh with "-c" and a script. pkexec's
// "dismissed" (126) and "not authorized" or "no authentication agent" (127) count as not granted;
// the helper itself never ends with either, whatever the script does, so every other end counts
// as started, and whether the install worked is for the caller to look at.
class LinuxAuthorization : public Authorization {
  public:
    // `tasks` starts the tool (or pkexec, found at `pkexec`, with the helper at `helper`);
    // `isRoot` tells whether this process runs as root.
    LinuxAuthorization(TaskLauncher& tasks, std::function<bool()> isRoot, QString helper,
                       QString pkexec = "/usr/bin/pkexec");

    std::int32_t create(const QList<AuthorizationItem>& rights, std::uint32_t flags,
                        AuthorizationRef& reference) override;
    std::int32_t executeWithPrivileges(AuthorizationRef reference, const QString& tool,
                                       std::uint32_t options, const QList<QByteArray>& arguments,
                                       std::unique_ptr<PrivilegedStream>& stream) override;
    void free(AuthorizationRef reference, std::uint32_t flags) override;

  private:
    TaskLauncher& tasks_;
    std::function<bool()> isRoot_;
    QString helper_;
    QString pkexec_;
    AuthorizationRef next_ = 1;
    QList<AuthorizationRef> live_;
};
