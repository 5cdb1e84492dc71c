#include "platform/xml_parser.h"

namespace ferry::platform {

// No system parser here: the caller's own checks are all there is.
std::optional<std::wstring> XmlParserComplaint(const std::wstring&) { return std::nullopt; }

}  // namespace ferry::platform
