// Saved runs: any bytes in the save file end as a run to continue or as a file set aside with
// one log line, never as a crash; a refused file is gone from its place afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "FuzzSupport.h"
#include "engine/App.h"
#include "match/RunSave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Init();
  qe::App::SetDataDir(fuzz::Scratch());
  const std::filesystem::path file = match::RunSave::File(0);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto saved = match::RunSave::Read(0);
  if (!saved && std::filesystem::exists(file)) std::abort();
  // Set-aside copies would pile up over a long run.
  for (auto& e : std::filesystem::directory_iterator(fuzz::Scratch()))
    if (e.path().filename().string().rfind("run-0.json", 0) == 0) std::filesystem::remove(e.path());
  return 0;
}
