// The operating-system services the ticker core needs, stated in the core's own terms.
// platform/posix and platform/win32 each implement all of it; the build picks one. No system
// type crosses this header, so the core never needs to know which platform it runs on.
#pragma once

#include <cstddef>
#include <cstdint>

// A point in time: 100-nanosecond ticks since 1601-01-01 00:00 UTC.
typedef uint64_t FileTime;

const uint64_t kTicksPerSecond = 10000000ULL;
const uint64_t kTicksPerMinute = 60 * kTicksPerSecond;
const uint64_t kTicksPerMillisecond = kTicksPerSecond / 1000;

// ---- Process and module -------------------------------------------------------------------

// Defined by the core, called by the platform's load and unload notifications (the only calls
// from the platform into the core). ModuleAttach creates the module's state and reads its
// settings; `module` is any address inside the module. ModuleDetach writes back what is kept
// across loads and releases the state.
void ModuleAttach(const void* module);
void ModuleDetach();

// Starts the services that need it once per load; returns 0 on success. The internet library
// is not among them: it is loaded and set up at the first download, and a failure there leaves
// the internet off until the unload.
int PlatformStartup();

// Stops what PlatformStartup started. No operation when it never ran.
void PlatformShutdown();

// Writes the full path of the module containing the address `module` into area; returns 0 on
// success, 1 when the path is unknown or does not fit in size bytes.
int ModuleFilePath(const void* module, char* area, size_t size);

// The parent of the cache directory: the value of TEMP, or the platform's usual fallback when
// TEMP is unset or empty, always as an absolute path (a relative value is taken against the
// working directory once, when the value is first seen). Never NULL.
const char* TemporaryParent();

// The user's own cache place, for when the cache directory under the platform's usual
// fallback parent cannot be used (a neighbour made it first): on POSIX $XDG_CACHE_HOME, else
// ~/.cache, created when missing, but never in a home of another user's (then .cache in the
// home the user database names). NULL where the user named the parent (TEMP, or TMPDIR), or
// where the platform has no such place.
const char* PrivateCacheParent();

// ---- Profile (settings) files -------------------------------------------------------------

// Value of key in section of file as a decimal integer (white space, optional sign, digits up
// to the first other character); def when the file, section or key is absent or the value is
// empty.
int ProfileReadInt(const char* section, const char* key, int def, const char* file);

// Copies the value of key in section of file into area, cut to size - 1 characters, or def
// when the file, section or key is absent or the value is empty. Returns the characters copied.
size_t ProfileReadString(const char* section, const char* key, const char* def, char* area,
                         size_t size, const char* file);

// Creates or replaces key in section, creating the section and the file when needed and
// keeping every other byte of the file. Returns 0 on success, 1 when nothing was changed.
int ProfileWriteString(const char* section, const char* key, const char* value, const char* file);

// True when section of file holds key, whatever its value (empty included).
bool ProfileKeyPresent(const char* section, const char* key, const char* file);

// Adds key with value to section as ProfileWriteString does, but only when the section holds no
// such key: a key already in the file keeps its value, whatever it is (empty included). Returns
// 0 when the key is in the file afterwards, 1 when it could not be added.
int ProfileAddString(const char* section, const char* key, const char* value, const char* file);

// ---- Named lock ---------------------------------------------------------------------------

struct NamedLock;  // opaque, owned by the platform

enum LockWaitResult {
  kLockAcquired = 0,   // the caller holds the lock
  kLockAbandoned = 1,  // the caller holds the lock; its last holder ended without releasing it
  kLockTimedOut = 2,   // not acquired within the time given
  kLockFailed = 3      // not acquired for another reason
};

// Creates or opens the system-wide lock of that name, not held by the caller; NULL on failure.
NamedLock* NamedLockOpen(const char* name);

// Waits at most milliseconds for the lock.
LockWaitResult NamedLockWait(NamedLock* lock, unsigned milliseconds);

// Releases a lock that the caller holds.
void NamedLockRelease(NamedLock* lock);

// Closes the handle. No operation when lock is NULL.
void NamedLockClose(NamedLock* lock);

enum LockQueryResult {
  kLockQueryFree = 0,     // no call holds the lock now (or none has made it yet)
  kLockQueryHeld = 1,     // a call holds it now
  kLockQueryRefused = 2   // it cannot be opened: the data calls answer the time-out message
};

// Tells where the system-wide lock of that name lives (a text for people, into place, cut to
// size - 1) and whether a call holds it now, without creating anything: no lock object, no
// file. A lock left abandoned by a holder that ended is made consistent and counts as free.
LockQueryResult NamedLockQuery(const char* name, char* place, size_t size);

// ---- Time ---------------------------------------------------------------------------------

// The current UTC time at full resolution.
FileTime CurrentFileTime();

// The current UTC time through the broken-down calendar form, so cut to the whole millisecond.
FileTime CurrentFileTimeMillis();

// ---- Files and directories ----------------------------------------------------------------

// The separator between a directory and a name in the paths this platform forms.
char PathSeparator();

// True when c terminates a directory part of a path on this platform.
bool IsPathSeparator(char c);

// True when the file system rejects the byte c inside a file name.
bool FileNameCharRejected(unsigned char c);

// True when name (the part before any extension) names a device rather than a file.
bool FileNameReserved(const char* name);

// True when the file system drops c from the end of a file name, so that a name ending in it
// and the same name without it are one file.
bool FileNameEndDropped(unsigned char c);

// Makes sure directory exists and is safe to keep the cache in, creating it when needed.
// Returns 0 when files may be placed in it, 1 otherwise, with why it cannot serve in why (cut
// to size - 1; the empty text when it serves, and why may be NULL): a parent others may swap
// it in names that parent.
int CacheDirectoryRefusal(const char* directory, char* why, size_t size);

// Reads the last-write time of the file or directory at path; returns 0 on success, 1 when it
// cannot be opened.
int FileLastWriteTime(const char* path, FileTime* lastWrite);

// What tells one state of a file from another: a file replaced (another renamed over it) or
// rewritten differs from what it was in at least one of these.
struct FileStamp {
  FileTime written;  // last-write time
  int64_t size;      // length in bytes
  uint64_t volume;   // the device or volume it lives on
  uint64_t id;       // its number there (inode, file index)
};

// Reads the stamp of the file at path (a link followed); returns 0 on success, 1 when it
// cannot be opened.
int FileStampAt(const char* path, FileStamp* stamp);

// Whether the file at path can be opened for reading, tried without blocking (a FIFO or a
// device answers at once). Returns 0 when it can; else 1 with why in area (cut to size - 1):
// "absent" when there is no such file, otherwise the system's reason.
int FileReadable(const char* path, char* why, size_t size);

// When path names a symbolic link, writes its target into area (cut to size - 1) and returns
// 0; returns 1 when it names none (or the platform has none).
int FileLinkTarget(const char* path, char* area, size_t size);

struct OutputFile;  // opaque, owned by the platform

// Creates (or truncates) the file at path for writing; NULL on failure.
OutputFile* OutputFileCreate(const char* path);

// Writes count bytes; returns the number of bytes written.
size_t OutputFileWrite(OutputFile* file, const void* bytes, size_t count);

// Flushes the file to the disk and closes it; returns 0 when everything written is on disk.
int OutputFileClose(OutputFile* file);

// Every temporary file the module makes ends in this (".~part").
extern const char kTemporaryFileSuffix[];

// Creates, exclusively, a temporary file of this download's own in the directory of target
// (whose file name is the last part of the path), for OutputFileCommit to put in target's
// place. The directory is opened once, without following a link, and must be a directory of
// the user's own that no one else may write; everything after happens relative to that
// handle. Temporary files that earlier downloads of target left behind (a crash) are removed
// first; one that a live download is writing is left alone. NULL on failure.
OutputFile* OutputFileCreateBeside(const char* target);

// Flushes and closes a file from OutputFileCreateBeside and renames it over its target in one
// step. Returns 0 on success; on failure the temporary file is removed and target untouched.
int OutputFileCommit(OutputFile* file);

// Closes a file from OutputFileCreateBeside and removes it.
void OutputFileDiscard(OutputFile* file);

// True when some process, this one included, holds a temporary file of target's from
// OutputFileCreateBeside that it has neither committed nor discarded: a writer that ended
// (a crash) holds none. False when the directory cannot be read.
bool DownloadInProgress(const char* target);

// Replaces target by source in one step, so a reader sees the old or the new file, never a
// mix. Returns 0 on success.
int FileReplace(const char* source, const char* target);

// Removes the file at path, a file in the cache directory; returns 0 on success or when there
// was no such file, 1 when the directory is not one OutputFileCreateBeside would write in.
int FileRemove(const char* path);

// Sets the last-write time of the existing file at path, a file in the cache directory, to
// now, leaving its bytes as they are; the directory is checked as by OutputFileCreateBeside.
// Returns 0 on success.
int FileTouch(const char* path);

// A file open for reading: the platform's handle, opaque to the core and held by value, so
// opening one allocates nothing.
struct InputFile {
  intptr_t handle;  // the platform's own; meaningful only between open and close
};

// Opens the existing file at path for reading, as any reader of the path would (links are
// followed), at its start. Returns 0, or 1 when it cannot be opened (file then holds nothing
// to close).
int InputFileOpen(const char* path, InputFile* file);

// The length of the open file in bytes, the reading position left where it was; -1 when the
// file cannot tell (a pipe, say).
int64_t InputFileLength(InputFile* file);

// Moves the reading position to offset bytes from the start. Returns 0 on success.
int InputFileSeek(InputFile* file, int64_t offset);

// Reads up to count bytes from the reading position into area and moves the position past
// them. Returns the bytes read: fewer than count only at the end of the file or on an error.
size_t InputFileRead(InputFile* file, void* area, size_t count);

// Reads the stamp of the open file (the one opened, whatever its path names since); returns
// 0 on success.
int InputFileStamp(InputFile* file, FileStamp* stamp);

// Closes a file InputFileOpen opened.
void InputFileClose(InputFile* file);

// ---- Internet (shaped after the system library the module was made for) -----------------

struct NetHandle;  // opaque, owned by the platform: a session or a request

// True when the system considers itself connected to a network through which probeAddress
// may be reached. For an empty probeAddress (no probe wanted) the system's own connected
// state alone answers, and true where the platform keeps none.
bool NetConnectedState(const char* probeAddress);

// True when a connection to the host of address can be made within timeoutSeconds.
bool NetCheckConnection(const char* address, int timeoutSeconds);

// Opens a session that sends userAgent, whose requests give up when a connection is not made
// within connectSeconds, when the transfer moves less than a byte per second for stallSeconds
// (values below 1 mean the platform's defaults, 10 and 20), or when totalMilliseconds have
// passed since the request was opened, redirects and all (below 1: no such limit); NULL on
// failure.
NetHandle* NetOpenSession(const char* userAgent, int connectSeconds, int stallSeconds,
                          int64_t totalMilliseconds);

// Opens address on session and waits for the response head; NULL when the address cannot be
// opened (bad form, scheme other than http or https, no connection, transfer failed).
NetHandle* NetOpenAddress(NetHandle* session, const char* address);

// Opens address as NetOpenAddress does, for a feed: asks for a compressed body, which the
// platform decodes (NetRead delivers the decoded bytes and fails on a compressed stream cut
// short, corrupt or of a coding not asked for; NetAnnouncedLength knows no length),
// and when etag or lastModified is not empty makes the request conditional on it
// (If-None-Match, If-Modified-Since), so that an unchanged feed answers 304 without a body.
NetHandle* NetOpenFeedAddress(NetHandle* session, const char* address, const char* etag,
                              const char* lastModified);

// Copies the ETag and Last-Modified of the final response of request into the two areas; an
// area gets the empty text when its header is absent, longer than its size - 1 or holds
// anything but printable ASCII.
void NetResponseValidators(NetHandle* request, char* etag, size_t etagSize, char* lastModified,
                           size_t lastModifiedSize);

// Reads up to size bytes of the response body into area and sets *delivered. Returns true on
// success; success with 0 bytes delivered means the body is complete. A body that ended before
// its announced length, or a broken transfer, reads as failure.
bool NetRead(NetHandle* request, void* area, size_t size, size_t* delivered);

// The HTTP status of the final response of request (after redirects), 0 when unknown.
long NetStatusCode(NetHandle* request);

// The body length the final response announced (Content-Length), or -1 when it announced none.
int64_t NetAnnouncedLength(NetHandle* request);

// Writes into area what became of the latest request: for a request, the network library's
// reason when its transfer broke off ("timed out after 30 s", "connection broken"), else
// "<status> <reason phrase>" of its final response ("404 Not Found"; the status alone when
// the server gave no reason); for a session whose NetOpenAddress or NetOpenFeedAddress
// answered NULL, why ("could not resolve host", "connection refused", "TLS certificate not
// trusted"). The empty text when nothing is known.
void NetOutcome(NetHandle* handle, char* area, size_t size);

// Closes a request or a session. No operation when handle is NULL.
void NetClose(NetHandle* handle);

// Loads and sets up the internet library now, on the calling thread, so that a worker started
// afterwards loads nothing (no loader lock is taken on it). True when downloads can be made.
bool NetPrepare();

// Makes every transfer of the module, running or begun later, fail soon (a wait in progress
// is woken at once): its reads fail and opening answers NULL. Callable from any thread; lasts
// until the unload.
void NetAbandonTransfers();

// True once NetAbandonTransfers was called.
bool NetTransfersAbandoned();

// Forgets the transfers of the process this one was forked from (their threads are not here),
// so this process's own begin afresh. Called once in a forked child, by the one thread that
// found the fork, before any transfer of the child's. No operation where there is no fork.
void NetForked();

// ---- Threads ------------------------------------------------------------------------------

// The calling thread's identity: never 0, and no two threads alive at once share one (a thread
// that ended may leave its identity to a later one).
uint64_t CurrentThreadIdentity();

struct ThreadLock;  // opaque, owned by the platform: an in-process mutex with one condition

// Creates an in-process lock, not held; NULL when the system has none to give.
ThreadLock* ThreadLockCreate();

// Takes the lock, waiting as long as another thread holds it. Not recursive.
void ThreadLockEnter(ThreadLock* lock);

// Releases a lock the caller holds.
void ThreadLockLeave(ThreadLock* lock);

// Releases the lock the caller holds, waits until ThreadLockWake is called or milliseconds
// have passed (or, rarely, for no reason: callers look again at what they wait for), and takes
// the lock again before returning.
void ThreadLockWait(ThreadLock* lock, unsigned milliseconds);

// Wakes every thread waiting in ThreadLockWait on lock. The caller holds the lock.
void ThreadLockWake(ThreadLock* lock);

// Releases a lock no thread holds or waits on. No operation when lock is NULL.
void ThreadLockClose(ThreadLock* lock);

struct Worker;  // opaque, owned by the platform: a thread of the module's own

typedef void (*WorkerMain)(void* context);

// Starts a thread that runs main(context) once. While it runs, the module cannot be unmapped
// under it: on Windows the thread holds a reference to the module of its own and gives it up
// as it ends (so the loader's unload notification comes only after it, on whichever thread lets
// the last reference go); on POSIX the unload notification waits for it (WorkerFinish). The
// thread takes no signals. NULL when no thread could be started.
Worker* WorkerStart(WorkerMain main, void* context);

// Frees the record of a worker that belongs to the process this one was forked from: its
// thread is not in this process, so it is neither waited for nor told anything. No operation
// for NULL.
void WorkerForsake(Worker* worker);

// The number of the calling process: a change from one call to the next means the module's
// memory was copied into a forked child.
uint32_t CurrentProcessId();

// Lets go of a worker whose main has returned or is about to, without running more of the
// module's code on it: on POSIX waits for its thread to end (so it never runs in unmapped code);
// on Windows only closes the handle, for the thread ends by itself and is never waited for
// inside the loader's notification. No operation for NULL.
void WorkerFinish(Worker* worker);

// ---- Text encodings -----------------------------------------------------------------------

// Converts count bytes of text from the character set named from (as a feed declares it:
// "UTF-8", "windows-1252", "ISO-8859-1", ...) to the one named to, or to the host's text
// encoding when to is NULL (UTF-8 on POSIX, the ANSI code page on Windows), into area of size
// bytes, always terminated. Characters the target cannot show and bytes that are no character
// of the source become '?'. Returns 0 when everything was converted, 1 when a character set is
// unknown here (area empty), 2 when area was too small (cut at a character's end). A warm call
// allocates nothing.
int ConvertText(const char* from, const char* to, const char* text, size_t count, char* area,
                size_t size);

// Releases what ConvertText keeps between calls. No operation when it keeps nothing.
void ConvertTextRelease();

// True when the host's text encoding is UTF-8 (always on POSIX; on Windows when the ANSI code
// page is 65001), so that text known to be UTF-8 needs no conversion for the host.
bool HostTextIsUtf8();
