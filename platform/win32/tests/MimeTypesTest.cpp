/*
 * Checks the listing of file extensions from a shared MIME database, made up of a "globs2" pattern
 * file and one XML file per type for the description. The tests write small databases into a
 * temporary folder and compare the listing as flat text; the last one reads the installed database
 * instead.
 */
#include "platform/win32/MimeTypes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/TempFolder.h"
#include "testing/RequiredInCI.h"

namespace {

namespace fs = std::filesystem;

class MimeTypesTest : public ::testing::Test {
 protected:
  // Type files lie in a subfolder such as "image", so the parent folder is made first.
  void Write(const std::string& name, const std::string& text) {
    fs::create_directories(fs::path(folder_.Native(name)).parent_path());
    std::ofstream(folder_.Native(name)) << text;
  }
  // Joins the fields with "|" so that a failed comparison prints readable rows. The order is kept
  // and is part of what is compared.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (const MimeExtension& e : ListMimeExtensions(folder_.Native()))
      rows.push_back(e.extension + "|" + e.mimeType + "|" + e.description);
    return rows;
  }
  ov::test::TempFolder folder_;
};

TEST_F(MimeTypesTest, SimplePatternsGiveExtensionsWithTheirTypeAndDescription) {
  Write("globs2",
        "# comment line\n"
        "\n"
        "80:image/png:*.png\n"
        "50:image/png:*.PNG:cs\n"          // the same extension again, in capitals
        "50:text/plain:*.txt\n"
        "50:text/x-readme:README*\n"      // no extension pattern
        "50:application/x-tar:*.tar.gz\n"  // two dots: no single extension
        "50:text/x-c:*.[ch]\n"
        "50:broken-line-without-fields\n"
        "50:notype:*.bad\n"                // a type with no slash
        "50:../../etc:*.evil\n"            // a type that would leave the folder
        "50:application/x-ov:*.OVS\n");
  Write("image/png.xml",
        "<?xml version=\"1.0\"?>\n<mime-type type=\"image/png\">\n"
        "  <comment>PNG image</comment>\n  <comment xml:lang=\"de\">PNG-Bild</comment>\n</mime-type>\n");
  Write("text/plain.xml", "<mime-type>\n<comment>plain text &amp; &lt;more&gt;</comment>\n</mime-type>\n");
  // Three of the patterns survive, in file order. The capital "*.PNG" merges with ".png", "*.OVS"
  // comes out in lower case, and its description is empty because no XML file was written for it.
  // The German comment is passed over and the XML entities are decoded.
  EXPECT_EQ(Rows(), (std::vector<std::string>{".png|image/png|PNG image", ".txt|text/plain|plain text & <more>",
                                              ".ovs|application/x-ov|"}));
}

TEST_F(MimeTypesTest, MissingDatabaseGivesNothing) {
  EXPECT_TRUE(Rows().empty());
}

TEST_F(MimeTypesTest, TheSystemDatabaseKnowsCommonExtensions) {
  if (!fs::exists("/usr/share/mime/globs2")) OV_SKIP_UNLESS_CI() << "no shared MIME database";
  bool png = false;
  for (const MimeExtension& e : ListMimeExtensions()) png = png || (e.extension == ".png" && e.mimeType == "image/png");
  EXPECT_TRUE(png);
}

}  // namespace
