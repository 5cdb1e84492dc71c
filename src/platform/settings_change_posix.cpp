#include "platform/settings_change.h"

namespace ferry::platform {

// Programs elsewhere read their environment when they start; there is no one to tell.
void BroadcastEnvironmentChange() {}

}  // namespace ferry::platform
