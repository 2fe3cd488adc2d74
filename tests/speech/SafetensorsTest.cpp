#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "speech/tensor/Half.h"
#include "speech/tensor/Safetensors.h"
#include "speech/tensor/TensorError.h"

namespace tovik::speech {
namespace {

std::string rawFile(const std::string& header, std::size_t dataBytes) {
  std::string out(8, '\0');
  const std::uint64_t n = header.size();
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xff);
  out += header;
  out.append(dataBytes, '\x01');
  return out;
}

std::string caseOf(const std::string& bytes) {
  try {
    parseSafetensors({reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()});
  } catch (const SafetensorsError& e) {
    return *e.caseName();
  }
  return "ok";
}

TEST(SafetensorsTest, RejectsEveryLieOfTheHeaderWithItsCase) {
  const auto entry = [](const std::string& dtype, const std::string& shape, const std::string& offsets) {
    return R"({"t": {"dtype": ")" + dtype + R"(", "shape": )" + shape + R"(, "data_offsets": )" + offsets + "}}";
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* expected;
  };
  const Case cases[] = {
      {"valid", rawFile(entry("F32", "[2, 3]", "[0, 24]"), 24), "ok"},
      {"empty file", "", "truncated"},
      {"length field cut", std::string("\x10\x00\x00", 3), "truncated"},
      {"header longer than the file", rawFile("{}", 0).substr(0, 9), "truncated"},
      {"data range past the end", rawFile(entry("F32", "[2, 3]", "[0, 24]"), 23), "truncated"},
      {"range reversed", rawFile(entry("F32", "[0]", "[8, 4]"), 8), "truncated"},
      {"size disagrees with shape", rawFile(entry("F32", "[2, 3]", "[0, 20]"), 24), "badHeader"},
      {"shape overflows", rawFile(entry("F32", "[4294967296, 4294967296, 4096]", "[0, 4]"), 4), "badHeader"},
      // Empty, yet its dimensions multiply past what a tensor can hold before the zero.
      {"huge dimensions before a zero", rawFile(entry("F32", "[1073741824, 536870912, 0]", "[0, 0]"), 0), "badHeader"},
      {"negative dimension", rawFile(entry("F32", "[-1]", "[0, 4]"), 4), "badHeader"},
      {"offset not a count", rawFile(entry("F32", "[1]", "[0.5, 4]"), 4), "badHeader"},
      {"unknown data type", rawFile(entry("F64", "[1]", "[0, 8]"), 8), "unsupportedType"},
      {"not JSON", rawFile("{\"t\": ", 0), "badHeader"},
      {"root is an array", rawFile("[]", 0), "badHeader"},
      {"entry lacks offsets", rawFile(R"({"t": {"dtype": "F32", "shape": [1]}})", 4), "badHeader"},
      {"overlapping tensors",
       rawFile(R"({"a": {"dtype": "F32", "shape": [2], "data_offsets": [0, 8]},
                   "b": {"dtype": "F32", "shape": [2], "data_offsets": [4, 12]}})",
               12),
       "badHeader"},
  };
  for (const auto& c : cases) EXPECT_EQ(caseOf(c.bytes), c.expected) << c.what;
}

// Metadata nested as deep as the header is long is refused at the nesting no model's header
// has, before the rest is read; nesting a header may have still reads.
TEST(SafetensorsTest, NestingDeeperThanAnyModelsHeaderIsRefused) {
  const auto nested = [](std::size_t depth) {
    std::string header = R"({"__metadata__": )";
    for (std::size_t i = 0; i < depth; ++i) header += R"({"a": )";
    header += "\"x\"" + std::string(depth, '}');
    return rawFile(header + "}", 0);
  };
  for (const std::size_t depth : {std::size_t{1}, std::size_t{15}}) EXPECT_EQ(caseOf(nested(depth)), "ok") << depth;
  for (const std::size_t depth : {std::size_t{16}, std::size_t{1} << 20}) {
    const std::string bytes = nested(depth);
    try {
      parseSafetensors({reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()});
      ADD_FAILURE() << depth << " levels read";
    } catch (const SafetensorsError& e) {
      EXPECT_EQ(e.description(), "Файл весов модели повреждён: header nests deeper than 16 levels") << depth;
    }
  }
}

// A header is read asking whether to stop after every megabyte, also within one long string or
// run of nesting: a stop there ends the parse at once with the stop's error.
TEST(SafetensorsTest, AskEveryMegabyteOfTheHeaderWhetherToStop) {
  const std::string longString = rawFile(R"({"__metadata__": {"note": ")" + std::string(std::size_t{12} << 20, 'a') + "\"}}", 0);
  const auto bytes = std::span(reinterpret_cast<const std::byte*>(longString.data()), longString.size());
  int asks = 0;
  parseSafetensors(bytes, {}, [&] { ++asks; });
  EXPECT_EQ(asks, 12);
  asks = 0;
  EXPECT_THROW(parseSafetensors(bytes, {}, [&] { if (++asks == 3) throw CancellationError(); }), CancellationError);
  EXPECT_EQ(asks, 3) << "nothing read after the stop";
}

class SafetensorsFileTest : public ::testing::Test {
 protected:
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                               ("tovik-safetensors-" + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
};

TEST_F(SafetensorsFileTest, RoundTripsEveryDataTypeAsReadOnlyViews) {
  std::map<std::string, Tensor> tensors;
  tensors["f32"] = Tensor::fromFloats({2, 2}, {1.0f, -2.0f, 3.5f, 0.25f});
  tensors["f16"] = tensors["f32"].cast(DType::float16);
  tensors["bf16"] = tensors["f32"].cast(DType::bfloat16).reshape({4});
  Tensor ids = Tensor::empty({3}, DType::int32);
  for (int i = 0; i < 3; ++i) ids.mutableData<std::int32_t>()[i] = 7 - i;
  tensors["ids"] = ids;
  Tensor odd = Tensor::empty({1}, DType::float16);  // 2 bytes: the writer pads the next one
  odd.mutableData<std::uint16_t>()[0] = floatToHalf(1.5f);
  tensors["a_odd"] = odd;
  const auto path = dir_ / "w.safetensors";
  writeSafetensors(path, tensors);

  const auto read = readSafetensors(path);
  ASSERT_EQ(read.size(), tensors.size());
  EXPECT_EQ(read.at("f32").toVector(), tensors["f32"].toVector());
  EXPECT_EQ(read.at("f16").dtype(), DType::float16);
  EXPECT_EQ(read.at("f16").toVector(), tensors["f32"].toVector());
  EXPECT_EQ(read.at("bf16").shape(), Shape{4});
  EXPECT_EQ(read.at("bf16").toVector(), tensors["f32"].toVector());
  EXPECT_EQ(read.at("ids").data<std::int32_t>()[2], 5);
  EXPECT_EQ(read.at("a_odd").toVector(), std::vector<float>{1.5f});
  // Mapped weights are never written through.
  Tensor view = read.at("f32");
  EXPECT_TRUE(view.isView());
  EXPECT_THROW(view.mutableData<float>(), TensorError);
}

TEST_F(SafetensorsFileTest, MisalignedTensorIsCopiedOut) {
  // A header of odd length puts the data section at an odd offset.
  const std::string header = R"({"t": {"dtype": "F32", "shape": [1], "data_offsets": [0, 4]}})";
  std::string bytes = rawFile(header + " ", 0);
  float v = 2.5f;
  bytes.append(reinterpret_cast<const char*>(&v), 4);
  ASSERT_NE((8 + header.size() + 1) % 4, 0u);
  std::ofstream(dir_ / "m.safetensors", std::ios::binary) << bytes;
  const auto read = readSafetensors(dir_ / "m.safetensors");
  EXPECT_FALSE(read.at("t").isView());
  EXPECT_EQ(read.at("t").toVector(), std::vector<float>{2.5f});
}

// Given-back pages of a mapping read as before (from the file); memory that is no live mapping
// (heap, or a mapping already gone) is refused untouched, since dropping it would lose data.
TEST_F(SafetensorsFileTest, GivesBackOnlyPagesOfALiveMapping) {
  std::vector<float> values(40000);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) * 0.5f;
  const Tensor heap = Tensor::fromFloats({40000}, values);
  writeSafetensors(dir_ / "p.safetensors", {{"t", heap}});
  const std::byte* gone = nullptr;
  {
    const auto read = readSafetensors(dir_ / "p.safetensors");
    const Tensor& t = read.at("t");
    gone = t.bytes();
    EXPECT_TRUE(isMappedRange(t.bytes(), t.nbytes()));
    EXPECT_FALSE(isMappedRange(t.bytes(), t.nbytes() + (1 << 24)));  // runs past the mapping
    ASSERT_TRUE(releaseMappedPages(t.bytes(), t.nbytes()));
    EXPECT_EQ(t.toVector(), values);
  }
  EXPECT_FALSE(isMappedRange(gone, 4));
  EXPECT_FALSE(releaseMappedPages(gone, 4));
  EXPECT_FALSE(releaseMappedPages(heap.bytes(), heap.nbytes()));
  EXPECT_EQ(heap.toVector(), values);
}

void holdAMappingPastTheStaticDestructors(const std::filesystem::path& path) {
  static std::map<std::string, Tensor>* held = nullptr;
  // Registered before the first mapping, so it runs after that mapping's bookkeeping is gone.
  std::atexit([] { delete held; });
  held = new std::map<std::string, Tensor>(readSafetensors(path));
  std::exit(0);
}

// A model the recogniser's worker still holds at exit lets its mappings go after the static
// destructors that ran at exit: the bookkeeping of live mappings must still be there.
TEST_F(SafetensorsFileTest, AMappingLetGoAfterTheStaticDestructorsEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whose bookkeeping is made below
  writeSafetensors(dir_ / "late.safetensors", {{"t", Tensor::fromFloats({4}, {1, 2, 3, 4})}});
  EXPECT_EXIT(holdAMappingPastTheStaticDestructors(dir_ / "late.safetensors"), ::testing::ExitedWithCode(0), "");
}

// A file cut (truncated in place) under its mapping: a read past the cut reads zeros rather
// than ending the process with SIGBUS, what is before the cut reads as it was, and the mapping
// tells it is no longer intact; another mapping is untouched. A file written in place with its
// size kept is no longer intact either; a new file put under the name leaves the mapping intact.
TEST_F(SafetensorsFileTest, AFileCutUnderItsMappingReadsZerosAndIsNoLongerIntact) {
  namespace fs = std::filesystem;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto write = [&](const fs::path& path, char fill) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(4 * page, fill);
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
  };
  for (const char* name : {"cut", "other", "rewritten", "replaced"}) write(dir_ / name, name[0]);
  MappedFile cut(dir_ / "cut"), other(dir_ / "other"), rewritten(dir_ / "rewritten"), replaced(dir_ / "replaced");
  for (const MappedFile* file : {&cut, &other, &rewritten, &replaced}) {
    file->populate();
    EXPECT_TRUE(file->isIntact());
  }

  ASSERT_EQ(::truncate((dir_ / "cut").c_str(), static_cast<off_t>(page + 1)), 0);
  EXPECT_EQ(cut.bytes()[3 * page], std::byte{0});
  EXPECT_EQ(cut.bytes()[2 * page], std::byte{0});
  EXPECT_EQ(cut.bytes()[page], std::byte{'c'}) << "before the cut, the file's";
  EXPECT_FALSE(cut.isIntact());
  EXPECT_EQ(other.bytes()[4 * page - 1], std::byte{'o'});
  EXPECT_TRUE(other.isIntact());

  std::ofstream(dir_ / "rewritten", std::ios::binary | std::ios::in | std::ios::out) << 'R';
  EXPECT_FALSE(rewritten.isIntact()) << "the same size, written since";

  std::ofstream(dir_ / "new", std::ios::binary) << std::string(page, 'n');
  fs::rename(dir_ / "new", dir_ / "replaced");
  EXPECT_TRUE(replaced.isIntact());
  EXPECT_EQ(replaced.bytes()[4 * page - 1], std::byte{'r'});

  // A cut under a mapping of anything else ends the process as before: by SIGBUS, or under the
  // sanitizers by their own report of it (a read of zeros would exit with 0, no death).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::ofstream(dir_ / "unwatched", std::ios::binary) << std::string(2 * page, 'u');
        const int fd = ::open((dir_ / "unwatched").c_str(), O_RDONLY);
        const auto* raw = static_cast<const volatile char*>(::mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE, fd, 0));
        (void)::truncate((dir_ / "unwatched").c_str(), 0);
        std::_Exit(raw[page]);
      },
      "");
}

TEST_F(SafetensorsFileTest, MissingFileIsUnreadable) {
  try {
    readSafetensors(dir_ / "absent.safetensors");
    FAIL();
  } catch (const SafetensorsError& e) {
    EXPECT_EQ(e.caseName(), "unreadable");
  }
}

TEST(HalfTest, ConversionsRoundHalfToEvenAndKeepSpecials) {
  EXPECT_EQ(floatToHalf(1.0f), 0x3c00);
  EXPECT_EQ(floatToHalf(65504.0f), 0x7bff);
  EXPECT_EQ(floatToHalf(65520.0f), 0x7c00);               // rounds up to infinity
  EXPECT_EQ(floatToHalf(1.0f + 1.0f / 2048.0f), 0x3c00);  // tie: stays even
  EXPECT_EQ(floatToHalf(1.0f + 3.0f / 2048.0f), 0x3c02);  // tie: goes to even
  EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24));  // smallest subnormal
  EXPECT_EQ(floatToHalf(std::ldexp(1.0f, -24)), 0x0001);
  EXPECT_EQ(halfToFloat(floatToHalf(-0.333f)), -0.33300781f);
  EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(NAN))));
  EXPECT_EQ(floatToBf16(1.0f + 1.0f / 256.0f), 0x3f80);
  EXPECT_EQ(floatToBf16(1.0f + 3.0f / 256.0f), 0x3f82);
  EXPECT_EQ(bf16ToFloat(0x4049), 3.140625f);
}

}  // namespace
}  // namespace tovik::speech
