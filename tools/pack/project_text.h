#pragma once
// The strict reader of project files. The relaxed notation forgives almost anything, which in a
// project means a typo silently changes what gets installed; this reader accepts only well-formed
// text and names the line and column of the first fault. What it accepts is then read into the
// usual node tree, so the operation kinds see exactly what the author wrote.
#include <map>
#include <string>

#include "foundation/json.h"

namespace ferry::pack {

struct TTextPosition {
  int Line = 0;
  int Column = 0;
};

struct TProjectText {
  ItlJSONPtr Root;
  // Where each member's name starts, for every node of the tree except the root.
  std::map<const ItlJSON*, TTextPosition> Positions;
};

// Thrown for a fault in the text; the message does not yet name the file.
class ProjectTextError : public Error {
 public:
  ProjectTextError(TTextPosition at, const std::wstring& message) : Error(message), At(at) {}
  TTextPosition At;
};

// A character a member name may hold.
bool IsNameChar(wchar_t c);

// The file's bytes as text: UTF-8 with or without its byte order mark, UTF-16 LE or BE with one.
// Invalid UTF-8 raises naming the line.
std::wstring DecodeProjectText(const std::string& bytes);

// Reads `Name : "text"` and `Name : { ... }` members, separated by blanks, line breaks, commas and
// `/* ... */` comments. Values are quoted with `"` or `'` (the quote doubled inside) and end on
// their line; `=` may stand for `:`.
TProjectText ReadProjectText(const std::wstring& text);

}  // namespace ferry::pack
