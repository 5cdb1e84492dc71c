/*
 * Builds the messages of the error kinds. The wide text is stored with a UTF-8 copy for what(),
 * assertion texts name only the source file's base name and the line, and Format fills %s and %d
 * from its arguments in order.
 */
#include "foundation/errors.h"

#include "foundation/text.h"

namespace ferry {

Error::Error(std::wstring message) : message_(std::move(message)), narrow_(ToUtf8(message_)) {}

static std::wstring AssertionText(const char* file, int line) {
  std::string_view path(file ? file : "");
  auto slash = path.find_last_of("/\\");
  // Only the name after the last slash or backslash is kept: "src/a/b.cpp" gives "b.cpp".
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return L"Assertion failure (" + FromUtf8(path) + L", line " + std::to_wstring(line) + L")";
}

AssertionError::AssertionError(const char* file, int line) : Error(AssertionText(file, line)) {}

std::wstring ExceptionMessage(const std::exception& e) {
  if (auto* own = dynamic_cast<const Error*>(&e)) return own->Message();
  return FromUtf8(e.what());
}

std::wstring CurrentExceptionMessage() {
  try {
    // Rethrowing the exception in flight lets the catch clauses sort it; outside a catch block
    // there is none, and std::terminate is called.
    throw;
  } catch (const std::exception& e) {
    return ExceptionMessage(e);
  } catch (...) {
    return L"Unknown exception";
  }
}

void RaiseAssertion(const char* file, int line) { throw AssertionError(file, line); }

std::wstring Format(std::wstring_view pattern, std::initializer_list<FormatArg> args) {
  std::wstring out;
  out.reserve(pattern.size() + 32);
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    wchar_t c = pattern[i];
    if (c == L'%' && i + 1 < pattern.size()) {
      wchar_t k = pattern[i + 1];
      if (k == L'%') {
        out += L'%';
        ++i;
        continue;
      }
      if ((k == L's' || k == L'd') && next != args.end()) {
        out += next->Text();
        ++next;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace ferry

namespace ferry {

AssertionError::AssertionError(std::wstring_view text, const char* file, int line)
    : Error(std::wstring(text) + AssertionText(file, line).substr(std::wstring_view(L"Assertion failure").size())) {}

}  // namespace ferry
