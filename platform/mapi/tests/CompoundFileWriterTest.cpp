// The compound-file writer against two independent readers: libgsf's, which
// must give back every stream and class id of the tree, and olefile (in a
// child of the system's python3, strict about defects), which must list the same entries,
// sizes, contents and class ids as it does for the file libgsf's own writer
// makes of the same tree, and whose directory must hold a valid red-black
// tree in every storage. Message files are made of messages of every shape
// the mail store reads, as the dump makes them.

#include <gsf/gsf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/mapi/CompoundFileWriter.h"
#include "platform/mapi/MAPIFunctions.h"
#include "platform/mapi/MimeMessage.h"
#include "platform/mapi/StorageMessage.h"
#include "testing/TempFolder.h"
#include "testing/RequiredInCI.h"

namespace cfwtest {

// One line per entry ("path type size sha256" for a stream, "path type
// class-id" for a storage and the root), sorted, then "tree ok" when every
// storage's children form a red-black tree in the directory's order, or what
// is wrong with it.
const char kOleListing[] = R"PY(
import hashlib, sys, olefile
ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
lines = ['/ root ' + str(ole.root.clsid)]
for path in ole.listdir(streams=True, storages=True):
    name = '/'.join(path)
    if ole.get_type(path) == olefile.STGTY_STREAM:
        data = ole.openstream(path).read()
        lines.append('%s stream %d %s' % (name, len(data), hashlib.sha256(data).hexdigest()))
    else:
        lines.append('%s storage %s' % (name, ole.getclsid(path)))
print('\n'.join(sorted(lines)))

def key(entry):
    units = entry.name.encode('utf-16-le')
    codes = [units[i] | units[i + 1] << 8 for i in range(0, len(units), 2)]
    return (len(codes), [c - 32 if 97 <= c <= 122 or (0xE0 <= c <= 0xFE and c != 0xF7) else c for c in codes])

def black_height(sid, low, high, parent_red):
    if sid == olefile.NOSTREAM:
        return 1
    entry = ole.direntries[sid]
    red = entry.color == 0
    if red and parent_red:
        raise ValueError('red child of a red node: ' + entry.name)
    if (low is not None and key(low) >= key(entry)) or (high is not None and key(entry) >= key(high)):
        raise ValueError('out of order: ' + entry.name)
    left = black_height(entry.sid_left, low, entry, red)
    right = black_height(entry.sid_right, entry, high, red)
    if left != right:
        raise ValueError('black heights differ below ' + entry.name)
    return left + (0 if red else 1)

def check(entry):
    if entry.sid_child != olefile.NOSTREAM:
        if ole.direntries[entry.sid_child].color == 0:
            raise ValueError('red tree root below ' + entry.name)
        black_height(entry.sid_child, None, None, False)
    for kid in entry.kids:
        check(kid)
try:
    check(ole.root)
    print('tree ok')
except ValueError as error:
    print('tree broken:', error)
)PY";

// The system's python3, which the python3-olefile package serves, whatever
// other python3 the PATH finds first.
const char kPython[] = "/usr/bin/python3";

// The child's output is thrown away and only its exit status counts: zero means that the shell
// found this python3 and that the import worked.
bool HaveOlefile() { return system((std::string(kPython) + " -c 'import olefile' >/dev/null 2>&1").c_str()) == 0; }

// What olefile reads in `bytes`, or "olefile failed" with its complaint.
std::string OleListing(const ov::test::TempFolder& folder, const std::string& bytes) {
  // The script and the file go into the caller's folder under fixed names, so a second call with
  // the same folder replaces the files of the first.
  std::string script = folder.Write("list.py", kOleListing);
  std::string file = folder.Write("file.msg", bytes);
  // Standard error joins the same pipe, so a Python traceback ends up in the returned text. The
  // single quotes keep a folder path with blanks in one piece.
  std::string command = std::string(kPython) + " '" + script + "' '" + file + "' 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "olefile failed: no pipe";
  char buffer[4096];
  // The pipe is read to its end before pclose waits for the child. In the other order, a listing
  // larger than the pipe's buffer would leave the child blocked on its write.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  int status = pclose(pipe);
  // A defect or a file that cannot be opened raises outside the script's try block and gives a
  // nonzero status. A broken tree is caught there and printed, so it comes back as a normal
  // listing with "tree broken" in it.
  return status == 0 ? out : "olefile failed: " + out;
}

// The tree as libgsf's own writer makes it: the reference every file of
// ours is compared with.
bool WriteNodeWithLibgsf(GsfOutfile* out, const CStorageNode& node) {
  // An all-zero class id means none, so it is not set at all.
  static const CLSID zero{};
  if (memcmp(&node.clsid, &zero, sizeof zero) != 0 &&
      !gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(out), reinterpret_cast<const guint8*>(&node.clsid)))
    return false;
  // Failures are gathered in `ok` instead of returning at once, so that a child whose write failed
  // is still closed and released.
  bool ok = true;
  for (const auto& [name, bytes] : node.streams) {
    GsfOutput* child = gsf_outfile_new_child(out, name.c_str(), FALSE);
    if (!child) return false;
    ok &= gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8*>(bytes.data())) != FALSE;
    ok &= gsf_output_close(child) != FALSE;
    g_object_unref(child);
  }
  for (const auto& [name, sub] : node.storages) {
    GsfOutput* child = gsf_outfile_new_child(out, name.c_str(), TRUE);
    if (!child) return false;
    // The child storage is filled before it is closed, since nothing can be added to it
    // afterwards.
    ok &= WriteNodeWithLibgsf(GSF_OUTFILE(child), *sub);
    ok &= gsf_output_close(child) != FALSE;
    g_object_unref(child);
  }
  return ok;
}

// Returns an empty string when any step failed. That cannot pass for a good reference, because
// olefile finds no root entry in it.
std::string WriteWithLibgsf(const CStorageNode& root) {
  gsf_init();
  GsfOutput* sink = gsf_output_memory_new();
  GsfOutfile* file = gsf_outfile_msole_new(sink);
  bool ok = WriteNodeWithLibgsf(file, root);
  // Closing the root makes libgsf write out the directory and the sector tables, so the sink holds
  // a complete file only from here on.
  ok &= gsf_output_close(GSF_OUTPUT(file)) != FALSE;
  std::string bytes;
  if (ok)
    bytes.assign(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink))),
                 static_cast<size_t>(gsf_output_size(sink)));
  // The bytes belong to the sink and were copied into the string above, so both objects can go
  // now.
  g_object_unref(file);
  g_object_unref(sink);
  return bytes;
}

// Compares what libgsf reads below `in` with the node, entry by entry.
void ExpectSameAsNode(GsfInfile* in, const CStorageNode& node, const std::string& path) {
  SCOPED_TRACE(path);
  guint8 clsid[16];
  ASSERT_TRUE(gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(in), clsid));
  // Compares the raw 16 bytes as they lie in memory, so a class id with its fields in the wrong
  // byte order would differ.
  EXPECT_EQ(memcmp(clsid, &node.clsid, 16), 0);
  // The loops below look up only the names the node has, so an extra entry in the file would go
  // unnoticed without this count.
  ASSERT_EQ(static_cast<size_t>(gsf_infile_num_children(in)), node.streams.size() + node.storages.size());
  for (const auto& [name, bytes] : node.streams) {
    SCOPED_TRACE(name);
    GsfInput* child = gsf_infile_child_by_name(in, name.c_str());
    ASSERT_NE(child, nullptr);
    // libgsf gives a negative child count for a stream and zero or more for a storage, even an
    // empty one. This tells an empty stream from an empty storage.
    EXPECT_LT(gsf_infile_num_children(GSF_INFILE(child)), 0);
    std::string read(static_cast<size_t>(gsf_input_size(child)), '\0');
    // An empty stream has nothing to read; the comparison below still covers it, as both strings
    // must then be empty.
    if (!read.empty()) EXPECT_NE(gsf_input_read(child, read.size(), reinterpret_cast<guint8*>(read.data())), nullptr);
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not the contents,
    // which reach eight megabytes in one case.
    EXPECT_TRUE(read == bytes) << "sizes " << read.size() << " and " << bytes.size();
    g_object_unref(child);
  }
  for (const auto& [name, sub] : node.storages) {
    GsfInput* child = gsf_infile_child_by_name(in, name.c_str());
    ASSERT_NE(child, nullptr) << name;
    ASSERT_GE(gsf_infile_num_children(GSF_INFILE(child)), 0) << name;
    ExpectSameAsNode(GSF_INFILE(child), *sub, path + "/" + name);
    g_object_unref(child);
  }
}

// Every check on our file of `root`.
void ExpectReadersAgree(const CStorageNode& root) {
  // The header and the sectors are 512 bytes each, so a complete file is a whole number of such
  // blocks.
  std::string ours;
  ASSERT_TRUE(CCompoundFileWriter::Write(root, ours));
  ASSERT_EQ(ours.size() % 512, 0u);

  gsf_init();
  // FALSE leaves the buffer with the caller: libgsf reads straight from `ours`, which must stay
  // unchanged until the input is released.
  GsfInput* input = gsf_input_memory_new(reinterpret_cast<const guint8*>(ours.data()), ours.size(), FALSE);
  GError* error = nullptr;
  GsfInfile* ole = gsf_infile_msole_new(input, &error);
  ASSERT_NE(ole, nullptr) << (error ? error->message : "");
  ExpectSameAsNode(ole, root, "");
  g_object_unref(ole);
  g_object_unref(input);

  // The libgsf checks come first so that they have run even where olefile is absent.
  if (!HaveOlefile()) OV_SKIP_UNLESS_CI() << "python3-olefile is not installed";
  ov::test::TempFolder folder;
  std::string listing = OleListing(folder, ours);
  EXPECT_EQ(listing.find("olefile failed"), std::string::npos) << listing;
  // The newlines on both sides make this match a whole line after at least one entry line, not
  // part of some other text.
  EXPECT_NE(listing.find("\ntree ok\n"), std::string::npos) << listing;
  std::string reference = OleListing(folder, WriteWithLibgsf(root));
  // libgsf's writer keeps no tree order, so only the entries are compared.
  reference = reference.substr(0, reference.find("tree "));
  // Both listings are cut at the tree verdict, which follows the sorted entries. An entry name
  // containing "tree " would cut them too early, so the cases must not use one.
  EXPECT_EQ(listing.substr(0, listing.find("tree ")), reference);
}

// Callers either nest the returned node in another storage or dereference it to get a root by
// value.
std::shared_ptr<CStorageNode> Storage(std::map<std::string, std::string> streams, CLSID clsid = {}) {
  auto node = std::make_shared<CStorageNode>();
  node->streams = std::move(streams);
  node->clsid = clsid;
  return node;
}

// The factor 131 alone repeats every 256 bytes, which would make all 512-byte sectors equal.
// Adding i >> 9 tells neighbours apart: with seed 1, offset 0 holds 7 and offset 512 holds 8, so
// swapped sectors show up as different content.
std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
  return bytes;
}

// Each case is aimed at one part of the format. The largest stream, 8 << 20 bytes, fills 16384
// sectors; at 128 entries per FAT sector that takes at least 128 FAT sectors, more than the 109
// the header can name.
TEST(CompoundFileWriterTest, TreesReadBackTheSameInLibgsfAndOlefile) {
  const CLSID someClass = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  struct {
    const char* shape;
    std::function<CStorageNode()> make;
  } cases[] = {
      {"an empty root", [] { return CStorageNode{}; }},
      {"an empty stream", [] { return *Storage({{"empty", ""}}); }},
      {"sizes around the mini sector and the mini-stream limit",
       [] {
         // Streams below 4096 bytes live in the mini stream in 64-byte pieces, so 4095 takes 64
         // mini sectors while 4096 takes 8 ordinary ones. The 70000 bytes need 137 sectors, more
         // than one FAT sector of 128 entries can chain.
         CStorageNode root;
         for (size_t size : {1, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097, 70000})
           root.streams["s" + std::to_string(size)] = Pattern(size, static_cast<unsigned>(size));
         return root;
       }},
      {"a hundred names of every length in one storage, the tree deep",
       [] {
         // The names have 2 to 31 units, 31 being the longest allowed: i = 29 gives thirty letters
         // and a digit. No two are equal, and all streams stay in the mini stream, the largest
         // having 99 * 37 = 3663 bytes.
         CStorageNode root;
         for (int i = 0; i < 100; ++i)
           root.streams[std::string(1 + i % 30, static_cast<char>('a' + i % 26)) + std::to_string(i / 31)] =
               Pattern(static_cast<size_t>(i * 37), static_cast<unsigned>(i));
         return root;
       }},
      {"nested storages with class ids",
       [&] {
         // The root and the innermost storage carry the class id and the one between them has
         // none, so an id written to the wrong entry is noticed.
         CStorageNode root;
         root.clsid = someClass;
         auto inner = Storage({{"deep", Pattern(5000, 3)}}, someClass);
         auto middle = Storage({{"a", "x"}, {"b", Pattern(300, 2)}});
         middle->storages["inner"] = inner;
         middle->storages["empty storage"] = Storage({});
         root.storages["middle"] = middle;
         root.streams["top"] = Pattern(100, 1);
         return root;
       }},
      {"names beyond ASCII, some of the longest length",
       [] {
         CStorageNode root;
         // The literals are split because b, e and a are hex digits and would otherwise be read as
         // part of the escape before them.
         root.streams["\xC3\xBC" "ber"] = "1";
         root.streams["Gr\xC3\xBC\xC3\x9F" "e"] = "2";
         root.streams["\xE6\x97\xA5\xE6\x9C\xAC"] = "3";
         root.streams["\xC3\x89t\xC3\xA9"] = "4";
         // This name has 31 UTF-16 units but 32 bytes in UTF-8, so a writer that applied the limit
         // to bytes would wrongly refuse it.
         root.streams[std::string(30, 'x') + "\xC3\xA9"] = "5";
         // Only upper case orders these pairs as readers search them.
         root.streams["\xC3\xA9" "a"] = "7";
         // By raw code unit 0xC9 sorts before 0xE9, which would put this name first. In upper case
         // both start with 0xC9, and A before B puts the other name first.
         root.streams["\xC3\x89" "b"] = "8";
         root.streams["xa"] = "9";
         root.streams["Xb"] = "10";
         root.storages["K\xC3\xB6ln"] = Storage({{"\xC3\xA5", "6"}});
         return root;
       }},
      // Past 109 FAT sectors the FAT is named by DIFAT sectors too.
      {"eight megabytes, beyond the header's FAT slots", [] { return *Storage({{"big", Pattern(8 << 20, 9)}}); }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.shape);
    ExpectReadersAgree(row.make());
    // A skip inside ExpectReadersAgree leaves only that function, so the loop has to stop by
    // itself.
    if (::testing::Test::IsSkipped()) return;
  }
}

// A directory entry has room for 31 units and a terminator, and names in one storage must differ
// by more than case, whether they belong to streams or storages.
TEST(CompoundFileWriterTest, TreesThatCannotBeAFileAreRefused) {
  struct {
    const char* shape;
    std::function<CStorageNode()> make;
  } cases[] = {
      {"a name of 32 units", [] { return *Storage({{std::string(32, 'n'), "x"}}); }},
      {"a name of 32 units of two bytes each",
       [] {
         std::string name;
         for (int i = 0; i < 32; ++i) name += "\xC3\xA9";
         return *Storage({{name, "x"}});
       }},
      {"an empty name", [] { return *Storage({{"", "x"}}); }},
      {"names that differ only in case", [] { return *Storage({{"Name", "1"}, {"nAME", "2"}}); }},
      {"a stream and a storage that differ only in case",
       [] {
         // Streams and storages are kept in separate maps, so this clash shows only when the two
         // are checked against each other.
         CStorageNode root = *Storage({{"Part", "1"}});
         root.storages["PART"] = Storage({});
         return root;
       }},
      {"the fault deep inside",
       [] {
         // The root itself is valid here; the refusal has to come up from the storage below it.
         CStorageNode root;
         root.storages["ok"] = Storage({{std::string(40, 'n'), "x"}});
         return root;
       }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.shape);
    // Filled beforehand to show that a refused tree leaves the caller's string as it was.
    std::string bytes = "untouched";
    EXPECT_FALSE(CCompoundFileWriter::Write(row.make(), bytes));
    EXPECT_EQ(bytes, "untouched");
  }
}

// A message of every shape the store reads, turned into a message file as
// the dump does: read, copied into a message on a storage, saved.
TEST(CompoundFileWriterTest, MessageFilesReadBackTheSameInLibgsfAndOlefile) {
  // Ends without a blank line, so that each case can add its own headers before the body.
  const std::string head =
      "From: Sender Name <sender@example.org>\nTo: Alice <alice@example.org>, bob@example.org\n"
      "Cc: Carol <carol@example.org>\nDate: Tue, 14 Nov 2023 10:20:30 +0000\nMessage-ID: <id@example.org>\n"
      "MIME-Version: 1.0\n";
  // Each line of 76 characters decodes to 57 bytes without padding, so 200 lines give 11400 bytes,
  // well above the 4096-byte limit.
  std::string largeBase64;
  for (int line = 0; line < 200; ++line) largeBase64 += std::string(76, static_cast<char>('A' + line % 26)) + "\n";
  struct {
    const char* shape;
    std::string mime;
  } cases[] = {
      {"plain text", head + "Subject: Plain\nContent-Type: text/plain; charset=utf-8\n\nJust text.\n"},
      {"HTML only", head + "Subject: Html\nContent-Type: text/html; charset=utf-8\n\n<p>Some <b>HTML</b></p>\n"},
      {"text and HTML",
       head + "Subject: Both\nContent-Type: multipart/alternative; boundary=\"A\"\n\n--A\n"
              "Content-Type: text/plain\n\nplain\n--A\nContent-Type: text/html\n\n<p>html</p>\n--A--\n"},
      {"attachments",
       head + "Subject: Files\nContent-Type: multipart/mixed; boundary=\"M\"\n\n--M\nContent-Type: text/plain\n\n"
              "See the files.\n--M\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
              "filename=\"a.bin\"\nContent-Transfer-Encoding: base64\n\nAAECAwQFBgcICQ==\n--M\n"
              "Content-Type: text/csv\nContent-Disposition: attachment; filename=\"b.csv\"\n\n1,2\n3,4\n--M--\n"},
      {"an embedded message",
       head + "Subject: Forward\nContent-Type: multipart/mixed; boundary=\"F\"\n\n--F\nContent-Type: text/plain\n\n"
              "Forwarded.\n--F\nContent-Type: message/rfc822\n\nFrom: inner@example.org\nSubject: Inner\n\n"
              "Inner body.\n--F--\n"},
      {"an attachment above the mini-stream limit",
       head + "Subject: Large\nContent-Type: multipart/mixed; boundary=\"L\"\n\n--L\nContent-Type: text/plain\n\nbig\n"
              "--L\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"big.bin\"\n"
              "Content-Transfer-Encoding: base64\n\n" + largeBase64 + "--L--\n"},
      {"names beyond ASCII",
       head + "Subject: =?UTF-8?B?R3LDvMOfZSDDvGJlciBBbGxlcw==?=\nContent-Type: multipart/mixed; boundary=\"U\"\n\n"
              "--U\nContent-Type: text/plain; charset=utf-8\n\nK\xC3\xB6ln \xE6\x97\xA5\xE6\x9C\xAC\n--U\n"
              "Content-Type: text/plain\nContent-Disposition: attachment; "
              "filename*=utf-8''Bericht%20f%C3%BCr%20M%C3%A4rz%20%E6%97%A5.txt\n\nx\n--U--\n"},
      {"an empty message", "From: a@example.org\n\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.shape);
    CMessageContent content;
    ASSERT_TRUE(ReadMimeMessage(row.mime, content));
    auto node = std::make_shared<CStorageNode>();
    // The storage works on `node` itself, which the test keeps a share of, so the tree can still
    // be examined after the storage is released.
    IStorage* storage = new CCompoundStorage(node, nullptr);
    ASSERT_EQ(WriteClassStg(storage, CLSID_MailMessage), S_OK);
    IMessage* message = new CStorageMessage(storage);
    ASSERT_EQ(CopyMessageContent(content, message, nullptr), S_OK);
    // The copy only fills the message; the property streams reach the storage with this call.
    ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    message->Release();
    storage->Release();
    // Without this check, a save that wrote nothing would leave a nearly empty tree on which the
    // readers would still agree.
    ASSERT_TRUE(node->streams.count("__properties_version1.0"));
    ExpectReadersAgree(*node);
    if (::testing::Test::IsSkipped()) return;
  }
}

}  // namespace cfwtest
