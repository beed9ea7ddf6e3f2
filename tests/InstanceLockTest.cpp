/*
 * Checks InstanceLock: one holder per directory, separate directories locked apart, the lock freed
 * when its holder is destroyed, and Unavailable for a directory that does not exist.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>

#include "platform/posix/InstanceLock.h"

namespace {

TEST(InstanceLock, OneHolderPerDirectoryUntilItGoes) {
    QTemporaryDir base;
    std::optional<InstanceLock> first(std::in_place);
    EXPECT_EQ(first->acquire(base.path()), InstanceLock::Outcome::Acquired);
    InstanceLock second;
    EXPECT_EQ(second.acquire(base.path()), InstanceLock::Outcome::HeldByAnother);

    QTemporaryDir otherBase;
    InstanceLock elsewhere;
    EXPECT_EQ(elsewhere.acquire(otherBase.path()), InstanceLock::Outcome::Acquired);

    // Destroying the holder, not any call on it, frees the directory, so the second lock that was
    // refused can now take it.
    first.reset();
    EXPECT_EQ(second.acquire(base.path()), InstanceLock::Outcome::Acquired) << "the first let go";
}

TEST(InstanceLock, NothingToLockWhereThereIsNoDirectory) {
    QTemporaryDir scratch;
    InstanceLock lock;
    EXPECT_EQ(lock.acquire(scratch.filePath("missing")), InstanceLock::Outcome::Unavailable);
}

}  // namespace
