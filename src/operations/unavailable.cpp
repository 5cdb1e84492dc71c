/*
 * Throws the error naming the unavailable operation or data source.
 */
#include "operations/unavailable.h"

#include "foundation/errors.h"

namespace ferry {

void TUnavailableOperation::Unavailable() const {
  throw Error(Format(L"The operation \"%s\" is not available in this build.", {FName}));
}

void TUnavailableDataSource::CollectData(ItlVariables&) {
  throw Error(Format(L"The data source \"%s\" is not available in this build.", {FSourceName}));
}

}  // namespace ferry
