/*
 * Execute asks the player to continue with the next operation after the restart; Parse stores
 * nothing.
 */
#include "operations/reboot.h"

#include "engine/player.h"

namespace ferry {

void TReboot::Execute(IimScenarioPlayer& player) { player.ContinueAfterReboot(ctNext); }

void TReboot::Parse(IimOperationInfo&, const ItlStreamPtr&) {}

}  // namespace ferry
