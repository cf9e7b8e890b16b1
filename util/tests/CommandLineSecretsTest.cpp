#include "util/CommandLineSecrets.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/TestText.h"

namespace {

using ov::test::FromUtf8;
using ov::test::ToUtf8;

// Each line as the log quotes it: the program and its arguments up to the
// first secret, which is hidden with all that follows.
TEST(CommandLineSecretsTest, SecretsAndWhatFollowsThemAreHidden) {
  const struct {
    const char* line;
    const char* quoted;
  } rows[] = {
      {"mysqldump -u root --password=hunter2 --all-databases", "mysqldump -u root --password=[hidden]"},
      {"mysqldump --PASSWORD=\"two words\" db", "mysqldump --PASSWORD=[hidden]"},
      {"pg_dump --password hunter2 db", "pg_dump --password [hidden]"},
      {"mysql -phunter2 -e \"select 1\"", "mysql -p[hidden]"},
      {"7z a -phunter2 out.7z in", "7z a -p[hidden]"},
      {"sshpass -p hunter2 ssh host", "sshpass -p [hidden]"},
      {"tool password=hunter2", "tool password=[hidden]"},
      {"tool PGPASSWORD=hunter2 x", "tool PGPASSWORD=[hidden]"},
      {"tool --db-pass=hunter2", "tool --db-pass=[hidden]"},
      {"tool --api-key=abc123 --verbose", "tool --api-key=[hidden]"},
      {"tool --token abc123", "tool --token [hidden]"},
      {"tool client_secret=abc123", "tool client_secret=[hidden]"},
      {"tool /password:hunter2", "tool /password:[hidden]"},
      {"curl -u anna:hunter2 https://example.org/", "curl -u anna:[hidden]"},
      {"curl --user=anna:hunter2 https://example.org/", "curl --user=anna:[hidden]"},
      {"curl ftp://anna:hunter2@ftp.example.org/file", "curl ftp://anna:[hidden]"},
      {"rsync -a /src \"https://anna:p@ss@host/x\"", "rsync -a /src https://anna:[hidden]"},
      // Nothing to hide: the line as it stands.
      {"/bin/sh -c \"echo out; exit 3\"", "/bin/sh -c \"echo out; exit 3\""},
      {"curl https://example.org/a:b@c", "curl https://example.org/a:b@c"},
      {"curl -u anna https://example.org/", "curl -u anna https://example.org/"},
      {"tar -czf /backup/passwords.tgz /home", "tar -czf /backup/passwords.tgz /home"},
      {"keytool --keep x=1", "keytool --keep x=1"},
      {"--password=first-argument-is-the-program", "--password=first-argument-is-the-program"},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(ToUtf8(MaskCommandLineSecrets(FromUtf8(row.line))), row.quoted);
  }
}

}  // namespace
