#pragma once
// The request cipher: AES-128-CBC with PKCS#7 and standard Base64, keys and IVs used as their
// 16 UTF-8 bytes. The request body is encrypted twice with a salt in between; answers and the
// local files once, under the response key. Shared with the back end, so this library depends on
// OpenSSL and nlohmann/json only (no engine, no settings reader).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace online {

/// Salted wrapper: the first-pass ciphertext with its salt (serialised in this field order).
struct Dir1 {
  std::string tangerine;  ///< the 29-character salt
  std::string apple;      ///< Base64 of the first-pass ciphertext
};
/// Request body: the second-pass ciphertext of the Dir1 text.
struct Dir2 {
  std::string json;
};
// Written through ordered_json so the members keep this order; read from any JSON object.
void to_json(nlohmann::ordered_json& j, const Dir1& d);
void to_json(nlohmann::ordered_json& j, const Dir2& d);
void from_json(const nlohmann::json& j, Dir1& d);
void from_json(const nlohmann::json& j, Dir2& d);

/// The six key/IV values and the salt alphabet, as kept in the "online" settings section.
struct CipherKeys {
  std::string innerKey, innerIv;        ///< first pass over the request JSON
  std::string outerKey, outerIv;        ///< second pass over the salted wrapper
  std::string responseKey, responseIv;  ///< answers and local files
  std::string saltAlphabet;             ///< 61 characters: digits, lower case, 25 upper case

  /// Reads and checks the values from the "online" settings object. On a missing or malformed
  /// value returns nothing and names the offending key (never its value) in *error.
  static std::optional<CipherKeys> FromJson(const nlohmann::json& online, std::string* error);
};

struct Aes128 {
  /// Salt length of the salted wrapper.
  static constexpr size_t kSaltLength = 29;

  /// AES-128-CBC + PKCS#7 over the bytes of toEncrypt, then Base64 with padding, no line breaks.
  /// Throws std::invalid_argument when key or iv is not 16 bytes.
  static std::string AesEncrypt(std::string_view toEncrypt, std::string_view key, std::string_view iv);

  /// The request body: inner pass, salt, Dir1, outer pass, Dir2 (compact JSON text).
  /// Throws std::invalid_argument on bad keys or alphabet, std::runtime_error when the strong
  /// random source fails.
  static std::string Ase128DoubleEncode(std::string_view toEncrypt, std::string_view key1,
                                        std::string_view iv1, std::string_view key2,
                                        std::string_view iv2, std::string_view saltAlphabet);

  /// Plain text, or nothing when the input is not valid Base64 ciphertext under key and iv (bad
  /// Base64, wrong length, bad padding, not UTF-8, bad key size). Never throws.
  static std::optional<std::string> AesDecrypt(std::string_view toDecrypt, std::string_view key,
                                               std::string_view iv);

  /// The back end's side of Ase128DoubleEncode: the request JSON of a Dir2 body, or nothing.
  static std::optional<std::string> DoubleDecode(std::string_view body, std::string_view key1,
                                                 std::string_view iv1, std::string_view key2,
                                                 std::string_view iv2);

  /// 29 characters of the alphabet, each from 4 strong random bytes read as a little-endian
  /// signed 32-bit integer: alphabet[|r| mod size]. Throws like Ase128DoubleEncode.
  static std::string MakeSalt(std::string_view saltAlphabet);
  /// The alphabet index that 4 random bytes select.
  static size_t SaltIndex(const unsigned char bytes[4], size_t alphabetSize);

  /// Standard Base64 with "=" padding and no line breaks.
  static std::string Base64Encode(std::string_view bytes);
  /// Strict standard Base64 (white space ignored, padding required); nothing on any fault.
  static std::optional<std::string> Base64Decode(std::string_view text);
};

}  // namespace online
