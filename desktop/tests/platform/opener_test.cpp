#include "platform/opener/opener.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/eventually.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"

namespace tess::platform::opener {
namespace {

namespace fs = std::filesystem;

// A stand-in for xdg-open that writes its arguments, one per line, into a file.
class FakeProgram {
 public:
  FakeProgram() {
    program_ = dir_ / "fake-open";
    std::ofstream(program_) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (dir_ / "args").string()
                            << ".tmp\"\nmv \"" << (dir_ / "args").string() << ".tmp\" \"" << (dir_ / "args").string()
                            << "\"\n";
    ::chmod(program_.c_str(), 0755);
  }
  std::string program() const { return program_.string(); }
  // Waits for the program to have run; the opener does not wait for it.
  std::string args() const {
    test_support::eventually([&] { return fs::exists(dir_ / "args"); });
    std::ifstream in(dir_ / "args");
    std::stringstream s;
    s << in.rdbuf();
    fs::remove(dir_ / "args");
    return s.str();
  }

 private:
  test_support::TempDir tmp_;
  const fs::path& dir_ = tmp_.path();
  fs::path program_;
};

TEST(XdgOpener, HandsOverOneArgumentWithoutAShell) {
  FakeProgram fake;
  XdgOpener opener(fake.program());
  ASSERT_TRUE(opener.open_url("https://example.org/a b?x=$(touch pwned);y"));
  EXPECT_EQ(fake.args(), "https://example.org/a b?x=$(touch pwned);y\n");
  ASSERT_TRUE(opener.open_settings("ms-settings:privacy"));
  EXPECT_EQ(fake.args(), "ms-settings:privacy\n");
  ASSERT_TRUE(opener.reveal_file("/srv/docs/paper one.pdf"));
  EXPECT_EQ(fake.args(), "/srv/docs\n");
  ASSERT_TRUE(opener.open_file("/srv/docs/paper one.pdf"));
  EXPECT_EQ(fake.args(), "/srv/docs/paper one.pdf\n");
}

TEST(XdgOpener, Refusals) {
  XdgOpener missing("/nonexistent/tessarine-no-such-opener");
  auto st = missing.open_url("https://example.org");
  ASSERT_FALSE(st);
  EXPECT_THAT(st, ErrorIs(ErrorKind::Internal));
  EXPECT_FALSE(st.error().text().empty());

  FakeProgram fake;
  XdgOpener opener(fake.program());
  for (const char* bad : {"--help", "-x", ""}) {
    auto r = opener.open_url(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_THAT(r, ErrorIs(ErrorKind::InvalidInput));
  }
}

}  // namespace
}  // namespace tess::platform::opener
