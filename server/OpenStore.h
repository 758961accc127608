#pragma once
// Chooses the store named by the settings: the embedded SQLite file, or PostgreSQL.
#include <memory>
#include <string>

#include "Config.h"
#include "Store.h"

namespace qserver {

/// Opens (and brings up to date) the configured store. Throws StoreError.
std::unique_ptr<Store> OpenStore(const Config& config);
/// For the start-up log: the file, or the PostgreSQL URI without its user and password.
std::string StoreDescription(const Config& config);

}  // namespace qserver
