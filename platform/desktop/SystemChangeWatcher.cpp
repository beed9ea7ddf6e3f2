#include "platform/desktop/SystemChangeWatcher.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

SystemChangeWatcher::SystemChangeWatcher(QObject* parent) : QObject(parent) {
    settle_.setSingleShot(true);
    settle_.setInterval(200);
    connect(&settle_, &QTimer::timeout, this, &SystemChangeWatcher::changed);

    devices_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    bool watching = false;
    if (devices_ >= 0) {
        watching = ::inotify_add_watch(devices_, "/dev", IN_CREATE | IN_DELETE) >= 0;
        // Where udev runs, it rewrites a device's record on every event of the device, a new
        // file system or label on a partition whose node stayed included.
        ::inotify_add_watch(devices_, "/run/udev/data",
                            IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    if (watching) {
        devicesNotifier_ = std::make_unique<QSocketNotifier>(devices_, QSocketNotifier::Read);
        connect(devicesNotifier_.get(), &QSocketNotifier::activated, this, [this] {
            char events[4096];
            while (::read(devices_, events, sizeof events) > 0) {
            }
            settle_.start();
        });
    }
    // The kernel marks the mount table with an exceptional condition whenever it changes.
    mounts_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (mounts_ >= 0) {
        mountsNotifier_ = std::make_unique<QSocketNotifier>(mounts_, QSocketNotifier::Exception);
        connect(mountsNotifier_.get(), &QSocketNotifier::activated, this,
                [this] { settle_.start(); });
    }
}

SystemChangeWatcher::~SystemChangeWatcher() {
    devicesNotifier_.reset();
    mountsNotifier_.reset();
    for (int fd : {devices_, mounts_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}
