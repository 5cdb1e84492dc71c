// The option block of the program image, which the builder finds by its marker and fills in. Read
// through volatile so that the compiler keeps the bytes and never folds the defaults into the code.
#include "installer/signature_check.h"
#include "package/image_options.h"

namespace ferry {

namespace {
volatile const char c_ImageOptionBlock[c_ImageOptionsMarkerLength + c_ImageOptionCount + 1] =
    FERRY_IMAGE_OPTIONS_MARKER "\0\0\0\0\0\0\0";
}  // namespace

bool ImageRequiresSignature() {
  return c_ImageOptionBlock[c_ImageOptionsMarkerLength + c_OptionRequireSignature] != '\0';
}

}  // namespace ferry
