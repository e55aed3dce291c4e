/*
 * Checks the directories found for set and unset variables, and the form of the timestamps. Each
 * directory case changes the real environment of the test process through guard objects, which put
 * the old values back before the next case starts. The guards must therefore be made before the
 * environment is asked, and outlive the questions.
 */
#include "platform/host_environment.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace rollshear {
namespace {

// Sets an environment variable for one test and puts the old value back.
class SavedVariable {
 public:
  SavedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    // Room for the longest value Windows allows, with its null.
    wchar_t old[32768];
    const DWORD length = GetEnvironmentVariableW(name, old, 32768);
    had_ = length > 0;
    if (had_) old_.assign(old, length);
    SetEnvironmentVariableW(name, value);
  }
  // A null value removes the variable, so one that was unset does not come back as an empty one.
  ~SavedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

 private:
  const wchar_t* name_;
  bool had_ = false;
  std::wstring old_;
};

// Without either variable there is no state directory: not "/AppData/Local",
// which would put the backups at the top of the current drive.
TEST(SystemEnvironmentWin32Test, StateAndHomeComeFromTheUserProfile) {
  struct Case {
    const wchar_t* localAppData;  // null: unset
    const wchar_t* userProfile;
    const char* state;
    const char* home;
  };
  const Case cases[] = {
      {L"C:\\Users\\Ann\\AppData\\Local\\", L"C:\\Users\\Ann", "C:/Users/Ann/AppData/Local", "C:/Users/Ann"},
      {nullptr, L"D:\\Home\\Bob\\", "D:/Home/Bob/AppData/Local", "D:/Home/Bob"},
      {L"E:\\State", nullptr, "E:/State", ""},
      {nullptr, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LOCALAPPDATA ") + (c.localAppData ? "set" : "unset") + ", USERPROFILE " +
                 (c.userProfile ? "set" : "unset"));
    SavedVariable local(L"LOCALAPPDATA", c.localAppData);
    SavedVariable profile(L"USERPROFILE", c.userProfile);
    SystemEnvironment environment;
    EXPECT_EQ(environment.StateDirectory(), c.state);
    EXPECT_EQ(environment.HomeDirectory(), c.home);
  }
}

TEST(SystemEnvironmentWin32Test, TimestampsAreUtcInTheirOneForm) {
  EXPECT_EQ(FormatUtcTimestamp(0), "1970-01-01T00:00:00Z");
  // The last second of a leap day: 11016 days of 86400 seconds, plus 86399.
  EXPECT_EQ(FormatUtcTimestamp(951868799), "2000-02-29T23:59:59Z");
  const std::string now = SystemEnvironment().UtcTimestamp();
  // Ten characters of date, T, eight of time and Z; checked first because the next lines index
  // into the text.
  ASSERT_EQ(now.size(), 20u) << now;
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now.back(), 'Z');
}

}  // namespace
}  // namespace rollshear
