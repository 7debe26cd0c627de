// Internet access on POSIX. Placeholder until the libcurl adapter lands: nothing connects.
#include "platform/platform.h"

int PlatformStartup() { return 0; }
void PlatformShutdown() {}
bool NetConnectedState(const char*) { return false; }
bool NetCheckConnection(const char*) { return false; }
NetHandle* NetOpenSession(const char*) { return nullptr; }
NetHandle* NetOpenAddress(NetHandle*, const char*) { return nullptr; }
bool NetRead(NetHandle*, void*, size_t, size_t* delivered) {
  *delivered = 0;
  return false;
}
long NetStatusCode(NetHandle*) { return 0; }
void NetClose(NetHandle*) {}
