/*
 * Builds, reads and writes a tree of TtlJSON nodes, each an object of named children, an array of
 * unnamed ones, or a text value. Reading goes FromText, ParseSrc, Parse, which makes one
 * ParseContext for the text and hands it to DoParse. Each nested `{` or `[` runs DoParse on a new
 * child with the same context and position, so the child consumes its part and the parent resumes
 * after the closer. Writing goes through DoBuild, which Build, Data, AsStr and Text call with
 * different choices about leaving out the outer braces. Children are shared pointers, so Merge
 * shares nodes while Clone copies them.
 */
#include "foundation/json.h"

#include "foundation/code_page.h"
#include "foundation/errors.h"
#include "foundation/text.h"

namespace ferry {

namespace {

constexpr size_t c_None = std::wstring::npos;

// Turns each doubled quote back into one; take passes a space for unquoted tokens, so there two
// spaces become one.
void ReplaceDoubled(std::wstring& text, wchar_t quote) {
  wchar_t doubled[3] = {quote, quote, 0};
  if (text.find(doubled) == std::wstring::npos) return;
  text = ReplaceAll(text, doubled, std::wstring(1, quote));
}

}  // namespace

// Shared by the nodes of one reading: the line count advances with the position, so that finding
// the line of a node costs nothing for large texts.
struct TtlJSON::ParseContext {
  explicit ParseContext(const std::wstring& source) : src(source) {}

  int LineAt(size_t position) {
    while (scanned < position && scanned < src.size()) {
      wchar_t c = src[scanned];
      if (c == L'\r' || (c == L'\n' && (scanned == 0 || src[scanned - 1] != L'\r'))) ++line;
      ++scanned;
    }
    return line;
  }

  const std::wstring& src;
  size_t scanned = 0;
  int line = 1;
  // Nesting level of the DoParse call now running; each call raises it on entry and lowers it on
  // exit.
  int depth = 0;
};

ItlJSONPtr TtlJSON::Create(const std::wstring& name) {
  auto node = std::make_shared<TtlJSON>();
  node->FName = name;
  return node;
}

ItlJSONPtr TtlJSON::CreateValue(const std::wstring& value, const std::wstring& name, bool quoted) {
  auto node = std::make_shared<TtlJSON>();
  node->FName = name;
  node->FType = ltjtValue;
  node->FQuoted = quoted;
  // The backslash step comes first; after the quote step it would double the backslash just added,
  // turning `a"b` into `a\\"b` instead of `a\"b`. Only CR LF pairs become `\n`; a lone CR or LF
  // stays.
  if (quoted) {
    std::wstring v = ReplaceAll(value, L"\\", L"\\\\");
    v = ReplaceAll(v, L"\"", L"\\\"");
    node->FValue = ReplaceAll(v, L"\r\n", L"\\n");
  } else {
    node->FValue = value;
  }
  return node;
}

ItlJSONPtr TtlJSON::FromText(const std::wstring& text) {
  auto root = Create();
  root->ParseSrc(text);
  return root;
}

void TtlJSON::Merge(const ItlJSONPtr& other) {
  // A null node, or the node itself, adds nothing.
  if (!other || other.get() == this) return;
  auto items = other->List();  // a copy: merging a node into its own child must not loop
  FItems.insert(FItems.end(), items.begin(), items.end());
}

std::wstring TtlJSON::NameEx() { return FName + L" : " + std::to_wstring(FLine); }

ItlJSONPtr TtlJSON::AddValue(const std::wstring& name, const std::wstring& value, bool quoted) {
  // An empty name turns this node into an array whatever it held before; a named value needs an
  // object node.
  if (name.empty()) FType = ltjtArray;
  else FERRY_ASSERT(FType == ltjtObject);
  FItems.push_back(CreateValue(value, name, quoted));
  // Returning this node lets calls chain: `node->AddValue(L"a", L"1")->AddValue(L"b", L"2")`.
  return shared_from_this();
}

ItlJSONPtr TtlJSON::AddObject(const std::wstring& name) {
  // Arrays take unnamed objects as their elements.
  FERRY_ASSERT(FType == ltjtObject || (FType == ltjtArray && name.empty()));
  auto child = Create(name);
  FItems.push_back(child);
  return child;
}

ItlJSONPtr TtlJSON::AddArray(const std::wstring& name) {
  auto child = AddObject(name);
  // AddObject makes and attaches the child with its checks on this node; only the child's type
  // changes here.
  static_cast<TtlJSON&>(*child).FType = ltjtArray;
  return child;
}

void TtlJSON::Insert(int index, const ItlJSONPtr& child) {
  // An index equal to Count appends; anything outside 0..Count throws.
  if (index < 0 || index > Count()) throw Error(Format(L"List index out of bounds (%d)", {index}));
  FItems.insert(FItems.begin() + index, child);
}

ItlJSONPtr TtlJSON::Clone() {
  auto copy = std::make_shared<TtlJSON>();
  copy->FName = FName;
  copy->FValue = FValue;
  copy->FType = FType;
  copy->FQuoted = FQuoted;
  copy->FNameQuote = FNameQuote;
  copy->FLine = FLine;
  copy->FItems.reserve(FItems.size());
  // Each child is cloned in turn, so the copy shares no node with the original, unlike Merge.
  for (auto& item : FItems) copy->FItems.push_back(item->Clone());
  return copy;
}

ItlJSONPtr TtlJSON::GetChild(const std::wstring& name) {
  // Only the wanted name is trimmed; children's names are compared as stored, and the first match
  // wins when names repeat.
  std::wstring wanted = ferry::Trim(name);
  for (auto& item : FItems)
    if (SameText(item->Name(), wanted)) return item;
  return nullptr;
}

ItlJSONPtr TtlJSON::GetChildByIndex(int index) {
  if (index < 0 || index >= Count()) throw Error(Format(L"List index out of bounds (%d)", {index}));
  return FItems[static_cast<size_t>(index)];
}

// ---- reading ---------------------------------------------------------------------------------

void TtlJSON::ParseSrc(const std::wstring& text) {
  // The final position is dropped; a top-level `}` or `]` ends reading, and whatever follows it is
  // ignored.
  size_t position = 0;
  Parse(text, position);
}

void TtlJSON::Parse(const std::wstring& source, size_t& position) {
  // A new context counts lines from the start of `source`, so lines stay right when `position`
  // starts past zero.
  ParseContext context(source);
  DoParse(context, position);
}

void TtlJSON::DoParse(ParseContext& context, size_t& pos) {
  // The line of the position reading starts at, which for a child is the line of its opening
  // bracket.
  FLine = context.LineAt(pos);
  // Raises the shared depth now and lowers it whenever this call leaves, by return or by throw.
  struct DepthGuard {
    int& depth;
    ~DepthGuard() { --depth; }
  } guard{++context.depth};
  try {
    // Inside the try so this error also gets the line prefix; each level is one recursive DoParse,
    // so the limit bounds the call stack.
    if (context.depth > c_MaxDepth) throw Error(L"Too many nested levels.");
    const std::wstring& s = context.src;
    const size_t n = s.size();
    size_t start = c_None;     // where the open token starts (its quote for a quoted one)
    wchar_t inStr = 0;         // the open quote
    bool comment = false;
    bool arrayMode = false;    // this node reads the elements of an array
    TtlJSONType item = ltjtUnknown;
    std::wstring str;          // the pending member name
    bool quotedName = false;   // a quoted name was read and its `:` or `=` has not come yet

    // The child reads with the same context and position, so when it returns `pos` is past the
    // child's closing bracket.
    auto child = [&](const ItlJSONPtr& node) { static_cast<TtlJSON&>(*node).DoParse(context, pos); };
    // Closes the open token, whose text is s[from, to): in an array it becomes an unnamed value,
    // after a pending name it becomes that name's value, otherwise it becomes the pending name.
    // Names are trimmed, values are not.
    auto take = [&](size_t from, size_t to, wchar_t quote) {
      std::wstring text = s.substr(from, to - from);
      ReplaceDoubled(text, quote ? quote : L' ');
      start = c_None;
      if (arrayMode) {
        AddValue(L"", text, false);
      } else if (item == ltjtValue) {
        AddValue(str, text, false);
        // A value's line lets the builder's messages point at the property itself.
        static_cast<TtlJSON&>(*FItems.back()).FLine = context.LineAt(from);
        str.clear();
        item = ltjtUnknown;
      } else {
        str = ferry::Trim(text);
        // A name read means the next token or bracket is its value.
        item = ltjtValue;
        // The closing quote ended a quoted name before its `:` or `=`, so the next character may
        // still be that separator.
        quotedName = quote != 0;
      }
    };

    while (pos < n) {
      wchar_t c = s[pos++];
      wchar_t next = pos < n ? s[pos] : 0;
      if (comment) {
        if (c == L'*' && next == L'/') {
          ++pos;
          comment = false;
        }
        continue;
      }
      if (inStr) {
        // A doubled quote stays in the token for take to undo; its second quote is skipped here so
        // it cannot close the text.
        if (c == inStr && next == inStr) {
          ++pos;
        } else if (c == inStr) {
          // The text between the quotes: start is the opening quote, pos - 1 the closing one.
          take(start + 1, pos - 1, inStr);
          inStr = 0;
        }
        continue;
      }
      // A `/` never opens a token and is otherwise passed over; inside an open unquoted token it
      // still stays in the text, since take copies from the source.
      if (c == L'/') {
        if (next == L'*') {
          comment = true;
          ++pos;
        }
        continue;
      }
      if (start == c_None) {
        // Spaces, line breaks and other control characters between tokens are skipped.
        if (c <= L' ') continue;
        // Without this, the `:` after a quoted name would open a token of its own as the start of
        // the value.
        if (quotedName) {
          quotedName = false;
          if (c == L':' || c == L'=') continue;
        }
        switch (c) {
          case L'"':
          case L'\'':
            start = pos - 1;
            inStr = c;
            break;
          case L'[':
            // The first bracket of a node that has read nothing makes this node the array, so a
            // text starting with `[` makes the root an array, as does a child started at its `[`.
            if (!arrayMode && item != ltjtValue && str.empty() && FItems.empty()) {
              arrayMode = true;
              FType = ltjtArray;
            } else {
              // A member's value, or an element, that is an array: the child reads the bracket.
              --pos;
              // In an array the inner array is an unnamed element; in an object it takes the
              // pending name, if any.
              child(arrayMode ? AddObject(L"") : AddObject(str));
              str.clear();
              item = ltjtUnknown;
            }
            break;
          case L',':
            // A name followed by a comma gets no value; the next token becomes a new name.
            if (item == ltjtValue) item = ltjtUnknown;
            break;
          case L']':
          case L'}':
            // Either closer ends this node, whatever kind opened it, and leaves `pos` after it.
            return;
          case L'{':
            if (arrayMode) {
              // Each `{` inside an array is an unnamed element object.
              child(AddObject(L""));
            } else if (item == ltjtUnknown) {
              // A bare `{` with no pending name gives an unnamed child, so the whole text `{a:1}`
              // gives the root one unnamed child holding `a`.
              if (str.empty()) child(AddObject(L""));
            } else if (item == ltjtValue) {
              child(AddObject(str));
              item = ltjtUnknown;
              str.clear();
            }
            break;
          default:
            // An unquoted token starts at this character.
            if (arrayMode || item == ltjtValue || item == ltjtUnknown) start = pos - 1;
            break;
        }
        continue;
      }
      // An unquoted token is open.
      bool value = arrayMode || item == ltjtValue;
      // An unquoted value also ends at `:` or `=`, so a path needs quotes: `Target: C:\x` gives
      // the value `C`, and `\x` starts a new name.
      if (c == L',' || c == L':' || c == L'=') {
        take(start, pos - 1, 0);
      } else if (c == L'{') {
        // `Name {` opens the object named by the token.
        take(start, pos - 1, 0);
        // Stepping back lets the `{` be read again with no token open, where it makes the child
        // named by the token.
        --pos;
      } else if (c == L'}' || (arrayMode && c == L']')) {
        take(start, pos - 1, 0);
        return;
      } else if (value && (c == L'\r' || c == L'\n')) {
        take(start, pos - 1, 0);
      }
    }
    // The end of the text.
    if (inStr) throw Error(Format(L"The quoted text that starts on line %d is not closed.", {context.LineAt(start)}));
    // An open unquoted value is taken up to the end; a pending name with no value is dropped.
    if (start != c_None && (arrayMode || item == ltjtValue)) take(start, n, 0);
  } catch (const Error& e) {
    // Each enclosing DoParse wraps the message again, so an error in a nested node carries one
    // `JSON(line):` prefix per level, outermost first.
    throw Error(Format(L"JSON(%d): %s", {FLine, e.Message()}));
  } catch (const std::bad_alloc&) {
    throw Error(Format(L"JSON(%d): %s", {FLine, L"Out of memory"}));
  }
}

// ---- writing ---------------------------------------------------------------------------------

void TtlJSON::DoBuild(std::wstring& out, bool outermost) {
  switch (FType) {
    case ltjtObject: {
      // The outermost object leaves out its braces, as the reader accepts members at the top level
      // without them.
      if (!outermost) out += L'{';
      bool first = true;
      for (auto& item : FItems) {
        if (!first) out += L',';
        first = false;
        // Each member name is written between this node's FNameQuote on both sides; when that is
        // empty the names are bare.
        out += FNameQuote;
        out += item->Name();
        out += FNameQuote;
        out += L':';
        static_cast<TtlJSON&>(*item).DoBuild(out, false);
      }
      if (!outermost) out += L'}';
      break;
    }
    case ltjtArray: {
      // Arrays keep their brackets even at the outermost level.
      out += L'[';
      bool first = true;
      for (auto& item : FItems) {
        if (!first) out += L',';
        first = false;
        static_cast<TtlJSON&>(*item).DoBuild(out, false);
      }
      out += L']';
      break;
    }
    case ltjtValue:
      // Doubling keeps a quote inside the value readable by the reader.
      out += L'"';
      out += ReplaceAll(FValue, L"\"", L"\"\"");
      out += L'"';
      break;
    default:
      // An Unknown node cannot be written.
      RaiseAssertion(__FILE__, __LINE__);
  }
}

void TtlJSON::Build(const ItlStreamPtr& stream) {
  std::wstring text;
  // The root's braces are left out only when the stream is empty, so text appended after other
  // content is a braced object.
  DoBuild(text, stream->Get_Size() == 0);
  stream->WriteStrBuf(ToAnsi(text));
}

ItlStreamPtr TtlJSON::Data() {
  auto stream = TtlStream::Create();
  Build(stream);
  // The new stream is empty, so the root goes without braces; First rewinds it for reading.
  return stream->First();
}

std::wstring TtlJSON::AsStr() {
  std::wstring text;
  DoBuild(text, true);
  // For a node `File` holding the value `Action` = `UnInstall`, this gives `File:
  // Action:"UnInstall"`.
  return FName + L": " + text;
}

std::wstring TtlJSON::Text(const std::wstring& name) {
  auto node = GetChild(name);
  // A missing child, or one with no children, gives empty text.
  if (!node) return L"";
  std::wstring out;
  for (auto& item : node->List()) {
    if (!out.empty()) out += L"\r\n";
    std::wstring built;
    // Each grandchild is built as outermost: an object as a member list without braces, a value
    // still in quotes.
    static_cast<TtlJSON&>(*item).DoBuild(built, true);
    out += built;
  }
  return out;
}

}  // namespace ferry
