/*
 * Gathers the headers of the operation kinds and hands the engine one table of them. Each entry
 * pairs a class with a name spelled like that class. Only kinds listed here are passed to
 * RegisterOperations. A kind that does nothing when played, such as TJSON or TMSSQL, is listed
 * like any other, so projects that name it still build and run.
 */
#include "operations/operations.h"

#include "engine/registry.h"
#include "operations/assembly.h"
#include "operations/browser_extension.h"
#include "operations/certificate.h"
#include "operations/cmd.h"
#include "operations/diagnostics.h"
#include "operations/environment.h"
#include "operations/eval.h"
#include "operations/external.h"
#include "operations/file.h"
#include "operations/file_type.h"
#include "operations/firewall.h"
#include "operations/iis.h"
#include "operations/input.h"
#include "operations/install.h"
#include "operations/json_op.h"
#include "operations/list.h"
#include "operations/module.h"
#include "operations/mssql.h"
#include "operations/product.h"
#include "operations/reboot.h"
#include "operations/registry_op.h"
#include "operations/retry.h"
#include "operations/scenario.h"
#include "operations/service.h"
#include "operations/shared_resource.h"
#include "operations/shortcut.h"
#include "operations/stage.h"
#include "operations/statistics.h"
#include "operations/throw.h"
#include "operations/type_library_op.h"
#include "operations/url.h"
#include "operations/vs.h"
#include "operations/wait_for.h"
#include "operations/xml.h"

namespace ferry {

void RegisterAllOperations() {
  // A new operation kind needs both its header included above and an entry in this list.
  // TUnInstall, which plays the record that Install adds for undoing its entry, is listed here
  // like the kinds that projects name directly. The same holds for TModule, whose Install action
  // adds a Module record with the UnInstall action.
  RegisterOperations({
      OperationClass<TInstall>(L"TInstall"),
      OperationClass<TUnInstall>(L"TUnInstall"),
      OperationClass<TAssembly>(L"TAssembly"),
      OperationClass<TFile>(L"TFile"),
      OperationClass<TService>(L"TService"),
      OperationClass<TRegistry>(L"TRegistry"),
      OperationClass<TCertificate>(L"TCertificate"),
      OperationClass<TShortCut>(L"TShortCut"),
      OperationClass<TIIS>(L"TIIS"),
      OperationClass<TCmd>(L"TCmd"),
      OperationClass<TFileType>(L"TFileType"),
      OperationClass<TWaitFor>(L"TWaitFor"),
      OperationClass<TModule>(L"TModule"),
      OperationClass<TTypeLibrary>(L"TTypeLibrary"),
      OperationClass<TList>(L"TList"),
      OperationClass<TFirewall>(L"TFirewall"),
      OperationClass<TMSSQL>(L"TMSSQL"),
      OperationClass<TVS>(L"TVS"),
      OperationClass<TInput>(L"TInput"),
      OperationClass<TThrow>(L"TThrow"),
      OperationClass<TXML>(L"TXML"),
      OperationClass<TEnvironment>(L"TEnvironment"),
      OperationClass<TBrowserExtension>(L"TBrowserExtension"),
      OperationClass<TJSON>(L"TJSON"),
      OperationClass<TEval>(L"TEval"),
      OperationClass<TReboot>(L"TReboot"),
      OperationClass<TDiagnostics>(L"TDiagnostics"),
      OperationClass<TExternal>(L"TExternal"),
      OperationClass<TStage>(L"TStage"),
      OperationClass<TStatistics>(L"TStatistics"),
      OperationClass<TURL>(L"TURL"),
      OperationClass<TProduct>(L"TProduct"),
      OperationClass<TScenario>(L"TScenario"),
      OperationClass<TSharedResource>(L"TSharedResource"),
      OperationClass<TRetry>(L"TRetry"),
  });
}

}  // namespace ferry
