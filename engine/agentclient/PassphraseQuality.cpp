/*
 * Puts a passphrase to libpwquality, together with the one it replaces and the account's name, and
 * turns the answer into a yes or a reason in words. The settings object is made for each call and
 * freed on return.
 */
#include "engine/agentclient/PassphraseQuality.h"

#include <pwquality.h>

#include <memory>
#include <string>

#include "util/NativeText.h"
#include "util/SystemUtil.h"

namespace {

struct CSettingsFree {
  void operator()(pwquality_settings_t* settings) const { pwquality_free_settings(settings); }
};

KString ErrorText(int code, void* detail) {
  char text[PWQ_MAX_ERROR_MESSAGE_LEN] = {};
  const char* said = pwquality_strerror(text, sizeof text, code, detail);
  return FromNativeText(said ? said : text);
}

}  // namespace

bool CPassphraseQuality::Check(const KString& passphrase, const KString& previous, KString& reason) {
  reason.Empty();
  const std::unique_ptr<pwquality_settings_t, CSettingsFree> settings(pwquality_default_settings());
  if (!settings) {
    reason = ErrorText(PWQ_ERROR_MEM_ALLOC, nullptr);
    return false;
  }
  // Without a settings file the library's own defaults hold.
  void* detail = nullptr;
  const int read = pwquality_read_config(settings.get(), nullptr, &detail);
  if (read != 0) ErrorText(read, detail);  // the text frees the detail

  const std::string text = NativeText(passphrase);
  const std::string before = NativeText(previous);
  // The account's name is no passphrase either.
  const std::string user = NativeText(GetUserNameW());
  detail = nullptr;
  // A null in place of an empty string tells the library there is no old passphrase or account
  // name to compare with.
  const int score = pwquality_check(settings.get(), text.c_str(), before.empty() ? nullptr : before.c_str(),
                                    user.empty() ? nullptr : user.c_str(), &detail);
  // Errors are negative and scores start at 0, so a score of 0 still passes.
  if (score >= 0) return true;
  reason = ErrorText(score, detail);
  return false;
}
