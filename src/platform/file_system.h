#pragma once
// The native file layer behind streams: files opened with the long-path prefix and shared reading,
// folders, temporary names, the process's memory load, the program's own resources and mapped
// network drives.
namespace ferry::platform {

// Makes the native implementation the one streams use. Called once at start-up.
void InstallFileSystem();

}  // namespace ferry::platform
