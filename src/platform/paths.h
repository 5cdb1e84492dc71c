#pragma once
// Paths, drives and system folders: the machine's facts and folder variables for scenarios, path
// expansion, long-path prefixes, drive checks and free space, process bitness and WOW64 redirection.
// Plain C++ declarations; Win32 stays in paths_win.cpp.
#include <cstdint>
#include <string>

#include "foundation/variables.h"

namespace ferry::platform {

// The facts of the extended OS version query that the edition flags are made of.
struct OsFacts {
  bool Queried = false;  // the query succeeded
  unsigned ProductType = 0;  // 1 workstation, 2 domain controller, 3 server
  unsigned Major = 0, Minor = 0;
};
OsFacts QueryOsFacts();

// Fills the store with the OS facts, the process environment (names the store already holds are kept)
// and the bitness-dependent folder variables.
void LoadEnviromentVariables(ItlVariables& AVariables);
// The steps of LoadEnviromentVariables, for a given machine.
void SetOsVariables(ItlVariables& AVariables, const OsFacts& AFacts, bool AOs64);
// `block`: entries "NAME=VALUE", each ended by a zero character, the block by an empty entry.
void SetEnvironmentVariables(ItlVariables& AVariables, const wchar_t* ABlock);
void SetFolderVariables(ItlVariables& AVariables, bool AOs64);

// %STARTUP%, %STARTMENU%, %System32% and %System64% tokens, then environment references, then the long
// form of the folder and the canonical form (`.` and `..` resolved).
std::wstring ExpandPath(const std::wstring& APath);
// The token step of ExpandPath, given the start-up folder and the OS bitness.
std::wstring ExpandPathTokens(const std::wstring& APath, const std::wstring& AStartUp, bool AOs64);
// The per-user special folder of that name (as listed under the shell-folder key); empty when absent.
std::wstring GetPath(const std::wstring& AName);
// `.` and `..` segments resolved; `..` never climbs above the root (drive, UNC share or long-path prefix).
std::wstring CanonicalPath(const std::wstring& APath);

// The path behind the `\\?\` long-path prefix, unless it is a UNC path or has the prefix already.
std::wstring GetSafePath(const std::wstring& APath);
// The path without a leading `\\?\`.
std::wstring GetOrdinaryPath(const std::wstring& APath);
// Fails unless the path starts on an available drive: "Path is not specified.", "Drive is not
// specified." or "Disk drive <letter> is not available.".
void CheckPath(const std::wstring& APath);

// The volume a path lies on and its room.
struct TtlDrive {
  int64_t Total = -1;       // bytes on the volume, -1 when unavailable
  int64_t Free = -1;        // bytes available to the caller, -1 when unavailable
  int64_t Required = 0;     // bytes the caller needs
  int64_t Additional = -1;  // bytes missing: max(0, Required - Free), -1 when unavailable
  std::wstring Path;        // root of the volume, "C:\"

  // An empty path means the system drive. Fails as CheckPath does.
  static TtlDrive Create(const std::wstring& APath, int64_t ARequired);
};

// Whether this process is 64-bit.
bool Is64();
// Whether Windows is 64-bit (this process, or WOW64 says so).
bool IsOS64();

// Switches off the WOW64 file-system redirection for the calling thread and, through the thread start
// hook, for every thread the system starts from now on (the switch only ever applies to the thread
// that calls it). Nothing on a 32-bit Windows. Fails with "Error occurs" and the system's text when
// the platform has no such switch.
void DisableWowRedirection();
// The start hook: switches the redirection off on the calling thread once DisableWowRedirection ran.
void OnThreadStart();
// Whether DisableWowRedirection has been called in this process.
bool WowRedirectionDisabled();

enum class TComputerNameFormat {
  cnNetBIOS = 0,
  cnDnsHostname = 1,
  cnDnsDomain = 2,
  cnDnsFullyQualified = 3,
  cnPhysicalNetBIOS = 4,
  cnPhysicalDnsHostname = 5,
  cnPhysicalDnsDomain = 6,
  cnPhysicalDnsFullyQualified = 7,
};
// The computer name in that format; empty on failure.
std::wstring ComputerName(TComputerNameFormat AFormat);

}  // namespace ferry::platform
