/*
 * Checks one contract for a file system against two implementations, one on a real disk and one
 * held in memory, so that code exercised with the in-memory one meets the same results and
 * failures as on disk. Each typed test runs once per setup type; the fixture owns a setup that
 * supplies the implementation, a root directory and flags for behaviour a platform lacks. Tests
 * build paths below that root, act through the FileSystem interface, and look at the outcome
 * through a second handle, a whole-file read or a listing. Handles, holds and locks are let go
 * before the steps that need the name free. The plain tests at the end cover what belongs to the
 * in-memory version, such as SetFile, GetFile and a settable amount of free space.
 */
#include "platform/memory_file_system.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk_file_system.h"
#include "platform/run_error.h"
#include "platform/scratch_directory.h"

namespace rollshear {
namespace {

using Bytes = std::vector<std::uint8_t>;

// From the root of the file system, or of a drive on Windows ("C:/").
bool IsAbsolute(const std::string& path) {
  // The size test comes first so that the characters at 1 and 2 are there to be read: "C:/"
  // passes, while "C:", "C:x" and an empty string do not. Only forward slashes count, so a path
  // spelled with backslashes is not taken as absolute.
  return path.starts_with('/') || (path.size() >= 3 && path[1] == ':' && path[2] == '/');
}

// Each implementation with a scratch directory to work in. POSIX replaces a
// file that is still open by a rename, the open handles keeping the old
// bytes; Windows refuses while the file is open (Windows 10 on NTFS aside),
// so the run closes its files before the exchange. Windows has no lock on
// a directory: there the lock file stands in for it.
struct DiskSetup {
  // Declared before the file system, so it is destroyed after it: members go in reverse order of
  // declaration.
  ScratchDirectory scratch;
  DiskFileSystem files;
#ifdef _WIN32
  // Decides whether the rename test keeps a handle open on the file being replaced. With false
  // that test opens none and leaves out the check on the old bytes.
  static constexpr bool kReplacesOpenFiles = false;
  static constexpr bool kLocksDirectories = false;
#else
  static constexpr bool kReplacesOpenFiles = true;
  static constexpr bool kLocksDirectories = true;
#endif
  std::string root() const { return scratch.path(); }
  // ASSERT_TRUE returns from this helper only, so the calling test runs on after a failure.
  // create_directory makes one level and returns false for a directory that is already there, so a
  // test must use a new name and make the parents first.
  void MakeDirectory(const std::string& path) { ASSERT_TRUE(std::filesystem::create_directory(path)) << path; }
  // An access that lets everyone read and write a file.
  static FileAccess SharedAccess() {
#ifdef _WIN32
    // A security descriptor in its text form, whose one entry allows everyone full access.
    return {"D:P(A;;FA;;;WD)"};
#else
    // Permission bits in octal, then user id and group id. The ids are those of the running
    // process, since handing a file to another user usually takes privileges a test run lacks.
    return {"0666 " + std::to_string(getuid()) + " " + std::to_string(getgid())};
#endif
  }
};

// Offers the same member names as DiskSetup, which is all that ties the two together: the fixture
// and the tests are templates and find these members by name. A member that a test uses must be
// added to both.
struct MemorySetup {
  MemoryFileSystem files;
  static constexpr bool kReplacesOpenFiles = true;
  static constexpr bool kLocksDirectories = true;
  // Creating a file fails when its directory is missing, so the root has to exist before a test
  // makes its first file.
  MemorySetup() { files.AddDirectory(root()); }
  std::string root() const { return "/scratch"; }
  void MakeDirectory(const std::string& path) { files.AddDirectory(path); }
  // Takes the same form as the POSIX string of DiskSetup, with fixed ids in place of the process's
  // own.
  static FileAccess SharedAccess() { return {"0666 1000 1000"}; }
};

// The behaviour the walk relies on, the same on disk and in memory.
template <typename Implementation>
class FileSystemContractTest : public testing::Test {
 protected:
  // Hands out the interface rather than the concrete type, so a typed test cannot lean by accident
  // on something only one implementation has. Tests write this-> before it because the base class
  // depends on the template parameter.
  FileSystem& files() { return setup_.files; }
  std::string PathOf(const std::string& name) const { return setup_.root() + "/" + name; }

  // Uses |name| both for the path and as the display name that errors carry. ASSERT macros cannot
  // be used in a function that returns a value, so a failed open is recorded with EXPECT_NE and a
  // null pointer is returned.
  std::unique_ptr<RecordFile> Open(const std::string& name, std::size_t recordSize) {
    OpenResult opened = files().OpenRecordFile(PathOf(name), recordSize, name);
    EXPECT_NE(opened.file, nullptr) << name << " errno " << opened.osError;
    return std::move(opened.file);
  }

  // Written through the interface itself, one byte per record.
  void MakeFile(const std::string& name, const Bytes& bytes) {
    // CreateEmptyFile empties a file that already exists, so calling this again for a name
    // replaces its contents.
    ASSERT_TRUE(files().CreateEmptyFile(PathOf(name))) << name;
    std::unique_ptr<RecordFile> file = Open(name, 1);
    // With a record size of 1 the record number equals the byte offset. An empty |bytes| skips the
    // loop and leaves a file of length 0.
    for (std::size_t i = 0; i < bytes.size(); ++i) file->WriteRecord(static_cast<std::int64_t>(i), {&bytes[i], 1});
    // Closed here so that the test can rename onto the file or erase it afterwards, which Windows
    // may refuse while a handle is open.
    file->Close();
  }

  Bytes Contents(const std::string& name) {
    std::unique_ptr<RecordFile> file = Open(name, 1);
    // The length at opening sets the number of one-byte reads, so an empty file gives an empty
    // vector and no read past the end is tried.
    Bytes bytes(static_cast<std::size_t>(file->LengthInBytes()));
    for (std::size_t i = 0; i < bytes.size(); ++i) file->ReadRecord(static_cast<std::int64_t>(i), {&bytes[i], 1});
    return bytes;
  }

  // GoogleTest builds a new fixture for each test, so every test works with a setup of its own and
  // nothing carries over between them.
  Implementation setup_;
};

using Implementations = testing::Types<DiskSetup, MemorySetup>;
// Instantiates each TYPED_TEST below once for DiskSetup and once for MemorySetup; inside a test
// TypeParam names the setup in use.
TYPED_TEST_SUITE(FileSystemContractTest, Implementations);

TYPED_TEST(FileSystemContractTest, RecordsLieAtTheirOffsetsAndHandlesShareTheBytes) {
  ASSERT_TRUE(this->files().CreateEmptyFile(this->PathOf("NAME2.DAT")));
  // Both handles are opened while the file is still empty, so what the reader sees later must come
  // from the shared file and not from a length or contents taken at opening.
  std::unique_ptr<RecordFile> writer = this->Open("NAME2.DAT", 4);
  std::unique_ptr<RecordFile> reader = this->Open("NAME2.DAT", 4);
  const Bytes second = {1, 2, 3, 4};
  const Bytes first = {9, 8, 7, 6};
  // Record 2 of size 4 starts at byte 8, so this first write stretches the empty file to 12 bytes,
  // or 3 records. Record 0 then fills bytes 0 to 3, and bytes 4 to 7 are never written.
  writer->WriteRecord(2, second);
  writer->WriteRecord(0, first);

  EXPECT_EQ(reader->LengthInBytes(), 12);
  EXPECT_EQ(reader->SizeInRecords(), 3);
  Bytes buffer(4);
  reader->ReadRecord(2, buffer);
  EXPECT_EQ(buffer, second);
  reader->ReadRecord(1, buffer);
  EXPECT_EQ(buffer, Bytes(4, 0)) << "the gap reads as zero bytes";
  writer->Sync();
  writer->Close();
  writer->Close();  // a second close does nothing
  reader->Close();
  EXPECT_EQ(this->Contents("NAME2.DAT"), (Bytes{9, 8, 7, 6, 0, 0, 0, 0, 1, 2, 3, 4}));
}

TYPED_TEST(FileSystemContractTest, RecordNotWhollyWithinTheFileFailsNamingFileAndRecord) {
  // 10 / 4 gives 2 whole records in bytes 0 to 7; bytes 8 and 9 belong to no whole record and are
  // left out of SizeInRecords.
  this->MakeFile("MARR2.DAT", Bytes(10, 0x55));  // two whole records of 4 and a part
  std::unique_ptr<RecordFile> file = this->Open("MARR2.DAT", 4);
  EXPECT_EQ(file->SizeInRecords(), 2);
  Bytes buffer(4);
  file->ReadRecord(1, buffer);
  EXPECT_EQ(buffer, Bytes(4, 0x55));
  // Record 2 would need bytes 8 to 11 and the file ends after byte 9, so a partly present record
  // fails like an absent one. Record 3 starts past the end at byte 12, 70000 lies far beyond it,
  // and -1 has no place at all. The error must carry the number exactly as asked for.
  for (std::int64_t record : {2, 3, 70000, -1}) {
    try {
      file->ReadRecord(record, buffer);
      ADD_FAILURE() << "record " << record << " was read";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), ErrorCode::kReadFailed) << "record " << record;
      EXPECT_EQ(error.file(), "MARR2.DAT") << "record " << record;
      EXPECT_EQ(error.record(), record);
    }
  }
}

TYPED_TEST(FileSystemContractTest, EraseAndCreateAndTheHoldForAChange) {
  this->MakeFile("ALPHA.DAT", {1, 2, 3});
  this->setup_.MakeDirectory(this->PathOf("sub"));
  {
    // The hold lasts as long as the result object, so the enclosing block ends it before the same
    // file is emptied and erased below. Reading must still work while it is held.
    const HoldResult held = this->files().HoldForChange(this->PathOf("ALPHA.DAT"));
    EXPECT_NE(held.hold, nullptr) << "refusal " << static_cast<int>(held.refusal);
    EXPECT_EQ(this->files().ReadWholeFile(this->PathOf("ALPHA.DAT")), (Bytes{1, 2, 3})) << "read while held";
  }
  // The refusal tells a name that leads nowhere (kMissing) from one that exists but cannot be held
  // (kOther), so a caller can treat the two differently.
  const HoldResult directory = this->files().HoldForChange(this->PathOf("sub"));
  EXPECT_EQ(directory.hold, nullptr) << "a directory is no data file";
  EXPECT_EQ(directory.refusal, UseRefusal::kOther);
  EXPECT_EQ(this->files().HoldForChange(this->PathOf("missing")).refusal, UseRefusal::kMissing);
  EXPECT_TRUE(this->files().Exists(this->PathOf("sub")));

  // This call empties what is there and succeeds, unlike CreateRecordFile, which refuses a name in
  // use.
  EXPECT_TRUE(this->files().CreateEmptyFile(this->PathOf("ALPHA.DAT")));
  EXPECT_EQ(this->Contents("ALPHA.DAT"), Bytes{}) << "an existing file is emptied";
  EXPECT_FALSE(this->files().CreateEmptyFile(this->PathOf("nowhere/x"))) << "its directory is missing";

  EXPECT_TRUE(this->files().Erase(this->PathOf("ALPHA.DAT")));
  EXPECT_FALSE(this->files().Exists(this->PathOf("ALPHA.DAT")));
  EXPECT_FALSE(this->files().Erase(this->PathOf("ALPHA.DAT")));
  // Erase is for files: a directory is refused even when empty, as this one is.
  EXPECT_FALSE(this->files().Erase(this->PathOf("sub")));
}

TYPED_TEST(FileSystemContractTest, OpenFailsOnMissingFilesAndDirectories) {
  // A directory that bears the name of a data file must be reported as a directory and not as
  // missing.
  this->setup_.MakeDirectory(this->PathOf("INDIV2.DAT"));
  OpenResult directory = this->files().OpenRecordFile(this->PathOf("INDIV2.DAT"), 92, "INDIV2.DAT");
  EXPECT_EQ(directory.file, nullptr);
  // The same errno values are expected from both implementations on every platform, so the disk
  // version has to report EISDIR on Windows too.
  EXPECT_EQ(directory.osError, EISDIR);
  OpenResult missing = this->files().OpenRecordFile(this->PathOf("marr2.dat"), 28, "MARR2.DAT");
  EXPECT_EQ(missing.file, nullptr);
  EXPECT_EQ(missing.osError, ENOENT);
}

TYPED_TEST(FileSystemContractTest, ListsEntriesInNameOrderWithoutDotEntries) {
  this->MakeFile("name2.dat", {});
  this->MakeFile("INDIV2.DAT", {});
  this->setup_.MakeDirectory(this->PathOf("backup"));
  this->MakeFile("backup/inner", {});
  // Names are ordered by character code, which puts capitals before small letters: "INDIV2.DAT",
  // "backup", "name2.dat". Only direct entries appear, so "backup/inner" is absent, and a trailing
  // slash on the path changes nothing.
  EXPECT_EQ(this->files().ListDirectory(this->setup_.root()),
            (std::vector<std::string>{"INDIV2.DAT", "backup", "name2.dat"}));
  EXPECT_EQ(this->files().ListDirectory(this->setup_.root() + "/"),
            (std::vector<std::string>{"INDIV2.DAT", "backup", "name2.dat"}));
}

// An empty listing means an empty directory: a caller that removes what it
// does not find listed must not take a failure for one.
TYPED_TEST(FileSystemContractTest, ListingTellsAnEmptyDirectoryFromNone) {
  this->setup_.MakeDirectory(this->PathOf("empty"));
  this->MakeFile("NAME2.DAT", {1});
  // An empty directory gives an optional that holds an empty vector; the names below give no
  // vector at all, whether nothing is there, a file is there, or the parent itself is missing.
  EXPECT_EQ(this->files().ListDirectory(this->PathOf("empty")), std::vector<std::string>{});
  for (const char* name : {"missing", "NAME2.DAT", "missing/below"}) {
    EXPECT_EQ(this->files().ListDirectory(this->PathOf(name)), std::nullopt) << name << " is no directory";
  }
}

TYPED_TEST(FileSystemContractTest, CreateRecordFileMakesANewFileOpenForReadingAndWriting) {
  FileSystem& files = this->files();
  OpenResult created = files.CreateRecordFile(this->PathOf("NAME2.TMP"), 2, "NAME2.TMP");
  ASSERT_NE(created.file, nullptr) << "errno " << created.osError;
  EXPECT_EQ(created.file->LengthInBytes(), 0) << "a new file is empty";
  EXPECT_EQ(created.file->displayName(), "NAME2.TMP");
  // Record 1 goes in first, at bytes 2 and 3, and record 0 then fills bytes 0 and 1, so the file
  // ends as 1, 2, 3, 4 whatever the order of writing.
  created.file->WriteRecord(1, Bytes{3, 4});
  created.file->WriteRecord(0, Bytes{1, 2});
  Bytes record(2);
  created.file->ReadRecord(1, record);
  EXPECT_EQ(record, (Bytes{3, 4})) << "read back through the same handle";
  created.file->Sync();
  created.file->Close();
  EXPECT_EQ(files.ReadWholeFile(this->PathOf("NAME2.TMP")), (Bytes{1, 2, 3, 4}));
}

TYPED_TEST(FileSystemContractTest, CreateRecordFileRefusesEveryNameThatExists) {
  FileSystem& files = this->files();
  this->MakeFile("NAME2.TMP", {7, 7, 7});
  this->setup_.MakeDirectory(this->PathOf("backup"));
  // Creation is exclusive: a file and a directory are refused alike with EEXIST, and the checks
  // after the loop make sure that neither was changed by the attempt.
  for (const char* name : {"NAME2.TMP", "backup"}) {
    OpenResult created = files.CreateRecordFile(this->PathOf(name), 1, name);
    EXPECT_EQ(created.file, nullptr) << name;
    EXPECT_EQ(created.osError, EEXIST) << name;
  }
  EXPECT_EQ(files.ReadWholeFile(this->PathOf("NAME2.TMP")), (Bytes{7, 7, 7})) << "the existing file is untouched";
  EXPECT_TRUE(files.IsDirectory(this->PathOf("backup")));

  OpenResult nowhere = files.CreateRecordFile(this->PathOf("missing/NAME2.TMP"), 1, "NAME2.TMP");
  EXPECT_EQ(nowhere.file, nullptr) << "its directory is missing";
  // The exact error is left open, but it must differ from EEXIST so that a caller can tell a name
  // already taken from a directory that is not there.
  EXPECT_NE(nowhere.osError, 0);
  EXPECT_NE(nowhere.osError, EEXIST) << "nothing exists there";
  EXPECT_FALSE(files.Exists(this->PathOf("missing")));
}

TYPED_TEST(FileSystemContractTest, StatusTellsWhatANameLeadsTo) {
  this->MakeFile("INDIV2.DAT", Bytes(5, 1));
  this->MakeFile("empty", {});
  this->setup_.MakeDirectory(this->PathOf("paf"));
  struct Case {
    const char* name;
    FileKind kind;
    std::uint64_t size;
  };
  // A missing name is an answer, not a failure: StatusOf returns a value with kMissing and size 0.
  // The same holds for a path that runs through a regular file, such as "INDIV2.DAT/below".
  // Directories report size 0 whatever the disk uses for them.
  const Case cases[] = {
      {"INDIV2.DAT", FileKind::kRegular, 5}, {"empty", FileKind::kRegular, 0},
      {"paf", FileKind::kDirectory, 0},       {"missing", FileKind::kMissing, 0},
      {"missing/below", FileKind::kMissing, 0}, {"INDIV2.DAT/below", FileKind::kMissing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<FileStatus> status = this->files().StatusOf(this->PathOf(c.name));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->kind, c.kind);
    EXPECT_EQ(status->size, c.size);
    EXPECT_FALSE(status->symbolicLink);
  }
}

// Calls |call| while |held| holds the lock. Should the call wait for the
// holder, the holder lets go after five seconds, so that the test fails
// instead of hanging.
template <typename Call>
auto WhileHeld(LockResult& held, Call call) {
  // Runs on a thread of its own, so this one can give up waiting after the timeout. What |call|
  // captures by reference stays valid, because the function does not return before the call has
  // finished.
  auto result = std::async(std::launch::async, call);
  if (result.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
    ADD_FAILURE() << "the call waited for the holder";
    // Frees the lock so that the waiting call can go on; without this the get() below would block
    // for good.
    held.lock.reset();
  }
  return result.get();
}

TYPED_TEST(FileSystemContractTest, ADirectoryIsLockedByOneHolderAtATime) {
  // The constant is a property of the setup type, so the test is skipped for the disk on Windows
  // and still runs there for the in-memory version.
  if (!TypeParam::kLocksDirectories) GTEST_SKIP() << "no lock on a directory here";
  FileSystem& files = this->files();
  this->setup_.MakeDirectory(this->PathOf("paf"));
  this->setup_.MakeDirectory(this->PathOf("other"));
  EXPECT_FALSE(files.DirectoryLockHeld(this->PathOf("paf"))) << "before any lock";
  LockResult first = files.LockDirectory(this->PathOf("paf"));
  ASSERT_NE(first.lock, nullptr) << "errno " << first.osError;
  const std::string paf = this->PathOf("paf");
  // Asking whether the lock is held goes through WhileHeld as well, since a look that tried to
  // take the lock and waited would hang the test.
  EXPECT_TRUE(WhileHeld(first, [&] { return files.DirectoryLockHeld(paf); })) << "while held";
  EXPECT_FALSE(files.DirectoryLockHeld(this->PathOf("other"))) << "another directory";
  const LockResult second = WhileHeld(first, [&] { return files.LockDirectory(paf); });
  // Taken, it would keep the lock from the rest of the test.
  ASSERT_EQ(second.lock, nullptr) << "taken twice";
  // A refused lock has two distinct forms: held by someone, with heldElsewhere set and osError 0,
  // or failed, with heldElsewhere false and osError set. The next test covers the second form.
  EXPECT_TRUE(second.heldElsewhere);
  EXPECT_EQ(second.osError, 0) << "being held is no error";
  const LockResult other = files.LockDirectory(this->PathOf("other"));
  EXPECT_NE(other.lock, nullptr) << "another directory is locked on its own, errno " << other.osError;

  // Dropping the lock object is what releases the directory; there is no separate unlock call.
  first.lock.reset();
  EXPECT_FALSE(files.DirectoryLockHeld(this->PathOf("paf"))) << "once let go";
  const LockResult again = files.LockDirectory(this->PathOf("paf"));
  EXPECT_NE(again.lock, nullptr) << "taken again once let go (the looks kept nothing), errno " << again.osError;
}

TYPED_TEST(FileSystemContractTest, OnlyAnExistingDirectoryIsLocked) {
  this->MakeFile("INDIV2.DAT", {1});
  for (const char* name : {"missing", "INDIV2.DAT"}) {
    // Locking must not create what it is asked to lock, and a regular file is no substitute for a
    // directory. Both cases count as errors, not as a lock held by another.
    const LockResult result = this->files().LockDirectory(this->PathOf(name));
    EXPECT_EQ(result.lock, nullptr) << name;
    EXPECT_FALSE(result.heldElsewhere) << name << " is held by no one";
    EXPECT_NE(result.osError, 0) << name;
    EXPECT_FALSE(this->files().DirectoryLockHeld(this->PathOf(name))) << name;
  }
}

// A lock file left behind goes only while it holds what was read of it, so
// that one made again meanwhile stays; one made and let go goes with its
// holder, unless another file took its name meanwhile.
TYPED_TEST(FileSystemContractTest, ALockFileIsErasedOnlyWhileItIsTheOneMadeOrRead) {
  FileSystem& files = this->files();
  const std::string lockFile = this->PathOf("rollshear.lock");
  ASSERT_TRUE(files.WriteFileDurably(lockFile, Bytes{1, 2}));
  EXPECT_EQ(files.MakeLockFile(lockFile, Bytes{3}).osError, EEXIST) << "the name is taken";
  // These differ from the stored {1, 2} in one way each: a beginning of it, a longer run that
  // starts with it, the same bytes in another order, and nothing. A comparison of the length alone
  // or of a common beginning would wrongly erase the file for some of them.
  for (const Bytes& other : {Bytes{1}, Bytes{1, 2, 3}, Bytes{2, 1}, Bytes{}}) {
    EXPECT_FALSE(files.EraseHolding(lockFile, other)) << other.size() << " other bytes";
  }
  EXPECT_EQ(files.ReadWholeFile(lockFile), (Bytes{1, 2})) << "left as it was";
  EXPECT_TRUE(files.EraseHolding(lockFile, Bytes{1, 2}));
  EXPECT_FALSE(files.Exists(lockFile));
  EXPECT_FALSE(files.EraseHolding(lockFile, Bytes{1, 2})) << "nothing left to erase";

  LockFileResult made = files.MakeLockFile(lockFile, Bytes{4, 5});
  ASSERT_NE(made.file, nullptr) << "errno " << made.osError;
  EXPECT_EQ(files.ReadWholeFile(lockFile), (Bytes{4, 5}));
  // Letting go of the holder erases the lock file, so no separate Erase is needed.
  made.file.reset();
  EXPECT_FALSE(files.Exists(lockFile)) << "the lock file outlived its holder";
}

// A file the program made is erased only while its name leads to it: one
// another program put in its place stays.
TYPED_TEST(FileSystemContractTest, OnlyTheFileMadeIsErasedAsOnesOwn) {
  FileSystem& files = this->files();
  const std::string path = this->PathOf("NAME2.TMP");
  OpenResult made = files.CreateRecordFile(path, 1, "NAME2.TMP");
  ASSERT_NE(made.file, nullptr) << "errno " << made.osError;
  // Read while the handle is open and used after Close, when only the path and this string are
  // left to recognise the file by.
  const std::string identity = made.file->identity();
  ASSERT_FALSE(identity.empty());
  made.file->Close();
  // The other file is written while the first still exists, so the two are different files at the
  // same moment and cannot share an identity. The rename then puts it under the name the test
  // made.
  ASSERT_TRUE(files.WriteFileDurably(this->PathOf("theirs"), Bytes{9}));
  ASSERT_TRUE(files.RenameReplacing(this->PathOf("theirs"), path));
  for (const std::string& given : {identity, std::string()}) {
    EXPECT_EQ(files.EraseOwnFile(path, given), OwnFileErase::kNotOwn) << "identity '" << given << "'";
  }
  EXPECT_EQ(files.ReadWholeFile(path), Bytes{9}) << "another program's file stays";

  const std::string own = this->PathOf("own");
  OpenResult ownFile = files.CreateRecordFile(own, 1, "NAME2.TMP");
  ASSERT_NE(ownFile.file, nullptr) << "errno " << ownFile.osError;
  const std::string ownIdentity = ownFile.file->identity();
  ownFile.file->Close();
  EXPECT_EQ(files.EraseOwnFile(own, ownIdentity), OwnFileErase::kErased);
  EXPECT_FALSE(files.Exists(own));
  // A name that leads to nothing counts as not one's own rather than as an error, so repeating the
  // erase does no harm.
  EXPECT_EQ(files.EraseOwnFile(own, ownIdentity), OwnFileErase::kNotOwn) << "once the name is free";
}

TYPED_TEST(FileSystemContractTest, WholeFilesRoundTripAndReplaceTheirNamesakes) {
  FileSystem& files = this->files();
  // Contains a zero byte and 0xFF, so an implementation that treated the contents as text or
  // stopped at a zero would fail the round trip.
  const Bytes manifest = {'r', 'u', 'n', 0, 0xFF};
  ASSERT_TRUE(files.WriteFileDurably(this->PathOf("manifest"), manifest));
  EXPECT_EQ(files.ReadWholeFile(this->PathOf("manifest")), manifest);
  ASSERT_TRUE(files.WriteFileDurably(this->PathOf("manifest"), Bytes{7}));
  EXPECT_EQ(files.ReadWholeFile(this->PathOf("manifest")), Bytes{7}) << "the longer old file is replaced whole";
  ASSERT_TRUE(files.WriteFileDurably(this->PathOf("empty"), Bytes{}));
  // An empty file reads as an empty vector, distinct from the nullopt given for a directory or a
  // missing name.
  EXPECT_EQ(files.ReadWholeFile(this->PathOf("empty")), Bytes{});

  this->setup_.MakeDirectory(this->PathOf("sub"));
  EXPECT_EQ(files.ReadWholeFile(this->PathOf("sub")), std::nullopt) << "a directory";
  EXPECT_EQ(files.ReadWholeFile(this->PathOf("missing")), std::nullopt);
  EXPECT_FALSE(files.WriteFileDurably(this->PathOf("sub"), manifest)) << "onto a directory";
  EXPECT_FALSE(files.WriteFileDurably(this->PathOf("nowhere/file"), manifest)) << "its directory is missing";
  EXPECT_FALSE(files.Exists(this->PathOf("nowhere")));
}

// What the backup store keeps is its user's alone from the start; a file
// given another's access keeps it when it takes that file's place.
TYPED_TEST(FileSystemContractTest, NewFilesAreTheUsersAloneUntilGivenAnAccessTheyKeep) {
  FileSystem& files = this->files();
  const std::string model = this->PathOf("NAME2.DAT");
  ASSERT_TRUE(files.WriteFileDurably(model, Bytes{1}));
  EXPECT_FALSE(files.OpenToOthers(model));
  ASSERT_TRUE(files.SetAccess(model, TypeParam::SharedAccess()));
  EXPECT_TRUE(files.OpenToOthers(model));
  const std::optional<FileAccess> access = files.AccessOf(model);
  ASSERT_TRUE(access);
  const std::string copy = this->PathOf(".rollshear-NAME2.DAT");
  ASSERT_TRUE(files.WriteFileDurably(copy, Bytes{2}));
  // The access is set on the copy before the rename, so the file appears under its final name with
  // the access already in place.
  ASSERT_TRUE(files.SetAccess(copy, *access));
  EXPECT_EQ(files.AccessOf(copy), access);
  ASSERT_TRUE(files.RenameReplacing(copy, model));
  EXPECT_EQ(files.AccessOf(model), access) << "kept as it takes the file's place";
  // Writing a whole file does not carry over the access of the one it replaces. A caller who wants
  // to keep it must read it with AccessOf first and set it again.
  ASSERT_TRUE(files.WriteFileDurably(model, Bytes{3}));
  EXPECT_FALSE(files.OpenToOthers(model)) << "written anew, it is its user's alone again";
  EXPECT_FALSE(files.AccessOf(this->PathOf("missing")));
  EXPECT_FALSE(files.SetAccess(this->PathOf("missing"), *access));

  const std::string directory = this->PathOf("run");
  ASSERT_TRUE(files.MakeDirectory(directory));
  EXPECT_FALSE(files.OpenToOthers(directory));
  // MakeDirectory makes exactly one new directory: a taken name or a missing parent is a failure,
  // whereas MakeDirectories accepts a directory that exists and makes the parents.
  EXPECT_FALSE(files.MakeDirectory(directory)) << "a name taken";
  EXPECT_FALSE(files.MakeDirectory(model)) << "a name taken by a file";
  EXPECT_FALSE(files.MakeDirectory(this->PathOf("missing/run"))) << "its parent missing";
  const std::optional<std::string> identity = files.IdentityOf(directory);
  ASSERT_TRUE(identity);
  // Identity belongs to the directory and not to the spelling of its path, so a trailing slash
  // makes no difference.
  EXPECT_EQ(files.IdentityOf(directory + "/"), identity);
  EXPECT_NE(files.IdentityOf(this->setup_.root()), identity);
  EXPECT_FALSE(files.IdentityOf(this->PathOf("missing")));
}

TYPED_TEST(FileSystemContractTest, RenameReplacingReplacesFilesAndEmptyDirectoriesOnly) {
  FileSystem& files = this->files();
  this->MakeFile("NAME2.TMP", {1});
  this->MakeFile("NAME2.DAT", {2});
  // Opened before the rename so that it refers to the file about to be replaced. Where open files
  // cannot be replaced it stays null, and the check further down is passed over.
  std::unique_ptr<RecordFile> oldHandle = TypeParam::kReplacesOpenFiles ? this->Open("NAME2.DAT", 1) : nullptr;
  ASSERT_TRUE(files.RenameReplacing(this->PathOf("NAME2.TMP"), this->PathOf("NAME2.DAT")));
  EXPECT_FALSE(files.Exists(this->PathOf("NAME2.TMP")));
  EXPECT_EQ(files.ReadWholeFile(this->PathOf("NAME2.DAT")), Bytes{1});
  if (oldHandle) {
    Bytes old(1);
    oldHandle->ReadRecord(0, old);
    EXPECT_EQ(old, Bytes{2}) << "an open handle keeps the replaced file";
  }
  EXPECT_FALSE(files.RenameReplacing(this->PathOf("missing"), this->PathOf("other")));

  // A folder of a backup made under a temporary name, then put in place.
  this->setup_.MakeDirectory(this->PathOf("new"));
  // One file inside each of "new" and "full" matters: the first shows that contents move with
  // their directory, the second makes its directory an unfit target.
  this->MakeFile("new/INDIV2.DAT", {3});
  this->setup_.MakeDirectory(this->PathOf("empty"));
  this->setup_.MakeDirectory(this->PathOf("full"));
  this->MakeFile("full/kept", {4});
  // These four refusals must leave both sides as they were, since the renames and listings that
  // follow use the same files and directories.
  EXPECT_FALSE(files.RenameReplacing(this->PathOf("NAME2.DAT"), this->PathOf("empty"))) << "file onto directory";
  EXPECT_FALSE(files.RenameReplacing(this->PathOf("new"), this->PathOf("NAME2.DAT"))) << "directory onto file";
  EXPECT_FALSE(files.RenameReplacing(this->PathOf("new"), this->PathOf("full"))) << "onto a directory with files";
  EXPECT_FALSE(files.RenameReplacing(this->PathOf("new"), this->PathOf("new/inside"))) << "into itself";
  // An empty directory may be replaced by another one, whose contents come along: "new/INDIV2.DAT"
  // is afterwards found as "empty/INDIV2.DAT". The next rename moves it to a name that is free.
  ASSERT_TRUE(files.RenameReplacing(this->PathOf("new"), this->PathOf("empty")));
  EXPECT_EQ(files.ReadWholeFile(this->PathOf("empty/INDIV2.DAT")), Bytes{3});
  ASSERT_TRUE(files.RenameReplacing(this->PathOf("empty"), this->PathOf("moved")));
  EXPECT_EQ(files.ListDirectory(this->setup_.root()), (std::vector<std::string>{"NAME2.DAT", "full", "moved"}));
  EXPECT_EQ(files.ListDirectory(this->PathOf("moved")), std::vector<std::string>{"INDIV2.DAT"});
  EXPECT_EQ(files.ReadWholeFile(this->PathOf("full/kept")), Bytes{4});
}

TYPED_TEST(FileSystemContractTest, DirectoriesAreMadeWithTheirParentsAndRemovedWithTheirFiles) {
  FileSystem& files = this->files();
  const std::string backups = this->PathOf("state/rollshear/backups");
  // None of the three levels exists yet, so this has to make "state", "rollshear" and "backups" in
  // turn and accept the trailing slash.
  ASSERT_TRUE(files.MakeDirectories(backups + "/"));
  EXPECT_TRUE(files.MakeDirectories(backups)) << "made already";
  EXPECT_TRUE(files.IsDirectory(this->PathOf("state/rollshear")));
  EXPECT_TRUE(files.SyncDirectory(backups));
  EXPECT_FALSE(files.SyncDirectory(this->PathOf("missing")));
  this->MakeFile("state/file", {1});
  EXPECT_FALSE(files.IsDirectory(this->PathOf("state/file")));
  EXPECT_FALSE(files.IsDirectory(this->PathOf("missing")));
  EXPECT_FALSE(files.MakeDirectories(this->PathOf("state/file/below"))) << "a file lies on the path";

  ASSERT_TRUE(files.WriteFileDurably(backups + "/INDIV2.DAT", Bytes{1, 2}));
  ASSERT_TRUE(files.WriteFileDurably(backups + "/manifest", Bytes{3}));
  // Removal goes one level deep: files directly inside are deleted with the directory, but a
  // subdirectory makes the call fail. A tree therefore has to be removed from the bottom up, as
  // the steps below do.
  EXPECT_FALSE(files.RemoveDirectoryWithFiles(this->PathOf("state/rollshear"))) << "it holds a directory";
  EXPECT_TRUE(files.IsDirectory(backups));
  EXPECT_TRUE(files.RemoveDirectoryWithFiles(backups));
  EXPECT_FALSE(files.Exists(backups));
  EXPECT_FALSE(files.Exists(backups + "/manifest"));
  EXPECT_TRUE(files.RemoveDirectoryWithFiles(this->PathOf("state/rollshear"))) << "empty now";
  EXPECT_FALSE(files.RemoveDirectoryWithFiles(this->PathOf("state/rollshear")));
  EXPECT_FALSE(files.RemoveDirectoryWithFiles(this->PathOf("state/file")));
}

TYPED_TEST(FileSystemContractTest, AbsolutePathsAndTheSpaceOfPathsNotMadeYet) {
  FileSystem& files = this->files();
  this->setup_.MakeDirectory(this->PathOf("paf"));
  const std::optional<std::string> root = files.AbsolutePath(this->setup_.root());
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(IsAbsolute(*root)) << *root;
  // Doubled and trailing slashes are dropped. The expected value is built from the returned root
  // and not from setup_.root(), so the check holds however an implementation spells that root.
  EXPECT_EQ(files.AbsolutePath(this->setup_.root() + "//paf/"), *root + "/paf");
  EXPECT_EQ(files.AbsolutePath(this->PathOf("missing")), std::nullopt);

  const std::optional<SpaceInfo> here = files.SpaceAt(this->setup_.root());
  // None of "not", "made" and "yet" exists, and still the space is reported, for the same device
  // as the root. That lets a caller check for room before making a directory.
  const std::optional<SpaceInfo> notYet = files.SpaceAt(this->PathOf("not/made/yet"));
  ASSERT_TRUE(here.has_value());
  ASSERT_TRUE(notYet.has_value());
  EXPECT_EQ(notYet->device, here->device);
  EXPECT_GT(notYet->availableBytes, 0u);
}

// The fake's own services.

TEST(MemoryFileSystemTest, AFullDiskRefusesWhatWouldNotFit) {
  MemoryFileSystem files;
  // Placed before the limit is set, so its 100 bytes do not count against the 10 free ones.
  files.SetFile("/d/NAME2.DAT", Bytes(100, 1));
  files.SetFreeSpace(10);
  EXPECT_EQ(files.SpaceAt("/backups")->availableBytes, 10u);
  // Takes 6 of the 10 free bytes and leaves 4, so the 5 bytes for "/d/other" do not fit, and the
  // refused write must leave no file behind.
  ASSERT_TRUE(files.WriteFileDurably("/d/copy", Bytes(6, 2)));
  EXPECT_EQ(files.SpaceAt("/d")->availableBytes, 4u);
  EXPECT_FALSE(files.WriteFileDurably("/d/other", Bytes(5, 3))) << "one byte too many";
  EXPECT_FALSE(files.Exists("/d/other"));
  // Replacing "/d/copy" returns its 6 bytes to the 4 still free, which makes 10, so the new
  // contents fit exactly and leave 0.
  EXPECT_TRUE(files.WriteFileDurably("/d/copy", Bytes(10, 4))) << "the old bytes are given back";

  std::unique_ptr<RecordFile> name = files.OpenRecordFile("/d/NAME2.DAT", 2, "NAME2.DAT").file;
  ASSERT_NE(name, nullptr);
  // Overwrites bytes 0 and 1 in place, which needs no space and so works on a full disk.
  name->WriteRecord(0, Bytes{5, 5});
  // Record 50 of size 2 starts at byte 100, just past the end, so the write needs 2 more bytes
  // while 0 are free. The file must keep its 100 bytes.
  EXPECT_THROW(name->WriteRecord(50, Bytes{6, 6}), RunError) << "a record that would grow the file";
  EXPECT_EQ(files.GetFile("/d/NAME2.DAT")->size(), 100u);
  ASSERT_TRUE(files.Erase("/d/copy"));
  // Erasing the copy freed 10 bytes, so the same write through the same handle now succeeds; it
  // takes 2 of them and leaves 8.
  name->WriteRecord(50, Bytes{6, 6});
  EXPECT_EQ(files.SpaceAt("/d")->availableBytes, 8u);
}

TEST(MemoryFileSystemTest, RelativePathsAreTakenFromTheRoot) {
  MemoryFileSystem files;
  // A path without a leading slash is stored as if it had one, and the doubled slash counts as
  // one: the file is found as "/paf/INDIV2.DAT".
  files.SetFile("paf//INDIV2.DAT", {1});
  EXPECT_EQ(files.AbsolutePath("paf/"), "/paf") << "taken from /";
  EXPECT_EQ(files.AbsolutePath("paf/INDIV2.DAT"), "/paf/INDIV2.DAT");
  EXPECT_EQ(files.AbsolutePath("elsewhere"), std::nullopt);
}

TEST(MemoryFileSystemTest, SetFileAddsItsDirectories) {
  MemoryFileSystem files;
  // Makes "/home", "/home/ann" and "/home/ann/paf" on the way, so a test can place a file without
  // adding its directories first.
  files.SetFile("/home/ann/paf//INDIV2.DAT", {7});
  EXPECT_EQ(files.ListDirectory("/home"), std::vector<std::string>{"ann"});
  EXPECT_EQ(files.GetFile("/home/ann/paf/INDIV2.DAT"), Bytes{7});
  EXPECT_EQ(files.GetFile("/home/ann/paf/indiv2.dat"), std::nullopt) << "names keep their letter case";
}

}  // namespace
}  // namespace rollshear
