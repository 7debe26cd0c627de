// The user's own places outside the temporary directory, private to the POSIX adapter: where the
// cache directory and the lock go when a neighbour made the usual ones first; and what the
// adapter's files share.
#pragma once

#include <sys/stat.h>

#include "platform/platform.h"

// Opens directory (an absolute path), following a link to it, and checks the handle: the
// descriptor of a directory of the user's own that nobody else may write, else -1. NULL gives
// -1. The caller closes the descriptor.
int OpenOwnPrivatePlace(const char* directory);

// The user's cache place, whatever TEMP and TMPDIR say: $XDG_CACHE_HOME when it is absolute,
// else ~/.cache, created when missing, provided its parent is a directory of the user's own (or
// root's). Where the environment names no such place (unset, relative, or in another user's
// home), .cache in the home the user database gives the user, on the same terms. NULL when
// none serves.
const char* UserCachePlace();

// The stamp of the file st describes.
void StampFromStat(const struct stat& st, FileStamp* stamp);
