#pragma once
// The builder's project: one text file in the relaxed notation, compiled with the operation kinds
// into the scenario streams, variable sets and resources that a package holds.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/stream.h"
#include "package/package_reader.h"
#include "package/package_writer.h"

namespace ferry::pack {

// A fault in the project, its message already naming the file, the line and the column.
class ProjectError : public Error {
 public:
  using Error::Error;
};

struct TCompileOptions {
  // -D Name=Value, in the order given; they override the project's own variables.
  std::vector<std::pair<std::wstring, std::wstring>> Defines;
  // Told of every file gathered into the main script, with the count so far.
  std::function<void(int files)> FileGathered;
};

struct TCompiledProject {
  std::wstring ProjectFile;
  std::wstring ProjectFolder;
  // Where the project wants the setup program written (already made absolute); empty: not said.
  std::wstring Output;
  TVariableList HeaderVariables;   // block A
  TVariableList ProjectVariables;  // block B
  // The variables that Eval SetOnDesignTime set while the scenarios compiled, with the values stored.
  TVariableList DesignTimeVariables;
  TResourceList Resources;
  TProjectStreams Streams;
  ItlStreamPtr Script;
  // Installed files stored in the main script.
  int Files = 0;
  // Operation records in all sections, child records included.
  int Records = 0;
  // "<file>:<line>:<column>: warning: <what>", in the order found.
  std::vector<std::wstring> Warnings;
};

// The whole file, as bytes; raises naming the file when it cannot be read.
std::string ReadBytes(const std::wstring& path);

// The identity variables that the setup needs before the password-protected part is read.
bool IsHeaderVariable(const std::wstring& name);

// Raises ProjectError ("<file>:<line>:<column>: <what>") for the first fault of the project; its
// warnings are listed in the result.
TCompiledProject CompileProject(const std::wstring& projectFile, const TCompileOptions& options);

// Compiles the project text as if it were read from `projectFile` (whose folder is the base of
// relative paths).
TCompiledProject CompileProjectText(const std::wstring& text, const std::wstring& projectFile,
                                    const TCompileOptions& options);

}  // namespace ferry::pack
