#pragma once
// quillo-server for the game's tests: its own settings (the shipped ones, with the server's
// section pointed at a temporary folder and any extra server values), database and more-games
// folder, on a free loopback port; stopped by pid. Uses the test framework (ASSERT on start).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "support/ServerProcess.h"
#include "support/TestSupport.h"

#ifdef QUILLO_SERVER_BINARY

namespace test {

inline nlohmann::json ShippedSettings() {
  std::ifstream in(std::filesystem::path(QUILLO_SOURCE_DIR) / "config" / "settings.json");
  return nlohmann::json::parse(in);
}

class GameServer {
 public:
  explicit GameServer(const nlohmann::json& serverExtra = nlohmann::json::object()) : port_(FreeLoopbackPort()) {
    namespace fs = std::filesystem;
    using nlohmann::json;
    const fs::path icons = fs::path(QUILLO_SOURCE_DIR) / "server" / "static" / "more-games" / "icons";
    fs::create_directories(dir_.path() / "static" / "more-games");
    fs::copy(icons, dir_.path() / "static" / "more-games" / "icons");
    // Three games, the last one closed; the icons below our own port.
    json list = json::array();
    for (auto [icon, name, open] : {std::tuple{"orbit", "环轨", true}, {"starfall", "星落", true},
                                    {"stacker", "叠叠高", false}})
      list.push_back({{"androidLink", ""},
                      {"image", url() + "/more-games/icons/" + icon + ".png"},
                      {"name", name},
                      {"shareLink", std::string("https://example.com/games/") + icon},
                      {"isOpen", open},
                      {"des", std::string(name) + "的介绍"},
                      {"appleId", ""}});
    WriteFile(dir_.path() / "static" / "more-games" / "gengDuoYouXi", list.dump(2));
    json doc = ShippedSettings();
    doc["server"].update({{"host", "127.0.0.1"},
                          {"port", port_},
                          {"staticDir", (dir_.path() / "static").string()},
                          {"systemCustomFile", (fs::path(QUILLO_SOURCE_DIR) / "server" / "system-custom.json").string()},
                          {"passwordIterations", 100000}});
    doc["server"].update(serverExtra);
    WriteFile(dir_.path() / "settings.json", doc.dump(2));
    Start();
  }
  void Start() {
    const std::vector<std::string> args = {"--settings", (dir_.path() / "settings.json").string(), "--data-dir",
                                           (dir_.path() / "data").string(), "--port", std::to_string(port_)};
    ASSERT_TRUE(child_.Start(QUILLO_SERVER_BINARY, args, dir_.path() / "server.log", true));
    ASSERT_EQ(child_.WaitListening(port_), ServerChild::Ready::Listening) << Log();
  }
  void Stop() { child_.Stop(SIGTERM); }
  std::string Log() const {
    std::error_code ec;
    return std::filesystem::exists(dir_.path() / "server.log", ec) ? ReadFile(dir_.path() / "server.log") : "";
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  TempDir dir_;
  int port_;
  ServerChild child_;
};

}  // namespace test

#endif
