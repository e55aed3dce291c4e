// The built programs on data sets that would stop a run, on runs cut short
// by a signal or a kill, and on undoing a run: every data set must be
// either untouched or brought back byte for byte with one command.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/data_set_builder.h"
#include "tests/support/e2e_data_set.h"
#include "tests/support/program_runner.h"

namespace rollshear::testing {
namespace {

const std::string kProgram = ROLLSHEAR_PROGRAM;
const std::string kTool = ROLLSHEAR_TOOL;

std::string FullRun(const std::string& directory, const std::string& menuKeys = "7") {
  return MenuRunInput(directory, menuKeys);
}

// Every file of a directory and its bytes.
std::map<std::string, Bytes> Snapshot(const std::string& directory) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : DirectoryEntries(directory)) {
    const std::string path = directory + "/" + name;
    if (access((path + "/.").c_str(), F_OK) == 0) {
      files[name + "/"] = {};
    } else {
      files[name] = ReadFileBytes(path);
    }
  }
  return files;
}

Bytes Names(int count) {
  Bytes bytes = NameHeader(count + 1);
  for (int i = 1; i <= count; ++i) {
    Bytes record = NameRecord(0, "Text" + std::to_string(i), 0, ' ');
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

Bytes Individuals(std::initializer_list<std::pair<int, std::uint16_t>> slots, std::size_t partial = 0) {
  IndividualBuilder person(3);
  for (auto [slot, pointer] : slots) person.Slot(slot, pointer);
  Bytes bytes = Concat({ArbitraryRecord(kIndividualSize, 1), person.Build()});
  bytes.resize(bytes.size() + partial, 0x41);
  return bytes;
}

Bytes Marriages(int records, std::size_t partial = 0) {
  Bytes bytes = ArbitraryRecord(kMarriageSize, 2);
  for (int i = 0; i < records; ++i) {
    Bytes couple = MarriageBuilder(static_cast<std::uint8_t>(i)).Slot(3, 1).Build();
    bytes.insert(bytes.end(), couple.begin(), couple.end());
  }
  bytes.resize(bytes.size() + partial, 0x42);
  return bytes;
}

struct BadSet {
  const char* name;
  std::map<std::string, Bytes> files;  // a name ending in "/" is a directory
  std::string menuKeys;
  int status;
  std::string message;
};

std::vector<BadSet> BadSets() {
  const Bytes names = Names(3);
  const Bytes person = Individuals({{1, 2}, {8, 3}});
  Bytes manyTexts;  // 65535 texts, one slot each: the new file needs record 65536
  Bytes manyPeople = ArbitraryRecord(kIndividualSize, 1);
  for (int i = 0; i < 65535; i += 24) {
    IndividualBuilder builder(5);
    for (int slot = 1; slot <= 24 && i + slot <= 65535; ++slot) {
      builder.Slot(slot, static_cast<std::uint16_t>(i + slot));
    }
    Bytes record = builder.Build();
    manyPeople.insert(manyPeople.end(), record.begin(), record.end());
  }
  return {
      {"partial individual record", {{"name2.dat", names}, {"indiv2.dat", Individuals({{1, 2}}, 40)},
                                     {"marr2.dat", Marriages(0)}},
       "7", 100, "Runtime error 100: INDIV2.DAT ends with a partial record after record 1; nothing was changed"},
      {"partial marriage record", {{"name2.dat", names}, {"indiv2.dat", person}, {"marr2.dat", Marriages(2, 5)}},
       "7", 100, "Runtime error 100: MARR2.DAT ends with a partial record after record 2; nothing was changed"},
      {"pointer beyond the end", {{"name2.dat", names}, {"indiv2.dat", Individuals({{1, 2}, {9, 4}})},
                                  {"marr2.dat", Marriages(0)}},
       "7", 100,
       "Runtime error 100: INDIV2.DAT record 1 slot 9 points to name record 4, beyond the end of NAME2.DAT; "
       "nothing was changed"},
      {"pointer read by the classification",
       {{"name2.dat", names}, {"indiv2.dat", Individuals({{7, 2}, {8, 60000}})}, {"marr2.dat", Marriages(0)}},
       "1" "222" "7", 100,
       "Runtime error 100: INDIV2.DAT record 1 slot 8 points to name record 60000, beyond the end of "
       "NAME2.DAT; nothing was changed"},
      {"empty name file", {{"name2.dat", {}}, {"indiv2.dat", person}, {"marr2.dat", Marriages(0)}}, "7", 100,
       "Runtime error 100: INDIV2.DAT record 1 slot 1 points to name record 2, beyond the end of NAME2.DAT; "
       "nothing was changed"},
      {"name file beyond 65536 records", {{"name2.dat", Names(65535)}, {"indiv2.dat", manyPeople},
                                          {"marr2.dat", Marriages(0)}},
       "7", 201, "Runtime error 201: the new name file would need more than 65536 records; nothing was changed"},
      {"missing marriage file", {{"name2.dat", names}, {"indiv2.dat", person}}, "7", 2,
       "Runtime error 2: open failed, MARR2.DAT; nothing was changed"},
      {"marriage file is a directory", {{"name2.dat", names}, {"indiv2.dat", person}, {"marr2.dat/", {}}}, "7", 5,
       "Runtime error 5: open failed, MARR2.DAT; nothing was changed"},
      {"name file is a directory", {{"name2.dat/", {}}, {"indiv2.dat", person}, {"marr2.dat", Marriages(0)}}, "7",
       5, "Runtime error 5: open failed, NAME2.DAT; nothing was changed"},
  };
}

void Install(const ScratchDirectory& directory, const std::map<std::string, Bytes>& files) {
  for (const auto& [name, bytes] : files) {
    if (name.ends_with('/')) {
      ASSERT_EQ(mkdir((directory / name).c_str(), 0755), 0) << name;
    } else {
      WriteFileBytes(directory / name, bytes);
    }
  }
}

TEST(SafetyTest, DataThatWouldStopTheRunIsReportedBeforeAnythingIsWritten) {
  for (const BadSet& set : BadSets()) {
    SCOPED_TRACE(set.name);
    ScratchDirectory data, state;
    Install(data, set.files);
    const auto before = Snapshot(data.path());
    RunOptions options;
    options.input = FullRun(data.path(), set.menuKeys);
    options.environment["XDG_STATE_HOME"] = state.path();
    const ProgramRun run = RunProgram(kProgram, options);
    EXPECT_EQ(run.exitStatus, set.status);
    EXPECT_EQ(run.errors, set.message + "\n");
    EXPECT_EQ(Snapshot(data.path()), before);
    EXPECT_TRUE(DirectoryEntries(state.path()).empty()) << "no backup is made for a run that never starts";
  }
}

TEST(SafetyTest, ABackupThatCannotBeWrittenStopsTheRun) {
  ScratchDirectory data, state;
  Install(data, {{"name2.dat", Names(3)}, {"indiv2.dat", Individuals({{1, 2}})}, {"marr2.dat", Marriages(2)}});
  WriteFileBytes(state / "not-a-directory", BytesOf("x"));
  const auto before = Snapshot(data.path());
  RunOptions options;
  options.input = FullRun(data.path());
  options.environment["XDG_STATE_HOME"] = state / "not-a-directory";
  const ProgramRun run = RunProgram(kProgram, options);
  EXPECT_EQ(run.exitStatus, 151);
  EXPECT_NE(run.errors.find("the backup could not be written in "), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("; nothing was changed"), std::string::npos) << run.errors;
  EXPECT_EQ(Snapshot(data.path()), before);
}

TEST(SafetyTest, OneAndAHalfMarriagesIsNoWalkAndNoError) {
  ScratchDirectory data, state;
  Install(data, {{"name2.dat", Names(3)}, {"indiv2.dat", Individuals({{1, 2}})}, {"marr2.dat", Marriages(0, 14)}});
  const Bytes marriages = ReadFileBytes(data / "marr2.dat");
  RunOptions options;
  options.input = FullRun(data.path());
  options.environment["XDG_STATE_HOME"] = state.path();
  const ProgramRun run = RunProgram(kProgram, options);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_TRUE(SameBytes(marriages, ReadFileBytes(data / "marr2.dat"), kMarriageSize));
}

// A data set large enough that the walk is still going when the test acts:
// 60,000 individuals whose slots point to 500 texts.
void InstallLargeSet(const ScratchDirectory& data) {
  Bytes people = ArbitraryRecord(kIndividualSize, 1);
  for (int i = 1; i <= 60000; ++i) {
    Bytes record = IndividualBuilder(static_cast<std::uint8_t>(i))
                       .Slot(1, static_cast<std::uint16_t>(1 + i % 500))
                       .Slot(8, static_cast<std::uint16_t>(1 + (i * 7) % 500))
                       .Build();
    people.insert(people.end(), record.begin(), record.end());
  }
  Install(data, {{"name2.dat", Names(600)}, {"indiv2.dat", people}, {"marr2.dat", Marriages(3)},
                 {"alpha.dat", BytesOf("index")}});
}

// The program started on its own pipes, so that the test can stop reading
// its output: once the pipe is full the program waits in the middle of its
// walk, where the test then signals it.
class RunningProgram {
 public:
  RunningProgram(const std::string& input, const std::string& stateHome) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      close(in[1]);
      close(out[0]);
      setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
      setenv("HOME", stateHome.c_str(), 1);
      execl(kProgram.c_str(), kProgram.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    output_ = out[0];
    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(in[1]);
  }
  ~RunningProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(output_);
  }

  // Reads the output until |marker| has appeared in it.
  bool ReadUntil(const std::string& marker) {
    char buffer[4096];
    while (seen_.find(marker) == std::string::npos) {
      ssize_t count = read(output_, buffer, sizeof buffer);
      if (count <= 0) return false;
      seen_.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
  }
  // Reads the rest of the output, then waits for the end.
  int ReadToEndAndWait() {
    while (ReadUntil("\x01never\x01")) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  void Signal(int number) { kill(pid_, number); }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  const std::string& seen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string seen_;
};

ProgramRun Restore(const std::string& directory, const std::string& stateHome,
                   std::vector<std::string> extra = {}) {
  RunOptions options;
  options.arguments = {"restore", directory};
  options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
  options.environment["XDG_STATE_HOME"] = stateHome;
  return RunProgram(kTool, options);
}

TEST(SafetyTest, AKilledRunIsRestoredByOneCommand) {
  ScratchDirectory data, state;
  InstallLargeSet(data);
  const auto before = Snapshot(data.path());
  {
    RunningProgram program(FullRun(data.path()), state.path());
    ASSERT_TRUE(program.ReadUntil("\x1b[5;47H20000\n"));
    program.Signal(SIGKILL);
    const int status = program.Wait();
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  ASSERT_NE(Snapshot(data.path()), before) << "the walk had begun to write";
  const ProgramRun restore = Restore(data.path(), state.path());
  EXPECT_EQ(restore.exitStatus, 0) << restore.output << restore.errors;
  EXPECT_EQ(Snapshot(data.path()), before);
}

TEST(SafetyTest, SignalsDuringTheWalkWaitForTheExchange) {
  ScratchDirectory data, state;
  InstallLargeSet(data);
  RunningProgram program(FullRun(data.path()), state.path());
  ASSERT_TRUE(program.ReadUntil("\x1b[5;47H20000\n"));
  program.Signal(SIGTERM);
  program.Signal(SIGINT);
  const int status = program.ReadToEndAndWait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_NE(program.seen().find("FINISHED"), std::string::npos) << "the walk went on to its end";
  const auto after = Snapshot(data.path());
  EXPECT_EQ(after.count("name2.tmp"), 0u) << "the exchange was complete";
  EXPECT_EQ(after.count("alpha.dat"), 0u);
  EXPECT_EQ(Bytes(after.at("name2.dat").begin(), after.at("name2.dat").begin() + 5), BytesOf(" 501 "));
}

TEST(SafetyTest, ASignalBeforeTheWalkChangesNothing) {
  ScratchDirectory data, state;
  InstallLargeSet(data);
  const auto before = Snapshot(data.path());
  // Waiting for the menu key that never comes: the input ends at the menu.
  RunningProgram program("\n\x10" + data.path() + "\n", state.path());
  program.Signal(SIGTERM);
  const int status = program.ReadToEndAndWait();
  EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 106);
  EXPECT_EQ(Snapshot(data.path()), before);
}

TEST(SafetyTest, AFinishedRunIsUndoneButNotOverLaterWork) {
  ScratchDirectory data, state;
  InstallLargeSet(data);
  const auto before = Snapshot(data.path());
  RunOptions options;
  options.input = FullRun(data.path());
  options.environment["XDG_STATE_HOME"] = state.path();
  ASSERT_EQ(RunProgram(kProgram, options).exitStatus, 0);
  ASSERT_NE(Snapshot(data.path()), before);

  const ProgramRun undo = Restore(data.path(), state.path());
  EXPECT_EQ(undo.exitStatus, 0) << undo.output << undo.errors;
  EXPECT_EQ(Snapshot(data.path()), before);

  ASSERT_EQ(RunProgram(kProgram, options).exitStatus, 0);
  Bytes later = ReadFileBytes(data / "indiv2.dat");
  later[kIndividualSize + 30] ^= 0xFF;  // the user's work after the run
  WriteFileBytes(data / "indiv2.dat", later);
  const ProgramRun refused = Restore(data.path(), state.path());
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_TRUE(SameBytes(later, ReadFileBytes(data / "indiv2.dat"), kIndividualSize));
  const ProgramRun forced = Restore(data.path(), state.path(), {"--force"});
  EXPECT_EQ(forced.exitStatus, 0) << forced.output << forced.errors;
  EXPECT_EQ(Snapshot(data.path()), before);
}

}  // namespace
}  // namespace rollshear::testing
