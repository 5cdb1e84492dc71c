/*
 * Runs a tool through posix_spawn with two pipes, one feeding its standard input and one
 * collecting its standard output and error, then reaps it for its exit code. FindTool looks beside
 * the running program first, then along PATH, for a regular file the user may execute.
 */
#include "platform/tool_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/errors.h"
#include "foundation/process_args.h"
#include "foundation/text.h"

extern char** environ;

namespace ferry::platform {

namespace {

// Owns one descriptor and closes it once: Close may be called early and again by the destructor.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : FFd(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Close(); }
  int Get() const { return FFd; }
  void Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }

 private:
  int FFd = -1;
};

bool IsExecutable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

TToolResult RunTool(const std::wstring& program, const std::vector<std::wstring>& arguments, const std::string& input) {
  std::string path = ToUtf8(program);
  std::vector<std::string> args{path};
  for (const std::wstring& a : arguments) args.push_back(ToUtf8(a));
  std::vector<char*> argv;
  // argv points into args, which must outlive the spawn; its last entry is the null the call
  // needs.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in[2], out[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the tool; the dup2 onto 0, 1 and 2 gives the
  // tool copies without that flag.
  if (::pipe2(in, O_CLOEXEC) != 0) throw Error(Format(L"Unable to run \"%s\": %s", {program, FromUtf8(std::strerror(errno))}));
  TFd inRead(in[0]), inWrite(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) throw Error(Format(L"Unable to run \"%s\": %s", {program, FromUtf8(std::strerror(errno))}));
  TFd outRead(out[0]), outWrite(out[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inRead.Get(), 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 2);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw Error(Format(L"Unable to run \"%s\": %s", {program, FromUtf8(std::strerror(spawned))}));
  inRead.Close();
  // The parent drops the tool's ends; otherwise the read below would never see end of file, since
  // the parent would still hold a writer.
  outWrite.Close();

  // The input is a line or two: it fits the pipe, so writing it all before reading cannot block.
  ::signal(SIGPIPE, SIG_IGN);
  // With SIGPIPE ignored, writing to a tool that has already exited fails with an error instead of
  // ending this process.
  for (size_t done = 0; done < input.size();) {
    ssize_t n = ::write(inWrite.Get(), input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  inWrite.Close();

  TToolResult result;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(outRead.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.Output.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal maps to 128 plus the signal number, as shells report it: SIGKILL (9) gives
  // 137.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return result;
}

std::optional<std::wstring> FindTool(const std::wstring& name) {
  std::string file = ToUtf8(name);
  std::string self = ToUtf8(ProgramPath());
  size_t slash = self.find_last_of('/');
  if (slash != std::string::npos && IsExecutable(self.substr(0, slash + 1) + file))
    return FromUtf8(self.substr(0, slash + 1) + file);
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  // The <= test lets a trailing empty entry be visited; empty entries, as in "/a::/b", are skipped
  // rather than meaning the current folder.
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (!folder.empty() && IsExecutable(folder + "/" + file)) return FromUtf8(folder + "/" + file);
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace ferry::platform
