#pragma once
// Perl-style regular expressions for the evaluation operation, over the PCRE2 engine's 16-bit units.
// Every match runs with limits on steps, depth and memory, so that a pattern that backtracks
// catastrophically fails with a clear error instead of hanging the setup.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace ferry {

class TRegex {
 public:
  // Compiles the pattern; a syntax error fails naming the pattern, the position and the reason.
  explicit TRegex(const std::wstring& pattern);
  ~TRegex();
  TRegex(const TRegex&) = delete;
  TRegex& operator=(const TRegex&) = delete;

  // The text of group `index` (0: the whole match) of the first match in `subject`; none without a
  // match, an empty text for a group that took no part in it. A group the pattern does not have fails.
  std::optional<std::wstring> Group(const std::wstring& subject, int index) const;
  // Every match, left to right, with the part delimited by group `index` (0: the whole match)
  // replaced by `replacement`, in which `$n`, `${n}` and `${name}` stand for group texts and `$$`
  // for a dollar sign.
  std::wstring Replace(const std::wstring& subject, const std::wstring& replacement, int index) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace ferry
