/*
 * Finds the option block behind its marker in a setup program's bytes and reads or writes its
 * option bytes in place, so the image keeps its size. OptionBlock refuses an image that holds the
 * marker twice or has too few bytes after it, for both reading and writing.
 */
#include "package/image_options.h"

#include "foundation/errors.h"

namespace ferry {

namespace {

// Where the option bytes start, or npos.
size_t OptionBlock(const std::string& image) {
  size_t at = image.find(FERRY_IMAGE_OPTIONS_MARKER);
  if (at == std::string::npos) return at;
  // Searching again from one byte past the first match finds any second copy of the marker.
  if (image.find(FERRY_IMAGE_OPTIONS_MARKER, at + 1) != std::string::npos)
    throw Error(L"The setup program holds its option block twice; it is not a setup program this builder can use.");
  if (at + c_ImageOptionsMarkerLength + c_ImageOptionCount > image.size())
    throw Error(L"The setup program's option block is cut short.");
  return at + c_ImageOptionsMarkerLength;
}

}  // namespace

void WriteImageOptions(std::string& image, const TImageOptions& options) {
  size_t block = OptionBlock(image);
  // An image without the block is left untouched when RequireSignature is off, and raises only
  // when it is on.
  if (block == std::string::npos) {
    if (options.RequireSignature)
      throw Error(L"The setup program cannot require its signature: it is older than this builder (no option "
                  L"block); use the setup.exe that came with this ferry-pack.");
    return;
  }
  image[block + c_OptionRequireSignature] = options.RequireSignature ? '\x01' : '\0';
}

TImageOptions ReadImageOptions(const std::string& image) {
  TImageOptions options;
  size_t block = OptionBlock(image);
  if (block != std::string::npos) options.RequireSignature = image[block + c_OptionRequireSignature] != '\0';
  return options;
}

}  // namespace ferry
