/*
 * Checks how a remembered front application is compared with the one in front now, and how it is
 * written to and read from JSON. The reader is installed for the whole process, so the first test
 * swaps in a lambda over a local variable and takes it out again at the end.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/support/JsonCoding.h"
#include "system/insertion/FrontmostApp.h"

namespace tovik {
namespace {

TEST(FrontmostAppTest, StillFrontmostComparesTheProcessOnly) {
  std::optional<FrontmostApp> front = FrontmostApp{"org.example.Editor", "editor", 100};
  FrontmostApp::installReader([&front] { return front; });
  const FrontmostApp remembered{"org.example.Editor", "editor", 100};
  EXPECT_TRUE(remembered.isStillFrontmost());

  front = FrontmostApp{"org.example.Editor", "other name", 100};
  EXPECT_TRUE(remembered.isStillFrontmost()) << "same process, other name";
  // Equality and hash cover the name as well, so a renamed application differs from the remembered
  // one while still counting as frontmost.
  EXPECT_NE(remembered, *front);
  EXPECT_NE(std::hash<FrontmostApp>()(remembered), std::hash<FrontmostApp>()(*front));

  front = FrontmostApp{"org.example.Editor", "editor", 101};
  EXPECT_FALSE(remembered.isStillFrontmost()) << "started again: a new process";
  front.reset();
  EXPECT_FALSE(remembered.isStillFrontmost());
  EXPECT_FALSE(FrontmostApp::current());
  // The lambda refers to the local front, so it has to go before that variable does.
  FrontmostApp::installReader(nullptr);
  EXPECT_FALSE(FrontmostApp::current());
}

TEST(FrontmostAppTest, JsonWritesOptionalFieldsOnlyWhenPresentAndNeedsTheProcess) {
  const FrontmostApp full{"org.example.Editor", "editor", 42};
  const nlohmann::json json = full;
  EXPECT_EQ(json, nlohmann::json::parse(R"({"bundleID":"org.example.Editor","name":"editor","processID":42})"));
  EXPECT_EQ(json.get<FrontmostApp>(), full);

  const auto bare = nlohmann::json::parse(R"({"processID":7})").get<FrontmostApp>();
  EXPECT_EQ(bare, (FrontmostApp{std::nullopt, std::nullopt, 7}));
  EXPECT_EQ(nlohmann::json(bare).dump(), R"({"processID":7})");

  EXPECT_THROW(nlohmann::json::parse(R"({"name":"x"})").get<FrontmostApp>(), DecodingError);
  // 4294967296 is 2 to the power 32, one more than 32 bits can hold; it must be refused, not cut
  // down to 0.
  EXPECT_THROW(nlohmann::json::parse(R"({"processID":4294967296})").get<FrontmostApp>(), DecodingError);
}

}  // namespace
}  // namespace tovik
