// Reading files on Windows: a file handle held in the core's InputFile. Only files on a disk are
// read: a named pipe, a console or another device named where a copy or its record belongs
// would block the reader (under the system-wide lock) or never end.
#include <windows.h>

#include "platform/platform.h"

namespace {

HANDLE HandleOf(const InputFile* file) { return reinterpret_cast<HANDLE>(file->handle); }

}  // namespace

int InputFileOpen(const char* path, InputFile* file) {
  // Others may read and write the file meanwhile, as the C library's readers let them, and
  // remove it. A pipe's server learns nothing of the caller it could act as (anonymous level),
  // and opening a pipe or a device does not wait; reading one is never tried.
  HANDLE handle = CreateFileA(path, GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN |
                                  SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS,
                              NULL);
  if (handle == INVALID_HANDLE_VALUE) return 1;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    SetLastError(ERROR_BAD_FILE_TYPE);  // what FileReadable tells
    return 1;
  }
  file->handle = reinterpret_cast<intptr_t>(handle);
  return 0;
}

int64_t InputFileLength(InputFile* file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(HandleOf(file), &size)) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

int InputFileSeek(InputFile* file, int64_t offset) {
  if (offset < 0) return 1;
  LARGE_INTEGER to;
  to.QuadPart = offset;
  return SetFilePointerEx(HandleOf(file), to, NULL, FILE_BEGIN) ? 0 : 1;
}

size_t InputFileRead(InputFile* file, void* area, size_t count) {
  char* bytes = static_cast<char*>(area);
  size_t got = 0;
  while (got < count) {
    DWORD want = count - got > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count - got);
    DWORD read = 0;
    if (!ReadFile(HandleOf(file), bytes + got, want, &read, NULL) || read == 0) break;
    got += read;
  }
  return got;
}

int InputFileStamp(InputFile* file, FileStamp* stamp) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(HandleOf(file), &info)) return 1;
  stamp->written = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                   info.ftLastWriteTime.dwLowDateTime;
  stamp->size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
                                     info.nFileSizeLow);
  stamp->volume = info.dwVolumeSerialNumber;
  stamp->id = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return 0;
}

void InputFileClose(InputFile* file) {
  CloseHandle(HandleOf(file));
  file->handle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
}
