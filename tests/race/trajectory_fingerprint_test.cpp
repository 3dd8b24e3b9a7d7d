// The fixed race of forty scripted riders moves exactly as recorded: every body and every
// wheel contact after every tick, bit for bit. A change meant to change the simulation records
// the new value here, in a commit that says so; any other change must keep it.
#include <gtest/gtest.h>
#include <inttypes.h>
#include <stdio.h>

#include "race_fixture.h"
#include "trajectory_fingerprint.h"

namespace {

const int kUse = (use_race_environment(), 0);

constexpr uint64_t kRecordedFingerprint = 0xe32fe442d816b9e8ull;

TEST(TrajectoryFingerprint, TheFixedRaceMovesAsRecorded) {
  FingerprintRace race;
  ASSERT_TRUE(run_fingerprint_race(&race));
  ASSERT_EQ(race.bikes, kFingerprintBikes);
  EXPECT_EQ(race.ticks, kFingerprintTicks);
  // The pair tests are what the fingerprint guards most: the field must have touched.
  EXPECT_GE(race.bike_contacts, kFingerprintBikes / 2);
  printf("fingerprint 0x%016" PRIx64 ", %d bikes touched another\n", race.hash,
         race.bike_contacts);
  EXPECT_EQ(race.hash, kRecordedFingerprint);
}

}  // namespace
