// Recorded runs: --record writes what makes a run repeat, --replay plays it back and checks every
// frame and the ending; a drifting or damaged recording is reported, never a crash.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/Replay.h"
#include "match/DailySeed.h"
#include "support/TestSupport.h"

namespace {

using json = nlohmann::json;

std::vector<std::string> BotArgs(const test::TempDir& dir, int mode, unsigned long long seed, int turns,
                                  const std::string& tag) {
  return {"--headless", "--seed", std::to_string(seed), "--mode", std::to_string(mode), "--fixed-dt", "0.0083333333",
          "--size", "270x480", "--bot", std::to_string(turns), "--data-dir", (dir.path() / ("d" + tag)).string()};
}

json ReadJson(const std::filesystem::path& p) {
  return std::filesystem::exists(p) ? json::parse(test::ReadFile(p)) : json();
}

TEST(Replay, ARecordedBotMatchPlaysBackToTheSameEndingAndReport) {
  test::TempDir dir;
  for (int mode : {0, 1}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    std::string tag = std::to_string(mode);
    auto rec = dir.path() / ("r" + tag + ".txt");
    auto args = BotArgs(dir, mode, 11 + mode, 5, tag);
    for (std::string a : {std::string("--record"), rec.string(), std::string("--report"),
                          (dir.path() / ("a" + tag + ".json")).string()})
      args.push_back(a);
    auto first = test::RunGame(args);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    std::string text = test::ReadFile(rec);
    EXPECT_EQ(text.rfind("quillo-replay 1\nversion ", 0), 0u);
    EXPECT_NE(text.find("\nend "), std::string::npos);

    // Drawn, and undrawn as a machine checking the run would play it: the same ending either way.
    for (bool undrawn : {false, true}) {
      SCOPED_TRACE(undrawn ? "undrawn" : "drawn");
      auto report = dir.path() / ("b" + tag + (undrawn ? "u" : "") + ".json");
      std::vector<std::string> replayArgs{"--headless", "--replay", rec.string(), "--report", report.string()};
      if (undrawn) replayArgs.push_back("--undrawn");
      auto again = test::RunGame(replayArgs);
      EXPECT_EQ(again.exitCode, 0) << again.err;
      EXPECT_NE(again.err.find("same ending as recorded"), std::string::npos) << again.err;
      json a = ReadJson(dir.path() / ("a" + tag + ".json")), b = ReadJson(report);
      ASSERT_FALSE(a.is_null() || b.is_null());
      for (const char* k : {"seed", "mode", "frames", "turns", "score", "coins", "kills", "balls", "lost"})
        EXPECT_EQ(a[k], b[k]) << k;
      EXPECT_GT(b["turns"].get<int>(), 0);
    }
  }
}

TEST(Replay, TheBotRecordsEveryRunInItsDataFolder) {
  test::TempDir dir;
  auto run = test::RunGame(BotArgs(dir, 0, 3, 1, "x"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto rec = dir.path() / "dx" / "bot-replay.txt";
  ASSERT_TRUE(std::filesystem::exists(rec));
  auto again = test::RunGame({"--headless", "--replay", rec.string()});
  EXPECT_EQ(again.exitCode, 0) << again.err;
}

// Replaces the score (or the board's hash) of the n-th frame line (1-based) with another value.
std::string TamperScore(const std::string& text, int n, bool board = false) {
  std::istringstream in(text);
  std::string line, out;
  int frame = 0;
  while (std::getline(in, line)) {
    if (line.rfind("f ", 0) == 0 && ++frame == n) {
      std::istringstream w(line);
      std::string f, dt, score, boardHash, balls;
      w >> f >> dt >> score >> boardHash >> balls;
      if (board) boardHash = boardHash == "1" ? "2" : "1";
      else score = std::to_string(std::stoi(score) + 7);
      line = f + " " + dt + " " + score + " " + boardHash + " " + balls;
    }
    out += line + "\n";
  }
  return out;
}

TEST(Replay, ADriftNamesTheFirstFrameAndWhatDiffers) {
  test::TempDir dir;
  auto rec = dir.path() / "r.txt";
  auto args = BotArgs(dir, 0, 4, 2, "0");
  args.push_back("--record");
  args.push_back(rec.string());
  ASSERT_EQ(test::RunGame(args).exitCode, 0);
  std::string text = test::ReadFile(rec);

  test::WriteFile(dir.path() / "score.txt", TamperScore(text, 120));
  auto run = test::RunGame({"--headless", "--replay", (dir.path() / "score.txt").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("frame 120 differs from the recording in score"), std::string::npos) << run.err;

  std::string ending = text.substr(0, text.rfind("end ")) + "end 1234\n";
  test::WriteFile(dir.path() / "end.txt", ending);
  run = test::RunGame({"--headless", "--replay", (dir.path() / "end.txt").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("the final dump differs from the recording"), std::string::npos) << run.err;

  // A run that crashed leaves no ending: its frames still play, and the replay says so.
  std::string cut = text.substr(0, text.rfind("end "));
  cut = cut.substr(0, cut.size() / 2);
  test::WriteFile(dir.path() / "cut.txt", cut);
  run = test::RunGame({"--headless", "--replay", (dir.path() / "cut.txt").string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("has no ending"), std::string::npos) << run.err;
}

TEST(Replay, ADamagedFileIsRefusedWithItsLine) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"empty", "", "replay line 0: empty file"},
      {"other file", "PNG\x89\x00\x01\n", "replay line 1: not a replay"},
      {"no begin", "quillo-replay 1\nseed 4\nscene 1\n", "no begin line"},
      {"bad seed", "quillo-replay 1\nseed -4\n", "replay line 2: seed needs a number"},
      {"bad size", "quillo-replay 1\nsize 99999x4\n", "replay line 2: size needs"},
      {"bad day", "quillo-replay 1\ndaily 2026-02-29\n", "replay line 2: daily needs a date"},
      {"bad keys", "quillo-replay 1\nkeys {\"a\":[1]}\n", "replay line 2: stored key \"a\""},
      {"frame too long", "quillo-replay 1\nscene 1\nbegin\nf 5 0 0 0\n", "replay line 4: a frame length"},
      {"nan frame", "quillo-replay 1\nscene 1\nbegin\nf nan 0 0 0\n", "replay line 4: a frame length"},
      {"bad path", "quillo-replay 1\nscene 1\nbegin\nt 1//2\n", "replay line 4: bad tap path"},
      {"unknown", "quillo-replay 1\nscene 1\nbegin\nzz\n", "replay line 4: unknown line"},
      {"after end", "quillo-replay 1\nscene 1\nbegin\nend 0\nf = 0 0 0\n", "replay line 5: text after the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    EXPECT_FALSE(app::ParseReplay(c.text, &err));
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // The binary reports it on one line and stops before it opens a window.
  test::WriteFile(dir.path() / "bad.txt", cases[9].text);
  auto run = test::RunGame({"--headless", "--replay", (dir.path() / "bad.txt").string()});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("bad tap path"), std::string::npos) << run.err;
}

TEST(Replay, EventsBelongToTheFrameThatFollowsThem) {
  std::string err;
  auto f = app::ParseReplay(
      "quillo-replay 1\nversion v\nseed 9\nmode 1\nscene 2\ngrow 5\nkeys {\"coinCount\":40,\"name\":\"x\"}\n"
      "size 270x480\ndaily 2028-02-29\n \r\nset a.b=c=d\nbegin\nf 0.0166666675 0 a b\nd 1.5 2\nk Space\nt 3/0/2\nf = 10 ffffffff 0\nK Space\n"
      "a adclose\nu 1.5 2\nf 0.0083333333 12 1 2\nend 00ff\n",
      &err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(f->header.seed, 9u);
  EXPECT_EQ(f->header.mode, 1);
  EXPECT_EQ(f->header.scene, 2);
  EXPECT_EQ(f->header.grow, 5);
  EXPECT_EQ(f->header.width, 270);
  EXPECT_EQ(f->header.daily, "2028-02-29");
  EXPECT_EQ(f->header.keys["coinCount"], 40);
  ASSERT_EQ(f->header.overrides.size(), 1u);
  EXPECT_EQ(f->header.overrides[0].second, "c=d");
  ASSERT_EQ(f->frames.size(), 3u);
  EXPECT_EQ(f->frames[0].eventCount, 0u);
  EXPECT_EQ(f->frames[1].dt, f->frames[0].dt);
  EXPECT_EQ(f->frames[1].check, (app::FrameCheck{10, 0xffffffffu, 0}));
  ASSERT_EQ(f->frames[1].eventCount, 3u);
  EXPECT_EQ(f->events[f->frames[1].firstEvent + 2].path, (std::vector<uint32_t>{3, 0, 2}));
  ASSERT_EQ(f->frames[2].eventCount, 3u);
  EXPECT_EQ(f->events[f->frames[2].firstEvent + 1].kind, app::ReplayEvent::AdClose);
  EXPECT_EQ(f->events[f->frames[2].firstEvent + 2].input.kind, qe::InputEvent::Up);
  EXPECT_FLOAT_EQ(f->frames[2].dt, 0.0083333333f);
  EXPECT_EQ(f->endHash, 0xffu);
}

TEST(DailySeed, OneSeedPerCalendarDateAndNoneForOtherText) {
  struct Case {
    const char* day;
    bool valid;
  } cases[] = {
      {"2026-12-25", true}, {"2028-02-29", true},  {"2000-02-29", true},  {"2026-02-29", false},
      {"2100-02-29", false}, {"2026-13-01", false}, {"2026-04-31", false}, {"2026-1-01", false},
      {"1999-12-31", false}, {"2026-12-25 ", false}, {"", false},         {"2026/12/25", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    EXPECT_EQ(match::DailySeed(c.day).has_value(), c.valid);
  }
  // Stable across builds and machines (players compare boards), and neighbouring days differ.
  EXPECT_EQ(match::DailySeed("2026-12-25"), match::DailySeed("2026-12-25"));
  EXPECT_NE(match::DailySeed("2026-12-25"), match::DailySeed("2026-12-26"));
  EXPECT_TRUE(match::IsDay(match::TodayUtc()));
}

}  // namespace

// quillo-verify: the back end's replayer. One JSON line on standard output and an exit status
// that says whether the run went as recorded.
namespace {
namespace verify {

struct Answer {
  int exitCode = -1;
  json line;
};

Answer Run(const std::string& args) {
  Answer a;
  FILE* out = ::popen((std::string(QUILLO_VERIFY_BINARY) + " " + args + " 2>/dev/null").c_str(), "r");
  if (!out) return a;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, n);
  const int status = ::pclose(out);
  a.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  a.line = json::parse(text.substr(0, text.find('\n')), nullptr, false);
  return a;
}

}  // namespace verify
}  // namespace

TEST(Verify, ARecordedRunVerifiesAndEveryKindOfFaultHasItsExitStatus) {
  test::TempDir dir;
  for (int mode : {0, 1}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const std::string tag = "v" + std::to_string(mode);
    const auto rec = dir.path() / (tag + ".txt");
    auto args = BotArgs(dir, mode, 21 + mode, 4, tag);
    args.push_back("--record");
    args.push_back(rec.string());
    ASSERT_EQ(test::RunGame(args).exitCode, 0);
    const std::string text = test::ReadFile(rec);

    // From a file and from standard input, with the score the run ended with.
    for (const std::string& source : {rec.string(), "- < " + rec.string()}) {
      const auto ok = verify::Run(source);
      ASSERT_EQ(ok.exitCode, 0) << ok.line;
      EXPECT_EQ(ok.line["ok"], true);
      EXPECT_EQ(ok.line["mode"], mode);
      EXPECT_EQ(ok.line["score"], test::ReplayLastScore(text));
      EXPECT_EQ(ok.line["firstDiff"], -1);
      EXPECT_EQ(ok.line["hash"].get<std::string>().size(), 16u);
      long long frames = 0;
      for (size_t at = text.find("\nf "); at != std::string::npos; at = text.find("\nf ", at + 1)) ++frames;
      EXPECT_EQ(ok.line["frames"].get<long long>(), frames);
    }

    // The run's own recording, from its match's first frame, verifies too.
    const auto own = dir.path() / ("d" + tag) / ("run-" + std::to_string(mode) + ".replay");
    const auto mine = verify::Run(own.string());
    EXPECT_EQ(mine.exitCode, 0) << mine.line;
    EXPECT_EQ(mine.line["score"], test::ReplayLastScore(test::ReadFile(own)));

    struct Case {
      const char* name;
      std::string text;
      int exitCode;
      bool diffAfterStart;
    } cases[] = {
        {"inputs changed", test::ReplayWithPointerMoved(text), 1, true},
        {"checks changed", TamperScore(text, 90), 1, true},
        {"another build", std::regex_replace(text, std::regex("\nversion [^\n]*"), "\nversion 0.0-elsewhere"), 3, false},
        {"not a replay", "GIF89a\n", 2, false},
        {"a day's run with another seed", test::ReplayWithHeaderLine(text, "daily 2026-12-25"), 1, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const auto file = dir.path() / (tag + "-case.txt");
      test::WriteFile(file, c.text);
      const auto a = verify::Run(file.string());
      EXPECT_EQ(a.exitCode, c.exitCode) << a.line;
      EXPECT_EQ(a.line["ok"], false);
      if (c.diffAfterStart) {
        EXPECT_GT(a.line["firstDiff"].get<long long>(), 0);
      }
    }
  }
  EXPECT_EQ(verify::Run("--version").exitCode, 0);
}

TEST(Verify, ADaysRunVerifiesWhenItsSeedIsTheDaysSeed) {
  test::TempDir dir;
  const auto rec = dir.path() / "day.txt";
  auto args = BotArgs(dir, 0, *match::DailySeed("2026-12-25"), 2, "day");
  args.push_back("--record");
  args.push_back(rec.string());
  ASSERT_EQ(test::RunGame(args).exitCode, 0);
  test::WriteFile(rec, test::ReplayWithHeaderLine(test::ReadFile(rec), "daily 2026-12-25"));
  const auto a = verify::Run(rec.string());
  EXPECT_EQ(a.exitCode, 0) << a.line;
  EXPECT_EQ(a.line["daily"], "2026-12-25");
  EXPECT_EQ(a.line["seed"], *match::DailySeed("2026-12-25"));
}

// Determinism as a checked property: a run, with what makes runs hard to repeat (upgrade cards,
// tools, a boss alive at its end, hundreds of grown balls), replays in a fresh game process and in
// quillo-verify to the same frames and the same ending; and where a replay goes apart, both name
// the same first frame. The bot loses before turn 21 on its own, so the boss case grows its match
// (`grow` is in the recording's header, so the replay grows it alike). A --record file checks
// score, board and balls after every frame; the run's own recording (also verified here) checks
// the score every frame and board and balls every kCheckEvery frames.
namespace {

long long FirstDifferingFrame(const std::string& log) {
  std::smatch m;
  static const std::regex frame("replay: frame ([0-9]+) differs from the recording");
  return std::regex_search(log, m, frame) ? std::stoll(m[1]) : -1;
}

long long FrameLines(const std::string& text) {
  long long n = 0;
  for (size_t at = text.find("\nf "); at != std::string::npos; at = text.find("\nf ", at + 1)) ++n;
  return n;
}

}  // namespace

TEST(Determinism, RunsOfBothModesReplayAlikeInTheGameAndTheVerifierAndDriftIsNamedAtItsFrame) {
  struct Case {
    const char* name;
    int mode;
    unsigned long long seed;
    int turns, grow;
    bool upgrades, tools, boss;  // what the run must have shown, so the case tests what it says
  } cases[] = {
      {"mode 0", 0, 41, 6, 0, false, false, false},
      {"mode 0, grown past turn 20", 0, 42, 22, 4, false, false, false},
      {"mode 1, upgrades and tools", 1, 43, 8, 0, true, true, false},
      {"mode 1, upgrades, tools and a boss alive at the end", 1, 44, 23, 4, true, true, true},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = "det" + std::to_string(&c - cases);
    const auto rec = dir.path() / (tag + ".txt");
    auto args = BotArgs(dir, c.mode, c.seed, c.turns, tag);
    for (const std::string& a : {std::string("--record"), rec.string(), std::string("--report"),
                                 (dir.path() / (tag + "a.json")).string()})
      args.push_back(a);
    if (c.grow > 0) {
      args.push_back("--grow");
      args.push_back(std::to_string(c.grow));
    }
    const auto first = test::RunGame(args);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const json a = ReadJson(dir.path() / (tag + "a.json"));
    ASSERT_FALSE(a.is_null());
    if (c.upgrades) {
      EXPECT_FALSE(a["upgrades"]["picked"].empty()) << a["upgrades"];
    }
    if (c.tools) {
      EXPECT_GT(a["tools"]["ChuiZi"].get<int>() + a["tools"]["ZhaDan"].get<int>() + a["tools"]["JiGuang"].get<int>(), 0)
          << a["tools"];
    }
    if (c.boss) {
      EXPECT_GE(a["boss"]["met"].get<int>(), 1) << a["boss"];
      EXPECT_GT(a["boss"]["healthLeft"].get<double>(), 0) << a["boss"];
    }
    if (c.grow > 0) {
      EXPECT_GE(a["turns"].get<int>(), 21);
    }
    const std::string text = test::ReadFile(rec);
    const size_t endAt = text.rfind("\nend ");
    ASSERT_NE(endAt, std::string::npos);
    std::string endHash = text.substr(endAt + 5);
    endHash = std::string(16 - std::min<size_t>(16, endHash.find('\n')), '0') + endHash.substr(0, endHash.find('\n'));

    // A fresh game process: every frame's checks and the final dump as recorded, and the same report.
    const auto again = test::RunGame({"--headless", "--replay", rec.string(), "--report",
                                      (dir.path() / (tag + "b.json")).string()});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("same ending as recorded"), std::string::npos) << again.err;
    const json b = ReadJson(dir.path() / (tag + "b.json"));
    for (const char* k : {"frames", "turns", "score", "kills", "balls", "lost", "tools", "boss", "upgrades"})
      EXPECT_EQ(a.value(k, json()), b.value(k, json())) << k;

    // The verifier: the same score, frames and final hash.
    const auto v = verify::Run(rec.string());
    EXPECT_EQ(v.exitCode, 0) << v.line;
    EXPECT_EQ(v.line["score"], test::ReplayLastScore(text));
    EXPECT_EQ(v.line["frames"], FrameLines(text));
    EXPECT_EQ(v.line["hash"], endHash);
    const auto own = dir.path() / ("d" + tag) / ("run-" + std::to_string(c.mode) + ".replay");
    const auto mine = verify::Run(own.string());
    EXPECT_EQ(mine.exitCode, 0) << mine.line;
    EXPECT_EQ(mine.line["score"], test::ReplayLastScore(test::ReadFile(own)));

    // Drift: other inputs (the run goes its own way somewhere), and a board check edited at the
    // last frame but one (with the boss still there in the boss case). Game and verifier name
    // the same first frame.
    const long long frames = FrameLines(text);
    struct Drift {
      const char* name;
      std::string text;
      long long frame;  // -1: wherever the run first goes apart
    } drifts[] = {
        {"inputs moved", test::ReplayWithPointerMoved(text), -1},
        {"a late board check", TamperScore(text, static_cast<int>(frames - 1), true), frames - 1},
    };
    for (const Drift& d : drifts) {
      SCOPED_TRACE(d.name);
      const auto file = dir.path() / (tag + "-drift.txt");
      test::WriteFile(file, d.text);
      const auto game = test::RunGame({"--headless", "--replay", file.string()});
      EXPECT_EQ(game.exitCode, 1);
      const long long named = FirstDifferingFrame(game.err);
      EXPECT_GT(named, 0) << game.err;
      if (d.frame >= 0) {
        EXPECT_EQ(named, d.frame);
      }
      const auto checked = verify::Run(file.string());
      EXPECT_EQ(checked.exitCode, 1) << checked.line;
      EXPECT_EQ(checked.line["firstDiff"], named) << checked.line;
    }
  }
}
