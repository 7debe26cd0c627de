// Load and unload notifications on Windows: the loader calls DllMain when the DLL is mapped
// into a process and when it is unmapped.
#include <windows.h>

#include "platform/platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // The instance handle is the DLL's base address, an address inside the module.
      ModuleAttach(reinterpret_cast<const void*>(instance));
      break;
    case DLL_PROCESS_DETACH:
      ModuleDetach();
      break;
    default:  // thread attach and detach: nothing is kept per thread
      break;
  }
  return TRUE;
}
