#pragma once
// The back end's calls, independent of the HTTP library: a path, the "admin-auth" header and
// the raw body go in; a status and the answer body come out. The request body is the game's
// double-encrypted envelope; every answer the game can read is the Base64 of the response-key
// ciphertext of the answer JSON.
//
// Status, `code` and `success`: a request we could read and decide on is answered with HTTP 200;
// `success` says whether it was done and `code` why not (400 a rule of the account or name
// broken, 401 no valid login, 403 a login that may not do this, 404 an unknown region, role,
// board or record, 409 a name or limit already taken, 429 too many failed logins), so the game's
// awaitable forms, which end with an error on any status of 400 or above, get the refusal and its
// message too. A request we could not read gets 400 (or 413) and one we could not serve 500.
// A body that is not a readable envelope gets a plain JSON answer (the sender may not hold our
// keys), the same for every fault of that kind, so a tampered body learns nothing about where
// decryption failed.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "Config.h"
#include "LoginLimiter.h"
#include "Passwords.h"
#include "RunReplay.h"
#include "Store.h"
#include "Verifier.h"

namespace qserver {

struct Call {
  std::string_view path;
  std::optional<std::string_view> adminAuth;  ///< absent when not sent
  bool adminAuthRepeated = false;             ///< sent more than once: refused
  std::string_view body;
  std::string_view peer;  ///< the client's address (login attempts are limited per address)
};

struct Reply {
  int status = 200;
  std::string body;
  bool encrypted = true;  ///< false: plain JSON
  std::string note;       ///< why it was refused, for the log; never a value from the request
};

class Service {
 public:
  /// Adds the configured regions and loads the shared records file. Throws StoreError, or
  /// std::runtime_error for a bad records file.
  Service(const Config& config, Store& store);
  /// Stops the verification workers (runs they were replaying stay pending).
  ~Service();

  /// True for the paths of the back end (all POST).
  bool Serves(std::string_view path) const;
  /// True for the paths that hash a password (login, registration), which the HTTP side runs on
  /// a bounded pool of their own.
  bool Costly(std::string_view path) const;
  /// The largest body a path takes (run submits carry a replay).
  size_t BodyLimit(std::string_view path) const;
  /// The store answers (for /readyz).
  bool Ready();
  /// Never throws: every fault becomes an answer.
  Reply Handle(const Call& call);

  /// The plain JSON answer for a request that is not ours to read (bad envelope, unknown path).
  static std::string PlainError(int status, std::string_view msg, bool integerCode);

 private:
  struct Context;
  using Handler = Reply (Service::*)(const Context&);
  struct Route {
    bool token = false;
    bool body = false;
    bool integerCode = false;
    Handler handler = nullptr;
  };

  Reply Login(const Context& c);
  Reply Register(const Context& c);
  Reply RegionRoleList(const Context& c);
  Reply AddUserRole(const Context& c);
  Reply GoUserRole(const Context& c);
  Reply UpdateNickname(const Context& c);
  Reply SubmitCustom(const Context& c);
  Reply GetCustom(const Context& c);
  Reply GetSystemCustom(const Context& c);
  Reply GetRanking(const Context& c);
  Reply SubmitRanking(const Context& c);
  Reply RunSubmit(const Context& c);
  Reply RunState(const Context& c);
  Reply RunRename(const Context& c);
  Reply DailyBoard(const Context& c);

  /// Starts the verification workers and hands them the runs left pending.
  void StartVerifier();
  /// Records a worker's answer about a run.
  void Decide(const Verifier::Job& job, const VerifyAnswer& answer);

  /// A fresh token for the grant, stored hashed; returns the token itself.
  std::string Issue(const TokenGrant& grant);
  /// The encrypted answer; `code` is status, and `success` is status 200.
  Reply Answer(int status, const nlohmann::ordered_json& data, std::string_view msg, bool integerCode) const;
  /// A decided refusal: HTTP 200, `code` the reason, `success` false.
  Reply Refuse(int code, std::string_view msg, std::string note, bool integerCode) const;
  /// A request we could not read or serve: the HTTP status is the code.
  Reply Fail(int status, std::string_view msg, std::string note, bool integerCode) const;
  /// A done call on the verified-run paths: code 0, as the game's side of them reads it.
  Reply RunAnswer(const nlohmann::ordered_json& data, std::string_view msg) const;
  /// A lookup that found nothing: status 200, code 404, success false.
  Reply NoRecord(bool integerCode) const;
  Reply Encrypt(int status, const nlohmann::ordered_json& answer, std::string note) const;

  const Config& config_;
  Store& store_;
  PasswordHasher hasher_;
  LoginLimiter limiter_;
  std::map<std::string, Route, std::less<>> routes_;
  ReplayLimits replayLimits_;
  std::vector<std::string> builds_;  ///< builds whose replays we verify
  std::unique_ptr<Verifier> verifier_;
};

}  // namespace qserver
