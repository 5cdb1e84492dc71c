#pragma once
// The operation kinds of the setup.

namespace ferry {

// Registers every kind, in the order the registry keeps them; once, when the program starts.
void RegisterAllOperations();

}  // namespace ferry
