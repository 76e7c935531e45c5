#pragma once
// The columns of CONSUMIDOR that an import writes, with how a record value becomes a stored
// one: texts cut to their size, amounts as exact decimals, the birth date as a date, the CPF
// checked, the passwords hashed. NMCCUSCLIE is no consumer column: it names the cost centre
// that an import creates.
#include <span>
#include <string_view>

namespace ci::server {

enum class ColumnKind {
  Text,      // cut to `size` characters
  Amount,    // decimal, rounded to `scale` places
  Date,      // DTNASCCONS
  Cpf,       // 11 digits with valid check digits, else stored empty
  Password,  // Argon2id hash
};

struct ConsumerColumn {
  std::string_view name;
  ColumnKind kind;
  int size = 0;   // Text: characters
  int scale = 0;  // Amount: decimal places
};

std::span<const ConsumerColumn> consumerColumns();
// The position in consumerColumns(), or -1.
int consumerColumnIndex(std::string_view name);

// The 56 importable field names of the consumer record (the loader's field table), for
// validating layout descriptors.
bool isImportableField(std::string_view name);

}  // namespace ci::server
