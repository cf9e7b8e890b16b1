// Speed of the Base64 codec and the Blowfish cipher over 64 MiB, each beside
// the reference it must keep up with: coreutils `base64` on the same data,
// and the Blowfish of OpenSSL 3 (legacy provider) with the same key length.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "util/BlowFish.h"
#include "util/DynamicMemoryBlock.h"
#include "util/UUEncoder.h"

namespace {

// 64 MiB is 67,108,864 bytes, a multiple of 8, so Data() fills it with whole 64-bit words and
// Blowfish needs no padding. It is one more than a multiple of 3, so the Base64 text ends in
// padding. It also fits the int lengths the codec and cipher calls are cast to.
constexpr size_t kDataSize = size_t(64) << 20;

// Built on the first call and shared by the benchmarks from then on; the fixed seed gives the same
// bytes on every run.
const std::vector<unsigned char>& Data() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(kDataSize);
    std::mt19937_64 random(20240131);
    // Each pass writes 8 bytes, so a size that is not a multiple of 8 would run past the end of
    // the vector.
    for (size_t i = 0; i < d.size(); i += 8) {
      const uint64_t v = random();
      // Lowest byte first by shifting, so the bytes do not depend on the machine's byte order.
      for (int b = 0; b < 8; ++b)
        d[i + b] = static_cast<unsigned char>(v >> (8 * b));
    }
    return d;
  }();
  return data;
}

// The data as one Base64 text without line breaks, as both decoders get it.
const std::string& EncodedData() {
  static const std::string text = [] {
    // Four characters for every three bytes begun: 4 * ((67,108,864 + 2) / 3) = 89,478,488. The
    // text is then cut to the length the encoder returns.
    std::string t(4 * ((kDataSize + 2) / 3), '\0');
    t.resize(CUUEncoder::EncodeRaw(CUUEncoder::BASE64, Data().data(), kDataSize, t.data()));
    return t;
  }();
  return text;
}

// Files for the coreutils runs, in a private folder removed at exit.
class CBenchFiles {
 public:
  // Building the files also builds Data() and EncodedData() if nothing has asked for them yet.
  // m_folder must be set first, as both paths derive from it.
  CBenchFiles() {
    m_folder = std::filesystem::temp_directory_path() /
               ("ovbench-codec-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directory(m_folder);
    Write(Plain(), reinterpret_cast<const char*>(Data().data()), Data().size());
    Write(Encoded(), EncodedData().data(), EncodedData().size());
  }
  ~CBenchFiles() {
    // The overload taking an error code does not throw on a failed removal, which in a destructor
    // would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  std::string Plain() const { return (m_folder / "data.bin").string(); }
  std::string Encoded() const { return (m_folder / "data.b64").string(); }

 private:
  static void Write(const std::string& path, const char* data, size_t size) {
    // The stream is a temporary, closed at the end of the statement, so the bytes are flushed
    // before a command reads the file.
    std::ofstream(path, std::ios::binary).write(data, static_cast<std::streamsize>(size));
  }
  std::filesystem::path m_folder;
};

// Made on first use, so a run filtered to other benchmarks writes no files.
const CBenchFiles& Files() {
  static const CBenchFiles files;
  return files;
}

// Times each run by the wall clock, including the start of the shell and the tool. The time is
// passed to SetIterationTime, so a benchmark calling this must be registered with UseManualTime.
void RunCommand(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int result = std::system(command.c_str());
    const auto end = std::chrono::steady_clock::now();
    if (result != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  // Counts plain bytes for decoding too, not the longer Base64 text, so the speeds compare
  // directly with those of the codec here.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}

// The array's full 32 bytes are the key, those after the listed ones being zero; both ciphers take
// the length from sizeof.
const unsigned char kKey[32] = {'b', 'e', 'n', 'c', 'h', '\n', 'k', 'e', 'y'};

void BM_Base64Encode(benchmark::State& state) {
  const auto& data = Data();
  CDynamicMemoryBlock block(0, 1024);
  // The first call pays for the block's pages; the runs reuse it.
  CUUEncoder::EncodeBuffer(CUUEncoder::BASE64, data.data(), static_cast<unsigned>(data.size()), block);
  for (auto _ : state) {
    CUUEncoder::EncodeBuffer(CUUEncoder::BASE64, data.data(), static_cast<unsigned>(data.size()), block);
    benchmark::DoNotOptimize(block.GetData());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}

void BM_Base64EncodeCoreutils(benchmark::State& state) {
  // Files() is evaluated before RunCommand starts, so writing the files is not timed. With -w 0
  // the output has no line breaks.
  RunCommand(state, "base64 -w 0 < '" + Files().Plain() + "' > /dev/null");
}

void BM_Base64Decode(benchmark::State& state) {
  const std::string& text = EncodedData();
  // Three bytes per four characters, padding included: 67,108,866, two more than the data needs.
  std::vector<unsigned char> out(text.size() / 4 * 3);
  for (auto _ : state) {
    const int n = CUUEncoder::Decode64(reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()), out.data());
    // A decoder that stops early must fail here rather than report a fast figure.
    if (n != static_cast<int>(kDataSize)) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}

void BM_Base64DecodeCoreutils(benchmark::State& state) {
  RunCommand(state, "base64 -d < '" + Files().Encoded() + "' > /dev/null");
}

void BM_BlowfishEncrypt(benchmark::State& state) {
  const auto& data = Data();
  std::vector<unsigned char> out(data.size());
  CBlowFish cipher;
  // The key is set up once outside the loop, so only the encryption is timed.
  cipher.SetKey(kKey, sizeof(kKey));
  for (auto _ : state) {
    cipher.EncryptBuffer(data.data(), out.data(), static_cast<int>(data.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}

// Decrypts the random data itself: any 8-byte block is valid input to Blowfish in either
// direction, so no encrypted copy is needed.
void BM_BlowfishDecrypt(benchmark::State& state) {
  const auto& data = Data();
  std::vector<unsigned char> out(data.size());
  CBlowFish cipher;
  cipher.SetKey(kKey, sizeof(kKey));
  for (auto _ : state) {
    cipher.DecryptBuffer(data.data(), out.data(), static_cast<int>(data.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}

void BM_BlowfishOpenSSL(benchmark::State& state, int encrypt) {
  // Blowfish lives in the legacy provider; the default one is loaded beside
  // it so that the rest of OpenSSL keeps working.
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
  EVP_CIPHER* type = legacy ? EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr) : nullptr;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // The order matters: the first init selects the cipher without a key, the length is then raised
  // to 32 bytes, and only the second init, whose null type keeps the cipher, reads the key.
  if (type == nullptr || context == nullptr ||
      !EVP_CipherInit_ex2(context, type, nullptr, nullptr, encrypt, nullptr) ||
      !EVP_CIPHER_CTX_set_key_length(context, sizeof(kKey)) ||
      !EVP_CipherInit_ex2(context, nullptr, kKey, nullptr, encrypt, nullptr)) {
    state.SkipWithError("OpenSSL Blowfish is not available");
  } else {
    // With padding on, decryption would hold back the last block until a final call. Off, one
    // update handles all the whole blocks and leaves nothing buffered for the next iteration.
    EVP_CIPHER_CTX_set_padding(context, 0);
    const auto& data = Data();
    std::vector<unsigned char> out(data.size());
    for (auto _ : state) {
      int written = 0;
      EVP_CipherUpdate(context, out.data(), &written, data.data(), static_cast<int>(data.size()));
      benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
  }
  // Both free calls accept null, so the failure path ends here too. The cipher is released before
  // the provider it came from is unloaded.
  EVP_CIPHER_CTX_free(context);
  EVP_CIPHER_free(type);
  if (standard)
    OSSL_PROVIDER_unload(standard);
  if (legacy)
    OSSL_PROVIDER_unload(legacy);
}

}  // namespace

// At least a second each, so that no figure rests on a single run.
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Base64EncodeCoreutils)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseManualTime();
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Base64DecodeCoreutils)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseManualTime();
BENCHMARK(BM_BlowfishEncrypt)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// The last argument is the encrypt flag, 1 here and 0 for decryption; each run is registered
// beside its counterpart so the figures print together.
BENCHMARK_CAPTURE(BM_BlowfishOpenSSL, Encrypt, 1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BlowfishDecrypt)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_BlowfishOpenSSL, Decrypt, 0)->Unit(benchmark::kMillisecond)->MinTime(1.0);
