// OVShell's own definitions of the transfer library's functions: they load
// the library on first use and hand every kind of argument on as the
// library reads it; the program itself does not name the library, so no
// start maps it.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "testing/TempFolder.h"

namespace {

// Takes one transfer handle through downloads from local files, an error, a list and a MIME body,
// then checks which libraries the built program names. Append gathers the downloaded bytes in the
// string that the first test registers as write data. NeededLibraries reads the program's ELF
// image for the second test.
size_t Append(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  // The library takes a count other than the one it offered as a failed write and ends the
  // transfer.
  return size * count;
}

// The libraries an ELF program names (DT_NEEDED).
std::vector<std::string> NeededLibraries(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> needed;
  // A file that cannot be opened gives an empty image and so ends here with an empty list.
  if (image.size() < sizeof(Elf64_Ehdr)) return needed;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  if (header->e_shoff + uint64_t{header->e_shnum} * sizeof(Elf64_Shdr) > image.size()) return needed;
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    // For a dynamic section sh_link is the index of the string table that holds its names, so it
    // is checked before it is used as an index.
    if (sections[i].sh_type != SHT_DYNAMIC || sections[i].sh_link >= header->e_shnum) continue;
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    const auto* entries = reinterpret_cast<const Elf64_Dyn*>(image.data() + sections[i].sh_offset);
    // DT_NULL ends the entries even when the section has room for more. The value of a DT_NEEDED
    // entry is an offset into the string table, where the name runs up to its zero byte.
    for (size_t e = 0; e < sections[i].sh_size / sizeof(Elf64_Dyn) && entries[e].d_tag != DT_NULL; ++e)
      if (entries[e].d_tag == DT_NEEDED && strings.sh_offset + entries[e].d_un.d_val < image.size())
        needed.emplace_back(image.data() + strings.sh_offset + entries[e].d_un.d_val);
  }
  return needed;
}

TEST(CurlOnDemandTest, EachKindOfArgumentReachesTheLibrary) {
  ov::test::TempFolder folder;
  const std::string source = folder.Write("source.txt", "0123456789");
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);

  // A text, a callback and its data, a number and a file offset.
  std::string received;
  const std::string url = "file://" + source;
  ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()), CURLE_OK);
  ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append), CURLE_OK);
  ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received), CURLE_OK);
  // The option's value is a variadic argument that no prototype converts, so its type must be the
  // one the option reads: a long here, a curl_off_t for the offset below.
  ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L), CURLE_OK);
  // Starting at offset 4 skips "0123" and leaves the six bytes "456789", which the text and the
  // size below confirm.
  ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(4)), CURLE_OK);
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  EXPECT_EQ(received, "456789");
  curl_off_t size = 0;
  EXPECT_EQ(curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &size), CURLE_OK);
  EXPECT_EQ(size, 6);

  // After a reset the options are gone; a failure has the library's text.
  curl_easy_reset(curl);
  received.clear();
  const std::string missing = "file://" + folder.Native("missing.txt");
  ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_URL, missing.c_str()), CURLE_OK);
  const CURLcode failed = curl_easy_perform(curl);
  EXPECT_EQ(failed, CURLE_FILE_COULDNT_READ_FILE);
  EXPECT_STRNE(curl_easy_strerror(failed), "");
  EXPECT_STRNE(curl_easy_strerror(failed), curl_easy_strerror(CURLE_OK));

  curl_slist* recipients = curl_slist_append(nullptr, "<a@example.org>");
  ASSERT_NE(recipients, nullptr);
  // Appending returns the head of the list, so the new entry is found through next.
  recipients = curl_slist_append(recipients, "<b@example.org>");
  ASSERT_NE(recipients->next, nullptr);
  EXPECT_STREQ(recipients->next->data, "<b@example.org>");
  curl_slist_free_all(recipients);

  curl_mime* mime = curl_mime_init(curl);
  ASSERT_NE(mime, nullptr);
  curl_mimepart* text = curl_mime_addpart(mime);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(curl_mime_data(text, "body", CURL_ZERO_TERMINATED), CURLE_OK);
  EXPECT_EQ(curl_mime_type(text, "text/plain"), CURLE_OK);
  curl_mimepart* attachment = curl_mime_addpart(mime);
  EXPECT_EQ(curl_mime_filedata(attachment, source.c_str()), CURLE_OK);
  // Setting the file data also sets the file name to that of the source, so the name of its own
  // has to come afterwards.
  EXPECT_EQ(curl_mime_filename(attachment, "digits.txt"), CURLE_OK);
  EXPECT_EQ(curl_mime_encoder(attachment, "base64"), CURLE_OK);
  EXPECT_EQ(curl_mime_encoder(attachment, "no such encoding"), CURLE_BAD_FUNCTION_ARGUMENT);
  // The MIME body was never given to a transfer, so it is freed here by itself, before the handle
  // it was made for.
  curl_mime_free(mime);
  curl_easy_cleanup(curl);
}

TEST(CurlOnDemandTest, TheProgramDoesNotNameTheLibrary) {
  const std::vector<std::string> needed = NeededLibraries(OV_OVSHELL_PROGRAM);
  // With an empty list the loop below would pass without having checked a single name.
  ASSERT_FALSE(needed.empty()) << "no libraries read from " << OV_OVSHELL_PROGRAM;
  // Searching backwards from position 0 can match only at the start of the name, so npos means
  // that the name does not begin with "libcurl".
  for (const std::string& library : needed) EXPECT_EQ(library.rfind("libcurl", 0), std::string::npos) << library;
}

}  // namespace
