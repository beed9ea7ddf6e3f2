/*
 * Holds an exclusive, non-blocking flock on an opened directory descriptor. The descriptor kept in
 * fd_ is the lock, released when closed by a later successful acquire or by the destructor.
 */
#include "platform/posix/InstanceLock.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

InstanceLock::Outcome InstanceLock::acquire(const QString& directory) {
    const int fd =
        ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return Outcome::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        // Only EWOULDBLOCK means another holder; any other error reports Unavailable.
        return error == EWOULDBLOCK ? Outcome::HeldByAnother : Outcome::Unavailable;
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
    return Outcome::Acquired;
}
