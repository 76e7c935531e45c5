#pragma once
// The Argon2id hashes of the passwords of the rows to import, all computed at once on every
// core. They take most of an import that carries passwords, so the run computes them before it
// takes the write lock: readers and other writers wait only for the writes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/import/import_file.hpp"
#include "appserver/import_service.hpp"

namespace ci::server::import_run {

class PasswordHashes {
 public:
  // No hashes: for a file that fails its own checks, which is not worth hashing.
  PasswordHashes() = default;
  // Hashes every password that an imported row of the file brings.
  PasswordHashes(const ImportFile& file, const ImportSettings& settings);

  // Whether the row at `position` brings a password in the password column `column`: the rows
  // whose passwords are hashed and written.
  static bool brings(const ImportFile& file, std::size_t column, std::uint32_t position);

  // The hash of the password column `column` of the row at `position`; empty when the row
  // brings no password there.
  std::string_view hash(std::size_t column, std::uint32_t position) const;

 private:
  // By password column: the hash of each row position, or kNone.
  std::map<std::size_t, std::vector<std::uint32_t>> hashOfRow_;
  std::vector<std::string> hashes_;
};

}  // namespace ci::server::import_run
