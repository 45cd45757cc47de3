#include "machine/boot_config.h"

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testkit/test_machine.h"

namespace machine {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void Set(const char* name, const char* value) {
    Save(name);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had) {
        setenv(it->name.c_str(), it->value.c_str(), 1);
      } else {
        unsetenv(it->name.c_str());
      }
    }
  }

 private:
  struct Saved {
    std::string name, value;
    bool had;
  };
  void Save(const char* name) {
    const char* v = getenv(name);
    saved_.push_back({name, v ? v : "", v != nullptr});
  }
  std::vector<Saved> saved_;
};

BootConfig Drives(const testkit::TempDir& tmp) {
  BootConfig c;
  fs::create_directories(tmp.Join("c/Work/x y"));
  fs::create_directories(tmp.Join("c/Work/Deep"));
  c.drive_roots[2] = tmp.Join("c");
  c.drive_roots[4] = tmp.Join("c/Work");
  c.drive_roots[25] = std::string(1, '/');
  c.host_cwd = tmp.Join("c");
  return c;
}

TEST(BootConfigTest, DosPathOfTakesTheLongestRoot) {
  testkit::TempDir tmp;
  BootConfig c = Drives(tmp);
  std::string dos;
  ASSERT_TRUE(c.DosPathOf(tmp.Join("c/Work/Deep"), &dos));
  EXPECT_EQ(dos, "E:\\Deep");
  ASSERT_TRUE(c.DosPathOf(tmp.Join("c"), &dos));
  EXPECT_EQ(dos, "C:\\");
  ASSERT_TRUE(c.DosPathOf(tmp.Join("c//./Other/"), &dos));
  EXPECT_EQ(dos, "C:\\Other");
  ASSERT_TRUE(c.DosPathOf(tmp.Join("cc"), &dos));  // a longer name is no child of c
  EXPECT_EQ(dos[0], 'Z');
  EXPECT_FALSE(c.DosPathOf(tmp.Join("c/Work/x y"), &dos));  // a name DOS cannot see
  EXPECT_FALSE(c.DosPathOf("relative/path", &dos));
  EXPECT_FALSE(c.DosPathOf(tmp.Join("c/../c"), &dos));
  c.drive_roots[25].clear();
  EXPECT_FALSE(c.DosPathOf("/usr/bin", &dos));
}

TEST(BootConfigTest, ValidateRefusesWithTheVariableToSet) {
  testkit::TempDir tmp;
  BootConfig c = Drives(tmp);
  std::string error;
  EXPECT_TRUE(c.Validate(&error)) << error;

  BootConfig bad = c;
  bad.drive_roots[3] = "relative";
  EXPECT_FALSE(bad.Validate(&error));
  EXPECT_NE(error.find("DOS_DRIVE_D"), std::string::npos) << error;
  bad.drive_roots[3] = tmp.Join("missing");
  EXPECT_FALSE(bad.Validate(&error));
  EXPECT_NE(error.find("DOS_DRIVE_D"), std::string::npos) << error;

  bad = c;
  bad.drive_roots[25].clear();
  bad.host_cwd = "/usr";
  EXPECT_FALSE(bad.Validate(&error));
  EXPECT_NE(error.find("lies on no drive"), std::string::npos) << error;
  EXPECT_NE(error.find("DOS_DRIVE_C"), std::string::npos) << error;

  bad = c;
  bad.host_cwd = tmp.Join("c/Work/x y");
  EXPECT_FALSE(bad.Validate(&error));
  EXPECT_NE(error.find("DOS_DRIVE_E"), std::string::npos) << error;

  // 64 characters after "C:\" start; 65 do not.
  std::string deep = tmp.Join("c/" + std::string(31, 'A') + "/" + std::string(32, 'B'));
  fs::create_directories(deep + "C");
  bad = c;
  bad.host_cwd = deep;
  EXPECT_TRUE(bad.Validate(&error)) << error;
  bad.host_cwd = deep + "C";
  EXPECT_FALSE(bad.Validate(&error));
  EXPECT_NE(error.find("65"), std::string::npos) << error;
  EXPECT_NE(error.find("DOS_DRIVE_C"), std::string::npos) << error;
}

TEST(BootConfigTest, FromProcessReadsTheEnvironment) {
  testkit::TempDir tmp;
  fs::create_directories(tmp.Join("d/bin"));
  ScopedEnv env;
  env.Set("DOS_DRIVE_C", nullptr);
  env.Set("DOS_DRIVE_Z", nullptr);
  env.Set("DOS_DRIVE_D", tmp.Join("d/").c_str());
  env.Set("DOS_VERSION", "3.30");
  env.Set("DOS_CONSOLE", "/dev/null");
  env.Set("COMSPEC", nullptr);
  env.Set("DOS_PATH", nullptr);
  env.Set("PATH", (tmp.Join("d/bin") + "::relative:" + tmp.Join("d/x y")).c_str());
  char arg0[] = "prog", arg1[] = "A*";
  char* argv[] = {arg0, arg1, nullptr};
  BootConfig c;
  std::string error;
  ASSERT_TRUE(BootConfig::FromProcess(2, argv, &c, &error)) << error;
  EXPECT_EQ(c.drive_roots[3], tmp.Join("d"));
  EXPECT_EQ(c.drive_roots[2], fs::current_path().string());
  EXPECT_EQ(c.drive_roots[25], "/");
  EXPECT_TRUE(c.write_protected[25]);  // the host's root by default takes no change
  EXPECT_FALSE(c.write_protected[3]);
  EXPECT_EQ(c.version_major, 3);
  EXPECT_EQ(c.version_minor, 30);
  EXPECT_EQ(c.console_path, "/dev/null");
  EXPECT_EQ(c.args, std::vector<std::string>{"A*"});
  EXPECT_EQ(c.dos_path, "D:\\bin");
  EXPECT_EQ(c.program_host_path, fs::read_symlink("/proc/self/exe").string());
  std::string want_comspec;
  ASSERT_TRUE(c.DosPathOf(fs::path(c.program_host_path).parent_path().string() + "/arcsh", &want_comspec));
  EXPECT_EQ(c.comspec, want_comspec);
  EXPECT_FALSE(c.host_env.empty());

  env.Set("COMSPEC", "C:\\OTHER.COM");
  env.Set("DOS_PATH", "C:\\A;D:\\B");
  env.Set("DOS_DRIVE_Z", "/");  // set by the user: an ordinary drive
  ASSERT_TRUE(BootConfig::FromProcess(1, argv, &c, &error)) << error;
  EXPECT_FALSE(c.write_protected[25]);
  EXPECT_EQ(c.comspec, "C:\\OTHER.COM");
  EXPECT_EQ(c.dos_path, "C:\\A;D:\\B");
}

TEST(BootConfigTest, FromProcessRefusesMalformedSettings) {
  testkit::TempDir tmp;
  char arg0[] = "prog";
  char* argv[] = {arg0, nullptr};
  struct Case {
    const char* name;
    std::string value;
  } cases[] = {
      {"DOS_VERSION", "5"}, {"DOS_VERSION", "3.3"}, {"DOS_VERSION", "x.00"},
      {"DOS_DRIVE_Q", "relative"}, {"DOS_DRIVE_Q", tmp.Join("missing")}, {"DOS_DRIVE_Q", ""},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    env.Set(c.name, c.value.c_str());
    BootConfig config;
    std::string error;
    EXPECT_FALSE(BootConfig::FromProcess(1, argv, &config, &error)) << c.name << "=" << c.value;
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace machine
