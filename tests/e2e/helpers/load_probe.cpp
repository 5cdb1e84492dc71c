// Loads a library the way the setup's code does, so that a test can plant a copy beside this program:
//   load_probe bare NAME        LoadLibrary by bare name, unrestricted (the harness's own check)
//   load_probe system NAME      the setup's way for system libraries
//   load_probe restricted NAME  by bare name after the setup's start-up restriction
// Prints "loaded" or "not loaded" and exits 0; 2 for a wrong command line.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/library.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const std::wstring how = argv[1], name = argv[2];
  void* module = nullptr;
  if (how == L"bare") {
    module = LoadLibraryW(name.c_str());
  } else if (how == L"system") {
    module = ferry::platform::LoadSystemLibrary(name);
  } else if (how == L"restricted") {
    ferry::platform::RestrictLibrarySearch();
    module = LoadLibraryW(name.c_str());
  } else {
    return 2;
  }
  std::printf("%s\n", module ? "loaded" : "not loaded");
  return 0;
}
