#include "tools/pack/project.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "engine/operation_info.h"
#include "engine/record.h"
#include "engine/registry.h"
#include "foundation/file_system.h"
#include "foundation/json.h"
#include "foundation/text.h"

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

const wchar_t* const c_HeaderVariables[] = {L"ProductID", L"Product", L"Company",      L"Major", L"Minor",
                                            L"Build",     L"Bits",    L"Title",        L"Patching_Str"};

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

std::wstring DecodeText(const std::string& bytes) {
  std::string_view view(bytes);
  if (view.size() >= 3 && view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  return FromUtf8(view);
}

// The line a message about `node` should name: the property's own line when the message is about
// a property the node itself holds.
int LineFor(const ItlJSONPtr& node, const std::wstring& message) {
  static const std::wstring marker = L"property \"";
  size_t p = message.find(marker);
  if (p == std::wstring::npos && !message.empty() && message[0] == L'"') p = 0;
  else if (p != std::wstring::npos) p += marker.size() - 1;
  if (p != std::wstring::npos) {
    size_t end = message.find(L'"', p + 1);
    if (end != std::wstring::npos) {
      ItlJSONPtr child = node->GetChild(message.substr(p + 1, end - p - 1));
      if (child && child->Line() > 0) return child->Line();
    }
  }
  return node->Line();
}

class TProjectCompiler : public IimBuilder {
 public:
  TProjectCompiler(std::wstring file, const TCompileOptions& options) : FOptions(options) {
    FResult.ProjectFile = std::move(file);
    FResult.ProjectFolder = FolderOfFile(FResult.ProjectFile);
  }

  TCompiledProject Compile(const std::wstring& text) {
    ItlJSONPtr root;
    try {
      root = TtlJSON::FromText(text);
    } catch (const Error& e) {
      // The reader names the line as "JSON(<line>): "; the builder's messages put it after the file.
      // Each enclosing node adds its own "JSON(<line>): "; the innermost is where the fault is.
      std::wstring message = e.Message();
      int line = 0;
      while (message.rfind(L"JSON(", 0) == 0) {
        size_t close = message.find(L"): ");
        int64_t value = 0;
        if (close == std::wstring::npos || !TryToInt64(message.substr(5, close - 5), value)) break;
        line = static_cast<int>(value);
        message = message.substr(close + 3);
      }
      Fail(line, L"Malformed project text: " + message);
    }

    ItlJSONPtr project = root->GetChild(L"Project");
    if (!project || project->GetType() != ltjtObject) Fail(1, L"The section \"Project : { ... }\" is missing.");
    FRoot = TOperationInfo::Create(nullptr, nullptr);
    ReadProjectSection(project);

    for (const ItlJSONPtr& section : root->List()) {
      std::wstring name = section->Name();
      bool known = Same(name, {L"Project"});
      for (const wchar_t* s : c_Sections) known = known || SameText(name, s);
      if (!known) Fail(section->Line(), Format(L"Unknown section \"%s\".", {name}));
      if (section->GetType() != ltjtObject) Fail(section->Line(), Format(L"The section \"%s\" must be an object: %s : { ... }", {name, name}));
    }

    ItlStreamPtr* targets[] = {&FResult.Streams.StartUp,         &FResult.Streams.Stages,
                               &FResult.Streams.GlobalConfig,    &FResult.Streams.Configuration,
                               &FResult.Streams.UnInstallStages, &FResult.Streams.UnInstall,
                               &FResult.Streams.PostUnInstall,   &FResult.Script};
    for (size_t i = 0; i < std::size(c_Sections); ++i) {
      ItlStreamPtr stream = TtlStream::Create();
      FInScript = SameText(c_Sections[i], L"Script");
      if (ItlJSONPtr section = root->GetChild(c_Sections[i])) {
        for (const ItlJSONPtr& item : section->List()) {
          if (item->GetType() != ltjtObject)
            Fail(item->Line(), Format(L"\"%s\" is not an operation; write %s : { ... }", {item->Name(), item->Name()}));
          CompileOperation(item, FRoot, stream);
        }
      }
      stream->SetPos(0);
      *targets[i] = stream;
    }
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
    std::wstring features = info.GetValueDef(L"Feature", Variant(L""), false, false).ToString();
    ++FResult.Records;
    return StartRecord(*FStream, features, record->Item()->NameEx());
  }
  void FinishOperation(int64_t startPosition) override {
    FinishRecord(*FStream, startPosition, 0);
    if (FCountFilePayload) {
      ++FResult.Files;
      FCountFilePayload = false;
    }
  }

  [[noreturn]] void Fail(int line, const std::wstring& message) {
    throw ProjectError(Format(L"%s:%d: %s", {FResult.ProjectFile, line, message}));
  }

 private:
  void ReadProjectSection(const ItlJSONPtr& project) {
    TVariableList variables;
    if (ItlJSONPtr vars = project->GetChild(L"Variables")) {
      if (vars->GetType() != ltjtObject) Fail(vars->Line(), L"\"Variables\" must be an object: Variables : { Name : \"Value\" ... }");
      for (const ItlJSONPtr& v : vars->List()) {
        if (v->GetType() != ltjtValue) Fail(v->Line(), Format(L"The variable \"%s\" must have a text value.", {v->Name()}));
        Set(variables, v->Name(), v->Value().ToString());
      }
    }
    for (const auto& [name, value] : FOptions.Defines) Set(variables, name, value);
    for (const auto& [name, value] : variables) {
      (IsHeaderVariable(name) ? FResult.HeaderVariables : FResult.ProjectVariables).emplace_back(name, value);
      FRoot->SetValue(name, Variant(value));
    }
    // Relative sources are found beside the project while building.
    FRoot->SetValue(L"SuiteSource", Variant(FResult.ProjectFolder));

    if (ItlJSONPtr output = project->GetChild(L"Output")) {
      if (output->GetType() != ltjtValue) Fail(output->Line(), L"\"Output\" must be a file name.");
      FResult.Output = Join(FResult.ProjectFolder, Expand(output, output->Value().ToString()));
    }
    if (ItlJSONPtr resources = project->GetChild(L"Resources")) {
      if (resources->GetType() != ltjtObject) Fail(resources->Line(), L"\"Resources\" must be an object: Resources : { Name : \"file\" ... }");
      for (const ItlJSONPtr& r : resources->List()) {
        if (r->GetType() != ltjtValue) Fail(r->Line(), Format(L"The resource \"%s\" must name a file.", {r->Name()}));
        std::string bytes = ReadSourceFile(r, r->Value().ToString());
        ItlStreamPtr data = TtlStream::Create();
        data->WriteStrBuf(bytes);
        data->SetPos(0);
        FResult.Resources.emplace_back(r->Name(), data);
      }
    }
    if (ItlJSONPtr help = project->GetChild(L"Help")) {
      if (help->GetType() != ltjtValue) Fail(help->Line(), L"\"Help\" must name a text file.");
      FRoot->SetValue(L"Help", Variant(DecodeText(ReadSourceFile(help, help->Value().ToString()))));
    }
    for (const ItlJSONPtr& item : project->List())
      if (!Same(item->Name(), {L"Output", L"Variables", L"Resources", L"Help"}))
        Fail(item->Line(), Format(L"Unknown project property \"%s\".", {item->Name()}));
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
      Fail(node->Line(), e.Message());
    }
  }

  std::string ReadSourceFile(const ItlJSONPtr& node, const std::wstring& name) {
    std::wstring path = Join(FResult.ProjectFolder, Expand(node, name));
    if (!FileSystem().FileExists(path)) Fail(node->Line(), Format(L"The file \"%s\" does not exist.", {path}));
    try {
      return ReadBytes(path);
    } catch (const Error& e) {
      Fail(node->Line(), e.Message());
    }
  }

  // Compiles one operation and its child operations into `stream`; answers the number of records
  // written at this level.
  int CompileOperation(const ItlJSONPtr& node, const IOperationInfoPtr& parent, const ItlStreamPtr& stream) {
    std::shared_ptr<IimOperation> kind;
    std::vector<ItlJSONPtr> children;
    int count = 0;
    try {
      kind = OperationByName(node->Name());
      for (const ItlJSONPtr& item : node->List())
        if (item->GetType() == ltjtObject && Operations().Find(LowerCase(Trim(item->Name())))) children.push_back(item);
      auto info = TOperationInfo::Create(node, parent);
      if (!std::dynamic_pointer_cast<IimPathOperation>(kind) &&
          !info->GetValueDef(L"PatchModules", Variant(L""), true, false).ToString().empty()) {
        // A patch carries files only. The files a dropped operation holds (those of the product's Install,
        // typically) are still the patch's: they move up to its level and keep inheriting its properties.
        for (const ItlJSONPtr& child : children) count += CompileOperation(child, info, stream);
        return count;
      }
      FStream = stream.get();
      if (auto batch = std::dynamic_pointer_cast<IimBatchOperation>(kind)) {
        if (!children.empty())
          Fail(children.front()->Line(),
               Format(L"The operation \"%s\" cannot hold child operations.", {node->Name()}));
        count = batch->ParseBatch(*info, stream, *this);
        return count;
      }
      int64_t start = StartRecord(*stream, info->GetValueDef(L"Feature", Variant(L""), false, false).ToString(),
                                  node->NameEx());
      ++FResult.Records;
      kind->Parse(*info, stream);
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
      return 1;
    } catch (const ProjectError&) {
      throw;
    } catch (const Error& e) {
      Fail(LineFor(node, e.Message()), e.Message());
    }
  }

  TCompileOptions FOptions;
  TCompiledProject FResult;
  std::shared_ptr<TOperationInfo> FRoot;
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
  return CompileProjectText(DecodeText(ReadBytes(file)), file, options);
}

}  // namespace ferry::pack
