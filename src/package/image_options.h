#pragma once
// Settings the builder writes into the setup program's image itself rather than into the package: the
// setup reads them before anything of its package, and the code signature covers them with the image.
// The image holds the marker once, followed by c_ImageOptionCount option bytes (0 = off).
#include <cstddef>
#include <string>

#define FERRY_IMAGE_OPTIONS_MARKER "{6C0B51E4-92A7-4F0D-8E3B-D1F7A6C25E90}ImageOptions"

namespace ferry {

constexpr size_t c_ImageOptionsMarkerLength = sizeof(FERRY_IMAGE_OPTIONS_MARKER) - 1;
constexpr size_t c_ImageOptionCount = 8;
// The setup refuses to run unless its own code signature verifies.
constexpr size_t c_OptionRequireSignature = 0;

struct TImageOptions {
  bool RequireSignature = false;
};

// Writes the options into the image (the setup program's bytes). Raises when the image has no option
// block (a setup program older than the builder) while an option is on, or holds the marker twice.
void WriteImageOptions(std::string& image, const TImageOptions& options);

// The options an image carries (all off when it has no option block).
TImageOptions ReadImageOptions(const std::string& image);

}  // namespace ferry
