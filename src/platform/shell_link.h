#pragma once
// Shell links (.lnk files): written for the shortcut operation, read back by whoever checks them.
#include <cstdint>
#include <string>

namespace ferry::platform {

struct TShellLink {
  std::wstring Target;
  std::wstring Arguments;
  std::wstring WorkingFolder;  // empty: the folder of the target, with its trailing backslash
  std::wstring Description;    // the comment shown as the link's tip
  std::wstring IconLocation;   // empty: the target
  int32_t IconIndex = 0;
  uint16_t HotKey = 0;         // virtual key in the low byte, HOTKEYF_* modifiers in the high byte
  int32_t ShowCommand = 1;     // SW_SHOWNORMAL, SW_SHOWMAXIMIZED or SW_SHOWMINNOACTIVE
};

// Writes the link file `<AShortcutPath>\<AName>.lnk` (replacing an existing one) and returns its path. An
// empty name is the file name of the target without its extension. The icon location's copy of
// "<system drive>\Program Files (x86)" becomes "%PROGRAMFILES(x86)%", so that the link works for 32-bit
// and 64-bit programs alike.
std::wstring CreateShortcut(const std::wstring& AShortcutPath, const std::wstring& AName, const TShellLink& ALink);

// What a link file holds; fails when the file is no link.
TShellLink ReadShortcut(const std::wstring& ALinkFile);

// Parses "Ctrl+Alt+F5"-style text (Ctrl, Alt, Shift; a letter, digit or F1..F24) into a link's hot key;
// empty text is no hot key. Fails naming the text when it is none of these.
uint16_t ParseHotKey(const std::wstring& AText);

}  // namespace ferry::platform
