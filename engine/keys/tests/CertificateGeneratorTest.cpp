#include "engine/keys/CertificateGenerator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/win32/OpenSsl.h"
#include "testing/ShellOutput.h"
#include "testing/TempFolder.h"

namespace {

TEST(CertificateGeneratorTest, AWeakRequestStillGivesAStrongCertificateWithAnEncipheredKey) {
  ov::test::TempFolder folder;
  CCertificateGenerator generator;
  generator.m_strCountry = u"DE";
  generator.m_strCommonName = u"console.example.org";
  generator.m_strEmail = u"admin@example.org";
  generator.m_strKeySize = u"512";
  generator.m_nDays = 999;
  generator.m_strPassword = u"tls password";
  ASSERT_EQ(generator.Generate(folder.Path("console.pem")), CCertificateGenerator::OK);
  const std::string path = folder.Native("console.pem");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string pem = folder.Read("console.pem");
  EXPECT_EQ(pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), 0u);
  EXPECT_NE(pem.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
  EXPECT_EQ(pem.find("BEGIN RSA PRIVATE KEY"), std::string::npos);

  const std::string text = ShellOutput("openssl x509 -in '" + path + "' -noout -text");
  EXPECT_NE(text.find("Public-Key: (3072 bit)"), std::string::npos) << text;
  EXPECT_NE(text.find("sha256WithRSAEncryption"), std::string::npos);
  EXPECT_EQ(text.find("md5"), std::string::npos);
  EXPECT_NE(text.find("Version: 3"), std::string::npos);
  EXPECT_NE(text.find("C = DE, CN = console.example.org, emailAddress = admin@example.org"), std::string::npos) << text;
  EXPECT_EQ(ShellOutput("openssl x509 -in '" + path + "' -noout -serial").find("serial=00\n"), std::string::npos);
  // Valid for 999 days from now.
  EXPECT_NE(ShellOutput("openssl x509 -in '" + path + "' -noout -checkend " + std::to_string(998 * 86400)).find("will not expire"),
            std::string::npos);
  EXPECT_NE(ShellOutput("openssl x509 -in '" + path + "' -noout -checkend " + std::to_string(1000 * 86400)).find("will expire"),
            std::string::npos);
  folder.Write("pass", "tls password\n");
  EXPECT_EQ(std::system(("openssl pkey -in '" + path + "' -passin file:" + folder.Native("pass") + " -noout").c_str()), 0);
}

TEST(CertificateGeneratorTest, RefusedRequestsWriteNothing) {
  const struct {
    const char16_t* keySize;
    const char16_t* country;
    const char16_t* password;
    int expected;
  } rows[] = {
      {u"100", u"", u"pw", CCertificateGenerator::ERR_KEY_SIZE},
      {u"abc", u"", u"pw", CCertificateGenerator::ERR_KEY_SIZE},
      {u"", u"", u"pw", CCertificateGenerator::ERR_KEY_SIZE},
      {u"2048", u"", u"", CCertificateGenerator::ERR_NO_PASSWORD},
      {u"2048", u"DEU", u"pw", CCertificateGenerator::ERR_COUNTRY},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expected);
    ov::test::TempFolder folder;
    CCertificateGenerator generator;
    generator.m_strKeySize = row.keySize;
    generator.m_strCountry = row.country;
    generator.m_strPassword = row.password;
    EXPECT_EQ(generator.Generate(folder.Path("out.pem")), row.expected);
    EXPECT_FALSE(generator.GetErrorText().IsEmpty());
    EXPECT_FALSE(folder.Exists("out.pem"));
  }
  EXPECT_EQ(CCertificateGenerator::EffectiveKeyBits(u"4096"), 4096);
  EXPECT_EQ(CCertificateGenerator::EffectiveKeyBits(u"128"), 3072);
  EXPECT_EQ(CCertificateGenerator::EffectiveKeyBits(u"999999"), 16384);
}

// OpenSSL is bound once per process, so the missing library is tried in a
// child that has not loaded it.
TEST(CertificateGeneratorDeathTest, WithoutOpenSslGenerationSaysSoAndWritesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        OpenSslUseLibraryFiles("libssl-missing.so.3", "libcrypto-missing.so.3");
        char folder[] = "/tmp/ovcertXXXXXX";
        if (!mkdtemp(folder)) std::exit(2);
        const std::string target = std::string(folder) + "/out.pem";
        CCertificateGenerator generator;
        generator.m_strPassword = u"pw";
        const int result = generator.Generate(KString::GetStringFromANSI(target.c_str()));
        const bool written = access(target.c_str(), F_OK) == 0;
        unlink(target.c_str());
        rmdir(folder);
        std::exit(result == CCertificateGenerator::ERR_NO_OPENSSL && !written && !generator.GetErrorText().IsEmpty()
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
