// The lock's shared-memory object: one planted by another user, or one that others may write,
// is refused rather than trusted.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

TEST(LockObject, APlantedObjectIsRefused) {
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
    NamedLock* lock = NamedLockOpen(name.c_str());
    EXPECT_EQ(lock, nullptr);
    NamedLockClose(lock);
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
