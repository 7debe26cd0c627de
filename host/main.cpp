// rdfticker-host: loads a ticker module the way its host program does and prints its answers.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

typedef const char* (*TextFunction)(const char*);
typedef const char* (*InitFunction)(void);

int main(int argc, char** argv) {
  const char* modulePath = argc > 1 ? argv[1] : "./rdfticker.so";
  void* module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "rdfticker-host: cannot load %s: %s\n", modulePath, dlerror());
    return 1;
  }
  InitFunction init = reinterpret_cast<InitFunction>(dlsym(module, "init"));
  TextFunction getparam = reinterpret_cast<TextFunction>(dlsym(module, "getparam"));
  if (init == NULL || getparam == NULL) {
    fprintf(stderr, "rdfticker-host: %s is not a ticker module\n", modulePath);
    return 1;
  }
  char functions[512];
  snprintf(functions, sizeof functions, "%s", init());
  for (char* name = strtok(functions, "|"); name; name = strtok(NULL, "|")) {
    TextFunction call = reinterpret_cast<TextFunction>(dlsym(module, name));
    if (call == NULL) continue;
    const char* parameter = getparam(name);
    if (parameter[0] == '\0') {
      printf("%s: %s\n", name, call(NULL));
      continue;
    }
    for (int n = 1; n <= 3; n++) {
      char number[16];
      snprintf(number, sizeof number, "%d", n);
      printf("%s(%d): %s\n", name, n, call(number));
    }
  }
  dlclose(module);
  return 0;
}
