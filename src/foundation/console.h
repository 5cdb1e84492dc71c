#pragma once
// Console messages of the program's console use (silent runs, the builder).
#include <memory>
#include <string_view>

namespace ferry {

enum class TMessageType { mtNormal = 0, mtInfo = 1, mtInfoEx = 2, mtOk = 3, mtWarning = 4, mtError = 5 };

// Console text attribute (Windows console colours) of each message type.
int ConsoleAttribute(TMessageType type);

// Where console text goes. The platform installs a sink for the Windows console; the default writes
// UTF-8 to standard output.
class IConsoleSink {
 public:
  virtual ~IConsoleSink() = default;
  virtual bool Available() = 0;
  virtual void SetAttribute(int attribute) = 0;
  virtual void Write(std::wstring_view text) = 0;
};

void SetConsoleSink(std::shared_ptr<IConsoleSink> sink);
std::shared_ptr<IConsoleSink> GetConsoleSink();

// Writes a message: errors always; other types only without the switch `s`; `mtInfoEx` only with the
// switch `d`, indented by four blanks. Failures while writing are ignored.
void Msg(std::wstring_view text, TMessageType type = TMessageType::mtNormal, bool newLine = true);

// While one exists on a thread, that thread's messages other than errors are not written: operations
// compiled during a run (undo records) report to the builder's console, not to a silent setup's.
class TQuietConsole {
 public:
  TQuietConsole();
  ~TQuietConsole();
  TQuietConsole(const TQuietConsole&) = delete;
  TQuietConsole& operator=(const TQuietConsole&) = delete;
};

}  // namespace ferry
