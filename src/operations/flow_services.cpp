/*
 * Console defaults for the flow services, kept as one shared instance created lazily under a
 * mutex. After SetFlowServices with an empty pointer, the next FlowServices call creates a fresh
 * default.
 */
#include "operations/flow_services.h"

#include <mutex>

#include "foundation/console.h"

namespace ferry {

namespace {

std::mutex g_lock;
std::shared_ptr<IimFlowServices> g_services;

}  // namespace

int IimFlowServices::Dialog(TtlDialogType type, const std::wstring&, const std::wstring& text, bool) {
  Msg(text, type == TtlDialogType::dtWarning ? TMessageType::mtWarning
            : type == TtlDialogType::dtError ? TMessageType::mtError
                                             : TMessageType::mtInfo);
  // Always answers yes, whether or not a yes/no question was asked.
  return 6;  // yes
}

void IimFlowServices::Log(const std::wstring& text) { Msg(text); }

std::shared_ptr<IimFlowServices> FlowServices() {
  std::lock_guard guard(g_lock);
  // Both functions take the lock, so a swap and a first use never race.
  if (!g_services) g_services = std::make_shared<IimFlowServices>();
  return g_services;
}

void SetFlowServices(std::shared_ptr<IimFlowServices> services) {
  std::lock_guard guard(g_lock);
  g_services = std::move(services);
}

}  // namespace ferry
