// exporter_auth_test.cpp -- basic authentication through the bcrypt check's
// seam: a user who is not there costs the same check as one who is, good
// credentials are remembered for a while and up to a number, and past the
// checks at once a request is refused without one.
#include <crypt.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "exporter/authenticator.h"
#include "exporter/web_config.h"

using namespace tolvimark;

using namespace exporter;

namespace {

std::string BcryptHash(const std::string& password, unsigned long cost) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  EXPECT_NE(crypt_gensalt_rn("$2b$", cost, nullptr, 0, salt, sizeof salt), nullptr);
  crypt_data data{};
  const char* hash = crypt_r(password.c_str(), salt, &data);
  return hash == nullptr ? std::string() : std::string(hash);
}

// The header value of Basic credentials.
std::string Basic(const std::string& user, const std::string& password) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string plain = user + ":" + password;
  std::string encoded;
  for (std::size_t i = 0; i < plain.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, plain.size() - i);
    unsigned bits = 0;
    for (std::size_t j = 0; j < 3; ++j) bits = (bits << 8) | (j < n ? static_cast<unsigned char>(plain[i + j]) : 0u);
    for (std::size_t j = 0; j < 4; ++j) encoded += j <= n ? kAlphabet[(bits >> (18 - 6 * j)) & 63] : '=';
  }
  return "Basic " + encoded;
}

// The real bcrypt check, each call noted with the hash it was given.
struct CountedCheck {
  std::vector<std::string> hashes;
  std::mutex mutex;
  Authenticator::PasswordCheck Seam() {
    return [this](std::string_view password, const std::string& hash) {
      {
        const std::lock_guard lock(mutex);
        hashes.push_back(hash);
      }
      return PasswordMatches(password, hash);
    };
  }
  std::size_t Calls() {
    const std::lock_guard lock(mutex);
    return hashes.size();
  }
};

}  // namespace

// The time of a refusal tells nothing: a user who is there and one who is
// not each cost one bcrypt check of the same cost, against a well-formed
// hash (a malformed one would fail at once), and are refused alike.
TEST(Authenticator, AKnownAndAnUnknownUserCostTheSameCheck) {
  const std::string admin = BcryptHash("s3cret", 5);
  CountedCheck counted;
  Authenticator auth({{"admin", admin}, {"reader", BcryptHash("r", 4)}}, {}, counted.Seam());
  ASSERT_TRUE(auth.Required());

  const AuthDecision known = auth.Check(Basic("admin", "guess"));
  ASSERT_EQ(counted.Calls(), 1u);
  EXPECT_EQ(counted.hashes[0], admin);
  const AuthDecision unknown = auth.Check(Basic("root", "guess"));
  ASSERT_EQ(counted.Calls(), 2u);
  const std::string& dummy = counted.hashes[1];
  EXPECT_EQ(dummy, auth.DummyHash());
  EXPECT_EQ(BcryptCost(dummy), 5) << dummy << ": the highest of the users' costs";
  EXPECT_EQ(known.result, AuthResult::Refused);
  EXPECT_EQ(unknown.result, AuthResult::Refused);
  EXPECT_EQ(known.user, "admin");
  EXPECT_EQ(unknown.user, "root");
  // Not even the password the dummy was made from gets an unknown user in.
  for (const char* password : {"", "s3cret", "tolvimark"}) EXPECT_FALSE(PasswordMatches(password, dummy)) << password;

  // Nothing to check without Basic credentials: no user named, no work.
  for (const std::optional<std::string>& header :
       {std::optional<std::string>(), std::optional<std::string>("Bearer x"), std::optional<std::string>("Basic !")}) {
    const AuthDecision none = auth.Check(header);
    EXPECT_EQ(none.result, AuthResult::Refused);
    EXPECT_EQ(none.user, "");
  }
  EXPECT_EQ(counted.Calls(), 2u);
  EXPECT_EQ(auth.Check(Basic("admin", "s3cret")).result, AuthResult::Allowed);

  // Without users nothing is asked.
  Authenticator open({}, {}, counted.Seam());
  EXPECT_FALSE(open.Required());
  EXPECT_EQ(open.Check(std::nullopt).result, AuthResult::Allowed);
}

// Good credentials are checked once and then remembered, for the cache's
// lifetime and up to its size; wrong ones never are.
TEST(Authenticator, GoodCredentialsAreRememberedForAWhileAndUpToANumber) {
  const std::string admin = BcryptHash("s3cret", 4);
  CountedCheck counted;
  auto now = Authenticator::Clock::now();
  AuthLimits limits;
  limits.cacheLifetime = std::chrono::seconds(60);
  Authenticator auth({{"admin", admin}}, limits, counted.Seam(), [&now] { return now; });

  EXPECT_EQ(auth.Check(Basic("admin", "s3cret")).result, AuthResult::Allowed);
  EXPECT_EQ(counted.Calls(), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(auth.Check(Basic("admin", "s3cret")).result, AuthResult::Allowed);
  EXPECT_EQ(counted.Calls(), 1u) << "a hit of the cache made a bcrypt check";
  for (int i = 0; i < 2; ++i) EXPECT_EQ(auth.Check(Basic("admin", "s3creT")).result, AuthResult::Refused);
  EXPECT_EQ(counted.Calls(), 3u) << "a wrong password was remembered";

  now += std::chrono::seconds(59);
  EXPECT_EQ(auth.Check(Basic("admin", "s3cret")).result, AuthResult::Allowed);
  EXPECT_EQ(counted.Calls(), 3u);
  now += std::chrono::seconds(1);
  EXPECT_EQ(auth.Check(Basic("admin", "s3cret")).result, AuthResult::Allowed);
  EXPECT_EQ(counted.Calls(), 4u) << "remembered past its lifetime";

  // A check that takes any password for the size: the oldest goes first.
  std::size_t calls = 0;
  limits.cacheEntries = 2;
  Authenticator small({{"admin", admin}}, limits, [&calls](std::string_view, const std::string&) { return ++calls > 0; },
                      [&now] { return now; });
  for (const char* password : {"one", "two", "three"}) {
    EXPECT_EQ(small.Check(Basic("admin", password)).result, AuthResult::Allowed);
    now += std::chrono::seconds(1);
  }
  EXPECT_EQ(calls, 3u);
  small.Check(Basic("admin", "three"));
  small.Check(Basic("admin", "two"));
  EXPECT_EQ(calls, 3u);
  small.Check(Basic("admin", "one"));
  EXPECT_EQ(calls, 4u) << "more remembered than the cache's size";
}

// With every check at once taken, a request that needs one is refused at
// once without one, while remembered credentials still get in.
TEST(Authenticator, PastTheChecksAtOnceARequestIsBusyAndTheCacheStillAnswers) {
  const std::string admin = BcryptHash("s3cret", 4);
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  bool release = false;
  std::size_t calls = 0;
  AuthLimits limits;
  limits.checksAtOnce = 2;
  Authenticator auth({{"admin", admin}}, limits, [&](std::string_view password, const std::string& hash) {
    std::unique_lock lock(mutex);
    ++calls;
    if (password == "slow") {
      ++inside;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    }
    return PasswordMatches(password, hash);
  });
  ASSERT_EQ(auth.Check(Basic("admin", "s3cret")).result, AuthResult::Allowed);

  std::vector<std::thread> slow;
  std::vector<AuthResult> slowResults(2);
  for (std::size_t i = 0; i < 2; ++i)
    slow.emplace_back([&, i] { slowResults[i] = auth.Check(Basic(i == 0 ? "admin" : "nobody", "slow")).result; });
  bool bothChecking = false;
  {
    std::unique_lock lock(mutex);
    bothChecking = changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside == 2; });
  }
  EXPECT_TRUE(bothChecking) << "the slow checks never both began";
  if (bothChecking) {
    EXPECT_EQ(auth.Check(Basic("admin", "wrong")).result, AuthResult::Busy);
    EXPECT_EQ(auth.Check(Basic("nobody", "wrong")).result, AuthResult::Busy);
    EXPECT_EQ(auth.Check(Basic("admin", "s3cret")).result, AuthResult::Allowed);
  }
  {
    const std::lock_guard lock(mutex);
    if (bothChecking) {
      EXPECT_EQ(calls, 3u) << "a busy refusal made a check";
    }
    release = true;
  }
  changed.notify_all();
  for (std::thread& thread : slow) thread.join();
  EXPECT_EQ(slowResults, std::vector<AuthResult>(2, AuthResult::Refused));
  // The places are free again.
  EXPECT_EQ(auth.Check(Basic("admin", "wrong")).result, AuthResult::Refused);
}
