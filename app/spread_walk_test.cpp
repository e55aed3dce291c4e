/*
 * Runs WalkSpread on small data sets and checks its two outcomes: true with the set changed, or
 * false with the files and the journal left as they were. Each case starts the new name file first
 * and takes its snapshot after that, so that what the start writes is not taken for a write of the
 * walk.
 */
#include "app/spread_walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/rebuild.h"
#include "app/walk_journal.h"
#include "paf/records.h"
#include "platform/file_system.h"
#include "tests/support/small_data_set.h"

namespace rollshear {
namespace {

using testing::Bytes;
using testing::RecordFileOf;
using testing::SmallDataSet;
using testing::UnlinkedNameFile;

// A record file that says it is |length| bytes long: a file too long to
// walk must be found so before a record of it is read.
class ClaimedLength : public RecordFileWrapper {
 public:
  ClaimedLength(RecordFile& target, std::int64_t length) : RecordFileWrapper(target), length_(length) {}
  std::int64_t LengthInBytes() override { return length_; }

 private:
  std::int64_t length_;
};

Bytes WithPartialRecord(Bytes records) {
  records.resize(records.size() + 3, 0x41);
  return records;
}

// Which data sets the spread walk takes, and which it leaves, having
// written nothing, to the walk one slot at a time.
TEST(SpreadWalkTest, TakesOnlyTheWalksItCanMakeWhole) {
  const Bytes names = UnlinkedNameFile({"Adams", "Texas"});
  // The second number of a pair is the name record the slot points at. Two names are in the set,
  // so {3, 2} can be followed, while the {3, 9} of a case below cannot.
  const Bytes individuals = RecordFileOf(kIndividual, {{{1, 1}, {2, 2}}, {{3, 2}}});
  const Bytes oneMarriage = RecordFileOf(kMarriage, {});
  struct Case {
    const char* name;
    Bytes individuals;
    Bytes marriages;
    std::int64_t claimedIndividualsLength;  // 0: the file's own
    bool walked;
  };
  // A whole multiple of the record size, so that this case is not turned down for a partial record
  // instead.
  const std::int64_t tooManyRecords = (std::int64_t{1} << 27) * static_cast<std::int64_t>(kIndividualRecordSize);
  const std::vector<Case> cases = {
      {"a whole data set", individuals, RecordFileOf(kMarriage, {{{1, 1}}}), 0, true},
      {"MARR2.DAT of less than two records, partial", individuals, WithPartialRecord(oneMarriage), 0, true},
      {"INDIV2.DAT ending with a partial record", WithPartialRecord(individuals), oneMarriage, 0, false},
      {"MARR2.DAT of records, ending with a partial one", individuals,
       WithPartialRecord(RecordFileOf(kMarriage, {{{1, 1}}})), 0, false},
      {"a slot beyond the end of NAME2.DAT", RecordFileOf(kIndividual, {{{1, 1}}, {{3, 9}}}), oneMarriage, 0, false},
      {"more records than a walk's place can number", individuals, oneMarriage, tooManyRecords, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallDataSet set(names, c.individuals, c.marriages);
    const std::map<std::string, Bytes> before = set.Now();
    OpenDataSet open;
    OpenRecordFiles(set.fs, set.files, open);
    const std::int32_t nextFree = StartNewNames(set.fs, set.files, {}, open, 0);
    const std::map<std::string, Bytes> started = set.Now();
    ClaimedLength claimed(*open.individuals, c.claimedIndividualsLength);
    // A claimed length of 0 stands for no claim, so the wrapper must be bypassed: used here, it
    // would report an empty file.
    RecordFile& individualsWalked = c.claimedIndividualsLength ? claimed : *open.individuals;
    WalkJournal journal;
    const SpreadWalkFiles files{*open.oldNames, individualsWalked, *open.marriages, *open.newNames};
    EXPECT_EQ(WalkSpread(files, &journal, {}, nextFree, 3), c.walked);
    if (c.walked) {
      // Shows only that something changed, not that the outcome is right.
      EXPECT_NE(set.Now(), started) << "the walk writes";
      continue;
    }
    EXPECT_EQ(set.Now(), started) << "nothing is written";
    EXPECT_EQ(journal, WalkJournal()) << "nothing is noted";
    // The set equals |started| here, so this ties INDIV2.DAT back to its bytes before
    // StartNewNames as well.
    EXPECT_EQ(before.at("/d/indiv2.dat"), started.at("/d/indiv2.dat"));
  }
}

}  // namespace
}  // namespace rollshear
