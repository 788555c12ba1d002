// authenticator.h -- basic authentication of a request against the web
// configuration's users, so that neither its time nor its cost tells an
// attacker anything: a user name that is not there is checked against a
// dummy hash of the users' cost, good credentials are remembered for a while
// (by a keyed hash, never in clear), and only a few bcrypt checks run at
// once, so that a flood of wrong passwords cannot take the machine from the
// probes of clients that authenticate.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tolvimark {

namespace exporter {

struct AuthLimits {
  /// Good credentials remembered at most, and for how long each.
  std::size_t cacheEntries = 256;
  std::chrono::seconds cacheLifetime{300};
  /// bcrypt checks at once; a request past them is refused at once.
  int checksAtOnce = DefaultChecksAtOnce();

  /// Half the processors, 1 to 8.
  static int DefaultChecksAtOnce();
};

enum class AuthResult {
  Allowed,  ///< no users configured, or good credentials
  Refused,  ///< no, malformed or wrong credentials: 401
  Busy,     ///< every bcrypt check taken: 503, try again
};

struct AuthDecision {
  AuthResult result = AuthResult::Refused;
  std::string user;  ///< the user the request named; empty when it named none
};

class Authenticator {
 public:
  using Clock = std::chrono::steady_clock;
  /// The bcrypt check: PasswordMatches, or a test's seam around it.
  using PasswordCheck = std::function<bool(std::string_view password, const std::string& hash)>;

  /// `users` maps each user name to a bcrypt hash, as the web configuration
  /// has them (well-formed: BcryptCost gives their costs).
  explicit Authenticator(std::map<std::string, std::string, std::less<>> users, AuthLimits limits = {},
                         PasswordCheck check = {}, std::function<Clock::time_point()> now = {});

  bool Required() const { return !users_.empty(); }

  /// Decides on the value of a request's Authorization header (nothing: none sent).
  AuthDecision Check(const std::optional<std::string>& authorization);

  /// The hash a user name that is not configured is checked against: no
  /// password matches it, and its cost is the highest of the users'.
  const std::string& DummyHash() const { return dummyHash_; }

 private:
  std::string CacheKey(std::string_view user, std::string_view password) const;
  bool Cached(const std::string& key);
  void Remember(const std::string& key);

  std::map<std::string, std::string, std::less<>> users_;
  AuthLimits limits_;
  PasswordCheck check_;
  std::function<Clock::time_point()> now_;
  std::string dummyHash_;
  std::string cacheSecret_;  // the key of the cache's HMAC, random per configuration

  std::mutex mutex_;
  std::map<std::string, Clock::time_point> cache_;  // key -> when it expires
  std::atomic<int> checking_{0};
};

}  // namespace exporter

}  // namespace tolvimark
