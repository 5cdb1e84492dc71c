#pragma once
// Web applications of the local IIS. The server's configuration is a tree of elements with named
// properties and element collections; IIISAdmin hands out its sections and commits what was changed.
// The application-host administration objects implement it on Windows (iis_win.cpp); the publishing
// logic below works on any implementation. Plain C++.
#include <memory>
#include <optional>
#include <string>

#include "foundation/variant.h"

namespace ferry::platform {

class IIISElement {
 public:
  virtual ~IIISElement() = default;
  // The property as text; none when the element has no such property.
  virtual std::optional<std::wstring> GetProp(const std::wstring& name) = 0;
  // Fails with `Unknown property name "<name>"` when the element has no such property.
  virtual void SetProp(const std::wstring& name, const Variant& value) = 0;
  // A child element by name (a pool's processModel, a site's bindings).
  virtual std::shared_ptr<IIISElement> Child(const std::wstring& name) = 0;
  // The element's collection.
  virtual size_t Count() = 0;
  virtual std::shared_ptr<IIISElement> Item(size_t index) = 0;
  virtual std::shared_ptr<IIISElement> NewElement(const std::wstring& kind) = 0;
  // Position -1 appends.
  virtual void Add(const std::shared_ptr<IIISElement>& element, int position) = 0;
  virtual void Delete(size_t index) = 0;
};

class IIISAdmin {
 public:
  virtual ~IIISAdmin() = default;
  // A configuration section ("system.applicationHost/sites") at the application-host level.
  virtual std::shared_ptr<IIISElement> Section(const std::wstring& name) = 0;
  virtual void Commit() = 0;
};

// The administration objects of the local IIS; none when IIS is not installed.
std::shared_ptr<IIISAdmin> OpenIISAdmin();

enum class TFindMode { fmRaise, fmForce, fmDelete, fmFind };

const std::wstring c_DefaultWebSite = L"Default Web Site";
const std::wstring c_DefaultAppPool = L"DefaultAppPool";

// The element of the owner's collection whose property equals the name, ignoring case.
std::shared_ptr<IIISElement> Find(IIISElement& AElement, const std::wstring& APropName, const std::wstring& AName,
                                  TFindMode AMode);
std::shared_ptr<IIISElement> GetPool(IIISAdmin& AAdmin, const std::wstring& AName, TFindMode AMode);
// An empty name means the default web site.
std::shared_ptr<IIISElement> GetSite(IIISAdmin& AAdmin, const std::wstring& AName, TFindMode AMode);
// The application "/" + name of the site; created with its root virtual folder on the physical path.
std::shared_ptr<IIISElement> GetApp(IIISElement& ASite, const std::wstring& AName, const std::wstring& APath,
                                    const std::wstring& APool, TFindMode AMode);

struct TIISApp {
  std::wstring Site, App, Path, Pool, CLRVersion, PipelineMode;
  int32_t Identity = 2;
  int32_t IdleTimeOut = 20;  // accepted; the pool keeps its own idle time-out
  bool Enable32Bit = false;
};
// What publishing created.
struct TIISCreated {
  bool Pool = false, Site = false, App = false;
};

// Publishes the folder as the site's application with its pool and commits. An application that exists
// already and publishes another folder is refused before anything changes.
TIISCreated CreateSite(IIISAdmin& AAdmin, const TIISApp& AApp);
// A site name removes the whole site; else the application goes from the default web site. The pool
// goes when it is named and no application uses it any more.
void RemoveSite(IIISAdmin& AAdmin, const std::wstring& ASite, const std::wstring& AApp, const std::wstring& APool);
// Removes only the application from the site (none when the site is gone), then the pool as above.
void RemoveApp(IIISAdmin& AAdmin, const std::wstring& ASite, const std::wstring& AApp, const std::wstring& APool);

// Grants the web server's built-in user read and execute rights on the folder and everything below it,
// and gives each of them the current time; false when the rights could not be set.
bool GrantWebAccess(const std::wstring& APath);

}  // namespace ferry::platform
