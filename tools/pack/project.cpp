#include "tools/pack/project.h"

#include <algorithm>
#include <cwctype>
#include <optional>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "engine/install_scope.h"
#include "engine/operation_info.h"
#include "engine/record.h"
#include "engine/registry.h"
#include "foundation/file_system.h"
#include "foundation/console.h"
#include "foundation/json.h"
#include "foundation/text.h"
#include "tools/pack/languages.h"
#include "tools/pack/project_text.h"

namespace ferry::pack {

namespace {

#ifdef _WIN32
constexpr wchar_t c_Separator = L'\\';
#else
constexpr wchar_t c_Separator = L'/';
#endif

// The scenario sections in the order of the package's streams, the main script last.
const wchar_t* const c_Sections[] = {L"StartUp",   L"Stages",          L"GlobalConfig", L"Configuration",
                                     L"UnInstallStages", L"UnInstall", L"PostUnInstall", L"Script"};

// The scopes come first of all: a run that must start again elevated does so before it asks for anything.
const wchar_t* const c_HeaderVariables[] = {L"ProductID", L"Product",       L"Company",     L"Major",
                                            L"Minor",     L"Build",         L"Bits",        L"Title",
                                            L"Patching_Str", L"InstallScopes", L"DefaultScope"};

bool IsAbsolute(const std::wstring& path) {
  return path.find(L':') != std::wstring::npos || (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
}

std::wstring FolderOfFile(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring Join(const std::wstring& folder, std::wstring relative) {
  if (IsAbsolute(relative)) return relative;
#ifndef _WIN32
  std::replace(relative.begin(), relative.end(), L'\\', L'/');
#endif
  return folder + c_Separator + relative;
}

// Case-insensitive edit distance, for "did you mean".
size_t Distance(const std::wstring& a, const std::wstring& b) {
  std::wstring x = LowerCase(a), y = LowerCase(b);
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// The closest of `candidates` to `name` when it is close enough to be a slip of the keyboard.
std::wstring Closest(const std::wstring& name, const std::set<std::wstring>& candidates) {
  std::wstring best;
  size_t bestDistance = name.size() < 5 ? 1 : 2;
  for (const std::wstring& candidate : candidates) {
    size_t d = Distance(name, candidate);
    if (d <= bestDistance && !SameText(name, candidate) && (best.empty() || d < bestDistance)) {
      best = candidate;
      bestDistance = d;
    }
  }
  return best;
}

std::wstring DidYouMean(const std::wstring& name, const std::set<std::wstring>& candidates) {
  std::wstring best = Closest(name, candidates);
  return best.empty() ? std::wstring() : Format(L" Did you mean \"%s\"?", {best});
}

bool IsGuid(const std::wstring& text) {
  if (text.size() != 38 || text.front() != L'{' || text.back() != L'}') return false;
  for (size_t i = 1; i < 37; ++i) {
    wchar_t c = text[i];
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (c != L'-') return false;
    } else if (!std::iswxdigit(c)) {
      return false;
    }
  }
  return true;
}

bool IsNumber(const std::wstring& text) {
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// While a project compiles: which properties the kinds asked each record for, and the warnings the
// kinds print.
class TCompileWatch : public IConsoleSink {
 public:
  TCompileWatch() : FPrevious(GetConsoleSink()) {}

  bool Available() override { return true; }
  void SetAttribute(int attribute) override { FAttribute = attribute; }
  void Write(std::wstring_view text) override {
    std::lock_guard guard(FLock);
    if (FAttribute == ConsoleAttribute(TMessageType::mtWarning) || FAttribute == ConsoleAttribute(TMessageType::mtError)) {
      std::wstring line = Trim(std::wstring(text));
      if (!line.empty()) FWarnings.push_back(line);
    }
  }

  void Start() {
    SetConsoleSink(shared_from_this_sink());
    SetPropertyReadHook([this](const ItlJSONPtr& item, const std::wstring& name) {
      std::lock_guard guard(FLock);
      FAsked[item.get()].insert(Trim(name));
    });
    SetDesignTimeHook([this](const std::wstring& name, const std::wstring& value) {
      std::lock_guard guard(FLock);
      for (auto& [n, v] : FDesignTime)
        if (SameText(n, name)) {
          v = value;
          return;
        }
      FDesignTime.emplace_back(name, value);
    });
  }
  void Stop() {
    SetDesignTimeHook(nullptr);
    SetPropertyReadHook(nullptr);
    SetConsoleSink(FPrevious);
  }

  bool Asked(const ItlJSONPtr& item, const std::wstring& name) {
    std::lock_guard guard(FLock);
    for (const std::wstring& asked : FAsked[item.get()])
      if (SameText(asked, Trim(name))) return true;
    return false;
  }
  std::set<std::wstring> AskedOf(const ItlJSONPtr& item) {
    std::lock_guard guard(FLock);
    return FAsked[item.get()];
  }
  std::vector<std::wstring> TakeWarnings() {
    std::lock_guard guard(FLock);
    return std::exchange(FWarnings, {});
  }
  // The project variables the scenarios set while they compiled, each with its last value.
  TVariableList DesignTime() {
    std::lock_guard guard(FLock);
    return FDesignTime;
  }

  std::weak_ptr<TCompileWatch> Self;

 private:
  std::shared_ptr<IConsoleSink> shared_from_this_sink() { return Self.lock(); }

  std::shared_ptr<IConsoleSink> FPrevious;
  std::mutex FLock;
  int FAttribute = 0;
  std::map<const ItlJSON*, std::set<std::wstring>> FAsked;
  std::vector<std::wstring> FWarnings;
  TVariableList FDesignTime;
};

class TProjectCompiler : public IimBuilder {
 public:
  TProjectCompiler(std::wstring file, const TCompileOptions& options) : FOptions(options) {
    FResult.ProjectFile = std::move(file);
    FResult.ProjectFolder = FolderOfFile(FResult.ProjectFile);
  }

  TCompiledProject Compile(const std::wstring& text) {
    TProjectText parsed;
    try {
      parsed = ReadProjectText(text);
    } catch (const ProjectTextError& e) {
      Fail(e.At, e.Message());
    }
    FPositions = std::move(parsed.Positions);
    ItlJSONPtr root = parsed.Root;

    std::set<std::wstring> seen;
    for (const ItlJSONPtr& section : root->List()) {
      std::wstring name = section->Name();
      bool known = Same(name, {L"Project"});
      for (const wchar_t* s : c_Sections) known = known || SameText(name, s);
      if (!known) {
        std::set<std::wstring> names(std::begin(c_Sections), std::end(c_Sections));
        names.insert(L"Project");
        Fail(section, Format(L"Unknown section \"%s\".", {name}) + DidYouMean(name, names));
      }
      if (!seen.insert(LowerCase(name)).second) Fail(section, Format(L"The section \"%s\" is given twice.", {name}));
      if (section->GetType() != ltjtObject)
        Fail(section, Format(L"The section \"%s\" must be an object: %s : { ... }", {name, name}));
    }

    ItlJSONPtr project = root->GetChild(L"Project");
    if (!project) Fail(TTextPosition{1, 1}, L"The section \"Project : { ... }\" is missing.");
    FRoot = TOperationInfo::Create(nullptr, nullptr);
    ReadProjectSection(project);
    FRootJson = root;
    ReadPatchSettings(root);

    ItlStreamPtr* targets[] = {&FResult.Streams.StartUp,         &FResult.Streams.Stages,
                               &FResult.Streams.GlobalConfig,    &FResult.Streams.Configuration,
                               &FResult.Streams.UnInstallStages, &FResult.Streams.UnInstall,
                               &FResult.Streams.PostUnInstall,   &FResult.Script};
    auto watch = std::make_shared<TCompileWatch>();
    watch->Self = watch;
    FWatch = watch.get();
    watch->Start();
    struct TStop {
      TCompileWatch& Watch;
      ~TStop() { Watch.Stop(); }
    } stop{*watch};
    for (size_t i = 0; i < std::size(c_Sections); ++i) {
      ItlStreamPtr stream = TtlStream::Create();
      FInScript = SameText(c_Sections[i], L"Script");
      if (ItlJSONPtr section = root->GetChild(c_Sections[i])) {
        for (const ItlJSONPtr& item : section->List()) {
          if (item->GetType() != ltjtObject)
            Fail(item, Format(L"\"%s\" is not an operation; write %s : { ... }", {item->Name(), item->Name()}));
          CompileOperation(item, FRoot, stream);
        }
      }
      stream->SetPos(0);
      *targets[i] = stream;
    }
    // The setup reads the stored project variables: a value set at build time is stored as the build
    // left it, in the block that holds that variable.
    for (const auto& [name, value] : watch->DesignTime()) {
      bool found = false;
      for (TVariableList* list : {&FResult.HeaderVariables, &FResult.ProjectVariables})
        for (auto& [n, v] : *list)
          if (SameText(n, name)) {
            v = value;
            found = true;
          }
      if (!found)
        (IsHeaderVariable(name) ? FResult.HeaderVariables : FResult.ProjectVariables).emplace_back(name, value);
      FResult.DesignTimeVariables.emplace_back(name, value);
    }
    if (FPatch) CheckPatchReplaces();
    // Compiling the inputs added their command-line switches to the help text.
    FResult.Streams.Help = FRoot->GetValueDef(L"Help", Variant(L""), false).ToString();
    return std::move(FResult);
  }

  // IimBuilder, for the kinds that write their records themselves.
  int64_t StartOperation(IimOperationInfo& info) override {
    auto* record = dynamic_cast<IOperationInfoInt*>(&info);
    FERRY_ASSERT(record && record->Item() && FStream);
    if (FInScript && SameText(record->Item()->Name(), L"File")) {
      std::wstring action = info.GetValueDef(L"Action", Variant(L"Install"), true, false).ToString();
      if (Same(action, {L"Install", L"InstallPersistent"})) FCountFilePayload = true;
    }
    std::wstring features = FeaturesOf(info, record->Item());
    ++FResult.Records;
    return StartRecord(*FStream, features, record->Item()->NameEx());
  }
  void ReserveData(int64_t bytes) override {
    // The script stays in memory while it is small; a large payload goes to a temporary file, since a
    // 32-bit builder has no room for it in memory.
    constexpr int64_t c_ScriptHeldInMemory = int64_t(256) << 20;
    if (!FStream->IsFileHeld() && FStream->Get_Size() + bytes > c_ScriptHeldInMemory) FStream->ToggleToFile();
  }
  void FinishOperation(int64_t startPosition) override {
    FinishRecord(*FStream, startPosition, 0);
    if (FCountFilePayload) {
      ++FResult.Files;
      FCountFilePayload = false;
      if (FOptions.FileGathered) FOptions.FileGathered(FResult.Files);
    }
  }

 private:
  [[noreturn]] void Fail(TTextPosition at, const std::wstring& message) {
    throw ProjectError(Format(L"%s:%d:%d: %s", {FResult.ProjectFile, at.Line, at.Column, message}));
  }
  [[noreturn]] void Fail(const ItlJSONPtr& node, const std::wstring& message) { Fail(PositionOf(node), message); }

  TTextPosition PositionOf(const ItlJSONPtr& node) const {
    auto it = FPositions.find(node.get());
    return it == FPositions.end() ? TTextPosition{node->Line(), 1} : it->second;
  }

  void Warn(const ItlJSONPtr& node, const std::wstring& message) {
    TTextPosition at = PositionOf(node);
    FResult.Warnings.push_back(
        Format(L"%s:%d:%d: warning: %s", {FResult.ProjectFile, at.Line, at.Column, message}));
  }

  // The node a message about `node` should name: the property's own when the message quotes the
  // name of a property the node holds.
  ItlJSONPtr SubjectOf(const ItlJSONPtr& node, const std::wstring& message) {
    static const std::wstring marker = L"property \"";
    size_t p = message.find(marker);
    if (p == std::wstring::npos && !message.empty() && message[0] == L'"') p = 0;
    else if (p != std::wstring::npos) p += marker.size() - 1;
    if (p != std::wstring::npos) {
      size_t end = message.find(L'"', p + 1);
      if (end != std::wstring::npos) {
        if (ItlJSONPtr child = node->GetChild(message.substr(p + 1, end - p - 1))) return child;
      }
    }
    return node;
  }

  // Every member of an object once, ignoring case.
  void CheckUnique(const ItlJSONPtr& node, const std::wstring& owner, bool operationsMayRepeat) {
    std::set<std::wstring> seen;
    for (const ItlJSONPtr& item : node->List()) {
      if (operationsMayRepeat && item->GetType() == ltjtObject && Operations().Find(LowerCase(item->Name())))
        continue;
      if (!seen.insert(LowerCase(item->Name())).second)
        Fail(item, Format(L"\"%s\" is given twice in %s.", {item->Name(), owner}));
    }
  }

  void ReadProjectSection(const ItlJSONPtr& project) {
    CheckUnique(project, L"Project", false);
    TVariableList variables;
    std::map<std::wstring, ItlJSONPtr> definedAt;
    if (ItlJSONPtr vars = project->GetChild(L"Variables")) {
      if (vars->GetType() != ltjtObject) Fail(vars, L"\"Variables\" must be an object: Variables : { Name : \"Value\" ... }");
      CheckUnique(vars, L"Variables", false);
      for (const ItlJSONPtr& v : vars->List()) {
        if (v->GetType() != ltjtValue) Fail(v, Format(L"The variable \"%s\" must have a text value.", {v->Name()}));
        Set(variables, v->Name(), v->Value().ToString());
        definedAt[LowerCase(v->Name())] = v;
      }
    }
    for (const auto& [name, value] : FOptions.Defines) {
      if (name.empty() || !std::all_of(name.begin(), name.end(), IsNameChar))
        throw ProjectError(Format(L"-D %s=%s: \"%s\" is not a variable name.", {name, value, name}));
      Set(variables, name, value);
      definedAt.erase(LowerCase(name));
    }
    for (const auto& [name, value] : variables) {
      (IsHeaderVariable(name) ? FResult.HeaderVariables : FResult.ProjectVariables).emplace_back(name, value);
      FRoot->SetValue(name, Variant(value));
    }
    CheckIdentity(variables, definedAt);
    // Relative sources are found beside the project while building.
    FRoot->SetValue(L"SuiteSource", Variant(FResult.ProjectFolder));

    if (ItlJSONPtr output = project->GetChild(L"Output")) {
      if (output->GetType() != ltjtValue) Fail(output, L"\"Output\" must be a file name.");
      FResult.Output = Join(FResult.ProjectFolder, Expand(output, output->Value().ToString()));
    }
    if (ItlJSONPtr resources = project->GetChild(L"Resources")) {
      if (resources->GetType() != ltjtObject) Fail(resources, L"\"Resources\" must be an object: Resources : { Name : \"file\" ... }");
      CheckUnique(resources, L"Resources", false);
      for (const ItlJSONPtr& r : resources->List()) {
        if (r->GetType() != ltjtValue) Fail(r, Format(L"The resource \"%s\" must name a file.", {r->Name()}));
        std::string bytes = ReadSourceFile(r, r->Value().ToString());
        ItlStreamPtr data = TtlStream::Create();
        data->WriteStrBuf(bytes);
        data->SetPos(0);
        FResult.Resources.emplace_back(r->Name(), data);
      }
    }
    if (ItlJSONPtr help = project->GetChild(L"Help")) {
      if (help->GetType() != ltjtValue) Fail(help, L"\"Help\" must name a text file.");
      // The inputs of the stages add their switches to this text.
      try {
        FRoot->SetValue(L"Help", Variant(DecodeProjectText(ReadSourceFile(help, help->Value().ToString()))));
      } catch (const ProjectTextError& e) {
        Fail(help, Format(L"The help file, line %d: %s", {e.At.Line, e.Message()}));
      }
    }
    if (ItlJSONPtr license = project->GetChild(L"License")) {
      if (license->GetType() != ltjtValue) Fail(license, L"\"License\" must name a text or RTF file.");
      for (const auto& [name, value] : variables)
        if (SameText(name, L"LicenseText"))
          Fail(license, L"The terms are given twice: by \"License\" and by the variable \"LicenseText\".");
      // Terms of many lines (RTF above all) cannot be written as a project text: they come from a file.
      try {
        FResult.ProjectVariables.emplace_back(
            L"LicenseText", DecodeProjectText(ReadSourceFile(license, license->Value().ToString())));
      } catch (const ProjectTextError& e) {
        Fail(license, Format(L"The license file, line %d: %s", {e.At.Line, e.Message()}));
      }
    }
    ReadScope(project);
    if (ItlJSONPtr languages = project->GetChild(L"Languages")) ReadLanguages(languages);
    const std::set<std::wstring> known = {L"Output", L"Variables", L"Resources", L"Help", L"License", L"Scope",
                                          L"DefaultScope", L"Languages"};
    for (const ItlJSONPtr& item : project->List())
      if (!Same(item->Name(), {L"Output", L"Variables", L"Resources", L"Help", L"License", L"Scope", L"DefaultScope",
                               L"Languages"}))
        Fail(item, Format(L"Unknown project property \"%s\".", {item->Name()}) + DidYouMean(item->Name(), known));
  }

  // Languages : { de : "de.po"  ja : "" }: the languages the wizard may speak besides the project's own,
  // each with the project's translations of its texts (none: Ferry's texts alone). The table goes into the
  // header block, so that the password page is already in the user's language.
  void ReadLanguages(const ItlJSONPtr& languages) {
    if (languages->GetType() != ltjtObject)
      Fail(languages, L"\"Languages\" must be an object: Languages : { de : \"de.po\" ... }");
    CheckUnique(languages, L"Languages", false);
    std::vector<TtlCatalog> catalogs;
    std::set<std::wstring> tags;
    for (const ItlJSONPtr& l : languages->List()) {
      std::wstring tag = NormalTag(l->Name());
      if (!IsLanguageTag(l->Name()))
        Fail(l, Format(L"\"%s\" is not a language tag such as de, fr-CA or zh-CN.", {l->Name()}));
      if (!tags.insert(tag).second) Fail(l, Format(L"The language \"%s\" is given twice.", {tag}));
      if (l->GetType() != ltjtValue)
        Fail(l, Format(L"The language \"%s\" must name a .po file, or be \"\" for Ferry's texts alone.", {tag}));
      std::wstring file = l->Value().ToString();
      std::string bytes;
      std::wstring path;
      if (!file.empty()) {
        bytes = ReadSourceFile(l, file);
        path = Join(FResult.ProjectFolder, Expand(l, file));
      }
      if (!ShippedMatch(tag) && file.empty())
        Fail(l, Format(L"Ferry has no translation into \"%s\": name a .po file that translates its texts.", {tag}));
      try {
        catalogs.push_back(CompileLanguage(tag, bytes, path));
      } catch (const PoError& e) {
        throw ProjectError(e.Message());
      } catch (const Error& e) {
        Fail(l, e.Message());
      }
    }
    ItlStreamPtr table = TtlStream::Create();
    SaveCatalogs(*table, catalogs);
    table->SetPos(0);
    FResult.Resources.emplace_back(L"Languages", table);
  }

  // For whom the package installs. A package for all users only (the default) stores nothing, so that it
  // stays as every package made before scopes existed.
  void ReadScope(const ItlJSONPtr& project) {
    ItlJSONPtr scope = project->GetChild(L"Scope");
    ItlJSONPtr defaultScope = project->GetChild(L"DefaultScope");
    for (const ItlJSONPtr& node : {scope, defaultScope})
      if (node && node->GetType() != ltjtValue) Fail(node, Format(L"\"%s\" must be a text.", {node->Name()}));
    if (scope) {
      try {
        FScope = ParseScopeSupport(scope->Value().ToString());
      } catch (const Error& e) {
        Fail(scope, e.Message());
      }
    }
    TScopeKind preferred = TScopeKind::skMachine;
    if (defaultScope) {
      if (FScope != TScopeSupport::ssBoth)
        Fail(defaultScope, L"DefaultScope chooses between the two scopes of Scope : \"Both\"; this project has one.");
      try {
        preferred = ParseScopeKind(defaultScope->Value().ToString());
      } catch (const Error& e) {
        Fail(defaultScope, e.Message());
      }
    }
    if (FScope == TScopeSupport::ssMachine) return;
    FResult.HeaderVariables.emplace_back(L"InstallScopes", FScope == TScopeSupport::ssUser ? L"User" : L"Both");
    FResult.HeaderVariables.emplace_back(L"DefaultScope", ScopeKindName(preferred));
  }

  // The text of the package's scopes, for the messages.
  static std::wstring UserOnly() {
    return L"a project that installs for the current user only (Scope : \"User\") cannot hold it.";
  }

  // A project for the current user only cannot hold what changes the whole machine: refused here, where
  // the author can still change it, rather than on the user's machine.
  void CheckUserScope(const ItlJSONPtr& node, const IOperationInfoPtr& info) {
    if (FScope != TScopeSupport::ssUser) return;
    const std::wstring kind = OperationKindName(LowerCase(Trim(node->Name())));
    if (KindNeedsMachine(kind))
      Fail(node, Format(L"The operation \"%s\" changes the whole machine: ", {kind}) + UserOnly());
    if (SameText(kind, L"Registry")) {
      std::wstring action = ExpandedOrRaw(info->GetValueDef(L"Action", Variant(L"Install"), false, false).ToString());
      if (Same(action, {L"Read", L"CheckExists", L"EnumKeys", L"EnumValues"})) return;
      std::wstring path = ExpandedOrRaw(info->GetValueDef(L"Path", Variant(L""), false, false).ToString());
      ItlJSONPtr at = node->GetChild(L"Path");
      if (IsMachineRegistryPath(path))
        Fail(at ? at : node,
             Format(L"The operation \"Registry\" writes \"%s\", a key of the whole machine: ", {path}) + UserOnly());
    }
    if (SameText(kind, L"Environment")) {
      std::wstring scope = ExpandedOrRaw(info->GetValueDef(L"Scope", Variant(L"User"), false, false).ToString());
      ItlJSONPtr at = node->GetChild(L"Scope");
      if (SameText(Trim(scope), L"Machine"))
        Fail(at ? at : node, L"The operation \"Environment\" with Scope : \"Machine\" changes the machine's "
                             L"environment: " + UserOnly());
    }
  }

  // The feature expression of a record: in a package for both scopes, an operation's own Scope plays it
  // in installations of that scope only (the run sets AllUsers or CurrentUser). The environment
  // operation's Scope says whose variables it edits and limits nothing.
  std::wstring FeaturesOf(IimOperationInfo& info, const ItlJSONPtr& node) {
    std::wstring features = info.GetValueDef(L"Feature", Variant(L""), false, false).ToString();
    if (FScope != TScopeSupport::ssBoth || !node || SameText(Trim(node->Name()), L"Environment")) return features;
    ItlJSONPtr scope = node->GetChild(L"Scope");
    if (!scope) return features;
    std::wstring text = info.GetValueDef(L"Scope", Variant(L""), false, true).ToString();
    TScopeKind kind;
    try {
      kind = ParseScopeKind(ExpandedOrRaw(text));
    } catch (const Error& e) {
      Fail(scope, e.Message());
    }
    const wchar_t* term = kind == TScopeKind::skUser ? L"CurrentUser" : L"AllUsers";
    return Trim(features).empty() ? std::wstring(term) : features + L";" + term;
  }

  // The values the setup identifies the product by: a setup built without them fails on the
  // user's machine, far from the project.
  void CheckIdentity(const TVariableList& variables, const std::map<std::wstring, ItlJSONPtr>& definedAt) {
    auto find = [&](const wchar_t* name) -> std::optional<std::wstring> {
      for (const auto& [n, v] : variables)
        if (SameText(n, name)) return v;
      return std::nullopt;
    };
    // Where a value came from: the variable's member, else the command line.
    auto fail = [&](const wchar_t* name, const std::wstring& message) {
      auto it = definedAt.find(LowerCase(name));
      if (it != definedAt.end()) Fail(it->second, message);
      for (const auto& [n, v] : FOptions.Defines)
        if (SameText(n, name)) throw ProjectError(Format(L"-D %s=%s: %s", {n, v, message}));
      Fail(TTextPosition{1, 1}, message);
    };
    auto expanded = [&](const std::wstring& value) {
      try {
        return FRoot->Expand(value);
      } catch (const Error&) {
        return value;
      }
    };
    std::optional<std::wstring> id = find(L"ProductID");
    if (!id) fail(L"ProductID", L"The variable \"ProductID\" is missing: the product's code, a GUID such as {0E0C3E7D-3B1A-4C5E-9F60-7A8B9C0D1E2F}.");
    if (!IsGuid(expanded(*id)))
      fail(L"ProductID", Format(L"The variable \"ProductID\" must be a GUID in braces, not \"%s\".", {*id}));
    for (const wchar_t* name : {L"Major", L"Minor", L"Build"}) {
      std::optional<std::wstring> value = find(name);
      if (!value) fail(name, Format(L"The variable \"%s\" is missing: the product's version is Major.Minor.Build.", {name}));
      if (!IsNumber(expanded(*value)))
        fail(name, Format(L"The variable \"%s\" must be a whole number, not \"%s\".", {name, *value}));
    }
    std::optional<std::wstring> product = find(L"Product");
    if (!product || Trim(expanded(*product)).empty())
      fail(L"Product", L"The variable \"Product\" must name the product.");
    std::optional<std::wstring> display = find(L"DisplayName");
    if (!display || Trim(expanded(*display)).empty()) {
      auto it = definedAt.find(L"displayname");
      std::wstring message = L"The variable \"DisplayName\" is empty: the product is hidden in the list of installed programs.";
      if (it != definedAt.end()) Warn(it->second, message);
      else FResult.Warnings.push_back(Format(L"%s:1:1: warning: %s", {FResult.ProjectFile, message}));
    }
  }

  static void Set(TVariableList& list, const std::wstring& name, const std::wstring& value) {
    for (auto& entry : list)
      if (SameText(entry.first, name)) {
        entry.second = value;
        return;
      }
    list.emplace_back(name, value);
  }

  std::wstring Expand(const ItlJSONPtr& node, const std::wstring& text) {
    try {
      return FRoot->Expand(text);
    } catch (const Error& e) {
      Fail(node, e.Message());
    }
  }

  std::string ReadSourceFile(const ItlJSONPtr& node, const std::wstring& name) {
    std::wstring path = Join(FResult.ProjectFolder, Expand(node, name));
    if (!FileSystem().FileExists(path)) Fail(node, Format(L"The file \"%s\" does not exist.", {path}));
    try {
      return ReadBytes(path);
    } catch (const Error& e) {
      Fail(node, e.Message());
    }
  }

  // What the kind of `node` did not read: an object member that is no operation is an error (it
  // would be dropped without a word), a text member a warning (it may be meant for a later version
  // or serve as a variable of children that don't read it yet).
  void CheckMembers(const ItlJSONPtr& node) {
    std::wstring kind = OperationKindName(LowerCase(Trim(node->Name())));
    CheckUnique(node, kind, true);
    std::set<std::wstring> candidates = FWatch->AskedOf(node);
    for (const ItlJSONPtr& item : node->List()) {
      if (FWatch->Asked(node, item->Name())) continue;
      if (item->GetType() == ltjtObject) {
        if (Operations().Find(LowerCase(Trim(item->Name())))) continue;
        std::set<std::wstring> names = candidates;
        for (const auto& [key, op] : Operations().Items()) names.insert(OperationKindName(key));
        Fail(item, Format(L"\"%s\" is neither an operation nor a property of %s.", {item->Name(), kind}) +
                       DidYouMean(item->Name(), names));
      }
      Warn(item, Format(L"%s does not use the property \"%s\".", {kind, item->Name()}) +
                     DidYouMean(item->Name(), candidates));
    }
  }

  // A hint for a failed operation: a member no kind read that is close to a name the kind asked for.
  std::wstring MisspeltMember(const ItlJSONPtr& node) {
    std::set<std::wstring> asked = FWatch->AskedOf(node);
    for (const ItlJSONPtr& item : node->List()) {
      if (FWatch->Asked(node, item->Name()) || Operations().Find(LowerCase(Trim(item->Name())))) continue;
      std::wstring best = Closest(item->Name(), asked);
      if (!best.empty()) {
        TTextPosition at = PositionOf(item);
        return Format(L" (Is \"%s\" on line %d, column %d, meant to be \"%s\"?)", {item->Name(), at.Line, at.Column, best});
      }
    }
    return L"";
  }

  // Moves what the kind printed while compiling `node` into the warnings, naming where it is.
  void CollectKindWarnings(const ItlJSONPtr& node) {
    for (const std::wstring& w : FWatch->TakeWarnings()) Warn(node, w);
  }

  static bool IsOptional(const IOperationInfoPtr& info) {
    return Same(info->GetValueDef(L"Optional", Variant(L"0"), true, true).ToString(), {L"1", L"true", L"yes"});
  }

  // A stage's inputs become the controls of one page, with Alt accelerators given in their order: a
  // letter the author chose that a control before it (or a button of the page) holds goes to the next
  // free one, and an input with an empty caption has nothing that names it for the keyboard or a screen
  // reader. The page works either way; the author hears of it here.
  void CheckInputCaptions(const std::vector<ItlJSONPtr>& children) {
    std::map<wchar_t, std::wstring> taken = {
        {L'B', L"the Back button"}, {L'N', L"the Next button"}, {L'C', L"the Cancel button"}};
    for (const ItlJSONPtr& input : children) {
      if (!SameText(Trim(input->Name()), L"Input")) continue;
      auto value = [&](const wchar_t* name) {
        ItlJSONPtr member = input->GetChild(name);
        return member && member->GetType() == ltjtValue ? member->Value().ToString() : std::wstring();
      };
      std::wstring type = value(L"Type");
      if (SameText(value(L"Hidden"), L"True")) continue;
      ItlJSONPtr captionNode = input->GetChild(L"Caption");
      if (!captionNode) continue;  // the identifier is the caption
      std::wstring caption = value(L"Caption");
      if (Trim(caption).empty()) {
        // A feature without a caption shows its description only, with nothing to press.
        if (!SameText(type, L"Feature"))
          Warn(captionNode, L"The input's caption is empty: nothing names it on the page, for the keyboard or a "
                            L"screen reader.");
        continue;
      }
      wchar_t letter = 0;
      for (size_t i = 0; i + 1 < caption.size() && !letter; ++i) {
        if (caption[i] != L'&') continue;
        if (caption[i + 1] != L'&') letter = static_cast<wchar_t>(towupper(caption[i + 1]));
        ++i;
      }
      if (!letter) continue;
      auto [holder, added] = taken.emplace(letter, L"\"" + caption + L"\"");
      if (!added)
        Warn(captionNode, Format(L"The accelerator Alt+%s of \"%s\" is %s's on the same page; the input gets "
                                 L"the next free letter.",
                                 {std::wstring(1, letter), caption, holder->second}));
    }
  }

  // An optional mask in a folder that is not there matches nothing, like one in an empty folder.
  static bool InMissingFolder(const IOperationInfoPtr& info) {
    if (!IsOptional(info)) return false;
    std::wstring source = info->GetValueDef(L"Source", Variant(L""), true, false).ToString();
    if (source.find_first_of(L"*?") == std::wstring::npos) return false;
    std::wstring path = info->Path(source, false);
    size_t slash = path.find_last_of(L"\\/");
    return slash != std::wstring::npos && !PathServices().FolderExists(path.substr(0, slash));
  }

  // A mask that matches no file leaves the setup without what the project meant to install.
  void CheckMatched(const ItlJSONPtr& node, IOperationInfoPtr info, int records) {
    ItlJSONPtr source = node->GetChild(L"Source");
    if (!source || source->GetType() != ltjtValue) return;
    bool optional = IsOptional(info);
    if (records > 0 || !FInScript) return;
    // A patch leaves out every file it does not list: no record is what it asked for.
    if (!info->GetValueDef(L"PatchModules", Variant(L""), true, false).ToString().empty()) return;
    FWatch->TakeWarnings();  // the kind's own "not found" says less than this, or was expected
    if (optional) return;
    Fail(source, Format(L"No file matches \"%s\"; write Optional : \"1\" when that is expected.",
                        {info->GetValueDef(L"Source", Variant(L""), true, true).ToString()}));
  }

  // Compiles one operation and its child operations into `stream`; answers the number of records
  // written at this level.
  int CompileOperation(const ItlJSONPtr& node, const IOperationInfoPtr& parent, const ItlStreamPtr& stream) {
    std::shared_ptr<IimOperation> kind;
    std::vector<ItlJSONPtr> children;
    try {
      try {
        kind = OperationByName(node->Name());
      } catch (const Error& e) {
        std::set<std::wstring> names;
        for (const auto& [key, op] : Operations().Items()) names.insert(OperationKindName(key));
        Fail(node, e.Message() + DidYouMean(node->Name(), names));
      }
      for (const ItlJSONPtr& item : node->List())
        if (item->GetType() == ltjtObject && Operations().Find(LowerCase(Trim(item->Name())))) children.push_back(item);
      auto info = TOperationInfo::Create(node, parent);
      if (SameText(Trim(node->Name()), L"Stage")) CheckInputCaptions(children);
      CheckUserScope(node, info);
      const bool file = SameText(Trim(node->Name()), L"File");
      if (FPatch && !file) {
        // A patch carries files only, wherever its module list is given. The files a dropped operation
        // holds (those of the product's Install, typically) are still the patch's: they move up to its
        // level and keep inheriting its properties.
        int moved = 0;
        for (const ItlJSONPtr& child : children) moved += CompileOperation(child, info, stream);
        return moved;
      }
      // A file operation that no module list reaches is the product's, not the patch's.
      if (FPatch && info->GetValueDef(L"PatchModules", Variant(L""), true, false).ToString().empty()) return 0;
      FStream = stream.get();
      if (auto batch = std::dynamic_pointer_cast<IimBatchOperation>(kind)) {
        if (!children.empty())
          Fail(children.front(), Format(L"The operation \"%s\" cannot hold child operations.", {node->Name()}));
        if (InMissingFolder(info)) return 0;
        int count = batch->ParseBatch(*info, stream, *this);
        CheckMatched(node, info, count);
        CollectKindWarnings(node);
        CheckMembers(node);
        return count;
      }
      int64_t start = StartRecord(*stream, FeaturesOf(*info, node), node->NameEx());
      ++FResult.Records;
      kind->Parse(*info, stream);
      CollectKindWarnings(node);
      // The child count is known only once the children are written (a file child may make many
      // records): the tail gets it afterwards.
      FinishRecord(*stream, start, 0);
      int64_t tail = stream->GetPos() - c_RecordTailSize;
      int childRecords = 0;
      for (const ItlJSONPtr& child : children) childRecords += CompileOperation(child, info, stream);
      if (childRecords > 0) {
        int64_t end = stream->GetPos();
        stream->SetPos(tail);
        stream->WriteInt(childRecords);
        stream->SetPos(end);
      }
      CheckMembers(node);
      return 1;
    } catch (const ProjectError&) {
      throw;
    } catch (const Error& e) {
      Fail(SubjectOf(node, e.Message()), e.Message() + MisspeltMember(node));
    }
  }

  // The places a module list is given, and whether the package is a patch. A patch is said by the
  // variable PatchMode alone: the operations it drops must not depend on the level the list is given at.
  void ReadPatchSettings(const ItlJSONPtr& root) {
    std::function<void(const ItlJSONPtr&)> collect = [&](const ItlJSONPtr& node) {
      for (const ItlJSONPtr& item : node->List()) {
        if (item->GetType() == ltjtObject) collect(item);
        else if (SameText(Trim(item->Name()), L"PatchModules")) FModuleLists.push_back(item);
      }
    };
    collect(root);
    for (const ItlJSONPtr& list : FModuleLists)
      if (std::optional<std::wstring> fault = ModuleListFault(ExpandedOrRaw(list->Value().ToString())))
        Fail(list, *fault);
    std::optional<std::wstring> defined;
    for (const auto& [name, value] : FOptions.Defines)
      if (SameText(name, L"PatchModules")) defined = value;
    if (defined)
      if (std::optional<std::wstring> fault = ModuleListFault(ExpandedOrRaw(*defined)))
        throw ProjectError(Format(L"-D PatchModules=%s: %s", {*defined, *fault}));

    FPatch = ToBoolean(ExpandedOrRaw(FRoot->GetValueDef(L"PatchMode", Variant(L"False"), false).ToString()));
    if (!FPatch && !FModuleLists.empty())
      Fail(FModuleLists.front(), L"PatchModules makes a patch, but the variable PatchMode is not \"True\".");
    if (!FPatch && defined)
      throw ProjectError(Format(L"-D PatchModules=%s: PatchModules makes a patch, but the variable PatchMode is not "
                                L"\"True\".",
                                {*defined}));
    if (FPatch && FModuleLists.empty() && !defined)
      FailAtVariable(root, L"PatchMode",
                     L"The patch replaces no module: PatchModules is given nowhere; list the names of the files the "
                     L"patch replaces.");
  }

  std::wstring ExpandedOrRaw(const std::wstring& text) {
    try {
      return FRoot->Expand(text);
    } catch (const Error&) {
      return text;
    }
  }

  // A module list names files, each once; they are matched by name wherever the File operations put
  // them, so a folder, a mask or a name twice is a slip that would patch something else or nothing.
  static std::optional<std::wstring> ModuleListFault(const std::wstring& value) {
    std::set<std::wstring> seen;
    for (const std::wstring& entry : Split(value, L";")) {
      std::wstring name = Trim(entry);
      if (name.empty()) continue;
      if (name.find_first_of(L"*?") != std::wstring::npos)
        return Format(L"PatchModules: \"%s\" is a mask; list the names of the files the patch replaces.", {name});
      if (name.find_first_of(L"\\/:") != std::wstring::npos || name == L"." || name == L"..")
        return Format(L"PatchModules: \"%s\" is a path; list file names only, which match wherever the File "
                      L"operations install them.", {name});
      if (name.find_first_of(L"<>\"|") != std::wstring::npos ||
          std::any_of(name.begin(), name.end(), [](wchar_t c) { return c < 32; }))
        return Format(L"PatchModules: \"%s\" is not a file name.", {name});
      if (!seen.insert(LowerCase(name)).second) return Format(L"PatchModules names \"%s\" twice.", {name});
    }
    return std::nullopt;
  }

  [[noreturn]] void FailAtVariable(const ItlJSONPtr& root, const std::wstring& name, const std::wstring& message) {
    if (ItlJSONPtr project = root->GetChild(L"Project"))
      if (ItlJSONPtr vars = project->GetChild(L"Variables"))
        if (ItlJSONPtr variable = vars->GetChild(name)) Fail(variable, message);
    for (const auto& [n, v] : FOptions.Defines)
      if (SameText(n, name)) throw ProjectError(Format(L"-D %s=%s: %s", {n, v, message}));
    Fail(TTextPosition{1, 1}, message);
  }

  // A patch that would replace nothing is refused; a listed name that no file of the script has is
  // most likely misspelt.
  void CheckPatchReplaces() {
    std::set<std::wstring> installed;
    std::wstring targets = FRoot->GetValueDef(L"ProceedOperations", Variant(L""), false).ToString();
    for (const std::wstring& target : Split(targets, L"\r\n"))
      if (!Trim(target).empty()) installed.insert(LowerCase(FileNameOfPath(target)));
    if (FResult.Files == 0) {
      std::wstring lists;
      for (const ItlJSONPtr& list : FModuleLists)
        lists += (lists.empty() ? L"" : L", ") + Format(L"\"%s\"", {list->Value().ToString()});
      std::wstring message =
          L"The patch replaces no module: no File operation of the script installs a file named in PatchModules";
      message += lists.empty() ? L"." : L" (" + lists + L").";
      if (FModuleLists.empty()) FailAtVariable(FRootJson, L"PatchModules", message);
      Fail(FModuleLists.front(), message);
    }
    for (const ItlJSONPtr& list : FModuleLists)
      for (const std::wstring& entry : Split(ExpandedOrRaw(list->Value().ToString()), L";"))
        if (!Trim(entry).empty() && !installed.count(LowerCase(Trim(entry))))
          Warn(list, Format(L"PatchModules names \"%s\", but no File operation of the script installs a file of "
                            L"that name.",
                            {Trim(entry)}));
  }

  static std::wstring FileNameOfPath(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
  }

  TCompileOptions FOptions;
  TCompiledProject FResult;
  TScopeSupport FScope = TScopeSupport::ssMachine;
  bool FPatch = false;
  std::vector<ItlJSONPtr> FModuleLists;
  ItlJSONPtr FRootJson;
  std::map<const ItlJSON*, TTextPosition> FPositions;
  std::shared_ptr<TOperationInfo> FRoot;
  TCompileWatch* FWatch = nullptr;
  ItlStream* FStream = nullptr;
  bool FInScript = false;
  bool FCountFilePayload = false;
};

}  // namespace

std::string ReadBytes(const std::wstring& path) {
  auto file = FileSystem().Open(path, TtlFileDisposition::fdOpenExisting, TtlFileAccess::faRead);
  int64_t size = file->Size();
  if (size > 0x7FFFFFFF) throw Error(Format(L"The file \"%s\" is too large.", {path}));
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0 && file->Read(bytes.data(), static_cast<uint32_t>(size)) != static_cast<uint32_t>(size))
    throw Error(Format(L"Unable to read the file \"%s\".", {path}));
  return bytes;
}

bool IsHeaderVariable(const std::wstring& name) {
  for (const wchar_t* v : c_HeaderVariables)
    if (SameText(name, v)) return true;
  return false;
}

TCompiledProject CompileProjectText(const std::wstring& text, const std::wstring& projectFile,
                                    const TCompileOptions& options) {
  TProjectCompiler compiler(projectFile, options);
  return compiler.Compile(text);
}

TCompiledProject CompileProject(const std::wstring& projectFile, const TCompileOptions& options) {
  std::wstring file = FileSystem().FullPath(projectFile);
  if (!FileSystem().FileExists(file)) throw ProjectError(Format(L"The project file \"%s\" does not exist.", {file}));
  std::wstring text;
  try {
    text = DecodeProjectText(ReadBytes(file));
  } catch (const ProjectTextError& e) {
    throw ProjectError(Format(L"%s:%d:%d: %s", {file, e.At.Line, e.At.Column, e.Message()}));
  }
  return CompileProjectText(text, file, options);
}

}  // namespace ferry::pack
