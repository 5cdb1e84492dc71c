#include "foundation/errors.h"
#include "foundation/variables.h"

namespace ferry {

// Saving and loading go through the stream encoding.
void TtlVariables::Save(ItlStream&) { throw Error(L"Saving variables is not available in this build."); }
void TtlVariables::Load(ItlStream&) { throw Error(L"Loading variables is not available in this build."); }

}  // namespace ferry
