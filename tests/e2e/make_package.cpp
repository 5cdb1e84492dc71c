// Appends a small test package to a copy of the setup program: make_package <file> [password].
#include <cstdio>
#include <string>

#include "../package/package_fixture.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#ifdef _WIN32
#include "platform/file_system.h"
#endif

using namespace ferry;

int wmain(int argc, wchar_t** argv) {
#ifdef _WIN32
  platform::InstallFileSystem();
#endif
  if (argc < 2) {
    std::fputs("usage: make_package <file> [password]\n", stderr);
    return 2;
  }
  try {
    test::TTestPackage p;
    p.Image.clear();  // the file already holds the program image
    if (argc > 2) p.Options.Password = argv[2];
    p.Options.BlockSize = 4096;
    // Scenarios are played once the package is loaded: these ones play nothing.
    p.Scenarios = {"", "", "", "", "", ""};
    p.StartUp.clear();
    p.Script.clear();
    ItlStreamPtr file = TtlStream::Create(argv[1], ssPersistent, c_ToggleSize);
    file->SetPos(file->Get_Size());
    test::WriteTestPackage(p, file);
    file->Flush();
  } catch (const Error& e) {
    std::fprintf(stderr, "make_package: %s\n", ToUtf8(e.Message()).c_str());
    return 1;
  }
  return 0;
}
