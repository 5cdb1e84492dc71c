#pragma once
// GDI+ for the wizard and its tests: its headers need min and max in their namespace, which the project's
// NOMINMAX keeps out of the Windows headers.
#include <windows.h>
#include <objidl.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>
