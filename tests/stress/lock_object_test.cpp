// The lock's shared-memory object: one planted by another user, or one that others may write,
// is refused rather than trusted, and the lock moves to a place of the user's own.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "tests/support/test_support.h"

TEST(LockObject, APlantedObjectIsSidestepped) {
  struct Plant {
    const char* label;
    bool needsRoot;
    mode_t mode;
    uid_t owner;
  };
  const Plant plants[] = {
      {"writable by others", false, 0666, getuid()},
      {"another user's", true, 0600, 65534},
  };
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.label);
    if (plant.needsRoot && geteuid() != 0) continue;
    std::string name = "rdfticker-test-" + std::to_string(getpid());
    std::string object = "/" + name + "-" + std::to_string(getuid());
    int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, plant.mode), 0);
    if (plant.owner != getuid()) {
      ASSERT_EQ(fchown(fd, plant.owner, plant.owner), 0);
    }
    close(fd);
    // Not trusted, not waited for: the lock is a file in the user's runtime directory instead,
    // and every process of the user that finds the plant shares it.
    TempDir run;
    chmod(run.path.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", run.path.c_str(), 1);
    NamedLock* lock = NamedLockOpen(name.c_str());
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(FileExists(run / (name + ".lock")));
    ASSERT_EQ(NamedLockWait(lock, 0), kLockAcquired);
    std::string said;
    RunInChild([&] {
      NamedLock* other = NamedLockOpen(name.c_str());
      ChildSay(other == nullptr ? "none" : NamedLockWait(other, 100) == kLockTimedOut ? "waits" : "got it");
      return 0;
    }, &said);
    EXPECT_EQ(said, "waits\n");
    NamedLockRelease(lock);
    NamedLockClose(lock);
    unsetenv("XDG_RUNTIME_DIR");
    shm_unlink(object.c_str());
  }
  // With the planted object gone the name works again.
  std::string name = "rdfticker-test-" + std::to_string(getpid());
  NamedLock* lock = NamedLockOpen(name.c_str());
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(NamedLockWait(lock, 0), kLockAcquired);
  NamedLockRelease(lock);
  NamedLockClose(lock);
  shm_unlink(("/" + name + "-" + std::to_string(getuid())).c_str());
}
