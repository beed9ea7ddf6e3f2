#include "platform/linux/LinuxAuthorization.h"

#include <QFile>

#include <cstring>

namespace {

// The output of a privileged process that has already ended, read from memory.
class CapturedStream : public PrivilegedStream {
  public:
    explicit CapturedStream(QByteArray output) : output_(std::move(output)) {}

    std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t left = static_cast<std::size_t>(output_.size()) - position_;
        const std::size_t count = std::min(size, left);
        std::memcpy(buffer, output_.constData() + position_, count);
        position_ += count;
        return count;
    }
    void close() override { output_.clear(); }

  private:
    QByteArray output_;
    std::size_t position_ = 0;
};

}  // namespace

LinuxAuthorization::LinuxAuthorization(TaskLauncher& tasks, std::function<bool()> isRoot,
                                       QString helper, QString pkexec)
    : tasks_(tasks),
      isRoot_(std::move(isRoot)),
      helper_(std::move(helper)),
      pkexec_(std::move(pkexec)) {}

std::int32_t LinuxAuthorization::create(const QList<AuthorizationItem>& rights, std::uint32_t,
                                        AuthorizationRef& reference) {
    for (const AuthorizationItem& item : rights) {
        if (item.name != "system.privilege.admin") {
            return errAuthorizationDenied;
        }
    }
    // Without root, polkit asks when the tool is started: pkexec has to be there to ask at all.
    if (!isRoot_() && !QFile::exists(pkexec_)) {
        return errAuthorizationDenied;
    }
    reference = next_++;
    live_.append(reference);
    return errAuthorizationSuccess;
}

std::int32_t LinuxAuthorization::executeWithPrivileges(AuthorizationRef reference,
                                                       const QString& tool, std::uint32_t,
                                                       const QList<QByteArray>& arguments,
                                                       std::unique_ptr<PrivilegedStream>& stream) {
    if (!live_.contains(reference)) {
        return errAuthorizationDenied;
    }
    const bool viaPolkit = !isRoot_();
    QString launchPath = tool;
    QStringList argumentTexts;
    for (const QByteArray& argument : arguments) {
        argumentTexts.append(QString::fromUtf8(argument));
    }
    if (viaPolkit) {
        // The helper's install-tools runs the install script of its own tools folder and nothing
        // else: no other tool is started with the administrator's right.
        if (tool != "/bin/sh" || arguments.size() != 2 || arguments[0] != "-c") {
            return errAuthorizationToolExecuteFailure;
        }
        if (!QFile::exists(helper_)) {
            // Nobody was asked, and nothing can install: the caller's check finds the tools
            // missing and says so.
            stream = std::make_unique<CapturedStream>("the exfatbar helper is not installed at " +
                                                      helper_.toUtf8() + "\n");
            return errAuthorizationSuccess;
        }
        // The internal text agent would read the terminal that the menu reads.
        launchPath = pkexec_;
        argumentTexts = QStringList{"--disable-internal-agent", helper_, "install-tools"};
    }
    std::unique_ptr<Task> task;
    try {
        task = tasks_.launch(launchPath, argumentTexts, TimeLimit::Action);
    } catch (const PlatformError&) {
        return errAuthorizationToolExecuteFailure;
    }
    // pkexec's verdict comes only with its exit, so the run is waited for here and its output
    // handed back complete.
    QByteArray output;
    try {
        output = task->readDataToEndOfFile();
        task->waitUntilExit();
    } catch (const PlatformError&) {
        // Cut off: whether the script ran, and how far, is for the caller's check to find.
        return errAuthorizationSuccess;
    }
    if (viaPolkit) {
        const int exit = task->terminationStatus();
        if (exit == 126 || exit == 127) {
            return errAuthorizationCanceled;
        }
    }
    stream = std::make_unique<CapturedStream>(output);
    return errAuthorizationSuccess;
}

void LinuxAuthorization::free(AuthorizationRef reference, std::uint32_t) {
    live_.removeAll(reference);
}
