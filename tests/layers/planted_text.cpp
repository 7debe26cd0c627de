// text/ calling the platform through a declaration of its own: its layer link must refuse it.
bool FileNameReserved(const char* name);

bool PlantedUpwardCall(const char* name) { return FileNameReserved(name); }
