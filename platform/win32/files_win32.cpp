// Module path, environment, files and directories on Windows.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/bounded.h"
#include "platform/platform.h"

namespace {

const DWORD kModulePathArea = 260;  // what the system is asked for, terminator included

// The cache parent, made absolute: the cache directory test below leaves the process's
// current directory inside the cache directory, so a relative TEMP would name a different
// folder at every later call. A relative value is resolved once, against the directory the
// process was in when the value was first seen, and kept while TEMP keeps that value.
char g_temporaryParent[MAX_PATH + 1];
char g_temporaryValue[MAX_PATH + 1];  // the value of TEMP that g_temporaryParent was made from

const char* const kDeviceNames[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

FileTime FromFileTime(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

bool IsDirectory(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Copies the full form of path into g_temporaryParent without a trailing separator; false when
// it does not fit.
bool SetTemporaryParent(const char* path) {
  DWORD length = GetFullPathNameA(path, sizeof g_temporaryParent, g_temporaryParent, NULL);
  if (length == 0 || length >= sizeof g_temporaryParent) return false;
  // Keep the separator of a drive's root ("C:\"), drop any other.
  while (length > 3 && IsPathSeparator(g_temporaryParent[length - 1]))
    g_temporaryParent[--length] = '\0';
  return true;
}

}  // namespace

int ModuleFilePath(const void* module, char* area, size_t size) {
  HMODULE handle = NULL;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<const char*>(module), &handle))
    return 1;
  char path[kModulePathArea];
  DWORD length = GetModuleFileNameA(handle, path, kModulePathArea);
  // A result of the whole area means the path was cut.
  if (length == 0 || length >= kModulePathArea) return 1;
  return CopyText(area, size, path);
}

const char* TemporaryParent() {
  const char* temp = getenv("TEMP");
  if (temp && temp[0]) {
    if (g_temporaryValue[0] && strcmp(temp, g_temporaryValue) == 0) return g_temporaryParent;
    if (SetTemporaryParent(temp)) {
      if (CopyText(g_temporaryValue, sizeof g_temporaryValue, temp)) g_temporaryValue[0] = '\0';
      return g_temporaryParent;
    }
  }
  g_temporaryValue[0] = '\0';
  // The system's own choice: TMP, TEMP, the user's profile or the Windows directory.
  char fallback[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof fallback, fallback);
  if (length > 0 && length < sizeof fallback && SetTemporaryParent(fallback))
    return g_temporaryParent;
  return "C:\\Windows\\Temp";
}

char PathSeparator() { return '\\'; }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

bool FileNameCharRejected(unsigned char c) {
  return c < 0x20 || strchr("\\/:*?\"<>|", c) != NULL;
}

bool FileNameReserved(const char* name) {
  // The system takes the part before the first full stop, without trailing spaces, as the
  // device name: "con", "CON.txt" and "Con .x" all name the console.
  size_t length = strcspn(name, ".");
  while (length > 0 && name[length - 1] == ' ') length--;
  for (const char* device : kDeviceNames) {
    if (strlen(device) == length && _strnicmp(name, device, length) == 0) return true;
  }
  return false;
}

bool FileNameEndDropped(unsigned char c) { return c == '.' || c == ' '; }

const char kTemporaryFileSuffix[] = ".~part";

// TEMP is the user's own on Windows, and the fallback (GetTempPath) a per-user folder too.
const char* PrivateCacheParent() { return NULL; }

int CacheDirectoryRefusal(const char* directory, char* why, size_t size) {
  if (why != NULL && size > 0) why[0] = '\0';
  if (SetCurrentDirectoryA(directory)) return 0;
  if (CreateDirectoryA(directory, NULL)) return 0;
  // Another process may have created it between the two calls.
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS && IsDirectory(directory)) return 0;
  if (why != NULL && error == ERROR_ALREADY_EXISTS)
    FormatText(why, size, "it is not a directory");
  else if (why != NULL)
    FormatText(why, size, "it cannot be made (system error %lu)", static_cast<unsigned long>(error));
  return 1;
}

int FileLastWriteTime(const char* path, FileTime* lastWrite) {
  // Backup semantics: a directory of that name opens as well. A pipe's server learns nothing of
  // the caller it could act as.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                            OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS,
                            NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  FILETIME written;
  BOOL ok = GetFileTime(file, NULL, NULL, &written);
  CloseHandle(file);
  if (!ok) return 1;
  *lastWrite = FromFileTime(written);
  return 0;
}

int FileStampAt(const char* path, FileStamp* stamp) {
  // Opened as for the last-write time, to read only the attributes.
  HANDLE file = CreateFileA(path, FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS,
                            NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  BY_HANDLE_FILE_INFORMATION info;
  BOOL ok = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!ok) return 1;
  stamp->written = FromFileTime(info.ftLastWriteTime);
  stamp->size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
                                     info.nFileSizeLow);
  stamp->volume = info.dwVolumeSerialNumber;
  stamp->id = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return 0;
}

struct OutputFile {
  HANDLE handle;
  char temporary[MAX_PATH];  // OutputFileCreateBeside: the file being written
  char target[MAX_PATH];     // and the file it is to replace
  bool deleteOnClose;        // the system deletes it when handle closes
};

OutputFile* OutputFileCreate(const char* path) {
  HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              CREATE_ALWAYS, FILE_FLAG_WRITE_THROUGH | FILE_FLAG_SEQUENTIAL_SCAN,
                              NULL);
  if (handle == INVALID_HANDLE_VALUE) return NULL;
  OutputFile* file = new (std::nothrow) OutputFile;
  if (file == NULL) {
    CloseHandle(handle);
    return NULL;
  }
  file->handle = handle;
  file->deleteOnClose = false;
  return file;
}

size_t OutputFileWrite(OutputFile* file, const void* bytes, size_t count) {
  size_t done = 0;
  const char* p = static_cast<const char*>(bytes);
  while (done < count) {
    size_t left = count - done;
    DWORD ask = left > 0x10000000U ? 0x10000000U : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(file->handle, p + done, ask, &written, NULL) || written == 0) break;
    done += written;
  }
  return done;
}

int OutputFileClose(OutputFile* file) {
  int result = FlushFileBuffers(file->handle) ? 0 : 1;
  if (!CloseHandle(file->handle)) result = 1;
  delete file;
  return result;
}

namespace {

// Temporary files of one target, beside it: "." + 16 hexadecimal digits of a hash of the
// target's file name + "-", the writer's process and a count, then kTemporaryFileSuffix.
LONG g_temporaryCount = 0;  // temporary files this process made; interlocked

// Whether a part file that could not be opened or deleted for this error is a live writer's.
bool HeldByAWriter(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// Sets whether the system deletes the file of handle when its last handle closes. Set from its
// creation, a part file goes with its writer however the writer ends, process end and
// termination included; cleared just before the commit renames it into place. (The flag
// FILE_FLAG_DELETE_ON_CLOSE would do the first, but cannot be taken back for the commit.)
bool SetDeleteOnClose(HANDLE handle, bool deleteIt) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = deleteIt ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) !=
         FALSE;
}

// Looks at the temporary files of target (its directory part directoryLength bytes long,
// their names beginning with the hash given): a live writer's file cannot be deleted, as it is
// open without delete sharing (sharing violation) and marked for deletion at its close (access
// denied, as to any open of a file whose deletion is pending). Removes the others when
// removeLeftovers is set. Returns true when a live writer holds one.
bool VisitTemporaries(const char* target, size_t directoryLength, unsigned long long hash,
                      bool removeLeftovers) {
  char pattern[MAX_PATH];
  if (snprintf(pattern, sizeof pattern, "%.*s.%016llx-*%s", static_cast<int>(directoryLength),
               target, hash, kTemporaryFileSuffix) >= static_cast<int>(sizeof pattern))
    return false;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool held = false;
  do {
    char temporary[MAX_PATH];
    if (snprintf(temporary, sizeof temporary, "%.*s%s", static_cast<int>(directoryLength), target,
                 found.cFileName) >= static_cast<int>(sizeof temporary))
      continue;
    if (removeLeftovers) {
      if (!DeleteFileA(temporary) && HeldByAWriter(GetLastError())) held = true;
      continue;
    }
    HANDLE probe = CreateFileA(temporary, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               NULL, OPEN_EXISTING, 0, NULL);
    if (probe != INVALID_HANDLE_VALUE)
      CloseHandle(probe);
    else if (HeldByAWriter(GetLastError()))
      held = true;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return held;
}

// The start of target's file name within it, or NULL when target names no file in a directory
// or is too long; *hash gets the hash its temporary files are named by.
const char* TemporaryName(const char* target, unsigned long long* hash) {
  const char* name = target;
  for (const char* p = target; *p; p++)
    if (*p == '\\' || *p == '/') name = p + 1;
  if (name[0] == '\0' || name == target || strlen(target) >= MAX_PATH) return NULL;
  *hash = 14695981039346656037ULL;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++)
    *hash = (*hash ^ *p) * 1099511628211ULL;
  return name;
}

}  // namespace

OutputFile* OutputFileCreateBeside(const char* target) {
  unsigned long long hash = 0;
  const char* name = TemporaryName(target, &hash);
  if (name == NULL) return NULL;
  size_t directoryLength = static_cast<size_t>(name - target);
  OutputFile* file = new (std::nothrow) OutputFile;
  if (file == NULL) return NULL;
  VisitTemporaries(target, directoryLength, hash, true);
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; handle == INVALID_HANDLE_VALUE && attempt < 16; attempt++) {
    unsigned count = static_cast<unsigned>(InterlockedIncrement(&g_temporaryCount));
    if (snprintf(file->temporary, sizeof file->temporary, "%.*s.%016llx-%lu-%u%s",
                 static_cast<int>(directoryLength), target, hash, GetCurrentProcessId(), count,
                 kTemporaryFileSuffix) >= static_cast<int>(sizeof file->temporary))
      break;
    // Exclusive: never a file another writer already holds.
    handle = CreateFileA(file->temporary, GENERIC_WRITE | DELETE, FILE_SHARE_READ, NULL,
                         CREATE_NEW, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    delete file;
    return NULL;
  }
  // Where the file system cannot, the file is removed by the discard, or by a later download's
  // sweep when its writer ended first.
  file->deleteOnClose = SetDeleteOnClose(handle, true);
  file->handle = handle;
  memcpy(file->target, target, strlen(target) + 1);
  return file;
}

int OutputFileCommit(OutputFile* file) {
  bool ok = FlushFileBuffers(file->handle) != FALSE;
  // Kept from here on, for the rename; a writer that ends in between leaves a part file that
  // no one holds, which the next download sweeps.
  ok = ok && (!file->deleteOnClose || SetDeleteOnClose(file->handle, false));
  if (!CloseHandle(file->handle)) ok = false;
  ok = ok && MoveFileExA(file->temporary, file->target,
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  if (!ok) DeleteFileA(file->temporary);
  delete file;
  return ok ? 0 : 1;
}

void OutputFileDiscard(OutputFile* file) {
  CloseHandle(file->handle);
  DeleteFileA(file->temporary);
  delete file;
}

bool DownloadInProgress(const char* target) {
  unsigned long long hash = 0;
  const char* name = TemporaryName(target, &hash);
  return name != NULL && VisitTemporaries(target, static_cast<size_t>(name - target), hash, false);
}

int FileReplace(const char* source, const char* target) {
  return MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : 1;
}

int FileRemove(const char* path) {
  if (DeleteFileA(path)) return 0;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : 1;
}

int FileTouch(const char* path) {
  HANDLE file = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  BOOL set = SetFileTime(file, NULL, NULL, &now);
  CloseHandle(file);
  return set ? 0 : 1;
}

int FileReadable(const char* path, char* why, size_t size) {
  // As the module's reads take it (InputFileOpen): only a file on a disk is read at all.
  InputFile input;
  if (InputFileOpen(path, &input) == 0) {
    InputFileClose(&input);
    return 0;
  }
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
    CopyText(why, size, "absent");
  else if (error == ERROR_BAD_FILE_TYPE)
    CopyText(why, size, "not a file on a disk");
  else
    FormatText(why, size, "it cannot be opened (system error %lu)",
               static_cast<unsigned long>(error));
  return 1;
}

int FileLinkTarget(const char*, char* area, size_t size) {
  if (size > 0) area[0] = '\0';
  return 1;
}
