// The language of the wizard: chosen once the header block (which carries the package's translations) and
// the saved configuration are read, before the first page that speaks to the user.
#include <memory>

#include "foundation/catalog.h"
#include "foundation/text.h"
#include "installer/installer.h"
#include "platform/system.h"

namespace ferry {

namespace {

constexpr wchar_t c_SourceLanguage[] = L"en";

std::wstring Listed(const std::vector<std::wstring>& tags) {
  std::wstring out;
  for (const std::wstring& t : tags) out += (out.empty() ? L"" : L", ") + t;
  return out;
}

}  // namespace

std::wstring TInstaller::UserLanguage() { return platform::UserUILanguage(); }

void TInstaller::ChooseLanguage() {
  std::vector<TtlCatalog> catalogs;
  // A package built without languages has no table: its wizard speaks the source texts.
  auto table = FResources.find(LowerCase(L"Languages"));
  if (table != FResources.end()) {
    table->second->SetPos(0);
    catalogs = LoadCatalogs(*table->second);
  }
  std::vector<std::wstring> available = {c_SourceLanguage};
  for (const TtlCatalog& catalog : catalogs) available.push_back(catalog.Language());

  // The command line wins; then the language the product was installed in (its repair and uninstallation
  // speak as its installation did); then the user's own. A tag that matches nothing falls to the next.
  std::optional<std::wstring> chosen;
  std::wstring from;
  std::wstring asked = Trim(FCMDVariables->GetValueDef(L"Language", Variant(L""), false).ToString());
  // A number is the installed-programs entry's language identifier, which the command line has always set.
  if (!asked.empty() && asked.find_first_not_of(L"0123456789") != std::wstring::npos) {
    chosen = MatchLanguage(asked, available);
    from = L"the command line";
    if (!chosen)
      Log(L"The language \"" + asked + L"\" of the command line is not in this setup (tried " + Listed(TagFallbacks(asked)) +
          L"; it has " + Listed(available) + L").");
  }
  std::wstring installed = FRestored ? FRestored->GetValueDef(L"WizardLanguage", Variant(L""), false).ToString() : L"";
  if (!chosen && !installed.empty()) {
    chosen = MatchLanguage(installed, available);
    from = L"the installed product";
  }
  if (!chosen) {
    std::wstring user = UserLanguage();
    chosen = MatchLanguage(user, available);
    from = L"the user's language " + (user.empty() ? L"(unknown)" : user);
  }
  if (!chosen) {
    chosen = c_SourceLanguage;
    from = L"the default";
  }
  std::shared_ptr<const TtlCatalog> catalog;
  for (const TtlCatalog& c : catalogs)
    if (c.Language() == *chosen) catalog = std::make_shared<TtlCatalog>(c);
  InstallCatalog(catalog);
  Log(L"Wizard language: " + *chosen + L" (" + from + L")");
  FWizardLanguage = *chosen;
  FVariables->SetValue(L"WizardLanguage", Variant(FWizardLanguage));
  AddCFG(L"WizardLanguage");
}

}  // namespace ferry
