/*
 * Throws the shared error that names an action an operation does not know.
 */
#include "operations/unknown_action.h"

#include "foundation/errors.h"

namespace ferry {

void UnknownAction(const std::wstring& action) {
  throw Error(Format(L"An unrecognized action was performed: \"%s\"", {action}));
}

}  // namespace ferry
