// exporter_auth_config_test.cpp -- the auth file through yaml-cpp: its sets,
// their passwords given inline or in files beside it, the modules' defaults,
// the set a probe takes, and the refusals, none of which shows a secret.
#include <gtest/gtest.h>

#include <filesystem>

#include "exporter/auth_config.h"
#include "support/sandbox.h"

using namespace tolvimark;

using namespace exporter;

namespace {

// The secrets of the cases below: none may be part of any refusal.
constexpr const char* kSecrets[] = {"pw4711", "longer-than-8", "tab\tin", "file-pw", "x3Y9"};

// Parses the text directly, with no auth file on disk; the directory is only the base for relative
// password files, which is why the table below expects /etc/tolvimark/missing.pw. An accepted text
// comes back as "(accepted)", so an unexpected success fails as a plain mismatch instead of
// throwing from std::get.
std::string Refusal(const std::string& yaml, const std::string& directory = "/etc/tolvimark") {
  const auto result = ParseAuthConfig(yaml, directory);
  return std::holds_alternative<AuthConfigError>(result) ? std::get<AuthConfigError>(result).message
                                                         : "(accepted)";
}

}  // namespace

// Takes one file through the whole path: written to the sandbox, loaded, read back set by set,
// then asked which set a module gets.
TEST(AuthConfig, ReadsSetsInlineAndFromFilesBesideIt) {
  testing_support::Sandbox box;
  std::filesystem::create_directory(box.Dir() / "secrets");
  // The file ends in a line end but the password expected below is "file-pw", so the last line end
  // is not part of it.
  box.Write("secrets/oven.pw", "file-pw\n");
  box.Write("crlf.pw", "x3Y9\r\n");
  // The path of crlf.pw is put in at run time because the sandbox's folder is known only then; it
  // covers the absolute form, as secrets/oven.pw covers the relative one.
  box.Write("auth.yml",
            "modules:\n  Oven1500: oven\n  Line3: line3\n"  // before the sets they name
            "auths:\n"
            "  line3:\n    password: pw4711\n"
            "  oven:\n    password_file: secrets/oven.pw\n"
            "  press:\n    password_file: " +
                (box.Dir() / "crlf.pw").string() + "\n"
            // OPC UA's user and password, longer than S7's 8 characters, in one set with S7's.
            "  ua:\n    opcua_user: monitor\n    opcua_password_file: secrets/oven.pw\n    password: pw4711\n"
            "  ua-inline:\n    opcua_password: longer-than-8\n");
  const auto result = LoadAuthConfig(box.DirText() + "/auth.yml");
  // Must stop the test here, since std::get<AuthConfig> on the next line throws if the result is
  // an error. The message reads the error only on failure, when there is one.
  ASSERT_TRUE(std::holds_alternative<AuthConfig>(result)) << std::get<AuthConfigError>(result).message;
  const AuthConfig& config = std::get<AuthConfig>(result);
  EXPECT_EQ(SetNames(config), (std::vector<std::string>{"line3", "oven", "press", "ua", "ua-inline"}));
  // One set holds both protocols' credentials side by side: the OPC UA password comes from the
  // file, the S7 one from the inline key, and neither overwrites the other.
  EXPECT_EQ(config.sets.at("ua").opcuaUser, "monitor");
  EXPECT_EQ(config.sets.at("ua").opcuaPassword, "file-pw");
  EXPECT_EQ(config.sets.at("ua").plcPassword, "pw4711");
  // A key left out stays nullopt, which differs from an empty value: the refusals below reject an
  // empty user. A password without a user is accepted.
  EXPECT_EQ(config.sets.at("ua-inline").opcuaUser, std::nullopt);
  EXPECT_EQ(config.sets.at("ua-inline").opcuaPassword, "longer-than-8");
  EXPECT_EQ(config.sets.at("line3").opcuaUser, std::nullopt);
  EXPECT_EQ(config.sets.at("line3").opcuaPassword, std::nullopt);
  EXPECT_EQ(config.sets.at("line3").plcPassword, "pw4711");
  EXPECT_EQ(config.sets.at("oven").plcPassword, "file-pw");  // relative to the file's folder
  EXPECT_EQ(config.sets.at("press").plcPassword, "x3Y9");    // an absolute path, its CR LF gone
  EXPECT_EQ(config.moduleDefaults.at("Oven1500"), "oven");

  // auth= first, then the module's default, else none.
  const struct {
    const char* module;
    std::optional<std::string> requested;
    const char* set;  // nullptr: none
  } choices[] = {
      {"Oven1500", std::nullopt, "oven"}, {"Oven1500", "line3", "line3"}, {"Nowhere", std::nullopt, nullptr},
      {"Nowhere", "press", "press"},      {"Nowhere", "nope", nullptr},
  };
  for (const auto& c : choices) {
    // The result is a pointer, null when no set applies, so it is compared by name with "(none)"
    // standing in for null on both sides.
    const CredentialSet* set = config.For(c.module, c.requested);
    EXPECT_EQ(set == nullptr ? std::string("(none)") : set->name, c.set ? c.set : "(none)")
        << c.module << " " << c.requested.value_or("-");
  }
}

// An empty text, a lone comment and a section with nothing after its colon are all null to YAML,
// not maps, and must still be accepted. A named set without keys is another matter and is refused
// below.
TEST(AuthConfig, AnEmptyFileOrEmptySectionsHoldNoSets) {
  for (const char* yaml : {"", "auths:\n", "auths:\nmodules:\n", "# nothing yet\n"}) {
    const auto result = ParseAuthConfig(yaml, "/etc/tolvimark");
    ASSERT_TRUE(std::holds_alternative<AuthConfig>(result)) << yaml;
    EXPECT_TRUE(std::get<AuthConfig>(result).sets.empty()) << yaml;
  }
}

TEST(AuthConfig, RefusalsNameTheKeyAndLineNeverTheSecret) {
  const struct {
    // YAML escapes are written with a doubled backslash: "tab\\tin" reaches the parser as \t
    // inside quotes, which YAML turns into a real tab, the same text as in kSecrets.
    std::string yaml;
    const char* refusal;
  } cases[] = {
      {"auth:\n  a:\n    password: pw4711\n", "unknown key auth (line 1) (known: auths, modules)"},
      {"- pw4711\n", "not a map of auths and modules"},
      {"auths:\n  - pw4711\n", "auths (line 2): not a map of named sets"},
      {"auths:\n  a: pw4711\n", "auths.a (line 2): not a map of password, password_file, opcua_user, opcua_password, opcua_password_file"},
      {"auths:\n  a:\n    passwd: pw4711\n",
       "unknown key auths.a.passwd (line 3) (known: password, password_file, opcua_user, opcua_password, opcua_password_file)"},
      {"auths:\n  a:\n    password: longer-than-8\n",
       "auths.a.password (line 3): the password is more than 8 characters (the S7 session password)"},
      {"auths:\n  a:\n    password: \"tab\\tin\"\n",
       "auths.a.password (line 3): the password is a control character or a line end inside it"},
      {"auths:\n  a:\n    password: ''\n", "auths.a.password (line 3): the password is empty"},
      {"auths:\n  a:\n    password: [pw4711]\n", "auths.a.password (line 3): not a string"},
      {"auths:\n  a:\n    password: pw4711\n    password_file: a.pw\n",
       "auths.a.password_file (line 4): one of password and password_file, once"},
      {"auths:\n  a: {}\n", "auths.a (line 2): none of password, password_file, opcua_user, opcua_password, opcua_password_file"},
      {"auths:\n  a:\n    opcua_password: pw4711\n    opcua_password_file: a.pw\n",
       "auths.a.opcua_password_file (line 4): one of opcua_password and opcua_password_file, once"},
      {"auths:\n  a:\n    opcua_user: op\n    opcua_user: op2\n",
       "auths.a.opcua_user (line 4): one of opcua_user, once"},
      {"auths:\n  a:\n    opcua_user: ''\n", "auths.a.opcua_user (line 3): the user is empty"},
      {"auths:\n  a:\n    opcua_password: \"tab\\tin\"\n",
       "auths.a.opcua_password (line 3): the password is a control character or a line end inside it"},
      {"auths:\n  a:\n    opcua_password_file: missing.pw\n",
       "auths.a.opcua_password_file: cannot read the file /etc/tolvimark/missing.pw"},
      {"auths:\n  a:\n    password_file: missing.pw\n",
       "auths.a.password_file: cannot read the file /etc/tolvimark/missing.pw"},
      {"auths:\n  ../a:\n    password: pw4711\n",
       "auths (line 2): \"../a\" is no name (letters, digits, _ . - only, not starting with a dot)"},
      {"auths:\n  a:\n    password: pw4711\n  a:\n    password: x3Y9\n", "auths.a (line 4): given twice"},
      {"auths:\n  a:\n    password: pw4711\nmodules:\n  Line3: b\n",
       "modules.Line3 (line 5): no set \"b\" under auths"},
      {"auths:\n  a:\n    password: pw4711\nmodules:\n  Line 3: a\n",
       "modules (line 5): \"Line 3\" is no module name"},
      {"modules:\n  Line3: a\n", "modules.Line3 (line 2): no set \"a\" under auths"},
  };
  for (const auto& c : cases) {
    const std::string refusal = Refusal(c.yaml);
    EXPECT_EQ(refusal, c.refusal) << c.yaml;
    // Holds by itself whenever the message matches a clean expectation; it matters when someone
    // edits an expected text and lets a secret into it.
    for (const char* secret : kSecrets) EXPECT_EQ(refusal.find(secret), std::string::npos) << refusal;
  }
  // What yaml-cpp refuses says where, and nothing of the text there.
  const std::string broken = Refusal("auths:\n  a:\n    password: pw4711\n   b: [x3Y9\n");
  // The text has both an odd indent and an unclosed list. Only the wording before the number is
  // pinned, as the position comes from yaml-cpp.
  EXPECT_NE(broken.find("error at line "), std::string::npos) << broken;
  EXPECT_EQ(broken.find("pw4711"), std::string::npos) << broken;
}

TEST(AuthConfig, AFileThatCannotBeReadIsRefusedWithItsPath) {
  testing_support::Sandbox box;
  // A folder exists under its path, so testing for existence alone would not refuse it. It serves
  // both as the auth file and as a password file.
  std::filesystem::create_directory(box.Dir() / "folder");
  box.Write("bad.pw", "pw\n4711\n");
  // Both sets are bad, and the first load reports a. The refusal for b shows only once bad.pw is
  // mended further down.
  box.Write("auth.yml", "auths:\n  a:\n    password_file: bad.pw\n  b:\n    password_file: folder\n");
  const struct {
    std::string path;
    std::string refusal;
  } cases[] = {
      {box.DirText() + "/none.yml", "cannot read the file " + box.DirText() + "/none.yml"},
      {box.DirText() + "/folder", "cannot read the file " + box.DirText() + "/folder"},
      // A password file of two lines holds a line end inside its password.
      {box.DirText() + "/auth.yml",
       box.DirText() + "/auth.yml: auths.a.password_file (line 3): the password is a control "
                       "character or a line end inside it"},
  };
  for (const auto& c : cases) {
    const auto result = LoadAuthConfig(c.path);
    ASSERT_TRUE(std::holds_alternative<AuthConfigError>(result)) << c.path;
    // A file that can't be read is named once, while an error in the content of a readable auth
    // file gets that file's path in front.
    EXPECT_EQ(std::get<AuthConfigError>(result).message, c.refusal);
  }
  // Mends set a so that the next load gets as far as b. A password file without any line end is
  // accepted too.
  box.Write("bad.pw", "pw4711");
  const auto folder = LoadAuthConfig(box.DirText() + "/auth.yml");
  ASSERT_TRUE(std::holds_alternative<AuthConfigError>(folder));
  EXPECT_EQ(
      std::get<AuthConfigError>(folder).message,
      box.DirText() + "/auth.yml: auths.b.password_file: cannot read the file " + box.DirText() + "/folder");
}

TEST(AuthConfig, NamesAreModuleNames) {
  for (const char* name : {"line3", "Oven_1500", "hall-b.plc", "0"}) EXPECT_TRUE(IsAuthName(name)) << name;
  // The last one is a letter outside ASCII in UTF-8, so letters here means ASCII ones; "a\n" shows
  // that a trailing line end is not overlooked.
  for (const char* name : {"", ".a", "a b", "a/b", "a:b", "a\n", "\xc3\xa4"})
    EXPECT_FALSE(IsAuthName(name)) << name;
}
