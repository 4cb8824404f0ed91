// Reasons are the C library's own words in the user's language: the messages of the locale the
// environment names (LC_ALL, LC_MESSAGES, LANG), always in UTF-8, whatever the process's own
// locale is. Where that locale is not installed, the C library's untranslated words.
#include <locale.h>

#include <cstring>

#include "scan/error_text.h"

namespace kestrum {
namespace {

locale_t UserMessages() {
  if (const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
    if (const locale_t user = newlocale(LC_MESSAGES_MASK, "", utf8)) return user;
    freelocale(utf8);
  }
  return newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
}

}  // namespace

std::string ErrorText(int error) {
  // Made once and kept: strerror_l reads it from any thread.
  static const locale_t messages = UserMessages();
  if (messages == static_cast<locale_t>(nullptr)) return std::strerror(error);
  return strerror_l(error, messages);
}

}  // namespace kestrum
