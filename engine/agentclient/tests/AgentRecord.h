#pragma once
// The engine's record of the agent a test serves (agenttest's server with
// TLS): its name and account, the password the agent takes, the engine's
// PEM file, the loopback address and port, and the agent's certificate
// confirmed by its fingerprint, as the user confirms it.
#include <string>

#include "agentless/AgentlessSettings.h"
#include "agentless/tests/AgentlessTestSupport.h"
#include "engine/agentclient/AgentlessFileSystem.h"

namespace agenttest {

inline CAgentlessFileSystem::CComputerData RecordOf(const CAgentlessSettings& agent, const std::string& enginePem) {
  CAgentlessFileSystem::CComputerData record;
  record.m_strComputerName = Text(COMPUTER);
  record.m_strUserName = GetUserNameW();
  record.m_strPassword = Text(PASSWORD);
  record.m_strFirstPEMFile = Text(enginePem);
  record.m_nPort = static_cast<int>(agent.nPort);
  record.m_strAddress = _T("127.0.0.1");
  record.m_strAgentFingerprint = CNetworkSocket::GetCertificateFingerprint(agent.strOwnCertificate);
  return record;
}

}  // namespace agenttest
