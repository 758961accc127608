/*
 * Keeps short texts in the data folder, encrypted with the keys from Request::Keys. Both
 * directions pass the name through FullPath first and must use the same keys, or an existing file
 * no longer decrypts. They fail differently: WriteData throws, while ReadData logs and returns
 * nothing, so a caller of ReadData cannot tell a missing file from a damaged one.
 */
#include "online/WriteAndReadData.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "engine/App.h"
#include "engine/Log.h"
#include "online/Aes128.h"
#include "online/Request.h"

namespace online {

std::filesystem::path WriteAndReadData::FullPath(std::string_view path) {
  // Names such as "", "..", "a/b" or "a\b" are refused, so the result stays directly inside the
  // data folder.
  const bool plain = !path.empty() && path != "." && path != ".." &&
                     path.find_first_of("/\\") == std::string_view::npos && path.find('\0') == std::string_view::npos;
  if (!plain) throw std::invalid_argument("local file names must be plain names");
  return qe::App::DataDir() / std::filesystem::path(std::string(path));
}

void WriteAndReadData::WriteData(std::string_view path, std::string_view data) {
  const auto keys = Request::Keys();
  const std::string text = Aes128::AesEncrypt(data, keys.responseKey, keys.responseIv);
  const auto file = FullPath(path);
  auto fail = [&](const std::string& why) {
    throw std::runtime_error("could not write " + file.string() + ": " + why);
  };
  std::error_code ec;
  // An error here is not checked, because opening the temporary file then fails and reports it.
  std::filesystem::create_directories(file.parent_path(), ec);
  // Write beside it, then rename over it, so a crash never leaves half a file.
  auto temp = file;
  // In the same folder as the target, so the rename does not have to cross file systems.
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot create the file");
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushed before the check, so that an error in writing buffered data, such as a full disk, is
    // seen before the old file is replaced.
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temp, ec);
      fail("write failed");
    }
  }
  // The token lives here: keep it to the owner.
  std::filesystem::permissions(temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    // A separate code keeps the rename's error in ec for the message.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    fail(ec.message());
  }
}

std::optional<std::string> WriteAndReadData::ReadData(std::string_view path) {
  std::filesystem::path file;
  try {
    file = FullPath(path);
  } catch (const std::invalid_argument& e) {
    qe::Log::Error(e.what());
    return std::nullopt;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    qe::Log::Info("没有读取到文件");
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    qe::Log::Warn("could not read " + file.string());
    return std::nullopt;
  }
  std::optional<std::string> plain;
  try {
    const auto keys = Request::Keys();
    plain = Aes128::AesDecrypt(text, keys.responseKey, keys.responseIv);
  } catch (const std::exception& e) {
    qe::Log::Error(e.what());
    return std::nullopt;
  }
  if (!plain) qe::Log::Warn(file.filename().string() + " is damaged or was written with another key; ignoring it");
  return plain;
}

}  // namespace online
