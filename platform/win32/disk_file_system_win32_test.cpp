// What the file services do on Windows beyond the contract that both file
// systems share (memory_file_system_test.cpp).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk_file_system.h"
#include "platform/scratch_directory.h"
#include "platform/win32/utf16.h"

namespace rollshear {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The two files hold different bytes, 1 and 2, so a read tells which of them a name leads to.
// Replacing swaps the contents only: the directory keeps the spelling it already had.
TEST(DiskFileSystemWin32Test, NamesMatchInAnyLetterCaseAndAReplacedFileKeepsItsName) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string directory = scratch.path() + "/";
  ASSERT_TRUE(files.WriteFileDurably(directory + "NAME2.DAT", Bytes{1}));
  ASSERT_TRUE(files.WriteFileDurably(directory + "name2.tmp", Bytes{2}));
  EXPECT_TRUE(files.Exists(directory + "name2.dat"));
  EXPECT_EQ(files.ReadWholeFile(directory + "Name2.Dat"), Bytes{1});

  // The target is spelled in lower case, yet it is the existing NAME2.DAT that gives way; a match
  // by exact case would leave two entries in the listing.
  ASSERT_TRUE(files.RenameReplacing(directory + "name2.tmp", directory + "name2.dat"));
  EXPECT_EQ(files.ListDirectory(scratch.path()), std::vector<std::string>{"NAME2.DAT"});
  EXPECT_EQ(files.ReadWholeFile(directory + "NAME2.DAT"), Bytes{2});
}

// The short 8.3 name Windows gives |path|; empty when there is none.
std::string ShortNameOf(const std::string& path) {
  const std::wstring wide = Utf16Of(path);
  std::wstring shortName(GetShortPathNameW(wide.c_str(), nullptr, 0), L'\0');
  const DWORD length = GetShortPathNameW(wide.c_str(), shortName.data(), static_cast<DWORD>(shortName.size()));
  shortName.resize(length);
  return Utf8Of(shortName);
}

// The backups of a data directory, and whether a run works on it, are
// found by this text: however a user types the directory, it is the same.
TEST(DiskFileSystemWin32Test, EveryWayOfWritingADirectoryGivesOneAbsolutePath) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string base = files.AbsolutePath(scratch.path()).value();
  const std::string family = "M\xc3\xbcller \xc3\x85gren \xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1 "
                             "\xe5\xae\xb6\xe6\x97\x8f";
  ASSERT_TRUE(files.MakeDirectories(base + "/" + family + "/Family Tree"));
  const std::string canonical = base + "/" + family + "/Family Tree";
  const std::string upper = "M\xc3\x9cLLER \xc3\x85GREN \xce\x95\xce\x9b\xce\x9b\xce\x86\xce\x94\xce\x91 "
                            "\xe5\xae\xb6\xe6\x97\x8f";
  std::string backslashed = base + "\\" + family + "\\Family Tree\\";
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  ASSERT_TRUE(SetCurrentDirectoryW(Utf16Of(base + "/" + family).c_str()));
  const std::string shortName = ShortNameOf(canonical);
  const std::string spellings[] = {
      canonical,
      canonical + "/",
      backslashed,
      base + "/" + upper + "/FAMILY TREE",
      base + "/" + family + "/family tree//",
      base + "/" + family + "/Family Tree/../Family Tree",
      base.substr(0, 2) + "Family Tree",
      "Family Tree",
      shortName.empty() ? canonical : shortName,
  };
  for (const std::string& spelling : spellings) {
    EXPECT_EQ(files.AbsolutePath(spelling), canonical) << spelling;
  }
  SetCurrentDirectoryW(Utf16Of(base).c_str());
  EXPECT_FALSE(shortName.empty()) << "no short name to try";
  EXPECT_NE(shortName, canonical);
  EXPECT_EQ(files.AbsolutePath(base + "/no such directory"), std::nullopt);
}

TEST(DiskFileSystemWin32Test, PathsComeBackWithForwardSlashes) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  ASSERT_TRUE(files.MakeDirectories(scratch.path() + "\\PAF\\data"));
  // The separator at the end must go: the expected path below has none.
  std::string backslashed = scratch.path() + "\\PAF\\data\\";
  const std::optional<std::string> absolute = files.AbsolutePath(backslashed);
  ASSERT_TRUE(absolute.has_value());
  // The scratch path goes through the same call, since its own text may be neither absolute nor
  // spelled with forward slashes.
  EXPECT_EQ(*absolute, files.AbsolutePath(scratch.path()).value() + "/PAF/data");
  EXPECT_EQ(absolute->find('\\'), std::string::npos) << *absolute;
  ASSERT_GE(absolute->size(), 3u);
  EXPECT_EQ(absolute->substr(1, 2), ":/") << *absolute;
  EXPECT_EQ(files.AbsolutePath(absolute->substr(0, 2) + "\\"), absolute->substr(0, 3)) << "a drive's root";
}

// A file with a second name (a hard link, as the system's "mklink /H"
// makes) says so.
TEST(DiskFileSystemWin32Test, StatusTellsTheNamesOfAFile) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string file = scratch.path() + "/INDIV2.DAT";
  const std::string other = scratch.path() + "/copy.dat";
  ASSERT_TRUE(files.WriteFileDurably(file, Bytes{1, 2, 3}));
  EXPECT_EQ(files.StatusOf(file)->names, 1u);
  ASSERT_TRUE(CreateHardLinkW(Utf16Of(other).c_str(), Utf16Of(file).c_str(), nullptr));
  for (const std::string& name : {file, other}) {
    const std::optional<FileStatus> status = files.StatusOf(name);
    ASSERT_TRUE(status.has_value()) << name;
    EXPECT_EQ(status->kind, FileKind::kRegular) << name;
    EXPECT_FALSE(status->symbolicLink) << name;
    EXPECT_EQ(status->names, 2u) << name;
    EXPECT_EQ(status->size, 3u) << name;
  }
}

// A symbolic link says where it leads, where the system lets the user make
// one.
TEST(DiskFileSystemWin32Test, StatusTellsWhereALinkLeads) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string other = scratch.path() + "/copy.dat";
  ASSERT_TRUE(files.WriteFileDurably(other, Bytes{1, 2, 3}));
  const std::string link = scratch.path() + "/MARR2.DAT";
  // Wine makes a link of the host's that Windows programs do not see as one.
  const bool made = CreateSymbolicLinkW(Utf16Of(link).c_str(), Utf16Of(other).c_str(), 0) != 0;
  const DWORD attributes = GetFileAttributesW(Utf16Of(link).c_str());
  if (!made || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "no symbolic link that the system tells as one can be made here";
  }
  const std::optional<FileStatus> status = files.StatusOf(link);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->symbolicLink);
  EXPECT_EQ(status->kind, FileKind::kRegular);
  EXPECT_EQ(status->linkTarget, files.AbsolutePath(other));
}

// There is no lock on a directory: the lock file stands in for it, hidden,
// there only while held, and seen in use by a look; the system erases it
// when its holder ends.
TEST(DiskFileSystemWin32Test, TheLockFileIsHiddenAndInUseOnlyWhileHeld) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string lockFile = scratch.path() + "/rollshear.lock";
  EXPECT_FALSE(files.DirectoryLockHeld(scratch.path()));
  EXPECT_NE(files.LockDirectory(scratch.path()).lock, nullptr) << "the platform's lock is always taken";
  {
    const LockFileResult held = files.MakeLockFile(lockFile, Bytes{'a', 'b'});
    ASSERT_NE(held.file, nullptr) << "errno " << held.osError;
    const DWORD attributes = GetFileAttributesW(Utf16Of(lockFile).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "no lock file while held";
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_TRUE(files.LockFileInUse(lockFile));
    EXPECT_EQ(files.ReadWholeFile(lockFile), (Bytes{'a', 'b'})) << "its words are read while it is held";
    EXPECT_EQ(files.MakeLockFile(lockFile, Bytes{'c'}).osError, EEXIST);
    EXPECT_FALSE(files.EraseHolding(lockFile, Bytes{'a', 'b'})) << "a held lock file is not erased";
    EXPECT_FALSE(files.Erase(lockFile));
  }
  EXPECT_FALSE(files.Exists(lockFile)) << "the lock file outlived the lock";
}

// A lock file that a crash of the system left behind is in use by no one,
// and goes only while it holds what was read of it.
TEST(DiskFileSystemWin32Test, ALockFileLeftBehindIsInUseByNoOneAndErasedByItsWords) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string lockFile = scratch.path() + "/rollshear.lock";
  ASSERT_TRUE(files.WriteFileDurably(lockFile, Bytes{1, 2}));
  EXPECT_FALSE(files.LockFileInUse(lockFile));
  EXPECT_EQ(files.MakeLockFile(lockFile, Bytes{3}).osError, EEXIST);
  EXPECT_FALSE(files.EraseHolding(lockFile, Bytes{1}));
  EXPECT_TRUE(files.Exists(lockFile));
  EXPECT_TRUE(files.EraseHolding(lockFile, Bytes{1, 2}));
  EXPECT_FALSE(files.Exists(lockFile));
}

// Another program's handle in each share mode: any of them keeps a data
// file from a change (the open that shares nothing fails), and a hold the
// run has taken keeps out a later one that does not share writing and
// deleting, while the run's own opens work.
TEST(DiskFileSystemWin32Test, AFileOpenElsewhereInAnyShareModeIsInUse) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string file = scratch.path() + "/NAME2.DAT";
  ASSERT_TRUE(files.WriteFileDurably(file, Bytes{1, 2, 3}));
  for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE},
                            DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
    SCOPED_TRACE(share);
    HANDLE other = CreateFileW(Utf16Of(file).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    const HoldResult held = files.HoldForChange(file);
    EXPECT_EQ(held.hold, nullptr);
    EXPECT_EQ(held.refusal, UseRefusal::kInUse);
    CloseHandle(other);
  }
  const HoldResult held = files.HoldForChange(file);
  ASSERT_NE(held.hold, nullptr) << static_cast<int>(held.refusal);
  EXPECT_EQ(files.ReadWholeFile(file), (Bytes{1, 2, 3})) << "the run's own reads work while it holds the file";
  EXPECT_NE(files.OpenRecordFile(file, 1, "NAME2.DAT").file, nullptr) << "and its opens for writing";
  HANDLE later = CreateFileW(Utf16Of(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(later, INVALID_HANDLE_VALUE) << "a program that does not share deleting came in";
  if (later != INVALID_HANDLE_VALUE) CloseHandle(later);
}

// The words of an access's text that name its attributes ("" for none).
std::string AttributesIn(const std::optional<FileAccess>& access) {
  if (!access) return "no access";
  const std::size_t words = access->text.find(" attributes ");
  return words == std::string::npos ? "" : access->text.substr(words);
}

// The hidden, system and read-only attributes are part of a file's access,
// given with it, kept by the exchange and taken away again. (Wine keeps a
// DACL as the host's permission bits and gives one set on an existing file
// back with everyone's right to read: only the attributes are compared.)
TEST(DiskFileSystemWin32Test, AttributesAreKeptWithTheAccess) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string model = scratch.path() + "/NAME2.DAT";
  const std::string copy = scratch.path() + "/NAME2.TMP";
  constexpr DWORD kHiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(files.WriteFileDurably(model, Bytes{1}));
  ASSERT_TRUE(files.WriteFileDurably(copy, Bytes{2}));
  ASSERT_TRUE(SetFileAttributesW(Utf16Of(model).c_str(), kHiddenSystem));
  const std::optional<FileAccess> hidden = files.AccessOf(model);
  EXPECT_EQ(AttributesIn(hidden), " attributes HS");
  ASSERT_TRUE(files.SetAccess(copy, *hidden));
  EXPECT_EQ(GetFileAttributesW(Utf16Of(copy).c_str()) & kHiddenSystem, kHiddenSystem);
  ASSERT_TRUE(files.RenameReplacing(copy, model));
  EXPECT_EQ(AttributesIn(files.AccessOf(model)), " attributes HS") << "the exchange keeps them";
  ASSERT_TRUE(SetFileAttributesW(Utf16Of(model).c_str(), FILE_ATTRIBUTE_NORMAL));
  const std::optional<FileAccess> plain = files.AccessOf(model);
  EXPECT_EQ(AttributesIn(plain), "");
  ASSERT_TRUE(files.SetAccess(model, *hidden));
  EXPECT_EQ(AttributesIn(files.AccessOf(model)), " attributes HS") << "given back";
  ASSERT_TRUE(files.SetAccess(model, *plain));
  EXPECT_EQ(AttributesIn(files.AccessOf(model)), "") << "taken away again";
  // A read-only file's access, given to another: its descriptor (which
  // wine derives from the bit that holds the attribute) and the attribute
  // both leave it read-only.
  ASSERT_TRUE(SetFileAttributesW(Utf16Of(model).c_str(), FILE_ATTRIBUTE_READONLY));
  const std::optional<FileAccess> readOnly = files.AccessOf(model);
  EXPECT_EQ(AttributesIn(readOnly), " attributes R");
  const std::string other = scratch.path() + "/INDIV2.DAT";
  ASSERT_TRUE(files.WriteFileDurably(other, Bytes{3}));
  ASSERT_TRUE(files.SetAccess(other, *readOnly));
  EXPECT_EQ(AttributesIn(files.AccessOf(other)), " attributes R");
  ASSERT_TRUE(files.SetAccess(other, *plain));
  EXPECT_EQ(AttributesIn(files.AccessOf(other)), "") << "made writable again";
  EXPECT_TRUE(files.WriteFileDurably(other, Bytes{4}));
  ASSERT_TRUE(SetFileAttributesW(Utf16Of(model).c_str(), FILE_ATTRIBUTE_NORMAL));
}

// A file the program made is erased only while its name leads to it.
TEST(DiskFileSystemWin32Test, OnlyTheFileMadeIsErasedAsOnesOwn) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string path = scratch.path() + "/NAME2.TMP";
  OpenResult made = files.CreateRecordFile(path, 1, "NAME2.TMP");
  ASSERT_NE(made.file, nullptr);
  const std::string identity = made.file->identity();
  EXPECT_TRUE(identity.starts_with("volume ")) << identity;
  made.file->Close();
  ASSERT_TRUE(files.WriteFileDurably(scratch.path() + "/theirs", Bytes{9}));
  ASSERT_TRUE(files.RenameReplacing(scratch.path() + "/theirs", path));
  EXPECT_EQ(files.EraseOwnFile(path, identity), OwnFileErase::kNotOwn);
  EXPECT_EQ(files.ReadWholeFile(path), Bytes{9});
  OpenResult own = files.CreateRecordFile(scratch.path() + "/own", 1, "NAME2.TMP");
  ASSERT_NE(own.file, nullptr);
  const std::string ownIdentity = own.file->identity();
  EXPECT_EQ(files.EraseOwnFile(scratch.path() + "/own", ownIdentity), OwnFileErase::kErased);
  own.file->Close();
  EXPECT_FALSE(files.Exists(scratch.path() + "/own"));
}

// A device's name exists in every directory. Opening one may already act,
// and reading NUL gives no bytes, as an empty file would.
TEST(DiskFileSystemWin32Test, DevicesAreNoFiles) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  for (const std::string& device : {std::string("NUL"), scratch.path() + "/NUL", scratch.path() + "/COM1",
                                    std::string("//./pipe/rollshear-no-such-pipe")}) {
    SCOPED_TRACE(device);
    const std::optional<FileStatus> status = files.StatusOf(device);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->kind, FileKind::kSpecial);
    const OpenResult opened = files.OpenRecordFile(device, 4, "INDIV2.DAT");
    EXPECT_EQ(opened.file, nullptr);
    EXPECT_EQ(opened.osError, kNotRegularFileError);
    EXPECT_EQ(files.ReadWholeFile(device), std::nullopt);
    const OpenResult created = files.CreateRecordFile(device, 4, "NAME2.TMP");
    EXPECT_EQ(created.file, nullptr);
    EXPECT_EQ(created.osError, EEXIST);
    EXPECT_EQ(files.AbsolutePath(device), std::nullopt);
  }
}

// The device namespace also leads to the files of a drive. A path after
// "\\?\" is taken as it is, so it is written with "\" throughout.
TEST(DiskFileSystemWin32Test, ADrivesPathInTheDeviceNamespaceIsNoDevice) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  ASSERT_TRUE(files.WriteFileDurably(scratch.path() + "/INDIV2.DAT", Bytes{1, 2, 3}));
  // The prefixes below need a full path with its drive, such as C:/x, as nothing resolves a
  // relative one behind them.
  const std::string absolute = files.AbsolutePath(scratch.path()).value();
  std::string backslashed = absolute;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  // With C:/x as the scratch directory the three rows ask for //?/C:/x, //./C:/x and \\?\C:\x.
  const struct {
    std::string directory;
    std::string file;
  } cases[] = {
      {"//?/" + absolute, "//?/" + absolute + "/INDIV2.DAT"},
      {"//./" + absolute, "//./" + absolute + "/INDIV2.DAT"},
      {"\\\\?\\" + backslashed, "\\\\?\\" + backslashed + "\\INDIV2.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    const std::optional<FileStatus> directory = files.StatusOf(c.directory);
    ASSERT_TRUE(directory.has_value());
    EXPECT_EQ(directory->kind, FileKind::kDirectory);
    EXPECT_EQ(files.ReadWholeFile(c.file), (Bytes{1, 2, 3}));
  }
}

TEST(DiskFileSystemWin32Test, CreateRecordFileRefusesANameInAnyLetterCase) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  ASSERT_TRUE(files.WriteFileDurably(scratch.path() + "/NAME2.TMP", Bytes{5}));
  // Differs from the file on disk in case only, so a create must find the name taken.
  const OpenResult created = files.CreateRecordFile(scratch.path() + "/name2.tmp", 1, "NAME2.TMP");
  EXPECT_EQ(created.file, nullptr);
  EXPECT_EQ(created.osError, EEXIST);
  // The old byte shows that the refused create neither emptied nor replaced the file.
  EXPECT_EQ(files.ReadWholeFile(scratch.path() + "/NAME2.TMP"), Bytes{5});
}

// What the backup store makes is its user's alone, and so is what is made
// in it; a file given another's descriptor (a DACL that lets everyone in,
// protected from its folder's) keeps it, and a new one written over it is
// private again.
TEST(DiskFileSystemWin32Test, TheStoreIsTheUsersAloneAndADescriptorIsCopiedWhole) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string store = scratch.path() + "/store";
  ASSERT_TRUE(files.MakeDirectory(store));
  EXPECT_FALSE(files.OpenToOthers(store));
  ASSERT_TRUE(files.WriteFileDurably(store + "/MANIFEST", Bytes{1}));
  EXPECT_FALSE(files.OpenToOthers(store + "/MANIFEST"));
  const std::optional<FileAccess> own = files.AccessOf(store + "/MANIFEST");
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->text.starts_with("O:")) << own->text;

  const std::string model = scratch.path() + "/NAME2.DAT";
  ASSERT_TRUE(files.WriteFileDurably(model, Bytes{2}));
  ASSERT_TRUE(files.SetAccess(model, {"D:P(A;;FA;;;WD)"}));
  EXPECT_TRUE(files.OpenToOthers(model));
  const std::optional<FileAccess> shared = files.AccessOf(model);
  ASSERT_TRUE(shared);
  // Wine keeps a DACL as the host's permission bits, and gives back the
  // entry for everyone in their rights.
  EXPECT_NE(shared->text.find(";;;WD)"), std::string::npos) << shared->text;
  const std::string copy = scratch.path() + "/NAME2.TMP";
  const OpenResult created = files.CreateRecordFile(copy, 1, "NAME2.TMP");
  ASSERT_TRUE(created.file);
  EXPECT_FALSE(files.OpenToOthers(copy)) << "new, its user's alone";
  ASSERT_TRUE(files.SetAccess(copy, *shared));
  created.file->Close();
  ASSERT_TRUE(files.RenameReplacing(copy, model));
  EXPECT_EQ(files.AccessOf(model), shared) << "the exchange keeps it";
  ASSERT_TRUE(files.WriteFileDurably(model, Bytes{3}));
  EXPECT_FALSE(files.OpenToOthers(model)) << "written anew";
  EXPECT_FALSE(files.SetAccess(model, {"not a descriptor"}));
}

TEST(DiskFileSystemWin32Test, ADirectoryIsKnownByItsIdentityWhateverItsSpelling) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  const std::string data = scratch.path() + "/Paf";
  ASSERT_TRUE(files.MakeDirectories(data));
  const std::optional<std::string> identity = files.IdentityOf(data);
  ASSERT_TRUE(identity);
  EXPECT_TRUE(identity->starts_with("volume ")) << *identity;
  std::string backslashed = scratch.path() + "\\PAF\\";
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  EXPECT_EQ(files.IdentityOf(backslashed), identity);
  ASSERT_TRUE(files.RenameReplacing(data, scratch.path() + "/moved"));
  ASSERT_TRUE(files.MakeDirectories(data));
  EXPECT_NE(files.IdentityOf(data), identity) << "another directory in its place";
  EXPECT_EQ(files.IdentityOf(scratch.path() + "/moved"), identity);
  EXPECT_FALSE(files.IdentityOf(scratch.path() + "/gone"));
}

TEST(DiskFileSystemWin32Test, APathBeyondWhatWindowsTakesIsTold) {
  ScratchDirectory scratch;
  DiskFileSystem files;
  EXPECT_FALSE(files.PathTooLong(scratch.path() + "/" + std::string(100, 'a'), FileKind::kDirectory));
  const std::string endless = scratch.path() + "/" + std::string(40000, 'a');
  const std::optional<std::string> why = files.PathTooLong(endless, FileKind::kRegular);
  ASSERT_TRUE(why);
  EXPECT_TRUE(why->starts_with(std::to_string(Utf16Of(endless).size()) + " characters long, beyond the "))
      << *why;
}

}  // namespace
}  // namespace rollshear
