/*
 * Process-wide set-up for the fuzz harnesses, kept in function-local statics: each part is built
 * on first use and reused for later inputs. Init loads the settings through Keys, then points the
 * app's data folder at Scratch; repeat calls only test a flag.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "engine/App.h"
#include "engine/Log.h"
#include "engine/Settings.h"

namespace fuzz {
namespace {

struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    // Harnesses write files on every input: memory-backed storage keeps them fast.
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    // With ec, a failed lookup counts as "no such folder" and falls back to the temp directory
    // instead of throwing.
    const auto base = std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
    // The process id keeps parallel fuzz processes apart: process 4711 gets quillo-fuzz-4711.
    path = base / ("quillo-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

online::CipherKeys LoadKeys() {
  std::string error;
  if (!qe::Settings::Load(qe::Settings::DefaultFile(), &error)) throw std::runtime_error(error);
  const auto& doc = qe::Settings::Json();
  const auto online = doc.find("online");
  if (online == doc.end()) throw std::runtime_error("the shipped settings have no online section");
  auto keys = online::CipherKeys::FromJson(*online, &error);
  if (!keys) throw std::runtime_error(error);
  return *keys;
}

}  // namespace

const std::filesystem::path& Scratch() {
  static ScratchFolder folder;
  return folder.path;
}

const online::CipherKeys& Keys() {
  // If LoadKeys throws, the static stays unset and the next call tries again.
  static const online::CipherKeys keys = LoadKeys();
  return keys;
}

void Init() {
  static const bool done = [] {
    const char* keep = std::getenv("QUILLO_FUZZ_LOG");
    // Set before Keys() so that log lines from loading the settings are dropped too.
    if (!keep || std::string_view(keep) != "1") qe::Log::SetSink([](qe::LogLevel, std::string_view) {});
    Keys();
    qe::App::SetDataDir(Scratch());
    return true;
  }();
  (void)done;
}

void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fuzz
