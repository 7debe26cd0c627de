// The platform calling the copy store through a declaration of its own: its layer link must
// refuse it.
int CacheState(const char* path, int downloadInterval);

int PlantedUpwardCall(const char* path) { return CacheState(path, 60); }
