/*
 * Picks the install scope: clashing or unsupported switches raise ScopeError, a valid switch
 * otherwise wins, a package offering one scope gets it, and only a package offering both looks at
 * the installed copy and then the default.
 */
#include "installer/scope_choice.h"

#include "foundation/errors.h"

namespace ferry {

TScopeKind ChooseScope(TScopeSupport supported, TScopeKind projectDefault, TScopeRequest request,
                       std::optional<TScopeKind> installedIn) {
  if (request.AllUsers && request.CurrentUser)
    throw ScopeError(L"/AllUsers and /CurrentUser exclude each other: give one of them.");
  if (request.AllUsers && supported == TScopeSupport::ssUser)
    throw ScopeError(L"This package installs for the current user only: /AllUsers cannot be used.");
  if (request.CurrentUser && supported == TScopeSupport::ssMachine)
    throw ScopeError(L"This package installs for all users only, which needs administrator rights: /CurrentUser cannot "
                L"be used.");
  if (request.AllUsers) return TScopeKind::skMachine;
  if (request.CurrentUser) return TScopeKind::skUser;
  switch (supported) {
    case TScopeSupport::ssMachine:
      return TScopeKind::skMachine;
    case TScopeSupport::ssUser:
      return TScopeKind::skUser;
    case TScopeSupport::ssBoth:
      break;
  }
  // With ssBoth, default skUser and the product installed in skMachine, the answer is skMachine;
  // with nothing installed it is skUser.
  return installedIn.value_or(projectDefault);
}

}  // namespace ferry
