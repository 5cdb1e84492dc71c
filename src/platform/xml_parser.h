#pragma once
// The system's XML parser as a second opinion on whether a file is well formed. Plain C++
// declarations; the COM calls stay in the Windows source.
#include <optional>
#include <string>

namespace ferry::platform {

// Loads the file with MSXML (6.0, else 3.0), resolving nothing external and validating nothing, and
// answers the parser's reason with its line and position when the file is not well formed. None when
// it is, and where the system has no XML parser.
std::optional<std::wstring> XmlParserComplaint(const std::wstring& fileName);

}  // namespace ferry::platform
