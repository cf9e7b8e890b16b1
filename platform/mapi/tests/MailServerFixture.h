#pragma once
// A mail server made for a test in a temporary OVINDO_HOME: three mailboxes
// in Maildir++ folders, public folders, a permission file, a few hundred
// messages, and folder and mailbox names with blanks, case twins, non-ASCII
// text and characters that must never reach a path unchanged.
//
//   alice ("Alice Archer")   INBOX 120, Projects 40 (with dovecot-acl),
//                            projects 40, Projects/2024 30, Sent 20,
//                            "a\b" 5, "v1.0" 5 (list-escaped), Entwürfe 5
//                            (modified UTF-7), "with blank" 5
//   bob ("../Bob/..")        INBOX 50, ".hidden" 5, "x/y" 5, ".." 5 (all
//                            list-escaped)
//   "jürgen groß"            INBOX 30 (display name = account)
//   public folders           INBOX 3, Announcements 5

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/mapi/MailServer.h"
#include "platform/mapi/ProfileAdmin.h"
#include "platform/win32/Registry.h"
#include "testing/TestHome.h"

namespace mailtest {

namespace fs = std::filesystem;

inline void SetText(HKEY root, const std::string& path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// One message; `kind` 0 plain, 1 with an attachment, 2 HTML only, 3 encoded subject.
inline std::string MakeMessage(const std::string& subject, const std::string& body, int kind) {
  std::string m = "Return-Path: <sender@example.org>\n"
                  "From: Sender Name <sender@example.org>\n"
                  "To: Alice Archer <alice@example.org>, bob@example.org\n"
                  "Cc: Carol <carol@example.org>\n"
                  "Date: Tue, 14 Nov 2023 10:20:30 +0000\n"
                  "Message-ID: <" + std::to_string(std::hash<std::string>()(subject)) + "@example.org>\n";
  if (kind == 3) m += "Subject: =?UTF-8?B?" + std::string("R3LDvMOfZSDDvGJlciBBbGxlcw==") + "?= " + subject + "\n";
  else m += "Subject: " + subject + "\n";
  m += "MIME-Version: 1.0\n";
  if (kind == 1) {
    m += "Content-Type: multipart/mixed; boundary=\"XYZ\"\n\n--XYZ\nContent-Type: text/plain; charset=utf-8\n\n" +
         body + "\n--XYZ\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
                "filename=\"data.bin\"\nContent-Transfer-Encoding: base64\n\nAAECAwQFBgcICQ==\n--XYZ--\n";
  } else if (kind == 2) {
    m += "Content-Type: text/html; charset=utf-8\n\n<html><body>" + body + "</body></html>\n";
  } else {
    m += "Content-Type: text/plain; charset=utf-8\n\n" + body + "\n";
  }
  return m;
}

class CMailServerFixture : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    root_ = fs::path(Home()) / "mail";
    public_ = fs::path(Home()) / "public";
    std::string server = std::string(MAPI_SERVERS_KEY) + "\\MAILSRV";
    SetText(HKEY_LOCAL_MACHINE, server, "MailboxRoot", root_.string());
    SetText(HKEY_LOCAL_MACHINE, server, "PublicFolders", public_.string());
    SetText(HKEY_LOCAL_MACHINE, server + "\\Mailboxes\\alice", "DisplayName", "Alice Archer");
    SetText(HKEY_LOCAL_MACHINE, server + "\\Mailboxes\\bob", "DisplayName", "../Bob/..");

    fs::path alice = root_ / "alice";
    Fill(alice, "", "Inbox", 120);
    Fill(alice, ".Projects", "Projects", 40);
    Fill(alice, ".projects", "projects", 40);
    Fill(alice, ".Projects.2024", "2024", 30);
    Fill(alice, ".Sent", "Sent", 20);
    Fill(alice, ".a\\b", "a-backslash-b", 5);
    Fill(alice, ".v1\\2e0", "v1.0", 5);
    Fill(alice, ".Entw&APw-rfe", "Entwurf", 5);
    Fill(alice, ".with blank", "with blank", 5);
    std::ofstream(alice / ".Projects" / "dovecot-acl") << "# shared with the team\n"
                                                          "owner lrwstipekxa\n"
                                                          "user=bob lr\n"
                                                          "authenticated lr\n"
                                                          "anyone l\n"
                                                          "\"group=Project Team\" lrwite\n"
                                                          "-user=eve r\n";
    fs::path bob = root_ / "bob";
    Fill(bob, "", "Bob", 50);
    Fill(bob, ".\\2ehidden", "hidden", 5);
    Fill(bob, ".x\\2fy", "x-slash-y", 5);
    Fill(bob, ".\\2e\\2e", "dotdot", 5);
    Fill(root_ / "j\xC3\xBCrgen gro\xC3\x9F", "", "Juergen", 30);
    Fill(public_, "", "Public", 3);
    Fill(public_, ".Announcements", "Announcement", 5);
  }

  // `count` messages in cur/ (every fourth in new/), named so that their
  // order is their number.
  void Fill(const fs::path& maildir, const std::string& folder, const std::string& label, int count) {
    fs::path dir = folder.empty() ? maildir : maildir / folder;
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(dir / sub);
    for (int i = 0; i < count; ++i) {
      char base[64];
      snprintf(base, sizeof base, "1700000%03d.M%dP1.host", i, i);
      std::string subject = label + " message " + std::to_string(i);
      int kind = i == 1 ? 1 : i == 2 ? 2 : i == 3 ? 3 : 0;
      std::string name = i % 4 == 3 ? std::string("new/") + base : std::string("cur/") + base + ":2," + (i % 2 ? "S" : "");
      std::ofstream(dir / name, std::ios::binary) << MakeMessage(subject, "Body of " + subject, kind);
      ++messages_;
    }
  }

  // A profile whose Exchange service names MAILSRV and `mailbox`, written as
  // the profile administration writes it.
  void MakeProfile(const std::string& profile, const std::string& mailbox) {
    std::string key = std::string(MAPI_PROFILES_KEY) + "\\" + profile + "\\00112233445566778899aabbccddeeff";
    SetText(HKEY_CURRENT_USER, key, "001e3d09", "MSEMS");
    SetText(HKEY_CURRENT_USER, key, "001e6607", mailbox);
    SetText(HKEY_CURRENT_USER, key, "001e6608", "MAILSRV");
  }

  fs::path root_, public_;
  int messages_ = 0;
};

}  // namespace mailtest
