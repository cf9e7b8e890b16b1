#include "exchange/PipeFraming.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "platform/win32/FileHandle.h"
#include "platform/win32/NamedPipe.h"
#include "testing/TestHome.h"

namespace {

std::string Pattern(size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  std::mt19937 random(seed);
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A connected pair of pipe ends in the test's own pipe folder.
class PipeFramingTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    std::string path = "\\\\.\\pipe\\framing_" + std::to_string(std::random_device{}());
    server_ = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, server_);
    client_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, client_);
    ASSERT_TRUE(ConnectNamedPipe(server_, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
  }
  void TearDown() override {
    for (HANDLE handle : {client_, server_})
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    ov::test::TestHome::TearDown();
  }

  HANDLE server_ = INVALID_HANDLE_VALUE;
  HANDLE client_ = INVALID_HANDLE_VALUE;
};

// Frames far beyond the socket's buffers go out and come in in pieces: every
// byte must still land once, in order, in the right part.
TEST_F(PipeFramingTest, FramesOfAnySizeArriveWholeInTheirParts) {
  struct Row {
    size_t head, body;
  } rows[] = {{4, 0}, {8, 1}, {12, 65536}, {8, 3u << 20}, {0, 70000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.head) + " + " + std::to_string(row.body));
    std::string head = Pattern(row.head, 1), body = Pattern(row.body, 2);
    std::thread writer([&] {
      EXPECT_TRUE(WritePipeFrame(client_, head.data(), static_cast<DWORD>(head.size()), body.data(),
                                 static_cast<DWORD>(body.size())));
    });
    std::string gotHead(row.head, '\0'), gotBody(row.body, '\0');
    EXPECT_TRUE(ReadPipeParts(server_, gotHead.data(), static_cast<DWORD>(row.head), gotBody.data(),
                              static_cast<DWORD>(row.body)));
    writer.join();
    EXPECT_TRUE(gotHead == head);
    EXPECT_TRUE(gotBody == body);
  }
  // Nothing was read beyond the frames: the next bytes are the next frame's.
  ASSERT_TRUE(WritePipe(server_, "next", 4));
  char next[4];
  ASSERT_TRUE(ReadPipe(client_, next, 4));
  EXPECT_EQ("next", std::string(next, 4));
}

TEST_F(PipeFramingTest, APeerGoneMidFrameFailsAsABrokenPipe) {
  ASSERT_TRUE(WritePipe(client_, "0123456789", 10));
  CloseHandle(client_);
  client_ = INVALID_HANDLE_VALUE;
  char head[4], body[100];
  EXPECT_FALSE(ReadPipeParts(server_, head, 4, body, 100));
  EXPECT_EQ(static_cast<DWORD>(ERROR_BROKEN_PIPE), GetLastError());
  EXPECT_EQ("0123", std::string(head, 4));
  // Writing to the gone peer fails instead of ending the process.
  EXPECT_FALSE(WritePipeFrame(server_, head, 4, body, 100));
}

// Handles that are no named pipe (a file here) get the same bytes through
// ReadFile and WriteFile.
TEST_F(PipeFramingTest, OtherHandlesCarryTheSameFrames) {
  std::string path = std::string(getenv("OVINDO_HOME")) + "/frames.bin";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  std::string head = Pattern(8, 3), body = Pattern(100000, 4);
  EXPECT_TRUE(WritePipeFrame(file, head.data(), 8, body.data(), static_cast<DWORD>(body.size())));
  ASSERT_NE(INVALID_SET_FILE_POINTER, SetFilePointer(file, 0, nullptr, FILE_BEGIN));
  std::string gotHead(8, '\0'), gotBody(body.size(), '\0');
  EXPECT_TRUE(ReadPipeParts(file, gotHead.data(), 8, gotBody.data(), static_cast<DWORD>(body.size())));
  EXPECT_TRUE(gotHead == head);
  EXPECT_TRUE(gotBody == body);
  char more;
  EXPECT_FALSE(ReadPipe(file, &more, 1)) << "the file ends with the frame";
  CloseHandle(file);
}

}  // namespace
