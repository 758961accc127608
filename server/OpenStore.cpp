#include "OpenStore.h"

#include "PgStore.h"
#include "SqliteStore.h"

namespace qserver {

std::unique_ptr<Store> OpenStore(const Config& config) {
  if (config.store == "sqlite") return std::make_unique<SqliteStore>(config.database, config.threads);
  return std::make_unique<PgStore>(config.store, config.threads);
}

std::string StoreDescription(const Config& config) {
  if (config.store == "sqlite") return "database " + config.database.string();
  // postgresql://user:password@host:port/db?options: keep the scheme and what follows the '@'.
  const size_t scheme = config.store.find("://");
  const size_t at = config.store.rfind('@');
  std::string shown = config.store;
  if (scheme != std::string::npos && at != std::string::npos && at > scheme)
    shown = config.store.substr(0, scheme + 3) + config.store.substr(at + 1);
  shown = shown.substr(0, shown.find('?'));  // options may carry a password too
  return "database " + shown;
}

}  // namespace qserver
