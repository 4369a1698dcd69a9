/*
 * On Windows, document text is the text with stray bytes and lone surrogates replaced.
 */
#include "platform/utf8.h"

namespace volumar::platform {

std::string DocumentText(std::string_view text) {
  return ValidUtf8(text);
}

}  // namespace volumar::platform
