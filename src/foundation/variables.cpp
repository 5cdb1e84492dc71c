/*
 * Keeps the variable store: names are trimmed and lower-cased into keys, and values are kept as
 * text under FLock. GetValueDef looks a key up in this order: the generated GUID, the map
 * (expanding the stored text), the built-in names, the caller's default, and last the outside
 * source. Expand hands text to DoExpand, a state machine that copies plain text, resolves
 * `$(name)` through GetValue, and evaluates conditionals through Compare. Nested references
 * recurse through these methods, and two thread-local counters bound that recursion.
 * LoadFromArguments turns command-line words into variables and then lists the whole store.
 */
#include "foundation/variables.h"

#include <cstdio>
#include <ctime>
#include <random>
#include <set>

#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/literal_text.h"
#include "foundation/process_args.h"
#include "foundation/text.h"

namespace ferry {

namespace {

// sNone copies plain text, sMark follows a `$`, sInside reads the name, sOperations reads operator
// characters, sValue reads the compared operand, and sThen and sElse read the two results.
enum class TState { sNone, sInside, sValue, sThen, sElse, sMark, sOperations };

bool IsOperation(wchar_t c) {
  // Any of these characters ends the name inside `$(` and makes the reference conditional: `~`
  // compares without case and `!` negates the result.
  return c == L'!' || c == L'*' || c == L'<' || c == L'=' || c == L'>' || c == L'~';
}

// Depth of nested expansions on this thread; a value that refers to itself would recurse forever.
thread_local int t_expandDepth = 0;

struct DepthGuard {
  DepthGuard(const std::wstring& name) {
    // Only expansions of stored values and defaults are counted, so the 65th nested level throws.
    if (++t_expandDepth > TtlVariables::c_MaxExpandDepth) {
      t_expandDepth = 0;  // the error unwinds every level; leave the counter usable
      throw Error(Format(L"The variable \"%s\" refers to itself (expansion nested too deeply).", {name}));
    }
  }
  ~DepthGuard() {
    // Outer guards are destroyed while the error unwinds, after the counter was reset to zero;
    // this check keeps the counter from going below zero.
    if (t_expandDepth > 0) --t_expandDepth;
  }
};

// Depth of references written inside references on this thread, over every value being expanded: text
// nested deeply enough would exhaust the stack before the limit above is met.
thread_local int t_nestDepth = 0;

struct NestGuard {
  NestGuard() {
    if (++t_nestDepth > TtlVariables::c_MaxNestDepth) {
      // A constructor that throws never runs its destructor, so the count is undone here.
      --t_nestDepth;
      throw Error(Format(L"References are nested more than %d levels deep.",
                         {static_cast<int64_t>(TtlVariables::c_MaxNestDepth)}));
    }
  }
  ~NestGuard() { --t_nestDepth; }
};

// Accepts an optional sign followed only by digits. "-42" passes this test, while " 42", "4.2" and
// "-" do not; TryToInt64 then has the final say.
bool StrictDecimal(const std::wstring& s, int64_t& v) {
  if (s.empty()) return false;
  size_t i = (s[0] == L'-' || s[0] == L'+') ? 1 : 0;
  if (i >= s.size()) return false;
  for (size_t k = i; k < s.size(); ++k)
    if (s[k] < L'0' || s[k] > L'9') return false;
  return TryToInt64(s, v);
}

// Order of two texts: numeric when both are decimal 64-bit integers, else ordinal.
int Sub(const std::wstring& a, const std::wstring& b) {
  int64_t x, y;
  // Sub("9", "10") compares numerically and gives -1. Sub("9a", "10") compares ordinally and gives
  // 1, because '9' sorts after '1'.
  if (StrictDecimal(a, x) && StrictDecimal(b, y)) return x < y ? -1 : (x > y ? 1 : 0);
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  // Both calls fill the caller's struct, and their arguments come in opposite orders.
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  return tm;
}

std::wstring TimeText(const char* format) {
  std::tm tm = LocalNow();
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  // strftime writes narrow text, which is turned into a wide string through UTF-8.
  return FromUtf8(buf);
}

}  // namespace

// For example, " Path " and "PATH" share the key "path".
std::wstring VariableKey(std::wstring_view name) { return LowerCase(Trim(name)); }

std::wstring NewGuidText() {
  static std::mutex lock;
  // All callers share one engine, seeded once. The mutex keeps two callers from interleaving their
  // draws.
  static std::mt19937_64 engine{std::random_device{}() ^ (uint64_t(std::time(nullptr)) << 32)};
  uint64_t hi, lo;
  {
    std::lock_guard guard(lock);
    hi = engine();
    lo = engine();
  }
  // Bits 12 to 15 of hi carry the version nibble of the third group. The two top bits of lo, set
  // to binary 10, mark the variant.
  hi = (hi & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // variant 1
  char buf[48];
  // The output is 38 characters: 32 hex digits, four dashes and two braces.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%04X-%012llX}", unsigned(hi >> 32), unsigned((hi >> 16) & 0xFFFF),
                unsigned(hi & 0xFFFF), unsigned(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
  return FromUtf8(buf);
}

void TtlVariables::SetValue(const std::wstring& name, const Variant& value) {
  // The value becomes text before the lock is taken, so true is stored as "True" and integers in
  // decimal.
  std::wstring text = value.ToString();
  std::lock_guard guard(FLock);
  FVariables[VariableKey(name)] = std::move(text);
}

// The Null default sends a missing name on to the built-ins and then to the source; if neither
// knows it, the call throws.
Variant TtlVariables::GetValue(const std::wstring& name) { return GetValueDef(name, Variant::Null(), true); }

// Only the map is searched, so built-in names and names known only to the source count as absent.
bool TtlVariables::Exists(const std::wstring& name) { return FVariables.count(LowerCase(name)) != 0; }

Variant TtlVariables::GetValueDef(const std::wstring& name, const Variant& def, bool expandValues) {
  std::wstring key = VariableKey(name);
  // This check comes before the map lookup, so a stored "guid" is never returned and each read
  // gives a new value.
  if (key == L"guid") return Variant(NewGuidText());
  {
    std::unique_lock guard(FLock);
    auto it = FVariables.find(key);
    if (it != FVariables.end()) {
      std::wstring text = it->second;
      // The lock is released before expanding, because Expand calls back into GetValueDef and
      // would otherwise wait on a std::mutex this thread already holds.
      guard.unlock();
      if (!expandValues) return Variant(std::move(text));
      DepthGuard depth(name);
      return Variant(Expand(text));
    }
  }
  // These names are checked after the map, so stored variables of the same name take precedence.
  if (key == L"year") return Variant(TimeText("%Y"));
  if (key == L"time") return Variant(TimeText("%H:%M:%S"));
  if (key == L"filetime") return Variant(TimeText("(%y.%m.%d %H.%M.%S)"));
  // The name is returned as the caller wrote it, untrimmed and in its own case.
  if (key == L"true" || key == L"false" || key == L"null") return Variant(name);
  if (key == L"appname") return Variant(ProgramName());

  Variant result = def;
  // A non-null default is expanded like a stored value. A Null default skips straight to the
  // source.
  if (expandValues && !def.IsNull()) {
    DepthGuard depth(name);
    result = Variant(Expand(def.ToString()));
  }
  if (result.IsNull()) {
    // The source is asked with the normalised key.
    if (!FSource || !FSource->GetValue(*this, key, result))
      throw Error(Format(L"\"%s\" not defined.", {name}));
  }
  return result;
}

std::wstring LiteralText(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    // Every dollar sign is doubled, so Expand turns the result back into the input: "a$b" becomes
    // "a$$b".
    if (c == L'$') out += L'$';
    out += c;
  }
  return out;
}

std::wstring TtlVariables::Expand(std::wstring_view text) {
  std::wstring result;
  result.reserve(text.size());
  // DoExpand leaves p on the last character it consumed, and ++p moves past it. A call returns
  // early at the `)` of a plain reference, and the next call carries on from the character after
  // it.
  for (size_t p = 0; p < text.size(); ++p) result += DoExpand(text, p);
  return result;
}

// One scan step of the expansion grammar. `p` is left on the last character consumed.
std::wstring TtlVariables::DoExpand(std::wstring_view text, size_t& p) {
  std::wstring result, variable, operations, value, thenStr, operand;
  TState state = TState::sNone;
  int braceCnt = 0;
  const size_t n = text.size();
  // True when both the character at k and the one after it are `$`.
  auto pairAt = [&](size_t k) { return k + 1 < n && text[k] == L'$' && text[k + 1] == L'$'; };

  // Collects one character of a piece of a reference; returns false when the conditional just ended.
  auto collect = [&](wchar_t c) {
    if (c == L'$') {
      if (pairAt(p)) {  // `$$` is a literal dollar sign
        operand += L'$';
        ++p;
      } else {
        NestGuard nest;
        // p is still on the `$`, so the nested call starts in sNone, reads the reference and
        // leaves p on its closing character.
        operand += DoExpand(text, p);
      }
    } else if (c == L')') {
      // A `)` inside a conditional's piece ends it: the then text or the collected else text is
      // appended, depending on Compare, and scanning goes on as plain text.
      result += Compare(variable, operations, value) ? thenStr : operand;
      operand.clear();
      state = TState::sNone;
    } else {
      operand += c;
    }
  };

  while (p < n) {
    wchar_t c = text[p];
    switch (state) {
      case TState::sNone:
        if (c == L'$') {
          if (pairAt(p)) {
            // Outside a reference, `$$` gives one `$`, and the second `$` is skipped.
            result += L'$';
            ++p;
          } else {
            state = TState::sMark;
          }
        } else {
          result += c;
        }
        break;
      case TState::sMark:
        if (c == L'(') {
          state = TState::sInside;
          braceCnt = 0;
          operations.clear();
        } else {
          // A `$` followed by anything but `(` is copied together with that character, so "$x"
          // stays "$x".
          result += L'$';
          result += c;
          state = TState::sNone;
        }
        break;
      case TState::sInside:
        if (IsOperation(c)) {
          // The text collected so far, with any nested references already expanded, becomes the
          // tested text. continue skips ++p, so sOperations reads this character first.
          variable = std::move(operand);
          operand.clear();
          state = TState::sOperations;
          continue;  // re-read this character as an operator
        } else if (c == L',') {
          variable = std::move(operand);
          operand.clear();
          operations.clear();
          // With no operator, as in `$(test,then,else)`, Compare checks the test against its list
          // of true words.
          state = TState::sThen;
        } else if (c == L')' && braceCnt == 0) {
          // A `)` at brace depth zero ends a plain reference. The name is looked up through
          // GetValue, and p stays on the `)`.
          result += GetValue(operand).ToString();
          return result;
        } else if (c == L')') {
          // Balanced parentheses stay in the name: "$(a(b))" looks up "a(b)".
          --braceCnt;
          operand += c;
        } else if (c == L'(') {
          ++braceCnt;
          operand += c;
        } else {
          collect(c);
        }
        break;
      case TState::sOperations:
        if (IsOperation(c)) {
          // Runs of operator characters add up, as in "!=" or "<=~".
          operations += c;
        } else if (c == L',') {
          value = std::move(operand);
          operand.clear();
          state = TState::sThen;
        } else {
          // The first character that is not an operator starts the operand and is collected as
          // part of it.
          state = TState::sValue;
          collect(c);
        }
        break;
      case TState::sValue:
        if (c == L',') {
          value = std::move(operand);
          operand.clear();
          state = TState::sThen;
        } else {
          collect(c);
        }
        break;
      case TState::sThen:
        if (c == L',') {
          thenStr = std::move(operand);
          operand.clear();
          state = TState::sElse;
        } else {
          collect(c);
        }
        break;
      case TState::sElse:
        collect(c);
        break;
    }
    ++p;
  }
  if (state == TState::sMark) result += L'$';  // a lone `$` at the very end is copied
  return result;
}

bool TtlVariables::Compare(const std::wstring& variable, const std::wstring& operations, const std::wstring& value) {
  if (operations.empty()) return Same(variable, {L"True", L"Yes", L"On", L"Enable"});
  std::wstring test = variable;
  // Only the operand is expanded here; the tested text was expanded while it was collected.
  std::wstring operand = Expand(value);
  if (operations.find(L'~') != std::wstring::npos) {
    test = LowerCase(test);
    operand = LowerCase(operand);
  }
  bool r = false;
  // The operators are ORed together: "<=" is true when the test is less than or equal to the
  // operand, and `*` is true when the test occurs inside the operand. For example, a test of "5"
  // against "12" with `<` is true, because both sides are numbers.
  for (wchar_t op : operations) {
    switch (op) {
      case L'=': r = r || test == operand; break;
      case L'<': r = r || Sub(test, operand) < 0; break;
      case L'>': r = r || Sub(test, operand) > 0; break;
      case L'*': r = r || operand.find(test) != std::wstring::npos; break;
      default: break;
    }
  }
  if (operations.find(L'!') != std::wstring::npos) r = !r;
  return r;
}

void TtlVariables::LoadFromCommandLine() {
  const auto& all = ProcessArguments();
  // Index 0, the program path, is skipped. With no further arguments the list is empty.
  std::vector<std::wstring> args(all.size() > 1 ? all.begin() + 1 : all.end(), all.end());
  LoadFromArguments(args);
}

void TtlVariables::LoadFromArguments(const std::vector<std::wstring>& args) {
  std::set<std::wstring> seen;
  int counter = 1;
  for (const std::wstring& a : args) {
    std::wstring name, value;
    if (a.find(L'=') != std::wstring::npos) {
      // Leading `-` or `/` is trimmed from the name, and any further `=` pieces are joined with
      // ':'. "-x=a=b" sets x to "a:b".
      auto pieces = Split(a, L"=");
      name = TrimLeft(pieces[0], L"-/");
      for (size_t i = 1; i < pieces.size(); ++i) {
        if (i > 1) value += L':';
        value += pieces[i];
      }
    } else if (a.empty() || (a[0] != L'-' && a[0] != L'/')) {
      // Bare words are numbered in order: "foo bar" sets 1 to "foo" and 2 to "bar".
      name = std::to_wstring(counter++);
      value = a;
    } else {
      // Only the first character is removed, so "-quiet" sets "quiet" to "True" and "--quiet" sets
      // "-quiet".
      name = a.substr(1);
      value = L"True";
    }
    SetValue(name, Variant(value));
    // The duplicate check runs after SetValue, so the second value is already stored when the
    // error is raised. Upper-casing makes "-A" and "a=1" collide.
    if (!seen.insert(UpperCase(name)).second)
      throw Error(Format(L"The \"%s\" command-line parameter is specified more than once.", {name}));
  }
  // The listing shown with -d never carries a secret such as the setup password.
  ForEach([](const std::wstring& key, const std::wstring& text) {
    // Keys are lower-case, so any key containing "password" is masked.
    bool secret = key.find(L"password") != std::wstring::npos;
    // Every stored variable is listed, including ones set before this call.
    Msg(key + L" = " + (secret ? std::wstring(L"********") : text), TMessageType::mtInfoEx);
  });
}

void TtlVariables::ForEach(const std::function<void(const std::wstring&, const std::wstring&)>& visit) const {
  // The map is ordered, so keys come sorted by their lower-case text.
  for (const auto& [k, v] : FVariables) visit(k, v);
}

}  // namespace ferry
