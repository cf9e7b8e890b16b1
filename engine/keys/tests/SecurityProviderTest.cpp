#include "engine/keys/SecurityProvider.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/keys/KeysHintDatabase.h"
#include "engine/keys/ReserveCrypt.h"
#include "util/CharSet.h"
#include "testing/ShellOutput.h"
#include "testing/TempFolder.h"

namespace {

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

mode_t Mode(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// One data home and one generated key for the whole suite: making RSA keys
// is slow, and every test here reads the same key.
class SecurityProviderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/ovkeysXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    s_home = pattern;
    setenv("OVINDO_HOME", s_home.c_str(), 1);
    CSecurityProvider provider;
    ASSERT_TRUE(provider.IsAvailable());
    // The sizes the key page passes: the key is still at least 3072 bits.
    ASSERT_TRUE(provider.GenerateKey(u"Office Key 1", u"correct horse", 1024, 2048)) << ov::test::ToUtf8(provider.GetLastErrorText());
  }
  static void TearDownTestSuite() {
    unsetenv("OVINDO_HOME");
    std::filesystem::remove_all(s_home);
  }
  void SetUp() override { setenv("OVINDO_HOME", s_home.c_str(), 1); }

  // The password in a private file, for openssl's -passin.
  std::string PasswordFile(const std::string& password) {
    m_Folder.Write("pass", password + "\n");
    chmod(m_Folder.Native("pass").c_str(), 0600);
    return "file:" + m_Folder.Native("pass");
  }

  static std::string s_home;
  CSecurityProvider m_Provider;
  ov::test::TempFolder m_Folder;
};
std::string SecurityProviderTest::s_home;

TEST_F(SecurityProviderTest, KeysAreStrongAndTheirPrivateHalfIsStoredEnciphered) {
  const std::string file = CSecurityProvider::GetKeyFile("Office Key 1");
  EXPECT_EQ(Mode(CSecurityProvider::GetStoreFolder()), 0700u);
  EXPECT_EQ(Mode(file), 0600u);
  const std::string text = ShellOutput("cat '" + file + "'");
  EXPECT_EQ(text.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  EXPECT_NE(text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos);
  // PKCS #8 with PBES2 and AES-256.
  m_Folder.Write("key-only.pem", text.substr(text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----")));
  const std::string asn1 = ShellOutput("openssl asn1parse -in '" + m_Folder.Native("key-only.pem") + "'");
  EXPECT_NE(asn1.find("PBES2"), std::string::npos) << asn1;
  EXPECT_NE(asn1.find("aes-256-cbc"), std::string::npos) << asn1;
  const std::string cert = ShellOutput("openssl x509 -in '" + file + "' -noout -text");
  EXPECT_NE(cert.find("Public-Key: (3072 bit)"), std::string::npos) << cert;
  EXPECT_NE(cert.find("sha256WithRSAEncryption"), std::string::npos);
  EXPECT_NE(cert.find("CN = Office Key 1"), std::string::npos);
  EXPECT_EQ(Shell("openssl pkey -in '" + file + "' -passin " + PasswordFile("correct horse") + " -noout"), 0);
  EXPECT_NE(Shell("openssl pkey -in '" + file + "' -passin " + PasswordFile("wrong") + " -noout"), 0);

  KStringArray keys;
  CReserveCrypt::GetKeys(keys);
  ASSERT_EQ(keys.GetSize(), 1);
  EXPECT_EQ(ov::test::ToUtf8(keys[0]), "Office Key 1");
  EXPECT_FALSE(m_Provider.IsPasswordBased(0));
}

TEST_F(SecurityProviderTest, GenerationRefusesWhatItCannotKeepSafely) {
  const struct {
    const char16_t* name;
    const char16_t* password;
    const char* why;
  } rows[] = {
      {u"Office Key 1", u"another one", "exists"},
      {u"", u"password", "empty"},
      {u"two\nlines", u"password", "control"},
      {u"No Password", u"", "password"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_FALSE(m_Provider.GenerateKey(row.name, row.password, 3072, 3072));
    EXPECT_NE(ov::test::ToUtf8(m_Provider.GetLastErrorText()).find(row.why), std::string::npos) << ov::test::ToUtf8(m_Provider.GetLastErrorText());
  }
  KStringArray keys;
  m_Provider.GetKeys(keys);
  EXPECT_EQ(keys.GetSize(), 1);
}

TEST_F(SecurityProviderTest, FilesRoundTripAndOpensslOpensThem) {
  std::string data(3 * 1024 * 1024 + 17, '\0');
  std::mt19937 random(7);
  for (char& c : data) c = static_cast<char>(random());
  m_Folder.Write("report.doc", data);
  ASSERT_TRUE(m_Provider.EncryptFile(m_Folder.Path("report.doc"), m_Folder.Path("report.doc.pgp"), u"Office Key 1", u""))
      << ov::test::ToUtf8(m_Provider.GetLastErrorText());
  const std::string sealed = m_Folder.Read("report.doc.pgp");
  EXPECT_EQ(sealed.find(data.substr(0, 64)), std::string::npos);

  ASSERT_TRUE(m_Provider.DecryptFile(m_Folder.Path("report.doc.pgp"), m_Folder.Path("back.doc"), u"Office Key 1",
                                     u"correct horse"))
      << ov::test::ToUtf8(m_Provider.GetLastErrorText());
  EXPECT_TRUE(m_Folder.Read("back.doc") == data);

  // openssl itself opens it with the exported key and its password.
  ASSERT_TRUE(m_Provider.ExportKey(u"Office Key 1", m_Folder.Path("exported.pem"), 1));
  EXPECT_EQ(Mode(m_Folder.Native("exported.pem")), 0600u);
  const std::string pem = m_Folder.Native("exported.pem");
  ASSERT_EQ(Shell("openssl cms -decrypt -inform DER -in '" + m_Folder.Native("report.doc.pgp") + "' -inkey '" + pem +
                "' -recip '" + pem + "' -passin " + PasswordFile("correct horse") + " -out '" +
                m_Folder.Native("openssl.doc") + "'"),
            0);
  EXPECT_TRUE(m_Folder.Read("openssl.doc") == data);

  // And what openssl enciphers for the key opens here.
  ASSERT_EQ(Shell("openssl cms -encrypt -binary -aes-256-gcm -outform DER -in '" + m_Folder.Native("report.doc") +
                "' -out '" + m_Folder.Native("from-openssl.cms") + "' '" + pem + "'"),
            0);
  ASSERT_TRUE(m_Provider.DecryptFile(m_Folder.Path("from-openssl.cms"), m_Folder.Path("from-openssl.doc"),
                                     u"Office Key 1", u"correct horse"))
      << ov::test::ToUtf8(m_Provider.GetLastErrorText());
  EXPECT_TRUE(m_Folder.Read("from-openssl.doc") == data);
}

TEST_F(SecurityProviderTest, AFailedDecipheringLeavesNoOutput) {
  m_Folder.Write("note.txt", std::string(100000, 'n'));
  ASSERT_TRUE(m_Provider.EncryptFile(m_Folder.Path("note.txt"), m_Folder.Path("note.txt.pgp"), u"Office Key 1", u""));
  std::string sealed = m_Folder.Read("note.txt.pgp");
  std::string changed = sealed;
  changed[changed.size() / 2] ^= 1;
  m_Folder.Write("changed.pgp", changed);
  m_Folder.Write("cut.pgp", sealed.substr(0, sealed.size() - 40));
  m_Folder.Write("plain.txt", "not a container");
  const struct {
    const char* input;
    const char16_t* key;
    const char16_t* password;
    const char* why;
  } rows[] = {
      {"note.txt.pgp", u"Office Key 1", u"wrong", "password"},
      {"note.txt.pgp", u"Nobody", u"correct horse", "no key"},
      {"changed.pgp", u"Office Key 1", u"correct horse", "changed"},
      {"cut.pgp", u"Office Key 1", u"correct horse", "damaged"},
      {"plain.txt", u"Office Key 1", u"correct horse", "not an enciphered"},
      {"missing.pgp", u"Office Key 1", u"correct horse", "missing.pgp"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    EXPECT_FALSE(m_Provider.DecryptFile(m_Folder.Path(row.input), m_Folder.Path("out.txt"), row.key, row.password));
    EXPECT_NE(ov::test::ToUtf8(m_Provider.GetLastErrorText()).find(row.why), std::string::npos)
        << ov::test::ToUtf8(m_Provider.GetLastErrorText());
    EXPECT_FALSE(m_Folder.Exists("out.txt"));
  }
}

// Every unenciphered private-key block counts, whatever its label; one
// enciphered block does not cover another in clear beside it.
TEST(SecurityProviderPemTest, AnyPrivateKeyBlockInClearIsSeen) {
  const std::string cert = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  auto block = [](const std::string& label, const std::string& headers = std::string()) {
    return "-----BEGIN " + label + "-----\n" + headers + "MIIE\n-----END " + label + "-----\n";
  };
  const std::string legacy = "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-256-CBC,00112233445566778899AABBCCDDEEFF\n\n";
  struct {
    const char* Name;
    std::string Text;
    bool Clear;
  } rows[] = {
      {"certificate alone", cert, false},
      {"PKCS #8 enciphered", cert + block("ENCRYPTED PRIVATE KEY"), false},
      {"PKCS #8 in clear", cert + block("PRIVATE KEY"), true},
      {"RSA in clear", block("RSA PRIVATE KEY"), true},
      {"EC in clear", cert + block("EC PRIVATE KEY"), true},
      {"DSA in clear", block("DSA PRIVATE KEY"), true},
      {"OpenSSH form", block("OPENSSH PRIVATE KEY"), true},
      {"older form enciphered", block("EC PRIVATE KEY", legacy), false},
      {"older form, header names no cipher", block("RSA PRIVATE KEY", "Proc-Type: 4,MIC-ONLY\n\n"), true},
      {"enciphered beside one in clear", block("ENCRYPTED PRIVATE KEY") + block("EC PRIVATE KEY"), true},
      {"older header of another block", block("RSA PRIVATE KEY", legacy) + block("EC PRIVATE KEY"), true},
      {"cut off before its end", cert + "-----BEGIN EC PRIVATE KEY-----\nMIIE", true},
      {"public key", block("PUBLIC KEY"), false},
      {"nothing", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(row.Clear, CSecurityProvider::HoldsClearPrivateKey(row.Text));
  }
}

TEST_F(SecurityProviderTest, ExportedKeysImportAndNothingInClearIsTaken) {
  ASSERT_TRUE(m_Provider.ExportKey(u"Office Key 1", m_Folder.Path("full.pem"), 1));
  ASSERT_TRUE(m_Provider.ExportKey(u"Office Key 1", m_Folder.Path("public.pem"), 0));
  EXPECT_EQ(m_Folder.Read("public.pem").find("PRIVATE KEY"), std::string::npos);
  // The same key again is fine.
  EXPECT_TRUE(m_Provider.ImportKey(m_Folder.Path("full.pem"))) << ov::test::ToUtf8(m_Provider.GetLastErrorText());

  // A key in clear is refused, whatever its name.
  ASSERT_EQ(Shell("openssl req -x509 -newkey rsa:2048 -nodes -subj '/CN=Clear' -days 2 -keyout '" +
                m_Folder.Native("clear.pem") + "' -out '" + m_Folder.Native("clear.crt") + "'"),
            0);
  m_Folder.Write("clear-both.pem", m_Folder.Read("clear.crt") + m_Folder.Read("clear.pem"));
  EXPECT_FALSE(m_Provider.ImportKey(m_Folder.Path("clear-both.pem")));
  EXPECT_NE(ov::test::ToUtf8(m_Provider.GetLastErrorText()).find("not protected"), std::string::npos);
  // So is an elliptic-curve key in clear, whose label names its kind.
  ASSERT_EQ(Shell("openssl ecparam -name prime256v1 -genkey -noout -out '" + m_Folder.Native("ec.key") + "'"), 0);
  ASSERT_NE(m_Folder.Read("ec.key").find("-----BEGIN EC PRIVATE KEY-----"), std::string::npos);
  m_Folder.Write("clear-ec.pem", m_Folder.Read("clear.crt") + m_Folder.Read("ec.key"));
  EXPECT_FALSE(m_Provider.ImportKey(m_Folder.Path("clear-ec.pem")));
  EXPECT_NE(ov::test::ToUtf8(m_Provider.GetLastErrorText()).find("not protected"), std::string::npos);
  // Another key with a stored key's name is refused.
  ASSERT_EQ(Shell("openssl req -x509 -newkey rsa:2048 -subj '/CN=Office Key 1' -days 2 -passout " +
                PasswordFile("pw") + " -keyout '" + m_Folder.Native("other.key") + "' -out '" +
                m_Folder.Native("other.crt") + "'"),
            0);
  m_Folder.Write("other.pem", m_Folder.Read("other.crt") + m_Folder.Read("other.key"));
  EXPECT_FALSE(m_Provider.ImportKey(m_Folder.Path("other.pem")));
  EXPECT_NE(ov::test::ToUtf8(m_Provider.GetLastErrorText()).find("another key"), std::string::npos);
  EXPECT_FALSE(m_Provider.ImportKey(m_Folder.Path("nothing-here.pem")));

  // Moving a key to another user: export, delete, import, use. The hint
  // goes with the deleted key.
  {
    CKeysHintDatabase hints;
    hints.AddHint(u"Office Key 1", u"the horse");
    ASSERT_TRUE(hints.Save());
  }
  ASSERT_TRUE(m_Provider.DeleteKey(u"Office Key 1"));
  EXPECT_TRUE(CKeysHintDatabase().GetHint(u"Office Key 1").IsEmpty());
  EXPECT_FALSE(m_Provider.HasKey(u"Office Key 1"));
  EXPECT_FALSE(m_Provider.DeleteKey(u"Office Key 1"));
  ASSERT_TRUE(m_Provider.ImportKey(m_Folder.Path("full.pem"))) << ov::test::ToUtf8(m_Provider.GetLastErrorText());
  m_Folder.Write("a.txt", "after the move");
  ASSERT_TRUE(m_Provider.EncryptFile(m_Folder.Path("a.txt"), m_Folder.Path("a.pgp"), u"Office Key 1", nullptr));
  ASSERT_TRUE(m_Provider.DecryptFile(m_Folder.Path("a.pgp"), m_Folder.Path("b.txt"), u"Office Key 1", u"correct horse"));
  EXPECT_EQ(m_Folder.Read("b.txt"), "after the move");
}

TEST_F(SecurityProviderTest, KeyNamesOfAnyKindMakeSafeFileNames) {
  const std::string rows[] = {"../escape", ".hidden", "a/b", "50%", "Ключ"};
  for (const std::string& name : rows) {
    SCOPED_TRACE(name);
    const std::filesystem::path file = CSecurityProvider::GetKeyFile(name);
    EXPECT_EQ(file.parent_path().string() + "/", CSecurityProvider::GetStoreFolder());
    EXPECT_NE(file.filename().string()[0], '.');
  }
}

}  // namespace
