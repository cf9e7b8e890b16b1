#include "engine/storages/online/OnlineStorageAddress.h"

#include <gtest/gtest.h>

#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/online/BackupStorageS3.h"
#include "engine/storages/online/OnlineStorageHttp.h"
#include "engine/storages/online/OnlineStorageXml.h"

namespace {

// The std::string copies the converted bytes before the temporary converter goes away, so the
// result can be kept, searched and streamed.
std::string AddrU8(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }

}  // namespace

TEST(OnlineStorageAddressTest, EachFormNamesItsServerBucketAndRoot) {
  struct CCase {
    const char* Server;
    // Joined after the folder given in Server: "a/b" and "pc" make the root a/b/pc. Slashes around
    // it do not double up, as "/pc1/" shows.
    const char* Folder;
    const char* ObjectUrl;  // of the key "docs/a b.zip" below the root
    // Stops at the bucket or container and leaves the root out. With the bucket in the host it
    // ends in a slash; with the bucket in the path it ends in the bucket's name.
    const char* ListUrl;
    const char* Region;
  };
  // An endpoint without a scheme gets https, and a path of its own stays in front of the
  // container. An endpoint also moves an S3 bucket into the path unless style=virtual puts it
  // before the host, as in backups.127.0.0.1.
  const CCase cases[] = {
      {"s3://office-backups/ovindo", "", "https://office-backups.s3.us-east-1.amazonaws.com/ovindo/docs/a%20b.zip",
       "https://office-backups.s3.us-east-1.amazonaws.com/", "us-east-1"},
      {"S3://office-backups?region=eu-central-1", "/pc1/", "https://office-backups.s3.eu-central-1.amazonaws.com/pc1/docs/a%20b.zip",
       "https://office-backups.s3.eu-central-1.amazonaws.com/", "eu-central-1"},
      // A dotted bucket goes in the path: the service's certificate does not cover it as a host.
      {"s3://my.bucket/x", "", "https://s3.us-east-1.amazonaws.com/my.bucket/x/docs/a%20b.zip",
       "https://s3.us-east-1.amazonaws.com/my.bucket", "us-east-1"},
      {"s3://backups/a/b?endpoint=https://rgw.example.net:7480", "pc", "https://rgw.example.net:7480/backups/a/b/pc/docs/a%20b.zip",
       "https://rgw.example.net:7480/backups", "us-east-1"},
      {"s3://backups?endpoint=http://127.0.0.1:9000&style=virtual", "", "http://backups.127.0.0.1:9000/docs/a%20b.zip",
       "http://backups.127.0.0.1:9000/", "us-east-1"},
      {"s3://backups?endpoint=minio.lan:9000", "", "https://minio.lan:9000/backups/docs/a%20b.zip",
       "https://minio.lan:9000/backups", "us-east-1"},
      {"gs://office-backups/o", "", "https://storage.googleapis.com/office-backups/o/docs/a%20b.zip",
       "https://storage.googleapis.com/office-backups", "auto"},
      {"azure://officestore/backups/pc1", "", "https://officestore.blob.core.windows.net/backups/pc1/docs/a%20b.zip",
       "https://officestore.blob.core.windows.net/backups", ""},
      {"azure://devstoreaccount1/backups?endpoint=http://127.0.0.1:10000/devstoreaccount1/", "",
       "http://127.0.0.1:10000/devstoreaccount1/backups/docs/a%20b.zip",
       "http://127.0.0.1:10000/devstoreaccount1/backups", ""},
  };
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.Server);
    COnlineStorageAddress address;
    KString error;
    // ASSERT ends the whole test here, because the URLs of an address that was not parsed would
    // say nothing.
    ASSERT_TRUE(address.Parse(KString::GetStringFromANSI(row.Server), KString::GetStringFromANSI(row.Folder), error))
        << AddrU8(error);
    // GetKey puts the root before the key and GetObjectUrl encodes the result: the space becomes
    // %20 while the slashes stay.
    EXPECT_EQ(row.ObjectUrl, address.GetObjectUrl(address.GetKey("docs/a b.zip")));
    EXPECT_EQ(row.ListUrl, address.GetContainerUrl());
    EXPECT_EQ(row.Region, address.Region);
    EXPECT_NE(COnlineStorageAddress::KIND_NONE, COnlineStorageAddress::GetKind(KString::GetStringFromANSI(row.Server)));
  }
}

TEST(OnlineStorageAddressTest, AddressesThatCannotBeUsedSayWhy) {
  struct CCase {
    const char* Server;
    // Only a part of the message, so the wording around it can change without breaking the row.
    const char* Error;
  };
  // Each row breaks one rule. Port 99999 is above the highest port, 65535, while "x1" is no number
  // at all; "region" is known for s3 but refused for azure.
  const CCase cases[] = {
      {"ftp.example.com", "does not begin with"},
      {"s3://", "bucket name is missing"},
      {"s3://bad bucket", "bucket name"},
      {"s3://b/x//y", "empty folder name"},
      {"s3://b/../y", "\"..\""},
      {"s3://b?color=red", "\"color\" is not known"},
      {"s3://b?region", "has no value"},
      {"s3://b?style=sideways", "neither path nor virtual"},
      {"s3://b?endpoint=gopher://h", "neither http nor https"},
      {"s3://b?endpoint=http://h:99999", "out of range"},
      {"s3://b?endpoint=http://h:x1", "not a number"},
      {"s3://b?endpoint=http://user@h", "no usable host"},
      {"s3://my.bucket?style=virtual", "needs the path style"},
      {"azure://Account/c", "account name"},
      {"azure://acct", "container name"},
      {"azure://acct/c?region=x", "\"region\" is not known"},
  };
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.Server);
    COnlineStorageAddress address;
    KString error;
    EXPECT_FALSE(address.Parse(KString::GetStringFromANSI(row.Server), KString(), error));
    EXPECT_NE(std::string::npos, AddrU8(error).find(row.Error)) << AddrU8(error);
  }
}

// The codes of a missing bucket or container name it with the way to make
// it, per service; an Azure endpoint of its own whose path names no account
// is told where the account goes; every other code adds nothing.
TEST(OnlineStorageAddressTest, AMissingBucketOrContainerIsNamedWithHowToMakeIt) {
  const struct {
    const char* Server;
    const char* Code;
    const char* Advice;  // a part of the advice; "" for none
  } cases[] = {
      {"s3://office-backups/pc1", "NoSuchBucket", "\"aws s3 mb s3://office-backups\""},
      {"gs://office-backups", "NoSuchBucket", "\"gcloud storage buckets create gs://office-backups\""},
      {"azure://officestore/backups/pc1", "ContainerNotFound",
       "The container \"backups\" does not exist in the storage account officestore."},
      {"azure://officestore/backups", "NoSuchBucket", ""},
      {"azure://devstoreaccount1/backups?endpoint=http://127.0.0.1:10000", "ResourceNotFound",
       "an emulator's endpoint names the account in its path, as in "
       "\"endpoint=http://127.0.0.1:10000/devstoreaccount1\"."},
      {"azure://devstoreaccount1/backups?endpoint=http://127.0.0.1:10000/devstoreaccount1", "ResourceNotFound", ""},
      {"azure://officestore/backups", "ResourceNotFound", ""},
      {"s3://office-backups", "AccessDenied", ""},
      {"s3://office-backups", "", ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.Server) + " " + row.Code);
    COnlineStorageAddress address;
    KString error;
    ASSERT_TRUE(address.Parse(KString::GetStringFromANSI(row.Server), KString(), error));
    const std::string advice = CBackupStorageOnline::DescribeMissingContainer(address, row.Code);
    // An empty Advice asks for no advice at all. It needs its own check, since a search for ""
    // succeeds in any text and would let unwanted advice pass.
    if (!*row.Advice) {
      EXPECT_EQ("", advice);
      continue;
    }
    EXPECT_NE(std::string::npos, advice.find(row.Advice)) << advice;
    // The ResourceNotFound advice corrects the endpoint instead of telling how to create
    // something, so it is not held to this ending.
    if (std::string(row.Code) != "ResourceNotFound")
      EXPECT_NE(std::string::npos, advice.find("then try again.")) << advice;
  }
}

TEST(OnlineStorageAddressTest, OnlyTheThreePrefixesNameOnlineStoragesOfTheFtpKinds) {
  struct CCase {
    const TCHAR* Server;
    int Kind;
    BOOL Cloud;
  };
  const CCase cases[] = {
      {_T("s3://b"), CBackupStorageInfo::STORAGE_FTP, TRUE},
      {_T("  GS://b"), CBackupStorageInfo::STORAGE_ZIP_COPY_FTP, TRUE},
      {_T("Azure://a/c"), CBackupStorageInfo::STORAGE_FTP, TRUE},
      {_T("s3://b"), CBackupStorageInfo::STORAGE_FOLDER, FALSE},
      {_T("ftp.example.com(ctrl)"), CBackupStorageInfo::STORAGE_FTP, FALSE},
      {_T("s3:/b"), CBackupStorageInfo::STORAGE_FTP, FALSE},
  };
  for (const CCase& row : cases) {
    SCOPED_TRACE(AddrU8(row.Server));
    CBackupStorageInfo info;
    info.m_nStorageType = row.Kind;
    info.m_FTPLogon.m_strServer = row.Server;
    EXPECT_EQ(row.Cloud, CBackupStorageHolder::IsCloudStorage(info));
  }
}

TEST(OnlineStorageAddressTest, QueriesAreSortedAndEncodedAsTheSignatureWantsThem) {
  // The parameters go in unsorted and come out ordered by name. Values are encoded in full, slash
  // included: "a+b/=" becomes a%2Bb%2F%3D.
  EXPECT_EQ("continuation-token=a%2Bb%2F%3D&list-type=2&prefix=x%20y%2F",
            CBackupStorageS3::Query({{"prefix", "x y/"}, {"list-type", "2"}, {"continuation-token", "a+b/="}}));
  // With true the slash is kept, as a path needs. The two UTF-8 bytes of the umlaut are encoded
  // one by one, and the tilde stays as it is.
  EXPECT_EQ("a/b%C3%A4%2Bc~", COnlineStorageAddress::Encode("a/b\xC3\xA4+c~", true));
}

TEST(OnlineStorageHttpTest, SecretsAndSignaturesNeverLeaveInAText) {
  COnlineStorageHttp http;
  http.AddSecret("topsecretkey");
  struct CCase {
    const char* Text;
    const char* Kept;
  };
  // The first row depends on the secret registered above; the others are found by their form
  // alone. A value is cut up to its own delimiter: "&" after sig, a comma after Signature, the
  // line's end after Authorization, a space after SharedKey.
  const CCase cases[] = {
      {"failed with topsecretkey in it", "failed with *** in it"},
      {"GET /c/b?sv=2020&sig=abc%2Bdef&se=1 failed", "GET /c/b?sv=2020&sig=***&se=1 failed"},
      {"Authorization: AWS4-HMAC-SHA256 Credential=K/x, Signature=00ff\r\nHost: h", "Authorization:***\r\nHost: h"},
      {"bad Signature=00ff, more", "bad Signature=***, more"},
      {"SharedKey acct:c2lnbmF0dXJl is wrong", "SharedKey *** is wrong"},
  };
  for (const CCase& row : cases) EXPECT_EQ(row.Kept, http.Scrub(row.Text));
}

TEST(OnlineStorageXmlTest, AnswersAreReadAndBadOnesRefused) {
  COnlineStorageXml::CElement root;
  std::string error;
  ASSERT_TRUE(COnlineStorageXml::Parse(
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- x --><s3:ListBucketResult xmlns:s3=\"u\"><Contents><Key>a &amp; b&#x2F;&#233;</Key>"
      "<Size>12</Size></Contents><Contents/><IsTruncated>true</IsTruncated><T><![CDATA[<x>]]></T></s3:ListBucketResult>",
      root, error))
      << error;
  // The namespace prefix "s3:" is dropped, so callers look elements up by their plain names.
  EXPECT_EQ("ListBucketResult", root.Name);
  // Two Contents elements exist and the second is empty; the Key read next shows that Child
  // returns the first. The pointer is asserted because it is dereferenced below.
  ASSERT_NE(nullptr, root.Child("Contents"));
  // Decimal and hexadecimal references are both resolved: &#x2F; is the slash, and &#233; becomes
  // the two UTF-8 bytes C3 A9.
  EXPECT_EQ("a & b/\xC3\xA9", root.Child("Contents")->ChildText("Key"));
  EXPECT_EQ("true", root.ChildText("IsTruncated"));
  EXPECT_EQ("<x>", root.ChildText("T"));
  // A missing child reads as empty text, so ChildText alone cannot tell it from an empty element.
  EXPECT_EQ("", root.ChildText("Missing"));

  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "<a>";
  // Besides broken markup, the list holds character references XML does not allow (zero, the
  // surrogate D800, a number too large for 32 bits) and a DOCTYPE that declares an entity.
  const char* bad[] = {
      "",
      "text",
      "<a>",
      "<a></b>",
      "<a>&bogus;</a>",
      "<a>&#0;</a>",
      "<a>&#xD800;</a>",
      "<a>&#99999999999;</a>",
      "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>",
      "<a b=c></a>",
      "<a b=\"c></a>",
      "<a><!-- x</a>",
      "<a></a><b></b>",
      "<a><![CDATA[x</a>",
      "<@:/>",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(COnlineStorageXml::Parse(text, root, error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(COnlineStorageXml::Parse(deep, root, error));
  // The 100 elements are also never closed, so a plain refusal would prove little; the message has
  // to show that the depth stopped the parser.
  EXPECT_NE(std::string::npos, error.find("deeply"));
}
