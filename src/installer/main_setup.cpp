// The setup program: a thin entry over the controller library, with the wizard window.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "installer/entry.h"
#include "platform/library.h"
#include "wizard/wizard.h"

// What std::terminate says before it ends the program. The C++ library's own handler under this name
// demangles the exception's type for its message and so brings the library's whole demangler (some
// 45 KB) into every setup program; this one gives the same message with the type's mangled name. It is
// linked into the setup program alone, which defines it before the library is searched for it.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  static bool terminating = false;
  if (terminating) {
    std::fputs("terminate called recursively\n", stderr);
    std::abort();
  }
  terminating = true;
  if (const std::type_info* type = abi::__cxa_current_exception_type()) {
    std::fprintf(stderr, "terminate called after throwing an instance of '%s'\n", type->name());
    try {
      throw;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "  what():  %s\n", e.what());
    } catch (...) {
    }
  } else {
    std::fputs("terminate called without an active exception\n", stderr);
  }
  std::abort();
}
}  // namespace __gnu_cxx

int main() {
  // Before anything loads a library: the program usually starts from a downloads folder, where a library
  // named like a system one may wait to be loaded into this elevated process.
  ferry::platform::RestrictLibrarySearch();
  ferry::wizard::InstallWizard();
  return ferry::SetupMain();
}
