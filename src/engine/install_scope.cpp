/*
 * Turns a project's scope text into enumerations, and answers for one installation scope where its
 * registry keys and folders lie. Each TInstallScope answer branches on PerUser() alone. A per-user
 * scope gives HKEY_CURRENT_USER paths and the user folders it was built with. A machine scope
 * gives machine-wide keys and variable texts such as "$(SYSTEMROOT)\\Installer", which the run
 * expands later. RequireMachine and CheckRegistryWrite raise Error in a per-user run, so callers
 * check before they make a machine-wide change.
 */
#include "engine/install_scope.h"

#include "foundation/errors.h"
#include "foundation/text.h"

namespace ferry {

namespace {

const wchar_t c_UninstallList[] = L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The text before the first backslash, trimmed and upper-cased. With no backslash, find gives npos
// and substr keeps the whole path, so " hkcu " gives "HKCU".
std::wstring RootOf(const std::wstring& path) {
  std::wstring root = Trim(path.substr(0, path.find(L'\\')));
  return UpperCase(root);
}

}  // namespace

// Empty or blank text falls back to machine. Matching ignores case and surrounding spaces, so "
// both " gives ssBoth. The error quotes the text as given, untrimmed.
TScopeSupport ParseScopeSupport(const std::wstring& text) {
  std::wstring value = Trim(text);
  if (value.empty() || SameText(value, L"Machine")) return TScopeSupport::ssMachine;
  if (SameText(value, L"User")) return TScopeSupport::ssUser;
  if (SameText(value, L"Both")) return TScopeSupport::ssBoth;
  throw Error(Format(L"The scope \"%s\" is none of \"Machine\", \"User\" and \"Both\".", {text}));
}

// Unlike ParseScopeSupport, empty text has no default here and raises.
TScopeKind ParseScopeKind(const std::wstring& text) {
  std::wstring value = Trim(text);
  if (SameText(value, L"Machine")) return TScopeKind::skMachine;
  if (SameText(value, L"User")) return TScopeKind::skUser;
  throw Error(Format(L"The scope \"%s\" is neither \"Machine\" nor \"User\".", {text}));
}

std::wstring ScopeKindName(TScopeKind kind) { return kind == TScopeKind::skUser ? L"User" : L"Machine"; }

TInstallScope TInstallScope::Machine(TScopeSupport supported) {
  TInstallScope scope;
  scope.FSupported = supported;
  return scope;
}

TInstallScope TInstallScope::User(platform::TUserFolders folders, TScopeSupport supported) {
  TInstallScope scope;
  scope.FKind = TScopeKind::skUser;
  scope.FSupported = supported;
  scope.FFolders = std::move(folders);
  return scope;
}

// Only a package offering both scopes needs to name one. The leading space lets callers append the
// result straight to a command line.
std::wstring TInstallScope::Switch() const {
  if (FSupported != TScopeSupport::ssBoth) return L"";
  return PerUser() ? L" -CurrentUser" : L" -AllUsers";
}

// For productId "P" per user:
// "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\P".
std::wstring TInstallScope::UninstallKey(const std::wstring& productId) const {
  return (PerUser() ? L"HKEY_CURRENT_USER" : L"HKEY_LOCAL_MACHINE") + std::wstring(c_UninstallList) + productId;
}

std::vector<TUninstallKey> TInstallScope::UninstallKeys(const std::wstring& productId) const {
  // The user's hive has one view; the machine's native list comes first, since a 32-bit program would
  // otherwise be shown the redirected one.
  if (PerUser()) return {{UninstallKey(productId), platform::TRegView::rvDefault}};
  return {{UninstallKey(productId), platform::TRegView::rv64},
          {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + productId,
           platform::TRegView::rvDefault}};
}

std::wstring TInstallScope::ClassesRoot() const {
  return PerUser() ? L"HKEY_CURRENT_USER\\Software\\Classes" : L"HKEY_CLASSES_ROOT";
}

std::wstring TInstallScope::SharedCountersKey() const {
  return PerUser() ? L"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs\\" : L"";
}

std::wstring TInstallScope::SetupRoot() const {
  // A product's folder lies right in the user's local data: a folder of its own between them would stay
  // behind, empty, when the last product goes with the setup that removes it.
  return PerUser() ? FFolders.LocalAppData : L"$(SYSTEMROOT)\\Installer";
}

std::wstring TInstallScope::StartMenu() const {
  return PerUser() ? FFolders.StartMenu : L"$(ALLUSERSPROFILE)\\Microsoft\\Windows\\Start Menu";
}

std::wstring TInstallScope::Desktop() const { return PerUser() ? FFolders.Desktop : L"$(PUBLIC)\\Desktop"; }

std::wstring TInstallScope::DefaultInstallPath(const std::wstring& product) const {
  return PerUser() ? FFolders.Programs + L"\\" + product : L"";
}

// Returns without effect for a machine scope, so callers may call it unconditionally.
void TInstallScope::RequireMachine(const std::wstring& what) const {
  if (!PerUser()) return;
  throw Error(Format(L"%s changes the whole machine and needs an installation for all users; this one is for the "
                     L"current user only. Give the operation Scope : \"Machine\" to play it in installations for all "
                     L"users only.",
                     {what}));
}

void TInstallScope::CheckRegistryWrite(const std::wstring& path) const {
  if (PerUser() && IsMachineRegistryPath(path))
    RequireMachine(Format(L"The registry key \"%s\"", {path}));
}

// Any non-empty root other than the current user's counts as the machine's, compared after
// upper-casing, so "hkcu\\Software" stays the user's. A path starting with a backslash has an
// empty root and is not the machine's.
bool IsMachineRegistryPath(const std::wstring& path) {
  std::wstring root = RootOf(path);
  return !root.empty() && root != L"HKEY_CURRENT_USER" && root != L"HKCU";
}

// Surrounding spaces are trimmed from the kind before it is compared with the listed kinds.
bool KindNeedsMachine(const std::wstring& kind) {
  return Same(Trim(kind), {L"Service", L"Firewall", L"Certificate", L"IIS", L"Module", L"TypeLibrary", L"Assembly",
                           L"BrowserExtension"});
}

}  // namespace ferry
