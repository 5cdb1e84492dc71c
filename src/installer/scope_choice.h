#pragma once
// Which scope a run installs for, from the package's offer, the command line and the copies already
// installed. Plain logic, so that every combination can be tried without a machine.
#include <optional>

#include "engine/install_scope.h"
#include "foundation/errors.h"

namespace ferry {

// The run cannot install for the scope asked for; its message is the user's, not a damaged package's.
class ScopeError : public Error {
 public:
  using Error::Error;
};

struct TScopeRequest {
  bool AllUsers = false;     // /AllUsers
  bool CurrentUser = false;  // /CurrentUser
};

// Raises with the message the user sees for two switches at once or a scope the package does not offer.
// Without a switch: the one scope the product is installed in (`installedIn`), else the package's
// default (`projectDefault`, used only when the package offers both).
TScopeKind ChooseScope(TScopeSupport supported, TScopeKind projectDefault, TScopeRequest request,
                       std::optional<TScopeKind> installedIn);

}  // namespace ferry
