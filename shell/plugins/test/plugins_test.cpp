#include "vur_rovu/shell/plugins/plugins.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "plugin_harness.hpp"
#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/caller_text.hpp"

namespace vur_rovu::shell::plugins {
namespace {

namespace fs = std::filesystem;
using testing::Harness;
using testing::ScriptedNatives;

TEST(ShellOpenPattern, AdmitsWebMailAndPhoneOnly) {
  struct Case {
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/", true},
      {"http://example.com", true},
      {"https://a.b", true},
      {"mailto:someone@example.com", true},
      {"tel:+15551234", false},  // "+" is not a word character
      {"tel:5551234", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"example", false},
      {"", false},
      {"https://", false},
      {"https://x", false},  // the pattern wants a character after the first word character
      {"https:///etc", false},
      {" https://example.com", false},
      {"HTTPS://example.com", false},
      {"ftp://example.com", false},
      {"vurrovu://localhost/index.html", false},
      {"mailto:", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell_open_allowed(c.target), c.allowed) << "target " << c.target;
  }
}

// The scan against the pattern it stands for, on every short tail after each prefix: the
// regular-expression engine is safe on these few characters (and only here, in a test).
TEST(ShellOpenPattern, ScanAgreesWithThePatternOnShortTargets) {
  const std::regex pattern(std::string(kShellOpenPattern), std::regex::ECMAScript);
  const std::string alphabet("a_Z9+.:/@\n\r\t \x80\0", 15);
  std::vector<std::string> tails = {""};
  for (int length = 1; length <= 3; ++length) {
    std::vector<std::string> longer;
    for (const std::string& tail : tails) {
      if (tail.size() + 1 != static_cast<std::size_t>(length)) continue;
      for (char c : alphabet) longer.push_back(tail + c);
    }
    tails.insert(tails.end(), longer.begin(), longer.end());
  }
  for (const char* prefix :
       {"mailto:", "tel:", "http://", "https://", "https:/", "httpss://", "mail:", "", "Mailto:"}) {
    for (const std::string& tail : tails) {
      const std::string target = prefix + tail;
      // Control characters are refused on top of the pattern.
      EXPECT_EQ(
          shell_open_allowed(target),
          !control_character_at(target) && std::regex_search(target.begin(), target.end(), pattern))
          << "target " << ::testing::PrintToString(target);
    }
  }
}

TEST(ShellOpenPattern, LongTargetsAreScannedNotRecursedInto) {
  const std::string prefix = "https://example.com/";
  const std::string at_limit = prefix + std::string(kShellOpenMaxBytes - prefix.size(), 'a');
  EXPECT_TRUE(shell_open_allowed(at_limit));
  EXPECT_FALSE(shell_open_allowed(at_limit + "a"));
  EXPECT_FALSE(shell_open_allowed(prefix + std::string(8U << 20U, 'a')));
}

// A folder with a picked file, a secret next to it and links between them.
class ScopeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("vur-rovu-scope-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "pics");
    write(root_ / "pics" / "me.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
    write(root_ / "secret.txt", "secret");
    fs::create_symlink(root_ / "secret.txt", root_ / "pics" / "innocent.png");
    fs::create_symlink(root_ / "pics" / "me.png", root_ / "alias.png");
    root_ = fs::canonical(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string at(const std::string& relative) const { return (root_ / relative).string(); }

  fs::path root_;
};

// The device and inode of what `file` has open, or of what `path` names.
std::pair<dev_t, ino_t> identity_of(const OpenFile& file) {
  struct stat info {};
  EXPECT_EQ(::fstat(file.fd(), &info), 0);
  return {info.st_dev, info.st_ino};
}
std::pair<dev_t, ino_t> identity_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_dev, info.st_ino};
}

TEST_F(ScopeFolder, OnlyThePickedFileOpens) {
  FsScope scope;
  scope.allow_file(at("pics/me.png"));
  struct Case {
    std::string path;
    bool inside;
  };
  const Case cases[] = {
      {at("pics/me.png"), true},
      // Another name of the picked file is another path: only the picked one is granted.
      {at("pics/../pics/me.png"), false},
      {at("alias.png"), false},
      {at("pics/./me.png"), false},
      {at("secret.txt"), false},
      {at("pics/innocent.png"), false},  // a link out of the picked file's name
      {at("pics/../secret.txt"), false},
      {at("pics"), false},  // the folder is not picked
      {at("pics/missing.png"), false},
      {"pics/me.png", false},  // relative
      {"", false},
      {"/dev/null", false},
  };
  for (const Case& c : cases) {
    auto opened = scope.open_picked(c.path);
    EXPECT_EQ(opened.has_value(), c.inside) << "path " << c.path;
    if (opened) {
      EXPECT_EQ(identity_of(*opened), identity_of(at("pics/me.png"))) << "path " << c.path;
    } else {
      EXPECT_EQ(opened.error(), "forbidden path: " + c.path) << "path " << c.path;
    }
  }
  // A long refused path is quoted as a short prefix.
  const std::string deep = at("pics/") + std::string(3000, 'x');
  EXPECT_EQ(scope.open_picked(deep).error(), "forbidden path: " + deep.substr(0, 200) + "... (" +
                                                 std::to_string(deep.size()) + " bytes)");
}

TEST_F(ScopeFolder, PickingALinkAllowsItsTargetNotTheLinkName) {
  FsScope scope;
  scope.allow_file(at("pics/innocent.png"));                      // the user picked the link
  EXPECT_FALSE(scope.open_picked(at("secret.txt")).has_value());  // not the picked path
  auto through_link = scope.open_picked(at("pics/innocent.png"));
  ASSERT_TRUE(through_link.has_value());
  EXPECT_EQ(identity_of(*through_link), identity_of(at("secret.txt")));
  EXPECT_FALSE(scope.open_picked(at("pics/me.png")).has_value());
  // The link is retargeted after the pick: it now leads to a file that was never picked.
  fs::remove(at("pics/innocent.png"));
  fs::create_symlink(at("pics/me.png"), at("pics/innocent.png"));
  EXPECT_FALSE(scope.open_picked(at("pics/innocent.png")).has_value());
  // Picking a folder or something missing grants nothing.
  scope.allow_file(at("pics"));
  scope.allow_file(at("pics/missing.png"));
  EXPECT_FALSE(scope.open_picked(at("pics")).has_value());
}

// The grant ends with the picked file: a file put in its place later (ext4 gives it the freed
// inode at once) or renamed over it is not the picked one, even once the path names the picked
// file's inode number again.
TEST_F(ScopeFolder, AGrantEndsWhenThePickedFileIsGoneOrReplaced) {
  FsScope scope;
  scope.allow_file(at("pics/me.png"));
  ASSERT_TRUE(scope.open_picked(at("pics/me.png")).has_value());
  // Replaced by a rename: refused, and the grant is over even when the first file comes back.
  const auto picked_identity = identity_of(at("pics/me.png"));
  fs::rename(at("pics/me.png"), at("kept.png"));
  write(root_ / "pics" / "me.png", "SECRET of another program");
  EXPECT_FALSE(scope.open_picked(at("pics/me.png")).has_value());
  fs::remove(at("pics/me.png"));
  fs::rename(at("kept.png"), at("pics/me.png"));
  ASSERT_EQ(identity_of(at("pics/me.png")), picked_identity);
  EXPECT_FALSE(scope.open_picked(at("pics/me.png")).has_value());

  // Removed, then a new file at the path: while the grant lasts the picked inode stays taken,
  // so the new file has another; seeing it ends the grant, and so do files made later (which
  // may now get the freed number).
  scope.allow_file(at("pics/me.png"));
  fs::remove(at("pics/me.png"));
  write(root_ / "pics" / "me.png", "SECRET of another program");
  EXPECT_NE(identity_of(at("pics/me.png")), picked_identity);
  EXPECT_FALSE(scope.open_picked(at("pics/me.png")).has_value());
  for (int i = 0; i < 20; ++i) {
    fs::remove(at("pics/me.png"));
    write(root_ / "pics" / "me.png", "SECRET of another program");
    EXPECT_FALSE(scope.open_picked(at("pics/me.png")).has_value());
  }
  // Gone: the grant ends at the first read that finds nothing.
  scope.allow_file(at("pics/me.png"));
  fs::remove(at("pics/me.png"));
  EXPECT_FALSE(scope.open_picked(at("pics/me.png")).has_value());
  write(root_ / "pics" / "me.png", "SECRET of another program");
  EXPECT_FALSE(scope.open_picked(at("pics/me.png")).has_value());
  // A changed picked file is still the picked file.
  scope.allow_file(at("pics/me.png"));
  write(root_ / "pics" / "me.png", "edited");
  EXPECT_TRUE(scope.open_picked(at("pics/me.png")).has_value());
}

TEST_F(ScopeFolder, GrantsAreBoundedOldestFirst) {
  FsScope scope;
  for (std::size_t i = 0; i <= FsScope::kMaxGrants; ++i) {
    write(root_ / ("f" + std::to_string(i)), "x");
    scope.allow_file(at("f" + std::to_string(i)));
  }
  EXPECT_FALSE(scope.open_picked(at("f0")).has_value());
  EXPECT_TRUE(scope.open_picked(at("f1")).has_value());
  EXPECT_TRUE(scope.open_picked(at("f" + std::to_string(FsScope::kMaxGrants))).has_value());
}

// The plug-ins in a headless application with every key they serve allowed for window
// "main"; the real permission set is tested with the application.
const Json kSettings = Json::parse(R"({"shell":{"open":true}})");

AppConfig open_config(const Json& settings = kSettings) {
  AppConfig config;
  config.plugin_settings = settings;
  config.product_name = "Test";
  WindowConfig main;
  config.windows.push_back(main);
  WindowConfig other;
  other.label = "other";
  config.windows.push_back(other);
  for (const char* key :
       {"plugin:dialog|open", "plugin:dialog|confirm", "plugin:fs|read_file", "plugin:shell|open",
        "plugin:notification|notify", "plugin:notification|is_permission_granted",
        "plugin:notification|request_permission"}) {
    config.permissions.allow(key);
  }
  return config;
}

Builder builder_with(const ScriptedNatives& natives) {
  Builder builder;
  for (auto& plugin : standard_plugins(natives.natives())) {
    builder.plugin(std::move(plugin));
  }
  return builder;
}

TEST_F(ScopeFolder, DialogPickOpensTheFileToReading) {
  ScriptedNatives natives;
  natives.dialogs->picks = {{at("pics/me.png")}, {}};
  Harness app(builder_with(natives), open_config());

  // Before the pick nothing is readable.
  auto early = app.invoke("plugin:fs|read_file", {{"path", at("pics/me.png")}});
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.value, "forbidden path: " + at("pics/me.png"));

  const Json options = Json::parse(R"({"options":{"multiple":false,"directory":false,
      "filters":[{"name":"Images","extensions":["png","jpg","jpeg","webp"]}]}})");
  auto picked = app.invoke("plugin:dialog|open", options);
  ASSERT_TRUE(picked.ok) << picked.value;
  EXPECT_EQ(picked.value, at("pics/me.png"));
  ASSERT_EQ(natives.dialogs->asked.size(), 1U);
  ASSERT_EQ(natives.dialogs->asked[0].filters.size(), 1U);
  EXPECT_EQ(natives.dialogs->asked[0].filters[0].name, "Images");
  EXPECT_EQ(natives.dialogs->asked[0].filters[0].extensions,
            (std::vector<std::string>{"png", "jpg", "jpeg", "webp"}));

  auto bytes = app.invoke("plugin:fs|read_file", {{"path", at("pics/me.png")}});
  ASSERT_TRUE(bytes.ok) << bytes.value;
  EXPECT_EQ(bytes.value, "iVBORw0KGgoA/w==");  // the ten bytes, Base64
  for (const std::string& path :
       {at("secret.txt"), at("pics/innocent.png"), at("pics/../secret.txt"), at("alias.png")}) {
    auto refused = app.invoke("plugin:fs|read_file", {{"path", path}});
    EXPECT_FALSE(refused.ok) << path;
    EXPECT_EQ(refused.value, "forbidden path: " + path);
  }

  // A cancelled dialog answers null and adds nothing.
  auto cancelled = app.invoke("plugin:dialog|open", options);
  ASSERT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());
}

// A picked file is read up to the bound; past it the answer says so, without the shell holding
// the file (a sparse file of 1 GiB costs no disk).
TEST_F(ScopeFolder, ReadsAreBounded) {
  ScriptedNatives natives;
  std::vector<std::string> sizes;
  const std::size_t cases[] = {kFsReadMaxBytes, kFsReadMaxBytes + 1, std::size_t{1} << 30U};
  for (const std::size_t size : cases) {
    const std::string path = at("big" + std::to_string(size));
    write(path, "");
    fs::resize_file(path, size);
    natives.dialogs->picks.push_back({path});
    sizes.push_back(path);
  }
  Harness app(builder_with(natives), open_config());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    ASSERT_TRUE(app.invoke("plugin:dialog|open", Json::object()).ok);
    auto answer = app.invoke("plugin:fs|read_file", {{"path", sizes[i]}});
    if (cases[i] <= kFsReadMaxBytes) {
      ASSERT_TRUE(answer.ok);
      EXPECT_EQ(answer.value.get<std::string>().size(), (cases[i] + 2) / 3 * 4);
    } else {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.value,
                "file too large to read: " + std::to_string(cases[i]) + " bytes (at most 8388608)");
    }
  }
}

// A process swaps the picked file's folder for a link to another folder, over and over, while
// the page reads the picked path: no read may ever return the other folder's file.
TEST_F(ScopeFolder, ReadingRacesNoFolderSwap) {
  fs::create_directories(root_ / "elsewhere");
  write(root_ / "elsewhere" / "me.png", "secret");
  fs::create_symlink(root_ / "elsewhere", root_ / "swap");
  ScriptedNatives natives;
  natives.dialogs->picks = {{at("pics/me.png")}};
  Harness app(builder_with(natives), open_config());
  ASSERT_TRUE(app.invoke("plugin:dialog|open", Json::object()).ok);

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const std::string folder = at("pics");
  const std::string link = at("swap");
  const pid_t swapper = ::fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    // Only system calls from here on: the parent has threads.
    bool told = false;
    for (;;) {
      if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0) {
        ::_exit(1);
      }
      if (!told) {
        told = ::write(ready[1], "x", 1) == 1;
      }
    }
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);  // the swapping has begun
  ::close(ready[0]);

  const std::string picked = "iVBORw0KGgoA/w==";
  int read_picked = 0;
  int refused = 0;
  int read_other = 0;
  for (int i = 0; i < 10000; ++i) {
    auto answer = app.invoke("plugin:fs|read_file", {{"path", at("pics/me.png")}});
    if (answer.ok && answer.value == picked) {
      ++read_picked;
    } else if (!answer.ok) {
      ++refused;
    } else {
      ++read_other;
    }
  }
  ::kill(swapper, SIGKILL);
  int status = 0;
  ::waitpid(swapper, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the swapping process stopped early";
  std::printf("reads: %d of the picked file, %d refused, %d of another file\n", read_picked,
              refused, read_other);
  EXPECT_EQ(read_other, 0);
}

TEST(Plugins, ShellOpenHandsOnlyMatchingTargetsToTheDefaultHandler) {
  ScriptedNatives natives;
  Harness app(builder_with(natives), open_config());
  for (const char* target : {"https://example.com/a", "mailto:a@example.com"}) {
    auto answer = app.invoke("plugin:shell|open", {{"path", target}});
    EXPECT_TRUE(answer.ok) << target << ": " << answer.value;
  }
  for (const char* target : {"javascript:alert(1)", "file:///etc/passwd", "calc"}) {
    auto answer = app.invoke("plugin:shell|open", {{"path", target}});
    EXPECT_FALSE(answer.ok) << target;
    EXPECT_EQ(answer.value, std::string("open target not allowed: ") + target);
  }
  auto with_program =
      app.invoke("plugin:shell|open", {{"path", "https://example.com"}, {"with", "/bin/sh"}});
  EXPECT_FALSE(with_program.ok);
  EXPECT_EQ(natives.launcher->launched,
            (std::vector<std::string>{"https://example.com/a", "mailto:a@example.com"}));
}

// What is launched is exactly what was checked: a NUL would cut the launched string short, a
// line end would add a line for the handler.
TEST(Plugins, ShellOpenRefusesControlCharacters) {
  ScriptedNatives natives;
  Harness app(builder_with(natives), open_config());
  struct Case {
    std::string target;
    std::size_t at;
  };
  const Case cases[] = {
      {std::string("https://ab\0file:///etc", 22), 10},
      {"https://example.com/\nfile:///etc/passwd", 20},
      {"https://example.com/\r\nX: y", 20},
      {"mailto:a@example.com\t", 20},
      {"https://example.com/\x7f", 20},
      {"https://example.com/\xc2\x85next", 20},  // U+0085, a C1 line end
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(shell_open_allowed(c.target)) << ::testing::PrintToString(c.target);
    auto answer = app.invoke("plugin:shell|open", {{"path", c.target}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value,
              "open target not allowed: control character at byte " + std::to_string(c.at));
  }
  // Other text outside ASCII is a URL's business, not a control character.
  EXPECT_TRUE(app.invoke("plugin:shell|open", {{"path", "https://example.com/\xc3\xa9"}}).ok);
  EXPECT_EQ(natives.launcher->launched, std::vector<std::string>{"https://example.com/\xc3\xa9"});
}

TEST(Plugins, ShellOpenRefusesOverlongTargetsWithoutCrashing) {
  ScriptedNatives natives;
  Harness app(builder_with(natives), open_config());
  const std::string prefix = "https://example.com/";
  const std::string at_limit = prefix + std::string(kShellOpenMaxBytes - prefix.size(), 'a');
  auto opened = app.invoke("plugin:shell|open", {{"path", at_limit}});
  EXPECT_TRUE(opened.ok) << opened.value;
  for (const std::size_t size :
       {kShellOpenMaxBytes + 1, std::size_t{40} * 1024, std::size_t{1} << 22}) {
    const std::string target = prefix + std::string(size - prefix.size(), 'a');
    auto answer = app.invoke("plugin:shell|open", {{"path", target}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "open target too long: " + std::to_string(size) + " bytes (at most " +
                                std::to_string(kShellOpenMaxBytes) + ")");
  }
  // A refused target is quoted as a short prefix only.
  const std::string odd = "javascript:" + std::string(1000, 'x');
  auto refused = app.invoke("plugin:shell|open", {{"path", odd}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "open target not allowed: " + odd.substr(0, kCallerTextPrefixBytes) +
                               "... (1011 bytes)");
  EXPECT_EQ(natives.launcher->launched, std::vector<std::string>{at_limit});
}

// A page's request for a new window goes out under the open rules; a launch the desktop has no
// program for is told to the pages.
TEST(Plugins, NewWindowRequestsOpenUnderTheRulesAndFailuresAreTold) {
  ScriptedNatives natives;
  Harness app(builder_with(natives), open_config());
  auto handle = app.handle();
  for (const char* url : {"https://example.com/new", "javascript:alert(1)", "file:///etc/passwd"}) {
    app.on_main([&] { return handle.emit(kNewWindowEvent, {{"window", "main"}, {"url", url}}); });
  }
  app.on_main([&] {
    return handle.emit(kNewWindowEvent, {{"window", "other"}, {"url", "https://example.com/x"}});
  });
  EXPECT_EQ(natives.launcher->launched, std::vector<std::string>{"https://example.com/new"});

  std::vector<Json> told;
  app.on_main([&] {
    return handle.listen(std::string(kShellOpenFailedEvent),
                         [&](const Json& payload) { told.push_back(payload); });
  });
  natives.launcher->no_handler = true;
  app.on_main([&] {
    return handle.emit(kNewWindowEvent, {{"window", "main"}, {"url", "https://example.com/none"}});
  });
  auto answer = app.invoke("plugin:shell|open", {{"path", "mailto:a@example.com"}});
  EXPECT_FALSE(answer.ok);
  app.on_main([] { return 0; });
  ASSERT_EQ(told.size(), 2U);
  EXPECT_EQ(told[0], (Json{{"address", "https://example.com/none"}}));
  EXPECT_EQ(told[1], (Json{{"address", "mailto:a@example.com"}}));
}

TEST(Plugins, ShellOpenWithoutTheSettingOpensNothing) {
  ScriptedNatives natives;
  Harness app(builder_with(natives), open_config(Json::object()));
  EXPECT_FALSE(app.invoke("plugin:shell|open", {{"path", "https://example.com/"}}).ok);
  EXPECT_TRUE(natives.launcher->launched.empty());
}

TEST(Plugins, NotificationsAndConfirmations) {
  ScriptedNatives natives;
  natives.dialogs->accept_messages = false;
  Harness app(builder_with(natives), open_config());
  EXPECT_EQ(app.invoke("plugin:notification|is_permission_granted").value, true);
  EXPECT_EQ(app.invoke("plugin:notification|request_permission").value, "granted");
  auto shown = app.invoke("plugin:notification|notify",
                          {{"options", {{"title", "New message"}, {"body", "Hi"}}}});
  EXPECT_TRUE(shown.ok) << shown.value;
  ASSERT_EQ(natives.notifier->shown.size(), 1U);
  EXPECT_EQ(natives.notifier->shown[0].title, "New message");
  EXPECT_EQ(natives.notifier->shown[0].body, "Hi");
  EXPECT_FALSE(app.invoke("plugin:notification|notify", {{"options", Json::object()}}).ok);

  auto declined = app.invoke("plugin:dialog|confirm", {{"message", "Delete?"}});
  ASSERT_TRUE(declined.ok);
  EXPECT_EQ(declined.value, false);
  ASSERT_EQ(natives.dialogs->messages.size(), 1U);
  EXPECT_TRUE(natives.dialogs->messages[0].with_cancel);
}

TEST(Plugins, NotificationsAreEscapedBoundedAndRateLimited) {
  ScriptedNatives natives;
  Harness app(builder_with(natives), open_config());
  auto notify = [&](const std::string& title, const std::string& body) {
    return app.invoke("plugin:notification|notify",
                      {{"options", {{"title", title}, {"body", body}}}});
  };
  ASSERT_TRUE(notify("<b>Bilal</b>", R"(<a href="file:///etc/passwd">x</a> & <img src="y"/>)").ok);
  ASSERT_EQ(natives.notifier->shown.size(), 1U);
  EXPECT_EQ(natives.notifier->shown[0].title, "<b>Bilal</b>");  // the summary is plain text
  EXPECT_EQ(natives.notifier->shown[0].body,
            R"(&lt;a href="file:///etc/passwd"&gt;x&lt;/a&gt; &amp; &lt;img src="y"/&gt;)");
  struct Case {
    std::string title, body, error;
  };
  const Case cases[] = {
      {std::string(257, 't'), "", "notification title too long: 257 bytes (at most 256)"},
      {std::string(1U << 20U, 't'), "", "notification title too long: 1048576 bytes (at most 256)"},
      {"t", std::string(4097, 'b'), "notification body too long: 4097 bytes (at most 4096)"},
  };
  for (const Case& c : cases) {
    auto refused = notify(c.title, c.body);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, c.error);
  }
  EXPECT_TRUE(notify(std::string(256, 't'), std::string(4096, 'b')).ok);
  // Two shown so far; the rest of the burst goes out, then the window is full.
  int shown = 0;
  int refused = 0;
  for (int i = 0; i < 30; ++i) {
    auto answer = notify("n" + std::to_string(i), "");
    if (answer.ok) {
      ++shown;
    } else {
      ++refused;
      EXPECT_EQ(answer.value, "too many notifications: at most 10 in 10 seconds");
    }
  }
  EXPECT_EQ(shown, 8);
  EXPECT_EQ(refused, 22);
  EXPECT_EQ(natives.notifier->shown.size(), 10U);
}

// One dialog at a time: calls made while one is open are refused, and the next one after it
// is answered again.
TEST(Plugins, DialogsOpenOneAtATime) {
  ScriptedNatives natives;
  natives.dialogs->hold_messages = true;
  AppConfig config = open_config();
  config.permissions.allow("plugin:dialog|message");
  Harness app(builder_with(natives), config);
  auto first = app.invoke_async("plugin:dialog|message", {{"message", "one"}});
  for (const char* command :
       {"plugin:dialog|message", "plugin:dialog|confirm", "plugin:dialog|open"}) {
    auto refused = app.invoke(command, {{"message", "two"}});
    EXPECT_FALSE(refused.ok) << command;
    EXPECT_EQ(refused.value, "a dialog is already open in this window") << command;
  }
  EXPECT_EQ(natives.dialogs->messages.size(), 1U);
  app.on_main([&] {
    natives.dialogs->answer_held(true);
    return 0;
  });
  EXPECT_EQ(first.get().value, true);
  natives.dialogs->hold_messages = false;
  EXPECT_TRUE(app.invoke("plugin:dialog|message", {{"message", "three"}}).ok);
}

TEST(Plugins, PageScriptsFollowTheBridgeInRegistrationOrder) {
  ScriptedNatives natives;
  Harness app(builder_with(natives), open_config());
  const auto scripts = app.main_scripts();
  std::vector<std::string> namespaces;
  for (std::size_t i = 1; i < scripts.size(); ++i) {
    const std::string marker = "Object.defineProperty(root, '";
    if (auto at = scripts[i].find(marker); at != std::string::npos) {
      const auto start = at + marker.size();
      namespaces.push_back(scripts[i].substr(start, scripts[i].find('\'', start) - start));
    }
  }
  EXPECT_EQ(namespaces,
            (std::vector<std::string>{"notification", "shell", "updater", "dialog", "fs"}));
  auto has = [&](std::string_view text) {
    for (const auto& s : scripts) {
      if (s.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("node.target !== '_blank'"));
  EXPECT_TRUE(has("Object.defineProperty(window, 'Notification'"));
}

}  // namespace
}  // namespace vur_rovu::shell::plugins
