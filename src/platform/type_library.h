#pragma once
// Registration of type libraries held in files or in a file's numbered type-library resource
// ("<file>\<number>").
#include <string>

namespace ferry::platform {

// Fails with "Failed to load type library." or "Failed to register type library.", each with the
// system's text.
void RegisterTypeLibrary(const std::wstring& APath);
// Fails with "Failed to load type library." or "Failed to read attributes of the type library."; what
// the system answers to the removal itself is not checked (a library registered by nobody is no fault).
void UnregisterTypeLibrary(const std::wstring& APath);

}  // namespace ferry::platform
