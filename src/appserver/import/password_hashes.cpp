/*
 * Gathers the non-empty passwords of the imported rows into one list, has that list hashed in a
 * single call and keeps, for each password column, where each row's hash lies in it. A lookup goes
 * from the column to the row position, from there to an index, and then to the hash.
 */
#include "appserver/import/password_hashes.hpp"

#include "appserver/consumer_columns.hpp"
#include "appserver/password_hasher.hpp"

namespace ci::server::import_run {

PasswordHashes::PasswordHashes(const ImportFile& file, const ImportSettings& settings) {
  const auto cols = consumerColumns();
  std::vector<std::string> plain;
  for (std::size_t c = 0; c < cols.size(); ++c) {
    if (cols[c].kind != ColumnKind::Password) continue;
    std::vector<std::uint32_t>& slots = hashOfRow_[c];
    for (std::uint32_t i : file.imported) {
      if (!brings(file, c, i)) continue;
      const std::string_view pw = file.packet.raw(file.rows[i], static_cast<int>(c));
      // Sized to all the file's rows, since a row position indexes it directly. A column without
      // passwords keeps an empty vector.
      if (slots.empty()) slots.assign(file.rows.size(), kNone);
      slots[i] = static_cast<std::uint32_t>(plain.size());
      plain.emplace_back(pw);
    }
  }
  hashPasswords(plain, {settings.passwordOpsLimit, settings.passwordMemLimit},
                settings.hashThreads);
  hashes_ = std::move(plain);
}

bool PasswordHashes::brings(const ImportFile& file, std::size_t column, std::uint32_t position) {
  return !file.packet.raw(file.rows[position], static_cast<int>(column)).empty();
}

std::string_view PasswordHashes::hash(std::size_t column, std::uint32_t position) const {
  const auto slots = hashOfRow_.find(column);
  if (slots == hashOfRow_.end() || slots->second.empty()) return {};
  const std::uint32_t at = slots->second[position];
  return at == kNone ? std::string_view() : std::string_view(hashes_[at]);
}

}  // namespace ci::server::import_run
