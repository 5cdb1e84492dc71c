#pragma once
// The Windows side of the threading kit (foundation/threads.h): thread priority and names, the component
// model on task-set threads, the main thread's message pump and the dispatch of calls queued for the
// main thread. Plain C++ declarations; Win32 stays in the sources.
#include <cstdint>

namespace ferry::platform {

// Installs the Windows threading services. Call once, on the main thread, at start; later calls do
// nothing.
void InstallThreading();

// The application's main window (its HWND as a number; 0 for none). While the main thread waits it pumps
// window messages only when this window is visible.
void SetMainWindow(std::uintptr_t window);
// The window SetMainWindow named; 0 for none.
std::uintptr_t MainWindow();

}  // namespace ferry::platform
