#pragma once
// One prepared statement of a query, run again and again with new parameter values; every run
// fetches the whole answer into memory (the look-ups answer a few rows). SQLite goes through its
// own C interface, which reports each cell's stored type; PostgreSQL through SOCI.
#include <memory>
#include <string>
#include <vector>

#include "platform/database.hpp"
#include "platform/value.hpp"

namespace ci::detail {

struct ResultSet {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
};

class PreparedStatement {
 public:
  virtual ~PreparedStatement() = default;
  // args: one value per placeholder, in order; an empty value is bound as null. Throws
  // DatabaseError with the driver's message.
  virtual void run(const std::vector<Value>& args, ResultSet& out) = 0;
};

// How the text's placeholders are written for the dialect: the prefix of ?1, ?2 or :p1, :p2.
const char* placeholderPrefix(SqlDialect dialect);

// text: written with placeholderPrefix(db.dialect()) placeholders numbered 1..placeholders.
std::unique_ptr<PreparedStatement> prepareStatement(Database& db, const std::string& text,
                                                    std::size_t placeholders);

std::unique_ptr<PreparedStatement> prepareSqliteStatement(Database& db, const std::string& text,
                                                          std::size_t placeholders);
std::unique_ptr<PreparedStatement> prepareSociStatement(Database& db, const std::string& text,
                                                        std::size_t placeholders);

}  // namespace ci::detail
