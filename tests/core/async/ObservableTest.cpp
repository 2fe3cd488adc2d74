/*
 * Tests a value that calls its subscribers when it is written. Each test subscribes callbacks that
 * log what they see, writes values and compares the log. The harder cases change things from
 * inside a callback, by unsubscribing or by writing again, where the running round has to adapt.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/async/Observable.h"

namespace tovik {
namespace {

TEST(Observable, NotifiesRealChangesOnly) {
  Observable<int> value(1);
  std::vector<int> seen;
  auto subscription = value.subscribe([&](const int& v) { seen.push_back(v); });
  EXPECT_FALSE(value.set(1));
  EXPECT_TRUE(value.set(2));
  EXPECT_FALSE(value.set(2));
  EXPECT_TRUE(value.set(3));
  EXPECT_EQ(seen, (std::vector<int>{2, 3}));
  value.notify();
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 3})) << "notify() tells the current value, changed or not";
  subscription.cancel();
  value.set(4);
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 3}));
  EXPECT_EQ(value.observerCount(), 0u);
}

TEST(Observable, SurvivesObserversThatUnsubscribeThemselvesOrOthersWhileNotified) {
  Observable<int> value(0);
  std::vector<std::string> calls;
  // Declared before the callbacks, which reach them by reference. Being optional, a subscription
  // can also be destroyed in the middle of a round, as happens to the third.
  std::optional<Subscription> first, second, third;
  first = value.subscribe([&](const int&) {
    calls.push_back("first");
    first->cancel();   // itself
    third.reset();     // one not yet notified in this round
  });
  second = value.subscribe([&](const int&) { calls.push_back("second"); });
  third = value.subscribe([&](const int&) { calls.push_back("third"); });
  value.set(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
  calls.clear();
  // Both removals last beyond the round in which they were made, so one observer is left.
  value.set(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"second"}));
}

TEST(Observable, AWriteDuringNotificationReachesEveryoneAndEndsTheOlderRound) {
  Observable<int> value(0);
  std::vector<std::string> calls;
  auto clamp = value.subscribe([&](const int& v) {
    calls.push_back("clamp " + std::to_string(v));
    if (v > 10) value.set(10);
  });
  auto view = value.subscribe([&](const int& v) { calls.push_back("view " + std::to_string(v)); });
  // The write of 50 calls clamp, which writes 10 from inside its callback. That inner round calls
  // clamp and view with 10, and the outer round then stops before it reaches view with 50.
  value.set(50);
  EXPECT_EQ(value.get(), 10);
  EXPECT_EQ(calls, (std::vector<std::string>{"clamp 50", "clamp 10", "view 10"}))
      << "the view never sees the stale 50 after the 10";
}

TEST(Observable, ASubscriptionMayOutliveTheValue) {
  Subscription subscription;
  {
    Observable<std::string> value("a");
    subscription = value.subscribe([](const std::string&) {});
  }
  subscription.cancel();  // must not touch the destroyed value
  SUCCEED();
}

// Has no operator==, so a write can't be compared with the current value; two writes of the same 1
// give two calls.
struct NotComparable {
  int n;
};

TEST(Observable, TypesWithoutEqualityNotifyOnEveryWrite) {
  Observable<NotComparable> value(NotComparable{1});
  int calls = 0;
  auto subscription = value.subscribe([&](const NotComparable&) { ++calls; });
  value.set(NotComparable{1});
  value.set(NotComparable{1});
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace tovik
