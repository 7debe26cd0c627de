// The downloader calling the plug-in layer through a declaration of its own: its layer link
// must refuse it.
void ModuleAttach(const void* module);

void PlantedUpwardCall(const void* module) { ModuleAttach(module); }
