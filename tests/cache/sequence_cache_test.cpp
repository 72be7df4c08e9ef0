// The analysis cache, alone and in the host's sequence data.
#include "cache/sequence_cache.h"

#include <gtest/gtest.h>

#include <vector>

#include "module_fixture.h"

namespace {

using autocolor::FrameEntry;
using autocolor::SequenceCache;

std::unique_ptr<FrameEntry> Entry(int16_t tag = 0) {
  auto entry = std::make_unique<FrameEntry>();
  entry->levels = std::make_unique<autocolor::LevelsBlock>();
  entry->levels->channel[1].inputBlack = tag;
  return entry;
}

std::vector<int32_t> StaleFrames(const SequenceCache& cache) {
  std::vector<int32_t> frames;
  for (const auto& [frame, entry] : cache.Entries())
    if (entry->stale) frames.push_back(frame);
  return frames;
}

SequenceCache CacheWith(std::initializer_list<int32_t> frames) {
  SequenceCache cache;
  for (int32_t f : frames) cache.Insert(f, Entry());
  return cache;
}

TEST(SequenceCache, InsertingAFrameTwiceReplacesItsEntry) {
  SequenceCache cache;
  cache.Insert(12, Entry(1));
  cache.Insert(12, Entry(2));
  ASSERT_NE(cache.Find(12), nullptr);
  EXPECT_EQ(cache.Find(12)->levels->channel[1].inputBlack, 2);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.InsertionOrder(), (std::deque<int32_t>{12, 12}));
  EXPECT_EQ(cache.Find(13), nullptr);
}

struct StaleCase {
  const char* name;
  std::vector<int32_t> cached;
  int32_t from, to;
  std::vector<int32_t> stale;
};

class MarkStale : public ::testing::TestWithParam<StaleCase> {};

TEST_P(MarkStale, FlagsTheRunOfEntries) {
  SequenceCache cache;
  for (int32_t f : GetParam().cached) cache.Insert(f, Entry());
  EXPECT_EQ(cache.MarkStale(GetParam().from, GetParam().to), kKxErrNone);
  EXPECT_EQ(StaleFrames(cache), GetParam().stale);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkStale,
    ::testing::Values(StaleCase{"WholeCacheWithoutFrameZero", {5, 7, 30}, 0, 0, {5, 7, 30}},
                      StaleCase{"BothEndsCached", {5, 10, 15, 19, 20, 25}, 10, 20, {10, 15, 19}},
                      StaleCase{"StartNotCachedRunsFromFirst", {5, 15, 20}, 10, 20, {5, 15}},
                      StaleCase{"EndNotCachedRunsToLast", {5, 10, 15}, 10, 12, {10, 15}},
                      StaleCase{"EndBeforeStartRunsToLast", {5, 10, 15}, 10, 5, {10, 15}},
                      StaleCase{"Empty", {}, 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SequenceCache, ClearEmptiesEntriesAndTheInsertionRecord) {
  SequenceCache cache = CacheWith({1, 2, 3});
  cache.Clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_TRUE(cache.InsertionOrder().empty());
  // Clearing again and again does not grow anything.
  for (int round = 0; round < 100; ++round) {
    cache.Insert(round, Entry());
    cache.Clear();
  }
  EXPECT_TRUE(cache.InsertionOrder().empty());
}

TEST(SequenceCache, TrimLeavesAtThresholdAlone) {
  SequenceCache cache;
  for (int32_t f = 0; f < 6000; ++f) cache.Insert(f, Entry());
  cache.Trim();
  EXPECT_EQ(cache.size(), 6000u);
  EXPECT_EQ(cache.InsertionOrder().size(), 6000u);
}

TEST(SequenceCache, TrimAboveThresholdKeepsTheNewestHalf) {
  SequenceCache cache;
  for (int32_t f = 0; f < 6001; ++f) cache.Insert(f, Entry());
  cache.Trim();
  EXPECT_EQ(cache.size(), 3000u);
  EXPECT_EQ(cache.InsertionOrder().size(), 3000u);
  EXPECT_EQ(cache.Entries().begin()->first, 3001);
  EXPECT_NE(cache.Find(6000), nullptr);
}

TEST(SequenceCache, TrimKeepsAFrameWhoseLaterInsertionIsKept) {
  SequenceCache cache;
  cache.Insert(12, Entry(1));
  for (int32_t f = 100; f < 6100; ++f) cache.Insert(f, Entry());
  cache.Insert(12, Entry(2));  // 6001 entries, 6002 positions
  cache.Trim();
  ASSERT_NE(cache.Find(12), nullptr);
  EXPECT_EQ(cache.Find(12)->levels->channel[1].inputBlack, 2);
  EXPECT_EQ(cache.InsertionOrder().size(), 3000u);
  EXPECT_LE(cache.size(), 3000u);
}

// --- In the host's sequence data ------------------------------------------

using autocolor_test::TheModule;
using hostkit::Callback;
using hostkit::Host;

SequenceCache* CacheIn(Host& host) {
  return host.in().sequenceData ? static_cast<SequenceCache*>(*host.in().sequenceData) : nullptr;
}

class SequenceCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(host_.GlobalSetup(), kKxErrNone); }
  void TearDown() override {
    host_.faults().Reset();
    host_.Call(kKxCmdSequenceSetdown);
    EXPECT_EQ(host_.GlobalSetdown(), kKxErrNone);
    EXPECT_TRUE(host_.ledger().Clean()) << host_.ledger().Report();
  }
  Host host_{TheModule()};
};

TEST_F(SequenceCommands, SetupMakesAnEmptyCacheAndSetdownRemovesIt) {
  ASSERT_EQ(host_.Call(kKxCmdSequenceSetup), kKxErrNone);
  ASSERT_NE(CacheIn(host_), nullptr);
  EXPECT_EQ(CacheIn(host_)->size(), 0u);
  EXPECT_EQ(host_.out().sequenceData, host_.in().sequenceData);
  CacheIn(host_)->Insert(3, Entry());
  EXPECT_EQ(host_.Call(kKxCmdSequenceSetdown), kKxErrNone);
  EXPECT_EQ(host_.in().sequenceData, nullptr);
  EXPECT_EQ(host_.ledger().liveHandles, 1);  // only the global handle
  EXPECT_TRUE(host_.ledger().SuitesBalanced());
  EXPECT_EQ(host_.Call(kKxCmdSequenceSetdown), kKxErrNone);  // nothing left to do
}

TEST_F(SequenceCommands, ResetupReplacesTheCacheAndItsEntries) {
  ASSERT_EQ(host_.Call(kKxCmdSequenceSetup), kKxErrNone);
  for (int32_t f = 0; f < 10; ++f) CacheIn(host_)->Insert(f, Entry());
  ASSERT_EQ(host_.Call(kKxCmdSequenceResetup), kKxErrNone);
  ASSERT_NE(CacheIn(host_), nullptr);
  EXPECT_EQ(CacheIn(host_)->size(), 0u);
  EXPECT_EQ(host_.ledger().liveHandles, 2);  // global + the new sequence handle
}

TEST_F(SequenceCommands, FlattenThenResetupStartsEmpty) {
  ASSERT_EQ(host_.Call(kKxCmdSequenceSetup), kKxErrNone);
  CacheIn(host_)->Insert(7, Entry());
  ASSERT_EQ(host_.Call(kKxCmdSequenceFlatten), kKxErrNone);
  EXPECT_EQ(host_.in().sequenceData, nullptr);
  ASSERT_EQ(host_.Call(kKxCmdSequenceResetup), kKxErrNone);
  EXPECT_EQ(CacheIn(host_)->size(), 0u);
}

struct CommandFault {
  const char* name;
  Callback callback;
  KxErr injected;
  KxErr expected;
};

class SequenceSetupFault : public SequenceCommands,
                           public ::testing::WithParamInterface<CommandFault> {};

TEST_P(SequenceSetupFault, ReportsAndLeavesNoSequenceData) {
  host_.faults().FailNth(GetParam().callback, 1, GetParam().injected);
  EXPECT_EQ(host_.Call(kKxCmdSequenceSetup), GetParam().expected);
  EXPECT_EQ(host_.in().sequenceData, nullptr);
  EXPECT_TRUE(host_.ledger().SuitesBalanced()) << host_.ledger().Report();
  EXPECT_EQ(host_.ledger().liveHandles, 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, SequenceSetupFault,
                         ::testing::Values(CommandFault{"SuiteRefused", Callback::kAcquireSuite,
                                                        1234, 1234},
                                           CommandFault{"NoHandle", Callback::kNewHandle,
                                                        kKxErrOutOfMemory, kKxErrOutOfMemory}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequenceCommands, WithoutASuiteBrokerSetupAndSetdownSay10000) {
  ASSERT_EQ(host_.Call(kKxCmdSequenceSetup), kKxErrNone);
  const KxSuiteBroker* broker = host_.in().broker;
  host_.in().broker = nullptr;
  EXPECT_EQ(host_.Call(kKxCmdSequenceResetup), kKxErrNoSuiteBroker);
  EXPECT_EQ(host_.Call(kKxCmdSequenceSetdown), kKxErrNoSuiteBroker);
  EXPECT_NE(CacheIn(host_), nullptr);  // still there, for a later setdown
  host_.in().broker = broker;
}

}  // namespace
