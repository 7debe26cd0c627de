// Load and unload notifications on POSIX: the module's constructor and destructor stand for
// the process attach and detach of the platform the module was made for.
#include "platform/platform.h"

static void Attach() __attribute__((constructor));
static void Detach() __attribute__((destructor));

static void Attach() { ModuleAttach(reinterpret_cast<const void*>(&Attach)); }

static void Detach() { ModuleDetach(); }
