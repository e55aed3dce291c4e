// The built programs on data sets that would stop a run, on runs cut short
// by a signal or a kill, and on undoing a run: every data set must be
// either untouched or brought back byte for byte with one command.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/run_error.h"
#include "tests/support/data_set_builder.h"
#include "tests/support/e2e_data_set.h"
#include "tests/support/program_runner.h"
#include "tests/support/terminal_program.h"

namespace rollshear::testing {
namespace {

// Tests drive kProgram through the keys it reads from its input and kTool through command line
// arguments. Both macros must be defined by the build and expand to something a string can be made
// from.
const std::string kProgram = ROLLSHEAR_PROGRAM;
const std::string kTool = ROLLSHEAR_TOOL;

// The default key 7 starts the walk as soon as the menu appears. A set that needs other choices
// first passes a longer string, ending in 7 all the same.
std::string FullRun(const std::string& directory, const std::string& menuKeys = "7") {
  return MenuRunInput(directory, menuKeys);
}

// Every entry of a directory: a file with its bytes, a directory, a FIFO,
// a symbolic link with where it leads. Nothing but a regular file is read.
std::map<std::string, Bytes> Snapshot(const std::string& directory) {
  // The keys carry a suffix for the kind of entry, so that a file replaced by a link or a
  // directory of the same name makes two snapshots differ even if the bytes would agree.
  std::map<std::string, Bytes> files;
  for (const std::string& name : DirectoryEntries(directory)) {
    const std::string path = directory + "/" + name;
    struct stat status {};
    // lstat describes a link itself. With stat a link to a FIFO would look like a FIFO, and a
    // dangling link would fail.
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    if (S_ISLNK(status.st_mode)) {
      files[name + " ->"] = BytesOf(std::filesystem::read_symlink(path).string());
    } else if (S_ISDIR(status.st_mode)) {
      // The content of a subdirectory is not looked at, only that it is there.
      files[name + "/"] = {};
    } else if (S_ISFIFO(status.st_mode)) {
      // Opening a FIFO that has no writer would block the test, so its presence is all that is
      // recorded.
      files[name + " |"] = {};
    } else {
      files[name] = ReadFileBytes(path);
    }
  }
  return files;
}

// The header is name record 0 and "Text1" is record 1. Names(3) therefore passes 4 to the header,
// and pointers 1 to 3 are valid; 4 is the first one beyond the end, which the bad sets use.
Bytes Names(int count) {
  Bytes bytes = NameHeader(count + 1);
  for (int i = 1; i <= count; ++i) {
    Bytes record = NameRecord(0, "Text" + std::to_string(i), 0, ' ');
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Builds a leading record 0 and one person, who is record 1 in the messages. |partial| appends
// that many stray bytes; it must stay below kIndividualSize, or the tail would count as a whole
// record.
Bytes Individuals(std::initializer_list<std::pair<int, std::uint16_t>> slots, std::size_t partial = 0) {
  IndividualBuilder person(3);
  for (auto [slot, pointer] : slots) person.Slot(slot, pointer);
  Bytes bytes = Concat({ArbitraryRecord(kIndividualSize, 1), person.Build()});
  bytes.resize(bytes.size() + partial, 0x41);
  return bytes;
}

// After the leading record 0 come |records| couples, each with slot 3 pointing to name record 1,
// so any name file used with them needs at least one text. Marriages(2, 5) ends five bytes into
// what would be record 3.
Bytes Marriages(int records, std::size_t partial = 0) {
  Bytes bytes = ArbitraryRecord(kMarriageSize, 2);
  for (int i = 0; i < records; ++i) {
    Bytes couple = MarriageBuilder(static_cast<std::uint8_t>(i)).Slot(3, 1).Build();
    bytes.insert(bytes.end(), couple.begin(), couple.end());
  }
  bytes.resize(bytes.size() + partial, 0x42);
  return bytes;
}

// One data set the program must refuse, the menu keys it is given, and the exact status and error
// line expected. The message is kept without its newline, which the test adds.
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
       "7", ExitStatus(ErrorCode::kNameFileFull),
       ReportHeading(ErrorCode::kNameFileFull) + "the new name file would need more than 65536 records; nothing was "
                                                  "changed"},
      {"missing marriage file", {{"name2.dat", names}, {"indiv2.dat", person}}, "7", 2,
       "Runtime error 2: open failed, MARR2.DAT; nothing was changed"},
      {"marriage file is a directory", {{"name2.dat", names}, {"indiv2.dat", person}, {"marr2.dat/", {}}}, "7", 5,
       "Runtime error 5: MARR2.DAT is a directory, not a regular file; nothing was changed"},
      {"name file is a directory", {{"name2.dat/", {}}, {"indiv2.dat", person}, {"marr2.dat", Marriages(0)}}, "7",
       5, "Runtime error 5: NAME2.DAT is a directory, not a regular file; nothing was changed"},
  };
}

TEST(SafetyTest, DataThatWouldStopTheRunIsReportedBeforeAnythingIsWritten) {
  for (const BadSet& set : BadSets()) {
    SCOPED_TRACE(set.name);
    ScratchDirectory data, state;
    PutFiles(data, set.files);
    const auto before = Snapshot(data.path());
    const ProgramRun run = RunThroughTheMenu(kProgram, data.path(), set.menuKeys, state.path());
    EXPECT_EQ(run.exitStatus, set.status);
    EXPECT_EQ(run.errors, set.message + "\n");
    EXPECT_EQ(Snapshot(data.path()), before);
    EXPECT_TRUE(DirectoryEntries(state.path()).empty()) << "no backup is made for a run that never starts";
  }
}

TEST(SafetyTest, ABackupThatCannotBeWrittenStopsTheRun) {
  ScratchDirectory data, state;
  PutFiles(data, {{"name2.dat", Names(3)}, {"indiv2.dat", Individuals({{1, 2}})}, {"marr2.dat", Marriages(2)}});
  WriteFileBytes(state / "not-a-directory", BytesOf("x"));
  const auto before = Snapshot(data.path());
  const ProgramRun run = RunThroughTheMenu(kProgram, data.path(), "7", state / "not-a-directory");
  EXPECT_EQ(run.exitStatus, ExitStatus(ErrorCode::kBackupFailed));
  EXPECT_NE(run.errors.find("the backup could not be written in "), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("; nothing was changed"), std::string::npos) << run.errors;
  EXPECT_EQ(Snapshot(data.path()), before);
}

TEST(SafetyTest, OneAndAHalfMarriagesIsNoWalkAndNoError) {
  ScratchDirectory data, state;
  PutFiles(data, {{"name2.dat", Names(3)}, {"indiv2.dat", Individuals({{1, 2}})}, {"marr2.dat", Marriages(0, 14)}});
  const Bytes marriages = ReadFileBytes(data / "marr2.dat");
  const ProgramRun run = RunThroughTheMenu(kProgram, data.path(), "7", state.path());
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
  PutFiles(data, {{"name2.dat", Names(600)}, {"indiv2.dat", people}, {"marr2.dat", Marriages(3)},
                 {"alpha.dat", BytesOf("index")}});
}

// The program started on its own pipes, so that the test can stop reading
// its output: once the pipe is full the program waits in the middle of its
// walk, where the test then signals it.
class RunningProgram {
 public:
  // stderr goes to |errorsPath|, or nowhere; |inChild| is done in the child
  // just before the program starts.
  RunningProgram(const std::string& input, const std::string& stateHome, const std::string& errorsPath = "/dev/null",
                 const std::vector<BindMount>& mounts = {}, const std::function<void()>& inChild = {}) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(errors, 2);
      close(in[1]);
      close(out[0]);
      setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
      setenv("HOME", stateHome.c_str(), 1);
      MakeBindMounts(mounts);
      if (inChild) inChild();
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
  pid_t pid() const { return pid_; }
  // The exit status of a program that exited, -1 otherwise.
  static int ExitStatusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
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
  std::vector<std::string> arguments = {"restore", directory};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return RunWithStateHome(kTool, std::move(arguments), stateHome);
}

ProgramRun FullRunOn(const std::string& directory, const std::string& stateHome) {
  return RunThroughTheMenu(kProgram, directory, "7", stateHome);
}

// The files a run on the large set leaves when nothing disturbs it.
std::map<std::string, Bytes> LoneRunFiles() {
  ScratchDirectory data, state;
  InstallLargeSet(data);
  EXPECT_EQ(FullRunOn(data.path(), state.path()).exitStatus, 0);
  return Snapshot(data.path());
}

TEST(SafetyTest, AKilledRunIsRefusedNextTimeAndRestoredByOneCommand) {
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
  auto killed = Snapshot(data.path());
  ASSERT_NE(killed, before) << "the walk had begun to write";
  // The killed run's lock file stays, and the next run of this host finds
  // its holder gone and removes it.
  EXPECT_EQ(killed.erase("rollshear.lock"), 1u) << "the lock file of the killed run";

  // Started again as anyone would: it must not read the mixed records.
  const ProgramRun again = FullRunOn(data.path(), state.path());
  EXPECT_EQ(again.exitStatus, ExitStatus(ErrorCode::kUnfinishedRun)) << again.errors;
  EXPECT_NE(again.errors.find("did not finish its walk"), std::string::npos) << again.errors;
  EXPECT_NE(again.errors.find("rollshear-tool restore '" + data.path() + "/'"), std::string::npos) << again.errors;
  EXPECT_EQ(Snapshot(data.path()), killed);
  // Also under another state directory, where no backup of the set is known.
  ScratchDirectory otherState;
  EXPECT_EQ(FullRunOn(data.path(), otherState.path()).exitStatus, ExitStatus(ErrorCode::kUnfinishedRun));
  EXPECT_EQ(Snapshot(data.path()), killed);

  const ProgramRun checked = RunWithStateHome(kTool, {"check", data.path()}, state.path());
  EXPECT_EQ(checked.exitStatus, 1);
  EXPECT_NE(checked.output.find("To put the data set back as it was before that run: rollshear-tool restore '" +
                                data.path() + "/'"),
            std::string::npos)
      << checked.output;

  const ProgramRun restore = Restore(data.path(), state.path());
  EXPECT_EQ(restore.exitStatus, 0) << restore.output << restore.errors;
  EXPECT_EQ(Snapshot(data.path()), before);
}

TEST(SafetyTest, ASecondRunOrARestoreIsRefusedWhileTheFirstRunWorks) {
  const auto alone = LoneRunFiles();
  ScratchDirectory data, state;
  InstallLargeSet(data);
  RunningProgram first(FullRun(data.path()), state.path());
  ASSERT_TRUE(first.ReadUntil("\x1b[5;47H20000\n"));
  const auto during = Snapshot(data.path());

  const auto started = std::chrono::steady_clock::now();
  const ProgramRun second = FullRunOn(data.path(), state.path());
  EXPECT_EQ(second.exitStatus, ExitStatus(ErrorCode::kDataSetBusy)) << second.errors;
  EXPECT_NE(second.errors.find("is working on " + data.path() + "/ now"), std::string::npos) << second.errors;
  const ProgramRun restore = Restore(data.path(), state.path());
  EXPECT_EQ(restore.exitStatus, 1) << restore.errors;
  EXPECT_NE(restore.errors.find("is working on " + data.path() + "/ now"), std::string::npos) << restore.errors;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "refused at once";
  EXPECT_EQ(Snapshot(data.path()), during) << "neither wrote a byte";

  const int status = first.ReadToEndAndWait();
  EXPECT_EQ(RunningProgram::ExitStatusOf(status), 0);
  EXPECT_EQ(Snapshot(data.path()), alone) << "the first run ends as a lone run does";
}

TEST(SafetyTest, AChangeByAnotherProgramDuringTheWalkStopsTheRunBeforeTheExchange) {
  struct Change {
    const char* what;
    const char* file;
    std::size_t offset;  // a byte the walk has passed by the time it is changed
    // Whether the restore must be forced: a record the walk rewrites may be
    // any mix of old and new, but no run writes NAME2.DAT before its
    // exchange, so a change there is another program's work.
    bool forced;
  };
  const Change changes[] = {{"a record the walk wrote back", "indiv2.dat", 5 * kIndividualSize + 80, false},
                            {"a text of the old name file", "name2.dat", 5 * kNameSize + 4, true}};
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    ScratchDirectory data, state;
    InstallLargeSet(data);
    const auto before = Snapshot(data.path());
    RunningProgram program(FullRun(data.path()), state.path(), state / "errors");
    ASSERT_TRUE(program.ReadUntil("\x1b[5;47H20000\n"));
    const int fd = open((data / change.file).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const char changed = '#';
    ASSERT_EQ(pwrite(fd, &changed, 1, static_cast<off_t>(change.offset)), 1);
    close(fd);
    const int status = program.ReadToEndAndWait();
    EXPECT_EQ(RunningProgram::ExitStatusOf(status), ExitStatus(ErrorCode::kChangedDuringRun));
    const Bytes errorBytes = ReadFileBytes(state / "errors");
    const std::string errors(errorBytes.begin(), errorBytes.end());
    EXPECT_NE(errors.find("another program changed the data files during the run"), std::string::npos) << errors;
    const std::string restoreLine = "To put them back: rollshear-tool restore '" + data.path() + "/'";
    EXPECT_NE(errors.find(restoreLine + (change.forced ? " --force" : "\n")), std::string::npos) << errors;
    EXPECT_TRUE(Snapshot(data.path()).contains("name2.tmp")) << "no exchange was made";
    if (change.forced) {
      const ProgramRun refused = Restore(data.path(), state.path());
      EXPECT_EQ(refused.exitStatus, 1) << refused.output << refused.errors;
      EXPECT_NE(refused.errors.find("Give --force"), std::string::npos) << refused.errors;
    }
    const ProgramRun restore =
        Restore(data.path(), state.path(), change.forced ? std::vector<std::string>{"--force"} : std::vector<std::string>{});
    EXPECT_EQ(restore.exitStatus, 0) << restore.output << restore.errors;
    EXPECT_EQ(Snapshot(data.path()), before);
  }
}

TEST(SafetyTest, ATerminalClosedBeforeTheWalkChangesNothingAndDuringItLeavesTheSetWhole) {
  const auto alone = LoneRunFiles();
  struct Case {
    const char* when;
    bool walkBegun;  // the terminal goes away once the walk has begun
  };
  for (const Case& c : {Case{"at the menu", false}, Case{"during the walk", true}}) {
    SCOPED_TRACE(c.when);
    ScratchDirectory data, state;
    InstallLargeSet(data);
    const auto before = Snapshot(data.path());
    // The session's leader, with the terminal its controlling one: closing
    // the terminal hangs it up, as closing the window would.
    TerminalProgram program(kProgram, {.home = state.path(), .stateHome = state.path()});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.Answer("Press <ENTER> to continue", "\r"));
    ASSERT_TRUE(program.Answer("<Q>uit to terminate", "\x10"));
    ASSERT_TRUE(program.Answer("of PAF data files", data.path() + "\r"));
    if (c.walkBegun) {
      ASSERT_TRUE(program.Answer("Enter the number of your choice.", "7"));
      ASSERT_TRUE(program.ReadUntil("RIN #"));
    } else {
      ASSERT_TRUE(program.ReadUntil("Enter the number of your choice."));
    }
    program.CloseTerminal();
    const int status = program.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "status " << status;
    EXPECT_EQ(Snapshot(data.path()), c.walkBegun ? alone : before);
  }
}

// However the exit prompt of a completed run is left, the way back is told
// below the screen, or on stderr when the terminal is gone; a request to
// end the program, at the prompt or held during the walk, then ends it as
// it would have.
TEST(SafetyTest, TheWayBackIsToldHoweverTheExitPromptIsLeft) {
  struct Case {
    const char* how;
    std::function<bool(TerminalProgram&)> leave;
    int signal;     // the signal the program ends with, or 0 for status 0
    bool onStderr;  // the terminal is gone: the line is on stderr
  };
  const auto atThePrompt = [](std::function<void(TerminalProgram&)> act) {
    return [act](TerminalProgram& program) {
      if (!program.ReadUntil("Press <ENTER> to exit to DOS")) return false;
      act(program);
      return true;
    };
  };
  const std::vector<Case> cases = {
      {"Enter", [](TerminalProgram& p) { return p.Answer("to exit to DOS", "\r"); }, 0, false},
      {"the end of input (Ctrl-D)", [](TerminalProgram& p) { return p.Answer("to exit to DOS", "\x04"); }, 0, false},
      {"Ctrl-C", [](TerminalProgram& p) { return p.Answer("to exit to DOS", "\x03"); }, SIGINT, false},
      {"SIGTERM", atThePrompt([](TerminalProgram& p) { p.Signal(SIGTERM); }), SIGTERM, false},
      {"a closed terminal", atThePrompt([](TerminalProgram& p) { p.CloseTerminal(); }), SIGHUP, true},
      {"SIGINT held during the walk",
       [](TerminalProgram& p) {
         if (!p.ReadUntil("RIN #")) return false;
         p.Signal(SIGINT);
         return true;
       },
       SIGINT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ScratchDirectory data, state;
    InstallLargeSet(data);
    TerminalProgram program(kProgram, {.home = state.path(),
                                       .stateHome = state.path(),
                                       .errorsPath = state / "errors",
                                       .columns = 80,
                                       .rows = 25});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.Answer("Press <ENTER> to continue", "\r"));
    ASSERT_TRUE(program.Answer("<Q>uit to terminate", "\x10"));
    ASSERT_TRUE(program.Answer("of PAF data files", data.path() + "\r"));
    ASSERT_TRUE(program.Answer("Enter the number of your choice.", "7"));
    ASSERT_TRUE(c.leave(program));
    const std::string wayBack = "; undo the run with rollshear-tool restore '" + data.path() + "/'.";
    if (!c.onStderr) {
      EXPECT_TRUE(program.ReadUntil(wayBack)) << program.seen();
    }
    const int status = program.Wait();
    if (c.signal == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    }
    const Bytes errorBytes = ReadFileBytes(state / "errors");
    const std::string errors(errorBytes.begin(), errorBytes.end());
    if (c.onStderr) {
      EXPECT_TRUE(errors.starts_with("The backup of this run is in " + state.path() + "/rollshear/backups/"))
          << errors;
      EXPECT_TRUE(errors.ends_with(wayBack + "\n")) << errors;
    } else {
      EXPECT_EQ(errors, "");
    }
    EXPECT_EQ(DirectoryEntries(data.path()), (std::vector<std::string>{"indiv2.dat", "marr2.dat", "name2.dat"}))
        << "the run is complete";
  }
}

// A FIFO or a device under a data file's name, or a link to one, would hang
// a reader or feed it without end; a link as NAME2.TMP would have the new
// name file written through it.
TEST(SafetyTest, WhatIsNoRegularFileIsRefusedAtOnceByEveryProgram) {
  struct Odd {
    const char* what;
    std::function<void(const std::string& path, const std::string& elsewhere)> make;
  };
  const std::vector<Odd> odds = {
      {"a FIFO", [](const std::string& path, const std::string&) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
      {"a link to a device",
       [](const std::string& path, const std::string&) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }},
      {"a link to a FIFO",
       [](const std::string& path, const std::string& elsewhere) {
         ASSERT_EQ(mkfifo(elsewhere.c_str(), 0644), 0);
         ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
       }},
  };
  const auto toolRuns = [](const std::string& directory) {
    return std::vector<std::vector<std::string>>{{"check", directory},
                                                 {"levels", directory},
                                                 {"preview", directory},
                                                 {"dump", directory, "names"},
                                                 {"restore", directory},
                                                 {"complete", directory}};
  };
  for (const char* name : {"indiv2.dat", "marr2.dat", "name2.dat", "alpha.dat", "name2.tmp"}) {
    for (const Odd& odd : odds) {
      SCOPED_TRACE(std::string(name) + " is " + odd.what);
      ScratchDirectory data, state, elsewhere;
      PutFiles(data, {{"name2.dat", Names(3)}, {"indiv2.dat", Individuals({{1, 2}})}, {"marr2.dat", Marriages(2)},
                     {"alpha.dat", BytesOf("index")}});
      std::filesystem::remove(data / name);
      odd.make(data / name, elsewhere / "fifo");
      const auto before = Snapshot(data.path());
      RunOptions options;
      options.input = FullRun(data.path());
      options.environment["XDG_STATE_HOME"] = state.path();
      options.timeout = std::chrono::seconds(5);
      const auto started = std::chrono::steady_clock::now();
      const ProgramRun run = RunProgram(kProgram, options);
      EXPECT_EQ(run.exitStatus, 5) << run.errors;
      EXPECT_NE(run.errors.find("not a regular file"), std::string::npos) << run.errors;
      EXPECT_NE(run.errors.find("; nothing was changed"), std::string::npos) << run.errors;
      for (const std::vector<std::string>& arguments : toolRuns(data.path())) {
        RunOptions tool;
        tool.arguments = arguments;
        tool.environment["XDG_STATE_HOME"] = state.path();
        tool.timeout = std::chrono::seconds(5);
        const ProgramRun refused = RunProgram(kTool, tool);
        EXPECT_EQ(refused.exitStatus, 2) << arguments[0] << ": " << refused.output << refused.errors;
        EXPECT_NE(refused.errors.find("not a regular file"), std::string::npos) << arguments[0] << ": "
                                                                                 << refused.errors;
      }
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
      EXPECT_EQ(Snapshot(data.path()), before);
      EXPECT_TRUE(DirectoryEntries(state.path()).empty()) << "no backup of a run that never started";
    }
  }
}

// Under a low limit of processes no thread starts: the run stops with its
// report before it changes anything, in rollshear and in rebuild alike.
TEST(SafetyTest, AThreadThatCannotBeStartedStopsTheRunWithNothingChanged) {
  const std::string report =
      ReportHeading(ErrorCode::kThreadFailed) +
      "could not start a thread: Resource temporarily unavailable; nothing was changed\n";
  for (const bool interactive : {true, false}) {
    SCOPED_TRACE(interactive ? "rollshear" : "rollshear-tool rebuild");
    ScratchDirectory data, state;
    PutFiles(data, {{"name2.dat", Names(3)}, {"indiv2.dat", Individuals({{1, 2}})}, {"marr2.dat", Marriages(2)}});
    const auto before = Snapshot(data.path());
    RunOptions options;
    if (interactive) {
      options.input = FullRun(data.path());
    } else {
      options.arguments = {"rebuild", data.path()};
    }
    options.environment["XDG_STATE_HOME"] = state.path();
    options.threadsRefused = true;
    const ProgramRun run = RunProgram(interactive ? kProgram : kTool, options);
    EXPECT_EQ(run.exitStatus, ExitStatus(ErrorCode::kThreadFailed)) << run.errors;
    EXPECT_EQ(run.errors, report);
    EXPECT_EQ(Snapshot(data.path()), before);
    EXPECT_TRUE(DirectoryEntries(state.path()).empty()) << "no backup of a run that never started";
  }
}

// Processes of |user| that only wait until they are killed.
class IdleProcesses {
 public:
  IdleProcesses(uid_t user, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const pid_t child = fork();
      if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(125);
        pause();
        _exit(0);
      }
      if (child > 0) children_.push_back(child);
    }
  }
  ~IdleProcesses() {
    for (const pid_t child : children_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  IdleProcesses(const IdleProcesses&) = delete;
  IdleProcesses& operator=(const IdleProcesses&) = delete;

 private:
  std::vector<pid_t> children_;
};

// From the walk on, a thread that cannot be started leaves the set mixed:
// the report gives the way back, and the way back works. The program runs
// as a user of its own under a limit of processes; while it waits in its
// walk, idle processes of that user take up the rest of the limit.
TEST(SafetyTest, AThreadThatCannotBeStartedAfterTheWalkBeganGivesTheWayBack) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the program as a user of its own";
  constexpr uid_t kUser = 64999;  // no one else's
  constexpr rlim_t kLimit = 32;
  ScratchDirectory data, state;
  InstallLargeSet(data);
  const auto before = Snapshot(data.path());
  for (const std::string& directory : {data.path(), state.path()}) {
    ASSERT_EQ(chown(directory.c_str(), kUser, kUser), 0) << directory;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
      ASSERT_EQ(chown(entry.path().c_str(), kUser, kUser), 0) << entry.path();
    }
  }
  // The leak check at the end of a sanitized build would need a helper of
  // its own.
  const char* sanitizer = getenv("ASAN_OPTIONS");
  const std::string options = std::string(sanitizer == nullptr ? "" : sanitizer) + ":detect_leaks=0";
  const auto asTheUser = [&options] {
    const rlimit limit{kLimit, kLimit};
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    if (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0 ||
        setrlimit(RLIMIT_NPROC, &limit) != 0) {
      _exit(125);
    }
  };
  const std::string errorsPath = state / "errors";
  {
    RunningProgram program(FullRun(data.path()), state.path(), errorsPath, {}, asTheUser);
    ASSERT_TRUE(program.ReadUntil("\x1b[5;47H20000\n"));
    const auto tasks = static_cast<std::size_t>(std::distance(
        std::filesystem::directory_iterator("/proc/" + std::to_string(program.pid()) + "/task"),
        std::filesystem::directory_iterator()));
    const IdleProcesses rest(kUser, kLimit - tasks);
    const int status = program.ReadToEndAndWait();
    EXPECT_EQ(RunningProgram::ExitStatusOf(status), ExitStatus(ErrorCode::kThreadFailed)) << "status " << status;
  }
  const Bytes errorBytes = ReadFileBytes(errorsPath);
  const std::string errors(errorBytes.begin(), errorBytes.end());
  EXPECT_TRUE(errors.starts_with(ReportHeading(ErrorCode::kThreadFailed) +
                                 "could not start a thread: Resource temporarily unavailable\n"))
      << errors;
  EXPECT_NE(errors.find("To put them back: rollshear-tool restore '" + data.path() + "/'"), std::string::npos)
      << errors;
  std::filesystem::remove(errorsPath);
  EXPECT_NE(Snapshot(data.path()), before) << "the walk had written";
  const ProgramRun restore = Restore(data.path(), state.path());
  EXPECT_EQ(restore.exitStatus, 0) << restore.output << restore.errors;
  EXPECT_EQ(Snapshot(data.path()), before);
}

// A file of megabytes is read in parts side by side where threads start,
// else whole on the one thread there is.
TEST(SafetyTest, WithoutThreadsALargeFileIsReadOnOneThread) {
  ScratchDirectory data;
  InstallLargeSet(data);
  RunOptions check;
  check.arguments = {"check", data.path()};
  const ProgramRun withThreads = RunProgram(kTool, check);
  check.threadsRefused = true;
  const ProgramRun withoutThreads = RunProgram(kTool, check);
  EXPECT_EQ(withoutThreads.exitStatus, withThreads.exitStatus) << withoutThreads.errors;
  EXPECT_EQ(withoutThreads.output, withThreads.output);
  EXPECT_EQ(withoutThreads.errors, "");
}

// Read whole, such a set would take more memory than a machine may have: it
// is refused from the sizes alone. The file is sparse and takes no room.
TEST(SafetyTest, ADataSetBeyondTheSizeBoundIsRefusedUnread) {
  ScratchDirectory data, state;
  PutFiles(data, {{"name2.dat", Names(3)}, {"indiv2.dat", Individuals({{1, 2}})}, {"marr2.dat", Marriages(2)}});
  ASSERT_EQ(truncate((data / "marr2.dat").c_str(), off_t{600} << 20), 0);
  const std::vector<std::string> entries = DirectoryEntries(data.path());
  const ProgramRun run = FullRunOn(data.path(), state.path());
  EXPECT_EQ(run.exitStatus, ExitStatus(ErrorCode::kDataSetTooLarge));
  EXPECT_NE(run.errors.find("more than the 536870912 a data set may hold; nothing was changed"), std::string::npos)
      << run.errors;
  for (const char* command : {"check", "levels"}) {
    RunOptions check;
    check.arguments = {command, data.path()};
    const ProgramRun checked = RunProgram(kTool, check);
    EXPECT_EQ(checked.exitStatus, 2) << command;
    EXPECT_NE(checked.errors.find("a data set may hold"), std::string::npos) << command << ": " << checked.errors;
  }
  EXPECT_EQ(DirectoryEntries(data.path()), entries);
  EXPECT_EQ(std::filesystem::file_size(data / "marr2.dat"), std::uintmax_t{600} << 20);
}

TEST(SafetyTest, ANameTmpThatIsALinkIsNeverWrittenThrough) {
  ScratchDirectory data, state, elsewhere;
  PutFiles(data, {{"name2.dat", Names(3)}, {"indiv2.dat", Individuals({{1, 2}})}, {"marr2.dat", Marriages(2)}});
  WriteFileBytes(elsewhere / "precious", BytesOf("someone's own file"));
  ASSERT_EQ(symlink((elsewhere / "precious").c_str(), (data / "name2.tmp").c_str()), 0);
  const auto before = Snapshot(data.path());
  const ProgramRun run = FullRunOn(data.path(), state.path());
  EXPECT_EQ(run.exitStatus, 5);
  EXPECT_EQ(run.errors, "Runtime error 5: NAME2.TMP is a symbolic link to " +
                            std::filesystem::canonical(elsewhere / "precious").string() +
                            "; a run changes the data files where they are, so each must be a file of its own in "
                            "the data directory: copy the real files into one directory; nothing was changed\n");
  EXPECT_EQ(Snapshot(data.path()), before);
  EXPECT_EQ(ReadFileBytes(elsewhere / "precious"), BytesOf("someone's own file"));
}

// A data set whose files are links, symbolic or hard, would be changed in
// two places at once: the records through the links, the name file by a
// rename beside them. Every program refuses it before it reads a byte, and
// names the file and where it leads; every directory stays as it was.
struct LinkedSet {
  const char* what;
  std::vector<std::string> linked;  // the data files made links to the real ones; the first is reported
};

// "INDIV2.DAT is a symbolic link to /real/indiv2.dat; " or "INDIV2.DAT has
// another name (a hard link); ": the start of the reason a run gives.
std::string LinkRefusal(const std::string& name, const std::string& realDirectory, bool hard) {
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  if (hard) return upper + " has another name (a hard link); ";
  return upper + " is a symbolic link to " + std::filesystem::canonical(realDirectory + "/" + name).string() + "; ";
}

void ExpectLinkedSetsRefused(const std::vector<LinkedSet>& cases, bool hard) {
  const std::vector<std::string> names = {"indiv2.dat", "marr2.dat", "name2.dat", "alpha.dat"};
  const auto toolRuns = [](const std::string& directory) {
    return std::vector<std::vector<std::string>>{{"check", directory},   {"preview", directory},
                                                 {"dump", directory, "names"}, {"restore", directory},
                                                 {"complete", directory}, {"rebuild", directory}};
  };
  for (const LinkedSet& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory data, real, state;
    PutFiles(real, {{"name2.dat", Names(3)}, {"indiv2.dat", Individuals({{1, 2}})}, {"marr2.dat", Marriages(2)},
                   {"alpha.dat", BytesOf("index")}});
    for (const std::string& name : names) {
      const std::string from = real / name;
      const std::string to = data / name;
      if (std::find(c.linked.begin(), c.linked.end(), name) == c.linked.end()) {
        WriteFileBytes(to, ReadFileBytes(from));
        continue;
      }
      ASSERT_EQ(hard ? link(from.c_str(), to.c_str()) : symlink(from.c_str(), to.c_str()), 0) << name;
    }
    const std::string refusal = LinkRefusal(c.linked.front(), real.path(), hard);
    const auto before = Snapshot(data.path());
    const auto realBefore = Snapshot(real.path());
    const ProgramRun run = FullRunOn(data.path(), state.path());
    EXPECT_EQ(run.exitStatus, 5) << run.errors;
    EXPECT_TRUE(run.errors.starts_with("Runtime error 5: " + refusal)) << run.errors;
    EXPECT_TRUE(run.errors.ends_with("copy the real files into one directory; nothing was changed\n")) << run.errors;
    for (const std::vector<std::string>& arguments : toolRuns(data.path())) {
      const ProgramRun refused = RunWithStateHome(kTool, arguments, state.path());
      EXPECT_EQ(refused.exitStatus, arguments[0] == "rebuild" ? 5 : 2) << arguments[0] << ": " << refused.errors;
      EXPECT_NE(refused.errors.find(refusal), std::string::npos) << arguments[0] << ": " << refused.errors;
    }
    EXPECT_EQ(Snapshot(data.path()), before);
    EXPECT_EQ(Snapshot(real.path()), realBefore);
    EXPECT_TRUE(DirectoryEntries(state.path()).empty()) << "no backup of a run that never started";
  }
}

TEST(SafetyTest, DataFilesThatAreSymbolicLinksAreRefusedByEveryProgram) {
  ExpectLinkedSetsRefused({{"every file a symbolic link into the real directory",
                            {"indiv2.dat", "marr2.dat", "name2.dat", "alpha.dat"}},
                           {"the name file alone a symbolic link", {"name2.dat"}}},
                          false);
}

// A copy made with "cp -al" shares its files with the set: a run on either
// would rewrite both.
TEST(SafetyTest, DataFilesWithAnotherNameAreRefusedByEveryProgram) {
  ExpectLinkedSetsRefused({{"a copy that shares every file", {"indiv2.dat", "marr2.dat", "name2.dat", "alpha.dat"}},
                           {"the index alone with another name", {"alpha.dat"}}},
                          true);
}

// A data set whose files became links after a run is not put back through
// them: the backup would land in the link's place, and the real files
// would stay as the run left them.
TEST(SafetyTest, ARestoreRefusesDataFilesThatAreLinks) {
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "a hard link" : "a symbolic link");
    ScratchDirectory data, elsewhere, state;
    PutFiles(data, {{"name2.dat", Names(3)}, {"indiv2.dat", Individuals({{1, 2}})}, {"marr2.dat", Marriages(2)}});
    ASSERT_EQ(FullRunOn(data.path(), state.path()).exitStatus, 0);
    const std::string real = elsewhere / "indiv2.dat";
    ASSERT_EQ(rename((data / "indiv2.dat").c_str(), real.c_str()), 0);
    const std::string name = data / "indiv2.dat";
    ASSERT_EQ(hard ? link(real.c_str(), name.c_str()) : symlink(real.c_str(), name.c_str()), 0);
    const auto before = Snapshot(data.path());
    const Bytes realBefore = ReadFileBytes(real);
    const ProgramRun restore = Restore(data.path(), state.path());
    EXPECT_EQ(restore.exitStatus, 2) << restore.output << restore.errors;
    const std::string refusal = hard ? "INDIV2.DAT has another name (a hard link)" : "INDIV2.DAT is a symbolic link to";
    EXPECT_NE(restore.errors.find(refusal), std::string::npos) << restore.errors;
    EXPECT_TRUE(restore.errors.ends_with("copy the real files into one directory; nothing was changed\n"))
        << restore.errors;
    EXPECT_EQ(Snapshot(data.path()), before);
    EXPECT_EQ(ReadFileBytes(real), realBefore);
  }
}

// A data directory reached through a symbolic link is the directory it
// leads to, for every program: the run makes NAME2.TMP and the exchange
// there, its backup is that directory's, and a restore through the link or
// without it puts the same set back.
TEST(SafetyTest, ADataDirectoryReachedThroughALinkIsTheRealOne) {
  ScratchDirectory plain, real, links, state;
  const std::map<std::string, Bytes> files = {{"name2.dat", Names(3)},
                                               {"indiv2.dat", Individuals({{1, 2}, {8, 3}})},
                                               {"marr2.dat", Marriages(2)},
                                               {"alpha.dat", BytesOf("index")}};
  PutFiles(plain, files);
  PutFiles(real, files);
  const std::string linked = links / "paf";
  ASSERT_EQ(symlink(real.path().c_str(), linked.c_str()), 0);
  const auto before = Snapshot(real.path());
  ScratchDirectory plainState;
  ASSERT_EQ(FullRunOn(plain.path(), plainState.path()).exitStatus, 0);

  const ProgramRun run = FullRunOn(linked, state.path());
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(Snapshot(real.path()), Snapshot(plain.path())) << "the run a plain directory has";
  EXPECT_EQ(DirectoryEntries(links.path()), std::vector<std::string>{"paf"}) << "nothing beside the link";
  const std::string realDirectory = std::filesystem::canonical(real.path()).string() + "/";
  for (const std::string& typed : {linked, real.path()}) {
    SCOPED_TRACE(typed);
    const ProgramRun checked = RunWithStateHome(kTool, {"check", typed}, state.path());
    EXPECT_EQ(checked.exitStatus, 0) << checked.output << checked.errors;
    const ProgramRun listed = RunWithStateHome(kTool, {"restore", typed, "--list"}, state.path());
    EXPECT_EQ(listed.exitStatus, 0) << listed.errors;
    EXPECT_NE(listed.output.find("Backups of " + realDirectory + ", newest first:\n  1  started "),
              std::string::npos)
        << listed.output;
  }
  const ProgramRun restore = Restore(linked, state.path());
  EXPECT_EQ(restore.exitStatus, 0) << restore.output << restore.errors;
  EXPECT_EQ(Snapshot(real.path()), before);

  const ProgramRun rebuilt = RunWithStateHome(kTool, {"rebuild", linked}, state.path());
  EXPECT_EQ(rebuilt.exitStatus, 0) << rebuilt.errors;
  EXPECT_TRUE(rebuilt.output.starts_with(realDirectory + ": You ")) << rebuilt.output;
  EXPECT_EQ(Snapshot(real.path()), Snapshot(plain.path()));
  EXPECT_EQ(Restore(real.path(), state.path()).exitStatus, 0) << "the backup of the real directory";
  EXPECT_EQ(Snapshot(real.path()), before);
}

// The link is resolved once, before anything is read: one that is turned to
// another directory during the walk changes nothing of the run, which ends
// in the directory it began in, and the other directory is not touched.
TEST(SafetyTest, ALinkToTheDataDirectoryTurnedElsewhereDuringTheRunIsNotFollowed) {
  const auto alone = LoneRunFiles();
  ScratchDirectory real, other, links, state;
  InstallLargeSet(real);
  InstallLargeSet(other);
  const auto otherBefore = Snapshot(other.path());
  const std::string linked = links / "paf";
  ASSERT_EQ(symlink(real.path().c_str(), linked.c_str()), 0);
  RunningProgram program(FullRun(linked), state.path(), state / "errors");
  ASSERT_TRUE(program.ReadUntil("\x1b[5;47H20000\n"));
  ASSERT_EQ(unlink(linked.c_str()), 0);
  ASSERT_EQ(symlink(other.path().c_str(), linked.c_str()), 0);
  const int status = program.ReadToEndAndWait();
  const Bytes errors = ReadFileBytes(state / "errors");
  EXPECT_EQ(RunningProgram::ExitStatusOf(status), 0) << std::string(errors.begin(), errors.end());
  EXPECT_EQ(Snapshot(real.path()), alone);
  EXPECT_EQ(Snapshot(other.path()), otherBefore);
}

// As root the permission bits stop nothing: a read-only bind mount over the
// file, in the program's own mount namespace, makes it one that cannot be
// written.
TEST(SafetyTest, AFileThatCannotBeWrittenStopsTheRunWithNothingChanged) {
  std::string why;
  if (!BindMountBlocksErase(why)) GTEST_SKIP() << "no bind mounts here: " << why;
  for (const char* name : {"name2.dat", "marr2.dat"}) {
    SCOPED_TRACE(name);
    ScratchDirectory data, state, elsewhere;
    PutFiles(data, {{"name2.dat", Names(3)}, {"indiv2.dat", Individuals({{1, 2}})}, {"marr2.dat", Marriages(2)}});
    WriteFileBytes(elsewhere / name, ReadFileBytes(data / name));
    const auto before = Snapshot(data.path());
    RunOptions options;
    options.input = FullRun(data.path());
    options.environment["XDG_STATE_HOME"] = state.path();
    options.bindMounts = {{elsewhere / name, data / name, true}};
    const ProgramRun run = RunProgram(kProgram, options);
    EXPECT_EQ(run.exitStatus, 5);
    const std::string display = std::string(name) == "name2.dat" ? "NAME2.DAT" : "MARR2.DAT";
    EXPECT_EQ(run.errors, "Runtime error 5: " + display + " is on a read-only disk, share or mount; nothing was "
                          "changed\n");
    EXPECT_EQ(Snapshot(data.path()), before);
  }
}

TEST(SafetyTest, SignalsDuringTheWalkWaitForTheExchange) {
  ScratchDirectory data, state;
  InstallLargeSet(data);
  RunningProgram program(FullRun(data.path()), state.path());
  ASSERT_TRUE(program.ReadUntil("\x1b[5;47H20000\n"));
  program.Signal(SIGTERM);
  program.Signal(SIGINT);
  const int status = program.ReadToEndAndWait();
  // Either of the two signals may be the one that ends the program, so the test does not ask
  // which.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_NE(program.seen().find("FINISHED"), std::string::npos) << "the walk went on to its end";
  const auto after = Snapshot(data.path());
  EXPECT_EQ(after.count("name2.tmp"), 0u) << "the exchange was complete";
  EXPECT_EQ(after.count("alpha.dat"), 0u);
  // The new header counts 501 records: itself and the 500 texts in use. The old file had 600
  // texts.
  EXPECT_EQ(Bytes(after.at("name2.dat").begin(), after.at("name2.dat").begin() + 5), BytesOf(" 501 "));
}

// A run that fails after the walk began ends with its report, which a
// signal held meanwhile must not cut off.
TEST(SafetyTest, ARunThatFailsAfterASignalWasHeldStillGivesItsReport) {
  std::string why;
  if (!BindMountBlocksErase(why)) GTEST_SKIP() << "cannot make a rename fail for real here: " << why;
  ScratchDirectory data, state, elsewhere;
  InstallLargeSet(data);
  WriteFileBytes(elsewhere / "name2.dat", ReadFileBytes(data / "name2.dat"));
  RunningProgram program(FullRun(data.path()), state.path(), state / "errors",
                         {{elsewhere / "name2.dat", data / "name2.dat"}});
  ASSERT_TRUE(program.ReadUntil("\x1b[5;47H20000\n"));
  program.Signal(SIGTERM);
  const int status = program.ReadToEndAndWait();
  EXPECT_EQ(RunningProgram::ExitStatusOf(status), ExitStatus(ErrorCode::kExchangeFailed)) << "status " << status;
  const Bytes errors = ReadFileBytes(state / "errors");
  EXPECT_NE(std::string(errors.begin(), errors.end()).find("rollshear-tool complete"), std::string::npos);
}

TEST(SafetyTest, ASignalBeforeTheWalkChangesNothing) {
  ScratchDirectory data, state;
  InstallLargeSet(data);
  const auto before = Snapshot(data.path());
  // Waiting for the menu key that never comes: the input ends at the menu.
  RunningProgram program("\n\x10" + data.path() + "\n", state.path());
  program.Signal(SIGTERM);
  const int status = program.ReadToEndAndWait();
  // The signal may arrive before the program has started, at a prompt, or after it has met the end
  // of its input and exited with 106. Every one of these must leave the set alone.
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
  // The exclusive or guarantees a different byte, whatever was there; it is byte 30 of record 1.
  later[kIndividualSize + 30] ^= 0xFF;  // the user's work after the run
  WriteFileBytes(data / "indiv2.dat", later);
  const ProgramRun refused = Restore(data.path(), state.path());
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_TRUE(SameBytes(later, ReadFileBytes(data / "indiv2.dat"), kIndividualSize));
  // With --force the edit made after the run is given up too: the set returns to its state before
  // the run.
  const ProgramRun forced = Restore(data.path(), state.path(), {"--force"});
  EXPECT_EQ(forced.exitStatus, 0) << forced.output << forced.errors;
  EXPECT_EQ(Snapshot(data.path()), before);
}

// A restore cut short after its first file, as a kill or a power cut
// leaves it: INDIV2.DAT back, the rest as the run left them, and the
// backup's note that the restore began. Every program names the restore,
// and the same command finishes it.
TEST(SafetyTest, ARestoreCutShortIsNamedByEveryProgramAndFinishedByTheSameCommand) {
  ScratchDirectory data, state;
  InstallLargeSet(data);
  const auto before = Snapshot(data.path());
  ASSERT_EQ(FullRunOn(data.path(), state.path()).exitStatus, 0);
  const std::string folders = state.path() + "/rollshear/backups/";
  const std::string run = folders + DirectoryEntries(folders).at(0) + "/" +
                          DirectoryEntries(folders + DirectoryEntries(folders).at(0)).at(0) + "/";
  WriteFileBytes(data / "indiv2.dat", ReadFileBytes(run + "indiv2.dat"));
  const Bytes manifest = ReadFileBytes(run + "MANIFEST");
  std::string text(manifest.begin(), manifest.end());
  text.insert(text.find("\noriginal ") + 1, "restoring 2027-01-01T00:00:00Z\n");
  WriteFileBytes(run + "MANIFEST", BytesOf(text));
  const auto cut = Snapshot(data.path());
  const std::string restore = "rollshear-tool restore '" + data.path() + "/'";

  const ProgramRun again = FullRunOn(data.path(), state.path());
  EXPECT_EQ(again.exitStatus, ExitStatus(ErrorCode::kUnfinishedRun)) << again.errors;
  EXPECT_NE(again.errors.find("a restore from the backup of run 1"), std::string::npos) << again.errors;
  EXPECT_NE(again.errors.find("Finish it with: " + restore + "\n"), std::string::npos) << again.errors;
  EXPECT_EQ(Snapshot(data.path()), cut);

  RunOptions check;
  check.arguments = {"check", data.path()};
  check.environment["XDG_STATE_HOME"] = state.path();
  const ProgramRun checked = RunProgram(kTool, check);
  EXPECT_EQ(checked.exitStatus, 1) << checked.output;
  EXPECT_NE(checked.output.find("interrupted restore: a restore from the backup of run 1"), std::string::npos)
      << checked.output;

  const ProgramRun listed = Restore(data.path(), state.path(), {"--list"});
  EXPECT_NE(listed.output.find("(put back from it since 2027-01-01T00:00:00Z: not finished)"), std::string::npos)
      << listed.output;

  const ProgramRun finished = Restore(data.path(), state.path());
  EXPECT_EQ(finished.exitStatus, 0) << finished.output << finished.errors;
  EXPECT_EQ(Snapshot(data.path()), before);
  const ProgramRun rechecked = RunProgram(kTool, check);
  EXPECT_EQ(rechecked.output.find("interrupted"), std::string::npos) << rechecked.output;
}

// A small set whose run changes every file: a text no record uses goes,
// and ALPHA.DAT is erased.
std::map<std::string, Bytes> SmallSet() {
  return {{"name2.dat", Names(3)}, {"indiv2.dat", Individuals({{1, 2}, {8, 3}})}, {"marr2.dat", Marriages(1)},
          {"alpha.dat", BytesOf("index")}};
}

// The run folder of the only run under |stateHome|.
std::string OnlyRunFolder(const std::string& stateHome) {
  const std::string root = stateHome + "/rollshear/backups/";
  const std::string folder = root + DirectoryEntries(root).at(0) + "/";
  return folder + DirectoryEntries(folder).at(0) + "/";
}

// A data set kept private: its files 0600 (or 0640, another user's, when
// root runs the program), its directory 0700, under a umask that would make
// every new file readable by all. Each file keeps its mode, owner and group
// through a run (NAME2.DAT, new, takes the old one's), and a restore puts
// back the ones they had, whatever the files were given since.
TEST(SafetyTest, PrivateDataStaysPrivateThroughARunAndARestore) {
  const ProcessUmask shared(022);
  const struct {
    const char* whose;
    mode_t mode;
    std::optional<std::pair<uid_t, gid_t>> owner;
  } cases[] = {{"the user's own", 0600, std::nullopt}, {"another user's, run as root", 0640, {{4242, 4343}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.whose);
    if (c.owner && geteuid() != 0) continue;
    ScratchDirectory data, state;
    PutFiles(data, SmallSet());
    ASSERT_EQ(chmod(data.path().c_str(), 0700), 0);
    for (const std::string& name : DirectoryEntries(data.path())) {
      ASSERT_EQ(chmod((data / name).c_str(), c.mode), 0);
      if (c.owner) {
        ASSERT_EQ(chown((data / name).c_str(), c.owner->first, c.owner->second), 0);
      }
    }
    const auto before = Snapshot(data.path());
    const auto owned = OwnershipUnder(data.path());
    const ProgramRun run = FullRunOn(data.path(), state.path());
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    auto ownedAfterTheRun = owned;
    ownedAfterTheRun.erase(data / "alpha.dat");  // erased by the run
    EXPECT_EQ(OwnershipUnder(data.path()), ownedAfterTheRun);
    for (const std::string& name : DirectoryEntries(data.path())) {
      ASSERT_EQ(chmod((data / name).c_str(), 0666), 0);
      ASSERT_EQ(chown((data / name).c_str(), geteuid(), getegid()), 0);
    }
    const ProgramRun restore = Restore(data.path(), state.path());
    ASSERT_EQ(restore.exitStatus, 0) << restore.errors;
    EXPECT_EQ(Snapshot(data.path()), before);
    EXPECT_EQ(OwnershipUnder(data.path()), owned);
  }
}

// What another user or program may plant under the scratch names before a
// restore: a link to someone's file, a FIFO, a link to a device, a link
// that leads nowhere; under the manifest's scratch name, a link to
// someone's file; and in the store, in the place of a backup cut short, a
// link to someone's folder. Each is removed without being followed or
// opened, or left alone; the restore writes its own copies and ends, and
// nothing a link led to is touched.
TEST(SafetyTest, LinksAndFifosUnderScratchNamesAreNeverFollowedOrWaitedOn) {
  ScratchDirectory data, state, elsewhere;
  PutFiles(data, SmallSet());
  const auto before = Snapshot(data.path());
  ASSERT_EQ(FullRunOn(data.path(), state.path()).exitStatus, 0);
  const std::string run = OnlyRunFolder(state.path());
  const std::string precious = elsewhere / "precious";
  WriteFileBytes(precious, BytesOf("someone's own file"));
  ASSERT_EQ(mkdir((elsewhere / "folder").c_str(), 0755), 0);
  WriteFileBytes(elsewhere / "folder/kept", BytesOf("kept"));
  ASSERT_EQ(symlink(precious.c_str(), (data / ".rollshear-indiv2.dat").c_str()), 0);
  ASSERT_EQ(mkfifo((data / ".rollshear-name2.dat").c_str(), 0666), 0);
  ASSERT_EQ(symlink("/dev/zero", (data / ".rollshear-marr2.dat").c_str()), 0);
  ASSERT_EQ(symlink((elsewhere / "made").c_str(), (data / ".rollshear-alpha.dat").c_str()), 0);
  ASSERT_EQ(symlink(precious.c_str(), (run + ".rollshear-MANIFEST").c_str()), 0);
  const std::string folder = std::filesystem::path(run).parent_path().parent_path().string() + "/";
  ASSERT_EQ(symlink((elsewhere / "folder").c_str(), (folder + ".incoming-2020-01-01T00-00-00Z").c_str()), 0);

  const ProgramRun restore = Restore(data.path(), state.path());
  EXPECT_FALSE(restore.timedOut) << "the restore waited on the FIFO";
  EXPECT_EQ(restore.exitStatus, 0) << restore.output << restore.errors;
  EXPECT_EQ(Snapshot(data.path()), before) << "the set as before, no scratch name left";
  EXPECT_EQ(ReadFileBytes(precious), BytesOf("someone's own file"));
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "made")) << "nothing made where a link led";
  const Bytes manifest = ReadFileBytes(run + "MANIFEST");
  EXPECT_TRUE(std::string(manifest.begin(), manifest.end()).starts_with("rollshear backup ")) << "the restore's own";
  const ProgramRun again = FullRunOn(data.path(), state.path());
  EXPECT_EQ(again.exitStatus, 0) << again.errors;
  EXPECT_EQ(ReadFileBytes(elsewhere / "folder/kept"), BytesOf("kept")) << "a link in the store leads nowhere it may";
}

// A data directory so deep that its files open, but the restore's scratch
// copies (eleven bytes longer a name) would pass the system's limit of a
// path: rollshear and rebuild refuse it before the backup, with the
// reason, and so they do a state directory so deep that the backup's
// folder would pass it.
TEST(SafetyTest, PathsTooLongForTheWayBackAreRefusedBeforeAnythingChanges) {
  ScratchDirectory base, state;
  const auto longest = static_cast<std::size_t>(pathconf(base.path().c_str(), _PC_PATH_MAX) - 1);
  const auto deepDirectory = [&base](std::size_t length) {
    std::string deep = base.path();
    while (deep.size() + 201 < length) deep += "/" + std::string(200, 'd');
    deep += "/" + std::string(length - deep.size() - 1, 'e');
    std::filesystem::create_directories(deep);
    return deep;
  };
  // "/indiv2.dat" fits, "/.rollshear-indiv2.dat" does not.
  const std::string deep = deepDirectory(longest - 15);
  for (const auto& [name, bytes] : SmallSet()) WriteFileBytes(deep + "/" + name, bytes);
  const auto before = Snapshot(deep);
  const std::string why = "the data directory's path is too long for a run's way back: the restore's copy of ";
  const ProgramRun rebuilt = RunWithStateHome(kTool, {"rebuild", deep}, state.path());
  EXPECT_EQ(rebuilt.exitStatus, ExitStatus(ErrorCode::kBackupFailed));
  EXPECT_NE(rebuilt.errors.find(why), std::string::npos) << rebuilt.errors;
  EXPECT_NE(rebuilt.errors.find("beyond the " + std::to_string(longest) + " the system takes; nothing was changed"),
            std::string::npos)
      << rebuilt.errors;
  RunOptions typed;
  typed.workingDirectory = std::filesystem::path(deep).parent_path().string();
  typed.input = FullRun(std::filesystem::path(deep).filename().string());
  typed.environment["XDG_STATE_HOME"] = state.path();
  const ProgramRun interactive = RunProgram(kProgram, typed);
  EXPECT_EQ(interactive.exitStatus, ExitStatus(ErrorCode::kBackupFailed));
  EXPECT_NE(interactive.errors.find(why), std::string::npos) << interactive.errors;
  EXPECT_NE(interactive.errors.find("Move the data set to a directory with a shorter path"), std::string::npos)
      << interactive.errors;
  EXPECT_EQ(Snapshot(deep), before);
  EXPECT_EQ(DirectoryEntries(state.path()), std::vector<std::string>{}) << "no backup was begun";

  ScratchDirectory data;
  PutFiles(data, SmallSet());
  const auto installed = Snapshot(data.path());
  const std::string deepState = deepDirectory(longest - 100);
  const ProgramRun stateTooDeep = FullRunOn(data.path(), deepState);
  EXPECT_EQ(stateTooDeep.exitStatus, ExitStatus(ErrorCode::kBackupFailed));
  EXPECT_NE(stateTooDeep.errors.find("the backup's folder would be too long a path: "), std::string::npos)
      << stateTooDeep.errors;
  EXPECT_EQ(Snapshot(data.path()), installed);
}

}  // namespace
}  // namespace rollshear::testing
