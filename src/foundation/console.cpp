/*
 * Routes console messages through one shared sink, by default UTF-8 on standard output, which the
 * platform can replace. Msg filters by type, by the switches s and d and by a per-thread quiet
 * count. It then writes under the sink lock, setting the type's colour before the text and
 * restoring the normal one after it.
 */
#include "foundation/console.h"

#include <cstdio>
#include <mutex>

#include "foundation/process_args.h"
#include "foundation/text.h"

namespace ferry {

namespace {

class StdoutSink : public IConsoleSink {
 public:
  bool Available() override { return true; }
  void SetAttribute(int) override {}
  void Write(std::wstring_view text) override {
    std::string s = ToUtf8(text);
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
  }
};

std::mutex g_sinkLock;
std::shared_ptr<IConsoleSink> g_sink = std::make_shared<StdoutSink>();
// Counts the live TQuietConsole objects of this thread, so nested ones stack and the thread stays
// quiet until the outermost is gone.
thread_local int t_quiet = 0;

}  // namespace

int ConsoleAttribute(TMessageType type) {
  switch (type) {
    case TMessageType::mtInfo: return 9;
    case TMessageType::mtOk: return 2;
    case TMessageType::mtWarning: return 6;
    case TMessageType::mtError: return 4;
    default: return 7;
  }
}

void SetConsoleSink(std::shared_ptr<IConsoleSink> sink) {
  std::lock_guard guard(g_sinkLock);
  g_sink = std::move(sink);
}

std::shared_ptr<IConsoleSink> GetConsoleSink() {
  std::lock_guard guard(g_sinkLock);
  return g_sink;
}

void Msg(std::wstring_view text, TMessageType type, bool newLine) {
  try {
    // The sink is copied out under the lock, so a concurrent SetConsoleSink cannot release it
    // while this message uses it.
    auto sink = GetConsoleSink();
    if (!sink || !sink->Available()) return;
    if (type != TMessageType::mtError && (t_quiet > 0 || HasSwitch(L"s"))) return;
    if (type == TMessageType::mtInfoEx && !HasSwitch(L"d")) return;
    std::lock_guard guard(g_sinkLock);  // one message at a time, colours included
    sink->SetAttribute(ConsoleAttribute(type));
    std::wstring line;
    if (type == TMessageType::mtInfoEx) line = L"    ";
    line += text;
    if (newLine) line += L"\r\n";
    sink->Write(line);
    sink->SetAttribute(ConsoleAttribute(TMessageType::mtNormal));
  } catch (...) {
  }
}

TQuietConsole::TQuietConsole() { ++t_quiet; }
TQuietConsole::~TQuietConsole() { --t_quiet; }

}  // namespace ferry
