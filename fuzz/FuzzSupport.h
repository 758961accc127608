#pragma once
// What every harness shares: quiet logs, the shipped settings (cipher keys) and a scratch folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "online/Aes128.h"

namespace fuzz {

/// Once per process: log lines go nowhere (QUILLO_FUZZ_LOG=1 keeps them on stderr), the
/// shipped config/settings.json is loaded, and the data folder is a fresh scratch folder.
void Init();
/// The scratch folder of this process (removed at exit).
const std::filesystem::path& Scratch();
/// The cipher keys of the shipped settings.
const online::CipherKeys& Keys();
/// Writes bytes to a file, replacing it.
void WriteFile(const std::filesystem::path& file, std::string_view bytes);
/// The input as text.
inline std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
