// authenticator.cpp -- basic authentication with a dummy hash, a cache of
// good credentials and a bound on the bcrypt checks at once.
#include "exporter/authenticator.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>

#include "exporter/web_config.h"

namespace tolvimark {

namespace exporter {

namespace {

// Salt and digest in bcrypt's alphabet as bcrypt writes them; only the cost
// in front of them is the users'.
constexpr std::string_view kDummySaltAndDigest = "tolvimarkDummySaltOf2uNoPasswordHashesToThisDigest...";

std::string RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    std::random_device device;
    for (char& byte : bytes) byte = static_cast<char>(device());
  }
  return bytes;
}

// Holds one of the bcrypt checks at once, or none when all are taken.
class CheckPlace {
 public:
  CheckPlace(std::atomic<int>& checking, int limit) : checking_(checking) {
    taken_ = checking_.fetch_add(1) < limit;
    if (!taken_) checking_.fetch_sub(1);
  }
  ~CheckPlace() {
    if (taken_) checking_.fetch_sub(1);
  }
  CheckPlace(const CheckPlace&) = delete;
  CheckPlace& operator=(const CheckPlace&) = delete;
  bool Taken() const { return taken_; }

 private:
  std::atomic<int>& checking_;
  bool taken_ = false;
};

}  // namespace

int AuthLimits::DefaultChecksAtOnce() {
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency() / 2), 1, 8);
}

Authenticator::Authenticator(std::map<std::string, std::string, std::less<>> users, AuthLimits limits,
                             PasswordCheck check, std::function<Clock::time_point()> now)
    : users_(std::move(users)),
      limits_(limits),
      check_(check ? std::move(check) : PasswordCheck(PasswordMatches)),
      now_(now ? std::move(now) : std::function<Clock::time_point()>(Clock::now)),
      cacheSecret_(RandomBytes(32)) {
  int cost = 4;
  for (const auto& [user, hash] : users_) cost = std::max(cost, BcryptCost(hash).value_or(4));
  dummyHash_ = "$2b$" + std::string(cost < 10 ? "0" : "") + std::to_string(cost) + "$" +
               std::string(kDummySaltAndDigest);
}

std::string Authenticator::CacheKey(std::string_view user, std::string_view password) const {
  // The user's length first, so that no other split of the same bytes
  // between user and password gives the same key.
  std::string message(8, '\0');
  for (std::size_t i = 0; i < 8; ++i) message[i] = static_cast<char>(static_cast<std::uint64_t>(user.size()) >> (8 * i));
  message.append(user);
  message.append(password);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), cacheSecret_.data(), static_cast<int>(cacheSecret_.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
  OPENSSL_cleanse(message.data(), message.size());
  return std::string(reinterpret_cast<const char*>(digest), length);
}

bool Authenticator::Cached(const std::string& key) {
  const std::lock_guard lock(mutex_);
  const auto entry = cache_.find(key);
  if (entry == cache_.end()) return false;
  if (entry->second > now_()) return true;
  cache_.erase(entry);
  return false;
}

void Authenticator::Remember(const std::string& key) {
  const std::lock_guard lock(mutex_);
  if (limits_.cacheEntries == 0) return;
  const Clock::time_point now = now_();
  if (cache_.size() >= limits_.cacheEntries && !cache_.contains(key)) {
    std::erase_if(cache_, [now](const auto& entry) { return entry.second <= now; });
    while (cache_.size() >= limits_.cacheEntries) {
      cache_.erase(std::min_element(cache_.begin(), cache_.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
  }
  cache_[key] = now + limits_.cacheLifetime;
}

AuthDecision Authenticator::Check(const std::optional<std::string>& authorization) {
  if (!Required()) return {AuthResult::Allowed, {}};
  if (!authorization) return {AuthResult::Refused, {}};
  const auto credentials = BasicCredentials(*authorization);
  if (!credentials) return {AuthResult::Refused, {}};
  const auto& [user, password] = *credentials;
  // The same work for every request up to the bcrypt check: the key, the
  // cache, then a hash whether the user is there or not.
  const std::string key = CacheKey(user, password);
  if (Cached(key)) return {AuthResult::Allowed, user};
  const auto known = users_.find(user);
  const std::string& hash = known != users_.end() ? known->second : dummyHash_;
  const CheckPlace place(checking_, limits_.checksAtOnce);
  if (!place.Taken()) return {AuthResult::Busy, user};
  const bool matches = check_(password, hash);
  if (!matches || known == users_.end()) return {AuthResult::Refused, user};
  Remember(key);
  return {AuthResult::Allowed, user};
}

}  // namespace exporter

}  // namespace tolvimark
