// The agent's own certificate: made once at the first start with TLS,
// private to its owner, logged by its fingerprint, shown in every session
// and kept across starts; a damaged one stops the start instead of being
// replaced.
#include "agentless/AgentlessCertificate.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "AgentlessTestSupport.h"
#include "testing/TempFolder.h"
#include "util/tests/NetTestSupport.h"

using namespace agenttest;

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AgentlessCertificateTest : public CAgentServerHome {
 protected:
  // The fingerprint the agent shows to an engine in a session.
  std::string Presented() {
    CAgentClient client;
    if (!client.Connect(m_settings.nPort) ||
        !client.Socket().SetSSLServerMode(nettest::Text(m_engine.key), nettest::Text(m_engine.certificate)))
      return std::string();
    return Utf8(client.Socket().GetPeerCertificateFingerprint());
  }
  void Restart() {
    m_server->Stop();
    m_server.reset();
    ASSERT_TRUE(Start());
  }
  ov::test::TempFolder m_certificates;
  nettest::CertificatePair m_engine;
};

TEST_F(AgentlessCertificateTest, MadeOnceLoggedAndShownInEverySession) {
  if (!CNetworkSocket::IsSSLEnabled()) GTEST_SKIP() << "no TLS library";
  ASSERT_TRUE(nettest::MakeCertificate(m_certificates, "engine", m_engine));
  m_settings.nSSLFlags = 1;
  ASSERT_TRUE(Start());
  const std::string file = Utf8(m_settings.strOwnCertificate);
  EXPECT_EQ(Utf8(CAgentlessCertificate::GetDefaultFile()), file);
  EXPECT_EQ(0u, file.rfind(m_home + "/", 0)) << file;  // the test's own data folder
  struct stat st {};
  ASSERT_EQ(0, stat(file.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);

  const std::string fingerprint = Utf8(CNetworkSocket::GetCertificateFingerprint(m_settings.strOwnCertificate));
  ASSERT_EQ(95u, fingerprint.size());  // 32 hex pairs and their colons
  EXPECT_NE(std::string::npos, ReadText(m_home + "/agent.log").find("fingerprint (SHA-256): " + fingerprint));
  EXPECT_EQ(fingerprint, Presented());

  // A restart keeps the agent's identity.
  const std::string bytes = ReadText(file);
  Restart();
  EXPECT_EQ(bytes, ReadText(file));
  EXPECT_EQ(fingerprint, Presented());
}

TEST_F(AgentlessCertificateTest, ADamagedCertificateStopsTheStartAndStaysAsItIs) {
  if (!CNetworkSocket::IsSSLEnabled()) GTEST_SKIP() << "no TLS library";
  const std::string file = m_home + "/own.pem";
  std::ofstream(file) << "not a certificate";
  m_settings.nSSLFlags = 1;
  m_settings.strOwnCertificate = Text(file);
  m_settings.strComputerName = Text(COMPUTER);
  m_settings.strLogPath = Text(m_home + "/agent.log");
  m_settings.nPort = ov::test::FreeLoopbackPort();  // the certificate is refused before it listens
  CAgentlessNetworkServer server(m_settings);
  EXPECT_FALSE(server.Start());
  EXPECT_EQ("not a certificate", ReadText(file));
  EXPECT_NE(std::string::npos, ReadText(m_home + "/agent.log").find("holds no usable certificate: " + file));
}

}  // namespace
