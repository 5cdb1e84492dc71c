#pragma once
// The error kinds of the whole system. Failures are exceptions carrying a user-readable message;
// they are turned into exit codes only at the program entry.
#include <stdexcept>
#include <string>
#include <string_view>

namespace ferry {

// Base of every failure the system raises on purpose. The message is wide text (UTF-16 on Windows).
class Error : public std::exception {
 public:
  explicit Error(std::wstring message);
  const std::wstring& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return narrow_.c_str(); }

 private:
  std::wstring message_;
  std::string narrow_;  // UTF-8 copy for what()
};

// The user cancelled: passes every level without a message.
class CancelError : public Error {
 public:
  CancelError() : Error(L"") {}
};

// A failure the caller may choose to pass over.
class NonFatalError : public Error {
 public:
  using Error::Error;
};

// A failure that must end the run.
class FatalError : public Error {
 public:
  using Error::Error;
};

// The package's own data cannot be read: cut or damaged. Never retried or passed over; it ends the run
// as a damaged package does, and the run's changes are rolled back.
class DamagedDataError : public Error {
 public:
  using Error::Error;
};

// An internal consistency check failed; the message names the source file and line.
class AssertionError : public Error {
 public:
  AssertionError(const char* file, int line);
  // A check with its own text in place of "Assertion failure".
  AssertionError(std::wstring_view text, const char* file, int line);
};

// A value could not be converted (text to number, variant kinds).
class ConversionError : public Error {
 public:
  using Error::Error;
};

// The platform could not create a thread.
class ThreadError : public Error {
 public:
  using Error::Error;
};

// The message of any exception: an Error's own text, a standard exception's what() as wide text.
std::wstring ExceptionMessage(const std::exception& e);
// The message of the exception being handled; to be called inside a catch block.
std::wstring CurrentExceptionMessage();

// Formats a message with %s (wide text) and %d (integer) placeholders, in order; %% is a percent sign.
// Extra placeholders stay as written; extra arguments are ignored.
class FormatArg {
 public:
  FormatArg(std::wstring_view s) : text_(s) {}
  FormatArg(const std::wstring& s) : text_(s) {}
  FormatArg(const wchar_t* s) : text_(s ? s : L"") {}
  FormatArg(long long v) : text_(std::to_wstring(v)) {}
  FormatArg(int v) : text_(std::to_wstring(v)) {}
  FormatArg(unsigned v) : text_(std::to_wstring(v)) {}
  FormatArg(long v) : text_(std::to_wstring(v)) {}
  FormatArg(unsigned long v) : text_(std::to_wstring(v)) {}
  FormatArg(unsigned long long v) : text_(std::to_wstring(v)) {}
  const std::wstring& Text() const { return text_; }

 private:
  std::wstring text_;
};

std::wstring Format(std::wstring_view pattern, std::initializer_list<FormatArg> args);

[[noreturn]] void RaiseAssertion(const char* file, int line);

}  // namespace ferry

#define FERRY_ASSERT(cond) \
  do {                     \
    if (!(cond)) ::ferry::RaiseAssertion(__FILE__, __LINE__); \
  } while (0)
