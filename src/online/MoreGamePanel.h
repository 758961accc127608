#pragma once
// The more-games list: a plain JSON file (online.moreGamesUrl) fetched without the envelope,
// then one entry per game, each icon fetched before the next entry is made. A tap on an entry
// opens its link with the platform's URL opener. The list is built once, when the panel is
// created; opening and closing only slide it. A failed download ends the building where it
// happened and says so in the panel's status line.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/Coroutine.h"
#include "engine/Object.h"

namespace qe {
class Animator;
class Text;
}  // namespace qe

namespace online {

struct moreGame {
  std::string androidLink;
  std::string image;
  std::string name;
  std::string shareLink;
  bool isOpen = false;
  std::string des;
  std::string appleId;
};

/// GET of url; the answer body as it came. Fails with RequestError.
qe::Task<std::string> HttpRequestByNoEnc(std::string url);
/// GET of url whose answer must be a PNG or JPEG; the encoded bytes. Fails with RequestError.
qe::Task<std::string> HttpRequestByNoEncToSprits(std::string url);
/// Parses the list file (a JSON array of entries). Throws WireError.
std::vector<moreGame> ParseMoreGames(const std::string& text);

class MoreGamePanel : public qe::Component {
 public:
  qe::ObjectRef content;
  std::string _url;
  std::vector<moreGame> moreGames;
  qe::Ref<qe::Animator> ani;    ///< bool "pause" shows the panel
  qe::Ref<qe::Text> status;     ///< "加载中..." while building, the failure when one ends it

  void Awake() override;
  void Start() override;
  void Open();
  void close();
  void pinglun() {}

  /// Entries made, whether the building has ended and the status line as set ("dump").
  nlohmann::json Describe() const;
  static inline qe::Ref<MoreGamePanel> Instance;

 private:
  qe::Routine Build();
  bool TakeList(const std::optional<std::string>& text);
  qe::GameObject* MakeEntry(const moreGame& g);
  void FinishEntry(qe::GameObject* entry, const moreGame& g, const std::string& icon);
  void Status(std::string_view text);
  bool built_ = false;
  std::string statusText_;  // as set, whatever language the label shows it in
};

}  // namespace online
