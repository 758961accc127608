#pragma once
// Small local files in the application data folder, each one Base64 text of the content
// encrypted under the response key and IV (ASCII, no line end), replaced whole on every write.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace online {

inline constexpr std::string_view kTokenFile = "token.txt";
inline constexpr std::string_view kLoginAndRegisterTokenFile = "loginAndRegisterToken.txt";
inline constexpr std::string_view kLastZhuangHaoFile = "LastZhuangHao.txt";

struct WriteAndReadData {
  /// Encrypts data into the file `path` of the data folder, replacing it atomically (a crash
  /// leaves the old file or the new one). Throws std::runtime_error when it cannot be written.
  static void WriteData(std::string_view path, std::string_view data);
  /// The decrypted content, or nothing when the file is missing ("没有读取到文件" is logged)
  /// or does not decrypt (one log line).
  static std::optional<std::string> ReadData(std::string_view path);
  /// DataDir()/path. path must be a plain file name; throws std::invalid_argument otherwise.
  static std::filesystem::path FullPath(std::string_view path);
};

}  // namespace online
